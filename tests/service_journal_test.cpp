/*
 * Tests the journal output helpers and the program's use of them. journalLine puts a priority
 * prefix on each line only when the output goes to the journal. isJournalStream decides whether it
 * does by comparing JOURNAL_STREAM's device:inode with the file behind a descriptor. The last test
 * spawns the binary with standard error on a file and checks that the prefixes appear only when
 * JOURNAL_STREAM names that same file.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service/linux/JournalLine.h"

// Declared here so the test can copy its own environment into the spawned child.
extern char** environ;

namespace synchub::test {
namespace {

using service::EventLog;
using service::journalLine;

// As the case names show, <3> marks errors and <5> marks information. A text of several lines gets
// a prefix on each line, and a closing line break leaves an empty, unprefixed last line.
TEST(ServiceJournal, LinesCarryTheirPriorityOnlyForTheJournal) {
    struct Case {
        const char* name;
        EventLog::Type type;
        const char* text;
        bool toJournal;
        const char* expected;
    };
    const Case cases[] = {
        {"error", EventLog::Type::Error, "Service failed on start: refused", true,
         "<3>Service failed on start: refused\n"},
        {"information is a notice", EventLog::Type::Information, "Cycle ended after 5 ms", true,
         "<5>Cycle ended after 5 ms\n"},
        {"each line of an error", EventLog::Type::Error, "first\nsecond", true, "<3>first\n<3>second\n"},
        {"a closing line break adds no entry", EventLog::Type::Error, "message\n", true, "<3>message\n\n"},
        {"terminal error", EventLog::Type::Error, "Service failed on start: refused", false,
         "Service failed on start: refused\n"},
        {"terminal information", EventLog::Type::Information, "first\nsecond", false, "first\nsecond\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(journalLine(c.type, c.text, c.toJournal), c.expected);
    }
}

// Gives a file's identity as device:inode, the form JOURNAL_STREAM carries, so a test can name any
// file as the journal's stream.
std::string streamOf(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Each test gets a pid-named temporary directory holding two empty files, err and other. The
// directory and both files are removed on destruction.
class JournalFiles : public ::testing::Test {
  protected:
    JournalFiles() {
        std::filesystem::create_directories(dir);
        std::ofstream{err};
        std::ofstream{other};
    }
    ~JournalFiles() override { std::filesystem::remove_all(dir); }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("synchub-journal-" + std::to_string(::getpid()));
    const std::filesystem::path err = dir / "stderr.txt";
    const std::filesystem::path other = dir / "other.txt";
};

// Only the exact identity of the file behind fd matches. Null, empty or malformed values, text
// added before or after, and another file's identity are all refused.
TEST_F(JournalFiles, TheJournalIsTheStreamJournalStreamNames) {
    const int fd = ::open(err.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string stream = streamOf(err);
    EXPECT_TRUE(service::isJournalStream(stream.c_str(), fd));
    EXPECT_FALSE(service::isJournalStream(streamOf(other).c_str(), fd));
    EXPECT_FALSE(service::isJournalStream(nullptr, fd));
    for (const std::string& bad :
         {std::string(), std::string("x"), stream + "x", stream + ":1", ":" + stream})
        EXPECT_FALSE(service::isJournalStream(bad.c_str(), fd)) << bad;
    ::close(fd);
}

// The program as systemd runs it: standard error is a stream that JOURNAL_STREAM names (here a file),
// or not. Settings warnings (notices) and a refused start-up (an error) reach it.
TEST_F(JournalFiles, TheProgramPrefixesItsLinesOnlyOnTheJournal) {
    // Both databases point at port 1, and the test requires every run to refuse start-up and exit
    // 1, so each case ends in the same error line.
    const auto ini = dir / "MONITOR.INI";
    std::ofstream(ini) << "[SYNCHUB]\nHOST=127.0.0.1\nPORTA=1\nHOST_I=127.0.0.1\nPORTA_I=1\n";
    struct Case {
        const char* name;
        std::string journalStream;  // empty: not set
        bool prefixed;
    };
    const Case cases[] = {
        {"under systemd", streamOf(err), true},
        {"in a terminal", "", false},
        {"stderr redirected away from the journal", streamOf(other), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env;
        // The child gets the test's environment without any inherited JOURNAL_STREAM, so only the
        // case decides whether one is set.
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("JOURNAL_STREAM=", 0) != 0)
                env.emplace_back(*e);
        }
        if (!c.journalStream.empty())
            env.push_back("JOURNAL_STREAM=" + c.journalStream);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string binary = SYNCHUB_BINARY, once = "--once", config = "--config", path = ini.string();
        std::vector<char*> argv{binary.data(), once.data(), config.data(), path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC without O_CREAT reuses the fixture's file and keeps its inode, so the identity
        // streamOf reported still names it.
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, SYNCHUB_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 1);

        std::ifstream in(err);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::ostringstream all;
        for (const auto& l : lines)
            all << l << "\n";
        // The settings it lacks are told first, then the refusal.
        ASSERT_GE(lines.size(), 2u) << all.str();
        // Every line but the last must be a settings notice, and the last the start-up error. Each
        // line is prefixed only in the journal case.
        const std::string notice = c.prefixed ? "<5>" : "", error = c.prefixed ? "<3>" : "";
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(notice + "Settings: WARN ", 0), 0u) << all.str();
        EXPECT_EQ(lines.back().rfind(error + "Service failed on start: ", 0), 0u) << all.str();
        // In the unprefixed cases no '<' may appear anywhere, so no priority prefix can hide in
        // the middle of a line.
        if (!c.prefixed) {
            EXPECT_EQ(all.str().find('<'), std::string::npos) << all.str();
        }
    }
}

}  // namespace
}  // namespace synchub::test
