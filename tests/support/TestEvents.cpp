#include "support/TestEvents.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

class EventWriter : public ::testing::EmptyTestEventListener {
public:
    explicit EventWriter(int fd) : fd_(fd) {}

    // A suite's start comes before its SetUpTestSuite, its end after its
    // TearDownTestSuite: the runner can tell a hang there from one between
    // suites.
    void OnTestSuiteStart(const ::testing::TestSuite& suite) override {
        say("suite " + std::string(suite.name()) + "\n");
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
        say("suite-end " + std::string(suite.name()) + "\n");
    }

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

    // One message a line. The runner's channel is a socket whose messages
    // the kernel marks with their sender, and a closed one must not end the
    // process (MSG_NOSIGNAL); a pipe (an older runner's) takes a write.
    void say(const std::string& line) const {
        ssize_t n = ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            for (size_t done = 0; done < line.size(); done += size_t(n)) {
                n = ::write(fd_, line.data() + done, line.size() - done);
                if (n <= 0) return;
            }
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
