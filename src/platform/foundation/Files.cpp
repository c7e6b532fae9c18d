/*
 * Reads, checks and replaces files through POSIX calls, and refuses anything but a regular file
 * rather than wait on a pipe or read a device without end. Reads pass through openRegular, whose
 * owned descriptor serves readCapped and examine, while refusalOf puts a refusal into words.
 * Writes end in detail::writeAtomicallyAt, which fills a temporary file beside the target and
 * renames it over. Confinement rests on resolveAll, which follows links itself so that names not
 * yet created resolve too. Armed faults sit in two lists shared by all threads, each under its own
 * mutex with an atomic count that lets calls skip the lock when none is armed.
 */
#include "platform/foundation/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Error.h"
#include "platform/foundation/Strings.h"

namespace files {

namespace {

// Does nothing when `error` is null, so callers may pass their own optional pointer straight on.
void setPosixError(Error* error, int err, const std::string& what) {
    if (error) *error = Error::withDescription(NSPOSIXErrorDomain, err, what + ": " + std::strerror(err));
}

}  // namespace

// Owned jointly by the ReadFault and by gReadFaults. `path` and `error` are set before the state
// enters the list; `hits` is atomic because ReadFault::hits reads it without the mutex.
struct ReadFault::State {
    fs::path path;
    int error;
    std::atomic<int> hits{0};
};

namespace {

std::mutex gReadFaultMutex;
std::vector<std::shared_ptr<ReadFault::State>> gReadFaults;  // guarded by gReadFaultMutex
std::atomic<int> gReadFaultCount{0};                         // gReadFaults.size(), read without the lock

// The errno of the read fault armed for `path`, or 0.
int readFaultFor(const fs::path& path) {
    // With nothing armed, a read costs this one load: no path is normalised and no lock taken.
    if (gReadFaultCount.load(std::memory_order_acquire) == 0) return 0;
    std::error_code ec;
    // Matching is by spelling, with links not followed: "/a/../b" meets a fault armed for "/b",
    // but a link pointing to /b does not.
    fs::path normal = fs::absolute(path, ec).lexically_normal();
    std::lock_guard lock(gReadFaultMutex);
    for (auto& f : gReadFaults) {
        if (f->path != normal) continue;
        ++f->hits;
        return f->error;
    }
    return 0;
}

}  // namespace

// The path is made absolute when armed, so a later change of working directory does not move the
// fault.
ReadFault::ReadFault(fs::path path, int error) : state_(std::make_shared<State>()) {
    std::error_code ec;
    state_->path = fs::absolute(path, ec).lexically_normal();
    state_->error = error;
    std::lock_guard lock(gReadFaultMutex);
    gReadFaults.push_back(state_);
    gReadFaultCount.store(int(gReadFaults.size()), std::memory_order_release);
}

ReadFault::~ReadFault() {
    std::lock_guard lock(gReadFaultMutex);
    // Compares pointers, not contents, so of two faults armed alike for one path only this
    // object's entry goes.
    gReadFaults.erase(std::remove(gReadFaults.begin(), gReadFaults.end(), state_), gReadFaults.end());
    gReadFaultCount.store(int(gReadFaults.size()), std::memory_order_release);
}

int ReadFault::hits() const { return state_->hits.load(); }

// release() leaves `other` with fd -1, so its destructor closes nothing and the descriptor keeps a
// single owner.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd(other.release()), refused(other.refused), error(other.error), mode(other.mode), size(other.size) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        refused = other.refused;
        error = other.error;
        mode = other.mode;
        size = other.size;
        fd = other.release();
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd >= 0) ::close(fd);
}

// Hands the descriptor to the caller, who must close it; this object no longer will.
int RegularFile::release() {
    int out = fd;
    fd = -1;
    return out;
}

