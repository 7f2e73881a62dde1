#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/Error.h"
#include "db/Names.h"
#include "db/RowCopy.h"
#include "inbound/ImportState.h"
#include "inbound/Inbound.h"
#include "inbound/ItemCosts.h"
#include "inbound/Messages.h"
#include "inbound/Neighbourhood.h"
#include "inbound/OrderBatch.h"
#include "inbound/OrderImport.h"

namespace synchub::inbound {
namespace {

// App markers of customers and cities, written with one batch per chunk of rows.
struct DeferredMarkers {
    std::vector<std::string> statements;  // cities, renumbered one by one in the order they came
    std::vector<std::pair<std::int64_t, std::int64_t>> customers;  // app codigo, ERP codigo
    std::set<std::int64_t> cityCodes;                              // codigos that the chunk gives app cities

    // Writes the markers; `next`, when given, is read in the same round trip and its rows returned.
    std::optional<db::ResultSet> flush(db::Connection& app, const std::string& next = {}) {
        std::vector<std::string> batch = std::move(statements);
        statements.clear();
        cityCodes.clear();
        std::vector<std::string> single;  // the customers' markers one by one
        std::string cases, codes;
        for (const auto& [codigo, erp] : customers) {
            single.push_back("update cliente set sincronizado = \"1\", id_interno = " + std::to_string(erp) +
                             " where codigo = " + std::to_string(codigo));
            cases += " when " + std::to_string(codigo) + " then " + std::to_string(erp);
            codes += (codes.empty() ? "" : ", ") + std::to_string(codigo);
        }
        customers.clear();
        const std::size_t cities = batch.size();
        if (!single.empty()) {
            // One statement for the chunk's customers: each takes its ERP number.
            batch.push_back("update cliente set sincronizado = \"1\", id_interno = case codigo" + cases +
                            " end where codigo in (" + codes + ")");
        }
        if (!next.empty()) {
            batch.push_back(next);
        }
        try {
            auto results = app.executeBatch(batch);
            if (next.empty()) {
                return std::nullopt;
            }
            return std::move(results.back().rows);
        } catch (const db::BatchError& e) {
            if (e.fromEnvironment() || single.empty() || e.index() != cities) {
                throw;
            }
            // One customer refused: the customers before it are marked, as one by one, and the
            // failure is that customer's.
            app.executeBatch(single);
            return std::nullopt;
        }
    }
};

std::string pendingRows(const std::string& tabela) {
    if (tabela == names::kCliente) {
        return "select * from " + tabela + " where sincronizado = 0";
    }
    return "select * from " + tabela + " where sincronizado = \"N\"";
}

// The ERP customer that the app customer on which m.qexterno stands was exported from, when the
// export's marker never reached the ERP (a refused update, a lost connection): the app row's
// id_interno names it and it is linked to no other app customer. The key exchange is completed
// there, so the customer is not created a second time.
std::optional<std::int64_t> exportedCustomer(Inbound& m, std::int64_t codigo) {
    const db::Query& app = m.qexterno;
    if (!app.hasField(names::kIdInterno)) {
        return std::nullopt;
    }
    const std::int64_t idInterno = app.field(names::kIdInterno).asInt();
    if (idInterno <= 0) {
        return std::nullopt;
    }
    m.Qaux.close();
    m.Qaux.setSql("select codigo, id_internet from cliente where codigo = " + std::to_string(idInterno));
    m.Qaux.open();
    const bool linkable = !m.Qaux.isEmpty() && (m.Qaux.field(names::kIdInternet).asInt() == 0 ||
                                                m.Qaux.field(names::kIdInternet).asInt() == codigo);
    m.Qaux.close();
    if (!linkable) {
        return std::nullopt;
    }
    m.Qaux.setSql("update cliente set id_internet = " + std::to_string(codigo) +
                  ", sincronizado = " + names::kClienteDone + " where codigo = " + std::to_string(idInterno));
    m.Qaux.execSql();
    m.Qaux.close();
    return idInterno;
}

// The ERP city that an earlier import created from the app city on which m.qexterno stands but
// could not renumber in the app (a refused update, a crash between the two writes): it carries the
// app city's own code in id_cidade, and its codigo is not yet an app city.
std::optional<std::int64_t> importedCity(Inbound& m, const DeferredMarkers* deferred) {
    const std::int64_t cod = m.qexterno.field(names::kCod).asInt();
    if (cod <= 0) {
        return std::nullopt;
    }
    m.Qaux.close();
    m.Qaux.setSql("select codigo from cidade where id_cidade = " + std::to_string(cod) + " order by codigo");
    m.Qaux.open();
    std::vector<std::int64_t> candidates;
    for (; !m.Qaux.eof(); m.Qaux.next()) {
        candidates.push_back(m.Qaux.field(names::kCodigo).asInt());
    }
    m.Qaux.close();
    for (const std::int64_t codigo : candidates) {
        if (deferred != nullptr && deferred->cityCodes.count(codigo) != 0) {
            continue;
        }
        m.qauxext.close();
        m.qauxext.setSql("select codigo from cidade where codigo = " + std::to_string(codigo));
        m.qauxext.open();
        const bool inApp = !m.qauxext.isEmpty();
        m.qauxext.close();
        if (!inApp) {
            return codigo;
        }
    }
    return std::nullopt;
}

// Creates the ERP customer or city from the current app row and returns its new codigo.
std::int64_t createRow(Inbound& m, ImportState& state, const std::string& tabela,
                       const std::string& campo_id) {
    const db::Query& app = m.qexterno;
    if (tabela == names::kCliente) {
        state.label = "tabela cliente";
    }
    m.qinterno.append();
    db::copyColumns(app, m.qinterno, skipRowColumn);
    if (tabela == names::kCidade) {
        m.qinterno.set(names::kIdCidade, app.field(names::kCod).asInt());
        m.qinterno.set(names::kSincronizado, names::kDoneText);
    } else {
        m.qinterno.set(campo_id, app.field(names::kCodigo).asInt());
        m.qinterno.set(names::kBairro, neighbourhoodCode(m.Qaux, app.field(names::kBairro).asText()));
        m.qinterno.set(names::kSincronizado, names::kClienteDone);
    }
    m.qinterno.post();
    m.tally().received(tabela);
    return m.qinterno.field(names::kCodigo).asInt();
}

// Marks the app customer or city carried over; a city takes the ERP's number as its own.
// With `deferred`, the update waits for the chunk's batch.
void markRow(Inbound& m, const std::string& tabela, std::int64_t codigo, std::int64_t erpCodigo,
             DeferredMarkers* deferred) {
    const std::string erp = std::to_string(erpCodigo);
    const std::string where = " where codigo = " + std::to_string(codigo);
    const std::string sql =
        tabela == names::kCidade
            ? "update cidade set sincronizado = \"S\", codigo = " + erp + where
            : "update " + tabela + " set sincronizado = \"1\", id_interno = " + erp + where;
    if (deferred != nullptr) {
        if (tabela == names::kCidade) {
            deferred->statements.push_back(sql);
            deferred->cityCodes.insert(erpCodigo);
        } else {
            deferred->customers.emplace_back(codigo, erpCodigo);
        }
        return;
    }
    m.qauxext.close();
    m.qauxext.setSql(sql);
    m.qauxext.execSql();
    m.qauxext.close();
}

// App codigo -> ERP codigo of the ERP rows that already hold app rows `codigos` (the first one
// returned for each), read with one statement instead of one lookup per row.
using Matches = std::map<std::int64_t, std::int64_t>;

Matches erpMatches(Inbound& m, const std::string& tabela, const std::string& campo_id,
                   const std::vector<std::int64_t>& codigos) {
    Matches matches;
    if (codigos.empty()) {
        return matches;
    }
    std::string list;
    for (const std::int64_t codigo : codigos) {
        list += (list.empty() ? "" : ", ") + std::to_string(codigo);
    }
    const auto rs = m.con.select("select " + campo_id + ", codigo from " + tabela + " where " + campo_id +
                                 " in (" + list + ")");
    for (const auto& row : rs.rows) {
        matches.emplace(row[0].asInt(), row[1].asInt());
    }
    return matches;
}

// With `matches` read for the row's chunk, the row is not looked up again.
void importRow(Inbound& m, ImportState& state, const std::string& tabela, const std::string& campo_id,
               DeferredMarkers* deferred = nullptr, const Matches* matches = nullptr) {
    const std::int64_t codigo = m.qexterno.field(names::kCodigo).asInt();
    std::string lookup = "select * from " + tabela + " where " + campo_id + " = " + std::to_string(codigo);
    if (matches != nullptr) {
        if (const auto it = matches->find(codigo); it != matches->end()) {
            // Already in the ERP: only the app row is marked.
            if (tabela == names::kPedido) {
                markExistingOrder(m, state, it->second);
            } else {
                markRow(m, tabela, codigo, it->second, deferred);
            }
            return;
        }
        lookup += " limit 0";  // the table's columns, for the new row
    }
    m.qinterno.close();
    m.qinterno.setSql(lookup);
    if (matches == nullptr) {
        m.qinterno.open();
    } else if (const auto known = m.newRowColumns.find(tabela); known != m.newRowColumns.end()) {
        m.qinterno.assign(known->second);
    } else {
        m.qinterno.open();
        m.newRowColumns.emplace(tabela, m.qinterno.result());
    }
    if (tabela == names::kPedido) {
        importOrder(m, state, campo_id);
        return;
    }
    std::optional<std::int64_t> erpCodigo;
    if (!m.qinterno.isEmpty()) {
        erpCodigo = m.qinterno.field(names::kCodigo).asInt();
    } else if (tabela == names::kCliente) {
        erpCodigo = exportedCustomer(m, codigo);
    } else if (tabela == names::kCidade) {
        erpCodigo = importedCity(m, deferred);
    }
    if (!erpCodigo) {
        erpCodigo = createRow(m, state, tabela, campo_id);
    }
    markRow(m, tabela, codigo, *erpCodigo, deferred);
}

// Reads the pending app rows of `tabela` into m.qexterno a chunk of `chunk` rows at a time, in
// the order of their codigo, and calls `onChunk` for each: memory stays bounded by the chunk.
// `onChunk` is given the query of the next chunk; when it reads it along with its own last writes
// it returns its rows, which saves a round trip.
using ChunkHandler = std::function<std::optional<db::ResultSet>(const std::vector<std::int64_t>& codigos,
                                                                const std::string& next)>;

void forEachPendingChunk(Inbound& m, const std::string& tabela, std::size_t chunk,
                         const ChunkHandler& onChunk) {
    std::optional<std::int64_t> last;
    std::optional<db::ResultSet> prefetched;
    const auto query = [&] {
        return pendingRows(tabela) + (last ? " and codigo > " + std::to_string(*last) : std::string()) +
               " order by codigo limit " + std::to_string(chunk);
    };
    for (;;) {
        m.qexterno.close();
        m.qexterno.setSql(query());
        if (prefetched) {
            m.qexterno.assign(std::move(*prefetched));
            prefetched.reset();
        } else {
            m.qexterno.open();
        }
        std::vector<std::int64_t> codigos;
        for (; !m.qexterno.eof(); m.qexterno.next()) {
            codigos.push_back(m.qexterno.field(names::kCodigo).asInt());
        }
        if (codigos.empty()) {
            return;
        }
        last = codigos.back();
        m.qexterno.first();
        const bool more = codigos.size() == chunk;
        prefetched = onChunk(codigos, more ? query() : std::string());
        if (!more) {
            return;
        }
    }
}

// Customers and cities in chunks: the ERP rows that hold a chunk's app rows are found with one
// statement and the chunk's app markers written with one batch, also when the import stops
// half-way (the rows carried over by then are marked).
void importRowChunks(Inbound& m, ImportState& state, const std::string& tabela, const std::string& campo_id) {
    DeferredMarkers deferred;
    try {
        forEachPendingChunk(m, tabela, static_cast<std::size_t>(m.settings().lote),
                            [&](const std::vector<std::int64_t>& codigos, const std::string& next) {
                                const Matches matches = erpMatches(m, tabela, campo_id, codigos);
                                for (; !m.qexterno.eof(); m.qexterno.next()) {
                                    importRow(m, state, tabela, campo_id, &deferred, &matches);
                                }
                                return deferred.flush(m.con_externo, next);
                            });
    } catch (...) {
        try {
            deferred.flush(m.con_externo);
        } catch (const std::exception&) {
            // Those rows stay pending; the next cycle finds their ERP rows and only marks them.
        }
        throw;
    }
}

// Orders in chunks: each chunk's customers, items and photos are read from the app with one batch,
// each order goes to the ERP in its own transaction, and the chunk's app markers follow with one
// batch, also when the import stops half-way (the orders committed by then are marked).
void importOrderChunks(Inbound& m, ImportState& state, const std::string& campo_id) {
    // App photos may be large: a chunk of orders stays small.
    const std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(m.settings().lote), 100);
    OrderBatch batch(m.con_externo);
    CostCache costs;
    bool first = true;
    struct Attach {
        Inbound& m;
        ~Attach() { m.orderBatch = nullptr; }
    } attach{m};
    try {
        forEachPendingChunk(m, names::kPedido, chunk,
                            [&](const std::vector<std::int64_t>& orders,
                                const std::string& next) -> std::optional<db::ResultSet> {
                                Matches matches;
                                try {
                                    std::vector<std::int64_t> clientes;
                                    for (; !m.qexterno.eof(); m.qexterno.next()) {
                                        clientes.push_back(m.qexterno.field(names::kCliente).asInt());
                                    }
                                    m.qexterno.first();
                                    batch.prefetch(orders, clientes);
                                    matches = erpMatches(m, names::kPedido, campo_id, orders);
                                    // More chunks follow a full first one: their costs are read with it.
                                    if (std::exchange(first, false) && orders.size() == chunk)
                                        costs.readAhead(m);
                                    batch.setCosts(costs.costsOf(m, batch.products()));
                                    m.orderBatch = &batch;
                                } catch (const std::exception&) {
                                    // The row-by-row import of these orders meets the same fault where it
                                    // would meet it, and reports it as it would.
                                    m.orderBatch = nullptr;
                                    m.qexterno.first();
                                }
                                for (; !m.qexterno.eof(); m.qexterno.next()) {
                                    importRow(m, state, names::kPedido, campo_id, nullptr,
                                              m.orderBatch != nullptr ? &matches : nullptr);
                                }
                                try {
                                    // A refused item or photo marker is told; the order stays imported (it is
                                    // no fault of its own) and its rows stay unmarked in the app.
                                    auto [refused, nextRows] = batch.flush(next);
                                    for (const auto& [table, message] : refused) {
                                        m.Gravalog(childFailureLine(table, message));
                                    }
                                    return std::move(nextRows);
                                } catch (const std::exception&) {
                                    // A refused order marker is reported as the row-by-row import reports it
                                    // there.
                                    if (batch.failedState()) {
                                        state = *batch.failedState();
                                    }
                                    throw;
                                }
                            });
    } catch (...) {
        try {
            batch.flush();
        } catch (const std::exception&) {
            // The orders committed so far stay pending and are only marked by the next cycle.
        }
        throw;
    }
}

}  // namespace

void Inbound::Recebesincronizmo(const std::string& tabela, const std::string& campo_id) {
    ImportState state;
    newRowColumns.clear();
    try {
        qauxext.close();
        Gravalog(receivingLine(tabela));
        if (tabela == names::kPedido && settings().lote > 1) {
            importOrderChunks(*this, state, campo_id);
        } else if (settings().lote > 1) {
            importRowChunks(*this, state, tabela, campo_id);
        } else {
            qexterno.close();
            qexterno.setSql(pendingRows(tabela));
            qexterno.open();
            for (; !qexterno.eof(); qexterno.next()) {
                importRow(*this, state, tabela, campo_id);
            }
        }
        qinterno.close();
        qexterno.close();
        con_externo.disconnect();
        con.disconnect();
        Gravalog(receivedLine(tabela));
    } catch (const std::exception& e) {
        // An order caught half-way is undone whole: the next cycle imports it again from the start.
        if (con.inTransaction()) {
            con.rollback();
        }
        Gravalog(tableFailureLine(state.label, state.codPedido, e.what()));
        tally().failure();
    }
}

}  // namespace synchub::inbound
