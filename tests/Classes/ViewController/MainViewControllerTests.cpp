// The web-view host without an engine: start page choice, retries, script
// dialogs, the "local" scheme's answers, and the audit request's pieces
// (its top frame: TopFrameGuardTests).

#include <gtest/gtest.h>

#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <thread>

#include "Classes/ViewController/ByteRange.h"
#include "Classes/ViewController/MainViewController.h"
#include "Classes/ViewController/PageBackground.h"
#include "platform/foundation/NSUserDefaults.h"
#include "HostTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/web/RecordingWebView.h"
#include "plugin/iOS/RAZ5Orered/IOSPlugin.h"
#include "plugin/iOS/RAZ5Orered/PluginLog.h"
#include "plugin/iOS/RAZ5Orered/LogCapture.h"
#include "plugin/iOS/RAZ5Orered/SysPlugin.h"
#include "support/TestSupport.h"

namespace {


// Each test gets a temporary bundle filled before any controller exists, so the start page and
// file table are in place when start() loads them. Tests then ask for "local" addresses through
// get() or drive the recorded web view directly, and read the outcome from the task, the list of
// loads or the captured log.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::freshBridge();
        bundle.writeFile("Data/index.html", "<html>local page</html>");
        // Three kinds of entry: type with encoding, type alone, and one whose mime is a number,
        // which must be treated as if it gave no type.
        bundle.writeFile("Data/nativefiles.json",
                         R"({"/img/a.png": {"mime": "image/png", "encoding": "binary"}, "/v.mp4": {"mime": "video/mp4"},
                             "/odd.png": {"mime": 5}})");
        std::string thousand;
        // Each byte is its own offset modulo 10, so a served body shows where it was cut: offset
        // 100 starts with "012".
        for (int i = 0; i < 1000; ++i) thousand += char('0' + i % 10);
        bundle.writeFile("Data/v.mp4", thousand);
        bundle.writeFile("Data/img/a.png", "PNGDATA");
        // The space and the non-ASCII letter can only be asked for percent-encoded, which makes
        // this file the check that request paths are decoded.
        bundle.writeFile("Data/sub dir/ü.txt", "unicode");
        // It really exists beside Data, so when a path that climbs out fails, it fails because it
        // was refused and not because nothing was there.
        bundle.writeFile("secret.txt", "outside Data");
    }

    std::shared_ptr<hosttest::RecordingController> start(const Value& extraInfo = Value::dict()) {
        return hosttest::startController(bundle, extraInfo);
    }
    // Sends one request and hands back the finished task. Without a range no Range header is set
    // at all, which is a different case from a malformed one. The wait uses EXPECT because a fatal
    // assertion cannot be used in a function that returns a value.
    std::shared_ptr<RecordingURLSchemeTask> get(hosttest::RecordingController& c, const std::string& url,
                                                std::optional<std::string> range = std::nullopt) {
        NSURLRequest r = NSURLRequest::requestWithURL(*NSURL::URLWithString(url));
        if (range) r.setValue(*range, "Range");
        auto task = c.recording->startSchemeTask(r);
        EXPECT_TRUE(task->waitUntilComplete()) << url;
        return task;
    }

    testsupport::TempBundle bundle;
    shelltest::LogCapture capture;
};

