/*
 * Splits a statement once, in the constructor, into segments, each holding the literal SQL before
 * one parameter and that parameter's lower-cased name; the last segment holds the tail with no
 * name. Quoted runs, backticked names and comments are copied through whole, so a colon inside
 * them is never taken for a parameter. set() checks the name against the segments, and bound()
 * joins the texts with each value's literal for the given connection.
 */
#include "db/NamedSql.h"

#include <algorithm>
#include <cctype>

#include "db/Connection.h"
#include "db/Error.h"
#include "db/Text.h"

namespace synchub::db {
namespace {

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

NamedSql::NamedSql(std::string sql) : m_text(std::move(sql)) {
    std::string text;
    const std::string& s = m_text;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\'' || c == '"' || c == '`') {
            const std::size_t start = i++;
            while (i < s.size()) {
                // Backslash escapes are skipped inside '...' and "..." but not inside backticks;
                // an unclosed run takes the rest of the text.
                if (s[i] == '\\' && c != '`' && i + 1 < s.size()) {
                    i += 2;
                } else if (s[i] == c) {
                    ++i;
                    // A doubled quote ('it''s') stays inside the run.
                    if (i < s.size() && s[i] == c) {
                        ++i;  // doubled quote
                    } else {
                        break;
                    }
                } else {
                    ++i;
                }
            }
            text.append(s, start, i - start);
        } else if ((c == '-' && i + 1 < s.size() && s[i + 1] == '-') || c == '#') {
            // The comment runs up to the newline, which the main loop then copies.
            const std::size_t end = std::min(s.find('\n', i), s.size());
            text.append(s, i, end - i);
            i = end;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            // An unclosed block comment takes the rest of the text.
            const std::size_t end = close == std::string::npos ? s.size() : close + 2;
            text.append(s, i, end - i);
            i = end;
        } else if (c == ':' && i + 1 < s.size() &&
                   (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_')) {
            // The name starts with a letter or '_', and digits may follow; "id = :Id and x" gives
            // the segment {"id = ", "id"} followed by the tail " and x".
            std::size_t j = i + 1;
            while (j < s.size() && isNameChar(s[j]))
                ++j;
            m_segments.push_back({std::move(text), lowerAscii(std::string_view(s).substr(i + 1, j - i - 1))});
            text.clear();
            i = j;
        } else {
            text += c;
            ++i;
            if (c == ':' && i < s.size() && s[i] == '=')
                text += s[i++];
        }
    }
    // The tail is always pushed, so a text without parameters is a single segment, which bound()
    // returns as it stands.
    m_segments.push_back({std::move(text), {}});
}

void NamedSql::set(std::string_view name, Value value) {
    const std::string key = lowerAscii(name);
    const bool known = std::any_of(m_segments.begin(), m_segments.end(),
                                   [&](const Segment& seg) { return seg.param == key; });
    // Unknown names are refused at once; binding a known name again replaces its value.
    if (!known)
        throw Error("The statement has no parameter :" + std::string(name), 0, {}, m_text);
    m_values[key] = std::move(value);
}

std::string NamedSql::bound(Connection& con) const {
    if (m_segments.size() == 1)
        return m_segments.front().text;
    std::string out;
    for (const auto& seg : m_segments) {
        out += seg.text;
        if (seg.param.empty())
            continue;
        const auto it = m_values.find(seg.param);
        if (it == m_values.end())
            throw Error("No value was given for the parameter :" + seg.param, 0, {}, m_text);
        // A name used several times gets the same literal at each place.
        out += con.literal(it->second);
    }
    return out;
}

}  // namespace synchub::db
