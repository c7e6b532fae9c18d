// The dispatcher: registration, filtering by level, ordering, synchronous
// calls, flushing, records and formatters.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "LogTestSupport.h"
#include "logging/VLRecordPool.h"
#include "platform/dispatch/Clock.h"

using namespace logtest;
using namespace std::chrono_literals;

namespace {

// The text travels as an argument to a fixed "%s", so a percent sign in it is not read as a
// format. The leading true asks for the asynchronous hand-over. Since __func__ and __LINE__ expand
// where the macro is used, a record logged straight from a test body names "TestBody" as its
// function.
#define LOG_ASYNC(flag, text) VLLog::log(true, VLLogLevelAll, flag, 0, __FILE__, __func__, __LINE__, Value(), "%s", text)
// Differs from LOG_ASYNC in the leading false: the call waits until the loggers that admit the
// record have it, except from a logger's own queue, where waiting would block the queue on itself.
#define LOG_SYNC(flag, text) VLLog::log(false, VLLogLevelAll, flag, 0, __FILE__, __func__, __LINE__, Value(), "%s", text)

class Core : public LoggingTest {};

TEST_F(Core, LevelsFilterByFlagAndAddLoggerTakesEverything) {
    auto warnings = std::make_shared<RecordingLogger>();
    auto all = std::make_shared<RecordingLogger>();
    // The level is a mask of flags. This one admits flags 1 and 2, while 4, 8 and 16 stop at the
    // dispatcher without reaching the logger.
    VLLog::addLogger(warnings, VLLogLevelWarning);
    VLLog::addLogger(all);
    // Each record's text is the number of its own flag, so the lists expected below read directly
    // as the flags that a logger was given.
    for (uint64_t flag : {VLLogFlagError, VLLogFlagWarning, VLLogFlagInfo, VLLogFlagDebug, VLLogFlagVerbose})
        LOG_ASYNC(flag, std::to_string(flag).c_str());
    // The records were queued without waiting. The flush returns after both loggers have taken
    // them, so the texts can be compared without a race.
    VLLog::flushLog();
    EXPECT_EQ(warnings->texts(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(all->texts(), (std::vector<std::string>{"1", "2", "4", "8", "16"}));
    EXPECT_TRUE(all->alwaysOnOwnQueue());
}

TEST_F(Core, RegistrationTwiceAndRemovalOfTheFirstNode) {
    auto logger = std::make_shared<RecordingLogger>();
    VLLog::addLogger(logger, VLLogLevelError);
    // The same logger at the same level is a duplicate and leaves the list as it was, so one
    // registration is counted below.
    VLLog::addLogger(logger, VLLogLevelError);
    EXPECT_EQ(VLLog::allLoggers().size(), 1u);

    // A registration is told apart by logger and level together. The same logger at a new level
    // therefore becomes a second entry, placed after the first.
    VLLog::addLogger(logger, VLLogLevelWarning);
    auto info = VLLog::allLoggersWithLevel();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].level, VLLogLevelError);
    EXPECT_EQ(info[1].level, VLLogLevelWarning);

    LOG_ASYNC(VLLogFlagError, "twice");   // both levels admit it
    LOG_ASYNC(VLLogFlagWarning, "once");  // only the second
    VLLog::flushLog();
    // Two registrations mean two deliveries when both masks match: the error passes the Error and
    // the Warning entry, the warning passes just the latter, which makes three texts from two
    // calls.
    EXPECT_EQ(logger->texts(), (std::vector<std::string>{"twice", "twice", "once"}));

    // One call takes out one entry, the earliest for this logger. The Warning entry stays, so a
    // logger registered at two levels needs two removals before it is gone.
    VLLog::removeLogger(logger);
    info = VLLog::allLoggersWithLevel();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].level, VLLogLevelWarning);

    // Removing a logger that is not registered changes nothing and calls no hook.
    auto stranger = std::make_shared<RecordingLogger>();
    VLLog::removeLogger(stranger);
    // A null logger is ignored on removal and on adding alike, and the list keeps its one entry.
    VLLog::removeLogger(nullptr);
    VLLog::addLogger(nullptr);
    EXPECT_EQ(VLLog::allLoggers().size(), 1u);
    // An empty block run through the stranger's queue is a barrier: a removal hook queued there
    // earlier would have run by now and would show in the count.
    stranger->loggerQueue()->sync([] {});
    EXPECT_EQ(stranger->removed.load(), 0);
}

