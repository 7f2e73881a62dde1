#include <gtest/gtest.h>

#include <string>

#include "inbound_fixture.h"

namespace synchub::test {
namespace {

constexpr std::string_view kMoments =
    "Criado: 01/03/2024 14:07:09 - Enviado: 01/03/2024 14:10:00 - Recebido: ";

// Imports whose rows the ERP refuses for their own data: each refused row stays pending with its
// line, and the others arrive.
class InboundRefusals : public InboundFixture {
  protected:
    InboundRefusals() {
        erp.exec(
            "create trigger recusa_cliente before insert on cliente for each row if new.razao = 'FALHA' then "
            "signal sqlstate '45000' set message_text = 'cliente recusado'; end if");
    }

    void importCustomers() { module->Recebesincronizmo("cliente", "id_internet"); }
    void importOrders() { module->Recebesincronizmo("pedido", "id_integracao"); }

    // App order `codigo` of customer `cliente` with one item of product 10.
    void addOrder(int codigo, const std::string& cliente, const std::string& status = "A") {
        app.exec(
            "insert into pedido (codigo, cliente, data, hora, datahora_recebido, status, condicao, soma, "
            "empresa, "
            "usuario, setor, total, total_produto, sincronizado) values (" +
            std::to_string(codigo) + ", " + cliente + ", '2024-03-01', '14:07:09', '2024-03-01 14:10:00', '" +
            status + "', 0, 10, 1, 3, 4, 10, 10, 'N')");
        app.exec("insert into items_pedido (codigo, pedido, produto, quantidade, sincronizado) values (" +
                 std::to_string(codigo) + ", " + std::to_string(codigo) + ", 10, 1, 'N')");
    }

    std::string note() const { return "Pedido sincronizado. " + std::string(kMoments) + m_stamp; }
    std::string items() const { return "Item sincronizado. " + std::string(kMoments) + m_stamp; }
};

// A row refused in one cycle is tried again in the next, after the rows that were not refused.
TEST_F(InboundRefusals, ARefusedRowIsTriedAgainAfterTheOthers) {
    app.exec(
        "insert into cliente (codigo, razao, bairro, sincronizado) values (1, 'FALHA', 'norte', 0), "
        "(2, 'Boa', 'norte', 0)");
    Lines log = logOf([&] { importCustomers(); });
    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE cliente",
                          "gravando tabela cliente . cod pedido a gravar: 0 cliente recusado"}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from cliente order by codigo"),
              (Rows{{"1", "0", "NULL"}, {"2", "1", "1"}}));

