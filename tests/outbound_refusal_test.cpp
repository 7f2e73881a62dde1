// Rows the app refuses for their own data: the others go on, the log stays short, a table whose
// every row is refused ends soon, and rows refused before go after the others next time.
#include <string>
#include <vector>

#include "outbound_case.h"

namespace synchub::test {
namespace {

class OutboundRefusal : public SyncFixture {
  protected:
    // Cities 1 to `count` in the ERP; those for which `bad` holds have no name, which the app refuses.
    template <typename Bad>
    void cities(int count, Bad bad) {
        erp.exec("create table cidade (codigo int primary key, nome varchar(20), sincronizado char(1))");
        app.exec(
            "create table cidade (codigo int primary key, nome varchar(20) not null, sincronizado char(1))");
        for (int c = 1; c <= count; ++c)
            erp.exec("insert into cidade values (" + std::to_string(c) + ", " + (bad(c) ? "null" : "'c'") +
                     ", 'N')");
    }
    static std::string refusedLine(int codigo) {
        return "ENVIANDO cidade erro: Erro ao gravar dados da tabela: cidade codigo: " +
               std::to_string(codigo);
    }
    std::string pending() {
        std::string codes;
        for (const auto& row : erp.rows("select codigo from cidade where sincronizado = 'N' order by codigo"))
            codes += (codes.empty() ? "" : " ") + row[0];
        return codes;
    }
};

TEST_F(OutboundRefusal, TwentyRefusalsAreToldOneByOneAndTheRestCounted) {
    cities(60, [](int c) { return c % 2 == 1; });

    module->Enviasincronizmo("cidade", false);

    std::vector<std::string> expected{"ENVIANDO TABELA cidade"};
    for (int c = 1; c <= 39; c += 2)
        expected.push_back(refusedLine(c));
    expected.push_back("ENVIANDO cidade erro: 10 outras linhas recusadas neste ciclo");
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(app.rows("select count(*) from cidade"), (Rows{{"30"}}));
    EXPECT_EQ(erp.rows("select count(*) from cidade where sincronizado = 'N' and codigo % 2 = 1"),
              (Rows{{"30"}}));
}

TEST_F(OutboundRefusal, TwentyInARowEndTheStepAndGoLastNextTime) {
    cities(30, [](int c) { return c <= 25; });

    module->Enviasincronizmo("cidade", false);
    std::vector<std::string> first{"ENVIANDO TABELA cidade"};
    for (int c = 1; c <= 20; ++c)
        first.push_back(refusedLine(c));
    EXPECT_EQ(logLines(), first);
    EXPECT_EQ(pending(), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30");

    // Next time the rows refused before wait until the others went: the good rows arrive.
    module->Enviasincronizmo("cidade", false);
    EXPECT_EQ(pending(), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), first.size() + 1 + 20 + 1);
    EXPECT_EQ(lines[first.size() + 1], refusedLine(21));
    EXPECT_EQ(lines[first.size() + 6], refusedLine(1));
    EXPECT_EQ(lines.back(), "ENVIANDO cidade erro: 5 outras linhas recusadas neste ciclo");
}

// A table the app gets whole is replaced in one transaction: a step that ends early leaves the
// app's table as it was; one that went through replaces it, without its refused rows.
TEST_F(OutboundRefusal, TableReplacedWholeIsNeverLeftHalfRefilled) {
    for (const int bad : {25, 1}) {
        SCOPED_TRACE(bad);
        erp.exec("drop table if exists forma_pagto");
        app.exec("drop table if exists forma_pagto");
        erp.exec(
            "create table forma_pagto (codigo int primary key, nome varchar(20), visualiza_app char(1), "
            "sincronizado char(1))");
        app.exec(
            "create table forma_pagto (codigo int primary key, nome varchar(20) not null, "
            "visualiza_app char(1), sincronizado char(1)) engine=InnoDB");
        app.exec("insert into forma_pagto values (100, 'velha', 'S', 'S')");
        for (int c = 1; c <= 30; ++c)
            erp.exec("insert into forma_pagto values (" + std::to_string(c) + ", " +
                     (c <= bad ? "null" : "'f'") + ", 'S', 'N')");

        module->Enviasincronizmo("forma_pagto", false);

        if (bad == 25) {
            EXPECT_EQ(app.rows("select codigo from forma_pagto"), (Rows{{"100"}}));
            EXPECT_EQ(erp.rows("select count(*) from forma_pagto where sincronizado = 'S'"), (Rows{{"0"}}));
        } else {
            EXPECT_EQ(app.rows("select count(*), min(codigo), max(codigo) from forma_pagto"),
                      (Rows{{"29", "2", "30"}}));
            EXPECT_EQ(erp.rows("select codigo from forma_pagto where sincronizado = 'N'"), (Rows{{"1"}}));
        }
    }
}

}  // namespace
}  // namespace synchub::test
