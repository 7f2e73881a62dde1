/*
 * Builds and reads per-range checksums of a table on both sides. The constructor pairs each
 * compared app column with its source column; `sql` writes the app's grouped statement, and
 * `parse` turns its answer into ranges and fixes `m_width`. `rangeOf`, `expected` and `add` give
 * the source side, and `condition` narrows app queries to chosen ranges. Because `rangeOf` and
 * `condition` divide by `m_width`, they agree with the app only after `parse` has fixed it for the
 * same width.
 */
#include "outbound/RangeSums.h"

#include <algorithm>
#include <stdexcept>

#include "db/Literal.h"

namespace synchub::outbound {
namespace {

// About this many ranges in the app's answer: some 30 bytes each.
constexpr int kRanges = 1000;

// Read through text so an unsigned 64-bit sum stays whole; a NULL sum reads 0, and `std::stoull`
// throws on anything not numeric.
std::uint64_t unsignedOf(const db::Value& value) {
    return value.isNull() ? 0 : std::stoull(value.asText());
}

}  // namespace

RangeSums::RangeSums(const TableSource& source, const db::ResultSet& appShape,
                     const db::ResultSet& sourceShape, bool ranged)
    : m_source(source), m_appFields(appShape.fields) {
    // Every match column must exist in the source, ranged or not; only integer columns make
    // ranges, and only when `ranged`.
    for (const MatchKey& k : source.match) {
        const auto i = sourceShape.columns.find(k.sourceColumn);
        if (!i)
            throw std::runtime_error("no key column " + k.sourceColumn);
        if (ranged && !k.text) {
            m_rangeColumns.push_back(*i);
            m_appKeys.push_back(db::identifier(k.appColumn));
        }
    }
    // The app columns the copy writes, each from the last source column of its name, as the copy does.
    std::vector<std::optional<std::size_t>> sourceOf(m_appFields.size());
    // A later source column of the same name overwrites an earlier one: two columns named preco at
    // positions 3 and 7 leave 7.
    for (std::size_t i = 0; i < sourceShape.fields.size(); ++i) {
        const std::string& name = sourceShape.fields[i].name;
        if (std::find(source.skip.begin(), source.skip.end(), name) != source.skip.end())
            continue;
        if (const auto to = appShape.columns.find(name))
            sourceOf[*to] = i;
    }
    std::vector<db::Field> compared;
    // Walking app positions keeps `m_copies`, `m_appColumns` and the checksum's fields parallel
    // and in app order.
    for (std::size_t to = 0; to < sourceOf.size(); ++to) {
        if (!sourceOf[to])
            continue;
        m_copies.push_back(*sourceOf[to]);
        m_appColumns.push_back(to);
        compared.push_back(m_appFields[to]);
    }
    if (compared.empty())
        throw std::runtime_error("nothing to compare");
    m_checksum.emplace(compared);
    if (!source.newRowsWhenPositive.empty()) {
        m_counted = sourceShape.columns.find(source.newRowsWhenPositive);
        if (!m_counted)
            throw std::runtime_error("no quantity");
    }
}

std::map<RangeSums::Key, RangeSums::Range> RangeSums::readApp(db::Connection& app, std::int64_t width) {
    return parse(app.select(sql(width)), width);
}

std::string RangeSums::sql(std::int64_t width) const {
    // A row at zero counts on neither side: the source's sold-out groups have no app row.
    const std::string counted =
        m_counted ? "not (" + db::identifier(m_source.newRowsWhenPositive) + " <=> 0)" : std::string("1");
    const std::string row = m_checksum->renderSql();
    const std::string table = db::identifier(m_source.appTable);
    std::string keys, group, from = table, found;
    if (!m_appKeys.empty()) {
        // Blocks of the last key column, wide enough for about kRanges ranges in all; worked out by
        // the app in the same statement unless known from before.
        const std::string& last = m_appKeys.back();
        std::string blocks = std::to_string(width);
        // Width unknown: w = max(1, ceil(distinct leading-key combinations × span of the last key
        // / 1000)). With 50 sectors and products 1 to 20000 that is ceil(50 × 20000 / 1000) =
        // 1000, so about 20 blocks per sector and 1000 in all. The width comes back as one more
        // column.
        if (width <= 0) {
            std::string outer = "1";
            if (m_appKeys.size() > 1) {
                outer = "count(distinct ";
                for (std::size_t i = 0; i + 1 < m_appKeys.size(); ++i)
                    outer += (i == 0 ? "" : ", ") + m_appKeys[i];
                outer += ")";
            }
            from += ", (select greatest(1, ceiling(" + outer + " * (max(" + last + ") - min(" + last +
                    ") + 1) / " + std::to_string(kRanges) + ")) as w from " + table + ") w";
            blocks = "w.w";
            found = ", min(w.w)";
        }
        for (std::size_t i = 0; i + 1 < m_appKeys.size(); ++i)
            keys += m_appKeys[i] + ", ";
        keys += last + " div " + blocks + ", ";
        group = " group by ";
        for (std::size_t i = 0; i < m_appKeys.size(); ++i)
            group += std::to_string(i + 1) + (i + 1 < m_appKeys.size() ? ", " : "");
    }
    // The answer's columns, in order: the n key parts, count(*), the counted rows, the crc32 sum,
    // the second sum and, when worked out here, the width; `parse` reads them by these positions.
    // The null-safe `<=>` makes a NULL quantity count.
    return "select " + keys + "count(*), sum(" + counted + "), sum(if(" + counted + ", crc32(" + row +
           "), 0)), sum(if(" + counted + ", " + db::RowChecksum::secondSql(row) + ", 0))" + found + " from " +
           from + group;
}

std::map<RangeSums::Key, RangeSums::Range> RangeSums::parse(const db::ResultSet& sums, std::int64_t width) {
    const std::size_t n = m_appKeys.size();
    if (width > 0)
        m_width = width;
    std::map<Key, Range> ranges;
    for (const db::Row& r : sums.rows) {
        Key key;
        bool null = false;
        // A row with any NULL key part is dropped whole, as is one with no rows.
        for (std::size_t i = 0; i < n; ++i) {
            null = null || r[i].isNull();
            key.push_back(r[i].asInt());
        }
        if (null)
            continue;
        Range range;
        range.rows = unsignedOf(r[n]);
        range.sums = {unsignedOf(r[n + 1]), unsignedOf(r[n + 2]), unsignedOf(r[n + 3])};
        if (range.rows == 0)
            continue;
        // Each row carries the same `min(w.w)`, so the last row read fixes the width.
        if (n > 0 && width <= 0)
            m_width = std::max<std::int64_t>(1, r[n + 4].asInt());
        ranges.emplace(std::move(key), range);
    }
    return ranges;
}

// Between 125 and 2000 ranges fits; fewer than 125 fits only at width 1, where the blocks cannot
// get narrower.
bool RangeSums::widthFits(std::size_t ranges) const {
    return ranges > 0 && ranges <= 2 * kRanges && (ranges >= kRanges / 8 || m_width == 1);
}

bool RangeSums::counts(const db::Row& row) const {
    return !m_counted || !(row[*m_counted].asFloat() == 0);
}

RangeSums::Key RangeSums::rangeOf(const db::Row& row) const {
    Key key;
    for (const std::size_t c : m_rangeColumns) {
        // As the export's lookups compare it: a NULL number reads 0.
        key.push_back(row[c].asInt());
    }
    // A negative code such as -1500 at width 1000 gives -1, not -2.
    if (!key.empty())
        key.back() /= m_width;  // truncated toward zero, as the server's div
    return key;
}

bool RangeSums::add(db::RowChecksum::Sums& sums, const db::Row& row) const {
    // A row that does not count leaves the sums unchanged and is no conversion failure.
    if (!counts(row))
        return true;
    try {
        sums.add(m_checksum->render(expected(row)));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::vector<db::Value> RangeSums::expected(const db::Row& row) const {
    std::vector<db::Value> values;
    values.reserve(m_appColumns.size());
    for (std::size_t i = 0; i < m_appColumns.size(); ++i) {
        const db::Field& to = m_appFields[m_appColumns[i]];
        values.push_back(row[m_copies[i]].convertedTo(to.kind, to.name));
    }
    return values;
}

// Keys (setor, produto), width 1000 and ranges {3, 2} and {3, 5} give "(setor, produto div 1000)
// in ((3, 2), (3, 5))" with the names quoted; one key gives "produto div 1000 in (2, 5)". No
// ranges asked gives "0", no key columns "1".
std::string RangeSums::condition(const std::vector<Key>& ranges) const {
    if (m_appKeys.empty())
        return "1";
    std::string columns, list;
    for (std::size_t i = 0; i < m_appKeys.size(); ++i)
        columns += (i == 0 ? "" : ", ") + m_appKeys[i] +
                   (i + 1 == m_appKeys.size() ? " div " + std::to_string(m_width) : "");
    for (const Key& key : ranges) {
        std::string tuple;
        for (const std::int64_t part : key)
            tuple += (tuple.empty() ? "" : ", ") + std::to_string(part);
        list += (list.empty() ? "" : ", ") + (key.size() > 1 ? "(" + tuple + ")" : tuple);
    }
    if (list.empty())
        return "0";
    return (m_appKeys.size() > 1 ? "(" + columns + ")" : columns) + " in (" + list + ")";
}

}  // namespace synchub::outbound
