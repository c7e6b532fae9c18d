// The test runner: a share's tests run in one process, and nothing of what
// a process a test gave is lost. A failing or crashing test is named with
// its own log and run again alone; the tests after a crash still run; a
// failure after the last test, or one that shows only beside another test,
// still fails the share.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Strings.h"
#include "support/TestSupport.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::vector<std::string> ran;  // in the order the tests ran, reruns included
};

Outcome runBatch(const std::string& mode, std::vector<std::string> arguments = {}, const std::string& only = "") {
    testsupport::TempDir dir;
    std::string ranFile = (dir / "ran").string();
    std::vector<std::string> command = {"/usr/bin/env", "KORVEL_PROBE_MODE=" + mode, "KORVEL_PROBE_RAN=" + ranFile,
                                        "KORVEL_TESTS=" + only,
                                        (testsupport::sourceDir() / "tests/support/run-batch.py").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--", testsupport::built(RUN_BATCH_PROBE)});
    auto result = testsupport::runProgram(command);
    Outcome outcome{result.status, result.out + result.err, {}};
    for (auto& line : strings::split(testsupport::readFile(ranFile), "\n"))
        if (!line.empty()) outcome.ran.push_back(line);
    return outcome;
}

bool says(const Outcome& o, const std::string& text) { return o.out.find(text) != std::string::npos; }

TEST(RunBatch, SharesSplitTheTestsBetweenThemAndAFilterNarrowsThem) {
    std::vector<std::string> all;
    for (int i = 0; i < 3; ++i) {
        auto share = runBatch("", {"--shard", std::to_string(i) + "/3"});
        EXPECT_EQ(share.status, 0) << share.out;
        EXPECT_TRUE(says(share, strings::format("run-batch: %zu tests passed", share.ran.size()))) << share.out;
        all.insert(all.end(), share.ran.begin(), share.ran.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a test ran in two shares";

    auto narrowed = runBatch("", {"--filter", "*-Probe.Last"}, "Probe.*ond:Probe.Th*:Probe.Last");
    EXPECT_EQ(narrowed.status, 0) << narrowed.out;
    EXPECT_EQ(narrowed.ran, (std::vector<std::string>{"Probe.Second", "Probe.Third"}));
}

TEST(RunBatch, AFailingTestIsNamedWithItsOwnLogAndRunAgainAlone) {
    auto o = runBatch("fail");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(says(o, "---- Probe.FailsWhenAsked failed; its part of the log\n[ RUN      ] Probe.FailsWhenAsked\n"))
        << o.out;
    EXPECT_TRUE(says(o, "the probe failed as asked")) << o.out;
    EXPECT_TRUE(says(o, "Probe.FailsWhenAsked: run alone, it fails")) << o.out;
    EXPECT_EQ(std::count(o.ran.begin(), o.ran.end(), "Probe.FailsWhenAsked"), 2);
    EXPECT_EQ(std::count(o.ran.begin(), o.ran.end(), "Probe.Last"), 1) << "only the failing test runs again";
}

TEST(RunBatch, ACrashEndsItsProcessAndTheTestsAfterItRunInANewOne) {
    auto o = runBatch("crash");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(says(o, "Probe.CrashesWhenAsked ended its process")) << o.out;
    EXPECT_TRUE(says(o, "Probe.CrashesWhenAsked: run alone, it fails")) << o.out;
    for (auto name : {"Probe.NeedsAFreshProcess", "Probe.Third", "Probe.Last"})
        EXPECT_EQ(std::count(o.ran.begin(), o.ran.end(), name), 1) << name << "\n" << o.out;
}

TEST(RunBatch, AFailureAfterTheLastTestFailsTheShareAndIsTracedToItsTest) {
    auto o = runBatch("exit");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(says(o, "the process ended with status 3 outside any test")) << o.out;
    EXPECT_TRUE(says(o, "Probe.ExitsBadlyAfterTheLastTestWhenAsked: run alone, it fails")) << o.out;
    EXPECT_TRUE(says(o, "Probe.First: run alone, it passes")) << o.out;
}

TEST(RunBatch, ATestThatFailsOnlyBesideAnotherStillFailsTheShare) {
    auto o = runBatch("order");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(says(o, "Probe.NeedsAFreshProcess: run alone, it passes")) << o.out;

    auto each = runBatch("order", {"--each"});
    EXPECT_EQ(each.status, 0) << "each test in a process of its own: " << each.out;
    EXPECT_EQ(each.ran.size(), 9u);
}

}  // namespace
