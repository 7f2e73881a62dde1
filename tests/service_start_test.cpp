/*
 * Tests ServiceStart and Gravalog through the fixture's start helper. A good start writes one line
 * per connected side to log_monitor, closes both connections and arms the timer one interval
 * ahead. Failures split two ways: a bad integer setting escapes ServiceStart before anything
 * connects, while a connection-side failure is written to the monitor log. Gravalog must store any
 * text verbatim and raise the database error when the ERP cannot be reached.
 */
#include <gtest/gtest.h>

#include "db/Error.h"
#include "support/TestDatabase.h"

namespace synchub::test {
namespace {

using Lines = std::vector<std::string>;

class ServiceStart : public SyncFixture {};

TEST_F(ServiceStart, ConnectsBothLogsAndClosesThemAgain) {
    ASSERT_EQ(start(iniFor("EMPRESA=7\nTIPOMOVIMENTO=3\nHISTORICO=-4\nTABELACUSTO=2\nTEMPOQUARVEX=60000\n")),
              true);
    EXPECT_EQ(logLines(), (Lines{"Conectado interno", "Conectado externo"}));
    // Both log rows carry QUARVEX, today's date and an hour within 60 seconds of the server's
    // clock.
    EXPECT_EQ(
        erp.rows(
            "select monitor, data = current_date, abs(timestampdiff(second, timestamp(current_date, hora), "
            "now())) < 60 from log_monitor"),
        (std::vector<Lines>{{"QUARVEX", "1", "1"}, {"QUARVEX", "1", "1"}}));
    // Start-up leaves neither connection open; only the log writes needed them.
    EXPECT_FALSE(module->con.connected());
    EXPECT_FALSE(module->con_externo.connected());
    EXPECT_TRUE(module->Timer.enabled());
    EXPECT_EQ(module->Timer.interval(), 60000);
    EXPECT_EQ(module->Timer.dueAt(), clock.nowMs() + 60000);  // no cycle at start
    const service::Settings& settings = module->serviceSettings();
    EXPECT_EQ(settings.empresa(), "7");
    EXPECT_EQ(settings.tipomovimento(), 3);
    EXPECT_EQ(settings.historico(), -4);
    EXPECT_EQ(settings.tabelacusto(), 2);
    // The step settings are copied from Settings; lote is 1000 because the file does not set it.
    const sync::StepSettings steps = module->settings();
    EXPECT_EQ(steps.empresa, "7");
    EXPECT_EQ(steps.tipomovimento, 3);
    EXPECT_EQ(steps.historico, -4);
    EXPECT_EQ(steps.tabelacusto, 2);
    EXPECT_EQ(steps.lote, 1000);
}

TEST_F(ServiceStart, CycleIntervalFromTempo) {
    struct Case {
        const char* line;
        std::int64_t interval;
    };
    const Case cases[] = {{"", 1800000},                // key missing: default 30 minutes
                          {"TEMPOQUARVEX=\n", 300000},  // present but empty: 5 minutes
                          {"TEMPOQUARVEX=abc\n", 300000},
                          {"TEMPOQUARVEX=0\n", 0},  // never ticks
                          {"tempoquarvex=1000\n", 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(start(iniFor(c.line)), true);
        EXPECT_EQ(module->Timer.interval(), c.interval);
        // With interval 0 the timer reports dueAt -1, so it never fires.
        EXPECT_EQ(module->Timer.dueAt(), c.interval > 0 ? clock.nowMs() + c.interval : -1);
    }
}

TEST_F(ServiceStart, NoIniFileUsesTheDefaults) {
    // Nothing answers as SYNCUSER on the local machine, so the log write of the failure fails too.
    bool started = true;
    // Without a file the defaults reach nobody, and writing that failure to the log fails too, so
    // db::Error escapes. The defaults are still stored and given to con before the throw.
    EXPECT_THROW(module->ServiceStart(started), db::Error);
    EXPECT_FALSE(started);
    const service::Settings& settings = module->serviceSettings();
    EXPECT_EQ(settings.text("HOST_I"), "");
    EXPECT_EQ(settings.text("BANCO_I"), "ERP");
    EXPECT_EQ(settings.text("PORTA_I"), "3306");
    EXPECT_EQ(settings.text("USUARIO_I"), "SYNCUSER");
    EXPECT_EQ(settings.text("SENHA_I"), "531862");
    EXPECT_EQ(settings.text("BANCO"), "ERP");
    EXPECT_EQ(settings.empresa(), "1");
    EXPECT_EQ(settings.tempo(), "1800000");
    EXPECT_EQ(module->con.database(), "ERP");
    EXPECT_EQ(module->con.user(), "SYNCUSER");
    EXPECT_FALSE(module->Timer.enabled());
}

TEST_F(ServiceStart, FailuresOfStartUp) {
    struct Case {
        const char* name;
        std::string extra;
        bool escapes;         // the failure leaves ServiceStart (event log)
        std::string escaped;  // its message, when it escapes
        Lines log;            // monitor log afterwards ("*" = any connection message)
    };
    // The four integer keys escape with an empty log, before any connection. A bad PORTA or a
    // refused user is logged after "Conectado interno", since the ERP side connected first.
    const Case cases[] = {
        {"bad SETOR", "SETOR=x\n", true, "'x' is not a valid integer value", {}},
        {"bad TIPOMOVIMENTO", "TIPOMOVIMENTO=1.5\n", true, "'1.5' is not a valid integer value", {}},
        {"bad HISTORICO", "HISTORICO=\n", true, "'' is not a valid integer value", {}},
        {"bad TABELACUSTO",
         "TABELACUSTO=9999999999\n",
         true,
         "'9999999999' is not a valid integer value",
         {}},
        {"bad PORTA", "PORTA=abc\n", false, "", {"Conectado interno", "'abc' is not a valid integer value"}},
        {"external refused", "USUARIO=nobody\n", false, "", {"Conectado interno", "*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        erp.exec("delete from log_monitor");
        // Later keys win nothing: the first occurrence counts, so the case's keys go first.
        std::string escaped;
        // Dropping the first ten characters removes the header, so the case's keys precede the
        // defaults and count.
        const auto result = start("[SYNCHUB]\n" + c.extra + iniFor().substr(10), &escaped);
        if (c.escapes) {
            EXPECT_FALSE(result.has_value());
            EXPECT_EQ(escaped, c.escaped);
            EXPECT_FALSE(module->con.connected());
        } else {
            EXPECT_EQ(result, false);
        }
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), c.log.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // "*" accepts any line holding the access-denied message for the user nobody.
            if (c.log[i] == "*") {
                EXPECT_NE(lines[i].find("Access denied for user 'nobody'"), std::string::npos) << lines[i];
            } else {
                EXPECT_EQ(lines[i], c.log[i]);
            }
        }
        EXPECT_FALSE(module->Timer.enabled());
    }
}

TEST_F(ServiceStart, InternalFailureIsLoggedThroughTheReopenedConnection) {
    // PORTA_I is not an integer: host and database are already assigned, so the log write reaches the ERP.
    ASSERT_EQ(start("[SYNCHUB]\nPORTA_I=x\n" + iniFor().substr(10)), false);
    // The conversion error is the only line; "Conectado interno" never appears.
    EXPECT_EQ(logLines(), (Lines{"'x' is not a valid integer value"}));
}

TEST_F(ServiceStart, InternalUnreachableFailureEscapesWhenItsLogFailsToo) {
    std::string escaped;
    // With port 1 the ERP connection fails, and so does logging that failure through it, so the
    // message escapes and log_monitor stays empty.
    const auto result = start("[SYNCHUB]\nPORTA_I=1\n" + iniFor().substr(10), &escaped);
    EXPECT_FALSE(result.has_value());
    EXPECT_NE(escaped.find("Can't connect to"), std::string::npos) << escaped;
    EXPECT_TRUE(logLines().empty());
}

class Gravalog : public SyncFixture {};

TEST_F(Gravalog, StoresEveryTextUnchanged) {
    // Quotes, backslashes, non-ASCII letters, a ":param" marker, a newline and the empty string
    // must each be stored exactly as given and in order.
    const Lines texts = {"Conectado interno", "it's",       "", "back\\slash \\' \"double\"",
                         "São João :param",   "multi\nline"};
    for (const auto& t : texts)
        module->Gravalog(t);
    EXPECT_EQ(logLines(), texts);
}

TEST_F(Gravalog, DatabaseDownRaisesTheMessageAndWritesNothing) {
    // Port 1 makes the write fail; the error's message must come out of Gravalog and no row may be
    // written.
    module->con.setPort(1);
    try {
        module->Gravalog("lost");
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Can't connect to"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(logLines().empty());
}

}  // namespace
}  // namespace synchub::test