TEST_F(Host, WithoutAPageServerTheLocalPageLoadsWithTheConfiguredBase) {
    ScopedTestClock clock;
    // The wall clock is pinned so that the timestamp in the address, whole seconds since 1970, can
    // be compared exactly.
    clock->setWall(Clock::Wall(std::chrono::seconds(1700000000)));
    auto c = start(Value::dict({{"KL_URL", "local://game/"}}));
    ASSERT_EQ(c->recording->loads().size(), 1u);
    auto& load = c->recording->loads()[0];
    EXPECT_EQ(load.html, "<html>local page</html>");
    ASSERT_TRUE(load.baseURL);
    EXPECT_EQ(load.baseURL->absoluteString(), "local://game/?timestamp=1700000000");
    EXPECT_EQ(c->queue()->label(), "korvel_h5_file_queue");
    EXPECT_EQ(c->basePath(), (bundle.path() / "Data").string());
    EXPECT_TRUE(c->recording->configuration()->urlSchemeHandlerForURLScheme("local"));
    // Zero is the empty set of media types: no kind of media waits for a tap before it may play.
    EXPECT_EQ(c->recording->configuration()->mediaTypesRequiringUserActionForPlayback(), 0u);
    EXPECT_TRUE(c->recording->configuration()->allowsInlineMediaPlayback());

    // KL_URL missing or empty: no base address.
    auto plain = start(Value::dict({{"KL_URL", ""}}));
    EXPECT_FALSE(plain->recording->loads().at(0).baseURL);
}

// Its web view (whose configuration holds the scheme's handler) and the
// bridge's hooks keep no controller alive.
TEST_F(Host, AControllerLetGoIsFreedWithItsWebView) {
    auto c = start(Value::dict({{"KL_URL", "local://game/"}}));
    // Only weak pointers are kept here, and the shared one from webView() is a temporary, so the
    // test itself does not keep alive what it expects to be freed.
    std::weak_ptr<MainViewController> controller = c;
    std::weak_ptr<WKWebView> webView = c->webView();
    // Held strongly on purpose: the handler outlives the controller and can be given a request
    // afterwards. That the controller still expires shows the handler does not own it.
    auto handler = c->webView()->configuration()->urlSchemeHandlerForURLScheme("local");
    hosttest::freshBridge();  // the bridge lets go of the web view
    c.reset();
    EXPECT_TRUE(controller.expired());
    EXPECT_TRUE(webView.expired());
    // A request still in flight when the controller went away fails.
    auto view = RecordingWebView::create();
    // The file asked for is in the bundle, so the 404 comes from the controller being gone and not
    // from a missing file.
    auto task = std::make_shared<RecordingURLSchemeTask>(NSURLRequest::requestWithURL(*NSURL::URLWithString("local://game/v.mp4")));
    handler->webView_startURLSchemeTask(*view, task);
    ASSERT_TRUE(task->error());
    EXPECT_EQ(task->error()->code, 404);
}

TEST_F(Host, APageServerGivesTheFixedPageWithAFreshTimestampEachLoad) {
    ScopedTestClock clock;
    clock->setWall(Clock::Wall(std::chrono::seconds(1700000000)));
    auto c = start(Value::dict({{"KL_PAGE_SERVER", "https://game.example.com/"}}));
    // One second later, so a timestamp worked out once and reused would show up as two equal
    // addresses.
    clock->setWall(Clock::Wall(std::chrono::seconds(1700000001)));
    SysPlugin::RunReload();  // the page's Reload runs Load
    // The loads are counted after the run loop has been emptied, so a reload that was posted to it
    // is included.
    RunLoop::drain();
    ASSERT_EQ(c->recording->loads().size(), 2u);
    EXPECT_EQ(c->recording->loads()[0].request->URL.absoluteString(),
              "https://game.example.com/orba7/index/native_ios/release/index.html?timestamp=1700000000");
    EXPECT_EQ(c->recording->loads()[1].request->URL.absoluteString(),
              "https://game.example.com/orba7/index/native_ios/release/index.html?timestamp=1700000001");
}

