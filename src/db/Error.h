#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

struct st_mysql;

namespace synchub::db {

// A failure of the database layer. what() is the server's (or the client's) message as it stands,
// so that log lines that carry "the error's message" show exactly what the database said; failures
// of the layer's own are built here too, the repeated ones by the named factories below.
class Error : public std::runtime_error {
  public:
    Error(std::string message, unsigned number = 0, std::string sqlstate = {}, std::string statement = {});

    // The last failure of the client handle `handle`, read before the handle is used again.
    static Error fromClient(st_mysql* handle, std::string statement = {});
    // No column `column` in a result: numbered as the server's own unknown column (1054, 42S22), so
    // that callers take it for a fault of the schema.
    static Error unknownColumn(std::string_view column, std::string statement = {});
    // No table `table` ("database.table"): numbered as the server's own (1146, 42S02).
    static Error unknownTable(std::string_view table);
    // `text` cannot be read as `what` ("integer value", "date" ...).
    static Error invalidText(std::string_view text, std::string_view what);
    // A statement that was to return rows returned no result set.
    static Error noResultSet(std::string statement);
    // A transaction was asked for on `connection` while one is open there.
    static Error transactionOpen(std::string_view connection);
    // This failure (number, SQLSTATE, statement) told with another message.
    Error withMessage(std::string message) const;

    // Client or server error number (0 for failures raised by this layer itself).
    unsigned number() const noexcept { return m_number; }
    const std::string& sqlstate() const noexcept { return m_sqlstate; }
    // The statement that failed, when there was one.
    const std::string& statement() const noexcept { return m_statement; }
    // True when the connection is gone and must be opened again before its next use.
    bool connectionLost() const noexcept;
    // True when the failure lies with the set-up or the moment (a missing table or column, a refused
    // privilege, a lost connection, a lock), not with the values being written: retrying the same
    // row later, once that is mended, can succeed.
    bool fromEnvironment() const noexcept;

  private:
    unsigned m_number;
    std::string m_sqlstate;
    std::string m_statement;
};

}  // namespace synchub::db
