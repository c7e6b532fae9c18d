/*
 * Checks dispatch queues, groups, semaphores and the main run loop. The tests run on the main
 * thread, so blocks sent to the main queue wait until a test runs the loop, mostly through
 * waitFor; blocking calls such as a group's wait do not run them. Work on other queues proceeds on
 * its own threads and reports through atomics, or through plain variables where the queue's own
 * ordering protects them. Many waits have a time limit, so that a hang shows as a failure.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSync.h"
#include "platform/dispatch/RunLoop.h"
#include "support/ProcessorTime.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsBlocksOneAtATimeInOrder) {
    auto q = DispatchQueue::serial("test.serial");
    std::vector<int> seen;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    DispatchGroup g;
    // Blocks posted from several threads keep each poster's order.
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                q->async(g, [&, t, i] {
                    // fetch_add returns the value before the addition, so anything but 0 means
                    // another block is still inside.
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    // The vector has no lock: only the queue's one-at-a-time rule protects it. The
                    // number holds poster and position, so 3007 is block 7 of poster 3; positions
                    // stay below 500 and cannot spill over.
                    seen.push_back(t * 1000 + i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    // Joined before the group is waited for. While posters still run, the group may be empty for a
    // moment between two blocks, and the wait would return too early.
    for (auto& p : posters) p.join();
    ASSERT_TRUE(g.wait(10s));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 2000u);
    // Starts at -1 so that position 0 counts as a step up. Posters may interleave freely; only
    // each one's own positions must rise.
    int last[4] = {-1, -1, -1, -1};
    for (int v : seen) {
        int t = v / 1000, i = v % 1000;
        EXPECT_GT(i, last[t]);
        last[t] = i;
    }
}

TEST(SerialQueue, SyncWaitsAndSeesEarlierWork) {
    auto q = DispatchQueue::serial("test.sync");
    int value = 0;
    // The sleep keeps this block unfinished when sync is called, so sync really has something to
    // wait for.
    q->async([&] {
        std::this_thread::sleep_for(20ms);
        value = 1;
    });
    int seen = -1;
    q->sync([&] { seen = value; });
    EXPECT_EQ(seen, 1);
}

TEST(SerialQueue, SyncOntoItselfRunsInlineInsteadOfDeadlocking) {
    auto q = DispatchQueue::serial("test.reentrant");
    std::atomic<bool> ran{false};
    // The inner sync is called from the queue's own block. Waiting for its turn there would mean
    // waiting for itself, so it has to run in place.
    q->sync([&] { q->sync([&] { ran = true; }); });
    EXPECT_TRUE(ran);
}

TEST(Queues, SyncHandsTheBlocksExceptionToTheCaller) {
    // The caller once waited for good when the block threw.
    auto serial = DispatchQueue::serial("test.sync-throws");
    EXPECT_THROW(serial->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    int after = 0;
    // A second sync shows that the queue still takes work after the exception.
    serial->sync([&] { after = 1; });
    EXPECT_EQ(after, 1);

    auto concurrent = DispatchQueue::concurrent("test.barrier-throws");
    EXPECT_THROW(concurrent->barrierSync([] { throw std::logic_error("boom"); }), std::logic_error);
    EXPECT_THROW(concurrent->sync([] { throw std::logic_error("boom"); }), std::logic_error);
    concurrent->barrierSync([&] { after = 2; });  // the barrier was released
    EXPECT_EQ(after, 2);
}

TEST(Queues, LabelsSpecificsAndCurrent) {
    auto q = DispatchQueue::serial("varmelund.logging");
    // The queue is given the address as the key, not the value. Static storage keeps both
    // addresses valid for as long as the queue may hold them.
    static int key;
    static int marker;
    q->setSpecific(&key, &marker);
    void* inside = nullptr;
    std::string label;
    bool current = false;
    q->sync([&] {
        inside = DispatchQueue::currentSpecific(&key);
        label = DispatchQueue::currentLabel();
        current = q->isCurrent();
    });
    EXPECT_EQ(inside, &marker);
    EXPECT_EQ(label, "varmelund.logging");
    EXPECT_TRUE(current);
    EXPECT_FALSE(q->isCurrent());
    EXPECT_EQ(DispatchQueue::currentSpecific(&key), nullptr);
    EXPECT_TRUE(DispatchQueue::main()->isCurrent());  // tests run on the main thread
}

TEST(ConcurrentQueue, RunsInParallelAndBarriersRunAlone) {
    auto q = DispatchQueue::concurrent("test.concurrent");
    std::atomic<int> running{0}, maxRunning{0};
    std::atomic<bool> barrierAlone{true};
    DispatchGroup g;
    auto work = [&] {
        int now = ++running;
        int m = maxRunning.load();
        // Raises the maximum without a lock. A failed exchange reloads m, so the loop ends when
        // this thread's number is stored or another has stored one at least as high.
        while (now > m && !maxRunning.compare_exchange_weak(m, now)) {
        }
        // Hold the slot until a second block runs beside this one, however
        // slowly a loaded machine starts it (a serial queue fails by time-out).
        auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (maxRunning.load() < 2 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
        --running;
    };
    for (int i = 0; i < 4; ++i) q->async(g, work);
    std::atomic<int> afterBarrierStarted{0};
    // barrierAsync takes no group, so the barrier is entered and left by hand; otherwise the wait
    // below could end without it.
    g.enter();
    // Looks both ways: no earlier block may still run when it starts, and none of the later ones
    // may start during its 20 ms.
    q->barrierAsync([&] {
        if (running.load() != 0) barrierAlone = false;
        std::this_thread::sleep_for(20ms);
        if (afterBarrierStarted.load() != 0) barrierAlone = false;
        g.leave();
    });
    for (int i = 0; i < 2; ++i) q->async(g, [&] { ++afterBarrierStarted; });
    ASSERT_TRUE(g.wait(10s));
    EXPECT_GE(maxRunning.load(), 2);
    EXPECT_TRUE(barrierAlone);
    EXPECT_EQ(afterBarrierStarted.load(), 2);
}

TEST(Pool, BlockingBlocksDoNotStarveOthers) {
    // Many blocks that wait on a later block: the pool must grow to run it.
    auto q = DispatchQueue::global();
    DispatchSemaphore release(0);
    DispatchGroup g;
    // Each block hands its signal on, so the single signal below frees all 40 in turn. That signal
    // comes from the 41st block, which needs a thread while the first 40 hold theirs.
    for (int i = 0; i < 40; ++i) q->async(g, [&] { release.wait(10s); release.signal(); });
    q->async([&] { release.signal(); });
    EXPECT_TRUE(g.wait(20s));
}

TEST(MainQueue, RunsOnTheMainThreadInOrderWhenTheLoopRuns) {
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            DispatchQueue::main()->async([&, i] {
                if (!isMainThread()) allOnMain = false;
                order.push_back(i);
            });
    }).join();
    // All 100 blocks are posted by now, yet none has run: async only queues them until this thread
    // runs its loop.
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(testsupport::waitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(MainQueue, NestedLoopInsideABlockStillRunsLaterBlocks) {
    bool innerRan = false, outerDone = false;
    DispatchQueue::main()->async([&] {
        DispatchQueue::main()->async([&] { innerRan = true; });
        // Runs the loop again from inside a block. The later block must run although the outer one
        // has not returned; the 2 s limit ends the wait if it does not.
        testsupport::waitFor([&] { return innerRan; }, 2s);
        outerDone = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return outerDone; }));
    EXPECT_TRUE(innerRan);
}

TEST(MainQueue, SyncFromAnotherThreadWaitsForTheMainLoop) {
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread t([&] {
        DispatchQueue::main()->sync([&] { ranOnMain = isMainThread(); });
        done = true;
    });
    // The loop has to run before the join. Joining first would block the main thread while the
    // other thread waits for it.
    ASSERT_TRUE(testsupport::waitFor([&] { return done.load(); }));
    t.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, ExceptionsInBlocksDoNotEscape) {
    bool after = false;
    DispatchQueue::main()->async([] { throw std::runtime_error("boom"); });
    DispatchQueue::main()->async([&] { after = true; });
    EXPECT_TRUE(testsupport::waitFor([&] { return after; }));
}

// A block that holds the main thread is one stall of its own time, whether
// it sleeps or works; a short one is none. What the thread waits for a
// processor is not its own: a block that works 150 ms on a processor shared
// with a spinning thread takes about twice that, its own time about 150 ms,
// however loaded the machine is besides.
TEST(MainQueue, ATurnThatHoldsTheMainThreadIsAStallOfItsOwnTime) {
    if (access("/proc/thread-self/schedstat", R_OK) != 0) GTEST_SKIP() << "the kernel keeps no run-queue delays";
    std::vector<RunLoop::Stall> stalls;
    // With a limit of 100 ms, the hold of 10 ms below is no stall and the one of 300 ms is one.
    RunLoop::reportStalls(100ms, [&](const RunLoop::Stall& s) { stalls.push_back(s); });
    // Holds the main thread for one block and returns only the stalls reported since, by
    // remembering how many there were before.
    auto holdOnce = [&](std::function<void()> hold) {
        size_t before = stalls.size();
        bool done = false;
        DispatchQueue::main()->async([&] {
            hold();
            done = true;
        });
        EXPECT_TRUE(testsupport::waitFor([&] { return done; }));
        // The next turn's wait for events reports it.
        testsupport::waitFor([&] { return stalls.size() > before; }, 500ms);
        return std::vector<RunLoop::Stall>(stalls.begin() + long(before), stalls.end());
    };
    EXPECT_TRUE(holdOnce([] { std::this_thread::sleep_for(10ms); }).empty());
    auto slept = holdOnce([] { std::this_thread::sleep_for(300ms); });
    ASSERT_EQ(slept.size(), 1u);
    EXPECT_GE(slept[0].own, 300ms);

    cpu_set_t one, all;
    // The present set of processors is saved first, so that it can be restored after the thread
    // has been tied to one.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> spinning{false}, stop{false};
    std::thread spinner([&] {
        // The 0 means the calling thread, so the spinner ties itself to the same processor.
        sched_setaffinity(0, sizeof one, &one);
        spinning = true;
        while (!stop) {
        }
    });
    while (!spinning) std::this_thread::yield();
    auto worked = holdOnce([] {
        // Measured in this thread's processor time, not by the clock on the wall. Sharing with the
        // spinner, 150 ms of work lasts about 300 ms, and the other half is spent waiting.
        double until = testsupport::threadProcessorSeconds() + 0.15;
        while (testsupport::threadProcessorSeconds() < until) {
        }
    });
    // The spinner, the processor set and the reporting are all put back before the next ASSERT. An
    // early return with the thread still joinable would end the program.
    stop = true;
    spinner.join();
    sched_setaffinity(0, sizeof all, &all);
    RunLoop::reportStalls(0ms, nullptr);
    ASSERT_EQ(worked.size(), 1u);
    EXPECT_GE(worked[0].own, 150ms);
    // The limit lies between the 150 ms of work and the roughly 300 ms that passed, so counting
    // the wait as the block's own time would fail here.
    EXPECT_LT(worked[0].own, 250ms) << "with " << worked[0].waitedForAProcessor.count() / 1000000 << " ms waited";
    EXPECT_GE(worked[0].waitedForAProcessor, 50ms);
}

TEST(Semaphore, TimesOutAndCounts) {
    DispatchSemaphore s(1);
    // The semaphore starts at 1, so the first wait succeeds with no time to wait; the second finds
    // 0 and times out.
    EXPECT_TRUE(s.wait(0ms));
    EXPECT_FALSE(s.wait(10ms));
    s.signal();
    EXPECT_TRUE(s.wait(10ms));
}

TEST(Group, ABlockThatThrowsStillLeavesTheGroup) {
    DispatchGroup g;
    std::atomic<bool> notified{false};
    DispatchQueue::global()->async(g, [] { throw std::runtime_error("boom"); });
    g.notify(DispatchQueue::main(), [&] { notified = true; });
    // Blocks the main thread without running its loop, so the notice sent to the main queue can
    // arrive only in the waitFor after it.
    EXPECT_TRUE(g.wait(10s));
    EXPECT_TRUE(testsupport::waitFor([&] { return notified.load(); }));
}

TEST(Group, NotifyRunsOnceEmpty) {
    DispatchGroup g;
    std::atomic<bool> notified{false};
    // Entered before notify is called, because an empty group would send the block off at once.
    g.enter();
    g.notify(DispatchQueue::global(), [&] { notified = true; });
    // Gives a wrongly early notice the time to show itself before the check.
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(notified);
    g.leave();
    EXPECT_TRUE(testsupport::waitFor([&] { return notified.load(); }));
}

}  // namespace
