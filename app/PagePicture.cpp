/*
 * Retries a snapshot of a web view until one is written, the view is gone or time runs out.
 * write() fills a Wait and makes the first try; after a failure, tryAgainLater queues tryNow again
 * on the main queue. Each path ends in done.
 */
#include "PagePicture.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/web/WKWebView.h"

namespace pagepicture {
namespace {

constexpr auto kAskAgainAfter = std::chrono::milliseconds(100);

// One picture being waited for; each try holds it until the next.
struct Wait : std::enable_shared_from_this<Wait> {
    std::weak_ptr<WKWebView> webView;
    std::string path;
    NotReady notReady;
    std::chrono::seconds mostWait;
    Clock::Monotonic deadline;
    Done done;

    void tryNow() {
        auto view = webView.lock();
        if (!view) return done("the web view is gone");
        if (auto why = notReady()) return tryAgainLater(*why);
        view->takeSnapshotToPNG(path, [self = shared_from_this()](const std::optional<std::string>& failure) {
            if (failure) self->tryAgainLater(*failure);
            else self->done(std::nullopt);
        });
    }

    void tryAgainLater(const std::string& why) {
        // Looked at only after a failed try, so a zero mostWait still gets one. With 60 s, a
        // failure at 59.95 s asks again at about 60.05 s, and a failure there ends it.
        if (Clock::current().now() >= deadline)
            return done("no picture of the page within " + std::to_string(mostWait.count()) + " s: " + why);
        DispatchQueue::main()->asyncAfter(kAskAgainAfter, [self = shared_from_this()] { self->tryNow(); });
    }
};

}  // namespace

void write(const std::shared_ptr<WKWebView>& webView, const std::string& path, NotReady notReady,
           std::chrono::seconds mostWait, Done done) {
    auto wait = std::make_shared<Wait>();
    wait->webView = webView;
    wait->path = path;
    wait->notReady = std::move(notReady);
    wait->mostWait = mostWait;
    wait->deadline = Clock::current().now() + mostWait;
    wait->done = std::move(done);
    // done may run before this returns, as when the view is already gone.
    wait->tryNow();
}

}  // namespace pagepicture
