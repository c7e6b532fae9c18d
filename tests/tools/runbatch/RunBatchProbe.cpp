// Tests that behave as KORVEL_PROBE_MODE asks ("fail", "crash", "exit",
// "order"), for the tests of the test runner. Each test that runs appends
// its name to the file KORVEL_PROBE_RAN names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool asked(const char* mode) {
    const char* modes = std::getenv("KORVEL_PROBE_MODE");
    return modes && std::string(modes).find(mode) != std::string::npos;
}

void noteRan() {
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (const char* file = std::getenv("KORVEL_PROBE_RAN"))
        std::ofstream(file, std::ios::app) << info->test_suite_name() << "." << info->name() << "\n";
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
TEST(Probe, ExitsBadlyAfterTheLastTestWhenAsked) {
    noteRan();
    if (asked("exit")) std::atexit([] { _exit(3); });
}
TEST(Probe, Third) { noteRan(); }
TEST(Probe, Last) { noteRan(); }

}  // namespace
