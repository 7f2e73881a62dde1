#include "outbound/ChunkExport.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "db/BulkInsert.h"
#include "db/Error.h"
#include "db/Names.h"
#include "outbound/AppKeys.h"
#include "outbound/Hooks.h"
#include "outbound/Outbound.h"
#include "outbound/RowSupport.h"

namespace synchub::outbound {
namespace {

// A chunk whose outcome only the row-by-row export can tell: it is replayed that way.
struct NeedsReplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Two values the app would store alike. Decimals compare by value, so 1.5 and 1.50 are one.
bool sameStored(const db::Value& a, const db::Value& b) {
    if (a.kind() == db::Kind::Decimal && b.kind() == db::Kind::Decimal) {
        const auto trimmed = [](std::string t) {
            if (t.find('.') != std::string::npos) {
                t.erase(t.find_last_not_of('0') + 1);
                if (t.back() == '.')
                    t.pop_back();
            }
            return t == "-0" ? std::string("0") : t;
        };
        return trimmed(a.asText()) == trimmed(b.asText());
    }
    return a == b;
}

// One app row as the chunk leaves it: what the app holds (or nothing, for a new row) and what the
// export sets on it.
struct AppRow {
    bool isNew = true;
    db::Row original;
    db::Row values;
    std::vector<bool> assigned;
    std::int64_t sourceCodigo = 0;  // the last source row written into it
};

class Chunk {
  public:
    Chunk(Outbound& m, const std::string& tabela, const TableSource& source, const db::ResultSet& rows)
        : m(m), tabela(tabela), source(source), src(rows) {}

    // The statement that reads this chunk's app counterparts; empty when it writes no row.
    std::string counterpartQuery() {
        if (source.receivables)
            return {};
        sortRows();
        if (writes.empty())
            return {};
        return "select * from " + source.appTable + " where " + keyColumns() + " in (" + keyList(writeKeys) +
               ")";
    }

    // Exports the chunk. `counterparts` is what counterpartQuery() read, when it was read ahead;
    // `nextQuery` is read in the chunk's last round trip and its result kept in `nextResult`.
    void run(std::optional<db::ResultSet> counterparts, std::string nextQuery) {
        if (source.receivables) {
            insertReceivables();
            return;
        }
        next = std::move(nextQuery);
        const std::string query = counterpartQuery();
        if (!query.empty())
            fetchCounterparts(counterparts ? std::move(*counterparts) : m.con_externo.select(query));
        if (source.chunkFill == ChunkFill::Cliente)
            fetchNeighbourhoods();
        for (const std::size_t r : writes)
            applyRow(r);
        buildAppStatements();
        if (source.chunkMark == ChunkMark::None || src.rows.empty()) {
            executeApp(false);
        } else {
            const Marker first = marker();
            if (m.con.tableInfo(first.database, first.table).transactional) {
                // The marker goes first, in a transaction committed after the app rows were written:
                // a refused marker (a lock, a trigger) or a refused app row leaves nothing behind, and
                // a crash re-sends the chunk. A customer's id_internet, which needs the app's new keys,
                // follows the app write in the same transaction.
                m.con.begin();
                try {
                    m.con.execute(first.sql);
                    executeApp(false);
                    if (source.chunkMark == ChunkMark::Cliente)
                        m.con.execute(clienteMarker());
                    m.con.commit();
                } catch (...) {
                    m.con.rollback();
                    throw;
                }
            } else if (source.chunkMark == ChunkMark::Cliente) {
                // Without ERP transactions, the app rows are written in one that is committed only once
                // the ERP took the marker; a crash between the two commits re-sends the chunk.
                const bool open = !statements.empty() || !next.empty();
                executeApp(open);
                try {
                    m.con.execute(clienteMarker());
                } catch (...) {
                    if (open)
                        m.con_externo.rollback();
                    throw;
                }
                if (open)
                    m.con_externo.commit();
            } else {
                // Without transactions the app rows go first: a failure never marks a row not sent.
                executeApp(false);
                m.con.execute(first.sql);
            }
        }
    }

