// The executable while any local process floods its media server: a
// thousand connections opened at once and churned, two hundred clients
// that trickle their requests, and a 64 MiB request line. The game lives,
// its main thread is never held for a second, its page's bridge keeps
// answering every second, and its memory stays put.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "platform/foundation/Strings.h"
#include "support/GameProcess.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The page asks native code for a value again and again and reports, each
// second, how many answers came and the slowest one.
const char* kPage = R"(<html><body><script>
  var count = 0, worst = 0;
  function ask() {
    var t0 = performance.now();
    KL_IOS.GetDocumentPath(function() {
      worst = Math.max(worst, performance.now() - t0);
      ++count;
      setTimeout(ask, 5);
    });
  }
  ask();
  setInterval(function() { KL_IOS.Error('bridge ' + count + ' ' + worst.toFixed(1)); count = 0; worst = 0; }, 1000);
</script></body></html>)";

// The loopback port the process listens on (its media server).
std::optional<int> listeningPort(int pid) {
    std::set<std::string> sockets;
    for (auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd")) {
        std::error_code ec;
        std::string target = fs::read_symlink(fd.path(), ec).string();
        if (strings::hasPrefix(target, "socket:[")) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream tcp(fs::path("/proc") / std::to_string(pid) / "net/tcp");
    std::string line;
    while (std::getline(tcp, line)) {
        auto f = strings::split(strings::trim(line), " ");
        std::erase(f, "");
        if (f.size() > 9 && f[3] == "0A" && sockets.count(f[9]) && strings::hasPrefix(f[1], "0100007F:"))
            return std::stoi(f[1].substr(9), nullptr, 16);
    }
    return std::nullopt;
}

long residentKiB(int pid) {
    std::ifstream status(fs::path("/proc") / std::to_string(pid) / "status");
    std::string line;
    while (std::getline(status, line))
        if (strings::hasPrefix(line, "VmRSS:")) return long(strings::leadingInteger(line.substr(6)));
    return 0;
}

int connectTo(int port, bool blocking) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// The page's reports so far: [answers, slowest ms] a second.
std::vector<std::pair<int, double>> bridgeReports(const testsupport::GameProcess& game) {
    std::vector<std::pair<int, double>> out;
    for (auto& r : game.reports()) {
        auto parts = strings::split(r, " ");
        if (parts.size() == 3 && parts[0] == "bridge") out.emplace_back(std::stoi(parts[1]), std::stod(parts[2]));
    }
    return out;
}

// Opens `n` connections at once, some with a little garbage, and resets
// them all (no port lingers in TIME_WAIT), a round a second until `stop`.
void churn(int port, int n, const std::shared_future<void>& stop) {
    auto stopped = [&] { return stop.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready; };
    while (true) {
        std::vector<int> fds;
        for (int i = 0; i < n; ++i) fds.push_back(connectTo(port, false));
        bool last = stopped();
        linger reset{1, 0};
        for (size_t i = 0; i < fds.size(); ++i) {
            if (i % 3 == 0) ::send(fds[i], "GET /", 5, MSG_NOSIGNAL);
            ::setsockopt(fds[i], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fds[i]);
        }
        if (last || stopped()) return;
    }
}

// Slow clients: a byte each every half second until the server closes
// them (or for half a minute); returns how many the server closed.
int trickle(int port, int n) {
    std::vector<pollfd> clients;
    for (int i = 0; i < n; ++i) clients.push_back({connectTo(port, true), POLLIN, 0});
    const std::string request = "GET /slow HTTP/1.1\r\nHost: x\r\n";
    int closed = 0;
    for (size_t at = 0; closed < n && at < 60; ++at) {
        for (auto& c : clients)
            if (c.fd >= 0) ::send(c.fd, &request[at % request.size()], 1, MSG_NOSIGNAL);
        if (::poll(clients.data(), clients.size(), 500) <= 0) continue;
        for (auto& c : clients) {
            char b[256];
            if (c.fd < 0 || !c.revents || ::recv(c.fd, b, sizeof b, MSG_DONTWAIT) > 0) continue;
            ::close(c.fd);
            c.fd = -1;
            ++closed;
        }
    }
    for (auto& c : clients)
        if (c.fd >= 0) ::close(c.fd);
    return closed;
}

// A request line that never ends; returns the bytes the server took.
size_t endlessLine(int port) {
    int fd = connectTo(port, true);
    std::string mebibyte(1 << 20, 'x');
    size_t sent = ::send(fd, "GET /", 5, MSG_NOSIGNAL) == 5 ? 5 : 0;
    while (sent < (64u << 20) && ::send(fd, mebibyte.data(), mebibyte.size(), MSG_NOSIGNAL) == ssize_t(mebibyte.size()))
        sent += mebibyte.size();
    ::close(fd);
    return sent;
}

TEST(Flood, TheGameLivesAndItsBridgeAnswersWhileItsMediaServerIsFlooded) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, 1500u);

    testsupport::TempDir dir;
    fs::copy(testsupport::sourceDir() / "examples/DemoGame.app", dir / "Game.app", fs::copy_options::recursive);
    testsupport::writeFile(dir / "Game.app/Data/index.html", kPage);
    testsupport::GameProcess game(dir / "Game.app", dir / "home", dir / "game.log");
    std::optional<int> port;
    ASSERT_TRUE(testsupport::waitFor([&] { return (port = listeningPort(game.pid())).has_value(); },
                                     std::chrono::seconds(20)));
    // The page is up and its bridge answers.
    ASSERT_TRUE(testsupport::waitFor([&] { return bridgeReports(game).size() >= 2; }, std::chrono::seconds(30)));
    long before = residentKiB(game.pid());
    size_t quiet = bridgeReports(game).size();
    size_t floodLog = game.log().size();

    std::promise<void> stop;
    std::shared_future<void> stopped = stop.get_future().share();
    auto churning = std::async(std::launch::async, [&] { churn(*port, 1000, stopped); });
    auto slow = std::async(std::launch::async, [&] { return trickle(*port, 200); });
    auto endless = std::async(std::launch::async, [&] { return endlessLine(*port); });
    // The churn goes on for a dozen of the page's seconds at least, and
    // until every slow client has been cut off (evicted for room, or at the
    // head deadline).
    auto done = [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    bool flooded = testsupport::waitFor(
        [&] { return done(slow) && done(endless) && bridgeReports(game).size() >= quiet + 12; },
        std::chrono::seconds(60));
    stop.set_value();
    churning.get();
    ASSERT_TRUE(flooded) << bridgeReports(game).size() - quiet << " seconds reported during the flood";
    EXPECT_EQ(slow.get(), 200);
    EXPECT_LT(endless.get(), 64u << 20);
    long after = residentKiB(game.pid());
    EXPECT_LT(after - before, 16 << 10) << "resident memory grew by " << (after - before) << " KiB";

    // The server still answers, and the game went on answering its page,
    // every second of the flood, none held up. A main thread that waits on a
    // flooding client is held until that client's head deadline (10 s). It
    // is judged by the turns of its loop that the game logs (half a second
    // or more, RunLoop::reportStalls), each by its own time, which a busy
    // machine hardly moves (see HostileFileTests.cpp): none of a second (a
    // 2 s hold shows as 2,000 ms; the longest turn of the flood took 30 to
    // 100 ms, sanitized, on two cores with every core busy). Holds elsewhere
    // still show as seconds without an answer or an answer slower than half
    // the deadline; two busy cores answer some 140 times a second, and the
    // speed itself is the bridge benchmark's.
    int fd = connectTo(*port, true);
    ASSERT_EQ(::send(fd, "GET /x HTTP/1.1\r\n\r\n", 19, MSG_NOSIGNAL), 19);
    char reply[12] = {};
    EXPECT_EQ(::recv(fd, reply, sizeof reply - 1, MSG_WAITALL), 11);
    EXPECT_STREQ(reply, "HTTP/1.1 40");
    ::close(fd);
    auto stalls = game.stalls(floodLog);
    EXPECT_LT(stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end()), 1000)
        << "the longest turn of the main loop, ms\n" << game.log();
    auto reports = bridgeReports(game);
    for (size_t i = quiet; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, 0) << "second " << i;
        EXPECT_LT(reports[i].second, 5000.0) << "second " << i;
    }
    EXPECT_TRUE(game.running());
}

}  // namespace
