#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Query.h"
#include "outbound/TableSource.h"

// The per-table hooks that TableSources.cpp plugs into the export engine.
namespace synchub::outbound {

// Markers. Default of table mode: the source row's sincronizado set to "S", a failure reported
// without the database's text.
void markSourceRow(RowContext& ctx);
// Photo mode: the same marker, a failure reported with the database's text.
void markPhoto(RowContext& ctx);
// produto: an update by codigo through Qaux.
void markProduto(RowContext& ctx);
// items_tabela: an update by codigo through Qaux, written or withdrawn alike.
void markItemsTabela(RowContext& ctx);

// A column of the current source row, by name.
using SourceField = std::function<const db::Value&(std::string_view name)>;
// cliente: the app columns derived rather than copied, in the order they are set: the
// neighbourhood's name (`bairroName`, the name of the row's bairro code), the ERP key, fantasia
// (razao upper-cased when empty) and, for a customer that came from the app, its app key.
std::vector<std::pair<std::string, db::Value>> derivedClienteColumns(const SourceField& source,
                                                                     const std::string& bairroName);
// cliente: the derived columns, set after the copy.
void fillCliente(RowContext& ctx);
// cliente: the app key written back to id_internet, and the row marked "1".
void markCliente(RowContext& ctx);
// `text` with the letters a to z upper-cased; every other byte (accented letters too) unchanged.
std::string upperAscii(std::string_view text);

// items_tabela: the app codigo is written as 0.
void zeroItemCodigo(RowContext& ctx);
// items_tabela: true when the item's price list is not shown in the app (missing list included).
bool priceListHidden(const db::Query& source);

// ct_receber: one financeiro row inserted from the current receivable.
void insertReceivable(RowContext& ctx);
// ct_receber: the head of the multi-row INSERT into financeiro, and the row of one receivable
// (`source` reads its columns), with the values insertReceivable binds.
extern const char* const kReceivableInsert;
std::string receivableRow(db::Connection& app, const SourceField& source);

}  // namespace synchub::outbound
