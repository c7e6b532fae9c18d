/*
 * Carries bytes from a producer's push() through a mutex-guarded queue of chunks to the reads GIO
 * makes on a GObject input stream. Pushes, endings and confirmations wake the default main
 * context, whose pollable source then asks again whether the stream is readable. On that
 * non-blocking path a HandOff, which may be shared by several streams and has no lock, caps each
 * read and counts what was handed; its confirmations make room again. A producer is stopped
 * through close(), which the stream calls when closed or finalized: later pushes return false, and
 * the early-close callback runs if nothing had ended the buffer.
 */
#include "platform/web/ChunkStream.h"

#include <gio/gio.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Redact.h"
#include "platform/foundation/Strings.h"

namespace webengine {

// After finish() or fail() the bytes are dropped but the result is still true, since false means
// only that the consumer closed.
bool ChunkBuffer::push(const uint8_t* bytes, size_t length) {
    std::unique_lock lock(mutex_);
    if (closed_ || finished_ || error_) return !closed_;
    // The main thread never waits, as the reads that would free space run there. The test looks at
    // what is already queued, not at this push: with one byte less than 1 MiB queued, a 300 KiB
    // push still goes in whole, so the buffer can pass kHighWater by one push per producer.
    if (!isMainThread()) cv_.wait(lock, [&] { return closed_ || buffered_ < kHighWater; });
    if (closed_) return false;
    if (length) {
        chunks_.emplace_back(bytes, bytes + length);
        buffered_ += length;
    }
    lock.unlock();
    wakeReaders();
    return true;
}

void ChunkBuffer::finish() {
    {
        std::lock_guard lock(mutex_);
        if (error_) return;
        finished_ = true;
    }
    wakeReaders();
}

// The first ending wins: an error after finish(), or a second error, is ignored, just as finish()
// is after an error.
void ChunkBuffer::fail(const Error& error) {
    {
        std::lock_guard lock(mutex_);
        if (finished_ || error_) return;
        error_ = error;
    }
    wakeReaders();
}

void ChunkBuffer::wakeReaders() {
    // Both kinds of waiter need waking: the condition variable serves a blocking read(), the
    // context wakeup makes the main loop run readyPrepare() again.
    cv_.notify_all();
    g_main_context_wakeup(nullptr);
}

bool ChunkBuffer::readable() {
    std::lock_guard lock(mutex_);
    return !chunks_.empty() || finished_ || error_ || closed_;
}

bool ChunkBuffer::consumerGone() {
    std::lock_guard lock(mutex_);
    return closed_;
}

size_t ChunkBuffer::buffered() {
    std::lock_guard lock(mutex_);
    return buffered_;
}

// Queued bytes go out before a failure or the end is reported, so a reader gets all that was
// pushed ahead of it. `cancelled` is called with the mutex held and so must not call back into
// this buffer.
ChunkBuffer::ReadResult ChunkBuffer::read(uint8_t* out, size_t capacity, size_t& got, Error& error, bool block,
                                          const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    got = 0;
    while (true) {
        if (!chunks_.empty()) {
            // One read may span chunks and stop inside one. With chunks of 10 and 6 bytes and a
            // capacity of 12, it copies 10, drops that chunk, copies 2 and leaves frontOffset_ at
            // 2 and buffered_ at 4.
            while (got < capacity && !chunks_.empty()) {
                Data& front = chunks_.front();
                size_t n = std::min(capacity - got, front.size() - frontOffset_);
                std::memcpy(out + got, front.data() + frontOffset_, n);
                got += n;
                frontOffset_ += n;
                if (frontOffset_ == front.size()) {
                    chunks_.pop_front();
                    frontOffset_ = 0;
                }
            }
            buffered_ -= got;
            lock.unlock();
            cv_.notify_all();  // a waiting producer may go on
            return ReadResult::Data;
        }
        if (error_) {
            error = *error_;
            return ReadResult::Failed;
        }
        if (finished_) return ReadResult::End;
        if (!block) return ReadResult::WouldBlock;
        if (cancelled && cancelled()) return ReadResult::WouldBlock;
        // Cancelling does not notify cv_, so the wait is cut into 50 ms slices to ask `cancelled`
        // again.
        cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void ChunkBuffer::close() {
    std::function<void()> notify;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        chunks_.clear();
        buffered_ = 0;
        // The callback is moved out and run after the lock is released, because it may call this
        // buffer again and the mutex is not recursive. A buffer that had finished or failed has no
        // producer to stop, so its callback is dropped unrun.
        if (!finished_ && !error_) notify = std::move(onEarlyClose_);
        onEarlyClose_ = nullptr;
    }
    cv_.notify_all();
    if (notify) notify();
}

// Must be set before close(), which takes the callback only once.
void ChunkBuffer::setOnEarlyClose(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    onEarlyClose_ = std::move(f);
}

namespace {

std::string withoutFragment(const std::string& address) { return address.substr(0, address.find('#')); }

int64_t microseconds(Clock::Duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); }

}  // namespace

bool HandOff::overdue() const { return asking_ && Clock::current().now() - askedAt_ >= kOverdue; }

uint64_t HandOff::room() const {
    uint64_t window = overdue() ? kStalledWindow : kWindow;
    // The min keeps the unsigned subtraction from wrapping, as unconfirmed bytes can exceed the
    // window once it shrinks back or after a synchronous answer. With 5 MiB unconfirmed, room is 0
    // in the normal 4 MiB window and 11 MiB in the stalled one.
    return window - std::min(window, unconfirmed());
}

int64_t HandOff::untilOverdue() const {
    if (!asking_) return -1;
    int64_t left = microseconds(askedAt_ + kOverdue - Clock::current().now());
    return left > 0 ? left : -1;
}

void HandOff::handed(uint64_t bytes) {
    handed_ += bytes;
    confirmIfDue();
}

// One confirmation at a time: its answer covers all handed before it went.
void HandOff::confirmIfDue() {
    if (asking_ || handed_ - confirmed_ < kConfirmEvery) return;
    // Set before confirm_ is called, so that an answer arriving within the call clears it rather
    // than being overwritten.
    asking_ = true;
    askedAt_ = Clock::current().now();
    // The answer vouches only for bytes counted when it was asked for. If 1.2 MiB were handed then
    // and 3 MiB by the time it comes, confirmed_ becomes 1.2 MiB, and the 1.8 MiB left is past
    // kConfirmEvery, so the next confirmation goes out at once.
    uint64_t mark = handed_;
    // The answer may come after the page's HandOff is gone, so it must not keep it alive or touch
    // it. This works only for a HandOff owned by a shared_ptr.
    std::weak_ptr<HandOff> weak = weak_from_this();
    confirm_([weak, mark] {
        auto self = weak.lock();
        if (!self) return;
        self->asking_ = false;
        self->confirmed_ = std::max(self->confirmed_, mark);
        self->confirmIfDue();
        // Streams waiting for room look again as the main context goes round.
        g_main_context_wakeup(nullptr);
    });
}

void HandOff::synchronousRequestBegan(const std::string& address) { synchronousRequest_ = withoutFragment(address); }

void HandOff::synchronousRequestEnded() { synchronousRequest_.reset(); }

// A match uses up the announcement, so a second request for the same address counts as ordinary.
// Both addresses are compared without their fragment.
bool HandOff::isTheSynchronousRequest(const std::string& address) {
    if (!synchronousRequest_ || *synchronousRequest_ != withoutFragment(address)) return false;
    synchronousRequest_.reset();
    return true;
}

// exchange() returns the previous state, so only the caller that found it closed gets true and
// owes the matching close.
bool HandOff::openSynchronousAnswer() { return !std::exchange(synchronousAnswerOpen_, true); }

void HandOff::closeSynchronousAnswer() { synchronousAnswerOpen_ = false; }

void logSynchronousAnswerRefused(const std::string& address, std::optional<uint64_t> length) {
    // Either half leads into "the 64 MiB" of the line below, as in "with 70000000 bytes, more than
    // the 64 MiB".
    std::string what = length ? strings::format("with %llu bytes, more than", (unsigned long long)*length)
                              : std::string("without saying how long it is, of at most");
    PlatformLog::toGameLog(strings::format(
        "WKWebView: %s answers a synchronous request %s the %llu MiB the game holds for one; the request fails",
        redact::url(address).c_str(), what.c_str(), (unsigned long long)(HandOff::kSynchronousLimit >> 20)));
}

}  // namespace webengine