// Returns an open descriptor that the result owns, or a refusal with its reason. `mode` is filled
// in whenever the kind could be determined, so that a refusal can name what is there.
RegularFile openRegular(const fs::path& path, int flags) {
    RegularFile out;
    // `error` arrives by value, so the close below cannot overwrite the errno being reported.
    // `out` is moved away here, so each use must return at once.
    auto refuse = [&out](FileRead::Refused why, int error) {
        out.refused = why;
        out.error = why == FileRead::Refused::unreadable ? error : 0;
        if (out.fd >= 0) ::close(out.release());
        return std::move(out);
    };
    if (int injected = readFaultFor(path)) return refuse(FileRead::Refused::unreadable, injected);
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; its kind is
    // checked only afterwards.
    out.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    struct stat st {};
    if (out.fd < 0) {
        // What cannot be opened at all (a socket) is still named by its kind.
        int error = errno;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            out.mode = st.st_mode;
            return refuse(FileRead::Refused::notRegular, 0);
        }
        return refuse(FileRead::Refused::unreadable, error);
    }
    // Asks the descriptor, not the path, so the kind and size belong to the very file that was
    // opened even if the name is replaced meanwhile.
    if (::fstat(out.fd, &st) != 0) return refuse(FileRead::Refused::unreadable, errno);
    out.mode = st.st_mode;
    if (!S_ISREG(st.st_mode)) return refuse(FileRead::Refused::notRegular, 0);
    out.size = uint64_t(st.st_size);
    // The non-blocking flag was wanted for the open alone; it is taken off so that callers read in
    // the ordinary way.
    int status = ::fcntl(out.fd, F_GETFL);
    if (status < 0 || ::fcntl(out.fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return refuse(FileRead::Refused::unreadable, errno);
    return out;
}

// Reads the whole file or refuses it: on refusal `data` is empty, never a partial content. The
// size is checked first, then again block by block while reading.
FileRead readCapped(const fs::path& path, size_t cap) {
    FileRead out;
    RegularFile file = openRegular(path);
    out.mode = file.mode;
    auto refuse = [&out](FileRead::Refused why, int error) {
        out.refused = why;
        out.error = why == FileRead::Refused::unreadable ? error : 0;
        out.data.clear();
        return std::move(out);
    };
    if (!file) return refuse(file.refused, file.error);
    if (file.size > cap) return refuse(FileRead::Refused::tooLarge, 0);
    // Whole blocks are asked for (the kernel's files, such as
    // /proc/self/pagemap, refuse odd sizes); a block that would pass the cap
    // tells a file that grew since its size was read, or never ends.
    out.data.reserve(size_t(file.size));
    uint8_t buf[65536];
    // Runs until read reports the end, not until `file.size` bytes, since files such as those in
    // /proc commonly report a size of 0.
    for (;;) {
        ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(FileRead::Refused::unreadable, errno);
        if (n == 0) break;
        // The data held never exceeds `cap`, so the subtraction cannot wrap. With a cap of 100000
        // and 65536 bytes held, a block of 34464 still fits and one of 34465 is refused.
        if (size_t(n) > cap - out.data.size()) return refuse(FileRead::Refused::tooLarge, 0);
        out.data.insert(out.data.end(), buf, buf + n);
    }
    return out;
}

// Takes a st_mode; 0, as left when nothing could be examined, gives "no file".
const char* kindOf(unsigned mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISREG(mode)) return "a file";
    return "no file";
}

