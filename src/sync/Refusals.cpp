/*
 * Keeps, across cycles, the rows each step refused for their own data, and steers one run of a
 * step through such refusals. RefusedRows holds the refusals by step name and row key.
 * StepRefusals wraps one run: every refusal goes to the cycle's tally and to RefusedRows, only the
 * first ones are logged, and refuse() tells the step to stop after a streak. stepOrigin maps a
 * step name to the side and table it carries, and refusedForItsData decides whether a failure lets
 * the step go on.
 */
#include "sync/Refusals.h"

#include <utility>

#include "db/Error.h"
#include "db/Text.h"
#include "sync/Pending.h"
#include "sync/StepContext.h"

namespace synchub::sync {

bool RefusedRows::contains(const std::string& step, const std::string& key) const {
    const auto it = m_steps.find(step);
    return it != m_steps.end() && it->second.count(key) > 0;
}

std::string RefusedRows::integerKeys(const std::string& step) const {
    std::string keys;
    if (const auto it = m_steps.find(step); it != m_steps.end()) {
        for (const auto& entry : it->second) {
            // Keys for which parseInt64 gives no value are left out. The map orders keys as
            // strings, so the keys "9" and "12" give "12, 9".
            if (const auto key = db::parseInt64(entry.first))
                keys += (keys.empty() ? "" : ", ") + std::to_string(*key);
        }
    }
    return keys;
}

void RefusedRows::refused(const std::string& step, const std::string& key, const std::string& line) {
    auto& rows = m_steps[step];
    // A repeated refusal replaces only the log line; since keeps the time of the first refusal.
    if (const auto it = rows.find(key); it != rows.end()) {
        it->second.line = line;
        return;
    }
    rows.emplace(key, Refusal{line, std::chrono::system_clock::now()});
}

void RefusedRows::carried(const std::string& step, const std::string& key) {
    const auto it = m_steps.find(step);
    if (it == m_steps.end())
        return;
    it->second.erase(key);
    // A step with no refusals left is removed, so all().count(step), and with it anyBefore(),
    // turns false.
    if (it->second.empty())
        m_steps.erase(it);
}

StepRefusals::StepRefusals(StepContext& context, std::string step,
                           std::function<std::string(const std::string&)> line)
    : m_context(context), m_step(std::move(step)), m_line(std::move(line)) {}

bool StepRefusals::anyBefore() const {
    return m_context.refusedRows().all().count(m_step) > 0;
}

bool StepRefusals::refusedBefore(const std::string& key) const {
    return m_context.refusedRows().contains(m_step, key);
}

bool StepRefusals::refuse(const std::string& key, const std::string& message) {
    const std::string line = m_line(message);
    ++m_count;
    // The tally is told before the row is recorded and before the log line is written, so a
    // failing Gravalog still leaves both counts in place.
    const StepOrigin origin = stepOrigin(m_step);
    m_context.tally().refused(origin.side, origin.table);
    m_context.refusedRows().refused(m_step, key, line);
    if (m_count <= static_cast<std::uint64_t>(kLogged))
        m_context.Gravalog(line);
    // With kInARow 20, the 20th refusal in a row with nothing carried in between returns true;
    // carried() or rowsCarried() resets the streak.
    return ++m_inARow >= kInARow;
}

void StepRefusals::carried(const std::string& key) {
    m_inARow = 0;
    if (m_context.refusedRows().contains(m_step, key))
        m_context.refusedRows().carried(m_step, key);
}

void StepRefusals::finish() {
    // For example, 25 refusals logged 20 lines one by one, and this adds one line through m_line
    // for the other 5.
    if (m_count > static_cast<std::uint64_t>(kLogged))
        m_context.Gravalog(
            m_line(std::to_string(m_count - kLogged) + " outras linhas recusadas neste ciclo"));
}

StepOrigin stepOrigin(const std::string& step) {
    // "receber t" imports from the app; "enviar t" and "enviar status t" carry ERP rows.
    for (const char* prefix : {"receber ", "enviar status ", "enviar "}) {
        if (step.rfind(prefix, 0) == 0)
            return {std::string(prefix) == "receber " ? kAppSide : kErpSide,
                    step.substr(std::char_traits<char>::length(prefix))};
    }
    // A name without a known prefix counts as ERP rows of a table named by the whole step.
    return {kErpSide, step};
}

bool refusedForItsData(const std::exception& failure) {
    // Only a db::Error that is not from the environment counts; any other kind of exception ends
    // the step.
    const auto* error = dynamic_cast<const db::Error*>(&failure);
    return error != nullptr && !error->fromEnvironment();
}

}  // namespace synchub::sync
