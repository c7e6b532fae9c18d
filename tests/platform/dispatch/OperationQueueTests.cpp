/*
 * Checks the operation queue's promises on concurrency, priority, cancelling, dependencies and
 * finishing. Gate holds blocks inside the queue's threads so that a test can look at a known state
 * before it lets them go, and ManualOperation does the same for work that outlives its start. The
 * blocks refer to locals of the tests, so a test has to wait for its operations before it returns.
 * Values shared with the queue's threads are atomic or guarded by a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/NSOperationQueue.h"
#include "support/TestSupport.h"

namespace {

using Priority = NSOperation::QueuePriority;

// Operations wait at the gate until it opens; it counts who is inside.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // inside falls again as blocks leave; peak keeps the highest number that were in at the same
    // time.
    int inside = 0, peak = 0;

    // Counts the caller in, wakes waitInside, then blocks until release. Waiters of both kinds
    // share one condition variable, so notify_all is needed: a single wake-up could go to a thread
    // whose condition is still false.
    void pass() {
        std::unique_lock lock(m);
        peak = std::max(peak, ++inside);
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --inside;
    }
    // Call it before release: once the gate is open, blocks leave at once and inside may never
    // reach n.
    void waitInside(int n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside >= n; });
    }
    // The gate stays open for good, so blocks that start later pass straight through.
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

// Finishes only when told, from whatever thread tells it.
class ManualOperation : public NSOperation {
public:
    // Tells the queue that returning from start does not mean the work is done; only setFinished
    // does.
    bool isAsynchronous() const override { return true; }
    void start() override {
        // A cancelled operation still has to finish, or it would stay in its queue.
        if (isCancelled()) return setFinished(true);
        setExecuting(true);
        // Set last, so a test that sees started can rely on isExecuting being true already.
        started = true;
    }
    void finish() { setFinished(true); }
    std::atomic<bool> started{false};
};

TEST(OperationQueue, RunsAtMostTheMaximumAtOnce) {
    auto q = std::make_shared<NSOperationQueue>();
    q->setMaxConcurrentOperationCount(2);
    Gate gate;
    std::atomic<int> ran{0};
    for (int i = 0; i < 6; ++i) q->addOperationWithBlock([&] { gate.pass(); ++ran; });
    gate.waitInside(2);
    // The count covers the two running blocks as well as the four waiting ones.
    EXPECT_EQ(q->operationCount(), 6u);
    gate.release();
    q->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 6);
    // Read after all six have run, so it shows that the limit held after the release too.
    EXPECT_EQ(gate.peak, 2);
    EXPECT_EQ(q->operationCount(), 0u);
}

TEST(OperationQueue, StartsByPriorityThenInTheOrderAdded) {
    auto q = std::make_shared<NSOperationQueue>();
    q->setMaxConcurrentOperationCount(1);
    // Suspended while the five are added; otherwise "a" could start before the more urgent ones
    // arrive.
    q->setSuspended(true);
    std::mutex m;
    std::string order;
    for (auto [name, p] : std::vector<std::pair<char, Priority>>{
             {'a', Priority::Normal}, {'b', Priority::High}, {'c', Priority::Low}, {'d', Priority::High}, {'e', Priority::VeryHigh}}) {
        // The copy gives each block its own letter, since the loop's variable is gone by the time
        // the block runs.
        auto op = NSBlockOperation::blockOperationWithBlock([&, letter = name] {
            std::lock_guard lock(m);
            order += letter;
        });
        op->setQueuePriority(p);
        q->addOperation(op);
    }
    q->setSuspended(false);
    q->waitUntilAllOperationsAreFinished();
    // VeryHigh e, then High b and d in the order added, then Normal a and Low c.
    EXPECT_EQ(order, "ebdac");
}

TEST(OperationQueue, CancelAllRetiresWaitingOperationsAndTellsRunningOnes) {
    auto q = std::make_shared<NSOperationQueue>();
    q->setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<bool> sawCancel{false};
    auto running = NSBlockOperation::blockOperationWithBlock([&] { gate.pass(); });
    NSOperation* self = running.get();
    // A raw pointer, because a shared one kept in the operation's own block would keep the
    // operation alive for ever.
    running->addExecutionBlock([&, self] { sawCancel = NSOperationQueue::currentQueue() == q && self->isCancelled(); });
    q->addOperation(running);
    std::atomic<int> mains{0}, completions{0};
    std::vector<std::shared_ptr<NSOperation>> waiting;
    for (int i = 0; i < 3; ++i) {
        auto op = NSBlockOperation::blockOperationWithBlock([&] { ++mains; });
        op->setCompletionBlock([&] { ++completions; });
        waiting.push_back(op);
    }
    q->addOperations(waiting, false);
    // The first operation must be running before the cancel, or it would be retired unstarted like
    // the other three and its second block would see nothing.
    gate.waitInside(1);
    q->cancelAllOperations();
    gate.release();
    q->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(mains, 0);
    // A cancelled operation skips its work but not its completion block. Reading the count right
    // after the wait also requires those blocks to have run before the queue counts as empty.
    EXPECT_EQ(completions, 3);
    for (auto& op : waiting) EXPECT_TRUE(op->isFinished() && op->isCancelled() && !op->isExecuting());
}

TEST(OperationQueue, AsynchronousOperationHoldsItsSlotUntilItFinishes) {
    auto q = std::make_shared<NSOperationQueue>();
    q->setMaxConcurrentOperationCount(1);
    auto slow = std::make_shared<ManualOperation>();
    std::atomic<bool> nextSawSlowFinished{false};
    q->addOperation(slow);
    auto next = q->addOperationWithBlock([&] { nextSawSlowFinished = slow->isFinished(); });
    ASSERT_TRUE(testsupport::waitFor([&] { return slow->started.load(); }));
    EXPECT_TRUE(slow->isExecuting());
    // With a limit of one, next can start only if the queue wrongly frees the slot when start
    // returns.
    EXPECT_FALSE(next->isExecuting() || next->isFinished());
    EXPECT_EQ(q->operationCount(), 2u);
    std::thread([&] { slow->finish(); }).join();
    next->waitUntilFinished();
    EXPECT_TRUE(nextSawSlowFinished);
    EXPECT_FALSE(slow->isExecuting());
}

TEST(OperationQueue, DependenciesAcrossQueues) {
    auto first = std::make_shared<NSOperationQueue>(), second = std::make_shared<NSOperationQueue>();
    first->setSuspended(true);
    auto a = NSBlockOperation::blockOperationWithBlock([] {});
    std::atomic<bool> bSawA{false};
    auto b = NSBlockOperation::blockOperationWithBlock([&] { bSawA = a->isFinished(); });
    b->addDependency(a);
    // The dependent goes in first, so the order of adding cannot be what makes b wait.
    second->addOperation(b);
    first->addOperation(a);
    // Certain at this point, not a matter of timing: a sits in a suspended queue and cannot have
    // finished.
    EXPECT_FALSE(b->isReady());
    first->setSuspended(false);
    b->waitUntilFinished();
    EXPECT_TRUE(bSawA);
    // A cancelled operation is retired even though its dependency never runs.
    auto orphan = std::make_shared<NSBlockOperation>();
    auto c = NSBlockOperation::blockOperationWithBlock([] { FAIL() << "a cancelled operation ran"; });
    // orphan is in no queue and never finishes, so cancelling is all that can free c.
    c->addDependency(orphan);
    second->addOperation(c);
    c->cancel();
    second->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(c->isFinished());
}

TEST(OperationQueue, MainQueueRunsOnTheMainThread) {
    std::atomic<bool> onMain{false};
    auto op = NSOperationQueue::mainQueue()->addOperationWithBlock([&] {
        onMain = isMainThread() && NSOperationQueue::currentQueue() == NSOperationQueue::mainQueue();
    });
    // Waits by running the loop: this is the main thread, and blocking it would keep the operation
    // from ever starting.
    ASSERT_TRUE(testsupport::waitFor([&] { return op->isFinished(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(NSOperationQueue::currentQueue(), nullptr);
}

TEST(OperationQueue, AnOperationRunsOnceAndAlwaysFinishes) {
    auto q = std::make_shared<NSOperationQueue>();
    std::atomic<int> runs{0};
    auto op = NSBlockOperation::blockOperationWithBlock([&] {
        ++runs;
        throw std::runtime_error("a fault in the work");
    });
    q->addOperation(op);
    q->addOperation(op);  // refused: already queued
    op->waitUntilFinished();
    // Starting a finished operation by hand must do nothing, so runs stays at 1.
    op->start();
    q->addOperation(op);  // refused: finished
    q->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(q->operationCount(), 0u);
}

// Four threads add 250 operations each and race adding, cancelling and finishing. An operation may
// be told to finish before it starts or after a cancel, and must still complete exactly once: 4 ×
// 250 = 1000.
TEST(OperationQueue, ConcurrentAddsAndCancelsLeaveNothingBehind) {
    auto q = std::make_shared<NSOperationQueue>();
    q->setMaxConcurrentOperationCount(4);
    std::atomic<int> completions{0};
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                auto op = std::make_shared<ManualOperation>();
                op->setCompletionBlock([&] { ++completions; });
                q->addOperation(op);
                if (i % 50 == 0) q->cancelAllOperations();
                if (i % 3 == 0) op->finish();
            }
        });
    for (auto& a : adders) a.join();
    // Whatever is still running finishes now.
    for (auto& op : q->operations()) std::static_pointer_cast<ManualOperation>(op)->finish();
    q->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(completions, 1000);
}

}  // namespace
