#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/RowChecksum.h"
#include "outbound/TableSource.h"

namespace synchub::outbound {

// The checksums of a table's rows by key range, alike for the app's rows (summed by the app server,
// in one statement whose answer is a few kilobytes) and for the source rows the export would write
// there (summed here): a range whose sums agree holds what the export would write, without its rows
// crossing the link. A range is a block of the last integer key column within the values of the
// others (a sector's products in blocks), sized so that the app answers with about a thousand of
// them; without ranges the whole table is one. Text key columns make no ranges: they compare by the
// app's collation, which the checksums would not follow. The export (ChangedRanges) and --verify
// both compare by it.
class RangeSums {
  public:
    using Key = std::vector<std::int64_t>;
    // A range's rows: every app row counted (`rows`), and those that count with their checksums.
    struct Range {
        std::uint64_t rows = 0;
        db::RowChecksum::Sums sums;
    };
    // The columns compared: each app column of `appShape` that the copy writes from a source column
    // of `sourceShape` (the last of its name, as the copy does; `source.skip` left out). `ranged`:
    // ranges over the match key's integer columns. Throws when there is nothing to compare.
    RangeSums(const TableSource& source, const db::ResultSet& appShape, const db::ResultSet& sourceShape,
              bool ranged);

    // The app's ranges, read with one statement; it also fixes the ranges' width, unless `width`
    // (above 0) gives it.
    std::map<Key, Range> readApp(db::Connection& app, std::int64_t width = 0);
    // That statement, and the ranges in its answer.
    std::string sql(std::int64_t width) const;
    std::map<Key, Range> parse(const db::ResultSet& sums, std::int64_t width);
    // The ranges' width, once fixed.
    std::int64_t width() const { return m_width; }
    // Whether `ranges` ranges in the app's answer are about as many as they should be: the width
    // then serves the next cycles too.
    bool widthFits(std::size_t ranges) const;

    // Whether the source row counts (a stock group at zero has no app row and counts on neither side).
    bool counts(const db::Row& row) const;
    // The range of a source row, as the app server computes it for its counterpart.
    Key rangeOf(const db::Row& row) const;
    // What the export writes into the compared app columns for a source row, converted to their
    // kinds; throws when a value cannot be converted.
    std::vector<db::Value> expected(const db::Row& row) const;
    // Adds source row `row` to `sums` when it counts; false when a value cannot be converted (the row's
    // range must then be compared row by row).
    bool add(db::RowChecksum::Sums& sums, const db::Row& row) const;

    // The compared app columns, as positions in the app shape.
    const std::vector<std::size_t>& appColumns() const { return m_appColumns; }
    // Whether there are ranges (else the whole table is one).
    bool ranged() const { return !m_rangeColumns.empty(); }
    // An SQL condition on the app table that holds for the rows of `ranges`.
    std::string condition(const std::vector<Key>& ranges) const;

  private:
    const TableSource& m_source;
    std::vector<db::Field> m_appFields;
    std::vector<std::size_t> m_rangeColumns;  // source columns of the integer key
    std::vector<std::string> m_appKeys;       // their app columns, quoted
    std::vector<std::size_t> m_appColumns;    // compared app columns, app order
    std::vector<std::size_t> m_copies;        // the source column copied into each
    std::optional<db::RowChecksum> m_checksum;
    std::optional<std::size_t> m_counted;  // source column a row needs nonzero to count (the quantity)
    std::int64_t m_width = 1;              // of the last key column's blocks
};

}  // namespace synchub::outbound
