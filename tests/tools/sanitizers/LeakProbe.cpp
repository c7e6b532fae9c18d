// Drops 4 KiB where its argument says, for the test of the leak check:
// "direct" in main, "idle" in a GLib idle callback, "main-queue" in a block
// on the main queue, "after" in a block the main queue runs after a delay,
// "script-message" in a handler of the page's script messages (the web
// engine's run loop and a signal emission beneath it; needs a display).
// "library" leaks nothing of ours: it makes only what libraries keep for
// themselves, in forms the leak check cannot follow (a fontconfig pattern
// kept to the end, GLib's first table of quarks left behind as it grows).

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/web/WKWebView.h"

namespace {

constexpr size_t kLeakSize = 4096;

// Dropped on purpose; not inlined, so that the report names it.
__attribute__((noinline)) void dropFourKiB(const char* where) {
    auto* bytes = static_cast<char*>(std::malloc(kLeakSize));
    std::snprintf(bytes, kLeakSize, "%s", where);
    volatile char* lost = bytes;
    lost = nullptr;
    (void)lost;
}

int runMainLoopUntil(const bool& done) {
    return RunLoop::runUntil([&] { return done; }, std::chrono::seconds(60)) ? 0 : 2;
}

int leakInAnIdleCallback() {
    static bool done = false;
    g_idle_add(
        [](gpointer) -> gboolean {
            dropFourKiB("idle");
            done = true;
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return runMainLoopUntil(done);
}

int leakOnTheMainQueue(bool afterADelay) {
    bool done = false;
    auto block = [&] {
        dropFourKiB("main queue");
        done = true;
    };
    if (afterADelay)
        DispatchQueue::main()->asyncAfter(std::chrono::milliseconds(10), block);
    else
        DispatchQueue::main()->async(block);
    return runMainLoopUntil(done);
}

class LeakingHandler : public WKScriptMessageHandler {
public:
    bool received = false;
    void userContentController_didReceiveScriptMessage(WKUserContentController&, const WKScriptMessage&) override {
        dropFourKiB("script message");
        received = true;
    }
};

int leakInAScriptMessageHandler() {
    auto config = WKWebViewConfiguration::create();
    auto handler = std::make_shared<LeakingHandler>();
    config->userContentController()->addScriptMessageHandler(handler, "leak");
    auto view = WKWebView::create(CGRect(0, 0, 320, 240), config);
    view->loadHTMLString("<script>window.webkit.messageHandlers.leak.postMessage(1)</script>", std::nullopt);
    return runMainLoopUntil(handler->received);
}

FcPattern* keptPattern = nullptr;

int onlyWhatLibrariesKeep() {
    keptPattern = FcNameParse(reinterpret_cast<const FcChar8*>("Noto Sans:bold"));
    // GLib's table of quarks has room for 2048 at first; the quark past
    // them moves the table and leaves the first behind.
    for (int i = 0; g_quark_from_string(("leak-probe-" + std::to_string(i)).c_str()) <= 2048; ++i) {
    }
    return keptPattern ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "direct") {
        dropFourKiB("main");
        return 0;
    }
    if (mode == "idle") return leakInAnIdleCallback();
    if (mode == "main-queue") return leakOnTheMainQueue(false);
    if (mode == "after") return leakOnTheMainQueue(true);
    if (mode == "script-message") return leakInAScriptMessageHandler();
    if (mode == "library") return onlyWhatLibrariesKeep();
    std::fprintf(stderr, "leak_probe: unknown mode '%s'\n", mode.c_str());
    return 64;
}
