// The media road's server on its own: what it serves, with which headers,
// what it refuses, and how it holds up under clients that flood it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <future>
#include <thread>

#include "Classes/ViewController/LocalMediaServer.h"
#include "Classes/ViewController/MediaRequest.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Strings.h"
#include "support/TestSupport.h"

namespace {

// A raw client: the server's defences are about what real clients do not send.
class RawClient {
public:
    // On loopback, connect() succeeds once the kernel has queued the connection, before the server
    // accepts it. A failed connect is only recorded, so the first send is where a test notices it.
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    // One blocking send: true means the kernel took every byte, not that the server read them.
    // MSG_NOSIGNAL turns a write to a closed connection into false, where SIGPIPE would end the
    // whole test process.
    bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
    // What arrives until the server closes or `timeout` passes without a byte.
    std::string receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string out;
        char buffer[4096];
        pollfd p{fd_, POLLIN, 0};
        // The timeout starts anew with each chunk, so a steady trickle can keep this going longer
        // than `timeout`. A hang-up also wakes poll(), and recv() then returns 0 or an error,
        // which is how a close is told from a mere silence.
        while (::poll(&p, 1, int(timeout.count())) > 0) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closedByServer_ = true;
                break;
            }
            out.append(buffer, size_t(n));
        }
        return out;
    }
    // One whole answer (its head and Content-Length bytes of body), waited
    // for however slowly it comes, or what came until `timeout` passed
    // without a byte or the server closed.
    std::string receiveAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::string out;
        char byte;
        pollfd p{fd_, POLLIN, 0};
        // True once the head and its announced body are in. The 16 skips "Content-Length: ", so a
        // head whose blank line starts at 100 with a length of 1000 needs 100 + 4 + 1000 = 1104
        // bytes. A length found past the head, or not at all (npos), counts as an empty body.
        auto whole = [&] {
            size_t end = out.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            size_t length = out.find("Content-Length: ");
            size_t body = length < end ? size_t(std::stoul(out.substr(length + 16))) : 0;
            return out.size() >= end + 4 + body;
        };
        while (!whole() && ::poll(&p, 1, int(timeout.count())) > 0) {
            // A byte at a time, so that nothing after this answer is taken off the socket;
            // whatever follows is left for the next receive().
            if (::recv(fd_, &byte, 1, 0) <= 0) {
                closedByServer_ = true;
                break;
            }
            out += byte;
        }
        return out;
    }
    bool closedByServer() const { return closedByServer_; }
    int fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
    bool closedByServer_ = false;
};

// Each test gets its own folder and a running server over its Data subfolder, with default limits
// unless it calls start() again.
class MediaServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string thousand;
        // Byte i is 'a' + i % 26, so a range that is off by one yields different text: byte 100 is
        // 'w' (100 % 26 = 22).
        for (int i = 0; i < 1000; ++i) thousand += char('a' + i % 26);
        testsupport::writeFile(dir / "Data/v.mp4", thousand);
        testsupport::writeFile(dir / "Data/sub dir/s.ogg", "sound");
        testsupport::writeFile(dir / "secret.mp4", "outside");
        // The link's own path lies inside Data while its target lies outside, so checking the name
        // alone would not catch it.
        std::filesystem::create_symlink(dir / "secret.mp4", dir / "Data/link.mp4");
        start({});
    }
    // A test may call this again to replace the server. The port and prefix change with it, so raw
    // clients and request strings must be made after the call. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void start(LocalMediaServer::Limits limits) {
        server = std::make_unique<LocalMediaServer>(
            dir / "Data",
            [](const std::string& p) { return p == "/v.mp4" ? std::string("video/mp4") : std::string("application/octet-stream"); },
            limits);
        ASSERT_TRUE(server->start());
        auto url = NSURL::URLWithString(server->baseURL());
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host(), "127.0.0.1");
        prefix = url->percentEncodedPath();  // "/<random>/"
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_keep_alive(true);  // requests follow each other on one connection
    }
    // An empty `range` or `origin` means the header is not sent at all, rather than sent empty.
    // The result is null when no answer came, so it needs checking before use where that can
    // happen.
    httplib::Result get(const std::string& path, const std::string& range = "", const std::string& origin = "") {
        httplib::Headers h;
        if (!range.empty()) h.emplace("Range", range);
        if (!origin.empty()) h.emplace("Origin", origin);
        return client->Get((prefix + path).c_str(), h);
    }
    // Without a Connection header HTTP/1.1 keeps the connection open, so several of these can be
    // joined and sent back to back.
    std::string request(const std::string& path) { return "GET " + prefix + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // folder it serves from last.
    testsupport::TempDir dir;
    std::unique_ptr<LocalMediaServer> server;
    std::unique_ptr<httplib::Client> client;
    std::string prefix;
};

