/*
 * Table-driven checks of the text helpers in db/Text.h: case mapping that touches only ASCII
 * letters, name comparison that ignores only ASCII case, and number parsing that takes the whole
 * text or returns nullopt. Each case runs under SCOPED_TRACE with its input, so a failure names
 * the text that broke.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "db/Text.h"

namespace synchub::test {
namespace {

// Only A to Z and a to z change; accented letters, in UTF-8 or in latin1, stay as they are.
TEST(DbText, LetterCaseIsAsciiOnly) {
    struct Case {
        std::string text, lower, upper;
    };
    // The last case holds the characters just outside the letter ranges: '@' before A, '[' after
    // Z, '`' before a and '{' after z. None of them may change.
    const Case cases[] = {
        {"", "", ""},
        {"Nome_1", "nome_1", "NOME_1"},
        {"São João", "são joão", "SãO JOãO"},
        {"\xc3\x83o \xe3", "\xc3\x83o \xe3", "\xc3\x83O \xe3"},
        {"@[`{", "@[`{", "@[`{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(db::lowerAscii(c.text), c.lower);
        EXPECT_EQ(db::upperAscii(c.text), c.upper);
    }
}

TEST(DbText, SameNameIgnoresOnlyAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // '@' and '`' are 32 apart, the same gap as between the two cases of a letter, so only a
    // comparison limited to letters keeps them different; "ção" and "ÇÃO" differ only in non-ASCII
    // bytes and must stay different.
    for (const Case& c : {Case{"codigo", "CODIGO", true}, Case{"Id_Interno", "id_interno", true},
                          Case{"", "", true}, Case{"codigo", "codigos", false}, Case{"ção", "ÇÃO", false},
                          Case{"a", "b", false}, Case{"@", "`", false}}) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(db::sameName(c.a, c.b), c.same);
    }
}

TEST(DbText, NumbersAreTheWholeTextOrNothing) {
    struct Case {
        const char* text;
        std::optional<int> int32;
        std::optional<std::int64_t> int64;
        std::optional<double> real;
    };
    // The limit rows show where each parser stops. 2147483648 is one past INT32_MAX, so only int64
    // and double take it; 9223372036854775808 is one past INT64_MAX, so only double does. A single
    // leading '+' is taken, but spaces, trailing letters, a hex prefix or a doubled sign reject
    // the text for all three parsers.
    const Case cases[] = {
        {"0", 0, 0, 0.0},
        {"-5", -5, -5, -5.0},
        {"+7", 7, 7, 7.0},
        {"2147483647", 2147483647, 2147483647, 2147483647.0},
        {"2147483648", std::nullopt, 2147483648, 2147483648.0},
        {"-2147483648", -2147483647 - 1, -2147483648LL, -2147483648.0},
        {"9223372036854775807", std::nullopt, INT64_MAX, 9223372036854775807.0},
        {"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775808.0},
        {"1.5", std::nullopt, std::nullopt, 1.5},
        {"-2e3", std::nullopt, std::nullopt, -2000.0},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt, std::nullopt},
        {"1a", std::nullopt, std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(db::parseInt32(c.text), c.int32);
        EXPECT_EQ(db::parseInt64(c.text), c.int64);
        EXPECT_EQ(db::parseDouble(c.text), c.real);
    }
}

}  // namespace
}  // namespace synchub::test