// A page or a file table that cannot be used is said alike: 2 GB (sparse)
// or a link out of Data/ to /proc/self/pagemap, which never ends (read
// whole, either grew the game by gigabytes). Neither is read: the peak
// memory stays put, and the game goes on without them.
TEST_F(Host, AMissingOrUnusableLocalPageIsLoggedAndNothingLoads) {
    namespace fs = std::filesystem;
    const fs::path page = bundle.path() / "Data/index.html", table = bundle.path() / "Data/nativefiles.json";
    fs::remove(page);
    auto c = start();
    EXPECT_TRUE(c->recording->loads().empty());
    auto now = capture->lines();  // written before Load returned
    // Only the page was removed and the file table is still good, so exactly one line is expected.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].message, "index error: " + page.string() + " does not exist; the game has no page to show");
    EXPECT_EQ(now[0].flag, PluginLogFlagError);

    // VmHWM is the kernel's high-water mark of resident memory. It does not drop when memory is
    // freed, so one comparison after the loop also catches a file that was read and let go again.
    long peakBefore = testsupport::ownStatusKiB("VmHWM:");
    // Each pair holds a way to spoil a file and the words that both the page's and the table's
    // message must then contain.
    for (auto [make, why] : std::vector<std::pair<std::function<void(const fs::path&)>, std::string>>{
             {[](const fs::path& f) {
                  testsupport::writeFile(f, "");
                  // The cast widens before the shift: 2 << 30 is 2147483648, one more than a
                  // 32-bit int holds. Resizing sets the length without writing data, so the file
                  // takes almost no disk.
                  fs::resize_file(f, uintmax_t(2) << 30);
              },
              "is larger than "},
             {[](const fs::path& f) { fs::create_symlink("/proc/self/pagemap", f); }, "is a link out of Data"}}) {
        for (auto& f : {page, table}) {
            // The old file has to go first, since a symlink cannot be created over an existing
            // name. Removing a link removes the link and not its target, and removing a page that
            // is already gone is no error.
            fs::remove(f);
            make(f);
        }
        capture->clear();
        testsupport::StderrCapture err;
        auto again = start();
        err.restore();
        EXPECT_TRUE(again->recording->loads().empty());
        // The two messages may come out by different ways, stderr or the plugin log, so both texts
        // are joined and searched as one.
        std::string said = err.text();
        for (auto& line : capture->lines()) said += line.message + "\n";
        EXPECT_NE(said.find("index error: " + page.string() + " " + why), std::string::npos) << said;
        EXPECT_NE(said.find("NSBundle: ignoring " + table.string() + ", which " + why), std::string::npos) << said;
        EXPECT_EQ(again->GetAssetMIME("/img/a.png"), "image/png") << "the type of the name";
    }
    // The bound is 64 MiB, far above the ordinary growth of a few starts and far below the 2 GiB
    // that reading one refused file would add.
    EXPECT_LT(testsupport::ownStatusKiB("VmHWM:") - peakBefore, 64 * 1024) << "a refused file was read";
}

TEST_F(Host, OnlyTheStartPagesOwnProvisionalFailureIsRetriedOnceASecond) {
    ScopedTestClock clock;
    auto c = start(Value::dict({{"KL_PAGE_SERVER", "http://127.0.0.1:9"}}));
    auto& view = *c->recording;
    // Kept apart from the list, because later retries add loads and back() then names a newer
    // navigation.
    auto first = view.loads().back().navigation;
    Error unreachable(NSURLErrorDomain, -1004);

    // Cancelled or replaced loads and other navigations are not retried.
    view.didFailProvisionalNavigation(first, Error(NSURLErrorDomain, NSURLErrorCancelled));
    view.didFailProvisionalNavigation(first, Error(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange));
    view.didFailProvisionalNavigation(std::make_shared<WKNavigation>("http://other/"), unreachable);
    // Same navigation and same error as the real failure below, but reported through the callback
    // for loads that had already begun to show content. Only the provisional callback may lead to
    // a retry.
    view.didFailNavigation(first, unreachable);
    EXPECT_FALSE(c->retryPending());

    // A real failure twice before the retry runs: one retry.
    view.didFailProvisionalNavigation(first, unreachable);
    view.didFailProvisionalNavigation(first, unreachable);
    EXPECT_TRUE(c->retryPending());
    // At 999 ms nothing may have loaded, even with the run loop drained; the last millisecond
    // completes the second. Checking both sides pins the delay from below and above.
    clock->advance(std::chrono::milliseconds(999));
    RunLoop::drain();
    EXPECT_EQ(view.loads().size(), 1u);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testsupport::waitFor([&] { return view.loads().size() == 2; }));
    EXPECT_FALSE(c->retryPending());
    // The retry's own failure is retried again.
    view.didFailProvisionalNavigation(view.loads().back().navigation, unreachable);
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(testsupport::waitFor([&] { return view.loads().size() == 3; }));
    // The old navigation is no longer the start page's.
    view.didFailProvisionalNavigation(first, unreachable);
    EXPECT_FALSE(c->retryPending());
}