TEST_F(MediaServer, ServesWholeFilesAndRangesWithHeadersThatKeepThemOutOfCaches) {
    auto whole = get("v.mp4");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), 1000u);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole->get_header_value("Cache-Control"), "no-store");

    auto part = get("v.mp4", "bytes=100-199");
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-199/1000");
    EXPECT_EQ(part->body, whole->body.substr(100, 100));
    // A suffix range counts from the end: the last 10 of 1000 bytes start at 990.
    EXPECT_EQ(get("v.mp4", "bytes=-10")->body, whole->body.substr(990));
    // The last byte is number 999, so a range starting at 1000 holds nothing; the 416 answer still
    // tells the client the real length.
    auto tooFar = get("v.mp4", "bytes=1000-");
    EXPECT_EQ(tooFar->status, 416);
    EXPECT_EQ(tooFar->get_header_value("Content-Range"), "bytes */1000");
    // Ranges work for every type, and names are percent-decoded.
    EXPECT_EQ(get("sub%20dir/s.ogg", "bytes=1-")->body, "ound");
    // The five requests are the whole file and four ranges; the one answered with 416 counts too.
    EXPECT_EQ(server->requestCount(), 5u);
}

TEST_F(MediaServer, OnlyTheGamesOwnOriginMayReadAnswersFromScript) {
    server->setAllowedOrigin("local://game");
    EXPECT_EQ(get("v.mp4", "", "local://game")->get_header_value("Access-Control-Allow-Origin"), "local://game");
    // The empty string stands for a request without an Origin header. The last entry begins with
    // the allowed origin, so a prefix comparison in place of an exact one would fail here.
    for (std::string other : {"", "https://ads.example.com", "null", "local://game.example"})
        EXPECT_FALSE(get("v.mp4", "", other)->has_header("Access-Control-Allow-Origin")) << other;
}

// A named pipe among them, which once held the server's thread for good,
// opened waiting for a writer.
TEST_F(MediaServer, RefusesWhatTheSchemeRefuses) {
    testsupport::makePipe(dir / "Data/pipe.mp4");
    // Bounds the wait, so a server stuck on a file shows up as a null result instead of hanging
    // the test.
    client->set_read_timeout(10, 0);
    for (std::string path : {"none.mp4", "sub%20dir", "..%2fsecret.mp4", "%2e%2e/secret.mp4", "link.mp4", "pipe.mp4"}) {
        auto r = get(path);
        // Checked before the result, and for every path, so that a server thread waiting on the
        // pipe is let go before an ASSERT can end the test and tear the server down.
        EXPECT_FALSE(testsupport::releasePipeReaders(dir / "Data/pipe.mp4")) << path << ": the server waited";
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_TRUE(r->body.empty()) << path;
    }
    // Without the launch's prefix nothing is served.
    auto bare = client->Get("/v.mp4");
    EXPECT_EQ(bare->status, 404);
    auto post = client->Post((prefix + "v.mp4").c_str(), "x", "text/plain");
    EXPECT_EQ(post->status, 405);
}

