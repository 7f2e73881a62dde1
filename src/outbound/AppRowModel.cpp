/*
 * Builds one chunk's app rows in memory as the export will leave them, and turns that picture into
 * SQL. setCounterparts seeds the model with the rows the app already holds, by key text, and takes
 * the app's column list from that result, which apply then relies on. apply runs once per written
 * source row, copying and deriving columns onto the counterpart or onto a fresh row. statements
 * emits deletes, batched inserts, updates of changed columns only and, when needed, a select of
 * generated keys. setGeneratedKeys feeds that select's answer back so that appCodigo can answer
 * for new customer rows.
 */
#include "outbound/AppRowModel.h"

#include <algorithm>
#include <utility>

#include "db/BulkInsert.h"
#include "db/Error.h"
#include "db/Names.h"
#include "db/Query.h"
#include "db/RowChecksum.h"
#include "outbound/AppKeys.h"
#include "outbound/DerivedColumns.h"
#include "outbound/SourceColumns.h"

namespace synchub::outbound {
AppRowModel::AppRowModel(db::Connection& app, const TableSource& source, const db::ResultSet& rows,
                         const ChunkKeys& keys)
    : m_app(app), m_source(source), m_rows(rows), m_keys(keys) {}

void AppRowModel::setCounterparts(db::ResultSet found) {
    m_fields = found.fields;
    m_columns = found.columns;
    // Each counterpart becomes a non-new row with no column assigned yet, so that later only the
    // columns the export sets can count as changed.
    for (const auto& [text, r] : m_keys.counterparts(found)) {
        AppRow app;
        app.isNew = false;
        // The copy is taken before values takes the row by move; statements compares against it
        // and locates the row to update by it.
        app.original = found.rows[r];
        app.values = std::move(found.rows[r]);
        app.assigned.assign(m_fields.size(), false);
        m_model.emplace(text, std::move(app));
    }
}

void AppRowModel::assign(AppRow& app, std::string_view name, const db::Value& value) {
    const auto i = m_columns.find(name);
    if (!i)
        throw db::Error::unknownColumn(name);
    // The value is converted to the app column's own kind, so a later sameStored comparison sees
    // like against like.
    app.values[*i] = value.convertedTo(m_fields[*i].kind, m_fields[*i].name);
    app.assigned[*i] = true;
}

// Source rows sharing a key text land on one AppRow: later rows overwrite earlier values, and
// m_rowsOf keeps every one of them.
void AppRowModel::apply(std::size_t r, const std::string& bairro) {
    const std::string text = keyText(m_keys.keyOf(r));
    auto it = m_model.find(text);
    if (it == m_model.end()) {
        AppRow app;
        // A new row starts with default values, but only its assigned columns reach the INSERT.
        app.values.assign(m_fields.size(), db::Value());
        app.assigned.assign(m_fields.size(), false);
        it = m_model.emplace(text, std::move(app)).first;
    }
    AppRow& app = it->second;
    // exchange yields the old flag, so the key enters m_order once, on its first source row.
    if (!std::exchange(app.listed, true))
        m_order.push_back(text);
    const auto& row = m_rows.rows[r];
    if (m_copyTargets.empty()) {
        // Which app column each source column is copied into, worked out once per chunk.
        for (const db::Field& field : m_rows.fields) {
            const bool skipped =
                std::find(m_source.skip.begin(), m_source.skip.end(), field.name) != m_source.skip.end();
            // A skipped source column, or one the app lacks, maps to nullopt and is never copied.
            m_copyTargets.push_back(skipped ? std::nullopt : m_columns.find(field.name));
        }
    }
    for (std::size_t i = 0; i < m_rows.fields.size(); ++i) {
        if (const auto target = m_copyTargets[i]) {
            app.values[*target] = row[i].convertedTo(m_fields[*target].kind, m_fields[*target].name);
            app.assigned[*target] = true;
        }
    }
    // Derived columns are assigned after the copy, so they win over a copied value for the same
    // column.
    const SourceColumns source(m_rows, r);
    if (m_source.fill == Fill::Cliente) {
        for (const auto& [column, value] : derivedClienteColumns(source, bairro))
            assign(app, column, value);
    } else if (m_source.fill == Fill::ZeroItemCodigo) {
        // Only a source column named exactly codigo, as the copy names it.
        const bool exact = std::any_of(m_rows.fields.begin(), m_rows.fields.end(),
                                       [](const db::Field& f) { return f.name == names::kCodigo; });
        // Both conditions are needed: the source must have exactly that column and the app must
        // have it too.
        if (exact && m_columns.find(names::kCodigo))
            assign(app, names::kCodigo, 0);
    }
    // sourceCodigo is later matched against id_interno to find the codigo the app generated.
    if (m_source.mark == Mark::Cliente)
        app.sourceCodigo = source(names::kCodigo).asInt();
    m_rowsOf[text].push_back(r);
}

// The statements run in this order: the delete of withdrawn keys, then the inserts, then the
// updates, then the optional key read.
AppRowModel::Statements AppRowModel::statements() {
    Statements out;
    if (!m_keys.withdrawn().empty()) {
        out.sql.push_back("delete from " + m_source.appTable + " where " + m_keys.columns() + " in (" +
                          m_keys.list(m_app, m_keys.withdrawn()) + ")");
        out.isUpdate.push_back(false);
    }
    db::BulkInsert inserts(m_app.maxStatementBytes());
    std::optional<std::size_t> positive;
    if (!m_source.newRowsWhenPositive.empty())
        positive = m_columns.find(m_source.newRowsWhenPositive);
    for (const std::string& text : m_order) {
        const AppRow& app = m_model.at(text);
        if (!app.isNew)
            continue;
        // When newRowsWhenPositive names an app column, a new row holding 0 or a negative value
        // there is not inserted. If that column is not found, every new row is inserted.
        if (positive && !(app.values[*positive].asFloat() > 0)) {
            // Nothing to show: no app row is made for it.
            m_unchanged += m_rowsOf[text].size();
            continue;
        }
        // Rows that set the same columns share a statement; the order of the rows is kept.
        std::string cols, tuple;
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (!app.assigned[i])
                continue;
            cols += (cols.empty() ? "" : ", ") + db::identifier(m_fields[i].orgName);
            tuple += (tuple.empty() ? "" : ", ") + m_app.literal(app.values[i]);
        }
        // The prefix groups rows with the same column list into one multi-row INSERT.
        inserts.add("insert into " + m_source.appTable + " (" + cols + ") values ", "(" + tuple + ")");
    }
    for (std::string& insert : inserts.take()) {
        out.sql.push_back(std::move(insert));
        out.isUpdate.push_back(false);
    }
    for (const std::string& text : m_order) {
        AppRow& app = m_model.at(text);
        if (app.isNew)
            continue;
        std::vector<std::pair<std::size_t, db::Value>> changed;
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            // Only assigned columns whose stored value differs from the app's count as changes.
            if (app.assigned[i] && !db::sameStored(app.values[i], app.original[i]))
                changed.emplace_back(i, app.values[i]);
        }
        // An unchanged counterpart costs no statement; all of its source rows are tallied as
        // unchanged.
        if (changed.empty()) {
            m_unchanged += m_rowsOf[text].size();
            continue;
        }
        out.sql.push_back(db::updateRowSql(m_app, m_fields, app.original, changed));
        out.isUpdate.push_back(true);
    }
    // The key read is only added when some new customer row leaves its codigo to the app.
    out.readsKeys = m_source.mark == Mark::Cliente && anyGeneratedKey();
    if (out.readsKeys) {
        std::string ids;
        for (const std::string& text : m_order) {
            const AppRow& app = m_model.at(text);
            if (app.isNew)
                ids += (ids.empty() ? "" : ", ") + std::to_string(app.sourceCodigo);
        }
        out.sql.push_back("select codigo, id_interno from " + m_source.appTable + " where id_interno in (" +
                          ids + ")");
        out.isUpdate.push_back(false);
    }
    return out;
}

