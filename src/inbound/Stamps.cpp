/*
 * Turns database values into the day/month/year and hour:minute:second texts used as stamps. Each
 * value is first brought to a DateTime by momentOf, then its date or time part is formatted. A
 * null value gives an empty text. localNow reads the local clock in the same DateTime form.
 */
#include "inbound/Stamps.h"

#include <cstdio>
#include <ctime>
#include <type_traits>
#include <variant>

#include "db/Error.h"

namespace synchub::inbound {
namespace {

std::string dayMonthYear(const db::Date& d) {
    char text[32];
    // Each field is zero-padded to two, two and four digits.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.day, d.month, d.year);
    return text;
}

std::string hourMinuteSecond(const db::Time& t) {
    char text[32];
    // A negative time gets a leading minus: hour 1, minute 5, second 0, negative, gives
    // "-01:05:00".
    std::snprintf(text, sizeof text, "%s%02d:%02d:%02d", t.negative ? "-" : "", t.hour, t.minute, t.second);
    return text;
}

// The moment a value holds, whatever its kind: a bare date starts at midnight, a bare time has the
// zero date. Text is read in the forms the server sends.
db::DateTime momentOf(const db::Value& value) {
    return std::visit(
        [](const auto& v) -> db::DateTime {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, db::Date>) {
                return db::DateTime{v, {}};
            } else if constexpr (std::is_same_v<T, db::Time>) {
                return db::DateTime{{}, v};
            } else if constexpr (std::is_same_v<T, db::DateTime>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Text without a '-' is read as a bare time such as "10:30:00" and gets the zero
                // date; any other text is read as date and time.
                if (v.find('-') == std::string::npos) {
                    return db::DateTime{{}, db::parseTime(v)};
                }
                return db::parseDateTime(v);
            } else {
                throw db::Error("a number or binary value does not hold a date or a time");
            }
        },
        value.variant());
}

}  // namespace

db::DateTime localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the reentrant POSIX form. tm_year counts from 1900 and tm_mon from 0, hence
    // the corrections below.
    localtime_r(&now, &local);
    return db::DateTime{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                        {local.tm_hour, local.tm_min, local.tm_sec, 0}};
}

std::string stampDate(const db::Value& value) {
    return value.isNull() ? std::string() : dayMonthYear(momentOf(value).date);
}

std::string stampTime(const db::Value& value) {
    return value.isNull() ? std::string() : hourMinuteSecond(momentOf(value).time);
}

std::string stampDateTime(const db::Value& value) {
    // The null check happens here; the DateTime overload below does the formatting.
    return value.isNull() ? std::string() : stampDateTime(momentOf(value));
}

std::string stampDateTime(const db::DateTime& moment) {
    return dayMonthYear(moment.date) + " " + hourMinuteSecond(moment.time);
}

}  // namespace synchub::inbound