TEST_F(MediaServer, EachLaunchHasItsOwnPrefixAndTheScriptNamesIt) {
    // No type function is given; this server is never asked for a file.
    LocalMediaServer other(dir / "Data", nullptr);
    ASSERT_TRUE(other.start());
    EXPECT_NE(other.baseURL(), server->baseURL());
    EXPECT_NE(server->mediaScript().find(strings::jsStringLiteral(server->baseURL())), std::string::npos);
    other.stop();
    EXPECT_FALSE(httplib::Client("127.0.0.1", other.port()).Get("/"));
}

TEST_F(MediaServer, RequestsOnOneConnectionAreAnsweredInOrderAndHalfClosedPeersStillGetTheirs) {
    RawClient c(server->port());
    // The blank line ahead of the request line has to be skipped, and the head is split after 20
    // bytes. The second send carries its remainder together with a whole second request.
    ASSERT_TRUE(c.send("\r\n" + request("v.mp4").substr(0, 20)));
    ASSERT_TRUE(c.send(request("v.mp4").substr(20) + request("sub%20dir/s.ogg")));
    ::shutdown(c.fd(), SHUT_WR);
    std::string answers = c.receive();
    EXPECT_TRUE(c.closedByServer());
    // If no answer came, `first` is npos and first + 1 wraps to 0; the second search then finds
    // nothing either, and the ASSERT below catches both cases.
    size_t first = answers.find("HTTP/1.1 200 OK"), second = answers.find("HTTP/1.1 200 OK", first + 1);
    ASSERT_NE(second, std::string::npos) << answers;
    EXPECT_TRUE(strings::hasSuffix(answers, "\r\n\r\nsound")) << answers;
}

// ---- Under a flood --------------------------------------------------------------

TEST_F(MediaServer, AHeadPastTheLimitIs431AndHugeOnesAreCutOff) {
    RawClient big(server->port());
    // The padding alone is 17 << 10 = 17408 bytes, sent to a server with default limits.
    ASSERT_TRUE(big.send("GET " + prefix + "v.mp4 HTTP/1.1\r\nX-Pad: " + std::string(17 << 10, 'p') + "\r\n\r\n"));
    EXPECT_TRUE(strings::hasPrefix(big.receive(), "HTTP/1.1 431 ")) << "no 431";
    EXPECT_TRUE(big.closedByServer());

    // A request line that never ends: the server stops reading long before
    // the client stops sending.
    RawClient endless(server->port());
    // The loop ends early only when a send fails, that is, once the server has closed the
    // connection. Socket buffers swallow some data first, hence the generous bound of 64 MiB.
    std::string mebibyte(1 << 20, 'x');
    ASSERT_TRUE(endless.send("GET /"));
    size_t sent = 0;
    while (sent < (64u << 20) && endless.send(mebibyte)) sent += mebibyte.size();
    EXPECT_LT(sent, 64u << 20);
    // Garbage is refused the same way, and the server goes on serving.
    RawClient garbage(server->port());
    ASSERT_TRUE(garbage.send("\x16\x03\x01 binary\r\nno colon here\r\n\r\n"));
    EXPECT_TRUE(strings::hasPrefix(garbage.receive(), "HTTP/1.1 400 "));
    EXPECT_EQ(get("v.mp4")->status, 200);
}

TEST_F(MediaServer, AHeadMustBeWholeWithinItsDeadlineHoweverSlowlyItTrickles) {
    ScopedTestClock clock;
    start({});  // deadlines on the test clock
    RawClient slow(server->port());
    // One answer first: the next head's deadline runs from its end.
    ASSERT_TRUE(slow.send(request("v.mp4")));
    // Both waits matter: the answer must be finished before the clock moves, and read in full so
    // that the later receive() expecting silence finds no leftovers.
    ASSERT_TRUE(testsupport::waitFor([&] { return server->requestCount() == 1; }));
    ASSERT_NE(slow.receiveAnswer().find("200 OK"), std::string::npos);
    std::string next = request("v.mp4");
    // Nine bytes go out at seconds 0 to 8, leaving the clock at 9, one second short of the
    // deadline. The newest byte is then only two seconds old when the connection closes at 10, so
    // the head's age decides, not the pause since the last byte.
    for (int second = 0; second < 9; ++second) {
        ASSERT_TRUE(slow.send(next.substr(size_t(second), 1)));  // a byte a second
        clock->advance(std::chrono::seconds(1));
    }
    server->wake();
    EXPECT_EQ(slow.receive(std::chrono::milliseconds(300)), "");
    EXPECT_FALSE(slow.closedByServer());
    clock->advance(std::chrono::seconds(1));  // ten seconds since the answer
    server->wake();
    slow.receive();
    EXPECT_TRUE(slow.closedByServer());
    // Still one: a head that never became whole is not counted as a request.
    EXPECT_EQ(server->requestCount(), 1u);
}

