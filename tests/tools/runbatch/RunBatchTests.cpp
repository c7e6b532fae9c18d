// The test runner: a share's tests run in one process, and nothing of what
// a process a test gave is lost. A failing or crashing test is named with
// its own log and run again alone; the tests after a crash still run; a
// failure after the last test, or one that shows only beside another test,
// still fails the share. Verdicts are the tests' own reports, never lines
// that look like them, and only those of the process the runner started; a
// test that never reported its end fails. Whatever a test starts ends with
// the share, and what it left running fails it; every wait of the runner
// is under its limits.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Strings.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The probe's tests, and a bound on one run of the runner far above what
// any of these takes (some 30 s on a busy machine): a runner that outlives
// it is stopped (status 124), so that a hang fails rather than holds.
constexpr size_t kProbeTests = 23;
constexpr const char* kRunnerBound = "300";

struct Outcome {
    int status;
    std::string out;
    std::vector<std::string> ran;      // in the order the tests ran, reruns included
    std::vector<std::string> helpers;  // pids of the programs the probe's tests started
    // The probe's programs still running once the runner ended ("pid
    // command line"); the test ends them.
    std::vector<std::string> survivors;
    double processorSeconds;  // of the runner and all it waited for
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    for (auto& line : strings::split(text, "\n"))
        if (!line.empty()) found.push_back(line);
    return found;
}

double childrensProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Ends, and lists, the processes whose command line names `mark` (the
// probe's helpers carry the run's own file) and that still run.
std::vector<std::string> endSurvivors(const std::string& mark) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto& entry : fs::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = testsupport::readFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        std::string stat = testsupport::readFile(entry.path() / "stat");
        auto state = stat.rfind(") ");
        if (command.find(mark) == std::string::npos || state == std::string::npos || stat[state + 2] == 'Z') continue;
        found.push_back(pid + " " + command);
        kill(std::stoi(pid), SIGKILL);
    }
    return found;
}

Outcome runBatch(const std::string& mode, std::vector<std::string> arguments = {}, const std::string& only = "",
                 std::vector<std::string> environment = {}) {
    testsupport::TempDir dir;
    std::string ranFile = (dir / "ran").string();
    // The runner's tally is the test's own (scripts/test keeps one), and
    // the runner writes no byte-code into the source tree (unless the test
    // says otherwise). env's options (-u NAME) come before its settings.
    std::vector<std::string> command = {"/usr/bin/timeout", "-k", "10", kRunnerBound, "/usr/bin/env",
                                        "-u", "KORVEL_TESTS_TALLY"};
    auto settings = std::find_if(environment.begin(), environment.end(),
                                 [](const std::string& word) { return word.find('=') != std::string::npos; });
    command.insert(command.end(), environment.begin(), settings);
    command.push_back("PYTHONDONTWRITEBYTECODE=1");
    command.insert(command.end(), settings, environment.end());
    command.insert(command.end(), {"KORVEL_PROBE_MODE=" + mode, "KORVEL_PROBE_RAN=" + ranFile, "KORVEL_TESTS=" + only});
    command.push_back((testsupport::sourceDir() / "tests/support/run-batch.py").string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--", testsupport::built(RUN_BATCH_PROBE)});
    double before = childrensProcessorSeconds();
    auto result = testsupport::runProgram(command);
    Outcome outcome{result.status, result.out + result.err, lines(testsupport::readFile(ranFile)),
                    lines(testsupport::readFile(ranFile + ".helpers")), endSurvivors(ranFile),
                    childrensProcessorSeconds() - before};
    EXPECT_NE(outcome.status, 124) << "the runner outlived " << kRunnerBound << " s:\n" << outcome.out;
    return outcome;
}

bool says(const Outcome& o, const std::string& text) { return o.out.find(text) != std::string::npos; }

size_t ranTimes(const Outcome& o, const std::string& name) { return size_t(std::count(o.ran.begin(), o.ran.end(), name)); }

// The runner names each helper the probe started, by pid and command line.
void namesEachHelper(const Outcome& o, const std::string& what) {
    EXPECT_FALSE(o.helpers.empty()) << o.out;
    for (auto& pid : o.helpers)
        EXPECT_TRUE(says(o, "pid " + pid + ": run_batch_probe --helper " + what)) << pid << "\n" << o.out;
}

TEST(RunBatch, SharesSplitTheTestsBetweenThemAndAFilterNarrowsThem) {
    std::vector<std::string> all;
    for (int i = 0; i < 3; ++i) {
        auto share = runBatch("", {"--shard", std::to_string(i) + "/3"});
        EXPECT_EQ(share.status, 0) << share.out;
        EXPECT_TRUE(says(share, strings::format("run-batch: %zu tests passed", share.ran.size()))) << share.out;
        all.insert(all.end(), share.ran.begin(), share.ran.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), kProbeTests);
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
    EXPECT_EQ(each.ran.size(), kProbeTests);
}

TEST(RunBatch, ATestThatEndsItsProcessWithStatusZeroFailsAndTheTestsAfterItStillRun) {
    auto o = runBatch("zero");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "Probe.ExitsWithStatusZeroWhenAsked ended its process (exit status 0) before it reported its end"))
        << o.out;
    EXPECT_TRUE(says(o, "Probe.ExitsWithStatusZeroWhenAsked: run alone, it fails")) << o.out;
    for (auto name : {"Probe.HangsWhenAsked", "Probe.Third", "Probe.Last"}) EXPECT_EQ(ranTimes(o, name), 1u) << name;
    EXPECT_TRUE(says(o, strings::format("%zu tests asked for, %zu passed", kProbeTests, kProbeTests - 1))) << o.out;
}

