#include "outbound/ChangedRanges.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "db/Literal.h"

namespace synchub::outbound {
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
        const RangeKey range = m_sums->rangeOf(row);
        if (m_current && range < *m_current) {
            // Not in the expected order: only a plain export can be trusted with it.
            passAll(out);
            m_ready.rows.push_back(std::move(row));
            continue;
        }
        if (m_current && range != *m_current)
            closeRange(out);
        m_current = range;
        // A value that cannot be converted: the export tells what is wrong with it.
        if (!m_sums->add(m_rangeSums, row))
            m_rangeUnreadable = true;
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
    return m_anyRow || m_ranged || m_appRanges.empty();
}

void ChangedRanges::start(const db::ResultSet& chunk) {
    m_state = State::PassingAll;
    // Not in key order: the whole table is one range.
    m_ranged = m_source.orderedKeys;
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
            sumApp(chunk, known->second);
            return;
        } catch (const std::exception&) {
            // The table may have changed since its columns were read: once more with them read again.
            m_shapes.erase(known);
            m_sums.reset();
            m_appRanges.clear();
        }
    }
    m_appShape = m_app.select("select * from " + db::identifier(m_source.appTable) + " limit 0");
    sumApp(chunk, m_shapes[m_source.appTable] = AppTable{m_appShape, 0, {}});
}

void ChangedRanges::sumApp(const db::ResultSet& chunk, AppTable& known) {
    m_sums.emplace(m_source, m_appShape, chunk, m_ranged);
    const std::string sql = m_sums->sql(known.width);
    std::optional<db::ResultSet> answer;
    if (m_ahead != nullptr && m_ahead->sql == sql) {
        try {
            answer = m_ahead->answer.get();
        } catch (const std::exception&) {
            // Asked again below, where the failure shows as it would have.
        }
        m_ahead = nullptr;
    }
    if (!answer)
        answer = m_app.select(sql);
    m_appRanges = m_sums->parse(*answer, known.width);
    // The width stays for the next cycles, which then need no pass to work it out, until the app's
    // table has grown or shrunk to several times as many or as few ranges.
    known.width = m_sums->ranged() && m_sums->widthFits(m_appRanges.size()) ? m_sums->width() : 0;
    known.sumsSql = known.width > 0 || !m_sums->ranged() ? m_sums->sql(known.width) : std::string();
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