// The result is a phrase to put after a file's name, and is empty when nothing was refused.
std::string refusalOf(const fs::path& path, const FileRead& read, size_t cap) {
    switch (read.refused) {
        case FileRead::Refused::none: return "";
        case FileRead::Refused::notRegular: return std::string("is ") + kindOf(read.mode) + ", not a file";
        case FileRead::Refused::tooLarge:
            // Picks the largest unit that divides the cap exactly, so the number shown is never
            // rounded: 33554432 gives 32 MiB, 1572864 gives 1536 KiB, and 1500 stays in bytes.
            if (cap >= (size_t(1) << 20) && cap % (size_t(1) << 20) == 0)
                return strings::format("is larger than %zu MiB", cap >> 20);
            if (cap >= 1024 && cap % 1024 == 0) return strings::format("is larger than %zu KiB", cap >> 10);
            return strings::format("is larger than %zu bytes", cap);
        case FileRead::Refused::unreadable: break;
    }
    struct stat st {};
    // ENOENT alone does not tell a missing name from a link whose target is missing; lstat looks
    // at the name itself and does.
    if ((read.error == ENOENT || read.error == ELOOP) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "is a link to nothing";
    return std::string("cannot be read (") + std::strerror(read.error) + ")";
}

namespace {

Examined unusable(std::string why, bool brokenLink = false) {
    Examined out;
    out.state = Examined::State::unusable;
    out.why = std::move(why);
    out.brokenLink = brokenLink;
    return out;
}

std::string cannotBeRead(int error) { return std::string("cannot be read (") + std::strerror(error) + ")"; }

}  // namespace

// lstat comes before stat to tell three cases apart: no such name (a default Examined), a link
// that leads nowhere (unusable, with brokenLink set), and something that can be followed to its
// end.
Examined examine(const fs::path& path, Want want, size_t cap) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Examined{} : unusable(cannotBeRead(errno));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP) return unusable("is a loop of links", true);
        // If the name was no link, it vanished between the two calls, and the general message
        // below applies.
        if (errno == ENOENT && S_ISLNK(own.st_mode)) return unusable("is a link to nothing", true);
        return unusable(cannotBeRead(errno));
    }
    if (want == Want::folder) {
        if (!S_ISDIR(st.st_mode)) return unusable(std::string("is ") + kindOf(st.st_mode) + ", not a folder");
        // stat succeeds on a folder that may not be listed, so opening it is the real test.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return unusable(cannotBeRead(errno));
        ::close(fd);
        return Examined{Examined::State::usable, {}, false};
    }
    RegularFile file = openRegular(path);
    FileRead read;
    // openRegular knows no cap, so the size is compared here. Filling in a FileRead lets refusalOf
    // word the answer as for a real read, though no content is read.
    read.refused = file ? (file.size > cap ? FileRead::Refused::tooLarge : FileRead::Refused::none) : file.refused;
    read.error = file.error;
    read.mode = file.mode;
    if (read) return Examined{Examined::State::usable, {}, false};
    return unusable(refusalOf(path, read, cap));
}

Examined examineInside(const fs::path& base, std::string_view relative, std::string_view baseShown, Want want,
                       size_t cap) {
    // Leading slashes must go: joining `base` with an absolute path would drop `base` altogether.
    // If nothing remains, `base` itself is examined.
    size_t start = relative.find_first_not_of('/');
    std::string_view rel = start == std::string_view::npos ? std::string_view() : relative.substr(start);
    Examined out = examine(rel.empty() ? base : base / fs::path(rel), want, cap);
    // These two return before confine, which refuses a loop of links and would have it reported as
    // a link out of the folder.
    if (out.missing() || out.brokenLink) return out;
    if (!confine(base, relative)) return unusable("is a link out of " + std::string(baseShown));
    return out;
}

// Reads without a cap. An empty file gives empty Data, while nullopt means a refusal, whose reason
// is dropped.
std::optional<Data> readData(const fs::path& path) {
    FileRead read = readCapped(path, SIZE_MAX);
    if (!read) return std::nullopt;
    return std::move(read.data);
}

std::optional<std::string> readText(const fs::path& path) {
    auto d = readData(path);
    if (!d) return std::nullopt;
    return std::string(d->begin(), d->end());
}

// A one-time fault stays listed after its hit, so that hits() can still tell of it, until its
// WriteFault is destroyed.
struct WriteFault::State {
    WriteStep step;
    int error;
    fs::path scope;  // empty: any path
    bool once;
    int hits = 0;  // guarded by gFaultMutex
};

