#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/Query.h"
#include "db/Storable.h"
#include "db_fixture.h"

namespace synchub::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string utf8(std::uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

const std::string kEmoji = utf8(0x1F600);

class DbStorable : public DbTables {
  protected:
    // What the server makes of `text` in character set `charset`, asked outside any write.
    std::string serverText(const std::string& text, const std::string& charset) {
        return db.scalar("select convert(" + db.connection().quote(text) + " using " + charset + ")");
    }
};

// A new row's text reaches a column of each character set as the server itself stores it outside
// strict mode: the characters the set lacks become "?", the others stay; the session's strict mode
// refuses nothing. Columns that hold all of Unicode, and bytes, are written unchanged.
TEST_F(DbStorable, ANewRowsTextIsStoredAsTheColumnCanHoldIt) {
    const std::string text = "Pão " + kEmoji + " 5€ Łódź “x” " + kEmoji + kEmoji + " 中";
    struct Case {
        std::string charset;  // of column nome
        std::string expected;
    };
    const Case cases[] = {
        {"latin1", "Pão ? 5€ ?ód? “x” ?? ?"},
        {"utf8mb3", "Pão ? 5€ Łódź “x” ?? 中"},
        {"cp1250", "P?o ? 5€ Łódź “x” ?? ?"},
        {"ascii", "P?o ? 5? ??d? ?x? ?? ?"},
        {"utf8mb4", text},
    };
    db.exec("set session sql_mode = ''");  // the test's own session, for the server's replacement
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string table = "alvo_" + c.charset;
        db.exec("create table " + table +
                " (codigo int auto_increment primary key, nome varchar(60) character set " + c.charset +
                ", foto varbinary(60)) engine=InnoDB");
        db::Query row(con);
        row.setSql("select * from " + table);
        row.open();
        row.append();
        row.set("nome", text);
        row.set("foto", db::Value(db::Blob{kEmoji}));
        row.post();
        EXPECT_EQ(db.rows("select nome, foto = " + db.connection().quote(kEmoji) + " from " + table),
                  (Rows{{c.expected, "1"}}));
        // The server's own replacement, outside strict mode, stores the same.
        db.exec("insert into " + table + " (nome) values (" + db.connection().quote(text) + ")");
        EXPECT_EQ(db.rows("select count(distinct nome) from " + table), (Rows{{"1"}}));
    }
}

// The text that is kept without asking the server is exactly what the server keeps: latin1's
// U+00A0 to U+00FF, and every character below U+10000 in utf8mb3. The rest is the server's answer.
TEST_F(DbStorable, WhatIsKeptWithoutAskingIsWhatTheServerKeeps) {
    std::string latin, bmp;
    for (std::uint32_t code = 0xA0; code <= 0xFF; ++code)
        latin += utf8(code);
    for (const std::uint32_t code : {0x41u, 0xE9u, 0x20ACu, 0x4E2Du, 0xFFFDu, 0x10000u, 0x1F600u, 0x10FFFFu})
        bmp += utf8(code);
    struct Case {
        std::string text, charset;
    };
    const Case cases[] = {
        {latin, "latin1"},         {latin + utf8(0x80) + utf8(0x81) + utf8(0x152) + kEmoji, "latin1"},
        {bmp, "utf8mb3"},          {bmp, "utf8"},
        {bmp, "cp1250"},           {bmp, "utf8mb4"},
        {"plain ascii", "latin1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(db::storableText(con, c.text, c.charset), serverText(c.text, c.charset));
    }
    EXPECT_EQ(db::storableText(con, kEmoji, ""), kEmoji);
    EXPECT_THROW(db::storableText(con, kEmoji, "latin1; drop table t"), db::Error);
}

TEST_F(DbStorable, LiteralsForANamedColumnAreEscapedAndStorable) {
    db.exec("create table nota (obs varchar(60) character set latin1) engine=InnoDB");
    const std::string text = "d'ajuda \\ \"sul\" " + kEmoji;
    db.exec("insert into nota values (" + db::storableLiteral(con, text, "nota", "obs") + ")");
    EXPECT_EQ(db.scalar("select obs from nota"), "d'ajuda \\ \"sul\" ?");
    for (const char* charset : {"utf8mb4", "utf16", "utf32", "binary", "UTF8MB4"})
        EXPECT_TRUE(db::holdsAllOfUnicode(charset)) << charset;
    for (const char* charset : {"latin1", "utf8mb3", "utf8", "ascii", "ucs2"})
        EXPECT_FALSE(db::holdsAllOfUnicode(charset)) << charset;
}

}  // namespace
}  // namespace synchub::test
