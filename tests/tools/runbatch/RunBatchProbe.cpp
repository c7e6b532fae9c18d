// Tests that behave as KORVEL_PROBE_MODE asks ("fail", "crash", "exit",
// "order", "zero", "param", "lie", "hang", "overflow"), for the tests of
// the test runner. Each test that runs appends its name to the file
// KORVEL_PROBE_RAN names.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/TestEvents.h"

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
    while (asked("hang")) pause();
}
TEST(Probe, OverflowsWhenAsked) {
    noteRan();
    volatile int big = asked("overflow") ? INT_MAX : 0;
    volatile int sum = big + 1;  // signed overflow when asked
    (void)sum;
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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::reportTestEvents();
    return RUN_ALL_TESTS();
}
