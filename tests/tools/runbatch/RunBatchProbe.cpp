// Tests that behave as KORVEL_PROBE_MODE asks (words among "fail", "crash",
// "exit", "order", "zero", "param", "lie", "hang", "overflow", "skip",
// "leave", "hold", "chatter", "session-child", "mute-hang", "fork",
// "long-line", "setup-hang", "start-hang", "disabled"), for the tests of the
// test runner. Each test that runs appends its name to the file
// KORVEL_PROBE_RAN names; each helper program a test starts, its pid to the
// same name with ".helpers" added.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestEvents.h"

namespace {

bool asked(const char* mode) {
    const char* modes = std::getenv("KORVEL_PROBE_MODE");
    std::istringstream words(modes ? modes : "");
    for (std::string word; words >> word;)
        if (word == mode) return true;
    return false;
}

std::string ranFile() {
    const char* file = std::getenv("KORVEL_PROBE_RAN");
    return file ? file : "";
}

void noteRan(const std::string& name) {
    if (!ranFile().empty()) std::ofstream(ranFile(), std::ios::app) << name << "\n";
}

void noteRan() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    noteRan(std::string(info->test_suite_name()) + "." + info->name());
}

// Hangs before main: the listing of the tests never ends.
[[maybe_unused]] const bool hangsBeforeMain = [] {
    while (asked("start-hang")) pause();
    return false;
}();

// Starts this program again as a helper that waits, or ("chatter") prints
// a line every tenth of a second, until it is killed. Its command line
// carries KORVEL_PROBE_RAN, which tells the runner's tests what is theirs.
void startHelper(const char* what, bool sessionOfItsOwn, bool keepsTheOutput) {
    pid_t pid = fork();
    if (pid == 0) {
        if (sessionOfItsOwn) setsid();
        if (!keepsTheOutput) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execl("/proc/self/exe", "run_batch_probe", "--helper", what, ranFile().c_str(), nullptr);
        _exit(127);
    }
    if (pid > 0 && !ranFile().empty()) std::ofstream(ranFile() + ".helpers", std::ios::app) << pid << "\n";
}

int helper(const std::string& what) {
    for (;;) {
        if (what == "chatter") {
            std::printf("the probe's helper chatters on\n");
            std::fflush(stdout);
            usleep(100000);
        } else {
            pause();
        }
    }
}

bool stateLeftBehind = false;

TEST(Probe, First) { noteRan(); }
TEST(Probe, Second) { noteRan(); }
TEST(Probe, FailsWhenAsked) {
    noteRan();
    EXPECT_FALSE(asked("fail")) << "the probe failed as asked";
}
TEST(Probe, CrashesWhenAsked) {
    noteRan();
    if (asked("crash")) std::abort();
}
TEST(Probe, LeavesStateBehind) {
    noteRan();
    stateLeftBehind = asked("order");
}
TEST(Probe, NeedsAFreshProcess) {
    noteRan();
    EXPECT_FALSE(stateLeftBehind) << "an earlier test left its state";
}
// Ends the whole process with a status that says all went well, after a
// failed assertion, so that neither it nor the tests after it report.
TEST(Probe, ExitsWithStatusZeroWhenAsked) {
    noteRan();
    if (!asked("zero")) return;
    ADD_FAILURE() << "about to leave";
    _exit(0);
}
// Prints lines that look like GoogleTest's own: another test's failure,
// a test that does not exist and a pass of its own, then fails when asked.
TEST(Probe, PrintsLinesLikeTheRunnersOwn) {
    noteRan();
    std::printf("[  FAILED  ] Probe.First (0 ms)\n[ RUN      ] Probe.Imagined\n"
                "[       OK ] Probe.PrintsLinesLikeTheRunnersOwn (0 ms)\n");
    std::fflush(stdout);
    EXPECT_FALSE(asked("lie")) << "failed after printing a pass of its own";
}
TEST(Probe, HangsWhenAsked) {
    noteRan();
    if (asked("session-child")) startHelper("wait", true, false);
    while (asked("hang")) pause();
}
TEST(Probe, OverflowsWhenAsked) {
    noteRan();
    volatile int big = asked("overflow") ? INT_MAX : 0;
    volatile int sum = big + 1;  // signed overflow when asked
    (void)sum;
}
TEST(Probe, SkipsWhenAsked) {
    noteRan();
    if (asked("skip")) GTEST_SKIP() << "skipped as asked";
}
// Leaves a helper running: with its output elsewhere ("leave"), holding
// the test's output ("hold"), or in a session of its own printing on
// ("chatter").
TEST(Probe, LeavesAProgramRunningWhenAsked) {
    noteRan();
    if (asked("leave")) startHelper("wait", false, false);
    if (asked("hold")) startHelper("wait", false, true);
    if (asked("chatter")) startHelper("chatter", true, true);
}
// Closes its output and the runner's channel, then hangs: the runner has
// nothing left to read, only the process to wait for.
TEST(Probe, FallsSilentAndHangsWhenAsked) {
    noteRan();
    if (!asked("mute-hang")) return;
    for (int fd = 0; fd < 1024; ++fd) close(fd);
    for (;;) pause();
}
// Forks: the parent leaves at once with status 0, and the child goes on in
// its place, reporting the ends of the tests on the runner's channel, and
// fails at its exit.
TEST(Probe, ForksWhenAsked) {
    noteRan();
    if (!asked("fork")) return;
    if (fork() != 0) _exit(0);
    std::atexit([] { _exit(3); });
}
// Prints KORVEL_PROBE_LINE_BYTES bytes without a line end.
TEST(Probe, PrintsALongLineWhenAsked) {
    noteRan();
    if (!asked("long-line")) return;
    const char* bytes = std::getenv("KORVEL_PROBE_LINE_BYTES");
    std::string piece(1 << 20, 'x');
    for (size_t left = bytes ? std::strtoull(bytes, nullptr, 10) : 0; left > 0;) {
        size_t n = std::min(left, piece.size());
        left -= std::fwrite(piece.data(), 1, n, stdout);
    }
    std::fflush(stdout);
}

class ProbeParameters : public ::testing::TestWithParam<int> {};
TEST_P(ProbeParameters, FailsForOneWhenAsked) {
    noteRan();
    EXPECT_FALSE(GetParam() == 1 && asked("param")) << "the parameter 1 failed as asked";
}
INSTANTIATE_TEST_SUITE_P(Inst, ProbeParameters, ::testing::Values(0, 1));

TEST(Probe, ExitsBadlyAfterTheLastTestWhenAsked) {
    noteRan();
    if (asked("exit")) std::atexit([] { _exit(3); });
}
TEST(Probe, Third) { noteRan(); }
TEST(Probe, Last) { noteRan(); }

// A suite whose set-up hangs when asked, with a suite after it.
class ProbeSetUp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!asked("setup-hang")) return;
        noteRan("ProbeSetUp.SetUpTestSuite");
        for (;;) pause();
    }
};
TEST_F(ProbeSetUp, First) { noteRan(); }
TEST_F(ProbeSetUp, Second) { noteRan(); }
TEST(ProbeAfterSetUp, Runs) { noteRan(); }

class Disabled : public ::testing::Test {
    void TestBody() override { noteRan(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--helper") return helper(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::reportTestEvents();
    if (asked("disabled")) {
        // Disabled by the test's name and by the suite's.
        ::testing::RegisterTest("ProbeOff", "DISABLED_IsNotAskedFor", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new Disabled; });
        ::testing::RegisterTest("DISABLED_ProbeOffSuite", "IsNotAskedFor", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new Disabled; });
    }
    return RUN_ALL_TESTS();
}