  private:
    const db::Value& sourceValue(std::size_t row, std::string_view name) const {
        const auto i = src.columns.find(name);
        if (!i)
            throw db::Error("Column " + std::string(name) + " not found", 1054, "42S22");
        return src.rows[row][*i];
    }

    std::vector<db::Value> sourceKey(std::size_t row) const {
        std::vector<db::Value> key;
        for (const MatchKey& k : source.match) {
            const db::Value& v = sourceValue(row, k.sourceColumn);
            key.push_back(k.text ? db::Value(v.asText()) : db::Value(v.asInt()));
        }
        return key;
    }

    std::string keyList(const std::vector<std::vector<db::Value>>& keys) {
        std::string list;
        for (const auto& key : keys) {
            std::string tuple;
            for (const auto& part : key)
                tuple += (tuple.empty() ? "" : ", ") + m.con_externo.literal(part);
            list += (list.empty() ? "" : ", ") + (key.size() > 1 ? "(" + tuple + ")" : tuple);
        }
        return list;
    }

    std::string keyColumns() const {
        std::string cols;
        for (const MatchKey& k : source.match)
            cols += (cols.empty() ? "" : ", ") + k.appColumn;
        return source.match.size() > 1 ? "(" + cols + ")" : cols;
    }

    // Which rows are written and which withdrawn; a key both written and withdrawn in one chunk
    // depends on the order of the statements, which only the row-by-row export keeps.
    void sortRows() {
        if (sorted)
            return;
        sorted = true;
        std::map<std::string, bool> withdrawn;
        for (std::size_t r = 0; r < src.rows.size(); ++r) {
            auto key = sourceKey(r);
            const std::string text = keyText(key);
            const bool withdraw =
                source.withdraw != nullptr && sourceValue(r, "mostrarnoapp").asText() != names::kDoneText;
            if (const auto it = withdrawn.find(text); it != withdrawn.end() && it->second != withdraw)
                throw NeedsReplay("a key both written and withdrawn");
            withdrawn.emplace(text, withdraw);
            if (withdraw) {
                withdrawKeys.push_back(std::move(key));
            } else {
                writes.push_back(r);
                if (requested.emplace(text, writeKeys.size()).second)
                    writeKeys.push_back(std::move(key));
            }
        }
        const bool textKeys =
            std::any_of(source.match.begin(), source.match.end(), [](const MatchKey& k) { return k.text; });
        if (textKeys && mayBeOneAppRow(writeKeys))
            throw NeedsReplay("keys the app may take for one row");
    }

    // The app rows that match the written keys, with one statement; the first one returned for a
    // key is its counterpart.
    void fetchCounterparts(db::ResultSet found) {
        appFields = found.fields;
        appColumns = found.columns;
        for (auto& row : found.rows) {
            std::vector<db::Value> key;
            for (const MatchKey& k : source.match) {
                const auto i = appColumns.find(k.appColumn);
                if (!i)
                    throw NeedsReplay("no match column");
                try {
                    key.push_back(k.text ? db::Value(row[*i].asText()) : db::Value(row[*i].asInt()));
                } catch (const db::Error&) {
                    throw NeedsReplay("a match value that is not a number");
                }
            }
            const std::string text = keyText(key);
            // The app matched it by its own rules (a collation) where the bytes differ.
            if (requested.find(text) == requested.end())
                throw NeedsReplay("a counterpart matched by collation");
            if (model.find(text) == model.end()) {
                AppRow app;
                app.isNew = false;
                app.original = row;
                app.values = std::move(row);
                app.assigned.assign(appFields.size(), false);
                order.push_back(text);
                model.emplace(text, std::move(app));
            }
        }
    }

    // The names of the customers' neighbourhoods, with one statement on the ERP.
    void fetchNeighbourhoods() {
        std::string codes;
        for (const std::size_t r : writes) {
            codes += (codes.empty() ? "" : ", ") + integerText(sourceValue(r, names::kBairro));
        }
        if (codes.empty())
            return;
        const auto rs = m.con.select("select codigo, nome from bairro where codigo in (" + codes + ")");
        for (const auto& row : rs.rows)
            neighbourhoods.emplace(row[0].asInt(), upperAscii(row[1].asText()));
    }

