// The state file the service keeps for synchub --status, and how its age and last cycle are judged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "service/status/ServiceState.h"
#include "service/status/StateFile.h"

namespace synchub::test {
namespace {

using namespace service::status;

constexpr Millis kMinute = 60000;
// The fixed start time in milliseconds keeps every expected age in the cases exact.
constexpr Millis kStart = 1'700'000'000'000;

ServiceState stateWith(std::vector<CycleRecord> cycles, std::int64_t interval = kMinute) {
    ServiceState s;
    s.version = "0.1.0";
    s.started = kStart;
    s.cycleIntervalMs = interval;
    s.cycles = std::move(cycles);
    return s;
}

TEST(StatusHealth, LastCycleAndAgeDecide) {
    // CycleRecord fields run start, end, row failures, step failures, complete. good ends 5 s
    // after a cycle that began one minute after start.
    const CycleRecord good{kStart + kMinute, kStart + kMinute + 5000, 0, 0, true};
    const CycleRecord refusedRows{kStart + kMinute, kStart + kMinute + 5000, 3, 0, true};
    const CycleRecord stepEnded{kStart + kMinute, kStart + kMinute + 5000, 1, 1, true};
    const CycleRecord escaped{kStart + kMinute, kStart + kMinute + 5000, 1, 1, false};
    // slow lasts three minutes, longer than its one-minute interval.
    const CycleRecord slow{kStart + kMinute, kStart + 4 * kMinute, 0, 0, true};
    struct Case {
        const char* name;
        ServiceState state;
        Millis now;
        bool healthy;
        bool stale;
        const char* reasonStarts;
    };
    ServiceState running = stateWith({good});
    // The running state began a new cycle one minute after good ended and has not finished it.
    running.cycleRunningSince = good.ended + kMinute;
    // The cases place the staleness limit at two intervals plus the last cycle's length. good
    // lasted 5 s, so it is fresh at 2 min after its end and stale at 2 min 5.001 s. slow lasted 3
    // min, so 4 min after its end is still inside 5 min. Row failures alone stay healthy. A zero
    // interval is unhealthy but never stale.
    const Case cases[] = {
        {"no cycle yet, just started", stateWith({}), kStart + kMinute, true, false, "started 1 min ago"},
        {"no cycle for two intervals", stateWith({}), kStart + 2 * kMinute + 1, false, true,
         "no cycle since"},
        {"good and recent", stateWith({good}), good.ended + 2 * kMinute, true, false, "ok:"},
        {"good but old", stateWith({good}), good.ended + 2 * kMinute + 5001, false, true,
         "the last cycle ended"},
        {"refused rows are no ill health", stateWith({refusedRows}), good.ended + 1000, true, false, "ok:"},
        {"a failure ended a step", stateWith({stepEnded}), good.ended + 1000, false, false,
         "a failure ended"},
        {"a failure escaped", stateWith({escaped}), good.ended + 1000, false, false, "a failure ended"},
        {"a slow cycle gives itself time", stateWith({slow}), slow.ended + 4 * kMinute, true, false, "ok:"},
        {"stuck in a cycle", running, good.ended + 3 * kMinute, false, true, "the last cycle ended"},
        {"no cycles configured", stateWith({}, 0), kStart, false, false, "no cycles run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Health h = healthOf(c.state, c.now);
        EXPECT_EQ(h.healthy, c.healthy) << h.reason;
        EXPECT_EQ(h.reason.rfind(c.reasonStarts, 0), 0u) << h.reason;
        EXPECT_EQ(staleness(c.state, c.now).has_value(), c.stale);
    }
    // A stuck cycle is stale for a different reason than an old one, and staleness names when the
    // running cycle began.
    EXPECT_NE(staleness(running, good.ended + 3 * kMinute)->find("a cycle has been running since"),
              std::string::npos);
}

TEST(StatusStateFile, TextRoundTripsAndRefusesOtherFiles) {
    ServiceState s = stateWith({{1, 2, 3, 1, true}, {4, 5, 0, 0, false}});
    s.laneIntervalMs = 2000;
    s.cycleRunningSince = 6;
    s.lastLaneTick = LaneRecord{7, 1, 0};
    s.pendingAsOf = 8;
    s.pending = {{"erp", "cliente", 12}, {"app", "pedido", 0}};
    s.oldestOrderAgeSeconds = 3600;
    s.failing = {
        {"erp", "cliente", "enviar cliente", "9", "ENVIANDO cliente erro: a\ttab, a \\ and\na line", 10},
        {"app", "pedido", "receber pedido", "", "", 11}};
    s.failingRows = 60;
    s.written = 12;
    const auto back = parseState(stateText(s));
    ASSERT_TRUE(back);
    // Comparing the reparsed state's text with the original's text checks every field at once.
    EXPECT_EQ(stateText(*back), stateText(s));
    EXPECT_EQ(back->failing[0].line, s.failing[0].line);
    EXPECT_EQ(back->failing[1].key, "");
    EXPECT_EQ(back->cycles[1].complete, false);
    EXPECT_EQ(back->oldestOrderAgeSeconds, 3600);

    // Each text must be refused: empty, a settings file, an unknown format version, a non-numeric
    // start and a cycle record missing fields.
    for (const char* text : {"", "[SYNCHUB]\nHOST=x\n", "synchub-state\t2\n",
                             "synchub-state\t1\nstarted\tsoon\n", "synchub-state\t1\ncycle\t1\t2\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseState(text));
    }
    // A record it does not know is skipped.
    EXPECT_TRUE(parseState("synchub-state\t1\nsomething new\t1\n"));
}

class StatusStateFileOnDisk : public ::testing::Test {
  protected:
    StatusStateFileOnDisk()
        : m_dir(std::filesystem::temp_directory_path() / ("synchub-state-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "etc");
    }
    ~StatusStateFileOnDisk() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

TEST_F(StatusStateFileOnDisk, BesideTheSettingsElseInTheStateFolder) {
    const StateFile file(m_dir / "etc" / "MONITOR.INI", m_dir / "var");
    EXPECT_EQ(file.beside(), m_dir / "etc" / "MONITOR.state");
    ASSERT_TRUE(file.fallback());
    EXPECT_EQ(file.fallback()->parent_path(), m_dir / "var");
    // The fallback name ends with the settings file's folder and stem, so settings files in
    // different folders do not share one fallback.
    EXPECT_TRUE(file.fallback()->filename().string().ends_with("-etc-MONITOR.state")) << *file.fallback();

    std::string error;
    // Before any write, reading fails and the error names the missing file.
    EXPECT_FALSE(file.read(error));
    EXPECT_NE(error.find("MONITOR.state does not exist"), std::string::npos) << error;

    ServiceState s = stateWith({});
    s.written = 100;
    EXPECT_EQ(file.write(s, error), file.beside()) << error;
    EXPECT_EQ(file.read(error)->state.written, 100);
    // A successful write must leave no .tmp file beside the state.
    EXPECT_FALSE(std::filesystem::exists(file.beside().string() + ".tmp"));

    // Settings in a folder the service cannot write (here: gone): the state folder takes it, made
    // when missing, and --status reads whichever was written last.
    const StateFile elsewhere(m_dir / "gone" / "MONITOR.INI", m_dir / "var");
    s.written = 200;
    // The settings folder does not exist, so the write goes to the fallback, and it creates the
    // state folder if missing; write returns the path it wrote.
    EXPECT_EQ(elsewhere.write(s, error), elsewhere.fallback()) << error;
    const auto found = elsewhere.read(error);
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(found->path, *elsewhere.fallback());
    EXPECT_EQ(found->state.written, 200);

    // Nowhere to write: the reason names both places.
    const StateFile nowhere(m_dir / "gone" / "MONITOR.INI", m_dir / "etc" / "MONITOR.state" / "sub");
    EXPECT_FALSE(nowhere.write(s, error));
    EXPECT_NE(error.find("gone"), std::string::npos) << error;
    EXPECT_NE(error.find("sub"), std::string::npos) << error;
}

TEST_F(StatusStateFileOnDisk, NewestOfBothPlacesIsRead) {
    const StateFile file(m_dir / "etc" / "MONITOR.INI", m_dir / "var");
    std::filesystem::create_directories(m_dir / "var");
    ServiceState older = stateWith({});
    older.written = 100;
    ServiceState newer = stateWith({});
    newer.written = 200;
    std::ofstream(file.beside()) << stateText(older);
    // The fallback holds the larger written value and is also the file written second.
    std::ofstream(*file.fallback()) << stateText(newer);
    std::string error;
    EXPECT_EQ(file.read(error)->path, *file.fallback());
    // An unreadable state beside the settings is passed over while the fallback still parses.
    std::ofstream(file.beside()) << "not a state";
    EXPECT_EQ(file.read(error)->path, *file.fallback());
    std::ofstream(*file.fallback()) << "nor this";
    // With neither file parsing, reading fails and says the file is not a state file.
    EXPECT_FALSE(file.read(error));
    EXPECT_NE(error.find("is not a state file"), std::string::npos) << error;
}

}  // namespace
}  // namespace synchub::test
