// The leak check as every test meets it (the sanitizers' options CTest
// gives each test, with tools/sanitizers/lsan.supp): a leak of ours is
// reported wherever the main loop or the web engine runs the code that made
// it, and what the libraries keep for themselves is not.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Run {
    int status;
    std::string report;
};

Run runProbe(const std::string& probe, const std::string& mode, const std::string& leakOptions) {
    auto r = testsupport::runProgram({"/usr/bin/env", "ASAN_OPTIONS=" + environmentValue("ASAN_OPTIONS"),
                                      "LSAN_OPTIONS=" + leakOptions, testsupport::built(probe), mode});
    return {r.status, r.err};
}

bool says(const Run& r, const std::string& text) { return r.report.find(text) != std::string::npos; }

#ifdef LEAK_CHECK_BUILT_IN

// What CTest gives every test of the tree.
std::string projectLeakOptions() { return environmentValue("LSAN_OPTIONS"); }

TEST(LeakCheck, ALeakOfOursIsReportedWhereverTheMainLoopOrTheWebEngineRunsIt) {
    ASSERT_NE(projectLeakOptions().find("tools/sanitizers/lsan.supp"), std::string::npos)
        << "run by CTest, which gives the suppressions: LSAN_OPTIONS=" << projectLeakOptions();
    for (const char* mode : {"direct", "idle", "main-queue", "after", "script-message"}) {
        auto r = runProbe(LEAK_PROBE, mode, projectLeakOptions());
        EXPECT_NE(r.status, 0) << mode << "\n" << r.report;
        EXPECT_TRUE(says(r, "Direct leak of 4096 byte(s) in 1 object(s)")) << mode << "\n" << r.report;
        EXPECT_TRUE(says(r, "dropFourKiB")) << mode << "\n" << r.report;
        // Only ours: what the libraries of a page load keep is not reported.
        EXPECT_TRUE(says(r, "SUMMARY: AddressSanitizer: 4096 byte(s) leaked in 1 allocation(s).")) << mode << "\n"
                                                                                                      << r.report;
    }
}

TEST(LeakCheck, WhatTheLibrariesKeepForThemselvesIsNotReported) {
    auto kept = runProbe(LEAK_PROBE, "library", projectLeakOptions());
    EXPECT_EQ(kept.status, 0) << kept.report;
    EXPECT_FALSE(says(kept, "LeakSanitizer")) << kept.report;

    // The same, with no suppression and what the libraries make as they
    // load checked too: both are reported, so the probe really makes them.
    auto bare = runProbe(LEAK_PROBE_LOAD_CHECKED, "library", "print_suppressions=0");
    EXPECT_NE(bare.status, 0) << bare.report;
    EXPECT_TRUE(says(bare, "libfontconfig.so")) << bare.report;
    EXPECT_TRUE(says(bare, "Direct leak of 16384 byte(s) in 1 object(s)")) << "GLib's first table of quarks\n"
                                                                              << bare.report;
    // The web engine's libraries keep some of a page load too.
    auto page = runProbe(LEAK_PROBE, "script-message", "print_suppressions=0");
    EXPECT_TRUE(says(page, "libjavascriptcoregtk-4.1.so")) << page.report;
}

#else

TEST(LeakCheck, NeedsLeakSanitizer) { GTEST_SKIP() << "this tree is built without LeakSanitizer (SANITIZE=address)"; }

#endif

}  // namespace