    void assign(AppRow& app, std::string_view name, const db::Value& value) {
        const auto i = appColumns.find(name);
        if (!i)
            throw db::Error("Column " + std::string(name) + " not found", 1054, "42S22");
        app.values[*i] = value.convertedTo(appFields[*i].kind, appFields[*i].name);
        app.assigned[*i] = true;
    }

    // The copy and the derived columns of source row `r`, onto its counterpart or a new app row.
    void applyRow(std::size_t r) {
        const std::string text = keyText(sourceKey(r));
        auto it = model.find(text);
        if (it == model.end()) {
            AppRow app;
            app.values.assign(appFields.size(), db::Value());
            app.assigned.assign(appFields.size(), false);
            order.push_back(text);
            it = model.emplace(text, std::move(app)).first;
        }
        AppRow& app = it->second;
        const auto& row = src.rows[r];
        if (copyTargets.empty()) {
            // Which app column each source column is copied into, worked out once per chunk.
            for (const db::Field& field : src.fields) {
                const bool skipped =
                    std::find(source.skip.begin(), source.skip.end(), field.name) != source.skip.end();
                copyTargets.push_back(skipped ? std::nullopt : appColumns.find(field.name));
            }
        }
        for (std::size_t i = 0; i < src.fields.size(); ++i) {
            if (const auto target = copyTargets[i]) {
                app.values[*target] = row[i].convertedTo(appFields[*target].kind, appFields[*target].name);
                app.assigned[*target] = true;
            }
        }
        if (source.chunkFill == ChunkFill::Cliente) {
            const auto bairro = neighbourhoods.find(sourceValue(r, names::kBairro).asInt());
            const auto field = [&](std::string_view name) -> const db::Value& {
                return sourceValue(r, name);
            };
            for (const auto& [column, value] : derivedClienteColumns(
                     field, bairro == neighbourhoods.end() ? std::string() : bairro->second))
                assign(app, column, value);
        } else if (source.chunkFill == ChunkFill::ZeroItemCodigo) {
            const bool exact = std::any_of(src.fields.begin(), src.fields.end(),
                                           [](const db::Field& f) { return f.name == names::kCodigo; });
            if (exact && appColumns.find(names::kCodigo))
                assign(app, names::kCodigo, 0);
        }
        if (source.chunkMark == ChunkMark::Cliente)
            app.sourceCodigo = sourceValue(r, names::kCodigo).asInt();
        rowsOf[text].push_back(r);
    }

    // New rows in multi-row INSERTs (runs of rows that set the same columns, each statement within
    // the server's packet size), changed rows by key, withdrawn rows in one DELETE; one batch.
    void buildAppStatements() {
        if (!withdrawKeys.empty()) {
            statements.push_back("delete from " + source.appTable + " where " + keyColumns() + " in (" +
                                 keyList(withdrawKeys) + ")");
            isUpdate.push_back(false);
        }
        db::BulkInsert inserts(m.con_externo.maxStatementBytes());
        for (const std::string& text : order) {
            const AppRow& app = model.at(text);
            if (!app.isNew)
                continue;
            // Rows that set the same columns share a statement; the order of the rows is kept.
            std::string cols, tuple;
            for (std::size_t i = 0; i < appFields.size(); ++i) {
                if (!app.assigned[i])
                    continue;
                cols += (cols.empty() ? "" : ", ") + db::identifier(appFields[i].orgName);
                tuple += (tuple.empty() ? "" : ", ") + m.con_externo.literal(app.values[i]);
            }
            inserts.add("insert into " + source.appTable + " (" + cols + ") values ", "(" + tuple + ")");
        }
        for (std::string& insert : inserts.take()) {
            statements.push_back(std::move(insert));
            isUpdate.push_back(false);
        }
        for (const std::string& text : order) {
            AppRow& app = model.at(text);
            if (app.isNew)
                continue;
            std::vector<std::pair<std::size_t, db::Value>> changed;
            for (std::size_t i = 0; i < appFields.size(); ++i) {
                if (app.assigned[i] && !sameStored(app.values[i], app.original[i]))
                    changed.emplace_back(i, app.values[i]);
            }
            if (changed.empty()) {
                unchanged += rowsOf[text].size();
                continue;
            }
            statements.push_back(db::updateRowSql(m.con_externo, appFields, app.original, changed));
            isUpdate.push_back(true);
        }
        readKeys = source.chunkMark == ChunkMark::Cliente && anyGeneratedKey();
        if (readKeys) {
            std::string ids;
            for (const std::string& text : order) {
                const AppRow& app = model.at(text);
                if (app.isNew)
                    ids += (ids.empty() ? "" : ", ") + std::to_string(app.sourceCodigo);
            }
            statements.push_back("select codigo, id_interno from " + source.appTable +
                                 " where id_interno in (" + ids + ")");
            isUpdate.push_back(false);
        }
    }

