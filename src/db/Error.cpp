/*
 * Builds db::Error values and sorts them by number. fromClient copies the client handle's last
 * failure, and the named factories give the layer's own messages, numbering unknownColumn and
 * unknownTable as the server would. connectionLost() picks the numbers after which the handle must
 * be dropped. fromEnvironment() widens that set with failures of schema, privilege, locking and
 * resources, which insertOrReplay uses to choose between rethrowing and replaying row by row.
 */
#include "db/Error.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace synchub::db {

Error::Error(std::string message, unsigned number, std::string sqlstate, std::string statement)
    : std::runtime_error(std::move(message)),
      m_number(number),
      m_sqlstate(std::move(sqlstate)),
      m_statement(std::move(statement)) {}

Error Error::fromClient(st_mysql* handle, std::string statement) {
    // The handle's message, number and SQLSTATE describe its last call only, so they must be read
    // before anything else runs on it.
    return Error(mysql_error(handle), mysql_errno(handle), mysql_sqlstate(handle), std::move(statement));
}

Error Error::unknownColumn(std::string_view column, std::string statement) {
    // Because ER_BAD_FIELD_ERROR appears in fromEnvironment's list, a missing column raised here
    // counts as a fault of the set-up, just as the server's own does.
    return Error("Column " + std::string(column) + " not found", ER_BAD_FIELD_ERROR, "42S22",
                 std::move(statement));
}

Error Error::unknownTable(std::string_view table) {
    // ER_NO_SUCH_TABLE is also in fromEnvironment's list, so this is not treated as a fault of the
    // values.
    return Error("Table " + std::string(table) + " not found", ER_NO_SUCH_TABLE, "42S02");
}

Error Error::invalidText(std::string_view text, std::string_view what) {
    // Number 0 makes both connectionLost() and fromEnvironment() false, so unreadable text counts
    // as a fault of the values being written.
    return Error("'" + std::string(text) + "' is not a valid " + std::string(what));
}

Error Error::noResultSet(std::string statement) {
    return Error("The statement returned no result set", 0, {}, std::move(statement));
}

Error Error::transactionOpen(std::string_view connection) {
    return Error("A transaction is already open on " + std::string(connection));
}

Error Error::withMessage(std::string message) const {
    // Number, SQLSTATE and statement are kept, so the new error sorts exactly as this one does.
    return Error(std::move(message), m_number, m_sqlstate, m_statement);
}

bool Error::connectionLost() const noexcept {
    // The numbers after which the client handle cannot be used again.
    switch (m_number) {
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_SERVER_LOST_EXTENDED:
        case CR_COMMANDS_OUT_OF_SYNC:
        case ER_CONNECTION_KILLED:
        case ER_SERVER_SHUTDOWN:
        // Over TLS, a session cut by the server or the network ends in a TLS read or write error.
        case CR_SSL_CONNECTION_ERROR:
        case 4031:  // the server closed an idle session (client interaction timeout)
            return true;
        default:
            return false;
    }
}

// Any number not listed here, including 0 for the layer's own failures, counts as a refusal of the
// values themselves.
bool Error::fromEnvironment() const noexcept {
    // Every failure of the client library itself (2000-2999) is the link's or the session's.
    if (connectionLost() || (m_number >= 2000 && m_number < 3000))
        return true;
    switch (m_number) {
        case ER_NO_SUCH_TABLE:
        case ER_BAD_TABLE_ERROR:
        case ER_BAD_FIELD_ERROR:
        case ER_BAD_DB_ERROR:
        case ER_NO_DB_ERROR:
        case ER_SP_DOES_NOT_EXIST:
        case ER_VIEW_INVALID:
        case ER_DBACCESS_DENIED_ERROR:
        case ER_ACCESS_DENIED_ERROR:
        case ER_TABLEACCESS_DENIED_ERROR:
        case ER_COLUMNACCESS_DENIED_ERROR:
        case ER_SPECIFIC_ACCESS_DENIED_ERROR:
        case ER_PROCACCESS_DENIED_ERROR:
        case ER_OPTION_PREVENTS_STATEMENT:
        case ER_OPEN_AS_READONLY:
        case ER_READ_ONLY_TRANSACTION:
        case ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION:
        // Lock waits and deadlocks belong to the moment: the same rows can succeed on a later try.
        case ER_LOCK_WAIT_TIMEOUT:
        case ER_LOCK_DEADLOCK:
        case ER_DISK_FULL:
        case ER_RECORD_FILE_FULL:
        case ER_OUT_OF_RESOURCES:
        case ER_OUTOFMEMORY:
        case ER_TOO_MANY_USER_CONNECTIONS:
        case ER_CON_COUNT_ERROR:
        case ER_QUERY_INTERRUPTED:
        case ER_ERROR_DURING_COMMIT:
            return true;
        default:
            return false;
    }
}

}  // namespace synchub::db
