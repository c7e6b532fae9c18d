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
// One page's process cannot answer: one that waits for an answer of ours
// synchronously (a synchronous request), whose whole answer the engine
// holds here until it ends in any case. A confirmation not answered for
// kOverdue therefore lifts the window until it is answered, and the page's
// process is then held to nothing more than any process that answers.
class HandOff : public std::enable_shared_from_this<HandOff> {
public:
    static constexpr uint64_t kWindow = 4 << 20;
    static constexpr uint64_t kConfirmEvery = kWindow / 4;
    static constexpr int64_t kOverdue = 5'000'000;  // microseconds
    // `confirm(done)` sends the page's process a message behind what was
    // handed so far and calls done() once it was answered (or failed).
    explicit HandOff(std::function<void(std::function<void()> done)> confirm) : confirm_(std::move(confirm)) {}

    // How many bytes may be handed now.
    uint64_t room() const;
    void handed(uint64_t bytes);
    uint64_t unconfirmed() const { return handed_ - confirmed_; }
    // Microseconds until the confirmation asked for is overdue (-1: none is
    // awaited, or it is overdue already).
    int64_t untilOverdue() const;

private:
    void confirmIfDue();
    std::function<void(std::function<void()>)> confirm_;
    uint64_t handed_ = 0;
    uint64_t confirmed_ = 0;
    bool asking_ = false;
    int64_t askedAt_ = 0;
};

// A new stream reading `buffer` (full transfer); with a `handOff`, it hands
// the engine only what that leaves room for.
GInputStream* newChunkStream(std::shared_ptr<ChunkBuffer> buffer, std::shared_ptr<HandOff> handOff = nullptr);

}  // namespace webengine
