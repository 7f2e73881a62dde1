#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "db/Error.h"
#include "service/LogRetention.h"
#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

using Lines = std::vector<std::string>;

// The company check passes (no row for the company), so the whole cycle runs.
constexpr std::string_view kParametros = kParametrosDdl;

class LogRetentionTest : public SyncFixture {
  protected:
    // `count` rows dated `daysAgo` days before the server's date, described "<daysAgo>".
    void addRows(int daysAgo, int count) {
        std::string sql = "insert into log_monitor (data, hora, monitor, descricao) values ";
        for (int i = 0; i < count; ++i) {
            sql += std::string(i ? "," : "") + "(current_date - interval " + std::to_string(daysAgo) +
                   " day, current_time, 'QUARVEX', '" + std::to_string(daysAgo) + "')";
        }
        erp.exec(sql);
    }
    // How many rows each age has, oldest first ("<days> <count>").
    Lines ages() {
        Lines out;
        for (const auto& row : erp.rows("select descricao, count(*) from log_monitor group by descricao "
                                        "order by min(data) is null, min(data)"))
            out.push_back(row[0] + " " + row[1]);
        return out;
    }
};

TEST_F(LogRetentionTest, DeletesOnlyRowsOlderThanTheDaysInBatches) {
    struct Case {
        int days;
        std::int64_t batch;
        std::uint64_t deleted;
        Lines left;
    };
    // 2500 rows of 40 days, 7 of 31, 5 of 30, 3 of today, 2 without a date.
    const Case cases[] = {
        {30, 1000, 2507, {"30 5", "0 3", "NULL 2"}},       // three full batches and a short one
        {30, 2507, 2507, {"30 5", "0 3", "NULL 2"}},       // a full batch, then one that finds nothing
        {31, 1, 2500, {"31 7", "30 5", "0 3", "NULL 2"}},  // row by row
        {40, 1000, 0, {"40 2500", "31 7", "30 5", "0 3", "NULL 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " days, batches of " + std::to_string(c.batch));
        erp.exec("delete from log_monitor");
        addRows(40, 2500);
        addRows(31, 7);
        addRows(30, 5);
        addRows(0, 3);
        erp.exec("insert into log_monitor (data, descricao) values (null, 'NULL'), (null, 'NULL')");
        const auto before = module->con.statementCount();
        EXPECT_EQ(service::deleteOldLogRows(module->con, c.days, c.batch), c.deleted);
        EXPECT_EQ(ages(), c.left);
        EXPECT_EQ(module->con.statementCount() - before, c.deleted / c.batch + 1);
    }
}

TEST_F(LogRetentionTest, TheCycleCleansAtItsFirstRunThenOnceADay) {
    erp.script(kParametros);
    // 0 keeps every row, however old.
    addRows(400, 2);
    module->TimerTimer();
    EXPECT_EQ(erp.scalar("select count(*) from log_monitor where data < current_date"), "2");

    useSetting("LOGDIAS", "10");
    addRows(11, 3);
    addRows(10, 1);
    module->TimerTimer();
    EXPECT_EQ(erp.scalar("select group_concat(descricao) from log_monitor where data < current_date"), "10");
    EXPECT_NE(std::find(events().begin(), events().end(), "log_monitor: 5 rows older than 10 days deleted"),
              events().end());

    // Not again the same day: the rows wait.
    addRows(12, 1);
    clock.advance(service::LogRetention::kDayMs - 1);
    module->TimerTimer();
    EXPECT_EQ(erp.scalar("select count(*) from log_monitor where data < current_date"), "2");
    clock.advance(1);
    module->TimerTimer();
    EXPECT_EQ(erp.scalar("select group_concat(descricao) from log_monitor where data < current_date"), "10");
    // The clean-up writes nothing of its own to the monitor log when it succeeds.
    for (const std::string& line : logLines())
        EXPECT_EQ(line.find("LIMPANDO"), std::string::npos) << line;
}

TEST_F(LogRetentionTest, AFailureIsLoggedAndTriedAgainAtTheNextCycle) {
    erp.exec(
        "create trigger no_delete before delete on log_monitor for each row "
        "signal sqlstate '45000' set message_text = 'log kept'");
    useSetting("EMPRESA", "1");
    useSetting("LOGDIAS", "1");
    addRows(5, 1);
    module->TimerTimer();  // no parametros: the cycle stops at its check and cleans nothing
    EXPECT_EQ(logLines().back(),
              "CONECTANDO TABELA PARAMETROS erro: Table '" + erp.name() + ".parametros' doesn't exist");
    erp.script(kParametros);
    module->TimerTimer();
    EXPECT_EQ(logLines().back(), "LIMPANDO LOG_MONITOR erro: log kept");
    EXPECT_TRUE(module->Timer.enabled());
    erp.exec("drop trigger no_delete");
    module->TimerTimer();
    EXPECT_EQ(erp.scalar("select count(*) from log_monitor where data < current_date"), "0");
}

}  // namespace
}  // namespace synchub::test
