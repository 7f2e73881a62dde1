/*
 * Tests of importing app orders into the ERP, all built on one app order 100 of customer 1 with an
 * item, a photo and a condition of three installments. They check the whole chain a new order
 * writes: the order row completed from the settings and the customer, its items costed from price
 * list 3, its photos, installments, an activity log row and a chat message, and then the app
 * marks. They also check the monitor lines and how each kind of failure ends. A refused part
 * cancels the order and keeps what was stored; a failure after the store or a lost session undoes
 * the order; set-up faults leave the order pending until they are mended. Two parameterized suites
 * repeat these checks over set-up faults and part failures.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "inbound_fixture.h"

namespace synchub::test {
namespace {

// Criado and Enviado come from order 100's data, hora and datahora_recebido; each use appends
// m_stamp.
constexpr std::string_view kMoments =
    "Criado: 01/03/2024 14:07:09 - Enviado: 01/03/2024 14:10:00 - Recebido: ";

// One app order of customer 1 (ERP customer 40) with an item, a photo and a condition of three
// installments of 30 days.
class InboundOrder : public InboundFixture {
  protected:
    // Condition 2 has three rows of 30 days and order 100's soma is 90, so each installment is 30.
    // Order 100's total_produto of 0 and null frete show how missing values are completed.
    // Customer 2 is left pending for the test that imports a customer first.
    InboundOrder() {
        useSetting("TABELACUSTO", "3");
        erp.script(R"(
insert into items_condicao (condicao, ordem, periodo) values (2, 1, 30), (2, 2, 30), (2, 3, 30);
insert into items_tabela (tabela, produto, valor) values (3, 10, 7.5);
)");
        app.script(R"(
insert into cliente (codigo, razao, id_interno, sincronizado) values (1, 'Loja', 40, 1), (2, 'Nova', null, 0);
insert into produto (codigo, nome) values (10, 'Parafuso');
insert into pedido (codigo, cliente, data, hora, datahora_recebido, status, condicao, soma, empresa, usuario,
  setor, total, total_produto, frete, desconto, sincronizado) values
  (100, 1, '2024-03-01', '14:07:09', '2024-03-01 14:10:00', 'A', 2, 90, 1, 3, 4, 150.5, 0, null, 12, 'N');
insert into items_pedido (codigo, pedido, produto, quantidade, custo, sincronizado) values (1, 100, 10, 2, 9, 'N');
insert into pedido_fotos (codigo, pedido, foto, legenda, sincronizado) values (1, 100, x'FFD8', 'frente', 'N');
)");
    }

    // One import of the app orders, matched to ERP orders through id_integracao.
    void importOrders() { module->Recebesincronizmo("pedido", "id_integracao"); }

    // App order 100 stands in the ERP as order `codigo`, whole, and is marked with that number.
    void expectWholeOrder(const std::string& codigo) {
        // tipomovimento 5 and historico 7 come from the fixture's settings and cliente 40 from the
        // app customer's id_interno. The app's total_produto of 0 becomes total 150.5, a null
        // frete becomes 0, and the date arrives with a zero time.
        EXPECT_EQ(
            erp.rows(
                "select codigo, id_integracao, sincronizado, status, observacao, condicao, soma, data, hora, "
                "tipomovimento, historico, cliente, nota, vias, entregador, quadrante, prazo_entrega, "
                "empresa, usuario, setor, cobrar_frete, impresso, total_produto, total, frete, desconto "
                "from pedido"),
            (Rows{{codigo,     "100", "0", "A",  "NULL", "2", "90",    "2024-03-01 00:00:00",
                   "14:07:09", "5",   "7", "40", "2",    "0", "0",     "0",
                   "0",        "1",   "3", "4",  "N",    "N", "150.5", "150.5",
                   "0",        "12"}}));
        // The cost is 7.5 from price list 3, not the app's 9, and the description is the app
        // produto's nome.
        EXPECT_EQ(erp.rows("select codigo, pedido, produto, quantidade, custo, descricao from items_pedido"),
                  (Rows{{"1", codigo, "10", "2", "7.5", "Parafuso"}}));
        EXPECT_EQ(erp.rows("select codigo, pedido, hex(foto), legenda from pedido_fotos"),
                  (Rows{{"1", codigo, "FFD8", "frente"}}));
        // Each due date is 30 days after the one before, starting from the order date, and each
        // value is soma 90 divided over the condition's three rows.
        EXPECT_EQ(
            erp.rows("select pedido, parcela, valor, vencimento, dia, empresa, valor2 from parcelas_pedido "
                     "order by parcela"),
            (Rows{{codigo, "1", "30", "2024-03-31", "NULL", "NULL", "NULL"},
                  {codigo, "2", "30", "2024-04-30", "NULL", "NULL", "NULL"},
                  {codigo, "3", "30", "2024-05-30", "NULL", "NULL", "NULL"}}));
        // The log row takes empresa, usuario and setor from the order, and the host's date rather
        // than the order's.
        EXPECT_EQ(erp.rows("select empresa, usuario, setor, data, acao from log"),
                  (Rows{{"1", "3", "4", hostDate(), "I PEDIDO APP"}}));
        EXPECT_EQ(
            erp.rows("select data = current_date, mensagem, movimento, tipo from chat"),
            (Rows{{"1",
                   "EI, TEMOS UMA NOVA VENDA GERADA PELO APP. DA UMA CONFERIDA NO PEDIDO CODIGO " + codigo,
                   codigo, "PEDIDO"}}));
        // The app order gets the ERP codigo in id_interno, which links the two copies.
        EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from pedido"),
                  (Rows{{"100", "S", codigo}}));
        EXPECT_EQ(app.rows("select codigo, sincronizado from items_pedido"), (Rows{{"1", "S"}}));
        EXPECT_EQ(app.rows("select codigo, sincronizado from pedido_fotos"), (Rows{{"1", "S"}}));
    }

    // The activity log row carries the order note of the run just made.
    void expectNote() {
        // settled() is needed because obs is written during the run and may carry the end stamp.
        EXPECT_EQ(settled(erp.scalar("select obs from log")),
                  "Pedido sincronizado. " + std::string(kMoments) + m_stamp);
    }

    // Lines of one new order imported whole: a note for the order and one for its items; photos
    // and installments add no line when they succeed.
    Lines importedLines() const {
        return {"RECEBENDO DADOS DE pedido", "Pedido sincronizado. " + std::string(kMoments) + m_stamp,
                "Item sincronizado. " + std::string(kMoments) + m_stamp, "pedido RECEBIDO COM SUCESSO."};
    }
};

TEST_F(InboundOrder, ANewOrderArrivesWholeAndASecondImportOnlyMarksIt) {
    Lines log = logOf([&] { importOrders(); });
    EXPECT_EQ(log, importedLines());
    expectWholeOrder("1");
    expectNote();

    // With the marks reset, the order looks new again, but the ERP still has id_integracao 100, so
    // the second run only marks it: it writes no note or item line and makes no second copy, which
    // expectWholeOrder's single rows confirm.
    app.exec("update pedido set sincronizado = 'N', id_interno = null");
    erp.exec("delete from log_monitor");
    log = logOf([&] { importOrders(); });
    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE pedido", "pedido RECEBIDO COM SUCESSO."}));
    expectWholeOrder("1");
}

TEST_F(InboundOrder, NewOrdersAreCompletedFromTheSettingsAndTheirCustomer) {
    app.exec("delete from pedido");
    erp.exec("insert into pedido (codigo, id_integracao, status) values (50, 105, 'F')");
    struct Case {
        int codigo;
        std::string cliente, totalProduto, frete, desconto;
        Rows erp;  // cliente, total_produto, total, frete, desconto
    };
    // A total_produto of 0, -1 or null is replaced by total while 80 is kept; a null frete or
    // desconto becomes 0; an unknown customer 9 or a null one becomes 0.
    const Case cases[] = {
        {101, "1", "0", "null", "null", Rows{{"40", "150.5", "150.5", "0", "0"}}},
        // Customer 2 is still pending in the app: it is imported first, as ERP customer 1.
        {102, "2", "null", "12", "3", Rows{{"1", "150.5", "150.5", "12", "3"}}},
        {103, "9", "80", "0", "0", Rows{{"0", "80", "150.5", "0", "0"}}},
        {104, "null", "-1", "null", "5", Rows{{"0", "150.5", "150.5", "0", "5"}}},
    };
    for (const Case& c : cases) {
        app.exec(
            "insert into pedido (codigo, cliente, data, hora, datahora_recebido, total, total_produto, "
            "frete, "
            "desconto) values (" +
            std::to_string(c.codigo) + ", " + c.cliente +
            ", '2024-03-01', '14:07:09', '2024-03-01 14:10:00', 150.5, " + c.totalProduto + ", " + c.frete +
            ", " + c.desconto + ")");
    }
    // Order 105 matches ERP order 50 through id_integracao, so it is only marked, and nothing is
    // built from its few columns.
    app.exec("insert into pedido (codigo, cliente, total) values (105, 1, 1)");

    const Lines log = logOf([&] { importOrders(); });

    // ERP order 50 holds the auto_increment, so the new orders take 51 to 54 in app codigo order.
    int erpCodigo = 51;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codigo);
        const std::string codigo = std::to_string(erpCodigo++);
        EXPECT_EQ(
            erp.rows(
                "select cliente, total_produto, total, frete, desconto from pedido where id_integracao = " +
                std::to_string(c.codigo) + " and codigo = " + codigo),
            c.erp);
        EXPECT_EQ(
            erp.rows("select mensagem, movimento from chat where movimento = " + codigo),
            (Rows{{"EI, TEMOS UMA NOVA VENDA GERADA PELO APP. DA UMA CONFERIDA NO PEDIDO CODIGO " + codigo,
                   codigo}}));
        EXPECT_EQ(app.rows("select sincronizado, id_interno from pedido where codigo = " +
                           std::to_string(c.codigo)),
                  (Rows{{"S", codigo}}));
    }
    // The order the ERP already held is only marked with its number.
    EXPECT_EQ(erp.rows("select codigo, status, cliente from pedido where id_integracao = 105"),
              (Rows{{"50", "F", "NULL"}}));
    EXPECT_EQ(erp.rows("select movimento from chat order by movimento"),
              (Rows{{"51"}, {"52"}, {"53"}, {"54"}}));
    EXPECT_EQ(app.rows("select sincronizado, id_interno from pedido where codigo = 105"),
              (Rows{{"S", "50"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from cliente order by codigo"),
              (Rows{{"1", "1", "40"}, {"2", "1", "1"}}));
    EXPECT_EQ(erp.rows("select codigo, razao, id_internet, sincronizado from cliente"),
              (Rows{{"1", "Nova", "2", "1"}}));
    Lines expected{"RECEBENDO DADOS DE pedido"};
    // The customer import's two lines come just before the second order's lines, because order 102
    // is the one whose customer is pending.
    for (int i = 0; i < 4; ++i) {
        if (i == 1) {
            expected.push_back("RECEBENDO DADOS DE cliente");
            expected.push_back("cliente RECEBIDO COM SUCESSO.");
        }
        expected.push_back("Pedido sincronizado. " + std::string(kMoments) + m_stamp);
        expected.push_back("Item sincronizado. " + std::string(kMoments) + m_stamp);
    }
    expected.push_back("pedido RECEBIDO COM SUCESSO.");
    EXPECT_EQ(log, expected);
}

// A failure in an order's chain cancels that order with the reason, quotes and backslashes kept, and
// the import goes on with the next order.
TEST_F(InboundOrder, AFailingChainCancelsTheOrderAndLetsTheNextThrough) {
    app.exec("delete from items_pedido");
    app.exec("delete from pedido_fotos");
    // Order 100 becomes 202, and all three orders use condition 99, which items_condicao lacks.
    // The ERP rows show that such an order gets a single installment of its whole soma, due on the
    // host's date, as order 202's 10 does. Orders 200 and 201 have soma 13, which the installment
    // trigger refuses.
    app.script(R"(
insert into pedido (codigo, cliente, data, hora, datahora_recebido, status, condicao, soma, total, sincronizado)
  values (200, 1, '2024-03-01', '14:07:09', '2024-03-01 14:10:00', 'A', 99, 13, 13, 'N'),
         (201, 1, '2024-03-01', '14:07:09', '2024-03-01 14:10:00', 'A', 99, 13, 13, 'N');
update pedido set codigo = 202, condicao = 99, soma = 10 where codigo = 100;
insert into items_pedido (codigo, pedido, produto, quantidade) values (1, 200, 10, 1), (2, 200, 666, 1),
  (3, 201, 10, 1), (4, 202, 10, 1);
insert into pedido_fotos (codigo, pedido, foto) values (1, 200, x'01'), (2, 201, x'02');
)");
    // After SQL's own escaping the message equals itemError: the doubled quote becomes one quote,
    // and the four backslashes in the C++ source become two in SQL and then one.
    erp.exec(
        "create trigger recusa_item before insert on items_pedido for each row if new.produto = 666 then "
        "signal sqlstate '45000' set message_text = 'item \"recusado\" d''ajuda \\\\ fim'; end if");
    erp.exec(
        "create trigger recusa_parcela before insert on parcelas_pedido for each row if new.valor = 13 then "
        "signal sqlstate '45000' set message_text = 'parcela recusada'; end if");
    const std::string itemError = "item \"recusado\" d'ajuda \\ fim";
    const std::string cancelled = "CANCELADO PELO MONITOR POR CONTER ALGUM ERRO. Erro:";

    const Lines log = logOf([&] { importOrders(); });

    // Cancelled orders keep their ERP row with status C and the reason after the fixed prefix,
    // with quotes and backslash intact.
    EXPECT_EQ(erp.rows("select codigo, id_integracao, status, observacao from pedido order by codigo"),
              (Rows{{"1", "200", "C", cancelled + itemError},
                    {"2", "201", "C", cancelled + "Erro ao gerar parcela:parcela recusada"},
                    {"3", "202", "A", "NULL"}}));
    // Order 200 keeps item 1, stored before the refusal, and its photo is never written because
    // the chain stops at the failing part. Order 201's item and photo went in before its
    // installment failed.
    EXPECT_EQ(erp.rows("select codigo, pedido, produto from items_pedido order by codigo"),
              (Rows{{"1", "1", "10"}, {"3", "2", "10"}, {"4", "3", "10"}}));
    EXPECT_EQ(erp.rows("select codigo, pedido from pedido_fotos"), (Rows{{"2", "2"}}));
    EXPECT_EQ(erp.rows("select pedido, parcela, valor, vencimento from parcelas_pedido"),
              (Rows{{"3", "1", "10", hostDate()}}));
    // Only the order that went through whole gets a chat message, yet all three get a log row.
    EXPECT_EQ(erp.rows("select movimento from chat"), (Rows{{"3"}}));
    EXPECT_EQ(erp.rows("select acao from log"), (Rows{{"I PEDIDO APP"}, {"I PEDIDO APP"}, {"I PEDIDO APP"}}));
    // Cancelled orders are still marked S in the app with their ERP codigo, so they are not
    // imported again; both items of order 200 stay N, even item 1 that is in the ERP.
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from pedido order by codigo"),
              (Rows{{"200", "S", "1"}, {"201", "S", "2"}, {"202", "S", "3"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado from items_pedido order by codigo"),
              (Rows{{"1", "N"}, {"2", "N"}, {"3", "S"}, {"4", "S"}}));
    const std::string note = "Pedido sincronizado. " + std::string(kMoments) + m_stamp;
    const std::string items = "Item sincronizado. " + std::string(kMoments) + m_stamp;
    // The item failure writes two lines, the item import's own and the order's; the installment
    // failure writes only the order's line, after that order's item note.
    EXPECT_EQ(log,
              (Lines{"RECEBENDO DADOS DE pedido", note, "RECEBENDO items_pedido erro: " + itemError,
                     "gravando tabela items_pedido . cod pedido a gravar: 1 codigo externo: 200 " + itemError,
                     note, items,
                     "gravando tabela parcelas_pedido . cod pedido a gravar: 2 codigo externo: 201 Erro ao "
                     "gerar parcela:parcela recusada",
                     note, items, "pedido RECEBIDO COM SUCESSO."}));
}

// A failure that ends the table's import after the order was stored undoes the order: it stays
// pending in the app and the next run imports it whole.
TEST_F(InboundOrder, AFailureAfterTheStoreRollsTheOrderBack) {
    // The trigger lets every monitor line through except the order's note, which begins with
    // 'Pedido'.
    erp.exec(
        "create trigger recusa_nota before insert on log_monitor for each row if new.descricao like "
        "'Pedido%' "
        "then signal sqlstate '45000' set message_text = 'nota recusada'; end if");
    Lines log = logOf([&] { importOrders(); });
    // This failure line shows 0 as the order number and has no codigo externo part, unlike
    // failures inside the chain.
    EXPECT_EQ(log, (Lines{"RECEBENDO DADOS DE pedido",
                          "gravando tabela pedido . cod pedido a gravar: 0 nota recusada"}));
    EXPECT_EQ(erp.rows("select codigo from pedido"), Rows{});
    EXPECT_EQ(app.rows("select sincronizado, id_interno from pedido"), (Rows{{"N", "NULL"}}));

    erp.exec("drop trigger recusa_nota");
    erp.exec("delete from log_monitor");
    log = logOf([&] { importOrders(); });
    EXPECT_EQ(log, importedLines());
    // Order 2, not 1: the first run's rolled-back insert used up auto_increment value 1, which a
    // rollback does not give back.
    expectWholeOrder("2");
    expectNote();
}

// The program's ERP session is killed while it inserts the order's item: nothing of the order stays,
// the app order stays pending, and the next run imports it whole.
TEST_F(InboundOrder, ALostConnectionLeavesNothingOfTheOrder) {
    // Each item insert sleeps 5 s, so the import can be caught in the middle of its item and its
    // session found in the 'User sleep' state.
    erp.exec("create trigger demora before insert on items_pedido for each row set @x = sleep(5)");
    std::jthread import([&] { importOrders(); });
    std::vector<std::vector<std::string>> sleeping;
    // Polls up to 500 times at 20 ms, about 10 s, and filters on this test's database so that no
    // other session is picked.
    for (int i = 0; i < 500 && sleeping.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleeping = erp.rows("select ID from information_schema.PROCESSLIST where DB = " +
                            erp.connection().quote(erp.name()) + " and STATE = 'User sleep'");
    }
    ASSERT_EQ(sleeping.size(), 1u);
    // Killing that session drops the import's ERP session inside its transaction; the jthread is
    // joined before any table is read.
    erp.kill(std::stoull(sleeping[0][0]));
    import.join();

    for (const char* table : {"pedido", "items_pedido", "pedido_fotos", "parcelas_pedido", "log", "chat"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(erp.rows(std::string("select * from ") + table), Rows{});
    }
    EXPECT_EQ(app.rows("select sincronizado, id_interno from pedido"), (Rows{{"N", "NULL"}}));
    // The failure line names the connection con and order 1, and no success line follows, so the
    // table's import ends there.
    EXPECT_EQ(logLines(),
              (Lines{"RECEBENDO DADOS DE pedido",
                     "gravando tabela items_pedido . cod pedido a gravar: 1 The connection con was lost "
                     "inside a transaction; it must be rolled back first"}));

    erp.exec("drop trigger demora");
    erp.exec("delete from log_monitor");
    const Lines log = logOf([&] { importOrders(); });
    EXPECT_EQ(log, importedLines());
    // Order 2 for the same reason as after a rolled-back store: the lost insert used up value 1.
    expectWholeOrder("2");
    expectNote();
}

// In chunks, a refused app order marker is met after the chunk's orders went to the ERP: they stay
// there, whole and once, the refused order and those after it stay pending, the failure line names
// the refused order, and the next cycle only marks them.
TEST_F(InboundOrder, ARefusedOrderMarkerInAChunkLosesAndDoublesNothing) {
    useSetting("LOTE", "1000");
    // Order 101 joins order 100 in the chunk. recusas is MyISAM, so the trigger's decrement
    // survives the rollback of the refused update and the marker is refused only once.
    app.script(R"(
insert into pedido (codigo, cliente, data, hora, datahora_recebido, status, condicao, soma, empresa, usuario,
  setor, total, total_produto, sincronizado) values
  (101, 1, '2024-03-01', '14:07:09', '2024-03-01 14:10:00', 'A', 2, 60, 1, 3, 4, 60, 60, 'N');
insert into items_pedido (codigo, pedido, produto, quantidade, custo, sincronizado) values (2, 101, 10, 1, 9, 'N');
create table recusas (n int) engine=MyISAM;
insert into recusas values (1);
)");
    // Only the update that marks order 100 as S is refused, so the run's other updates go through.
    app.exec(
        "create trigger recusa_marcador before update on pedido for each row if old.codigo = 100 and "
        "new.sincronizado = 'S' and (select n from recusas) > 0 then update recusas set n = n - 1; "
        "signal sqlstate '45000' set message_text = 'marcador recusado'; end if");
    importOrders();
    // Both orders stay in the ERP with one item each, while both app orders are left N with no
    // id_interno: the refusal of order 100's marker leaves 101 pending too.
    EXPECT_EQ(erp.rows("select codigo, id_integracao, status from pedido order by codigo"),
              (Rows{{"1", "100", "A"}, {"2", "101", "A"}}));
    EXPECT_EQ(erp.rows("select pedido, count(*) from items_pedido group by pedido order by pedido"),
              (Rows{{"1", "1"}, {"2", "1"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from pedido order by codigo"),
              (Rows{{"100", "N", "NULL"}, {"101", "N", "NULL"}}));
    // The failure line gives ERP order 1, the refused one, under the parcelas_pedido label.
    EXPECT_EQ(logLines().back(),
              "gravando tabela parcelas_pedido . cod pedido a gravar: 1 marcador recusado");

    // The second run finds both orders through id_integracao and only marks them: no third ERP
    // order appears, and chat still holds one message per order.
    importOrders();
    EXPECT_EQ(erp.rows("select codigo, id_integracao, status from pedido order by codigo"),
              (Rows{{"1", "100", "A"}, {"2", "101", "A"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from pedido order by codigo"),
              (Rows{{"100", "S", "1"}, {"101", "S", "2"}}));
    EXPECT_EQ(erp.rows("select movimento from chat order by movimento"), (Rows{{"1"}, {"2"}}));
}

// A fault of the set-up, not of the order (a missing table, a renamed column, a refused privilege),
// leaves the order pending with nothing of it in the ERP; once mended, the order arrives whole.
struct SetupFault {
    const char* name;
    const char* label;
    // Statements that break and later mend each side; an empty string means no statement for that
    // side.
    const char* erpBreak;
    const char* appBreak;
    const char* erpMend;
    const char* appMend;
    bool limitedUser;  // the service's user may not insert installments
    // A fragment that the failure line must contain somewhere, not the whole line.
    const char* message;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const SetupFault& c, std::ostream* os) {
    *os << c.name;
}

// The renamed app column shows under the items_pedido label, because items take their description
// from produto's nome.
const SetupFault kSetupFaults[] = {
    {"MissingErpPhotoTable", "tabela pedido_fotos", "drop table pedido_fotos", "",
     "create table pedido_fotos (codigo int auto_increment primary key, pedido int, foto longblob, legenda "
     "varchar(60)) engine=InnoDB",
     "", false, "pedido_fotos' doesn't exist"},
    {"RenamedAppColumn", "tabela items_pedido", "",
     "alter table produto change nome nome_produto varchar(80)", "",
     "alter table produto change nome_produto nome varchar(80)", false, "Unknown column 'produto.nome'"},
    {"InstallmentsNotGranted", "tabela parcelas_pedido", "", "", "", "", true, "INSERT command denied"},
};

class InboundSetupFault : public InboundOrder, public ::testing::WithParamInterface<SetupFault> {
  protected:
    // Errors are ignored so that teardown never throws; the user exists only after useLimitedUser
    // has run.
    ~InboundSetupFault() override {
        try {
            erp.exec("drop user if exists '" + limitedUser() + "'@'%'");
        } catch (const std::exception&) {
        }
    }

    // substr(6, 12) takes up to 12 characters of the ERP database name after its first six, which
    // gives each test database its own user; a name shorter than six characters would make substr
    // throw std::out_of_range.
    std::string limitedUser() const { return "shub_lim_" + erp.name().substr(6, 12); }

    // Points the service at a user with every privilege on both databases but INSERT on parcelas_pedido.
    void useLimitedUser() {
        const std::string user = "'" + limitedUser() + "'@'%'";
        erp.exec("create user if not exists " + user + " identified by 'limitado'");
        erp.exec("grant all on `" + app.name() + "`.* to " + user);
        // Grants are given table by table from the ERP's information_schema list: parcelas_pedido
        // alone gets only SELECT, so every other write of the chain works and only the installment
        // insert is denied.
        for (const auto& row :
             erp.rows("select table_name from information_schema.tables where table_schema = '" + erp.name() +
                      "'")) {
            erp.exec(std::string(row[0] == "parcelas_pedido" ? "grant select" : "grant all") + " on `" +
                     erp.name() + "`.`" + row[0] + "` to " + user);
        }
        // Both module connections are dropped before their credentials change, so the import's
        // next statements run as the limited user, as the expected denial shows.
        for (db::Connection* c : {&module->con, &module->con_externo}) {
            c->disconnect();
            c->setUser(limitedUser());
            c->setPassword("limitado");
        }
    }

    void useFullUser() {
        // server.point gives each connection back its full credentials and database: con gets the
        // ERP's, con_externo the app's.
        for (db::Connection* c : {&module->con, &module->con_externo}) {
            c->disconnect();
            server.point(*c, c == &module->con ? erp.name() : app.name());
        }
    }
};

TEST_P(InboundSetupFault, LeavesTheOrderPendingUntilMended) {
    const SetupFault& c = GetParam();
    // An empty statement is skipped; only the set-up side that the case names is broken.
    if (*c.erpBreak) {
        erp.exec(c.erpBreak);
    }
    if (*c.appBreak) {
        app.exec(c.appBreak);
    }
    if (c.limitedUser) {
        useLimitedUser();
    }
    Lines log = logOf([&] { importOrders(); });

    // pedido_fotos is left out because one case drops that table.
    for (const char* table : {"pedido", "items_pedido", "parcelas_pedido", "log", "chat"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(erp.rows(std::string("select * from ") + table), Rows{});
    }
    EXPECT_EQ(app.rows("select sincronizado, id_interno from pedido"), (Rows{{"N", "NULL"}}));
    // ASSERT rather than EXPECT, because log[1] is read next.
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "RECEBENDO DADOS DE pedido");
    // The line must start with the case's label and order 1, with no codigo externo part, and
    // carry the server's fragment somewhere after that.
    const std::string failure = "gravando " + std::string(c.label) + " . cod pedido a gravar: 1 ";
    EXPECT_EQ(log[1].substr(0, failure.size()), failure);
    EXPECT_NE(log[1].find(c.message), std::string::npos) << log[1];

    if (*c.erpMend) {
        erp.exec(c.erpMend);
    }
    if (*c.appMend) {
        app.exec(c.appMend);
    }
    // useFullUser runs in every case, not only the limited one, and points both connections back
    // to their databases.
    useFullUser();
    erp.exec("delete from log_monitor");
    log = logOf([&] { importOrders(); });
    EXPECT_EQ(log, importedLines());
    // Order 2 because the failed run's insert used auto_increment value 1.
    expectWholeOrder("2");
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Inbound, InboundSetupFault, ::testing::ValuesIn(kSetupFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// An order whose part fails half-way is cancelled with what was stored before the failure kept: the
// rows before the failing one stand in the ERP and are marked in the app; the failing row, those
// after it and the later parts are not there. The same at every chunk size.
struct PartFailure {
    const char* name;
    const char* appRows;     // items and photos of app order 100
    const char* erpTrigger;  // refuses a row in the ERP, or empty
    const char* label;
    const char* message;  // the start of the failure's message
    // The ERP rows expected afterwards: items and photos as codigo and pedido, installments as
    // pedido, parcela and vencimento.
    Rows items, photos, installments;
    Rows appItems, appPhotos;  // codigo, sincronizado
};

void PrintTo(const PartFailure& c, std::ostream* os) {
    *os << c.name;
}

// One item and one photo that both go through, for the case where the installments fail.
constexpr const char* kOneItemOnePhoto = R"(
insert into items_pedido (codigo, pedido, produto, quantidade) values (1, 100, 10, 1);
insert into pedido_fotos (codigo, pedido, foto) values (1, 100, x'01');
)";

// A null produto makes the item insert fail with an SQL syntax message instead of a trigger
// refusal, and the order ends the same way. When an item fails, no app item is marked, even item 1
// that is in the ERP; when a photo fails, the item and the photos stored before it are marked.
const PartFailure kPartFailures[] = {
    {"SecondItemWithoutProduct", R"(
insert into items_pedido (codigo, pedido, produto, quantidade) values (1, 100, 10, 1), (2, 100, null, 1),
  (3, 100, 10, 1);
insert into pedido_fotos (codigo, pedido, foto) values (1, 100, x'01');
)",
     "", "tabela items_pedido", "You have an error in your SQL syntax", Rows{{"1", "1"}}, Rows{}, Rows{},
     Rows{{"1", "N"}, {"2", "N"}, {"3", "N"}}, Rows{{"1", "N"}}},
    {"SecondItemRefused", R"(
insert into items_pedido (codigo, pedido, produto, quantidade) values (1, 100, 10, 1), (2, 100, 666, 1),
  (3, 100, 10, 1);
)",
     R"(create trigger recusa before insert on items_pedido for each row if new.produto = 666 then
  signal sqlstate '45000' set message_text = 'item recusado'; end if)",
     "tabela items_pedido", "item recusado", Rows{{"1", "1"}}, Rows{}, Rows{},
     Rows{{"1", "N"}, {"2", "N"}, {"3", "N"}}, Rows{}},
    {"SecondPhotoRefused", R"(
insert into items_pedido (codigo, pedido, produto, quantidade) values (1, 100, 10, 1);
insert into pedido_fotos (codigo, pedido, foto, legenda) values (1, 100, x'01', 'um'), (2, 100, x'02', 'recusada'),
  (3, 100, x'03', 'tres');
)",
     R"(create trigger recusa before insert on pedido_fotos for each row if new.legenda = 'recusada' then
  signal sqlstate '45000' set message_text = 'foto recusada'; end if)",
     "tabela pedido_fotos", "foto recusada", Rows{{"1", "1"}}, Rows{{"1", "1"}}, Rows{}, Rows{{"1", "S"}},
     Rows{{"1", "S"}, {"2", "N"}, {"3", "N"}}},
    {"SecondInstallmentRefused", kOneItemOnePhoto,
     R"(create trigger recusa before insert on parcelas_pedido for each row if new.parcela = 2 then
  signal sqlstate '45000' set message_text = 'parcela recusada'; end if)",
     "tabela parcelas_pedido", "Erro ao gerar parcela:parcela recusada", Rows{{"1", "1"}}, Rows{{"1", "1"}},
     Rows{{"1", "1", "2024-03-31"}}, Rows{{"1", "S"}}, Rows{{"1", "S"}}},
};

// Reuses InboundOrder's set-up: order 100 with condition 2 and its three installments.
class InboundPartFailure : public InboundOrder, public ::testing::WithParamInterface<PartFailure> {};

TEST_P(InboundPartFailure, CancelsTheOrderKeepingWhatWasStoredBefore) {
    const PartFailure& c = GetParam();
    // The set-up's item and photo are cleared so that only the case's rows exist.
    app.exec("delete from items_pedido");
    app.exec("delete from pedido_fotos");
    app.script(c.appRows);
    if (*c.erpTrigger) {
        erp.exec(c.erpTrigger);
    }
    const Lines log = logOf([&] { importOrders(); });

    // ASSERT, because the checks below read this single order's observacao.
    ASSERT_EQ(erp.rows("select codigo, status from pedido"), (Rows{{"1", "C"}}));
    const std::string note = erp.scalar("select observacao from pedido");
    const std::string cancelled =
        "CANCELADO PELO MONITOR POR CONTER ALGUM ERRO. Erro:" + std::string(c.message);
    // Only the prefix is compared, since the stored reason may go on past the case's fragment.
    EXPECT_EQ(note.substr(0, cancelled.size()), cancelled);
    EXPECT_EQ(erp.rows("select codigo, pedido from items_pedido order by codigo"), c.items);
    EXPECT_EQ(erp.rows("select codigo, pedido from pedido_fotos order by codigo"), c.photos);
    EXPECT_EQ(erp.rows("select pedido, parcela, vencimento from parcelas_pedido order by parcela"),
              c.installments);
    // A cancelled order gets its log row but no chat message.
    EXPECT_EQ(erp.rows("select movimento from chat"), Rows{});
    EXPECT_EQ(erp.rows("select acao from log"), (Rows{{"I PEDIDO APP"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado, id_interno from pedido"), (Rows{{"100", "S", "1"}}));
    EXPECT_EQ(app.rows("select codigo, sincronizado from items_pedido order by codigo"), c.appItems);
    EXPECT_EQ(app.rows("select codigo, sincronizado from pedido_fotos order by codigo"), c.appPhotos);

    // The full reason is taken from after 'Erro:' (5 characters) in the stored note and reused to
    // build the exact lines.
    const std::string message = note.substr(note.find("Erro:") + 5);
    Lines expected{"RECEBENDO DADOS DE pedido", "Pedido sincronizado. " + std::string(kMoments) + m_stamp};
    // An items failure takes the place of the item note. Every failure except the installments
    // also writes the part import's own line, whose table is the label with its 7-character
    // 'tabela ' prefix cut off.
    if (std::string(c.label) != "tabela items_pedido") {
        expected.push_back("Item sincronizado. " + std::string(kMoments) + m_stamp);
    }
    if (std::string(c.label) != "tabela parcelas_pedido") {
        expected.push_back("RECEBENDO " + std::string(c.label).substr(7) + " erro: " + message);
    }
    expected.push_back("gravando " + std::string(c.label) + " . cod pedido a gravar: 1 codigo externo: 100 " +
                       message);
    expected.push_back("pedido RECEBIDO COM SUCESSO.");
    EXPECT_EQ(log, expected);
}

INSTANTIATE_TEST_SUITE_P(Inbound, InboundPartFailure, ::testing::ValuesIn(kPartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A pending order whose time of day is a negative TIME, legal in the app's column, is read and
// imported like any other.
TEST_F(InboundOrder, ANegativeTimeOfDayIsImportedAsItStands) {
    // TIME allows negative values, so the app column stores '-01:00:00' as it is.
    app.exec("update pedido set hora = '-01:00:00'");
    const Lines log = logOf([&] { importOrders(); });
    EXPECT_EQ(log.back(), "pedido RECEBIDO COM SUCESSO.");
    EXPECT_EQ(erp.rows("select hora, status from pedido"), (Rows{{"-01:00:00", "A"}}));
    // The note prints the time after the date as it is stored, sign included.
    EXPECT_NE(erp.scalar("select obs from log").find("Criado: 01/03/2024 -01:00:00 - Enviado"),
              std::string::npos);
}

}  // namespace
}  // namespace synchub::test
