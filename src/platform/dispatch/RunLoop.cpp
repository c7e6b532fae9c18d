#include "platform/dispatch/RunLoop.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/dispatch/DispatchQueue.h"

namespace RunLoop {

namespace {
GMainLoop* gLoop = nullptr;

// The main context's turns, timed by wrapping its poll function: a turn
// runs from one poll's return to the next poll's call. Main thread only.
struct StallWatch {
    std::chrono::nanoseconds least{0};
    std::function<void(const Stall&)> report;
    GPollFunc poll = nullptr;  // the context's own, which does the waiting
    int schedstat = -1;        // the main thread's /proc schedstat, or -1
    std::optional<std::chrono::steady_clock::time_point> turnStart;
    std::chrono::nanoseconds runDelayAtStart{0};
};
StallWatch gWatch;

// How long the thread of `schedstat` has waited on a run queue so far (its
// second figure); 0 where the kernel keeps no such count.
std::chrono::nanoseconds runDelay(int schedstat) {
    char text[96];
    ssize_t n = schedstat < 0 ? -1 : ::pread(schedstat, text, sizeof text - 1, 0);
    if (n <= 0) return std::chrono::nanoseconds(0);
    text[n] = 0;
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(waiting);
}

gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    auto& w = gWatch;
    GPollFunc poll = w.poll;  // a report may stop the watch
    auto now = std::chrono::steady_clock::now();
    if (w.turnStart && now - *w.turnStart >= w.least) {
        auto waited = runDelay(w.schedstat) - w.runDelayAtStart;
        auto own = now - *w.turnStart - waited;
        if (own >= w.least) {
            auto report = w.report;
            try {
                report(Stall{own, waited});
            } catch (...) {  // nothing throws through GLib
            }
        }
    }
    gint ready = poll(fds, count, timeout);
    if (!w.poll) return ready;
    w.turnStart = std::chrono::steady_clock::now();
    w.runDelayAtStart = runDelay(w.schedstat);
    return ready;
}
}  // namespace

void run() {
    DispatchQueue::main();  // attach the main queue's source
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    GMainLoop* outer = gLoop;
    gLoop = loop;
    g_main_loop_run(loop);
    gLoop = outer;
    g_main_loop_unref(loop);
}

void quit() {
    DispatchQueue::main()->async([] {
        if (gLoop) g_main_loop_quit(gLoop);
    });
}

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    DispatchQueue::main();
    GMainContext* ctx = g_main_context_default();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A short periodic wake-up, so a condition made true by another thread
    // is seen even when nothing else wakes the main context. At low
    // priority: a slow condition must not keep GTK's redraws from running.
    guint tick = g_timeout_add_full(G_PRIORITY_LOW, 5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
                                    nullptr);
    bool ok = false;
    while (true) {
        if (condition()) {
            ok = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        g_main_context_iteration(ctx, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

void runFor(std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    runUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::milliseconds(1000));
}

void drain() {
    DispatchQueue::main();
    GMainContext* ctx = g_main_context_default();
    for (int i = 0; i < 10000 && g_main_context_iteration(ctx, FALSE); ++i) {
    }
}

void reportStalls(std::chrono::nanoseconds least, std::function<void(const Stall&)> report) {
    GMainContext* ctx = g_main_context_default();
    auto& w = gWatch;
    if (!report) {
        if (w.poll) g_main_context_set_poll_func(ctx, w.poll);
        if (w.schedstat >= 0) ::close(w.schedstat);
        w = StallWatch{};
        return;
    }
    if (!w.poll) {
        w.poll = g_main_context_get_poll_func(ctx);
        w.schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        g_main_context_set_poll_func(ctx, timedPoll);
    }
    w.least = least;
    w.report = std::move(report);
    w.turnStart.reset();
}

}  // namespace RunLoop