// ---- The GObject side ----------------------------------------------------

using webengine::ChunkBuffer;

// GObject allocates this as raw memory and runs no C++ constructors or destructors, so the C++
// members are held by pointer, created in newChunkStream() and deleted in finalize. `parent` must
// stay first for GObject's casts.
struct KorvelChunkStream {
    GInputStream parent;
    std::shared_ptr<ChunkBuffer>* buffer;
    std::shared_ptr<webengine::HandOff>* handOff;
    // Of an answer to a synchronous request: its address, and what it handed.
    std::string* synchronousAddress;
    // Added to for ordinary streams too, though only a synchronous answer's room is worked out
    // from it.
    uint64_t handedByIt;
};
struct KorvelChunkStreamClass {
    GInputStreamClass parent_class;
};

static void korvel_chunk_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(KorvelChunkStream, korvel_chunk_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, korvel_chunk_stream_pollable_init))

#define KORVEL_CHUNK_STREAM(o) (reinterpret_cast<KorvelChunkStream*>(o))

namespace {

ChunkBuffer& bufferOf(gpointer stream) { return **KORVEL_CHUNK_STREAM(stream)->buffer; }

GQuark errorDomain(const Error& e) { return g_quark_from_string(e.domain.empty() ? "KorvelError" : e.domain.c_str()); }

// Follows GIO's convention: a positive count for data, 0 for the end, -1 with `error` set
// otherwise. Data with `got` at 0 would thus look like the end, so a read must not be made with no
// room while bytes are queued.
gssize finishRead(ChunkBuffer::ReadResult r, size_t got, const Error& err, GError** error) {
    switch (r) {
    case ChunkBuffer::ReadResult::Data: return gssize(got);
    case ChunkBuffer::ReadResult::End: return 0;
    case ChunkBuffer::ReadResult::Failed:
        g_set_error_literal(error, errorDomain(err), gint(err.code), err.localizedDescription().c_str());
        return -1;
    case ChunkBuffer::ReadResult::WouldBlock:
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no data yet");
        return -1;
    }
    return -1;
}

gssize readBlocking(GInputStream* stream, void* out, gsize count, GCancellable* cancellable, GError** error) {
    size_t got = 0;
    Error err;
    auto r = bufferOf(stream).read(static_cast<uint8_t*>(out), count, got, err, true,
                                   [&] { return cancellable && g_cancellable_is_cancelled(cancellable); });
    // A blocking read gives WouldBlock only when cancelled, so the error set is the cancellation.
    if (r == ChunkBuffer::ReadResult::WouldBlock) {
        g_cancellable_set_error_if_cancelled(cancellable, error);
        return -1;
    }
    return finishRead(r, got, err, error);
}

gboolean closeStream(GInputStream* stream, GCancellable*, GError**) {
    bufferOf(stream).close();
    return TRUE;
}

webengine::HandOff* handOffOf(gpointer stream) { return KORVEL_CHUNK_STREAM(stream)->handOff->get(); }

bool isSynchronous(gpointer stream) { return KORVEL_CHUNK_STREAM(stream)->synchronousAddress != nullptr; }

// Bytes the engine may read now: a synchronous answer's up to its limit
// (which its length, checked before, never passes), an ordinary one's what
// the hand-off leaves room for.
gsize roomOf(gpointer stream, gsize count) {
    auto* h = handOffOf(stream);
    if (!h) return count;
    uint64_t room = isSynchronous(stream)
                        ? webengine::HandOff::kSynchronousLimit - KORVEL_CHUNK_STREAM(stream)->handedByIt
                        : h->room();
    return gsize(std::min<uint64_t>(count, room));
}

// Once, when the answer has ended one way or another.
void closeSynchronousAnswer(gpointer stream) {
    auto* self = KORVEL_CHUNK_STREAM(stream);
    // The open flag belongs to the shared HandOff, so a stream must clear it only once: a second
    // close could end an answer another stream has opened since. The null address marks it as
    // done.
    if (!self->synchronousAddress) return;
    delete self->synchronousAddress;
    self->synchronousAddress = nullptr;
    if (auto* h = handOffOf(stream)) h->closeSynchronousAnswer();
}

gboolean canPoll(GPollableInputStream*) { return TRUE; }
// Data waits for room to hand it; an end or a failure does not.
gboolean isReadable(GPollableInputStream* s) {
    return bufferOf(s).readable() && (bufferOf(s).buffered() == 0 || roomOf(s, 1) > 0);
}

gssize readNonblocking(GPollableInputStream* s, void* out, gsize count, GError** error) {
    // Besides saving a useless read, this keeps roomOf() below from being 0 while data is queued,
    // which the engine would take for the end.
    if (!isReadable(s)) return finishRead(ChunkBuffer::ReadResult::WouldBlock, 0, Error(), error);
    size_t got = 0;
    Error err;
    auto r = bufferOf(s).read(static_cast<uint8_t*>(out), roomOf(s, count), got, err, false);
    if (auto* h = handOffOf(s)) h->handed(got);
    KORVEL_CHUNK_STREAM(s)->handedByIt += got;
    // Frees the synchronous slot as soon as the end is read, without waiting for the stream to be
    // finalized.
    if (r == ChunkBuffer::ReadResult::End || r == ChunkBuffer::ReadResult::Failed) closeSynchronousAnswer(s);
    return finishRead(r, got, err, error);
}

// A source that is ready while the buffer is readable; producers wake the
// main context after each push, so prepare() runs again.
struct ReadySource {
    // Must be first, as GLib allocates the whole struct and passes it around as a GSource*.
    GSource source;
    GPollableInputStream* stream;
};

gboolean readyPrepare(GSource* s, gint* timeout) {
    auto* stream = reinterpret_cast<ReadySource*>(s)->stream;
    *timeout = -1;
    if (isReadable(stream)) return TRUE;
    // Held for room: look again when the confirmation is overdue.
    bool held = bufferOf(stream).buffered() && handOffOf(stream) && !isSynchronous(stream);
    int64_t left = held ? handOffOf(stream)->untilOverdue() : -1;
    // Rounded up to whole milliseconds: 1500 microseconds give 2. Rounding down would wake the
    // loop before the window widens, and a remainder under 1 ms would make it spin.
    if (left > 0) *timeout = gint((left + 999) / 1000);
    return FALSE;
}
gboolean readyCheck(GSource* s) { return isReadable(reinterpret_cast<ReadySource*>(s)->stream); }
gboolean readyDispatch(GSource* s, GSourceFunc callback, gpointer data) {
    if (!callback) return FALSE;
    auto* stream = reinterpret_cast<ReadySource*>(s)->stream;
    // GIO calls a pollable source's callback with the stream as first argument, so the generic
    // pointer is cast back to that type. Its result decides whether the source stays attached.
    return reinterpret_cast<GPollableSourceFunc>(reinterpret_cast<void (*)()>(callback))(G_OBJECT(stream), data);
}
void readyFinalize(GSource* s) { g_object_unref(reinterpret_cast<ReadySource*>(s)->stream); }

GSourceFuncs readyFuncs = {readyPrepare, readyCheck, readyDispatch, readyFinalize, nullptr, nullptr};

GSource* createSource(GPollableInputStream* stream, GCancellable* cancellable) {
    GSource* source = g_source_new(&readyFuncs, sizeof(ReadySource));
    // The source holds its own reference to the stream, dropped in readyFinalize(), so the stream
    // outlives a pending wait.
    reinterpret_cast<ReadySource*>(source)->stream = G_POLLABLE_INPUT_STREAM(g_object_ref(stream));
    g_source_set_name(source, "KorvelChunkStream");
    if (cancellable) {
        // A cancelled read wakes at once.
        GSource* cancel = g_cancellable_source_new(cancellable);
        // The child only has to make its parent ready; the parent's callback does the work. The
        // parent keeps its own reference to the child, hence the unref below.
        g_source_set_dummy_callback(cancel);
        g_source_add_child_source(source, cancel);
        g_source_unref(cancel);
    }
    return source;
}

}  // namespace