TEST_F(Core, HooksRunOnTheLoggersQueueAndAQueuelessLoggerRegisteredTwiceSharesOne) {
    // Implements the logger interface directly and offers no queue of its own, so the dispatcher
    // has to supply one. The queue handed to didAddLogger is the test's way to see which one it
    // got.
    struct Bare : VLLogger {
        std::vector<std::shared_ptr<DispatchQueue>> queues;
        std::mutex m;
        void logMessage(const VLLogMessagePtr&) override {}
        std::shared_ptr<VLLogFormatter> logFormatter() override { return nullptr; }
        void setLogFormatter(std::shared_ptr<VLLogFormatter>) override {}
        void didAddLogger(const std::shared_ptr<DispatchQueue>& q) override {
            // The hook runs on the logger's queue while the test reads the vector from its own
            // thread, so both sides take this lock.
            std::lock_guard lock(m);
            queues.push_back(q);
        }
        std::string loggerName() override { return "test.bare"; }
    };
    auto bare = std::make_shared<Bare>();
    VLLog::addLogger(bare, VLLogLevelError);
    VLLog::addLogger(bare, VLLogLevelWarning);
    VLLog::flushLog();
    std::lock_guard lock(bare->m);
    ASSERT_EQ(bare->queues.size(), 2u);
    // The second registration reuses the queue of the first. With two different queues, two
    // deliveries to the same logger could run at once.
    EXPECT_EQ(bare->queues[0], bare->queues[1]);
    EXPECT_EQ(bare->queues[0]->label(), "test.bare");

    auto rec = std::make_shared<RecordingLogger>();
    VLLog::addLogger(rec);
    VLLog::removeLogger(rec);
    VLLog::flushLog();
    // By the time of the flush the logger is no longer registered, so the flush gives no assurance
    // about this queue. The empty block waits for the removal hook before the counts are read.
    rec->loggerQueue()->sync([] {});
    EXPECT_EQ(rec->added.load(), 1);
    EXPECT_EQ(rec->removed.load(), 1);
    EXPECT_EQ(rec->addedQueue, rec->loggerQueue());
}

TEST_F(Core, AddAndRemoveAreOrderedWithRecordsOfTheSameThread) {
    auto logger = std::make_shared<RecordingLogger>();
    // Nothing waits between these five calls. Adding and removing take their place in the same
    // order as the records, so "during" is delivered although the removal is requested right after
    // it, and "before" is not delivered late to the new logger.
    LOG_ASYNC(VLLogFlagInfo, "before");
    VLLog::addLogger(logger);
    LOG_ASYNC(VLLogFlagInfo, "during");
    VLLog::removeLogger(logger);
    LOG_ASYNC(VLLogFlagInfo, "after");
    VLLog::flushLog();
    EXPECT_EQ(logger->texts(), std::vector<std::string>{"during"});
}

// A record no logger takes is not even built; a logger's level counts from
// the addLogger call, and until its removal has run.
TEST_F(Core, ARecordNoLoggerTakesCostsNoRecordYetAddAndRemoveStayOrdered) {
    auto errors = std::make_shared<RecordingLogger>("test.errors");
    auto debug = std::make_shared<RecordingLogger>("test.debug");
    VLLog::addLogger(errors, VLLogLevelError);
    // The block count is kept per thread, so a new thread starts at zero and a block found at the
    // end must come from the 101 calls made here. On a thread that had logged before, earlier
    // blocks would hide the answer.
    auto nothingBuiltOnAFreshThread = [] {
        std::thread([] {
            for (int i = 0; i < 100; ++i) LOG_ASYNC(VLLogFlagDebug, "nobody takes it");
            LOG_SYNC(VLLogFlagDebug, "nor this");
            EXPECT_EQ(vl_detail::poolBlocksMadeOnThisThread(), 0u);
        }).join();
    };
    // At this point the one registered logger admits errors, so debug records are dropped before
    // memory is taken for them, on the asynchronous and the synchronous road alike.
    nothingBuiltOnAFreshThread();
    std::thread([&] {
        VLLog::addLogger(debug, VLLogLevelDebug);
        // No flush separates this from the addLogger call. The check made before building a record
        // must already count the new level, even if the registration itself is still waiting on
        // the logging queue.
        LOG_ASYNC(VLLogFlagDebug, "taken once added");
        VLLog::removeLogger(debug);
        LOG_ASYNC(VLLogFlagError, "an error");
        // The removal may not have run yet when this is logged, so a record may still be built for
        // it. It comes after the removal in the queue, though, and so does not reach the logger.
        LOG_ASYNC(VLLogFlagDebug, "queued after the removal");
    }).join();
    VLLog::flushLog();
    // The flush has let the removal run, so the debug level no longer counts and these records
    // again cost nothing.
    nothingBuiltOnAFreshThread();
    VLLog::flushLog();
    EXPECT_EQ(debug->texts(), std::vector<std::string>{"taken once added"});
    EXPECT_EQ(errors->texts(), std::vector<std::string>{"an error"});
}