TEST_F(Host, ScriptDialogsAnswerWithoutAnyNativeDialog) {
    auto c = start();
    // The starting values are the opposite of what is expected, so a handler that is never called
    // fails the test. "unset" in particular tells an answer of nothing from no answer. The checks
    // follow at once, so the handlers must run before the calls return.
    bool alerted = false, confirmed = false;
    std::optional<std::string> prompted = "unset";
    c->webView_runJavaScriptAlertPanelWithMessage(*c->webView(), "a", [&] { alerted = true; });
    c->webView_runJavaScriptConfirmPanelWithMessage(*c->webView(), "c", [&](bool v) { confirmed = v; });
    c->webView_runJavaScriptTextInputPanelWithPrompt(*c->webView(), "p", "d", [&](auto v) { prompted = v; });
    EXPECT_TRUE(alerted);
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(prompted);
    EXPECT_EQ(c->preferredStatusBarStyle(), UIStatusBarStyle::LightContent);
}

TEST_F(Host, LocalFilesComeWithTheirTableTypeAndTheFourHeaders) {
    auto c = start();
    // Host, query and fragment are there to be ignored: only the path /img/a.png picks the file
    // and its table entry.
    auto t = get(*c, "local://any-host/img/a.png?x=1#f");
    ASSERT_TRUE(t->finished());
    EXPECT_EQ(t->body(), "PNGDATA");
    EXPECT_EQ(t->response()->statusCode, 200);
    // The whole map is compared, so an extra header fails as well as a missing one. The length 7
    // is that of "PNGDATA", and the table's encoding is not sent.
    EXPECT_EQ(t->response()->allHeaderFields,
              (HTTPHeaderFields{{"Content-Type", "image/png"}, {"Content-Length", "7"},
                                {"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"}}));
    EXPECT_EQ(c->GetAssetEncoding("/img/a.png"), "binary");
    EXPECT_EQ(c->GetAssetEncoding("/nothing"), "");
    // No entry, or an entry whose mime is not text: the type of the name,
    // octet-stream when the name says nothing known.
    EXPECT_EQ(get(*c, "local://game/index.html")->response()->valueForHTTPHeaderField("Content-Type"), "text/html");
    // Neither this name nor the next is on disk; the type comes from the table and the name alone,
    // without opening a file.
    EXPECT_EQ(c->GetAssetMIME("/odd.png"), "image/png");
    EXPECT_EQ(c->GetAssetMIME("/save.k7q"), "application/octet-stream");
    // Percent-encoded names are decoded.
    EXPECT_EQ(get(*c, "local://game/sub%20dir/%C3%BC.txt")->body(), "unicode");
}

