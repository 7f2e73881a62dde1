#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/RowChecksum.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The rows of a table the cycle compares whole every time (the stock; the tables the app gets
// whole) that the app does not hold already. The app server sums the checksums of its rows by key
// range, in one statement whose answer is a few kilobytes; the source rows are summed alike, range
// by range as they come, and only the rows of a range whose sums differ go on to be exported (and
// have their app counterparts read). A range is a run of the source's integer key (a sector's
// products in blocks), sized so that the app answers with about a thousand of them; a table the app
// gets whole is one range. An app row changed behind synchub's back changes its range's sums, so the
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
    using RangeKey = std::vector<std::int64_t>;
    struct AppRange {
        std::uint64_t rows = 0;  // every row, counted or not
        db::RowChecksum::Sums sums;
    };

    void start(const db::ResultSet& chunk);
    void queryApp(const db::ResultSet& chunk);
    void compareWith(const db::ResultSet& chunk);
    // The statement that sums the app's rows by range; with `width` 0 the app works the width out.
    std::string sumsSql(std::int64_t width) const;
    std::optional<RangeKey> rangeOf(const db::Row& row) const;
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
    std::map<RangeKey, AppRange> m_appRanges;
    std::int64_t m_width = 1;                 // of the last key column's blocks
    std::vector<std::size_t> m_rangeColumns;  // source columns of the integer key
    std::optional<db::RowChecksum> m_checksum;
    std::vector<std::pair<std::size_t, std::size_t>> m_copies;  // source column -> app column, app order
    std::optional<std::size_t> m_counted;  // source column a row needs nonzero to count (the quantity)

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