TEST_F(Core, RecordsOfManyThreadsArriveInEachThreadsOrder) {
    auto logger = std::make_shared<RecordingLogger>();
    VLLog::addLogger(logger);
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                VLLog::log(true, VLLogLevelAll, VLLogFlagInfo, 0, __FILE__, __func__, __LINE__, Value(), "%d %d", t, i);
        });
    for (auto& th : threads) th.join();
    VLLog::flushLog();
    auto texts = logger->texts();
    ASSERT_EQ(texts.size(), size_t(kThreads * kEach));
    // Holds, for each thread, the index its next record must carry. Threads may interleave freely,
    // but after "2 0" the next text from thread 2 has to be "2 1", so a lost, doubled or swapped
    // record fails at once.
    std::vector<int> next(kThreads, 0);
    for (auto& s : texts) {
        int t = 0, i = 0;
        ASSERT_EQ(sscanf(s.c_str(), "%d %d", &t, &i), 2);
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
}

// A record's memory goes back to the thread that made it, from whichever
// thread lets go of the record last: the logging queue and a logger's queue
// at once, and the main thread long after the makers have ended.
TEST_F(Core, RecordsOutliveTheThreadsThatMadeThem) {
    struct Holding : VLAbstractLogger {
        Holding() : VLAbstractLogger("test.holding") {}
        // No lock or atomic guards this count, so the test too reads it through the logger's
        // queue, further down.
        size_t seen = 0;                    // its own queue only
        std::vector<VLLogMessagePtr> held;  // let go in runs, on its own queue
        void logMessage(const VLLogMessagePtr& m) override {
            ++seen;
            held.push_back(m);
            // Letting go of 100 records in one run returns memory belonging to several makers
            // together. The 33600 info records delivered here divide evenly by 100, so the vector
            // ends up empty.
            if (held.size() == 100) held.clear();
        }
    };
    auto logger = std::make_shared<Holding>();
    // A bare flag serves as the level, so the mask has just the info bit. Errors, which a real
    // Info level would admit too, do not reach this logger and do not disturb its count.
    VLLog::addLogger(logger, VLLogFlagInfo);
    auto recording = std::make_shared<RecordingLogger>();
    VLLog::addLogger(recording, VLLogLevelError);
    // Warnings reach no logger: the logging queue lets go of them.
    static constexpr auto flagOf = [](int i) {
        // The multiple-of-ten test comes first, so of ten successive numbers 0 is an error, the
        // five odd ones are warnings, and 2, 4, 6 and 8 are info: a tenth, a half and two fifths.
        return i % 10 == 0 ? VLLogFlagError : i % 2 ? VLLogFlagWarning : VLLogFlagInfo;
    };
    constexpr int kRounds = 4, kThreads = 6, kEach = 3000;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kEach; ++i)
                    VLLog::log(true, VLLogLevelAll, flagOf(i), 0, __FILE__, __func__, __LINE__, Value(), "%d %d", t, i);
            });
        // The main thread outlives them all.
        for (int i = 0; i < kEach; ++i)
            VLLog::log(true, VLLogLevelAll, flagOf(i), 0, __FILE__, "operator()", __LINE__, Value(), "main %d", i);
        // The makers end here while their records may still be queued or held, and the next round
        // starts new threads on top of that.
        for (auto& th : threads) th.join();
    }
    VLLog::flushLog();
    // Four rounds of six threads plus the main thread, 3000 records each: 4 × 7 × 3000 = 84000.
    // Two fifths of that, 33600, go to the holding logger and a tenth, 8400, to the recording one.
    constexpr size_t kTotal = size_t(kRounds) * (kThreads + 1) * kEach;
    size_t seen = 0;
    logger->loggerQueue()->sync([&] { seen = logger->seen; });
    EXPECT_EQ(seen, kTotal * 2 / 5);
    // Every record the recording logger kept is whole, though its thread is gone.
    auto kept = recording->records();
    ASSERT_EQ(kept.size(), kTotal / 10);
    // The makers log from a lambda, whose __func__ is "operator()". The main thread passes that
    // same name by hand, so one comparison covers the records of all makers.
    for (const auto& m : kept) ASSERT_EQ(m->function(), "operator()");
}