// A named pipe is no file either: once it held a thread of the file queue
// for good, opened (after a check of its path that a swap could pass)
// waiting for a writer.
TEST_F(Host, MissingDirectoriesAndEscapesFailWith404) {
    auto c = start();
    std::filesystem::create_symlink(bundle.path() / "secret.txt", bundle.path() / "Data/link.txt");
    testsupport::makePipe(bundle.path() / "Data/pipe.png");
    // Encoded slashes and dots count as real ones once decoded: img/..%2F..%2Fsecret.txt becomes
    // img/../../secret.txt, which from Data leads to the secret.txt beside it. The others are
    // absent files, a directory, the root itself, a link that leaves Data and the pipe.
    for (std::string url : {"local://game/none.png", "local://game/img", "local://game/", "local://game/..%2fsecret.txt",
                            "local://game/img/..%2F..%2Fsecret.txt", "local://game/%2e%2e/secret.txt",
                            "local://game/link.txt", "local://game/none.mp4", "local://game/pipe.png"}) {
        NSURLRequest r = NSURLRequest::requestWithURL(*NSURL::URLWithString(url));
        auto t = c->recording->startSchemeTask(r);
        // The result is kept and not asserted yet: a thread stuck on the pipe must first be
        // released below, or it would hold the queue for the following cases.
        bool answered = t->waitUntilComplete();
        EXPECT_FALSE(testsupport::releasePipeReaders(bundle.path() / "Data/pipe.png")) << url << ": a thread waited";
        // If the first wait ran out, the release may have let the answer through, so the task gets
        // a second wait before the test gives up.
        ASSERT_TRUE(answered || t->waitUntilComplete()) << url;
        ASSERT_TRUE(t->error()) << url;
        EXPECT_EQ(t->error()->domain, NSCocoaErrorDomain) << url;
        EXPECT_EQ(t->error()->code, 404) << url;
        // The 404 is the code of an error that ends the task, not an HTTP status, so no response
        // may have been given before it.
        EXPECT_FALSE(t->response()) << url;
    }
}

TEST_F(Host, VideoRangesCarryTheExactSixHeaders) {
    auto c = start();
    // Both ends of a range are included, so 100-199 is 199 - 100 + 1 = 100 bytes.
    auto t = get(*c, "local://game/v.mp4", "bytes=100-199");
    EXPECT_EQ(t->response()->statusCode, 206);
    EXPECT_EQ(t->response()->HTTPVersion, "HTTP/1.1");
    EXPECT_EQ(t->response()->allHeaderFields,
              (HTTPHeaderFields{{"Content-Type", "video/mp4"}, {"Content-Length", "100"},
                                {"Content-Range", "bytes 100-199/1000"}, {"Connection", "keep-alive"},
                                {"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"}}));
    EXPECT_EQ(t->body().size(), 100u);
    EXPECT_EQ(t->body().substr(0, 3), "012");

    struct Case {
        std::string range, contentRange;
        size_t length;
    };
    // An open end or "*" runs to the last byte, 999. A suffix counts from the end, so -100 starts
    // at 1000 - 100 = 900. An end past the file is cut back, so 990-5000 gives 990-999, 10 bytes.
    for (auto& k : std::vector<Case>{{"bytes=0-", "bytes 0-999/1000", 1000},
                                     {"bytes=500-*", "bytes 500-999/1000", 500},
                                     {"bytes=-100", "bytes 900-999/1000", 100},
                                     {"bytes=990-5000", "bytes 990-999/1000", 10}}) {
        auto r = get(*c, "local://game/v.mp4", k.range);
        EXPECT_EQ(r->response()->statusCode, 206) << k.range;
        EXPECT_EQ(r->response()->valueForHTTPHeaderField("Content-Range"), k.contentRange) << k.range;
        EXPECT_EQ(r->response()->valueForHTTPHeaderField("Content-Length"), std::to_string(k.length)) << k.range;
        EXPECT_EQ(r->body().size(), k.length) << k.range;
    }
    // Well formed but impossible: offset 1000 is one past the last byte, and 200-100 runs
    // backwards. These get a real 416 response that states the file's size.
    for (std::string bad : {"bytes=1000-", "bytes=200-100"}) {
        auto r = get(*c, "local://game/v.mp4", bad);
        EXPECT_EQ(r->response()->statusCode, 416) << bad;
        EXPECT_EQ(r->response()->valueForHTTPHeaderField("Content-Range"), "bytes */1000") << bad;
        EXPECT_TRUE(r->body().empty()) << bad;
    }
    // A wrong unit or a missing dash cannot be read as a range, so the task ends with an error
    // instead of a 416 response.
    for (std::string malformed : {"items=0-10", "bytes=100"}) {
        auto r = get(*c, "local://game/v.mp4", malformed);
        ASSERT_TRUE(r->error()) << malformed;
        EXPECT_EQ(r->error()->code, 404);
    }
    // No Range header at all: the whole file.
    auto whole = get(*c, "local://game/v.mp4");
    EXPECT_EQ(whole->response()->statusCode, 200);
    EXPECT_EQ(whole->body().size(), 1000u);
}

