#pragma once

#include "db/Connection.h"

// Transactions: Connection::begin(), commit() and rollback() (Transaction.cpp), and a guard for one
// scope.
namespace synchub::db {

// A transaction for one scope: begun by the constructor, rolled back by the destructor unless
// commit() ended it, so that an exception on the way out leaves nothing half done.
class Transaction {
  public:
    explicit Transaction(Connection& con);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Commits; when that throws, the destructor still rolls back.
    void commit();

  private:
    Connection& m_con;
    bool m_open = true;
};

}  // namespace synchub::db