// A logger that does a little work per record, so that an asynchronous
// hand-over would not be finished when the call returns.
class SlowLogger : public RecordingLogger {
public:
    void logMessage(const VLLogMessagePtr& m) override {
        // The delay comes before the base class stores the text, so a caller that returned too
        // early would find the record missing.
        for (int i = 0; i < 200; ++i) std::this_thread::yield();
        RecordingLogger::logMessage(m);
    }
};

TEST_F(Core, SynchronousCallReturnsAfterEveryLoggerHasTheRecord) {
    auto a = std::make_shared<SlowLogger>();
    auto b = std::make_shared<SlowLogger>();
    VLLog::addLogger(a);
    VLLog::addLogger(b);
    for (int i = 0; i < 20; ++i) LOG_ASYNC(VLLogFlagInfo, "queued");
    // The waiting call cannot overtake the 20 records queued before it. When it returns, both
    // loggers hold all 21 with "now" last, and the texts are read without a flush to prove it.
    LOG_SYNC(VLLogFlagError, "now");
    auto ta = a->texts(), tb = b->texts();
    ASSERT_EQ(ta.size(), 21u);
    ASSERT_EQ(tb.size(), 21u);
    EXPECT_EQ(ta.back(), "now");
    EXPECT_EQ(tb.back(), "now");
}

TEST_F(Core, TheOneProcessorHandOverKeepsTheSameGuarantees) {
    // The switch is a static setting of the dispatcher and outlives this test, so it is put back
    // at the end. The checks in between are EXPECT rather than ASSERT, so a failed one does not
    // return early and skip the reset.
    VLLog::setSingleProcessorForTesting(true);
    auto a = std::make_shared<SlowLogger>();
    auto b = std::make_shared<SlowLogger>();
    VLLog::addLogger(a);
    VLLog::addLogger(b, VLLogLevelError);
    LOG_ASYNC(VLLogFlagInfo, "info");
    LOG_SYNC(VLLogFlagError, "error");
    // Read straight after the synchronous call: "info" was queued ahead of "error" and must have
    // arrived too. The second logger admits errors alone and so holds one text.
    EXPECT_EQ(a->texts(), (std::vector<std::string>{"info", "error"}));
    EXPECT_EQ(b->texts(), std::vector<std::string>{"error"});
    VLLog::setSingleProcessorForTesting(false);
}

TEST_F(Core, SynchronousCallFromALoggersQueueDoesNotWaitOnItself) {
    auto outer = std::make_shared<RecordingLogger>();
    std::atomic<bool> reentered{false};
    outer->onMessage = [&](const VLLogMessage& m) {
        // This callback occupies the logger's own queue, and the nested record can be taken after
        // it returns, so a nested call that waited for delivery would hang. The exchange limits
        // the nesting to a single record.
        if (m.message() == "first" && !reentered.exchange(true)) LOG_SYNC(VLLogFlagError, "from inside");
    };
    VLLog::addLogger(outer);
    LOG_SYNC(VLLogFlagError, "first");
    // The nested call came back before its record was delivered, so the outer call's return does
    // not cover it. The flush does.
    VLLog::flushLog();
    EXPECT_EQ(outer->texts(), (std::vector<std::string>{"first", "from inside"}));
}