// The row order follows the select (codigo, id_interno); the map is keyed by id_interno, and
// emplace keeps the first entry on duplicates.
void AppRowModel::setGeneratedKeys(const db::ResultSet& keys) {
    for (const auto& row : keys.rows)
        m_generated.emplace(row[1].asInt(), row[0].asInt());
}

bool AppRowModel::anyGeneratedKey() const {
    const auto codigo = m_columns.find(names::kCodigo);
    return std::any_of(m_order.begin(), m_order.end(), [&](const std::string& text) {
        const AppRow& app = m_model.at(text);
        return app.isNew && !(codigo && app.assigned[*codigo]);
    });
}

// The result comes from the row's values for existing rows or for new rows with an assigned
// codigo, otherwise from the generated keys. m_model.at throws for an unknown key.
std::int64_t AppRowModel::appCodigo(const std::string& key) const {
    const AppRow& app = m_model.at(key);
    const auto codigo = m_columns.find(names::kCodigo);
    if (codigo && (!app.isNew || app.assigned[*codigo]))
        return app.values[*codigo].asInt();
    const auto it = m_generated.find(app.sourceCodigo);
    if (it == m_generated.end())
        throw db::Error("The new app row of customer " + std::to_string(app.sourceCodigo) + " was not found");
    return it->second;
}

}  // namespace synchub::outbound