TEST(RunBatch, VerdictsAreTheTestsOwnReportsNotLinesThatLookLikeThem) {
    // Every probe test passes; one prints another's failure, a test that
    // does not exist and a pass of its own.
    auto all = runBatch("");
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_TRUE(says(all, strings::format("run-batch: %zu tests passed", kProbeTests))) << all.out;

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

// A fork of the test process that goes on in its place: its reports of
// passes are not the process's, which left before its test reported.
TEST(RunBatch, OnlyTheReportsOfTheProcessTheRunnerStartedCount) {
    auto o = runBatch("fork");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "Probe.ForksWhenAsked ended its process (exit status 0) before it reported its end")) << o.out;
    EXPECT_TRUE(says(o, "Probe.ForksWhenAsked: run alone, it fails")) << o.out;
    EXPECT_TRUE(o.survivors.empty()) << o.out;
}

TEST(RunBatch, AFilterOrShardThatSelectsNoTestFailsNamingIt) {
    auto misspelt = runBatch("", {"--filter", "Probe.Frist"});
    EXPECT_NE(misspelt.status, 0);
    EXPECT_TRUE(says(misspelt, "the filter 'Probe.Frist' selects no test")) << misspelt.out;

    auto empty = runBatch("", {"--shard", "30/31"});
    EXPECT_NE(empty.status, 0);
    EXPECT_TRUE(says(empty, "shard 30/31 of the filter '*' is empty")) << empty.out;

    // A further filter (scripts/test -t) may leave a share empty; the tally
    // it keeps lets scripts/test refuse one that selected nothing anywhere.
    testsupport::TempDir dir;
    auto narrowed = runBatch("", {}, "Probe.Frist", {"KORVEL_TESTS_TALLY=" + (dir / "tally").string()});
    EXPECT_EQ(narrowed.status, 0) << narrowed.out;
    EXPECT_EQ(testsupport::readFile(dir / "tally"), "asked 0\n");
    runBatch("", {}, "Probe.Third", {"KORVEL_TESTS_TALLY=" + (dir / "tally").string()});
    EXPECT_EQ(testsupport::readFile(dir / "tally"), "asked 0\nasked 1\n");
}