    // Runs the app statements in one batch (in a transaction the caller ends, with `transaction`).
    void executeApp(bool transaction) {
        if (statements.empty() && next.empty())
            return;
        try {
            std::vector<std::string> batch = statements;
            if (!next.empty())
                batch.push_back(next);
            auto results = m.con_externo.executeBatch(batch, transaction);
            for (std::size_t i = 0; i < statements.size(); ++i) {
                // An update that found its row no more: the row-by-row export reports it.
                if (isUpdate[i] && results[i].affected == 0)
                    throw NeedsReplay("an app row vanished");
            }
            if (readKeys) {
                for (const auto& row : results[statements.size() - 1].rows->rows)
                    generated.emplace(row[1].asInt(), row[0].asInt());
            }
            if (!next.empty())
                nextResult = std::move(results.back().rows);
        } catch (...) {
            if (transaction)
                m.con_externo.rollback();
            throw;
        }
    }

    bool anyGeneratedKey() const {
        const auto codigo = appColumns.find(names::kCodigo);
        return std::any_of(order.begin(), order.end(), [&](const std::string& text) {
            const AppRow& app = model.at(text);
            return app.isNew && !(codigo && app.assigned[*codigo]);
        });
    }

    // The app codigo of a customer row after the write, as the ERP's id_internet takes it.
    std::int64_t appCodigo(const AppRow& app) const {
        const auto codigo = appColumns.find(names::kCodigo);
        if (codigo && (!app.isNew || app.assigned[*codigo]))
            return app.values[*codigo].asInt();
        const auto it = generated.find(app.sourceCodigo);
        if (it == generated.end())
            throw NeedsReplay("a new app customer not found");
        return it->second;
    }

    std::string sourceCodes() const {
        std::string codes;
        for (std::size_t r = 0; r < src.rows.size(); ++r)
            codes += (codes.empty() ? "" : ", ") + integerText(sourceValue(r, names::kCodigo));
        return codes;
    }

    // The cliente marker: each row's id_internet takes its app codigo, in one statement.
    std::string clienteMarker() {
        std::string cases;
        for (const auto& [text, rows] : rowsOf) {
            const std::int64_t appKey = appCodigo(model.at(text));
            for (const std::size_t r : rows)
                cases += " when " + integerText(sourceValue(r, names::kCodigo)) + " then " +
                         std::to_string(appKey);
        }
        return "update cliente set id_internet = case codigo" + cases +
               " end, sincronizado = 1 where codigo in (" + sourceCodes() + ")";
    }

    struct Marker {
        std::string database, table, sql;
    };

    // The chunk's ERP marker, in one statement, with the table it writes.
    Marker marker() {
        if (source.chunkMark == ChunkMark::Cliente) {
            return {m.con.database(), names::kCliente,
                    "update cliente set sincronizado = 1 where codigo in (" + sourceCodes() + ")"};
        }
        if (source.chunkMark == ChunkMark::ByCodigo) {
            return {m.con.database(), source.markTable,
                    "update " + source.markTable + " set sincronizado = \"S\" where codigo in (" +
                        sourceCodes() + ")"};
        }
        return sourceRowMarker();
    }