namespace {

std::mutex gFaultMutex;
std::vector<std::shared_ptr<WriteFault::State>> gFaults;  // guarded by gFaultMutex
std::atomic<int> gFaultCount{0};                          // gFaults.size(), read without the lock

fs::path normalPath(const fs::path& p) {
    std::error_code ec;
    return fs::absolute(p, ec).lexically_normal();
}

// Compares whole components, so scope /a/b covers /a/b and /a/b/c but not /a/bc. A scope written
// /a/b/ ends in an empty component, which the second test lets stand for a full match.
bool lexicallyWithin(const fs::path& scope, const fs::path& target) {
    auto [s, t] = std::mismatch(scope.begin(), scope.end(), target.begin(), target.end());
    return s == scope.end() || (s->empty() && std::next(s) == scope.end());
}

struct InjectedFault {
    WriteStep step;
    int error;
};

// The fault armed for a write of `target`, if any; a one-time fault is used up.
std::optional<InjectedFault> takeFault(const fs::path& target) {
    if (gFaultCount.load(std::memory_order_acquire) == 0) return std::nullopt;
    fs::path normal = normalPath(target);
    std::lock_guard lock(gFaultMutex);
    for (auto& f : gFaults) {
        // A used-up fault is passed over rather than ending the search, so one armed after it gets
        // its turn.
        if (f->once && f->hits > 0) continue;
        if (!f->scope.empty() && !lexicallyWithin(f->scope, normal)) continue;
        ++f->hits;
        return InjectedFault{f->step, f->error};
    }
    return std::nullopt;
}

// 0, or the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // write may take fewer bytes than asked; the next round goes on from where it stopped.
        off += size_t(n);
    }
    return 0;
}

}  // namespace

// An empty scope and `once` set: the next write of any path takes this fault, and later ones pass
// it by.
WriteFault::WriteFault(WriteStep step, int error) : state_(std::make_shared<State>(State{step, error, {}, true})) {
    std::lock_guard lock(gFaultMutex);
    gFaults.push_back(state_);
    gFaultCount.store(int(gFaults.size()), std::memory_order_release);
}

// Stays armed for each write at or below `path` until destroyed.
WriteFault::WriteFault(fs::path path, WriteStep step, int error)
    : state_(std::make_shared<State>(State{step, error, normalPath(path), false})) {
    std::lock_guard lock(gFaultMutex);
    gFaults.push_back(state_);
    gFaultCount.store(int(gFaults.size()), std::memory_order_release);
}

WriteFault::~WriteFault() {
    std::lock_guard lock(gFaultMutex);
    std::erase(gFaults, state_);
    gFaultCount.store(int(gFaults.size()), std::memory_order_release);
}

int WriteFault::hits() const {
    std::lock_guard lock(gFaultMutex);
    return state_->hits;
}

bool writeAtomically(const fs::path& path, std::string_view bytes, Error* error, int mode) {
    fs::path dir = path.parent_path();
    // The result is not looked at: if the folder could not be made, creating the temporary file
    // fails and reports the error.
    if (!dir.empty()) createDirectories(dir);
    return detail::writeAtomicallyAt(AT_FDCWD, path.string(), path, bytes, error, mode);
}