TEST_F(Core, SynchronousCallOnTheLoggingQueueRunsInline) {
    auto logger = std::make_shared<RecordingLogger>();
    VLLog::addLogger(logger);
    size_t seenInside = 0;
    VLLog::syncOnLoggingQueue([&] {
        EXPECT_TRUE(VLLog::isOnLoggingQueue());
        // Handing the record to the logging queue and waiting would block the very queue this
        // block occupies. The call does the delivery on the spot, and reading the texts inside the
        // block shows it was complete on return.
        LOG_SYNC(VLLogFlagError, "inline");
        seenInside = logger->texts().size();
    });
    EXPECT_EQ(seenInside, 1u);
    EXPECT_FALSE(VLLog::isOnLoggingQueue());
}

// What a line holds of credentials is shortened before any logger has the
// record, on every road a record takes; the record is otherwise the same.
TEST_F(Core, EveryRoadShortensCredentialsBeforeAnyLoggerHasTheRecord) {
    auto a = std::make_shared<RecordingLogger>("test.a"), b = std::make_shared<RecordingLogger>("test.b");
    VLLog::addLogger(a);
    VLLog::addLogger(b, VLLogLevelError);
    // A credential value keeps its first four characters and an ellipsis, so a1b2c3d4e5 becomes
    // a1b2…, while the neighbouring x=1 is left alone.
    LOG_ASYNC(VLLogFlagInfo, "async sid=a1b2c3d4e5&x=1");
    LOG_SYNC(VLLogFlagError, "waited https://h/p?uid=1&sign=1f3e9a0b");
    VLLog::syncOnLoggingQueue([] { LOG_SYNC(VLLogFlagError, R"(inline {"token": "abcdefgh"})"); });
    // Kept in a variable because the expected record is derived from it below: withMessage
    // replaces the text, and the comparison then demands that the remaining compared fields are
    // unchanged.
    auto made = std::make_shared<VLLogMessage>("made Cookie: PHPSESSID=a1b2c3d4e5", VLLogLevelAll, VLLogFlagWarning,
                                               7, "f.cpp", "fn", 3);
    VLLog::log(true, made);
    // For this key no part of the value is kept: 483920 turns into a bare ellipsis, unlike the sid
    // above.
    VLLog::log(true, "text yzm=483920", VLLogLevelAll, VLLogFlagInfo, 0, "f.cpp", "g", 1, Value());
    LOG_ASYNC(VLLogFlagInfo, "plain: nothing=here");
    VLLog::flushLog();
    EXPECT_EQ(a->texts(), (std::vector<std::string>{"async sid=a1b2…&x=1", "waited https://h/p?uid=1&sign=1f3e…",
                                                    R"(inline {"token": "abcd…"})", "made Cookie: PHPS…",
                                                    "text yzm=…", "plain: nothing=here"}));
    EXPECT_EQ(b->texts(), (std::vector<std::string>{"waited https://h/p?uid=1&sign=1f3e…", R"(inline {"token": "abcd…"})"}));
    auto records = a->records();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(*records[3], made->withMessage("made Cookie: PHPS…"));
    EXPECT_EQ(records[1], b->records()[0]);  // shortened once, for every logger
}

TEST_F(Core, FlushComesAfterEveryEarlierRecordAndFlushOnTheLoggingQueueIsRefused) {
    VLLog::flushLog();  // nothing registered: returns at once
    auto logger = std::make_shared<RecordingLogger>();
    VLLog::addLogger(logger, VLLogLevelError);
    for (int i = 0; i < 100; ++i) LOG_ASYNC(VLLogFlagError, "x");
    LOG_ASYNC(VLLogFlagInfo, "not admitted");
    VLLog::flushLog();
    // One entry of 100 means that one flush reached the logger, after all 100 error records. The
    // flush made before registration left no trace, and the info record was not admitted.
    EXPECT_EQ(logger->flushes(), std::vector<size_t>{100});

    AssertionRecorder asserts;
    // A flush waits for the logging queue, so from that queue it would wait for itself. The call
    // reports the assertion and returns instead.
    VLLog::syncOnLoggingQueue([] { VLLog::flushLog(); });
    ASSERT_EQ(asserts.reports().size(), 1u);
    EXPECT_EQ(asserts.reports()[0],
              "VLLog: This method shouldn't be run on the logging thread/queue that make flush fast enough");
}

