/*
 * Turns a ServiceState into a text file of tab-separated records and back again, and keeps it in
 * one of two places: beside the settings file, or in a fallback folder. stateText and parseState
 * are inverses, and field text is escaped so that tabs and line breaks cannot split a record.
 * StateFile::write tries the place beside the settings first and writes the fallback only when
 * that fails. StateFile::read parses both places and returns the state with the larger written
 * stamp. Every write goes to a temporary file that is then renamed over the target.
 */
#include "service/status/StateFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "db/Text.h"

namespace synchub::service::status {
namespace {

// The first line must be exactly these two fields; a file in any other format is rejected whole by
// parseState.
constexpr const char* kMagic = "synchub-state";
constexpr const char* kFormat = "1";

// Backslash, tab, newline and carriage return become two-character escapes, so a field never
// contains the tab or line break that separate fields and records.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const char* special = c == '\\'   ? "\\\\"
                              : c == '\t' ? "\\t"
                              : c == '\n' ? "\\n"
                              : c == '\r' ? "\\r"
                                          : nullptr;
        if (special)
            out += special;
        else
            out += c;
    }
    return out;
}

// This undoes escaped(): "a\tb" (backslash, t) becomes a real tab. An unknown escape gives the
// character itself, and a trailing lone backslash is kept.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// One record: its fields joined by tabs, ended by a line break.
class Line {
  public:
    // The record name is written without escaping, so it must not contain a tab or a line break.
    explicit Line(std::string& out, const char* record) : m_out(out) { m_out += record; }
    // Each Line is a temporary in stateText, so its line break is appended at the end of its full
    // expression, one record per statement.
    ~Line() { m_out += '\n'; }
    Line& operator<<(std::string_view text) {
        m_out += '\t';
        m_out += escaped(text);
        return *this;
    }
    // Numbers go out as decimal text through the same escaping path as strings.
    Line& operator<<(long long n) { return *this << std::string_view(std::to_string(n)); }

  private:
    std::string& m_out;
};

// Splitting on tabs happens before unescaping, so an escaped tab in a field does not split it. An
// empty line gives one empty field, and "a<tab>" gives "a" and "".
std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        out.push_back(unescaped(line.substr(from, tab == std::string_view::npos ? tab : tab - from)));
        if (tab == std::string_view::npos)
            return out;
        from = tab + 1;
    }
}

// This is thrown for a missing field as well as a bad number; either one makes parseState reject
// the whole file.
struct BadNumber {};

// Any text that db::parseInt64 gives no value for throws BadNumber.
long long number(const std::string& text) {
    const auto n = db::parseInt64(text);
    if (!n)
        throw BadNumber{};
    return *n;
}

// "etc-synchub-MONITOR.state" for /etc/synchub/MONITOR.INI: one service's file apart from another's.
std::string fallbackName(const std::filesystem::path& ini) {
    std::error_code ec;
    // If the absolute path cannot be made, the path is used as given.
    std::filesystem::path full = std::filesystem::absolute(ini, ec);
    if (ec)
        full = ini;
    // The extension is dropped, and each run of other characters becomes one '-', with leading
    // ones skipped.
    const std::string text = (full.parent_path() / full.stem()).string();
    std::string name;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_';
        if (plain)
            name += c;
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    return name + ".state";
}

