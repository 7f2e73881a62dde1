#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/NamedSql.h"
#include "db/RowUpdate.h"
#include "db/Value.h"

namespace synchub::db {

// A query object bound to one connection for life: a statement text with named parameters
// (":name"), at most one open result with a current row, and the editing of that row or of a
// new row, written back with post(). Column names are looked up without regard to case; the
// first column of a name wins.
class Query {
  public:
    explicit Query(Connection& connection);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Connection& connection() const { return m_con; }

    // Replaces the statement (closing the query). Named parameters are parsed here.
    void setSql(std::string sql);
    const std::string& sql() const { return m_sql.text(); }
    // Binds a named parameter; the name must occur in the statement.
    void setParam(std::string_view name, Value value);

    // Runs the statement and keeps its result; the current row is the first.
    void open();
    // Takes `rows` (read elsewhere, by the statement set with setSql) as the open result, as if the
    // query had been opened: the current row is the first, and rows can be edited and posted.
    void assign(ResultSet rows);
    // Runs the statement, which returns no rows; returns the rows it matched.
    std::uint64_t execSql();
    // Forgets the result and any unposted edit. Never throws.
    void close() noexcept;
    bool active() const noexcept { return m_active; }

    bool isEmpty() const;
    bool eof() const;
    void first();
    void next();
    // Makes row `index` (from 0) the current row; past the last row, the query is at its end.
    void seek(std::size_t index);
    std::size_t recordCount() const;

    const std::vector<Field>& fields() const;
    // The open result as read (rows posted since included).
    const ResultSet& result() const { return m_result; }
    bool hasField(std::string_view name) const;
    // Value of a column of the current row; throws naming the column when there is none.
    const Value& field(std::string_view name) const;
    // The same by position in select order.
    const Value& fieldAt(std::size_t index) const;

    // Starts editing the current row, or a new row (all columns NULL until set).
    void edit();
    void append();
    // Sets a column of the row being edited, converted to the column's kind.
    void set(std::string_view name, const Value& value);
    // Writes the edited row (an update of exactly that row, see updateRowSql) or the new row (an
    // insert, after which its generated key can be read). Back to browsing afterwards.
    void post();
    // The INSERT that post() would send for the row being appended, as its head ("insert into t
    // (a, b) values ") and its row ("(1, 2)"), so that rows of one table can go in one statement.
    // Text is written as its column can store it (db::storableText), which may ask the server; nothing
    // is written. The row stays new until the next append(), post() or close().
    std::pair<std::string, std::string> insertSql();

  private:
    enum class State { Browse, Edit, Insert };

    std::optional<std::size_t> indexOf(std::string_view name) const;
    std::size_t requireIndex(std::string_view name) const;
    // A failure of this query's own, carrying its statement.
    Error error(std::string message) const;
    void requireOpen(const char* what) const;
    void requireRow(const char* what) const;
    std::string targetTable(std::string& database) const;
    std::string charsetOf(const std::string& database, const std::string& table,
                          const std::string& column) const;
    void postInsert();
    void postUpdate();

    Connection& m_con;
    NamedSql m_sql;
    bool m_active = false;
    ResultSet m_result;
    std::size_t m_row = 0;
    State m_state = State::Browse;
    std::vector<Value> m_buffer;  // row being edited or inserted
    std::set<std::size_t> m_modified;
};

}  // namespace synchub::db
