/*
 * Parses settings text into an ordered list of section, key and value entries and answers lookups
 * on it. Section and key names are matched with db::sameName, and the first entry that matches is
 * returned. It also reads 32-bit integers from setting values.
 */
#include "service/IniFile.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "db/Text.h"

namespace synchub::service {
namespace {

std::string_view trim(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    std::string section;
    std::vector<std::string> seen;
    bool inSection = false;
    // A UTF-8 byte order mark is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    while (!text.empty()) {
        const auto eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        // A last line with no newline is taken whole, and then the loop ends.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // Blank lines and lines starting with ";" are comments.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // The name between the brackets, trimmed; without "]" the rest of the line is used, so
            // "[ ERP ]" and "[ERP" both give "ERP".
            section = std::string(
                trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            // The profile functions read only the first section of a name; a later one is ignored.
            inSection = std::none_of(seen.begin(), seen.end(),
                                     [&](const std::string& s) { return db::sameName(s, section); });
            seen.push_back(section);
            continue;
        }
        const auto eq = line.find('=');
        // Keys before any section or under a repeated section are dropped, as are lines without
        // "=".
        if (!inSection || eq == std::string_view::npos)
            continue;
        std::string_view value = trim(line.substr(eq + 1));
        // One pair of matching quotes is removed, so 'abc' reads abc; a lone quote or mismatched
        // ends stay as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // Repeated keys are all kept in file order; find and readString return the first.
        ini.m_entries.push_back({section, std::string(trim(line.substr(0, eq))), std::string(value)});
    }
    return ini;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
    for (const auto& e : m_entries) {
        if (db::sameName(e.section, section) && db::sameName(e.key, key))
            return e.value;
    }
    return std::nullopt;
}

// One name per key, in the spelling it first appears with.
std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (const auto& e : m_entries) {
        if (db::sameName(e.section, section) &&
            std::none_of(out.begin(), out.end(),
                         [&](const std::string& k) { return db::sameName(k, e.key); }))
            out.push_back(e.key);
    }
    return out;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
    if (auto v = find(section, key))
        return *v;
    return std::string(def);
}

std::optional<int> parseInt32(std::string_view text) {
    // Blanks around the number are the file's, not the number's.
    return db::parseInt32(trim(text));
}

int toInt32(std::string_view text) {
    if (auto v = parseInt32(text))
        return *v;
    // The message quotes the text as given, blanks included.
    throw std::runtime_error(invalidIntegerMessage(text));
}

std::string invalidIntegerMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

}  // namespace synchub::service