// A skip passes, but is counted and named, in the closing line and in the
// tally scripts/test sums over the shares.
TEST(RunBatch, SkippedTestsAreCountedAndNamed) {
    testsupport::TempDir dir;
    auto o = runBatch("skip", {}, "", {"KORVEL_TESTS_TALLY=" + (dir / "tally").string()});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(says(o, strings::format("run-batch: %zu tests passed, 1 skipped: Probe.SkipsWhenAsked;", kProbeTests - 1)))
        << o.out;
    EXPECT_EQ(testsupport::readFile(dir / "tally"), strings::format("asked %zu\nskipped Probe.SkipsWhenAsked\n", kProbeTests));
}

// GoogleTest lists disabled tests but never runs them: the runner does not
// ask for them, so that disabling a test does not fail its share.
TEST(RunBatch, DisabledTestsAreNotAskedForAndAreNamed) {
    testsupport::TempDir dir;
    auto o = runBatch("disabled", {}, "", {"KORVEL_TESTS_TALLY=" + (dir / "tally").string()});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.ran.size(), kProbeTests) << o.out;
    EXPECT_TRUE(says(o, "2 disabled, not asked for: ProbeOff.DISABLED_IsNotAskedFor, DISABLED_ProbeOffSuite.IsNotAskedFor"))
        << o.out;
    EXPECT_NE(testsupport::readFile(dir / "tally").find("disabled ProbeOff.DISABLED_IsNotAskedFor\n"), std::string::npos);

    auto onlyDisabled = runBatch("disabled", {"--filter", "*DISABLED_*"});
    EXPECT_EQ(onlyDisabled.status, 0) << onlyDisabled.out;
    EXPECT_TRUE(onlyDisabled.ran.empty()) << onlyDisabled.out;
}

TEST(RunBatch, ATestStoppedAtItsTimeLimitIsNamedAndTheTestsAfterItRun) {
    auto o = runBatch("hang", {"--test-timeout", "10"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "Probe.HangsWhenAsked stopped at its time limit of 10 s")) << o.out;
    EXPECT_TRUE(says(o, "  Probe.HangsWhenAsked: stopped at its time limit of 10 s")) << o.out;
    EXPECT_EQ(ranTimes(o, "Probe.HangsWhenAsked"), 1u) << "not run again for another 10 s";
    for (auto name : {"Probe.OverflowsWhenAsked", "Probe.Third", "Probe.Last"}) EXPECT_EQ(ranTimes(o, name), 1u) << name;
}

// The test's child left its process group and session: it is ended with
// the test all the same, and named.
TEST(RunBatch, AHungTestsChildInASessionOfItsOwnIsEndedWithIt) {
    auto o = runBatch("hang session-child", {"--test-timeout", "10"}, "Probe.HangsWhenAsked:Probe.Last");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "---- ended with the test process at the limit\n")) << o.out;
    namesEachHelper(o, "wait");
    EXPECT_TRUE(o.survivors.empty()) << o.out;
    EXPECT_EQ(ranTimes(o, "Probe.Last"), 1u) << o.out;
}

// A program a test started and left running, its output elsewhere: the
// share fails, naming it and the test that left it, and it is ended.
TEST(RunBatch, AProgramATestLeftRunningFailsTheShareNamedAndIsEnded) {
    auto o = runBatch("leave", {}, "Probe.First:Probe.LeavesAProgramRunningWhenAsked:Probe.Last");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "---- left running by the test process")) << o.out;
    namesEachHelper(o, "wait");
    EXPECT_TRUE(says(o, "Probe.LeavesAProgramRunningWhenAsked: run alone, it fails (it left processes running")) << o.out;
    EXPECT_TRUE(says(o, "Probe.First: run alone, it passes")) << o.out;
    EXPECT_TRUE(o.survivors.empty()) << o.out;
}

// The program left running holds the test's output open: the share does
// not wait for the output's end, and fails all the same.
TEST(RunBatch, AProgramHoldingTheTestsOutputFailsTheShareNamedAndIsEnded) {
    auto o = runBatch("hold", {}, "Probe.LeavesAProgramRunningWhenAsked");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "---- left running by the test process")) << o.out;
    namesEachHelper(o, "wait");
    EXPECT_TRUE(o.survivors.empty()) << o.out;
}