    // The default marker: the source rows' own table, by its single-column primary key.
    Marker sourceRowMarker() {
        const auto marker = src.columns.find(names::kSincronizado);
        if (!marker || src.fields[*marker].orgTable.empty())
            throw NeedsReplay("no marker column");
        const db::Field& field = src.fields[*marker];
        const db::TableInfo& info = m.con.tableInfo(field.database, field.orgTable);
        if (info.primaryKey.size() != 1)
            throw NeedsReplay("no single-column key");
        std::optional<std::size_t> key;
        for (std::size_t i = 0; i < src.fields.size() && !key; ++i) {
            if (src.fields[i].orgTable == field.orgTable && src.fields[i].orgName == info.primaryKey[0])
                key = i;
        }
        if (!key)
            throw NeedsReplay("the key is not selected");
        std::string keys;
        for (const auto& row : src.rows)
            keys += (keys.empty() ? "" : ", ") + m.con.literal(row[*key]);
        return {field.database, field.orgTable,
                "update " + db::identifier(field.database) + "." + db::identifier(field.orgTable) + " set " +
                    db::identifier(field.orgName) + " = " +
                    m.con.literal(db::Value(names::kDoneText).convertedTo(field.kind, field.name)) +
                    " where " + db::identifier(info.primaryKey[0]) + " in (" + keys + ")"};
    }

    // Receivables go to financeiro insert only, in multi-row INSERTs.
    void insertReceivables() {
        db::BulkInsert inserts(m.con_externo.maxStatementBytes());
        for (std::size_t r = 0; r < src.rows.size(); ++r) {
            const auto field = [&](std::string_view name) -> const db::Value& {
                return sourceValue(r, name);
            };
            inserts.add(kReceivableInsert, receivableRow(m.con_externo, field));
        }
        m.con_externo.executeBatch(inserts.take());
    }

    Outbound& m;
    const std::string& tabela;
    const TableSource& source;
    const db::ResultSet& src;

    std::vector<std::size_t> writes;
    std::vector<std::vector<db::Value>> writeKeys, withdrawKeys;
    std::unordered_map<std::string, std::size_t> requested;
    std::vector<db::Field> appFields;
    db::ColumnMap appColumns;
    std::unordered_map<std::string, AppRow> model;
    std::vector<std::string> order;                       // keys of `model` in the order their rows came
    std::vector<std::optional<std::size_t>> copyTargets;  // app column of each source column
    std::map<std::string, std::vector<std::size_t>> rowsOf;
    std::unordered_map<std::int64_t, std::string> neighbourhoods;
    std::unordered_map<std::int64_t, std::int64_t> generated;  // id_interno -> new app codigo
    std::vector<std::string> statements;                       // the chunk's app writes
    std::vector<bool> isUpdate;
    bool readKeys = false;  // the last statement reads the new customers' keys
    bool sorted = false;
    std::string next;  // the next chunk's counterpart query, read with this chunk's writes

  public:
    std::optional<db::ResultSet> nextResult;
    std::size_t unchanged = 0;  // source rows whose app counterpart already held their values
};

}  // namespace

ChunkExport::ChunkExport(Outbound& module, const std::string& tabela, const TableSource& source)
    : m_module(module), m_tabela(tabela), m_source(source) {}

std::optional<db::ResultSet> ChunkExport::run(const db::ResultSet& chunk,
                                              std::optional<db::ResultSet> counterparts,
                                              const db::ResultSet* next) {
    std::string nextQuery;
    if (next != nullptr) {
        try {
            nextQuery = Chunk(m_module, m_tabela, m_source, *next).counterpartQuery();
        } catch (const std::exception&) {
            // That chunk reads its counterparts itself, and meets the fault where it would.
        }
    }
    Chunk current(m_module, m_tabela, m_source, chunk);
    current.run(std::move(counterparts), std::move(nextQuery));
    if (!chunk.rows.empty())
        m_module.tally().sent(m_source.appTable, chunk.rows.size(), current.unchanged);
    return std::move(current.nextResult);
}

}  // namespace synchub::outbound
