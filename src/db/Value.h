#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace synchub::db {

struct Date {
    int year = 0, month = 0, day = 0;
    auto operator<=>(const Date&) const = default;
};

// A TIME value: a time of day, or an interval from -838:59:59 to 838:59:59 as the server allows.
struct Time {
    int hour = 0, minute = 0, second = 0, microsecond = 0;
    bool negative = false;
    auto operator<=>(const Time&) const = default;
};

struct DateTime {
    Date date;
    Time time;
    auto operator<=>(const DateTime&) const = default;
};

struct Blob {
    std::string bytes;
    auto operator<=>(const Blob&) const = default;
};

// An exact number as decimal text ("-1234567890123.4567"): DECIMAL columns, and integers beyond the
// signed 64-bit range. Money never passes through a double on its way between the databases.
struct Decimal {
    std::string text;
    auto operator<=>(const Decimal&) const = default;
};

// Kinds of column and of value; a value of kind Null belongs to no column type.
// The order follows the alternatives of Value's variant.
enum class Kind { Null, Integer, Float, Text, Date, Time, DateTime, Blob, Decimal };

const char* kindName(Kind kind) noexcept;

// A typed, nullable column value. NULL is kept apart from zero and from the empty text;
// the lenient readers (asInt, asText ...) turn NULL into 0 or "" only where a caller asks for it.
class Value {
  public:
    Value() = default;  // NULL
    Value(std::int64_t v) : m_v(v) {}
    Value(int v) : m_v(std::int64_t{v}) {}
    Value(double v) : m_v(v) {}
    Value(std::string v) : m_v(std::move(v)) {}
    Value(const char* v) : m_v(std::string(v)) {}
    Value(Date v) : m_v(v) {}
    Value(Time v) : m_v(v) {}
    Value(const DateTime& v) : m_v(v) {}
    Value(Blob v) : m_v(std::move(v)) {}
    Value(Decimal v) : m_v(std::move(v)) {}

    Kind kind() const noexcept { return static_cast<Kind>(m_v.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }

    // Lenient readers: NULL gives 0, 0.0 or the empty text. Text that is not a number throws.
    std::int64_t asInt() const;
    double asFloat() const;
    std::string asText() const;
    // NULL gives the zero date-time; text must read yyyy-mm-dd[ hh:mm:ss[.ffffff]] (or a T before the time).
    DateTime asDateTime() const;

    // This value converted to a column of the given kind (NULL stays NULL). Throws db::Error
    // naming `column` when the value cannot be represented in that kind.
    Value convertedTo(Kind target, std::string_view column) const;

    bool operator==(const Value&) const = default;

    const auto& variant() const noexcept { return m_v; }

  private:
    std::variant<std::monostate, std::int64_t, double, std::string, Date, Time, DateTime, Blob, Decimal> m_v;
};

// "kind:text" of a value, for test failures and diagnostics.
void PrintTo(const Value& value, std::ostream* os);

// Text forms used in SQL literals and log lines: yyyy-mm-dd, hh:mm:ss[.ffffff].
std::string formatDate(const Date& d);
std::string formatTime(const Time& t);
std::string formatDateTime(const DateTime& dt);
std::string formatDouble(double v);

// `text` as an exact decimal ("12", "-0.50", "1e3" gives "1000"), or nothing when it is not a number.
std::optional<Decimal> parseDecimal(std::string_view text);

// Parses the text forms the server sends; throws db::Error on malformed text.
Date parseDate(std::string_view text);
Time parseTime(std::string_view text);
DateTime parseDateTime(std::string_view text);

}  // namespace synchub::db
