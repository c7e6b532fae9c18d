#include "support/TestEvents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace testsupport {
namespace {

class EventWriter : public ::testing::EmptyTestEventListener {
public:
    explicit EventWriter(int fd) : fd_(fd) {}

    void OnTestStart(const ::testing::TestInfo& test) override { say("start " + name(test) + "\n"); }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        const auto* result = test.result();
        const char* verdict = result->Failed() ? "FAILED" : result->Skipped() ? "SKIPPED" : "OK";
        say("end " + name(test) + " " + verdict + " " + std::to_string(result->elapsed_time()) + "\n");
    }

private:
    static std::string name(const ::testing::TestInfo& test) {
        return std::string(test.test_suite_name()) + "." + test.name();
    }

    // One write a line, well under the size a pipe writes whole.
    void say(const std::string& line) const {
        for (size_t done = 0; done < line.size();) {
            ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    int fd_;
};

}  // namespace

void reportTestEvents() {
    const char* named = std::getenv("KORVEL_TEST_EVENTS_FD");
    if (!named) return;
    char* end = nullptr;
    long fd = std::strtol(named, &end, 10);
    // Programs the tests start (the game, servers, children re-running this
    // executable) must not write to the runner's channel.
    unsetenv("KORVEL_TEST_EVENTS_FD");
    if (*named == '\0' || *end != '\0' || fd < 0 || ::fcntl(int(fd), F_SETFD, FD_CLOEXEC) != 0) return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new EventWriter(int(fd)));
}

}  // namespace testsupport
