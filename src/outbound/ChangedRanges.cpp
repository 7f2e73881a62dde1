#include "outbound/ChangedRanges.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "db/Literal.h"

namespace synchub::outbound {
namespace {

// About this many ranges in the app's answer: some 30 bytes each.
constexpr int kRanges = 1000;

std::uint64_t unsignedOf(const db::Value& value) {
    return value.isNull() ? 0 : std::stoull(value.asText());
}

}  // namespace

ChangedRanges::ChangedRanges(db::Connection& app, const TableSource& source, AppShapes& shapes,
                             SumsAhead* ahead)
    : m_app(app), m_source(source), m_shapes(shapes), m_ahead(ahead) {}

void ChangedRanges::take(db::ResultSet& chunk, std::vector<Rows>& out) {
    if (m_state == State::NotStarted)
        start(chunk);
    if (m_ready.fields.empty()) {
        m_ready = db::ResultSet{chunk.fields, chunk.columns, {}, 0};
        m_shape = m_ready;
    }
    m_chunkRows = std::max(m_chunkRows, chunk.rows.size());
    if (!chunk.rows.empty())
        m_rowBytes = chunk.bytes / chunk.rows.size();
    m_anyRow = m_anyRow || !chunk.rows.empty();
    for (db::Row& row : chunk.rows) {
        if (m_state == State::PassingAll) {
            m_ready.rows.push_back(std::move(row));
            continue;
        }
        const auto range = rangeOf(row);
        if (!range || (m_current && *range < *m_current)) {
            // Not in the expected order: only a plain export can be trusted with it.
            passAll(out);
            m_ready.rows.push_back(std::move(row));
            continue;
        }
        if (m_current && *range != *m_current)
            closeRange(out);
        m_current = *range;
        if (!m_counted || !(row[*m_counted].asFloat() == 0)) {
            try {
                std::vector<db::Value> values;
                values.reserve(m_copies.size());
                for (const auto& [from, to] : m_copies)
                    values.push_back(
                        row[from].convertedTo(m_appShape.fields[to].kind, m_appShape.fields[to].name));
                m_rangeSums.add(m_checksum->render(values));
            } catch (const std::exception&) {
                // The export tells what is wrong with the value.
                m_rangeUnreadable = true;
            }
        }
        m_rangeRows.push_back(std::move(row));
    }
    chunk.rows.clear();
    emit(out, false);
}

void ChangedRanges::finish(std::vector<Rows>& out) {
    if (m_state == State::Comparing && m_current)
        closeRange(out);
    emit(out, true);
}

db::ResultSet ChangedRanges::takeUnchanged() {
    db::ResultSet rows{m_shape.fields, m_shape.columns, std::move(m_unchanged), 0};
    m_unchanged.clear();
    return rows;
}

bool ChangedRanges::matchedWhole() const {
    if (m_state != State::Comparing || m_anyOut)
        return false;
    // With no source row, the one range of a whole table was never closed.
    return m_anyRow || !m_rangeColumns.empty() || m_appRanges.empty();
}

void ChangedRanges::start(const db::ResultSet& chunk) {
    m_state = State::PassingAll;
    // Texts of a key compare by the app's collation, which the checksums would not follow: only the
    // integer key columns make ranges.
    for (const MatchKey& k : m_source.match) {
        if (k.text)
            continue;
        const auto i = chunk.columns.find(k.sourceColumn);
        if (!i)
            return;
        m_rangeColumns.push_back(*i);
    }
    // Not in key order: the whole table is one range.
    if (!m_source.orderedKeys)
        m_rangeColumns.clear();
    try {
        queryApp(chunk);
    } catch (const std::exception&) {
        // The export meets whatever it is where it would have.
        m_shapes.erase(m_source.appTable);
        m_appRanges.clear();
        return;
    }
    m_state = State::Comparing;
}

void ChangedRanges::queryApp(const db::ResultSet& chunk) {
    const auto known = m_shapes.find(m_source.appTable);
    if (known != m_shapes.end()) {
        m_appShape = known->second.shape;
        try {
            compareWith(chunk);
            return;
        } catch (const std::exception&) {
            // The table may have changed since its columns were read: once more with them read again.
            m_shapes.erase(known);
            m_copies.clear();
            m_counted.reset();
            m_appRanges.clear();
        }
    }
    m_appShape = m_app.select("select * from " + db::identifier(m_source.appTable) + " limit 0");
    m_shapes[m_source.appTable] = AppTable{m_appShape, 0, {}};
    compareWith(chunk);
}

void ChangedRanges::compareWith(const db::ResultSet& chunk) {
    // The app columns the copy writes, each from the last source column of its name, as the copy does.
    std::vector<std::optional<std::size_t>> sourceOf(m_appShape.fields.size());
    for (std::size_t i = 0; i < chunk.fields.size(); ++i) {
        const std::string& name = chunk.fields[i].name;
        if (std::find(m_source.skip.begin(), m_source.skip.end(), name) != m_source.skip.end())
            continue;
        if (const auto to = m_appShape.columns.find(name))
            sourceOf[*to] = i;
    }
    std::vector<db::Field> compared;
    for (std::size_t to = 0; to < sourceOf.size(); ++to) {
        if (sourceOf[to]) {
            m_copies.emplace_back(*sourceOf[to], to);
            compared.push_back(m_appShape.fields[to]);
        }
    }
    if (compared.empty())
        throw std::runtime_error("nothing to compare");
    m_checksum.emplace(compared);

    if (!m_source.newRowsWhenPositive.empty()) {
        // A row at zero counts on neither side: the source's sold-out groups have no app row.
        m_counted = chunk.columns.find(m_source.newRowsWhenPositive);
        if (!m_counted)
            throw std::runtime_error("no quantity");
    }

    AppTable& known = m_shapes[m_source.appTable];
    const std::string sql = sumsSql(known.width);
    std::optional<db::ResultSet> sums;
    if (m_ahead && m_ahead->sql == sql) {
        try {
            sums = m_ahead->answer.get();
        } catch (const std::exception&) {
            // Asked again below, where the failure shows as it would have.
        }
        m_ahead = nullptr;
    }
    if (!sums)
        sums = m_app.select(sql);
    const std::size_t n = m_rangeColumns.empty() ? 0 : m_rangeColumns.size();
    for (const db::Row& r : sums->rows) {
        RangeKey key;
        bool null = false;
        for (std::size_t i = 0; i < n; ++i) {
            null = null || r[i].isNull();
            key.push_back(r[i].asInt());
        }
        if (null)
            continue;
        AppRange range;
        range.rows = unsignedOf(r[n]);
        range.sums = {unsignedOf(r[n + 1]), unsignedOf(r[n + 2]), unsignedOf(r[n + 3])};
        if (known.width == 0 && n > 0)
            m_width = std::max<std::int64_t>(1, r[n + 4].asInt());
        m_appRanges.emplace(std::move(key), range);
    }
    if (known.width > 0)
        m_width = known.width;
    // The width stays for the next cycles, which then need no pass to work it out, until the app's
    // table has grown or shrunk to several times as many or as few ranges.
    const bool fits =
        m_appRanges.size() <= 2 * kRanges && (m_appRanges.size() >= kRanges / 8 || m_width == 1);
    known.width = n > 0 && !m_appRanges.empty() && fits ? m_width : 0;
    known.sumsSql = known.width > 0 || n == 0 ? sumsSql(known.width) : std::string();
}

std::string ChangedRanges::sumsSql(std::int64_t width) const {
    const std::string counted =
        m_counted ? "not (" + db::identifier(m_source.newRowsWhenPositive) + " <=> 0)" : std::string("1");
    const std::string row = m_checksum->renderSql();
    const std::string table = db::identifier(m_source.appTable);
    std::vector<std::string> appKeys;
    for (const MatchKey& k : m_source.match) {
        if (!k.text && !m_rangeColumns.empty())
            appKeys.push_back(db::identifier(k.appColumn));
    }
    std::string keys, group, from = table;
    if (!appKeys.empty()) {
        // Blocks of the last key column, wide enough for about kRanges ranges in all, worked out by
        // the app in the same statement unless known from an earlier cycle.
        const std::string& last = appKeys.back();
        std::string blocks = std::to_string(width);
        if (width <= 0) {
            std::string outer = "1";
            if (appKeys.size() > 1) {
                outer = "count(distinct ";
                for (std::size_t i = 0; i + 1 < appKeys.size(); ++i)
                    outer += (i == 0 ? "" : ", ") + appKeys[i];
                outer += ")";
            }
            from += ", (select greatest(1, ceiling(" + outer + " * (max(" + last + ") - min(" + last +
                    ") + 1) / " + std::to_string(kRanges) + ")) as w from " + table + ") w";
            blocks = "w.w";
        }
        for (std::size_t i = 0; i + 1 < appKeys.size(); ++i)
            keys += appKeys[i] + ", ";
        keys += last + " div " + blocks + ", ";
        group = " group by ";
        for (std::size_t i = 0; i < appKeys.size(); ++i)
            group += std::to_string(i + 1) + (i + 1 < appKeys.size() ? ", " : "");
        if (width <= 0)
            group = ", min(w.w)" + std::string(" from ") + from + group;
    }
    const std::string head = "select " + keys + "count(*), sum(" + counted + "), sum(if(" + counted +
                             ", crc32(" + row + "), 0)), sum(if(" + counted + ", " +
                             db::RowChecksum::secondSql(row) + ", 0))";
    if (!appKeys.empty() && width <= 0)
        return head + group;
    return head + " from " + from + group;
}

std::optional<ChangedRanges::RangeKey> ChangedRanges::rangeOf(const db::Row& row) const {
    RangeKey key;
    for (const std::size_t c : m_rangeColumns) {
        // As the export's lookups compare it: a NULL number reads 0.
        key.push_back(row[c].asInt());
    }
    if (!key.empty())
        key.back() /= m_width;  // truncated toward zero, as the server's div
    return key;
}

void ChangedRanges::closeRange(std::vector<Rows>& out) {
    const auto app = m_appRanges.find(*m_current);
    const bool inApp = app != m_appRanges.end();
    const bool same = !m_rangeUnreadable && (inApp ? app->second.sums == m_rangeSums : m_rangeSums.rows == 0);
    if (same) {
        m_unchangedCount += m_rangeRows.size();
        if (m_source.mark != Mark::None) {
            for (db::Row& row : m_rangeRows)
                m_unchanged.push_back(std::move(row));
        }
    } else {
        m_readyAppHadNone = m_readyAppHadNone && !inApp;
        for (db::Row& row : m_rangeRows)
            m_ready.rows.push_back(std::move(row));
    }
    m_rangeRows.clear();
    m_rangeSums = {};
    m_rangeUnreadable = false;
    m_current.reset();
    emit(out, false);
}

void ChangedRanges::emit(std::vector<Rows>& out, bool force) {
    if (m_ready.rows.empty() || (!force && m_ready.rows.size() < m_chunkRows))
        return;
    m_ready.bytes = m_ready.rows.size() * m_rowBytes;
    m_anyOut = true;
    out.push_back(Rows{std::move(m_ready), m_state == State::Comparing && m_readyAppHadNone});
    m_ready = db::ResultSet{out.back().rows.fields, out.back().rows.columns, {}, 0};
    m_readyAppHadNone = true;
}

void ChangedRanges::passAll(std::vector<Rows>& out) {
    m_state = State::PassingAll;
    for (db::Row& row : m_rangeRows)
        m_ready.rows.push_back(std::move(row));
    m_rangeRows.clear();
    m_current.reset();
    emit(out, false);
}

}  // namespace synchub::outbound
