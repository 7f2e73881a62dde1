/*
 * Checks that time, date and decimal conversions throw db::Error on malformed or oversized text
 * rather than overflowing, and pins how the values they do accept come out.
 */
#include <gtest/gtest.h>

#include "db/Error.h"
#include "db/Value.h"

namespace synchub::test {
namespace {

TEST(DbValue, ParsesMalformedAndOversizedTextWithoutOverflow) {
    for (const char* text : {"99999999999999999999:00:00", "12:3:00", "-:00:00", "1:00"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(db::parseTime(text), db::Error);
    }
    EXPECT_THROW(db::parseDate("99999999999-01-01"), db::Error);
    EXPECT_THROW(db::Value(db::Decimal{"99999999999999999999.5"}).asInt(), db::Error);
    // -2.5 is expected to become -3, away from zero, where truncation or rounding half to even
    // would both give -2.
    EXPECT_EQ(db::Value(db::Decimal{"-2.5"}).asInt(), -3);
    EXPECT_EQ(db::Value("0012.50").convertedTo(db::Kind::Decimal, "c"), db::Value(db::Decimal{"12.50"}));
    EXPECT_THROW(db::Value("doze").convertedTo(db::Kind::Decimal, "c"), db::Error);
}

}  // namespace
}  // namespace synchub::test
