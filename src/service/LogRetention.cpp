/*
 * Prunes log_monitor in fixed-size batches, and LogRetention limits that pruning to once a day by
 * the time of its last success.
 */
#include "service/LogRetention.h"

#include <string>

namespace synchub::service {

std::uint64_t deleteOldLogRows(db::Connection& erp, std::int32_t days, std::int64_t batchRows) {
    // The server's date decides, as it does for the rows it writes (current_date).
    const std::string sql = "delete from log_monitor where data < current_date - interval " +
                            std::to_string(days) + " day limit " + std::to_string(batchRows);
    std::uint64_t total = 0;
    for (;;) {
        const std::uint64_t deleted = erp.execute(sql);
        total += deleted;
        // A short batch means nothing older is left: with 1000 per batch and 2500 old rows,
        // statements delete 1000, 1000 and 500.
        if (deleted < static_cast<std::uint64_t>(batchRows))
            return total;
    }
}

std::optional<std::uint64_t> LogRetention::runIfDue(db::Connection& erp, std::int32_t days,
                                                    std::int64_t nowMs) {
    if (days <= 0 || (m_lastMs && nowMs - *m_lastMs < kDayMs))
        return std::nullopt;
    const std::uint64_t deleted = deleteOldLogRows(erp, days, m_batchRows);
    // Set only after deleteOldLogRows returns, so a throw leaves the clean-up due at the next
    // call.
    m_lastMs = nowMs;
    return deleted;
}

}  // namespace synchub::service
