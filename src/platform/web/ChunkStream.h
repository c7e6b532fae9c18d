#pragma once
// The byte pipe between a URL scheme task (the producer, on any thread) and
// the engine (the consumer, reading on the main context): a GInputStream that
// is also pollable, so the engine's reads never tie up a thread while a
// handler is still reading its file.
//
// The producer may wait while too much is buffered (off the main thread
// only: the consumer runs there), which keeps a large answer from ever
// being held whole in memory. What the engine has read is held here until
// its page's process takes it; a HandOff bounds that.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

typedef struct _GInputStream GInputStream;

namespace webengine {

class ChunkBuffer {
public:
    static constexpr size_t kHighWater = 1 << 20;

    // Producer side. push() returns false once the consumer is gone.
    bool push(const uint8_t* bytes, size_t length);
    void finish();
    void fail(const Error& error);

    // Consumer side.
    enum class ReadResult { Data, End, Failed, WouldBlock };
    ReadResult read(uint8_t* out, size_t capacity, size_t& got, Error& error, bool block,
                    const std::function<bool()>& cancelled = {});
    bool readable();
    // The consumer closed the stream; `onClose` runs (on the closing thread)
    // when that happened before the producer finished.
    void close();
    void setOnEarlyClose(std::function<void()> f);
    void wakeReaders();
    bool consumerGone();
    size_t buffered();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Data> chunks_;
    size_t frontOffset_ = 0;
    size_t buffered_ = 0;
    bool finished_ = false;
    std::optional<Error> error_;
    bool closed_ = false;
    std::function<void()> onEarlyClose_;
};

// What the scheme answers of one page have handed the engine that may still
// be held in this process. The engine forwards each read to the page's
// process at once and queues here whatever that process has not taken in
// yet, without a word of its progress: read as fast as the engine asks, a
// large answer piles up here when the page's process is slow. But a message
// sent to that process after the reads reaches it only after them, so its
// answer confirms that all handed before it has left this process. Streams
// hand the engine at most kWindow bytes beyond what was so confirmed; a
// confirmation is asked for each kConfirmEvery bytes. Main thread only.
//
// A page's process that runs a long script, or is stopped, answers nothing
// for as long as that lasts, and its answers wait at the window. So does one
// that waits for an answer of ours synchronously (a synchronous request),
// which cannot answer before that answer ends, and whose whole answer the
// engine holds here until then in any case. The page's script says when it
// makes a synchronous request (a script of the web view's own, see
// WKWebView.cpp): the first scheme request of that address after it began is
// that one, and its answer is handed regardless of the window, up to
// kSynchronousLimit. A longer one, or one that does not say its length, is
// refused before it is answered (the engine would end a synchronous request
// failed after its answer began as a success, with the bytes it had), so the
// page gets a network error rather than waiting for ever; the log says so.
// One such answer at a time.
//
// Should a synchronous load come unannounced (not an XMLHttpRequest of a
// page's script), a confirmation unanswered for kOverdue (by the replaceable
// clock) widens the window to kStalledWindow until it is answered: such a
// load of up to about that much still ends. Nothing is failed for waiting,
// and no page's process, whatever it does and for however long, has more
// than kStalledWindow of ordinary answers plus one synchronous answer held
// here.
class HandOff : public std::enable_shared_from_this<HandOff> {
public:
    static constexpr uint64_t kWindow = 4 << 20;
    static constexpr uint64_t kConfirmEvery = kWindow / 4;
    static constexpr uint64_t kStalledWindow = 16 << 20;
    static constexpr uint64_t kSynchronousLimit = 64 << 20;
    static constexpr std::chrono::seconds kOverdue{5};
    // `confirm(done)` sends the page's process a message behind what was
    // handed so far and calls done() once it was answered (or failed).
    explicit HandOff(std::function<void(std::function<void()> done)> confirm) : confirm_(std::move(confirm)) {}

    // How many bytes an ordinary answer may hand now.
    uint64_t room() const;
    // Every answer's bytes handed, a synchronous answer's too.
    void handed(uint64_t bytes);
    uint64_t unconfirmed() const { return handed_ - confirmed_; }
    // Microseconds of the clock until the confirmation asked for is overdue
    // (-1: none is awaited, or it is overdue already).
    int64_t untilOverdue() const;

    // The page's script began a synchronous request of `address` (it is
    // waiting for it until it ends), or that request ended.
    void synchronousRequestBegan(const std::string& address);
    void synchronousRequestEnded();
    // Whether a scheme request of `address` starting now is the synchronous
    // one; true once for each that began.
    bool isTheSynchronousRequest(const std::string& address);
    // A synchronous answer is handed from now until closed; false when one
    // is already (that one is then answered as an ordinary one).
    bool openSynchronousAnswer();
    void closeSynchronousAnswer();

private:
    bool overdue() const;
    void confirmIfDue();
    std::function<void(std::function<void()>)> confirm_;
    uint64_t handed_ = 0;
    uint64_t confirmed_ = 0;
    bool asking_ = false;
    Clock::Monotonic askedAt_;
    std::optional<std::string> synchronousRequest_;  // its address, until a scheme request takes it
    bool synchronousAnswerOpen_ = false;
};

// The line the game's log gets for the answer at `address` to a synchronous
// request, refused for its `length` (or for not saying it).
void logSynchronousAnswerRefused(const std::string& address, std::optional<uint64_t> length);

// A new stream reading `buffer` (full transfer); with a `handOff`, it hands
// the engine only what that leaves room for. An answer to a synchronous
// request (`synchronousAddress` set, its answer opened on the hand-off) is
// handed regardless of the window, up to HandOff::kSynchronousLimit.
GInputStream* newChunkStream(std::shared_ptr<ChunkBuffer> buffer, std::shared_ptr<HandOff> handOff = nullptr,
                             std::optional<std::string> synchronousAddress = std::nullopt);

}  // namespace webengine