namespace detail {

// `name` is resolved against `dirfd`, while `shown` serves only messages and the matching of
// faults. Until the final rename the target is untouched, so another reader sees the old content
// or the new, never a mixture. A link at `name` is itself replaced, not the file it points to.
bool writeAtomicallyAt(int dirfd, const std::string& name, const fs::path& shown, std::string_view bytes, Error* error,
                       int mode) {
    // The fault is taken, and its hit counted, before any step runs, so a write that fails earlier
    // for a real reason has still used it.
    auto fault = takeFault(shown);
    auto injected = [&](WriteStep step) { return fault && fault->step == step; };
    // Closes and removes whatever exists so far: fd -1 means nothing to close, an empty `tmp`
    // nothing to unlink. `err` is a copy, so the cleanup cannot change the error reported.
    auto fail = [&](int fd, const std::string& tmp, int err, const std::string& what) {
        if (fd >= 0) ::close(fd);
        if (!tmp.empty()) ::unlinkat(dirfd, tmp.c_str(), 0);
        setPosixError(error, err, what);
        return false;
    };

    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // The temporary file shares the target's folder, because a rename cannot cross file systems.
    std::string tmp = name + strings::format(".tmp-%d-%016llx", int(getpid()), (unsigned long long)rng());
    std::string shownTmp = shown.string() + tmp.substr(name.size());
    if (injected(WriteStep::create)) return fail(-1, {}, fault->error, "cannot create " + shownTmp);
    // O_EXCL makes a name already in use fail instead of being written over.
    int fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        int err = errno;
        return fail(-1, {}, err, "cannot create " + shownTmp);
    }
    ::fchmod(fd, mode_t(mode));  // the umask took bits away at creation

    int err = 0;
    if (injected(WriteStep::write)) {
        // Half the bytes go out first, 4 of 9 for example, so that the cleanup faces a partly
        // written file.
        writeAll(fd, bytes.substr(0, bytes.size() / 2));
        err = fault->error;
    } else {
        err = writeAll(fd, bytes);
    }
    if (!err && injected(WriteStep::sync)) err = fault->error;
    // Syncing before the rename keeps a crash from leaving the target's name on content that never
    // reached the disk.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (err) return fail(fd, tmp, err, "cannot write " + shown.string());
    // A late write error can surface at close. The descriptor is given up even then, so fail gets
    // -1 and does not close it twice.
    if (::close(fd) != 0) {
        err = errno;
        return fail(-1, tmp, err, "cannot write " + shown.string());
    }
    if (injected(WriteStep::rename)) return fail(-1, tmp, fault->error, "cannot replace " + shown.string());
    if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
        err = errno;
        return fail(-1, tmp, err, "cannot replace " + shown.string());
    }
    return true;
}

}  // namespace detail

bool writeAtomically(const fs::path& path, const Data& bytes, Error* error, int mode) {
    return writeAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error, mode);
}

// Looks at the name itself, so a link to nothing exists here; isDirectory and isRegularFile follow
// links.
bool exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Succeeds whenever `path` is a folder at the end, whoever made it. Folders made here get the
// private mode; those found are left as they are.
bool createDirectories(const fs::path& path, Error* error) {
    if (isDirectory(path)) return true;
    // The missing levels, deepest first.
    std::vector<fs::path> missing;
    // "a/b/" has no filename, so its parent "a/b" is the folder to make.
    fs::path p = path.has_filename() ? path : path.parent_path();
    while (!p.empty() && !files::exists(p)) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    // Reported when no mkdir gave an error of its own, as when a regular file already has the
    // name.
    int err = ENOTDIR;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is passed over because another process may have made the level since the climb
        // above; the final check decides.
        if (::mkdir(it->c_str(), mode_t(kPrivateFolderMode)) == 0) {
            ::chmod(it->c_str(), mode_t(kPrivateFolderMode));
        } else if (errno != EEXIST) {
            err = errno;
            break;
        }
    }
    if (!isDirectory(path)) {
        setPosixError(error, err, "cannot create folder " + path.string());
        return false;
    }
    return true;
}

bool ensurePrivateFile(const fs::path& path, Error* error) {
    // Without O_TRUNC an existing file keeps its content and only its mode changes.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode_t(kPrivateFileMode));
    if (fd < 0) {
        setPosixError(error, errno, "cannot create " + path.string());
        return false;
    }
    ::fchmod(fd, mode_t(kPrivateFileMode));
    ::close(fd);
    return true;
}

