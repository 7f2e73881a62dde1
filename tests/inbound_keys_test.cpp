#include <gtest/gtest.h>

#include "inbound_fixture.h"

namespace synchub::test {
namespace {

// A write that the other side refuses once, as a lock wait timeout or a lost connection would: the
// counter lives in a MyISAM table, so the refusal does not roll its own decrement back.
std::string refuseOnce(const std::string& trigger, const std::string& table, const std::string& condition) {
    return "create table if not exists recusas (n int) engine=MyISAM;\n"
           "insert into recusas values (1);\n"
           "create trigger " +
           trigger + " before update on " + table + " for each row if " + condition +
           " and (select n from recusas) > 0 then update recusas set n = n - 1; "
           "signal sqlstate '45000' set message_text = 'recusado uma vez'; end if;\n";
}

using InboundKeys = InboundFixture;

// The customer is exported, its ERP marker is refused, and the import of the same cycle meets the
// app row: it is that ERP customer, not a new one.
TEST_F(InboundKeys, ACustomerWhoseErpMarkerFailedIsLinkedNotCreatedAgain) {
    erp.script(R"(
insert into bairro (codigo, nome) values (1, 'CENTRO');
insert into cliente (codigo, razao, fantasia, bairro, id_internet, sincronizado) values
  (10, 'Dez', 'D', 1, 0, 0), (11, 'Onze', 'O', 1, 0, 0);
)");
    erp.script(refuseOnce("recusa_marcador", "cliente", "new.codigo = 11"));
    // Row by row, the refusal meets the marker of that very customer after its app row was written.
    useSetting("LOTE", "1");
    const auto cycle = [&] {
        module->Enviasincronizmo("cliente", false);
        module->Recebesincronizmo("cliente", "id_internet");
    };
    cycle();
    erp.exec("drop trigger recusa_marcador");
    cycle();
    cycle();

    EXPECT_EQ(erp.rows("select codigo, id_internet, sincronizado from cliente order by codigo"),
              (Rows{{"10", "1", "1"}, {"11", "2", "1"}}));
    EXPECT_EQ(app.rows("select codigo, id_interno, sincronizado from cliente order by codigo"),
              (Rows{{"1", "10", "1"}, {"2", "11", "1"}}));
    EXPECT_EQ(logLines().at(1),
              "ENVIANDO cliente erro: Erro ao atualizar como sincronizado a tabela: cliente "
              "cliente: 11");
}

// An app customer whose id_interno names an ERP customer linked to another app customer is not that
// customer: it is created as before.
TEST_F(InboundKeys, AnIdInternoOfAnotherAppCustomerCreatesANewOne) {
    erp.exec(
        "insert into cliente (codigo, razao, bairro, id_internet, sincronizado) values (20, 'Vinte', 0, 7, "
        "1)");
    app.exec(
        "insert into cliente (codigo, razao, bairro, id_interno, sincronizado) values (8, 'Oito', '', 20, "
        "0)");

    module->Recebesincronizmo("cliente", "id_internet");

    EXPECT_EQ(erp.rows("select codigo, razao, id_internet from cliente order by codigo"),
              (Rows{{"20", "Vinte", "7"}, {"21", "Oito", "8"}}));
    EXPECT_EQ(app.rows("select codigo, id_interno, sincronizado from cliente"), (Rows{{"8", "21", "1"}}));
}

// An app city becomes exactly one ERP city, however its renumbering in the app was interrupted.
TEST_F(InboundKeys, AnAppCityIsCreatedOnceWhateverInterruptedItsRenumbering) {
    struct Case {
        const char* name;
        std::string erpBefore, appBefore;
        Rows erpCities;  // codigo, id_cidade
        Rows appCities;  // codigo, cod, sincronizado
    };
    const Case cases[] = {
        {"renumbering refused once",
         "",
         refuseOnce("recusa_renumerar", "cidade", "old.codigo = 9001"),
         {{"1", "3131"}},
         {{"1", "3131", "S"}}},
        {"crash between the ERP insert and the renumbering",
         "insert into cidade (codigo, nome, uf, id_cidade, sincronizado) values (20, 'Itaúna', 'MG', 3131, "
         "'S');",
         "",
         {{"20", "3131"}},
         {{"20", "3131", "S"}}},
        {"an ERP city with that code that the app already has is another city",
         "insert into cidade (codigo, nome, uf, id_cidade, sincronizado) values (20, 'Outra', 'MG', 3131, "
         "'S');",
         "insert into cidade (codigo, cod, nome, uf, sincronizado) values (20, 3131, 'Outra', 'MG', 'S');",
         {{"20", "3131"}, {"21", "3131"}},
         {{"20", "3131", "S"}, {"21", "3131", "S"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        erp.exec("delete from cidade");
        erp.exec("alter table cidade auto_increment = 1");
        app.exec("delete from cidade");
        app.exec("drop trigger if exists recusa_renumerar");
        erp.script(c.erpBefore);
        app.script(c.appBefore);
        app.exec(
            "insert into cidade (codigo, cod, nome, uf, sincronizado) values (9001, 3131, 'Itaúna', 'MG', "
            "'N')");
        for (int run = 0; run < 3; ++run) {
            module->Recebesincronizmo("cidade", "codigo");
        }
        EXPECT_EQ(erp.rows("select codigo, id_cidade from cidade order by codigo"), c.erpCities);
        EXPECT_EQ(app.rows("select codigo, cod, sincronizado from cidade order by codigo"), c.appCities);
    }
}

}  // namespace
}  // namespace synchub::test