TEST_F(Core, NoLoggerNoFormatAndTheMacros) {
    LOG_SYNC(VLLogFlagError, "nobody listens");  // returns
    auto logger = std::make_shared<RecordingLogger>();
    VLLog::addLogger(logger);
    const char* noFormat = nullptr;
    // A null format produces no record: the first of the five kept below is "error 1".
    VLLog::log(false, VLLogLevelAll, VLLogFlagError, 0, __FILE__, __func__, __LINE__, Value(), noFormat);
    VLLogError("error %d", 1);
    VLLogWarn("warn %s", "%s %n");  // outside text is an argument, never a format
    VLLogInfo("info");
    VLLogDebug("debug");
    VLLogVerbose("verbose");
    // The default level is shared by the whole process, so the old value is saved and restored.
    // Otherwise later tests using the macros would lose their info records.
    uint64_t saved = VLLog::defaultLevel();
    VLLog::setDefaultLevel(VLLogLevelWarning);
    VLLogInfo("filtered at the call site");
    VLLog::setDefaultLevel(saved);
    VLLog::flushLog();
    auto records = logger->records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]->message(), "error 1");
    EXPECT_EQ(records[0]->flag(), VLLogFlagError);
    EXPECT_EQ(records[1]->message(), "warn %s %n");
    EXPECT_EQ(records[4]->flag(), VLLogFlagVerbose);
    EXPECT_EQ(records[0]->fileName(), "CoreTests");
    EXPECT_EQ(records[0]->function(), "TestBody");
    // The record carries the level mask its call passed. The macros pass Verbose here, where the
    // direct calls in this file pass VLLogLevelAll.
    EXPECT_EQ(records[0]->level(), VLLogLevelVerbose);
}

// The call formats the text straight into the record when it fits the room
// the record has left, and on the heap when it does not: every length across
// those edges, plain formats and those left to the C library, and texts
// before the message too long for the record themselves.
TEST_F(Core, TheTextIsWholeWhateverItsLengthFormatOrSourcePath) {
    auto logger = std::make_shared<RecordingLogger>();
    VLLog::addLogger(logger);
    // 410 characters, so the path alone is long before any message is added.
    std::string longPath = "/" + std::string(400, 'd') + "/Deep.cpp";
    std::vector<std::string> want;
    for (size_t length = 0; length <= 600; ++length) {
        // The letter changes with the length: 26 gives 'a' and 27 gives 'b'. Bytes left over from
        // the neighbouring length would therefore show up in the comparison.
        std::string s(length, char('a' + length % 26));
        VLLog::log(true, VLLogLevelAll, VLLogFlagInfo, 0, __FILE__, __func__, __LINE__, Value(), "%s|%zu", s.c_str(),
                   length);
        want.push_back(s + "|" + std::to_string(length));
        // The precision argument must be an int, hence the cast, and the width of 3 pads the 7
        // with two spaces, which the expected text spells out.
        VLLog::log(true, VLLogLevelAll, VLLogFlagInfo, 0, __FILE__, __func__, __LINE__, Value(), "%.*s|%3d",
                   int(length), s.c_str(), 7);
        want.push_back(s + "|  7");
    }
    std::string huge(70000, 'h');
    VLLog::log(true, VLLogLevelAll, VLLogFlagInfo, 0, longPath.c_str(), __func__, __LINE__, Value(), "%s", "short");
    want.push_back("short");
    VLLog::log(true, VLLogLevelAll, VLLogFlagInfo, 0, longPath.c_str(), __func__, __LINE__, Value(), "%s", huge.c_str());
    want.push_back(huge);
    // A text the C library cannot make (a wide character the C locale cannot
    // spell) is not logged.
    VLLog::log(true, VLLogLevelAll, VLLogFlagInfo, 0, __FILE__, __func__, __LINE__, Value(), "%ls", L"\u4e2d");
    VLLog::flushLog();
    auto records = logger->records();
    // 601 lengths with two formats each, plus the two long-path records, make 1204. A record for
    // the unspellable text would break the count.
    ASSERT_EQ(records.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(records[i]->message(), want[i]) << i;
        // The last two records, at indexes 1202 and 1203, are the ones logged with the long path.
        bool deep = i >= want.size() - 2;
        ASSERT_EQ(records[i]->file(), deep ? std::string_view(longPath) : std::string_view(__FILE__)) << i;
        ASSERT_EQ(records[i]->fileName(), deep ? "Deep" : "CoreTests") << i;
        ASSERT_EQ(records[i]->function(), "TestBody") << i;
        // The identity is that of the thread that made the call, not of the queue that delivered
        // the record.
        ASSERT_EQ(records[i]->threadID(), std::to_string(syscall(SYS_gettid))) << i;
        ASSERT_EQ(records[i]->queueLabel(), "com.apple.main-thread") << i;
    }
}