TEST_F(Host, LargeFilesAreHandedOverInPieces) {
    // Three full pieces and a rest of 123 bytes make the four data calls expected below; an exact
    // multiple would not test the short last piece.
    std::string big(3 * MainViewController::kReadPiece + 123, 'z');
    bundle.writeFile("Data/big.bin", big);
    auto c = start();
    auto t = get(*c, "local://game/big.bin");
    EXPECT_EQ(t->body().size(), big.size());
    EXPECT_EQ(t->dataCalls(), 4u);
    EXPECT_LE(t->largestPiece(), MainViewController::kReadPiece);
    // A task stopped before its read runs is not answered at all.
    c->queue()->suspend();
    // With the queue suspended the read cannot begin before the stop, so the order of the two is
    // certain.
    auto stopped = c->recording->startSchemeTask(NSURLRequest::requestWithURL(*NSURL::URLWithString("local://game/big.bin")));
    c->recording->stopSchemeTask(stopped);
    c->queue()->resume();
    c->queue()->barrierSync([] {});  // everything queued before has run
    EXPECT_FALSE(stopped->finished());
    EXPECT_EQ(stopped->callsAfterEnd(), 0);
}

TEST_F(Host, AuditRequestPieces) {
    auto c = start();
    EXPECT_EQ(MainViewController::GetMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MainViewController::GetMD5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    // The token is the MD5 of a fixed text followed directly by the time; the two adjacent
    // literals are joined into one string. The same time has to stand in the time field.
    EXPECT_EQ(c->auditRequestBody("1700000000"),
              "appid=app1&gameid=g9&pack_name=com.example.host&version=7&time=1700000000&token=" +
                  MainViewController::GetMD5("5d1c0e9a7b3f42c8a6e09d17b4f2c385" "1700000000"));

    Error offline(NSURLErrorDomain, -1009);
    // Five replies, each getting one step further before it fails: no reply, not JSON, no code, a
    // code other than 200, no content. Each logs one line, so the log's index is the order of the
    // calls.
    EXPECT_FALSE(c->evaluateAuditReply(std::nullopt, &offline));
    EXPECT_FALSE(c->evaluateAuditReply(std::string("not json"), nullptr));
    EXPECT_FALSE(c->evaluateAuditReply(std::string(R"({"data":{}})"), nullptr));
    EXPECT_FALSE(c->evaluateAuditReply(std::string(R"({"code":500})"), nullptr));
    EXPECT_FALSE(c->evaluateAuditReply(std::string(R"({"code":200,"data":{}})"), nullptr));
    auto logs = capture->flushed();
    ASSERT_EQ(logs.size(), 5u);
    EXPECT_EQ(logs[1].message, "json parse error: not json");
    EXPECT_EQ(logs[3].message, "request url: code 500");
    EXPECT_EQ(logs[3].flag, PluginLogFlagWarning);
    EXPECT_EQ(logs[4].message, R"(request url data error: {"code":200,"data":{}})");
    // The one good reply both returns the content and keeps it, as url() shows afterwards.
    EXPECT_EQ(c->evaluateAuditReply(std::string(R"({"code":200,"data":{"content":"https://x/"}})"), nullptr), "https://x/");
    EXPECT_EQ(c->url(), "https://x/");
}

TEST_F(Host, TheAuditRequestPostsItsBodyKeepsTheContentAndLoadsAgain) {
    httplib::Server server;
    std::string body, contentType;
    // This handler runs on the serving thread and writes to the test's own strings, so they may be
    // read only once that thread has been joined.
    server.Post("/api2/game_audit/geturl", [&](const httplib::Request& req, httplib::Response& res) {
        body = req.body;
        contentType = req.get_header_value("Content-Type");
        res.set_content(R"({"code":200,"data":{"content":"https://pages.example.com/"}})", "application/json");
    });
    // Binding comes before the thread and the controller are started, because the port the system
    // picks has to go into the controller's settings.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    auto c = start(Value::dict({{"KL_AUDIT_SERVER", "http://127.0.0.1:" + std::to_string(port)}}));
    ASSERT_EQ(c->recording->loads().size(), 1u);
    c->RequestURL();
    // The first load is the local page from start(); the second can only come once the reply has
    // been taken in.
    ASSERT_TRUE(testsupport::waitFor([&] { return c->recording->loads().size() == 2; }));
    // Stopping the server makes listen_after_bind return, without which the join would wait for
    // good.
    server.stop();
    serving.join();
    EXPECT_EQ(c->url(), "https://pages.example.com/");
    // Only the beginning is compared, since the time and the token made from it change with every
    // run.
    EXPECT_TRUE(strings::hasPrefix(body, "appid=app1&gameid=g9&pack_name=com.example.host&version=7&time=")) << body;
    EXPECT_EQ(contentType, "application/x-www-form-urlencoded");

    // Without an audit server: logged, nothing sent, nothing loaded.
    auto quiet = start();
    // Drops what earlier steps logged, so that the single line counted below is the one from this
    // request.
    capture->clear();
    quiet->RequestURL();
    auto logs = capture->flushed();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(strings::hasPrefix(logs[0].message, "request url error: ")) << logs[0].message;
    EXPECT_EQ(quiet->recording->loads().size(), 1u);
}

TEST(ByteRangeParse, EdgesOfTheFile) {
    // A suffix longer than the file means all of it: the start stops at 0 instead of going below
    // it.
    auto r = ByteRange::parse("bytes=-5000", 1000);
    EXPECT_EQ(r.kind, ByteRange::Kind::Satisfiable);
    EXPECT_EQ(r.start, 0u);
    EXPECT_EQ(r.end, 999u);
    // An empty file has no first byte, so even a range from 0 cannot be met. Asking for the last 0
    // bytes, next, fails for the same lack of anything to send.
    EXPECT_EQ(ByteRange::parse("bytes=0-", 0).kind, ByteRange::Kind::Unsatisfiable);
    EXPECT_EQ(ByteRange::parse("bytes=-0", 10).kind, ByteRange::Kind::Unsatisfiable);
    EXPECT_EQ(ByteRange::parse("bytes 0-1", 10).kind, ByteRange::Kind::Malformed);
    auto one = ByteRange::parse("bytes=9-9", 10);
    EXPECT_EQ(one.length(), 1u);
    EXPECT_EQ(one.contentRange(10), "bytes 9-9/10");
    // Offset 10 is already past the last byte, 9, so the header gives the size alone, with a star
    // where the positions would be.
    EXPECT_EQ(ByteRange::parse("bytes=10-", 10).contentRange(10), "bytes */10");
}

TEST(SendFileRange, PiecesStopsAndAFileThatEndsEarly) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "f", "0123456789");
    int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::string> pieces;
    // Copies each piece, since the bytes belong to the sender and are not to be relied on after
    // the call. Returning true asks for the next one.
    auto collect = [&](const uint8_t* bytes, size_t n) {
        pieces.emplace_back(reinterpret_cast<const char*>(bytes), n);
        return true;
    };
    // Eight bytes from offset 1 in pieces of at most 3: 3 + 3 + 2. The calls after it use the same
    // descriptor from other offsets, so the given start counts and not where the last read ended.
    EXPECT_EQ(sendFileRange(fd, 1, 8, 3, collect), 0);
    EXPECT_EQ(pieces, (std::vector<std::string>{"123", "456", "78"}));

    // The sink stops it: nothing more is read, and that is no failure.
    pieces.clear();
    // collect still runs and records the piece; the "&& false" only turns its answer into a stop.
    EXPECT_EQ(sendFileRange(fd, 0, 10, 4, [&](const uint8_t* b, size_t n) { return collect(b, n) && false; }), 0);
    EXPECT_EQ(pieces, (std::vector<std::string>{"0123"}));

    // More asked for than the file holds: what there is, then a failure.
    pieces.clear();
    // From offset 6 only 4 of the 10 bytes asked for exist. They are delivered first, and the
    // early end is then reported as EIO, so a caller can tell a short file from a complete send.
    EXPECT_EQ(sendFileRange(fd, 6, 10, 4, collect), EIO);
    EXPECT_EQ(pieces, (std::vector<std::string>{"6789"}));
    ::close(fd);
    // A read that fails gives its own error.
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // A directory can be opened for reading but not read, which gives a read error without any
    // special setup.
    EXPECT_EQ(sendFileRange(folder, 0, 1, 4, collect), EISDIR);
    ::close(folder);
}

// The page's background as its scripts report it: three numbers, clamped;
// anything else is no colour. Only the first good report counts.
TEST(PageBackground, ColoursAndTheFirstGoodReport) {
    using pagebackground::colourOf;
    EXPECT_EQ(colourOf(Value::array({Value(255), Value(0), Value(51)})), UIColor::colorWithRed(1, 0, 0.2));
    EXPECT_EQ(colourOf(Value::array({Value(300.0), Value(-4), Value(0)})), UIColor::colorWithRed(1, 0, 0));
    EXPECT_FALSE(colourOf(Value::array({Value(1), Value(2)})));
    // A number written as text is not converted, and one bad channel spoils the whole colour.
    EXPECT_FALSE(colourOf(Value::array({Value(1), Value("2"), Value(3)})));
    EXPECT_FALSE(colourOf(Value("rgb(1, 2, 3)")));

    std::vector<UIColor> heard;
    pagebackground::Handler handler([&](const UIColor& c) { heard.push_back(c); });
    auto channel = WKUserContentController::create();
    // A report that is no colour must not use up the one chance: "red" is passed over, blue is
    // taken, and the white after it is ignored.
    handler.userContentController_didReceiveScriptMessage(*channel, {pagebackground::kChannel, Value("red"), {}});
    handler.userContentController_didReceiveScriptMessage(
        *channel, {pagebackground::kChannel, Value::array({Value(0), Value(0), Value(255)}), {}});
    handler.userContentController_didReceiveScriptMessage(
        *channel, {pagebackground::kChannel, Value::array({Value(255), Value(255), Value(255)}), {}});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], UIColor::colorWithRed(0, 0, 1));
}

// The background kept for the next launch: read back as it was kept,
// nothing before the first launch or when what is kept is not a colour.
TEST(PageBackground, KeptForTheNextLaunch) {
    // A home of its own keeps the test away from the user's real defaults and makes sure nothing
    // is remembered at first.
    testsupport::TempHome home;
    EXPECT_FALSE(pagebackground::remembered());
    pagebackground::remember(UIColor::colorWithRed(20 / 255.0, 24 / 255.0, 43 / 255.0));
    NSUserDefaults::resetStandardUserDefaults();  // as a new process reads it
    EXPECT_EQ(pagebackground::remembered(), UIColor::colorWithRed(20 / 255.0, 24 / 255.0, 43 / 255.0));
    // The key must be the one remember() writes. This text then replaces the good colour; under
    // another key the old colour would still be read back and the last check would fail.
    NSUserDefaults::standardUserDefaults().setObject("KorvelStartPageBackground", Value("#14182b"));
    EXPECT_FALSE(pagebackground::remembered());
}

}  // namespace
