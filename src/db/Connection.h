#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/Error.h"
#include "db/Tls.h"
#include "db/Value.h"

struct st_mysql;
struct st_mysql_res;

namespace synchub::db {

// A column of a result set, in select order.
struct Field {
    std::string name;      // label as selected (alias)
    std::string orgName;   // column of the base table, empty for expressions
    std::string table;     // table alias
    std::string orgTable;  // base table, empty for expressions
    std::string database;  // database of the base table
    Kind kind = Kind::Text;
};

// What the layer needs to know about a base table to update or insert single rows.
struct TableInfo {
    std::vector<std::string> columns;     // in table order
    std::vector<std::string> primaryKey;  // empty when the table has none
    std::string autoIncrement;            // column filled by the server on insert, or empty
    bool transactional = false;           // its engine can roll a transaction back (InnoDB)
};

// Column positions by name, built once per result: letter case is ignored and the first column
// of a name wins.
class ColumnMap {
  public:
    ColumnMap() = default;
    explicit ColumnMap(const std::vector<Field>& fields);
    std::optional<std::size_t> find(std::string_view name) const;

  private:
    std::unordered_map<std::string, std::size_t> m_index;
};

using Row = std::vector<Value>;

// A result set read into memory (a whole small one, or one chunk of a streamed one).
struct ResultSet {
    std::vector<Field> fields;
    ColumnMap columns;
    std::vector<Row> rows;
    std::size_t bytes = 0;  // size of the values as the server sent them
};

// What one statement of a batch gave back.
struct BatchResult {
    std::uint64_t affected = 0;     // rows matched by an update or delete, inserted by an insert
    std::optional<ResultSet> rows;  // for a statement that returns rows
};

// A statement of a batch failed: the statements before it ran, it and those after it did not.
class BatchError : public Error {
  public:
    BatchError(const Error& error, std::size_t index) : Error(error), m_index(index) {}
    // Position of the failing statement in the batch.
    std::size_t index() const noexcept { return m_index; }

  private:
    std::size_t m_index;
};

// `name` as a quoted SQL identifier (`name`, inner backticks doubled).
std::string identifier(std::string_view name);

// One MariaDB/MySQL connection. It opens on its first use with the settings it holds at that
// moment, and after a lost connection it opens again on the next use. Text is exchanged as
// utf8mb4 and the session's sql_mode never contains ANSI_QUOTES, so "..." is a string literal.
// Not thread-safe: one thread uses a connection at a time.
class Connection {
  public:
    explicit Connection(std::string name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setHost(std::string host) { m_host = std::move(host); }
    void setDatabase(std::string database) { m_database = std::move(database); }
    void setPort(int port) { m_port = port; }
    void setUser(std::string user) { m_user = std::move(user); }
    void setPassword(std::string password) { m_password = std::move(password); }
    void setTls(TlsSettings tls) { m_tls = std::move(tls); }
    // Takes the other connection's settings; an open session whose settings change is closed.
    void useSettingsOf(const Connection& other);
    const TlsSettings& tls() const { return m_tls; }
    const std::string& host() const { return m_host; }
    const std::string& database() const { return m_database; }
    int port() const { return m_port; }
    const std::string& user() const { return m_user; }
    // Name used in messages ("con", "con_externo").
    const std::string& name() const { return m_name; }

    // Opens the connection now; throws db::Error with the client's message when it cannot.
    void connect();
    // Closes the connection; the next use opens it again. Never throws.
    void disconnect() noexcept;
    bool connected() const noexcept;
    // TLS of the open session (opening it first) and the server's version text.
    TlsState tlsState();
    std::string serverVersion();

    // Runs a statement that returns no rows; returns the rows it matched.
    std::uint64_t execute(std::string_view sql);
    // Runs a statement and reads its whole result.
    ResultSet select(std::string_view sql);
    // Runs a statement and hands its rows over in chunks of at most `chunkRows` rows (or about
    // `chunkBytes` bytes), so memory stays bounded by the chunk; a result without rows as one empty
    // chunk. Until it returns, the connection is busy: `onChunk` must not use it.
    void stream(std::string_view sql, std::size_t chunkRows, std::size_t chunkBytes,
                const std::function<void(ResultSet&)>& onChunk);
    // Runs the statements in as few round trips as the server's packet size allows, in order, and
    // returns what each gave back. A failing statement throws BatchError: the statements before it
    // took effect, it and the rest did not.
    // With `transaction`, the batch opens a transaction that the caller ends with commit() or
    // rollback(), at no extra round trip.
    std::vector<BatchResult> executeBatch(const std::vector<std::string>& statements,
                                          bool transaction = false);
    // The largest statement the server accepts (max_allowed_packet), asked once and kept.
    std::size_t maxStatementBytes();
    // Key generated by the last insert on this connection.
    std::uint64_t lastInsertId() const noexcept { return m_lastInsertId; }

    // `text` as a single-quoted SQL string literal, escaped by the client for this connection.
    std::string quote(std::string_view text);
    // `bytes` as a binary SQL string literal.
    std::string quoteBinary(std::string_view bytes);
    // `v` as an SQL literal (NULL, number, quoted text, date ...).
    std::string literal(const Value& v);

    // Primary key and generated column of `database`.`table`, read once and cached.
    const TableInfo& tableInfo(const std::string& database, const std::string& table);

    // Transactions. When one is open and the connection is lost, or the server rolls it back
    // (deadlock), every use fails until rollback() ends it: no statement of a half-done unit of
    // work ever runs on a fresh or auto-committing session.
    void begin();
    void commit();
    void rollback() noexcept;
    bool inTransaction() const noexcept { return m_inTransaction; }

    // Statements sent to the server since creation (connection set-up not included).
    std::uint64_t statementCount() const noexcept { return m_statements; }
    // Server thread id of the open session, 0 when closed.
    unsigned long threadId() const noexcept;

  private:
    struct MysqlCloser {
        void operator()(st_mysql* m) const noexcept;
    };
    st_mysql* handle();
    [[noreturn]] void fail(std::string_view sql);
    void send(std::string_view sql);
    // Sends `text` (the session's set-up first, on a new session); false when the server refused it.
    bool query(st_mysql* m, std::string_view text);
    void requireUsableTransaction() const;

    std::string m_name;
    std::string m_host, m_database, m_user, m_password;
    int m_port = 3306;
    TlsSettings m_tls;
    std::unique_ptr<st_mysql, MysqlCloser> m_mysql;
    std::uint64_t m_statements = 0;
    std::size_t m_maxPacket = 0;  // 0 until asked
    bool m_streaming = false;
    bool m_sessionSetUp = false;  // the session's sql_mode has been set
    std::uint64_t m_lastInsertId = 0;
    bool m_inTransaction = false;
    std::optional<Error> m_broken;  // why the open transaction can no longer go on
    std::map<std::string, TableInfo> m_tables;
};

}  // namespace synchub::db