TEST_F(Core, SettingAFormatterIsOrderedWithRecordsAndReadBackAtOnce) {
    struct Upper : VLLogFormatter {
        // Atomic because the hooks need not run on the thread that reads the counts.
        std::atomic<int> added{0}, removed{0};
        std::optional<std::string> formatLogMessage(const VLLogMessage& m) override {
            std::string s(m.message());
            for (char& c : s) c = char(toupper(c));
            return s;
        }
        void didAddToLogger(VLLogger&, const std::shared_ptr<DispatchQueue>&) override { ++added; }
        void willRemoveFromLogger(VLLogger&) override { ++removed; }
    };
    auto logger = std::make_shared<RecordingLogger>();
    auto upper = std::make_shared<Upper>();
    VLLog::addLogger(logger);
    LOG_ASYNC(VLLogFlagInfo, "plain");
    // Nothing was flushed before this. The change lines up behind "plain", which is still written
    // without the formatter, and the read on the next line already sees the new one.
    logger->setLogFormatter(upper);
    EXPECT_EQ(logger->logFormatter(), upper);
    LOG_ASYNC(VLLogFlagInfo, "shout");
    logger->setLogFormatter(upper);  // the same one: no hook
    // Null takes the formatter off and fires its removal hook. With the repeated set above
    // ignored, both counts end at one.
    logger->setLogFormatter(nullptr);
    LOG_ASYNC(VLLogFlagInfo, "plain again");
    VLLog::flushLog();
    EXPECT_EQ(logger->texts(), (std::vector<std::string>{"plain", "SHOUT", "plain again"}));
    EXPECT_EQ(upper->added.load(), 1);
    EXPECT_EQ(upper->removed.load(), 1);
    EXPECT_EQ(logger->logFormatter(), nullptr);
}

TEST_F(Core, ReadingASettingFromTheLoggersOwnQueueIsReportedNotAHang) {
    AssertionRecorder asserts;
    auto logger = std::make_shared<RecordingLogger>();
    // Reading the setting waits on the logger's queue, which this block occupies. The getter
    // reports the misuse and still returns, here null since no formatter was set.
    logger->loggerQueue()->sync([&] { EXPECT_EQ(logger->logFormatter(), nullptr); });
    ASSERT_EQ(asserts.reports().size(), 1u);
    EXPECT_EQ(asserts.reports()[0], "VLLog: MUST access ivar directly, NOT via self.* syntax.");
}