static void korvel_chunk_stream_finalize(GObject* object) {
    auto* self = KORVEL_CHUNK_STREAM(object);
    if (self->buffer) {
        (*self->buffer)->close();  // a stream dropped unread stops its producer
        delete self->buffer;
        self->buffer = nullptr;
    }
    // Must come before handOff is deleted, since it reaches the HandOff through it.
    closeSynchronousAnswer(object);
    delete self->handOff;
    self->handOff = nullptr;
    G_OBJECT_CLASS(korvel_chunk_stream_parent_class)->finalize(object);
}

static void korvel_chunk_stream_class_init(KorvelChunkStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = korvel_chunk_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = readBlocking;
    G_INPUT_STREAM_CLASS(klass)->close_fn = closeStream;
}

static void korvel_chunk_stream_init(KorvelChunkStream* self) {
    self->buffer = nullptr;
    self->handOff = nullptr;
    self->synchronousAddress = nullptr;
    self->handedByIt = 0;
}

static void korvel_chunk_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = canPoll;
    iface->is_readable = isReadable;
    iface->create_source = createSource;
    iface->read_nonblocking = readNonblocking;
}

namespace webengine {

GInputStream* newChunkStream(std::shared_ptr<ChunkBuffer> buffer, std::shared_ptr<HandOff> handOff,
                             std::optional<std::string> synchronousAddress) {
    auto* s = KORVEL_CHUNK_STREAM(g_object_new(korvel_chunk_stream_get_type(), nullptr));
    s->buffer = new std::shared_ptr<ChunkBuffer>(std::move(buffer));
    // Allocated even when there is no hand-off; it then holds a null pointer, which handOffOf()
    // returns and its callers test for.
    s->handOff = new std::shared_ptr<HandOff>(std::move(handOff));
    if (synchronousAddress) s->synchronousAddress = new std::string(std::move(*synchronousAddress));
    return G_INPUT_STREAM(s);
}

}  // namespace webengine