TEST_F(MediaServer, AtMostTheBoundOfConnectionsIsOpenAndNewOnesAreStillServed) {
    LocalMediaServer::Limits limits;
    limits.maxConnections = 8;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> idle;
    // These 40 clients connect and send nothing, five times the bound, and stay open until the
    // test ends.
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawClient>(server->port()));
    size_t most = 0;
    // Runs on another thread so that this one can sample the connection count while the request is
    // under way; `most` is the highest value seen at those samples.
    auto served = std::async(std::launch::async, [&] {
        httplib::Client fresh("127.0.0.1", server->port());
        return fresh.Get((prefix + "v.mp4").c_str());
    });
    ASSERT_TRUE(testsupport::waitFor([&] {
        most = std::max(most, server->openConnections());
        return served.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    auto r = served.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LE(most, 8u);
}

// ---- The head reader ------------------------------------------------------------

TEST(MediaRequestHead, ReadsWhatIsThereAndNoMore) {
    struct Case {
        std::string bytes;
        HeadStatus status;
        // Compared only for Complete cases, so the others leave it at 0.
        size_t consumed = 0;
    };
    const std::string head = "GET /p/a.mp4 HTTP/1.1\r\nRange: bytes=1-\r\nHost:x\r\n\r\n";
    // With a limit of 100, the 50-byte `head` fits. Bytes after the blank line stay unconsumed,
    // and bare line feeds end lines too: 3 leading bytes + 14 + 2 = 19. Lacking only its last
    // byte, a head is Incomplete; 116 bytes with no end are TooLarge, and so are 200 blank lines,
    // so skipped lines count towards the limit.
    const Case cases[] = {
        {head, HeadStatus::Complete, head.size()},
        {head + "GET /next", HeadStatus::Complete, head.size()},
        {"\r\n\nGET / HTTP/1.0\n\n", HeadStatus::Complete, 19},
        {head.substr(0, head.size() - 1), HeadStatus::Incomplete},
        {"GET / HTTP/1.1\r\n" + std::string(100, 'a'), HeadStatus::TooLarge},
        {std::string(200, '\n'), HeadStatus::TooLarge},
        {"GET /\r\n\r\n", HeadStatus::Malformed},
        {"GET / SPDY/3\r\n\r\n", HeadStatus::Malformed},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", HeadStatus::Malformed},
        {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", HeadStatus::Malformed},
    };
    for (auto& c : cases) {
        MediaRequest r;
        size_t consumed = 0;
        EXPECT_EQ(readRequestHead(c.bytes, 100, r, consumed), c.status) << c.bytes;
        if (c.status == HeadStatus::Complete) {
            EXPECT_EQ(consumed, c.consumed) << c.bytes;
        }
    }
    MediaRequest r;
    size_t consumed = 0;
    ASSERT_EQ(readRequestHead(head, 100, r, consumed), HeadStatus::Complete);
    EXPECT_EQ(r.target, "/p/a.mp4");
    // Names match whatever their case, and the space after the colon is not part of the value;
    // "Host:x" shows that the space is optional.
    EXPECT_EQ(r.header("range"), "bytes=1-");
    EXPECT_EQ(r.header("Host"), "x");
    EXPECT_TRUE(r.keepsAlive());
}

}  // namespace