bool writeAt(const std::filesystem::path& path, const std::string& text, std::string& error) {
    // The text goes to path + ".tmp" first; the rename then swaps it in, so on POSIX a reader sees
    // either the old file or the new one, whole.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            error = "cannot write " + temporary.string();
            // The stream is closed before the remove, so the temporary file is not still open when
            // it is deleted.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot replace " + path.string() + ": " + ec.message();
        // ec is reused here only to keep remove from throwing; the error message was already built
        // from the rename's error.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

std::string stateText(const ServiceState& s) {
    std::string out;
    // The magic line comes first and "written" comes last. Optional records are written only when
    // set, and the in-memory Counters are never written.
    Line(out, kMagic) << kFormat;
    Line(out, "version") << s.version;
    Line(out, "started") << s.started;
    Line(out, "intervals") << s.cycleIntervalMs << s.laneIntervalMs;
    if (s.cycleRunningSince)
        Line(out, "running") << *s.cycleRunningSince;
    for (const CycleRecord& c : s.cycles) {
        Line(out, "cycle") << c.started << c.ended << static_cast<long long>(c.failures)
                           << static_cast<long long>(c.stepFailures) << (c.complete ? 1 : 0);
    }
    if (s.lastLaneTick) {
        Line(out, "lane") << s.lastLaneTick->ended << static_cast<long long>(s.lastLaneTick->failures)
                          << static_cast<long long>(s.lastLaneTick->stepFailures);
    }
    if (s.pendingAsOf)
        Line(out, "pending_as_of") << *s.pendingAsOf;
    for (const sync::PendingCount& p : s.pending)
        Line(out, "pending") << p.side << p.table << p.rows;
    if (s.oldestOrderAgeSeconds)
        Line(out, "oldest_order_age") << *s.oldestOrderAgeSeconds;
    Line(out, "failing_rows") << static_cast<long long>(s.failingRows);
    for (const FailingRow& f : s.failing)
        Line(out, "failing") << f.side << f.table << f.step << f.key << f.since << f.line;
    Line(out, "written") << s.written;
    return out;
}

std::optional<ServiceState> parseState(std::string_view text) {
    ServiceState s;
    std::istringstream in{std::string(text)};
    std::string line;
    // Both fields must match exactly, so any other format value fails the whole parse.
    if (!std::getline(in, line) || fields(line) != std::vector<std::string>{kMagic, kFormat})
        return std::nullopt;
    try {
        while (std::getline(in, line)) {
            // fields() always returns at least one element, so f[0] is safe. An empty line has
            // record "" and is skipped like any unknown record name.
            const std::vector<std::string> f = fields(line);
            const std::string& record = f[0];
            // need(n) demands n fields after the record name; extra fields are ignored.
            const auto need = [&](std::size_t n) {
                if (f.size() < n + 1)
                    throw BadNumber{};
            };
            // A repeated single-value record overwrites the earlier one, while repeated cycle,
            // pending and failing lines add entries. Records that are absent keep their defaults.
            if (record == "version") {
                need(1);
                s.version = f[1];
            } else if (record == "started") {
                need(1);
                s.started = number(f[1]);
            } else if (record == "intervals") {
                need(2);
                s.cycleIntervalMs = number(f[1]);
                s.laneIntervalMs = number(f[2]);
            } else if (record == "running") {
                need(1);
                s.cycleRunningSince = number(f[1]);
            } else if (record == "cycle") {
                need(5);
                s.cycles.push_back({number(f[1]), number(f[2]), static_cast<std::uint64_t>(number(f[3])),
                                    static_cast<std::uint64_t>(number(f[4])), number(f[5]) != 0});
            } else if (record == "lane") {
                need(3);
                s.lastLaneTick = LaneRecord{number(f[1]), static_cast<std::uint64_t>(number(f[2])),
                                            static_cast<std::uint64_t>(number(f[3]))};
            } else if (record == "pending_as_of") {
                need(1);
                s.pendingAsOf = number(f[1]);
            } else if (record == "pending") {
                need(3);
                s.pending.push_back({f[1], f[2], number(f[3])});
            } else if (record == "oldest_order_age") {
                need(1);
                s.oldestOrderAgeSeconds = number(f[1]);
            } else if (record == "failing_rows") {
                need(1);
                s.failingRows = static_cast<std::uint64_t>(number(f[1]));
            } else if (record == "failing") {
                need(6);
                // The field order is side, table, step, key, since, line, as stateText writes it.
                s.failing.push_back({f[1], f[2], f[3], f[4], f[6], number(f[5])});
            } else if (record == "written") {
                need(1);
                s.written = number(f[1]);
            }
        }
    } catch (const BadNumber&) {
        return std::nullopt;
    }
    return s;
}

StateFile::StateFile(const std::filesystem::path& ini, std::optional<std::filesystem::path> fallbackDir)
    : m_beside(ini.parent_path() / (ini.stem().string() + ".state")) {
    if (fallbackDir)
        m_fallback = *fallbackDir / fallbackName(ini);
}

std::optional<std::filesystem::path> StateFile::write(const ServiceState& state, std::string& error) const {
    const std::string text = stateText(state);
    // On failure, writeAt has already put the first reason in `error`; the fallback's reason is
    // appended after "; ".
    if (writeAt(m_beside, text, error))
        return m_beside;
    std::string second;
    if (m_fallback) {
        std::error_code ignored;  // a folder that cannot be made fails the write, which says why
        std::filesystem::create_directories(m_fallback->parent_path(), ignored);
    }
    if (m_fallback && writeAt(*m_fallback, text, second))
        return m_fallback;
    if (m_fallback)
        error += "; " + second;
    return std::nullopt;
}

// Both places are read, and the state with the larger written stamp is returned; on a tie the one
// beside the settings is kept.
std::optional<StateFile::Found> StateFile::read(std::string& error) const {
    std::optional<Found> newest;
    std::vector<std::string> problems;
    for (const auto* place : {&m_beside, m_fallback ? &*m_fallback : nullptr}) {
        if (!place)
            continue;
        std::ifstream in(*place, std::ios::binary);
        if (!in) {
            problems.push_back(place->string() + " does not exist or cannot be read");
            continue;
        }
        std::ostringstream text;
        text << in.rdbuf();
        auto state = parseState(text.str());
        if (!state) {
            problems.push_back(place->string() + " is not a state file of this version");
            continue;
        }
        // written is compared only between states that parsed; a place that is missing or
        // unreadable only adds a problem.
        if (!newest || state->written > newest->state.written)
            newest = Found{*place, std::move(*state)};
    }
    // The problems replace `error` only when neither place gave a state; when one did, `error` is
    // left as the caller passed it.
    if (!newest) {
        error.clear();
        for (const std::string& p : problems)
            error += (error.empty() ? "" : "; ") + p;
    }
    return newest;
}

}  // namespace synchub::service::status
