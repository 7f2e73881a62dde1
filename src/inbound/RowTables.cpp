#include "inbound/RowTables.h"

#include <vector>

#include "db/Names.h"
#include "inbound/Neighbourhood.h"

namespace synchub::inbound {
namespace {

// The ERP customer that the app customer was exported from, when the export's marker never reached
// the ERP (a refused update, a lost connection, a row edited since it was read): the app row's
// id_interno names it and it is linked to no other app customer. The key exchange is completed there,
// so the customer is not created a second time; its marker is left as it is, so that a version the
// app does not hold yet is still exported.
std::optional<std::int64_t> exportedCustomer(db::Connection& erp, const db::Query& app, const RowMarkers&) {
    if (!app.hasField(names::kIdInterno)) {
        return std::nullopt;
    }
    const std::int64_t codigo = app.field(names::kCodigo).asInt();
    const std::int64_t idInterno = app.field(names::kIdInterno).asInt();
    if (idInterno <= 0) {
        return std::nullopt;
    }
    const db::ResultSet rs =
        erp.select("select codigo, id_internet from cliente where codigo = " + std::to_string(idInterno));
    const auto linkedTo = rs.rows.empty() ? std::nullopt : rs.columns.find(names::kIdInternet);
    if (!linkedTo || (rs.rows[0][*linkedTo].asInt() != 0 && rs.rows[0][*linkedTo].asInt() != codigo)) {
        return std::nullopt;
    }
    erp.execute("update cliente set id_internet = " + std::to_string(codigo) +
                " where codigo = " + std::to_string(idInterno));
    return idInterno;
}

// The ERP city that an earlier import created from the app city but could not renumber in the app
// (a refused update, a crash between the two writes): it carries the app city's own code in
// id_cidade, and its codigo is not yet an app city (nor given to one by the chunk's markers).
std::optional<std::int64_t> importedCity(db::Connection& erp, const db::Query& app,
                                         const RowMarkers& markers) {
    const std::int64_t cod = app.field(names::kCod).asInt();
    if (cod <= 0) {
        return std::nullopt;
    }
    const db::ResultSet candidates =
        erp.select("select codigo from cidade where id_cidade = " + std::to_string(cod) + " order by codigo");
    for (const auto& candidate : candidates.rows) {
        const std::int64_t codigo = candidate[0].asInt();
        if (markers.givesCityCode(codigo)) {
            continue;
        }
        if (app.connection()
                .select("select codigo from cidade where codigo = " + std::to_string(codigo))
                .rows.empty()) {
            return codigo;
        }
    }
    return std::nullopt;
}

void completeCustomer(db::Query& row, const db::Query& app, const std::string& campo_id) {
    row.set(campo_id, app.field(names::kCodigo).asInt());
    row.set(names::kBairro, neighbourhoodCode(row.connection(), app.field(names::kBairro).asText()));
    row.set(names::kSincronizado, names::kClienteDone);
}

void completeCity(db::Query& row, const db::Query& app, const std::string&) {
    row.set(names::kIdCidade, app.field(names::kCod).asInt());
    row.set(names::kSincronizado, names::kDoneText);
}

void markCustomer(RowMarkers& markers, std::int64_t codigo, std::int64_t erp) {
    markers.customer(codigo, erp);
}

void markCity(RowMarkers& markers, std::int64_t codigo, std::int64_t erp) {
    markers.city(codigo, erp);
}

constexpr RowTable kCustomers{exportedCustomer, completeCustomer, markCustomer, "tabela cliente"};
constexpr RowTable kCities{importedCity, completeCity, markCity, ""};

}  // namespace

const RowTable& rowTable(const std::string& tabela) {
    return tabela == names::kCidade ? kCities : kCustomers;
}

}  // namespace synchub::inbound
