// The order lane: between cycles, the imports and the status return, when one statement per database
// finds something for them; an idle tick writes nothing.
#include <string>
#include <vector>

#include "inbound_fixture.h"

namespace synchub::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class OrderLane : public InboundFixture {
  protected:
    // Statements one tick sends to each database.
    std::pair<std::uint64_t, std::uint64_t> tick() {
        const auto erpBefore = module->erpStatements();
        const auto appBefore = module->appStatements();
        module->TimerPedidosTimer();
        return {module->erpStatements() - erpBefore, module->appStatements() - appBefore};
    }
};

TEST_F(OrderLane, IdleTickAsksOneStatementPerDatabaseAndWritesNothing) {
    const auto [erpStatements, appStatements] = tick();
    EXPECT_EQ(erpStatements, 1u);
    EXPECT_EQ(appStatements, 1u);
    EXPECT_EQ(logLines(), std::vector<std::string>{});
    EXPECT_TRUE(module->TimerPedidos.enabled());
}

TEST_F(OrderLane, TickRunsOnlyTheStepsThatHaveWork) {
    app.exec("insert into cliente (codigo, razao, fantasia, sincronizado) values (900, 'Nova', 'Nova', 0)");

    tick();

    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"RECEBENDO DADOS DE cliente", "cliente RECEBIDO COM SUCESSO."}));
    EXPECT_EQ(erp.rows("select count(*) from cliente where id_internet = 900"), (Rows{{"1"}}));
    // Nothing left: the next tick is idle again.
    const auto [erpStatements, appStatements] = tick();
    EXPECT_EQ(erpStatements + appStatements, 2u);
}

// A row refused for its own data waits for the next cycle: the lane neither retries it nor wakes for it.
TEST_F(OrderLane, RowRefusedBeforeWaitsForTheCycle) {
    erp.exec(
        "create trigger recusa before insert on cliente for each row signal sqlstate '45000' set "
        "message_text = 'recusado'");
    app.exec("insert into cliente (codigo, razao, fantasia, sincronizado) values (901, 'X', 'X', 0)");
    module->Recebesincronizmo("cliente", "id_internet");
    const auto refusedLines = logLines().size();
    ASSERT_GT(refusedLines, 1u);

    const auto [erpStatements, appStatements] = tick();
    EXPECT_EQ(erpStatements + appStatements, 2u);
    EXPECT_EQ(logLines().size(), refusedLines);
}

}  // namespace
}  // namespace synchub::test
