// The test runner: a share's tests run in one process, and nothing of what
// a process a test gave is lost. A failing or crashing test is named with
// its own log and run again alone; the tests after a crash still run; a
// failure after the last test, or one that shows only beside another test,
// still fails the share. Verdicts are the tests' own reports, never lines
// that look like them, and a test that never reported its end fails.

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

Outcome runBatch(const std::string& mode, std::vector<std::string> arguments = {}, const std::string& only = "",
                 std::vector<std::string> environment = {}) {
    testsupport::TempDir dir;
    std::string ranFile = (dir / "ran").string();
    // env's options (-u NAME) come before its settings.
    std::vector<std::string> command = {"/usr/bin/env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {"KORVEL_PROBE_MODE=" + mode, "KORVEL_PROBE_RAN=" + ranFile, "KORVEL_TESTS=" + only});
    command.push_back((testsupport::sourceDir() / "tests/support/run-batch.py").string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--", testsupport::built(RUN_BATCH_PROBE)});
    auto result = testsupport::runProgram(command);
    Outcome outcome{result.status, result.out + result.err, {}};
    for (auto& line : strings::split(testsupport::readFile(ranFile), "\n"))
        if (!line.empty()) outcome.ran.push_back(line);
    return outcome;
}

bool says(const Outcome& o, const std::string& text) { return o.out.find(text) != std::string::npos; }

size_t ranTimes(const Outcome& o, const std::string& name) { return size_t(std::count(o.ran.begin(), o.ran.end(), name)); }

TEST(RunBatch, SharesSplitTheTestsBetweenThemAndAFilterNarrowsThem) {
    std::vector<std::string> all;
    for (int i = 0; i < 3; ++i) {
        auto share = runBatch("", {"--shard", std::to_string(i) + "/3"});
        EXPECT_EQ(share.status, 0) << share.out;
        EXPECT_TRUE(says(share, strings::format("run-batch: %zu tests passed", share.ran.size()))) << share.out;
        all.insert(all.end(), share.ran.begin(), share.ran.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 15u);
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
    EXPECT_EQ(each.ran.size(), 15u);
}

TEST(RunBatch, ATestThatEndsItsProcessWithStatusZeroFailsAndTheTestsAfterItStillRun) {
    auto o = runBatch("zero");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "Probe.ExitsWithStatusZeroWhenAsked ended its process (exit status 0) before it reported its end"))
        << o.out;
    EXPECT_TRUE(says(o, "Probe.ExitsWithStatusZeroWhenAsked: run alone, it fails")) << o.out;
    for (auto name : {"Probe.HangsWhenAsked", "Probe.Third", "Probe.Last"}) EXPECT_EQ(ranTimes(o, name), 1u) << name;
    EXPECT_TRUE(says(o, "15 tests asked for, 14 passed")) << o.out;
}

TEST(RunBatch, VerdictsAreTheTestsOwnReportsNotLinesThatLookLikeThem) {
    // Every probe test passes; one prints another's failure, a test that
    // does not exist and a pass of its own.
    auto all = runBatch("");
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_TRUE(says(all, "run-batch: 15 tests passed")) << all.out;

    auto lie = runBatch("lie");
    EXPECT_EQ(lie.status, 1) << lie.out;
    EXPECT_TRUE(says(lie, "Probe.PrintsLinesLikeTheRunnersOwn: run alone, it fails")) << lie.out;
    EXPECT_FALSE(says(lie, "Probe.First: run alone")) << lie.out;

    auto param = runBatch("param");
    EXPECT_EQ(param.status, 1) << param.out;
    EXPECT_TRUE(says(param, "---- Inst/ProbeParameters.FailsForOneWhenAsked/1 failed; its part of the log\n")) << param.out;
    EXPECT_TRUE(says(param, "Inst/ProbeParameters.FailsForOneWhenAsked/1: run alone, it fails")) << param.out;
    EXPECT_FALSE(says(param, "outside any test")) << param.out;
    EXPECT_EQ(ranTimes(param, "Inst/ProbeParameters.FailsForOneWhenAsked/0"), 1u) << param.out;
}

TEST(RunBatch, AFilterOrShardThatSelectsNoTestFailsNamingIt) {
    auto misspelt = runBatch("", {"--filter", "Probe.Frist"});
    EXPECT_NE(misspelt.status, 0);
    EXPECT_TRUE(says(misspelt, "the filter 'Probe.Frist' selects no test")) << misspelt.out;

    auto empty = runBatch("", {"--shard", "20/21"});
    EXPECT_NE(empty.status, 0);
    EXPECT_TRUE(says(empty, "shard 20/21 of the filter '*' is empty")) << empty.out;

    // A further filter (scripts/test -t) may leave a share empty; the tally
    // it keeps lets scripts/test refuse one that selected nothing anywhere.
    testsupport::TempDir dir;
    auto narrowed = runBatch("", {}, "Probe.Frist", {"KORVEL_TESTS_TALLY=" + (dir / "tally").string()});
    EXPECT_EQ(narrowed.status, 0) << narrowed.out;
    EXPECT_EQ(testsupport::readFile(dir / "tally"), "0\n");
    runBatch("", {}, "Probe.Third", {"KORVEL_TESTS_TALLY=" + (dir / "tally").string()});
    EXPECT_EQ(testsupport::readFile(dir / "tally"), "0\n1\n");
}

TEST(RunBatch, ATestStoppedAtItsTimeLimitIsNamedAndTheTestsAfterItRun) {
    auto o = runBatch("hang", {"--test-timeout", "10"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "Probe.HangsWhenAsked stopped at its time limit of 10 s")) << o.out;
    EXPECT_TRUE(says(o, "  Probe.HangsWhenAsked: stopped at its time limit of 10 s")) << o.out;
    EXPECT_EQ(ranTimes(o, "Probe.HangsWhenAsked"), 1u) << "not run again for another 10 s";
    for (auto name : {"Probe.OverflowsWhenAsked", "Probe.Third", "Probe.Last"}) EXPECT_EQ(ranTimes(o, name), 1u) << name;
}

TEST(RunBatch, ASanitizerReportStopsItsTestWhateverTheEnvironment) {
#ifndef RUN_BATCH_PROBE_CHECKS_OVERFLOW
    GTEST_SKIP() << "built without the undefined-behaviour sanitizer";
#else
    auto o = runBatch("overflow", {}, "", {"-u", "UBSAN_OPTIONS"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "runtime error: signed integer overflow")) << o.out;
    EXPECT_TRUE(says(o, "Probe.OverflowsWhenAsked ended its process")) << o.out;
    EXPECT_TRUE(says(o, "Probe.OverflowsWhenAsked: run alone, it fails")) << o.out;
    EXPECT_EQ(ranTimes(o, "Probe.Last"), 1u) << o.out;
#endif
}

}  // namespace
