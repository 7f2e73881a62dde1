#pragma once

#include <cstdint>
#include <optional>

#include "db/Connection.h"

namespace synchub::service {

// Deletes the rows of log_monitor whose `data` lies more than `days` days before the server's
// current date, `batchRows` rows per statement until a statement deletes fewer, so that no single
// statement holds the table long. Returns how many rows went; a failure leaves the rows of the
// batches before it deleted.
std::uint64_t deleteOldLogRows(db::Connection& erp, std::int32_t days, std::int64_t batchRows);

// The monitor log's clean-up, at most once a day: at the first cycle, then once a day has passed
// since the last clean-up that succeeded (kept in memory only).
class LogRetention {
  public:
    static constexpr std::int64_t kBatchRows = 1000;
    static constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

    explicit LogRetention(std::int64_t batchRows = kBatchRows) : m_batchRows(batchRows) {}
    // Cleans when due at `nowMs` (ms of the service's clock) and `days` is above 0: the rows
    // deleted, or nothing when no clean-up was due. A failure reaches the caller and leaves the
    // clean-up due.
    std::optional<std::uint64_t> runIfDue(db::Connection& erp, std::int32_t days, std::int64_t nowMs);

  private:
    std::int64_t m_batchRows;
    std::optional<std::int64_t> m_lastMs;  // when the last clean-up that succeeded ran
};

}  // namespace synchub::service