// A program in a session of its own that prints on: the share's limits
// hold all the same, and it is ended and named.
TEST(RunBatch, AProgramThatPrintsOnInASessionOfItsOwnIsHeldToTheLimits) {
    auto o = runBatch("chatter", {"--test-timeout", "10", "--timeout", "20"}, "Probe.LeavesAProgramRunningWhenAsked");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "the probe's helper chatters on")) << o.out;
    namesEachHelper(o, "chatter");
    EXPECT_TRUE(o.survivors.empty()) << o.out;
}

TEST(RunBatch, ListingTheTestsIsHeldToTheLimitsAndNamed) {
    auto o = runBatch("start-hang", {"--test-timeout", "10", "--timeout", "100"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "listing the tests of run_batch_probe (--gtest_list_tests) was stopped at its time limit of 10 s"))
        << o.out;
}

// The test closes its output and the runner's channel, then hangs: nothing
// is left to read, and the process is still held to its limit.
TEST(RunBatch, ATestThatFallsSilentAndHangsIsStoppedAtItsLimitAndTheTestsAfterItRun) {
    auto o = runBatch("mute-hang", {"--test-timeout", "10"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_TRUE(says(o, "  Probe.FallsSilentAndHangsWhenAsked: stopped at its time limit of 10 s")) << o.out;
    for (auto name : {"Probe.ForksWhenAsked", "Probe.Last", "ProbeAfterSetUp.Runs"}) EXPECT_EQ(ranTimes(o, name), 1u) << name;
}

// A hang in a suite's set-up is stopped once, named with the suite's first
// test; the suite's tests are named as not run and the tests after it run.
TEST(RunBatch, AHangInASuitesSetUpIsStoppedOnceNamedAndTheTestsAfterItRun) {
    auto o = runBatch("setup-hang", {"--test-timeout", "10"});
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(ranTimes(o, "ProbeSetUp.SetUpTestSuite"), 1u) << o.out;
    EXPECT_TRUE(says(o, "  ProbeSetUp: its SetUpTestSuite stopped at its time limit of 10 s, before its first test"
                        " ProbeSetUp.First\n")) << o.out;
    EXPECT_TRUE(says(o, "  ProbeSetUp.Second: not run")) << o.out;
    for (auto name : {"ProbeAfterSetUp.Runs", "Inst/ProbeParameters.FailsForOneWhenAsked/1"})
        EXPECT_EQ(ranTimes(o, name), 1u) << name << "\n" << o.out;
}

// A line of any length is read in time in proportion to it: a line 8
// times as long costs the runner little more, where reading it as a whole
// again at each piece would cost some 64 times as much. Measured in
// processor time, which the machine's load hardly moves.
TEST(RunBatch, ALongLineIsReadInTimeInProportionToItsLength) {
    auto line = [](size_t mebibytes) {
        return runBatch("long-line", {}, "Probe.PrintsALongLineWhenAsked",
                        {"KORVEL_PROBE_LINE_BYTES=" + std::to_string(mebibytes << 20)});
    };
    auto one = line(8), eight = line(64);
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(eight.status, 0) << eight.out;
    EXPECT_LT(eight.processorSeconds, 4 * one.processorSeconds)
        << one.processorSeconds << " s for 8 MiB, " << eight.processorSeconds << " s for 64 MiB";
}

TEST(RunBatch, TheRunnerLeavesNoByteCodeInTheSourceTree) {
    auto o = runBatch("", {}, "Probe.First", {"PYTHONDONTWRITEBYTECODE="});
    EXPECT_EQ(o.status, 0) << o.out;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(testsupport::sourceDir() / "tests/support/__pycache__", error))
        EXPECT_NE(entry.path().filename().string().rfind("run_batch", 0), 0u) << entry.path();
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
