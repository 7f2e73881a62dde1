/*
 * Holds one statement, one result read into memory with a cursor, and a buffer for the row being
 * edited or appended. edit() or append() fills m_buffer, set() converts values into it and marks
 * their positions in m_modified, and post() sends an update or an insert and then folds the buffer
 * back into the in-memory rows. Loading a result, changing the statement or running execSql()
 * first calls close(), which drops any unposted edit.
 */
#include "db/Query.h"

#include <algorithm>

#include "db/Error.h"
#include "db/Storable.h"
#include "db/Text.h"

namespace synchub::db {

Query::Query(Connection& connection) : m_con(connection) {}

void Query::setSql(std::string sql) {
    close();
    m_sql = NamedSql(std::move(sql));
}

void Query::setParam(std::string_view name, Value value) {
    m_sql.set(name, std::move(value));
}

void Query::open() {
    close();
    m_result = m_con.select(m_sql.bound(m_con));
    m_active = true;
    m_row = 0;
}

void Query::assign(ResultSet rows) {
    close();
    m_result = std::move(rows);
    m_active = true;
    m_row = 0;
}

// This also closes any open result, so rows read before are gone after a statement is run this
// way.
std::uint64_t Query::execSql() {
    close();
    return m_con.execute(m_sql.bound(m_con));
}

void Query::close() noexcept {
    m_active = false;
    m_result = {};
    m_row = 0;
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
}

Error Query::error(std::string message) const {
    return Error(std::move(message), 0, {}, m_sql.text());
}

void Query::requireOpen(const char* what) const {
    if (!m_active)
        throw error(std::string("Cannot ") + what + ": the query is not open");
}

void Query::requireRow(const char* what) const {
    requireOpen(what);
    // While a row is edited or appended, the buffer is the current row, so the position check
    // applies only when browsing; field() and fieldAt() can then read a new row even on an empty
    // result or at the end.
    if (m_state == State::Browse && m_row >= m_result.rows.size()) {
        throw error(std::string("Cannot ") + what + ": there is no current row");
    }
}

bool Query::isEmpty() const {
    requireOpen("test for rows");
    return m_result.rows.empty();
}

bool Query::eof() const {
    requireOpen("test for the end");
    return m_row >= m_result.rows.size();
}

void Query::first() {
    requireOpen("go to the first row");
    m_row = 0;
}

void Query::seek(std::size_t index) {
    requireOpen("go to a row");
    // The index is clamped to the row count: with 3 rows, seek(10) leaves m_row at 3, where eof()
    // is true.
    m_row = std::min(index, m_result.rows.size());
}

void Query::next() {
    requireOpen("go to the next row");
    if (m_row < m_result.rows.size())
        ++m_row;
}

std::size_t Query::recordCount() const {
    requireOpen("count the rows");
    return m_result.rows.size();
}

const std::vector<Field>& Query::fields() const {
    requireOpen("list the columns");
    return m_result.fields;
}

std::optional<std::size_t> Query::indexOf(std::string_view name) const {
    return m_result.columns.find(name);
}

std::size_t Query::requireIndex(std::string_view name) const {
    if (const auto i = indexOf(name))
        return *i;
    throw Error::unknownColumn(name, m_sql.text());
}

bool Query::hasField(std::string_view name) const {
    // This answers false on a closed query instead of throwing.
    return m_active && indexOf(name).has_value();
}

const Value& Query::field(std::string_view name) const {
    requireRow("read a column");
    return fieldAt(requireIndex(name));
}

const Value& Query::fieldAt(std::size_t index) const {
    requireRow("read a column");
    if (index >= m_result.fields.size())
        throw error("Column index out of range");
    // While editing, reads come from the buffer, so values that are set but not yet posted are
    // seen.
    return m_state == State::Browse ? m_result.rows[m_row][index] : m_buffer[index];
}

void Query::edit() {
    requireRow("edit");
    // A second edit(), or one made during append(), keeps the changes already made.
    if (m_state != State::Browse)
        return;
    m_buffer = m_result.rows[m_row];
    m_modified.clear();
    m_state = State::Edit;
}

void Query::append() {
    requireOpen("start a new row");
    m_buffer.assign(m_result.fields.size(), Value());
    m_modified.clear();
    m_state = State::Insert;
}

void Query::set(std::string_view name, const Value& value) {
    if (m_state == State::Browse)
        throw error("Cannot set " + std::string(name) + ": no row is being edited");
    const std::size_t i = requireIndex(name);
    const Field& f = m_result.fields[i];
    // The value is converted here to the column's kind, so post() writes and keeps a value of that
    // kind; the position is marked even when the value equals the old one.
    m_buffer[i] = value.convertedTo(f.kind, f.name);
    m_modified.insert(i);
}

std::string Query::targetTable(std::string& database) const {
    // The table of the columns being written; a joined row may only write one table at a time.
    std::string table;
    auto consider = [&](const Field& f) {
        if (f.orgTable.empty())
            return;
        if (table.empty()) {
            table = f.orgTable;
            database = f.database;
        } else if (f.orgTable != table || f.database != database) {
            throw error("Cannot write columns of two tables (" + table + ", " + f.orgTable + ") in one row");
        }
    };
    // m_modified is ordered, so the first modified column in select order that has a base table
    // fixes the table; expression columns are ignored.
    for (const std::size_t i : m_modified)
        consider(m_result.fields[i]);
    // When nothing with a base table was modified, the first column of the result that has one
    // decides.
    if (table.empty()) {
        for (const auto& f : m_result.fields) {
            if (!f.orgTable.empty()) {
                database = f.database;
                return f.orgTable;
            }
        }
        throw error("The result has no base table to write to");
    }
    return table;
}

void Query::post() {
    if (m_state == State::Browse)
        return;
    if (m_state == State::Insert) {
        postInsert();
    } else {
        postUpdate();
    }
}

std::pair<std::string, std::string> Query::insertSql() {
    if (m_state != State::Insert)
        throw error("Cannot write a new row: no row is being appended");
    std::string database;
    const std::string table = targetTable(database);
    std::string columns, values;
    for (const std::size_t i : m_modified) {
        const Field& f = m_result.fields[i];
        // targetTable() already rejects a second table, so this skips only modified columns that
        // have no base table.
        if (f.orgTable != table)
            continue;
        if (!columns.empty()) {
            columns += ", ";
            values += ", ";
        }
        columns += identifier(f.orgName);
        const Value& value = m_buffer[i];
        // Text goes in as the column can hold it, each character its character set lacks a "?".
        if (value.kind() == Kind::Text && !storableAnywhere(value.asText())) {
            values += m_con.quote(storableText(m_con, value.asText(), charsetOf(database, table, f.orgName)));
        } else {
            values += m_con.literal(value);
        }
    }
    return {"insert into " + identifier(database) + "." + identifier(table) + " (" + columns + ") values ",
            "(" + values + ")"};
}

std::string Query::charsetOf(const std::string& database, const std::string& table,
                             const std::string& column) const {
    return std::string(m_con.tableInfo(database, table).charsetOf(column));
}

void Query::postInsert() {
    std::string database;
    const std::string table = targetTable(database);
    const auto [head, row] = insertSql();
    m_con.execute(head + row);
    const auto key = m_con.lastInsertId();
    const TableInfo& info = m_con.tableInfo(database, table);
    // A key of 0 means no value was generated. Otherwise the key goes into the buffer at the
    // table's auto-increment column, so field() reads it after post().
    if (key != 0 && !info.autoIncrement.empty()) {
        for (std::size_t i = 0; i < m_result.fields.size(); ++i) {
            const Field& f = m_result.fields[i];
            if (f.orgTable == table && sameName(f.orgName, info.autoIncrement)) {
                m_buffer[i] = Value(static_cast<std::int64_t>(key));
            }
        }
    }
    // The new row goes in at the cursor, or at the end when the query is at its end, and becomes
    // the current row, because m_row now points at it.
    m_result.rows.insert(
        m_result.rows.begin() + static_cast<std::ptrdiff_t>(std::min(m_row, m_result.rows.size())),
        std::move(m_buffer));
    m_buffer.clear();
    m_modified.clear();
    m_state = State::Browse;
}

void Query::postUpdate() {
    if (m_modified.empty()) {
        m_state = State::Browse;
        return;
    }
    std::string database;
    const std::string table = targetTable(database);
    std::vector<std::pair<std::size_t, Value>> assigned;
    for (const std::size_t i : m_modified) {
        if (m_result.fields[i].orgTable == table)
            assigned.emplace_back(i, m_buffer[i]);
    }
    // The row as it was read, not the buffer, identifies the row to update.
    const std::string sql = updateRowSql(m_con, m_result.fields, m_result.rows[m_row], assigned);
    // A count of 0 is taken as a missing row. The throw comes before the buffer is stored, so the
    // query stays in Edit with its changes.
    if (m_con.execute(sql) == 0) {
        throw Error("The row to update in " + table + " was not found", 0, {}, sql);
    }
    m_result.rows[m_row] = std::move(m_buffer);
    m_buffer.clear();
    m_modified.clear();
    m_state = State::Browse;
}

}  // namespace synchub::db
