#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "db/Error.h"
#include "db/ResultSet.h"

// Statements sent together by Connection::executeBatch (Batch.cpp), and what they give back.
namespace synchub::db {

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

}  // namespace synchub::db