bool makePrivate(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    // chmod follows links, so going on would change the target, which may lie outside this tree.
    if (S_ISLNK(st.st_mode)) return true;
    bool folder = S_ISDIR(st.st_mode);
    bool ok = ::chmod(path.c_str(), mode_t(folder ? kPrivateFolderMode : kPrivateFileMode)) == 0;
    if (!folder) return ok;
    std::error_code ec;
    // The call stands before `&& ok` so that one failure does not stop the remaining entries from
    // being handled.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) ok = makePrivate(it->path()) && ok;
    return ok && !ec;
}

bool renameNoReplace(const fs::path& from, const fs::path& to, Error* error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, EEXIST among them, are final. These two can mean that the flag is not
    // supported, and the plain way below is tried.
    if (errno != EINVAL && errno != ENOSYS) {
        setPosixError(error, errno, "cannot move " + from.string() + " to " + to.string());
        return false;
    }
    // The file system cannot refuse by itself: check, then rename.
    if (files::exists(to)) {
        setPosixError(error, EEXIST, "cannot move " + from.string() + " to " + to.string());
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        setPosixError(error, errno, "cannot move " + from.string() + " to " + to.string());
        return false;
    }
    return true;
}

// Works by hand so that a path whose last parts do not exist still resolves. With /a/link pointing
// to ../b, /a/link/x goes to /a, meets the link, takes ".." to / and then b and x, giving /b/x.
std::optional<fs::path> resolveAll(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    // Components still to walk, the next one last.
    std::vector<std::string> pending;
    auto push = [&pending](const fs::path& p) {
        std::vector<std::string> parts;
        for (auto& part : p.relative_path()) parts.push_back(part.string());
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    push(absolute);
    fs::path done = "/";
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // `done` holds no unresolved link, so this is the parent of the real folder, as the
            // kernel takes it; at the root it stays the root.
            done = done.parent_path();
            continue;
        }
        fs::path next = done / part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            done = std::move(next);  // a folder, a file, or nothing yet
            continue;
        }
        // Counts links over the whole walk, not their nesting, so the 41st ends it.
        if (++links > 40) return std::nullopt;  // a loop
        std::string target(size_t(PATH_MAX), '\0');
        ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        // A target that fills the buffer may have been cut short, so it is refused.
        if (n < 0 || size_t(n) >= target.size()) return std::nullopt;
        target.resize(size_t(n));
        // A relative target goes on from the folder holding the link, since `done` was not
        // advanced to the link.
        if (fs::path(target).is_absolute()) done = "/";
        push(fs::path(target));
    }
    return done;
}

// Both paths are resolved first, then compared by component: /data/ab is not inside /data/a, and a
// folder is inside itself. A path that cannot be resolved counts as outside.
bool isInside(const fs::path& base, const fs::path& path) {
    auto b = resolveAll(base);
    auto p = b ? resolveAll(path) : std::nullopt;
    if (!p) return false;
    auto [bi, pi] = std::mismatch(b->begin(), b->end(), p->begin(), p->end());
    return bi == b->end() || (bi->empty() && std::next(bi) == b->end());
}

// Returns the joined path with its links unresolved; the file need not exist yet.
std::optional<fs::path> confine(const fs::path& base, std::string_view relative) {
    // System calls stop at a NUL, so the path opened would be shorter than the one checked here.
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    std::string rel(relative);
    // Leading slashes are the URL form of a path inside the folder.
    size_t start = rel.find_first_not_of('/');
    rel = start == std::string::npos ? "" : rel.substr(start);
    fs::path r(rel);
    // Refused wherever it stands, even in "a/../b", which would stay inside.
    for (auto& part : r)
        if (part == "..") return std::nullopt;
    fs::path joined = rel.empty() ? base : base / r;
    if (!isInside(base, joined)) return std::nullopt;
    return joined;
}

}  // namespace files
