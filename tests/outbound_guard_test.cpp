// An ERP row edited after the export read it, before its marker: the marker stays pending and the
// next export carries the new version. The office's edit is made by a trigger on the app table, so
// that it lands while the export writes the app row.
#include <string>
#include <vector>

#include "outbound_case.h"

namespace synchub::test {
namespace {

class OutboundGuard : public SyncFixture {
  protected:
    // An edit of the ERP row behind each app row that `appTable` receives, where `where` finds it.
    void editDuringWrite(const std::string& appTable, const std::string& edit, const std::string& where) {
        for (const char* event : {"insert", "update"})
            app.exec(std::string("create trigger office_") + event + " after " + event + " on " + appTable +
                     " for each row update " + erp.name() + "." + appTable + " set " + edit + " where " +
                     where);
    }
    // Both databases empty again, for the next case.
    void clear() {
        for (TestDatabase* db : {&erp, &app}) {
            for (const auto& table :
                 db->rows("show tables where Tables_in_" + db->name() + " <> 'log_monitor'"))
                db->exec("drop table `" + table[0] + "`");
        }
    }
    void stopEditing() {
        app.exec("drop trigger office_insert");
        app.exec("drop trigger office_update");
    }
};

// Which changes count: any the app could see, in any column kind; a float's digits beyond those the
// server sends, and the marker alone, do not.
TEST_F(OutboundGuard, ChangesTheAppCouldSeeKeepTheRowPending) {
    struct Case {
        const char* edit;
        bool pending;
    };
    const Case cases[] = {
        {"nome = 'ABC'", true},         // letter case, under a case-blind collation
        {"nome = 'abc '", true},        // a trailing blank
        {"nome = null", true},          //
        {"preco = 1.25", true},         // float
        {"preco = 1.1000001", false},   // beyond the digits a float is sent with
        {"valor = 0.2", true},          // double
        {"data = '2024-01-02'", true},  // date
        {"obs = 'cão'", true},          // an accent, in a latin1 column
        {"sincronizado = 'N'", false},  // the marker alone
    };
    // Transactional tables are locked, read again and compared; the others compare in the UPDATE.
    for (const std::string engine : {"InnoDB", "MyISAM"})
        for (const Case& c : cases) {
            SCOPED_TRACE(engine + ": " + c.edit);
            clear();
            erp.script(R"(
            create table cidade (codigo int primary key, nome varchar(20) collate utf8mb4_general_ci, preco float,
                                 valor double, data date, obs varchar(20) character set latin1, sincronizado char(1))
                                 engine = )" +
                       engine + R"(;
            insert into cidade values (1, 'abc', 1.1, 0.1, '2024-01-01', 'ção', 'N'),
                                      (2, 'x', 1, 1, '2024-01-01', 'a', 'N');)");
            app.script(R"(
            create table cidade (codigo int primary key, nome varchar(20), preco float, valor double, data date,
                                 obs varchar(20), sincronizado char(1));)");
            editDuringWrite("cidade", std::string(c.edit) + ", sincronizado = 'N'",
                            "codigo = new.codigo and new.codigo = 1");

            module->Enviasincronizmo("cidade", false);
            EXPECT_EQ(erp.rows("select codigo, sincronizado from cidade order by codigo"),
                      (Rows{{"1", c.pending ? "N" : "S"}, {"2", "S"}}));

            stopEditing();
            module->Enviasincronizmo("cidade", false);
            const char* columns = "select codigo, nome, preco, valor, data, obs from cidade order by codigo";
            EXPECT_EQ(app.rows(columns), erp.rows(columns));
            EXPECT_EQ(erp.rows("select sincronizado from cidade order by codigo"), (Rows{{"S"}, {"S"}}));
        }
}

// Every export that marks its rows guards its marker the same way.
TEST_F(OutboundGuard, EveryMarkedTableKeepsAnEditedRowPending) {
    struct Case {
        const char* tabela;
        bool foto;
        std::string erpSchema;
        const char* appSchema;
        const char* edit;
        const char* where;  // the ERP row behind an app row `new`
        const char* marker;
        Rows pending, done;
        const char* appQuery;
        Rows edited;
    };
    const Case cases[] = {
        {"produto",
         false,
         kProdutoDescricoes + R"(
            create table produto (codigo int primary key, nome varchar(20), custo1 double, marca int, modelo int,
                                  grupo int, unidade int, sincronizado char(1));
            insert into produto values (1, 'p', 2, 0, 0, 0, 0, 'N');)",
         "create table produto (codigo int primary key, nome varchar(20), precominimo double);",
         "nome = 'q', sincronizado = 'N'",
         "codigo = new.codigo and new.nome = 'p'",
         "select sincronizado from produto",
         {{"N"}},
         {{"S"}},
         "select codigo, nome from produto",
         {{"1", "q"}}},
        {"cliente",
         false,
         R"(create table bairro (codigo int primary key, nome varchar(20));
            create table cliente (codigo int primary key, razao varchar(20), fantasia varchar(20), bairro int,
                                  id_internet int, opcao varchar(20), sincronizado int);
            insert into cliente values (1, 'A', 'A', 0, 0, 'CLIENTE', 0);)",
         R"(create table cliente (codigo int auto_increment primary key, id_interno int, razao varchar(20),
                                  fantasia varchar(20), bairro varchar(20)) auto_increment = 31;)",
         "razao = 'Z', sincronizado = 0",
         "codigo = new.id_interno and new.razao = 'A'",
         "select id_internet, sincronizado from cliente",
         {{"0", "0"}},
         {{"31", "1"}},
         "select codigo, razao from cliente",
         {{"31", "Z"}}},
        {"items_tabela",
         false,
         R"(create table tabela_preco (codigo int primary key, descricao varchar(20), permitedesconto char(1),
                                       mostrarnoapp char(1));
            create table produto (codigo int primary key);
            create table items_tabela (codigo int primary key, tabela int, produto int, valor double,
                                       sincronizado char(1));
            insert into tabela_preco values (1, 'T', 'S', 'S');
            insert into produto values (5);
            insert into items_tabela values (1, 1, 5, 9.5, 'N');)",
         R"(create table items_tabela (id int auto_increment primary key, codigo int, tabela int, produto int,
                                       valor double, descricao varchar(20));)",
         "valor = 10, sincronizado = 'N'",
         "tabela = new.tabela and produto = new.produto and new.valor = 9.5",
         "select sincronizado from items_tabela",
         {{"N"}},
         {{"S"}},
         "select tabela, produto, valor from items_tabela",
         {{"1", "5", "10"}}},
        {"fotos",
         true,
         R"(create table fotos (codigo int primary key, produto int, imagem blob, sincronizado char(1));
            insert into fotos values (1, 10, 'a', 'N');)",
         "create table fotos (codigo int primary key, produto int, imagem longblob);",
         "imagem = 'b', sincronizado = 'N'",
         "codigo = new.codigo and new.imagem = 'a'",
         "select sincronizado from fotos",
         {{"N"}},
         {{"S"}},
         "select codigo, imagem from fotos",
         {{"1", "b"}}},
        {"usuario",
         false,
         R"(create table usuario (codigo int primary key, nome varchar(20), sincronizado char(1));
            create table cliente (codigo int primary key, usuario int, opcao varchar(20), tabela_preco int,
                                  desconto_maximo double);
            insert into usuario values (1, 'u', 'N');
            insert into cliente values (9, 1, 'FUNCIONARIO', 3, 5);)",
         "create table usuario (codigo int primary key, nome varchar(20), tabela_preco int);",
         "nome = 'w', sincronizado = 'N'",
         "codigo = new.codigo and new.nome = 'u'",
         "select sincronizado from usuario",
         {{"N"}},
         {{"S"}},
         "select codigo, nome, tabela_preco from usuario",
         {{"1", "w", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tabela);
        clear();
        erp.script(c.erpSchema);
        app.script(c.appSchema);
        editDuringWrite(c.tabela, c.edit, c.where);

        module->Enviasincronizmo(c.tabela, c.foto);
        EXPECT_EQ(erp.rows(c.marker), c.pending);

        stopEditing();
        module->Enviasincronizmo(c.tabela, c.foto);
        EXPECT_EQ(erp.rows(c.marker), c.done);
        EXPECT_EQ(app.rows(c.appQuery), c.edited);
    }
}

