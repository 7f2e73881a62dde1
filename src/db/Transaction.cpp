#include "db/Transaction.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace synchub::db {

void Connection::begin() {
    // START TRANSACTION inside a transaction would commit it silently.
    if (m_inTransaction)
        throw Error::transactionOpen(m_name);
    execute("START TRANSACTION");
    m_inTransaction = true;
}

void Connection::commit() {
    requireUsableTransaction();
    execute("COMMIT");
    m_inTransaction = false;
}

void Connection::rollback() noexcept {
    m_broken.reset();
    if (m_inTransaction && m_mysql) {
        ++m_statements;
        if (mysql_real_query(m_mysql.get(), "ROLLBACK", 8) != 0)
            m_mysql.reset();
    }
    m_inTransaction = false;
}

void Connection::requireUsableTransaction() const {
    if (m_broken)
        throw *m_broken;
}

void Connection::breakTransaction(const Error& error) {
    if (!m_inTransaction)
        return;
    if (error.connectionLost()) {
        m_broken =
            Error("The connection " + m_name + " was lost inside a transaction; it must be rolled back first",
                  CR_SERVER_LOST);
    } else if (error.number() == ER_LOCK_DEADLOCK) {
        // The server has already rolled the whole transaction back; what follows would commit
        // statement by statement, so nothing more runs until the caller ends it.
        m_broken = Error("The server rolled back the transaction on " + m_name +
                             " (deadlock); it must be rolled back first",
                         ER_LOCK_DEADLOCK);
    }
}

Transaction::Transaction(Connection& con) : m_con(con) {
    m_con.begin();
}

Transaction::~Transaction() {
    if (m_open)
        m_con.rollback();
}

void Transaction::commit() {
    m_con.commit();
    m_open = false;
}

}  // namespace synchub::db
