/*
 * Parses and formats the text forms of dates, times, decimals and doubles, and reads a Value, a
 * variant tagged by Kind, as an integer, float, text or date-time. The as* accessors convert on
 * demand: Null reads as zero or empty, text and blobs are parsed after trimming spaces and tabs,
 * and a kind with no such reading throws. convertedTo builds a Value of a column's kind on top of
 * these accessors and the parse functions, and adds the column's name to any error they throw.
 */
#include "db/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>

#include "db/Error.h"
#include "db/Text.h"

namespace synchub::db {
namespace {

// Only spaces and tabs are trimmed, so a newline stays and makes a number or date fail.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void badText(std::string_view text, const char* what) {
    throw Error::invalidText(text, what);
}

[[noreturn]] void cannotRead(Kind kind, const char* as) {
    throw Error(std::string("a ") + kindName(kind) + " value cannot be read as " + as);
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    return parseInt64(trim(text));
}

std::optional<double> parseFloat(std::string_view text) {
    return parseDouble(trim(text));
}

// ok is a sticky flag: each call can only clear it, so several fields can be parsed in a row and
// checked once. E.g. digits("0830", 0, 2, ok) gives 8.
int digits(std::string_view s, std::size_t pos, std::size_t n, bool& ok) {
    // Nine digits always fit an int; no field of a date or time has more.
    if (pos + n > s.size() || n == 0 || n > 9) {
        ok = false;
        return 0;
    }
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Rounds the exact decimal `d` to the nearest integer, halves away from zero, when it fits.
std::optional<std::int64_t> roundDecimal(const Decimal& d) {
    std::string_view s = d.text;
    const bool negative = !s.empty() && s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    const auto dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    // Only the first fraction digit decides: "2.49" gives 2 and "2.5" gives 3. "-2.5" gives -3,
    // because the sign is applied to the rounded magnitude.
    const bool up = dot != std::string_view::npos && dot + 1 < s.size() && s[dot + 1] >= '5';
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
    if (ec != std::errc() || end != whole.data() + whole.size())
        return std::nullopt;
    // Adding one wraps to zero only at the largest uint64, which cannot fit an int64 either way.
    if (up && ++magnitude == 0)
        return std::nullopt;
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further: a magnitude of 9223372036854775808 gives INT64_MIN,
    // which cannot be built by negating a positive int64.
    if (negative) {
        if (magnitude > limit + 1)
            return std::nullopt;
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

const char* kindName(Kind kind) noexcept {
    switch (kind) {
        case Kind::Null:
            return "null";
        case Kind::Integer:
            return "integer";
        case Kind::Float:
            return "float";
        case Kind::Text:
            return "text";
        case Kind::Date:
            return "date";
        case Kind::Time:
            return "time";
        case Kind::DateTime:
            return "date-time";
        case Kind::Blob:
            return "blob";
        case Kind::Decimal:
            return "decimal";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Writes the kind and the text, e.g. "integer:42". Null shows as "null:".
void PrintTo(const Value& value, std::ostream* os) {
    *os << kindName(value.kind()) << ':' << value.asText();
}

std::string formatDouble(double v) {
    char buf[64];
    // to_chars without a format gives the shortest text that reads back as the same double, so 0.1
    // gives "0.1". The "0" fallback applies only if the buffer were too small.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::optional<Decimal> parseDecimal(std::string_view text) {
    text = trim(text);
    std::string sign;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (text.front() == '-')
            sign = "-";
        text.remove_prefix(1);
    }
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (!allDigits(whole) || !allDigits(fraction) || (whole.empty() && fraction.empty())) {
        // Other number forms (exponents) go through a double, which is exact enough for them.
        if (const auto v = parseFloat(text); v && std::isfinite(*v))
            return Decimal{(sign == "-" && *v != 0 ? "-" : "") + formatDouble(*v)};
        return std::nullopt;
    }
    // Leading zeros are dropped, but trailing fraction digits stay: "+007.50" gives "7.50", and
    // "000" gives "0".
    const auto significant = whole.find_first_not_of('0');
    std::string out = sign + (significant == std::string_view::npos ? std::string("0")
                                                                    : std::string(whole.substr(significant)));
    if (!fraction.empty())
        out += "." + std::string(fraction);
    return Decimal{std::move(out)};
}

std::string formatDate(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string formatTime(const Time& t) {
    char buf[64];
    const char* sign = t.negative ? "-" : "";
    // The fraction is printed only when it is nonzero, and always as six digits. %02d is a minimum
    // width, so 838 hours print in full.
    if (t.microsecond != 0) {
        std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d.%06d", sign, t.hour, t.minute, t.second,
                      t.microsecond);
    } else {
        std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d", sign, t.hour, t.minute, t.second);
    }
    return buf;
}

std::string formatDateTime(const DateTime& dt) {
    return formatDate(dt.date) + " " + formatTime(dt.time);
}

Date parseDate(std::string_view text) {
    const auto s = trim(text);
    // The size test comes first, so s[4] and s[7] are in range. Only the first ten characters are
    // read, and anything after them is ignored here.
    bool ok = s.size() >= 10 && s[4] == '-' && s[7] == '-';
    Date d{digits(s, 0, 4, ok), digits(s, 5, 2, ok), digits(s, 8, 2, ok)};
    if (!ok)
        badText(text, "date");
    return d;
}

Time parseTime(std::string_view text) {
    auto s = trim(text);
    bool ok = true;
    // A TIME column holds intervals too: a sign, and up to 838 hours.
    const bool negative = !s.empty() && s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    // Hours may have more than two digits in a TIME column; a time of day never does.
    const auto colon = s.find(':');
    // colon == 0 rejects a missing hour, and digits then caps hours at nine digits.
    if (colon == std::string_view::npos || colon == 0)
        badText(text, "time");
    Time t;
    t.negative = negative;
    t.hour = digits(s, 0, colon, ok);
    // Minutes and seconds need two digits each plus a second colon, so "12:3:45" fails.
    if (s.size() < colon + 6 || s[colon + 3] != ':')
        ok = false;
    t.minute = digits(s, colon + 1, 2, ok);
    t.second = digits(s, colon + 4, 2, ok);
    const std::size_t frac = colon + 6;
    // A fraction is padded or cut to six digits. E.g. "-838:59:59.5" gives a negative 838 h 59 m
    // 59 s with 500000 microseconds.
    if (ok && s.size() > frac) {
        if (s[frac] != '.')
            ok = false;
        std::string f(s.substr(frac + 1));
        f.resize(6, '0');
        t.microsecond = digits(f, 0, 6, ok);
    }
    if (!ok)
        badText(text, "time");
    return t;
}

DateTime parseDateTime(std::string_view text) {
    const auto s = trim(text);
    DateTime dt{parseDate(s.substr(0, 10)), {}};
    if (s.size() > 10) {
        // Either 'T' or a space may separate date and time. A date alone leaves the time zeroed,
        // and a separator with nothing after it fails in parseTime.
        if (s[10] != ' ' && s[10] != 'T')
            badText(text, "date-time");
        dt.time = parseTime(s.substr(11));
    }
    return dt;
}

std::int64_t Value::asInt() const {
    switch (kind()) {
        case Kind::Null:
            return 0;
        case Kind::Integer:
            return std::get<std::int64_t>(m_v);
        case Kind::Float:
            // llround rounds halves away from zero, as roundDecimal does for decimals.
            return static_cast<std::int64_t>(std::llround(std::get<double>(m_v)));
        case Kind::Decimal:
            if (const auto v = roundDecimal(std::get<Decimal>(m_v)))
                return *v;
            // badText never returns, so control does not fall into the text case.
            badText(std::get<Decimal>(m_v).text, "64-bit integer value");
        case Kind::Text:
        case Kind::Blob: {
            const auto& s = kind() == Kind::Text ? std::get<std::string>(m_v) : std::get<Blob>(m_v).bytes;
            if (auto v = parseInteger(s))
                return *v;
            badText(s, "integer value");
        }
        default:
            cannotRead(kind(), "an integer");
    }
}

double Value::asFloat() const {
    switch (kind()) {
        case Kind::Null:
            return 0.0;
        case Kind::Integer:
            return static_cast<double>(std::get<std::int64_t>(m_v));
        case Kind::Float:
            return std::get<double>(m_v);
        case Kind::Decimal:
            return *parseFloat(std::get<Decimal>(m_v).text);
        case Kind::Text:
        case Kind::Blob: {
            const auto& s = kind() == Kind::Text ? std::get<std::string>(m_v) : std::get<Blob>(m_v).bytes;
            if (auto v = parseFloat(s))
                return *v;
            badText(s, "floating point value");
        }
        default:
            cannotRead(kind(), "a number");
    }
}

std::string Value::asText() const {
    switch (kind()) {
        case Kind::Null:
            // Null gives the empty string, the same result as empty text.
            return {};
        case Kind::Integer:
            return std::to_string(std::get<std::int64_t>(m_v));
        case Kind::Float:
            return formatDouble(std::get<double>(m_v));
        case Kind::Text:
            return std::get<std::string>(m_v);
        case Kind::Date:
            return formatDate(std::get<Date>(m_v));
        case Kind::Time:
            return formatTime(std::get<Time>(m_v));
        case Kind::DateTime:
            return formatDateTime(std::get<DateTime>(m_v));
        case Kind::Blob:
            return std::get<Blob>(m_v).bytes;
        case Kind::Decimal:
            return std::get<Decimal>(m_v).text;
    }
    return {};
}

DateTime Value::asDateTime() const {
    switch (kind()) {
        case Kind::Null:
            return {};
        case Kind::Date:
            return DateTime{std::get<Date>(m_v), {}};
        case Kind::DateTime:
            return std::get<DateTime>(m_v);
        case Kind::Time:
            // A time alone gets a zeroed date.
            return DateTime{{}, std::get<Time>(m_v)};
        case Kind::Text:
            return parseDateTime(std::get<std::string>(m_v));
        default:
            cannotRead(kind(), "a date-time");
    }
}

Value Value::convertedTo(Kind target, std::string_view column) const {
    // Null stays Null whatever the target, and a value already of the target kind is returned as
    // is.
    if (isNull() || kind() == target)
        return *this;
    try {
        switch (target) {
            case Kind::Null:
                return *this;
            case Kind::Integer:
                if (kind() == Kind::Decimal) {
                    // An integer beyond 64 bits stays exact; the server checks the column's range.
                    const auto& d = std::get<Decimal>(m_v);
                    // E.g. "12.5" becomes 13 and "-2.5" becomes -3. A whole number beyond int64,
                    // such as 99999999999999999999, stays a Decimal, while a fractional one beyond
                    // it makes asInt throw.
                    if (d.text.find('.') == std::string::npos && !roundDecimal(d))
                        return *this;
                    return Value(asInt());
                }
                if (kind() == Kind::Float) {
                    const double d = std::get<double>(m_v);
                    // A non-finite float breaks out to the "cannot be stored" error below.
                    if (!std::isfinite(d))
                        break;
                    return Value(static_cast<std::int64_t>(std::llround(d)));
                }
                // Text is trimmed and must be a whole integer: " 42 " gives 42, while "4.2"
                // throws, and the catch adds the column's name.
                if (kind() == Kind::Text || kind() == Kind::Blob)
                    return Value(asInt());
                break;
            case Kind::Float:
                if (kind() == Kind::Integer || kind() == Kind::Text || kind() == Kind::Blob ||
                    kind() == Kind::Decimal)
                    return Value(asFloat());
                break;
            case Kind::Decimal:
                if (kind() == Kind::Integer)
                    return Value(Decimal{asText()});
                // Uses the shortest round-trip text, so 0.1 becomes the decimal 0.1 rather than
                // its binary expansion.
                if (kind() == Kind::Float && std::isfinite(std::get<double>(m_v)))
                    return Value(Decimal{formatDouble(std::get<double>(m_v))});
                if (kind() == Kind::Text || kind() == Kind::Blob) {
                    if (auto d = parseDecimal(asText()))
                        return Value(std::move(*d));
                    badText(asText(), "decimal value");
                }
                break;
            case Kind::Text:
                // Every kind has a text form, so any value converts to text, or to a blob of those
                // same bytes.
                return Value(asText());
            case Kind::Blob:
                return Value(Blob{asText()});
            case Kind::Date:
                // Converting to a date drops the time part, and converting to a time drops the
                // date part.
                if (kind() == Kind::DateTime)
                    return Value(std::get<DateTime>(m_v).date);
                if (kind() == Kind::Text)
                    return Value(parseDate(std::get<std::string>(m_v)));
                break;
            case Kind::Time:
                if (kind() == Kind::DateTime)
                    return Value(std::get<DateTime>(m_v).time);
                if (kind() == Kind::Text)
                    return Value(parseTime(std::get<std::string>(m_v)));
                break;
            case Kind::DateTime:
                // A date becomes a date-time at a zeroed time, and text goes through
                // parseDateTime.
                if (kind() == Kind::Date || kind() == Kind::Text)
                    return Value(asDateTime());
                break;
        }
    } catch (const Error& e) {
        // Only errors from the conversions inside the try block are rewrapped with the column's
        // name. The throw below lies outside it, so its message is never wrapped twice.
        throw Error(std::string(e.what()) + " for column " + std::string(column));
    }
    // Each break ends up here: the pair of kinds has no conversion, e.g. a date into an integer
    // column.
    throw Error(std::string("a ") + kindName(kind()) + " value cannot be stored in the " + kindName(target) +
                " column " + std::string(column));
}

}  // namespace synchub::db
