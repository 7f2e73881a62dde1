/*
 * Tests the import from the app into the ERP through Recebesincronizmo, and the value lookup
 * RetornaValor, against the ERP and app databases of InboundFixture. Each test seeds both sides
 * with scripts and runs the call. It then compares the log lines and the rows left on both sides.
 * The cases cover new rows taking ERP numbers, rows already present being only marked, and a
 * refused row staying pending while the others go on.
 */
#include <gtest/gtest.h>

#include "inbound_fixture.h"

namespace synchub::test {
namespace {

using InboundRows = InboundFixture;

// App customers 1–3 and 5 are new, so each takes the next ERP code after 50 (51–54). Each also
// gets its app codigo as id_internet, opcao CLIENTE, and an upper-cased neighbourhood found or
// created by name: 'centro' finds CENTRO (1), and a null one creates bairro 4 with an empty name.
// Customer 4 meets ERP 50 through id_internet 4, so nothing is inserted and only the app row is
// marked, with id_interno 50. Customer 6, already marked, is left alone.
TEST_F(InboundRows, NewCustomersFindOrCreateTheirNeighbourhoodAndExistingOnesAreOnlyMarked) {
    erp.script(R"(
insert into bairro (codigo, nome) values (1, 'CENTRO');
insert into cliente (codigo, razao, fantasia, bairro, id_internet, sincronizado) values (50, 'ANTIGA', 'A', 1, 4, 1);
)");
    app.script(R"(
insert into cliente (codigo, razao, fantasia, bairro, sincronizado, apelido) values
  (1, 'Loja Um', 'Um', 'centro', 0, 'u'),
  (2, 'Loja Dois', 'Dois', 'são joão', 0, 'd'),
  (3, 'O''Brien "\\" Ltda', 'Três', 'd''ajuda \\ "sul"', 0, 't'),
  (4, 'Antiga no app', 'Quatro', 'centro', 0, 'q'),
  (5, 'Sem bairro', 'Cinco', null, 0, 'c'),
  (6, 'Já levado', 'Seis', 'centro', 1, 's');
)");

    const Lines log = logOf([&] { module->Recebesincronizmo("cliente", "id_internet"); });

    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE cliente", "cliente RECEBIDO COM SUCESSO."}));
    // Only ASCII letters are upper-cased, so 'são joão' becomes 'SãO JOãO'; quotes and backslashes
    // reach the ERP unchanged.
    EXPECT_EQ(erp.rows("select codigo, nome from bairro order by codigo"),
              (Rows{{"1", "CENTRO"}, {"2", "SãO JOãO"}, {"3", "D'AJUDA \\ \"SUL\""}, {"4", ""}}));
    EXPECT_EQ(erp.rows("select codigo, razao, fantasia, bairro, id_internet, sincronizado, opcao, limite "
                       "from cliente order by codigo"),
              (Rows{{"50", "ANTIGA", "A", "1", "4", "1", "CLIENTE", "NULL"},
                    {"51", "Loja Um", "Um", "1", "1", "1", "CLIENTE", "NULL"},
                    {"52", "Loja Dois", "Dois", "2", "2", "1", "CLIENTE", "NULL"},
                    {"53", "O'Brien \"\\\" Ltda", "Três", "3", "3", "1", "CLIENTE", "NULL"},
                    {"54", "Sem bairro", "Cinco", "4", "5", "1", "CLIENTE", "NULL"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from cliente order by codigo"),
              (Rows{{"1", "1", "51"},
                    {"2", "1", "52"},
                    {"3", "1", "53"},
                    {"4", "1", "50"},
                    {"5", "1", "54"},
                    {"6", "1", "NULL"}}));
}

// Cities match the app's cod against id_cidade: app 10 (cod 3) finds Lages and is only marked, and
// both names stay. New cities take the next ERP codigo (11, 12), and their app row is renumbered
// to it, so 900 becomes 11. A null cod is stored as id_cidade 0. City 902, already 'S', is
// skipped.
TEST_F(InboundRows, NewCitiesTakeTheErpNumberAndExistingOnesKeepTheirs) {
    erp.script(
        "insert into cidade (codigo, nome, uf, id_cidade, sincronizado) values (10, 'Lages', 'SC', 3, 'S');");
    app.script(R"(
insert into cidade (codigo, cod, nome, uf, sincronizado) values
  (10, 3, 'Lages do app', 'SC', 'N'),
  (900, 77, 'Nova Érechim', 'SC', 'N'),
  (901, null, 'Sem código', 'PR', 'N'),
  (902, 78, 'Levada', 'RS', 'S');
)");

    const Lines log = logOf([&] { module->Recebesincronizmo("cidade", "codigo"); });

    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE cidade", "cidade RECEBIDO COM SUCESSO."}));
    EXPECT_EQ(erp.rows("select codigo, nome, uf, id_cidade, sincronizado from cidade order by codigo"),
              (Rows{{"10", "Lages", "SC", "3", "S"},
                    {"11", "Nova Érechim", "SC", "77", "S"},
                    {"12", "Sem código", "PR", "0", "S"}}));
    EXPECT_EQ(app.rows("select codigo, cod, nome, sincronizado from cidade order by codigo"),
              (Rows{{"10", "3", "Lages do app", "S"},
                    {"11", "77", "Nova Érechim", "S"},
                    {"12", "NULL", "Sem código", "S"},
                    {"902", "78", "Levada", "S"}}));
}

// A row the ERP refuses for its own data stays pending with its line (the step label of the table);
// the rows before and after it are carried over, and the success line is not written.
TEST_F(InboundRows, ARefusedRowStaysPendingAndTheOthersGoOn) {
    // The ERP itself refuses rows named FALHA, and its message text ends up in the logged line.
    erp.exec(
        "create trigger recusa_cliente before insert on cliente for each row if new.razao = 'FALHA' then "
        "signal sqlstate '45000' set message_text = 'cliente recusado'; end if");
    erp.exec(
        "create trigger recusa_cidade before insert on cidade for each row if new.nome = 'FALHA' then "
        "signal sqlstate '45000' set message_text = 'cidade recusada'; end if");
    app.script(R"(
insert into cliente (codigo, razao, bairro, sincronizado) values (1, 'Boa', 'norte', 0), (2, 'FALHA', 'sul', 0),
  (3, 'Depois', 'leste', 0);
insert into cidade (codigo, cod, nome, sincronizado) values (700, 1, 'Boa', 'N'), (701, 2, 'FALHA', 'N'),
  (702, 3, 'Depois', 'N');
)");
    struct Case {
        std::string tabela, campo_id, line, erpQuery;
        Rows erpRows;
        std::string appQuery;
        Rows appRows;
    };
    // Both ERP tables start empty, so accepted rows take codes 1 and 2. The refused customer keeps
    // sincronizado 0 and a NULL id_interno. The refused city keeps codigo 701 and 'N', while 700
    // and 702 are renumbered to 1 and 2. The city's step label is empty, which leaves two blanks
    // in its line.
    const Case cases[] = {
        {"cliente", "id_internet", "gravando tabela cliente . cod pedido a gravar: 0 cliente recusado",
         "select codigo, razao, bairro from cliente", Rows{{"1", "Boa", "1"}, {"2", "Depois", "3"}},
         "select codigo, sincronizado, id_interno from cliente order by codigo",
         Rows{{"1", "1", "1"}, {"2", "0", "NULL"}, {"3", "1", "2"}}},
        {"cidade", "codigo", "gravando  . cod pedido a gravar: 0 cidade recusada",
         "select codigo, nome, id_cidade from cidade", Rows{{"1", "Boa", "1"}, {"2", "Depois", "3"}},
         "select codigo, sincronizado, cod from cidade order by codigo",
         Rows{{"1", "S", "1"}, {"2", "S", "3"}, {"701", "N", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabela);
        // Clearing the log table before each case keeps the other case's lines out of the
        // comparison.
        erp.exec("delete from log_monitor");
        const Lines log = logOf([&] { module->Recebesincronizmo(c.tabela, c.campo_id); });
        EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE " + c.tabela, c.line}));
        EXPECT_EQ(erp.rows(c.erpQuery), c.erpRows);
        EXPECT_EQ(app.rows(c.appQuery), c.appRows);
    }
    // The neighbourhood of the refused customer was written before its row and stays.
    EXPECT_EQ(erp.rows("select codigo, nome from bairro order by codigo"),
              (Rows{{"1", "NORTE"}, {"2", "SUL"}, {"3", "LESTE"}}));
}

TEST_F(InboundRows, RetornaValorAnswersOrSaysErroWithoutFailing) {
    erp.script("insert into bairro (codigo, nome) values (1, 'CENTRO');");
    struct Case {
        std::string sql, tipo, result;
        Lines log;
    };
    // The server's own message for a missing table, which names the test's database.
    const std::string missing = "Table '" + erp.name() + ".nada' doesn't exist";
    // RetornaValor gives the first column of the first row ("nome, codigo" yields CENTRO), and ""
    // for no row or a NULL. Tipo "E" runs the statement and answers "", even for a select. A
    // failing statement gives "ERRO" and one log line carrying the server's message.
    const Case cases[] = {
        {"select nome, codigo from bairro where codigo = 1", "", "CENTRO", {}},
        {"select 41 + 1", "X", "42", {}},
        {"select nome from bairro where codigo = 99", "", "", {}},
        {"select null", "", "", {}},
        {"insert into bairro (codigo, nome) values (2, 'NOVO')", "E", "", {}},
        {"select codigo from bairro where codigo = 2", "E", "", {}},
        {"select * from nada", "", "ERRO", {"Erro na consulta SQL. ERRO: " + missing}},
        {"delete from nada", "E", "ERRO", {"Erro na consulta SQL. ERRO: " + missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql + " / " + c.tipo);
        erp.exec("delete from log_monitor");
        EXPECT_EQ(module->RetornaValor(c.sql, c.tipo, module->con), c.result);
        EXPECT_EQ(logLines(), c.log);
        // Whether the call answers or fails, it must leave no transaction open on the connection.
        EXPECT_FALSE(module->con.inTransaction());
    }
    EXPECT_EQ(erp.rows("select codigo, nome from bairro order by codigo"),
              (Rows{{"1", "CENTRO"}, {"2", "NOVO"}}));

    // Even when the operator cannot be told, the caller only sees "ERRO".
    erp.exec("drop table log_monitor");
    EXPECT_EQ(module->RetornaValor("select * from nada", "", module->con), "ERRO");
}

}  // namespace
}  // namespace synchub::test
