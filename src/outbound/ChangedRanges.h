#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/RowChecksum.h"
#include "outbound/RangeSums.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The rows of a table the cycle compares whole every time (the stock; the tables the app gets
// whole) that the app does not hold already. The app's checksums come by key range (RangeSums); the
// source rows are summed alike, range by range as they come in key order, and only the rows of a
// range whose sums differ go on to be exported (and have their app counterparts read). A table the
// app gets whole is one range. An app row changed behind synchub's back changes its range's sums, so the
// next cycle still repairs it.
class ChangedRanges {
  public:
    // What is known of an app table from earlier cycles: its columns, the width of its ranges and the
    // statement that sums them, which a cycle may send before the export begins.
    struct AppTable {
        db::ResultSet shape;
        std::int64_t width = 0;  // 0: not known
        std::string sumsSql;     // empty: not known
    };
    // By app table; kept from cycle to cycle by the caller, and dropped when an export of the table
    // fails.
    using AppShapes = std::map<std::string, AppTable>;
    // The app's answer to a sums statement sent ahead, on a session of its own.
    struct SumsAhead {
        std::string sql;
        std::future<db::ResultSet> answer;
    };

    // `ahead`, when given, is used if the export would send the very same statement.
    ChangedRanges(db::Connection& app, const TableSource& source, AppShapes& shapes,
                  SumsAhead* ahead = nullptr);

    // A run of source rows to export: whole ranges, in the selection's order.
    struct Rows {
        db::ResultSet rows;
        bool appHadNone = false;  // the app held no row in any of its ranges: nothing to look up
    };

    // Takes the rows of `chunk` (which it empties); rows ready to export are added to `out`.
    void take(db::ResultSet& chunk, std::vector<Rows>& out);
    // The source has ended: the rest goes to `out`.
    void finish(std::vector<Rows>& out);

    // How many source rows the app holds already (their ranges matched); the rows themselves are
    // kept only for a source whose rows are marked once carried.
    std::uint64_t unchangedCount() const { return m_unchangedCount; }
    db::ResultSet takeUnchanged();
    // An empty result with the app table's columns, for the counterparts of a run the app had none of.
    const db::ResultSet& appShape() const { return m_appShape; }
    // True when the app held exactly the source's rows: nothing was handed on, and a table the app
    // gets whole has no row the source lacks.
    bool matchedWhole() const;

  private:
    using RangeKey = RangeSums::Key;

    void start(const db::ResultSet& chunk);
    void queryApp(const db::ResultSet& chunk);
    // Sums the app's ranges with the width `known` keeps, and keeps what this cycle learnt there.
    void sumApp(const db::ResultSet& chunk, AppTable& known);
    void closeRange(std::vector<Rows>& out);
    void emit(std::vector<Rows>& out, bool force);
    // Gives up comparing: every row held and to come is exported.
    void passAll(std::vector<Rows>& out);

    db::Connection& m_app;
    const TableSource& m_source;
    AppShapes& m_shapes;
    SumsAhead* m_ahead;
    enum class State { NotStarted, Comparing, PassingAll } m_state = State::NotStarted;

    // What the app holds, by range.
    db::ResultSet m_appShape;
    std::optional<RangeSums> m_sums;
    std::map<RangeKey, RangeSums::Range> m_appRanges;
    bool m_ranged = false;

    // The range being read.
    std::optional<RangeKey> m_current;
    std::vector<db::Row> m_rangeRows;
    db::RowChecksum::Sums m_rangeSums;
    bool m_rangeUnreadable = false;  // a value could not be rendered: the range goes on

    db::ResultSet m_shape;  // the source's columns

    // Rows on their way out.
    db::ResultSet m_ready;
    bool m_readyAppHadNone = true;
    std::size_t m_chunkRows = 1;
    std::size_t m_rowBytes = 0;
    bool m_anyOut = false;
    bool m_anyRow = false;
    std::vector<db::Row> m_unchanged;
    std::uint64_t m_unchangedCount = 0;
};

}  // namespace synchub::outbound
