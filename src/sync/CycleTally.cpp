/*
 * Gathers one cycle's counts as the steps report them: rows sent and received per table, refusals
 * per side and table, finished steps with their time, and failure totals. Each report adds to its
 * own list, clear() empties them all for the next cycle, and summary() turns the sent and received
 * lists and the failure total into the operator's line.
 */
#include "sync/CycleTally.h"

#include <algorithm>

namespace synchub::sync {

// A linear search adds a table the first time it is seen, so the lists keep the order in which
// tables were first reported. The returned reference is only good until the next push_back.
CycleTally::Count& CycleTally::entry(std::vector<Count>& counts, const std::string& table) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const Count& c) { return c.table == table; });
    if (it == counts.end()) {
        counts.push_back({table});
        return counts.back();
    }
    return *it;
}

void CycleTally::sent(const std::string& table, std::uint64_t rows, std::uint64_t unchanged) {
    Count& c = entry(m_sent, table);
    c.rows += rows;
    c.unchanged += unchanged;
}

void CycleTally::received(const std::string& table, std::uint64_t rows) {
    entry(m_received, table).rows += rows;
}

// Every refusal counts as a failure; refusals of the same side and table share one entry whose
// rows counts them.
void CycleTally::refused(const std::string& side, const std::string& table) {
    ++m_failures;
    const auto it = std::find_if(m_refused.begin(), m_refused.end(),
                                 [&](const SideCount& c) { return c.side == side && c.table == table; });
    if (it == m_refused.end())
        m_refused.push_back({side, table, 1});
    else
        ++it->rows;
}

// A failure that ended a step counts in both totals, so stepFailures() is never more than
// failures().
void CycleTally::stepEnded() {
    ++m_failures;
    ++m_stepFailures;
}

void CycleTally::done(const std::string& side, const std::string& table) {
    // Each call appends; a step reported twice appears twice, with two times.
    m_done.push_back({side, table, std::chrono::system_clock::now()});
}

void CycleTally::clear() {
    m_sent.clear();
    m_received.clear();
    m_refused.clear();
    m_done.clear();
    m_failures = 0;
    m_stepFailures = 0;
}

std::string CycleTally::summary() const {
    // With nothing received this gives for example "sent cliente 12; received nothing; 0
    // failures"; the word is singular only when there is exactly 1.
    const auto list = [](const char* verb, const std::vector<Count>& counts) {
        std::string out = verb;
        if (counts.empty())
            return out + " nothing";
        for (std::size_t i = 0; i < counts.size(); ++i) {
            out += (i ? ", " : " ") + counts[i].table + " " + std::to_string(counts[i].rows);
            if (counts[i].unchanged)
                out += " (" + std::to_string(counts[i].unchanged) + " unchanged)";
        }
        return out;
    };
    return list("sent", m_sent) + "; " + list("received", m_received) + "; " + std::to_string(m_failures) +
           (m_failures == 1 ? " failure" : " failures");
}

}  // namespace synchub::sync