    // Mended in the ERP; meanwhile the app made customer 0, whose codigo comes before it.
    erp.exec("drop trigger recusa_cliente");
    app.exec("insert into cliente (codigo, razao, bairro, sincronizado) values (3, 'Nova', 'sul', 0)");
    app.exec("update cliente set codigo = 0 where codigo = 3");
    erp.exec("delete from log_monitor");
    log = logOf([&] { importCustomers(); });
    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE cliente", "cliente RECEBIDO COM SUCESSO."}));
    EXPECT_EQ(erp.rows("select codigo, razao, id_internet from cliente order by codigo"),
              (Rows{{"1", "Boa", "2"}, {"2", "Nova", "0"}, {"3", "FALHA", "1"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from cliente order by codigo"),
              (Rows{{"0", "1", "2"}, {"1", "1", "3"}, {"2", "1", "1"}}));
}

// At most 20 refusals are told one by one, the rest in one count line at the end; 20 refusals in a
// row end the import, and the rows after them wait for the next cycle.
TEST_F(InboundRefusals, RefusalLinesAndRefusalsInARowAreLimited) {
    struct Case {
        std::string name;
        int first;         // the first app codigo: the cases' rows differ, the refused ones being kept
        std::string rows;  // the app customers: razao 'FALHA' for codigo in `bad`
        std::string bad;
        int lines;          // refusal lines told one by one
        std::string count;  // the count line, or empty
        Rows carried;       // count of app customers carried over, and of those still pending
    };
    const std::string line = "gravando tabela cliente . cod pedido a gravar: 0 cliente recusado";
    const Case cases[] = {
        // 45 rows: two refused, one carried, and again; never 20 refusals in a row.
        {"interleaved", 0, "seq_1_to_45", "seq mod 3 <> 0", 20,
         "gravando tabela cliente . cod pedido a gravar: 0 10 outras linhas recusadas neste ciclo",
         Rows{{"15", "30"}}},
        // 21 refused, then a good one: the 20th refusal in a row ends the import.
        {"in a row", 100, "seq_1_to_22", "seq <= 21", 20, "", Rows{{"0", "22"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.exec("delete from cliente");
        erp.exec("delete from log_monitor");
        app.exec("insert into cliente (codigo, razao, bairro, sincronizado) select seq + " +
                 std::to_string(c.first) + ", if(" + c.bad +
                 ", 'FALHA', concat('Boa ', seq)), 'centro', 0 from " + c.rows);
        const Lines log = logOf([&] { importCustomers(); });
        Lines expected{"RECEBENDO DADOS DE cliente"};
        for (int i = 0; i < c.lines; ++i) {
            expected.push_back(line);
        }
        if (!c.count.empty()) {
            expected.push_back(c.count);
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(app.rows("select sum(sincronizado = 1), sum(sincronizado = 0) from cliente"), c.carried);
    }
}

// An order the ERP refuses for its own data is undone whole (no order, items, activity log row or
// chat message), stays pending with its line, and the orders after it arrive.
TEST_F(InboundRefusals, ARefusedOrderIsUndoneWholeAndTheNextArrive) {
    app.exec("insert into produto (codigo, nome) values (10, 'Parafuso')");
    struct Case {
        std::string name, erpChange, status, message;
    };
    const Case cases[] = {
        {"trigger",
         "create trigger recusa_pedido before insert on pedido for each row if new.id_integracao = 101 "
         "then signal sqlstate '45000' set message_text = 'pedido recusado'; end if",
         "X", "pedido recusado"},
        {"too long", "alter table pedido modify status varchar(1)", "AB",
         "Data too long for column 'status' at row 1"},
        {"null", "alter table pedido modify empresa int not null", "A", "Column 'empresa' cannot be null"},
    };
    int first = 100;  // each case its own orders: a refused order is kept, and comes last next time
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"pedido", "items_pedido", "log", "chat", "log_monitor"}) {
            erp.exec(std::string("truncate table ") + table);
        }
        app.exec("delete from pedido");
        app.exec("delete from items_pedido");
        erp.exec(c.erpChange);
        const std::string refused = std::to_string(first + 1);
        for (int i = 0; i < 3; ++i) {
            addOrder(first + i, "null", i == 1 ? c.status : "A");
        }
        if (c.name == "null") {
            app.exec("update pedido set empresa = null where codigo = " + refused);
        }
        const Lines log = logOf([&] { importOrders(); });
        EXPECT_EQ(log,
                  (Lines{"RECEBENDO DADOS DE pedido", note(), items(),
                         "gravando tabela pedido . cod pedido a gravar: 1 " + c.message, note(), items()}));
        EXPECT_EQ(erp.rows("select id_integracao from pedido order by codigo"),
                  (Rows{{std::to_string(first)}, {std::to_string(first + 2)}}));
        EXPECT_EQ(erp.rows("select count(*) from items_pedido"), (Rows{{"2"}}));
        EXPECT_EQ(erp.rows("select count(*) from log"), (Rows{{"2"}}));
        EXPECT_EQ(erp.rows("select count(*) from chat"), (Rows{{"2"}}));
        const Rows marked{{std::to_string(first), "S"}, {refused, "N"}, {std::to_string(first + 2), "S"}};
        EXPECT_EQ(app.rows("select codigo, sincronizado from pedido order by codigo"), marked);
        EXPECT_EQ(app.rows("select codigo, sincronizado from items_pedido order by codigo"), marked);
        erp.exec("drop trigger if exists recusa_pedido");
        erp.exec("alter table pedido modify status varchar(2), modify empresa int");
        first += 10;
    }
}

// An order whose customer is still pending in the app takes that customer's new ERP number: the
// customer is imported first, with the lines of a customer import, once for all its orders. A
// customer the ERP refuses stays pending, and its order gets customer 0.
TEST_F(InboundRefusals, AnOrdersPendingCustomerIsImportedFirst) {
    app.exec("insert into produto (codigo, nome) values (10, 'Parafuso')");
    app.exec(
        "insert into cliente (codigo, razao, bairro, id_interno, sincronizado) values "
        "(3, 'Nova', 'centro', null, 0), (4, 'FALHA', 'sul', null, 0), (5, 'Antiga', 'norte', 77, 1)");
    addOrder(101, "3");
    addOrder(102, "4");
    addOrder(103, "3");
    addOrder(104, "5");

    const Lines log = logOf([&] { importOrders(); });

    EXPECT_EQ(erp.rows("select codigo, razao, id_internet from cliente order by codigo"),
              (Rows{{"1", "Nova", "3"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from cliente order by codigo"),
              (Rows{{"3", "1", "1"}, {"4", "0", "NULL"}, {"5", "1", "77"}}));
    EXPECT_EQ(erp.rows("select id_integracao, cliente from pedido order by codigo"),
              (Rows{{"101", "1"}, {"102", "0"}, {"103", "1"}, {"104", "77"}}));
    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE pedido", "RECEBENDO DADOS DE cliente",
                          "cliente RECEBIDO COM SUCESSO.", note(), items(), "RECEBENDO DADOS DE cliente",
                          "gravando tabela cliente . cod pedido a gravar: 0 cliente recusado", note(),
                          items(), note(), items(), note(), items(), "pedido RECEBIDO COM SUCESSO."}));
}

// Text with characters that the ERP column's character set lacks arrives with "?" in their place,
// also under a strict sql_mode; columns that hold all of Unicode keep them. A neighbourhood so
// named is found again, not made twice.
TEST_F(InboundRefusals, TextTheErpCannotHoldArrivesWithQuestionMarks) {
    for (const char* table : {"pedido", "cliente", "bairro", "items_pedido", "log"}) {
        erp.exec(std::string("alter table ") + table + " convert to character set latin1");
    }
    app.exec("alter table pedido add observacao text");
    app.exec("insert into produto (codigo, nome) values (10, 'Parafuso 🔩')");
    app.exec(
        "insert into cliente (codigo, razao, bairro, sincronizado) values (1, 'Loja 😀 São', 'vila 🌳', 0), "
        "(2, 'Outra', 'vila 🌳', 0)");
    app.exec("insert into cidade (codigo, cod, nome, sincronizado) values (900, 7, 'Praia 🌊', 'N')");
    addOrder(100, "1");
    app.exec("update pedido set observacao = 'Entregar 🙂 cedo' where codigo = 100");

    const Lines log = logOf([&] {
        importCustomers();
        module->Recebesincronizmo("cidade", "codigo");
        importOrders();
    });

    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE cliente", "cliente RECEBIDO COM SUCESSO.",
                          "RECEBENDO DADOS DE cidade", "cidade RECEBIDO COM SUCESSO.",
                          "RECEBENDO DADOS DE pedido", note(), items(), "pedido RECEBIDO COM SUCESSO."}));
    EXPECT_EQ(erp.rows("select razao, bairro from cliente order by codigo"),
              (Rows{{"Loja ? São", "1"}, {"Outra", "1"}}));
    EXPECT_EQ(erp.rows("select codigo, nome from bairro"), (Rows{{"1", "VILA ?"}}));
    EXPECT_EQ(erp.rows("select nome from cidade"), (Rows{{"Praia 🌊"}}));
    EXPECT_EQ(erp.rows("select observacao, cliente from pedido"), (Rows{{"Entregar ? cedo", "1"}}));
    EXPECT_EQ(erp.rows("select descricao from items_pedido"), (Rows{{"Parafuso ?"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado from pedido"), (Rows{{"100", "S"}}));
}

}  // namespace
}  // namespace synchub::test