TEST(LogMessage, FileNameIsTheLastComponentBeforeItsLastDot) {
    auto name = [](const char* file) {
        // The name is copied into a string before the temporary record is destroyed at the end of
        // the statement.
        return std::string(VLLogMessage("m", 0, 0, 0, file, "f", 1).fileName());
    };
    EXPECT_EQ(name("/src/Classes/ViewController/MainViewController.m"), "MainViewController");
    EXPECT_EQ(name("dir/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(name("/a/b/Makefile"), "Makefile");
    // The leading dot is also the last one, so nothing stands before it and the name is empty. A
    // file without a dot, like Makefile above, keeps its whole name.
    EXPECT_EQ(name("/a/.hidden"), "");
    EXPECT_EQ(name(""), "");
    VLLogMessage m("m", 0, 0, 0, "/x/y/z.cpp", "f", 1);
    VLLogMessage copy = m;  // the name is rebuilt from the copy's own text
    EXPECT_EQ(copy.fileName(), "z");
}

TEST(LogMessage, ThreadFactsAndTimeAreTakenWhenTheRecordIsBuilt) {
    ScopedTestClock clock;
    auto before = Clock::current().wallNow();
    VLLogMessage onMain("m", 3, 1, 7, "f.cpp", "fn", 9);
    // Moving the clock after construction shows that the stamp was stored then and is not looked
    // up when read.
    clock->advance(5s);
    EXPECT_EQ(onMain.timestamp(), before);
    EXPECT_EQ(onMain.queueLabel(), "com.apple.main-thread");
    EXPECT_EQ(onMain.qos(), VLQoSUserInteractive);
    EXPECT_EQ(onMain.threadID(), std::to_string(syscall(SYS_gettid)));

    std::shared_ptr<VLLogMessage> onQueue;
    auto q = DispatchQueue::serial("test.label");
    q->sync([&] { onQueue = std::make_shared<VLLogMessage>("m", 3, 1, 7, "f.cpp", "fn", 9); });
    EXPECT_EQ(onQueue->queueLabel(), "test.label");
    // The block ran on a different thread although the caller waited for it, so the facts belong
    // to where the record was built.
    EXPECT_NE(onQueue->threadID(), onMain.threadID());
    DispatchQueue::global(DispatchQueue::QoS::Utility)->sync([&] {
        onQueue = std::make_shared<VLLogMessage>("m", 3, 1, 7, "f.cpp", "fn", 9);
    });
    EXPECT_EQ(onQueue->qos(), VLQoSUtility);
}

TEST(LogMessage, CopiesAreEqualAndHashAlikeButADifferentTimeIsNot) {
    // One shared time goes into the records built separately below. Since time counts in equality,
    // separate readings of the clock would make them differ by accident.
    auto t = std::chrono::system_clock::now();
    VLLogMessage a("text", 3, 2, -4, "/p/f.cpp", "fn", 12, Value("tag"), 1, t);
    VLLogMessage b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.setThreadFactsForTesting(a.threadID(), "another name", a.queueLabel(), a.qos());
    EXPECT_EQ(a, b);  // the thread name does not count
    VLLogMessage later("text", 3, 2, -4, "/p/f.cpp", "fn", 12, Value("tag"), 1, t + 1ms);
    EXPECT_NE(a, later);
    EXPECT_NE(a, a.withMessage("other"));
    VLLogMessage otherTag("text", 3, 2, -4, "/p/f.cpp", "fn", 12, Value("tag2"), 1, t);
    EXPECT_NE(a, otherTag);
    EXPECT_EQ(a.tag(), a.representedObject());
}

// A type takes part in per-class levels through the static pair vlLogLevel and vlSetLogLevel. The
// level itself stays in the type, so the test can check it directly after a change made through
// VLLog.
struct Tunable {
    static inline uint64_t level = VLLogLevelWarning;
    static uint64_t vlLogLevel() { return level; }
    static void vlSetLogLevel(uint64_t l) { level = l; }
};
struct NotTunable {};
// Makes the type reachable under the string "Tunable". NotTunable has neither the functions nor a
// registration.
VL_REGISTER_LOG_LEVEL_CLASS(Tunable)

TEST(PerClassLevels, RegisteredTypesAreFoundByNameAndOthersAnswerAllBits) {
    EXPECT_TRUE(VLLog::isRegisteredClass<Tunable>());
    EXPECT_FALSE(VLLog::isRegisteredClass<NotTunable>());
    auto names = VLLog::registeredClassNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Tunable"), names.end());
    EXPECT_EQ(VLLog::levelForClassWithName("Tunable"), VLLogLevelWarning);
    VLLog::setLevelForClassWithName(VLLogLevelDebug, "Tunable");
    EXPECT_EQ(Tunable::level, VLLogLevelDebug);
    VLLog::setLevelForClass<Tunable>(VLLogLevelError);
    EXPECT_EQ(VLLog::levelForClass<Tunable>(), VLLogLevelError);
    // A type or name that is not registered answers with all bits set, so a lookup that finds
    // nothing filters nothing out.
    EXPECT_EQ(VLLog::levelForClass<NotTunable>(), VLLogLevelAll);
    EXPECT_EQ(VLLog::levelForClassWithName("NoSuchClass"), VLLogLevelAll);
    // Setting a level for an unknown name is ignored, and the check after it shows that the
    // registered type was not touched.
    VLLog::setLevelForClassWithName(VLLogLevelOff, "NoSuchClass");
    EXPECT_EQ(Tunable::level, VLLogLevelError);
}

}  // namespace