// The customer import of the same cycle finds the exported customer whose marker was left pending and
// completes its key, but leaves it pending: the edit still reaches the app.
TEST_F(OutboundGuard, EditedCustomerStaysPendingThroughTheImportOfTheSameCycle) {
    erp.script(R"(create table bairro (codigo int primary key, nome varchar(20));
        create table cliente (codigo int auto_increment primary key, razao varchar(20), fantasia varchar(20),
                              bairro int, id_internet int, opcao varchar(20), sincronizado int);
        insert into cliente values (1, 'A', 'A', 0, 0, 'CLIENTE', 0);)");
    app.script(
        R"(create table cliente (codigo int auto_increment primary key, id_interno int, razao varchar(20),
                                        fantasia varchar(20), bairro varchar(20), sincronizado int)
                  auto_increment = 31;)");
    editDuringWrite("cliente", "razao = 'Z', sincronizado = 0",
                    "codigo = new.id_interno and new.razao = 'A'");

    module->Enviasincronizmo("cliente", false);
    stopEditing();
    module->Recebesincronizmo("cliente", "id_internet");
    EXPECT_EQ(erp.rows("select codigo, razao, id_internet, sincronizado from cliente"),
              (Rows{{"1", "Z", "31", "0"}}));

    module->Enviasincronizmo("cliente", false);
    EXPECT_EQ(app.rows("select codigo, id_interno, razao from cliente"), (Rows{{"31", "1", "Z"}}));
    EXPECT_EQ(erp.rows("select codigo, id_internet, sincronizado from cliente"), (Rows{{"1", "31", "1"}}));
}

}  // namespace
}  // namespace synchub::test
