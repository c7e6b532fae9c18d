#include "platform/foundation/NSUserDefaults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/BinaryPlist.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"

NSUserDefaults::NSUserDefaults() = default;

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
    static NSUserDefaults* d = new NSUserDefaults();
    return *d;
}

void NSUserDefaults::resetStandardUserDefaults() {
    auto& d = standardUserDefaults();
    std::lock_guard lock(d.mutex_);
    d.loaded_ = false;
    d.values_ = Value();
    d.file_.clear();
    d.leftAlone_ = false;
    d.failuresSaid_.clear();
}

std::filesystem::path NSUserDefaults::filePath() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return file_;
}

namespace {

// What the store says reaches the game's log files, as the platform's
// other warnings do, not standard error alone.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = strings::vformat(format, args);
    va_end(args);
    PlatformLog::toGameLog(line);
}

constexpr const char* kMaxFileSizeText = "4 MiB";
static_assert(NSUserDefaults::kMaxFileSize == size_t(4) << 20);
constexpr const char* kTooLarge = "it is larger than 4 MiB";

std::filesystem::path withSuffix(std::filesystem::path path, const char* suffix) {
    path += suffix;
    return path;
}

// What lies at the marker's path and is no regular file (a folder, a
// link, a named pipe) is no marker this program wrote: it is left as it
// is (a folder may hold what someone keeps there), and the file is read
// without a marker, said once. True when the path is free for a marker.
bool markerPathIsFree(const std::filesystem::path& marker) {
    struct stat st {};
    if (::lstat(marker.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    std::string kind = S_ISLNK(st.st_mode) ? std::string("a link") : files::kindOf(st.st_mode);
    say("NSUserDefaults: %s is %s, not a reading marker the game wrote: left as it is, and the preferences are "
        "read without one",
        marker.c_str(), kind.c_str());
    return false;
}

// The process id a marker holds: digits alone, as writeMarker writes them;
// nullopt for anything else (empty, a torn write, other text).
std::optional<pid_t> markerProcess(const std::filesystem::path& marker) {
    int fd = ::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[16];
    struct stat st {};
    ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    std::string_view digits(text, size_t(std::max<ssize_t>(n, 0)));
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    long pid = std::atol(std::string(digits).c_str());
    return pid > 0 ? std::optional<pid_t>(pid_t(pid)) : std::nullopt;
}

// A process that has ended, reaped or not: a process killed while it read
// stays a zombie until its parent reaps it, and a relaunch comes sooner.
bool processIsGone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) return true;
    auto stat = files::readText("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return false;
    size_t close = stat->rfind(')');  // the state follows the command name, which may hold anything
    if (close == std::string::npos || close + 2 >= stat->size()) return false;
    char state = (*stat)[close + 2];
    return state == 'Z' || state == 'X';
}

// The marker names the process reading; one whose process is gone was
// left by a launch that ended while it read (another running instance's
// is not). A marker naming this process, or none, was left by no reading
// that ended: it is taken as absent.
bool readingWasCut(const std::filesystem::path& marker) {
    auto pid = markerProcess(marker);
    return pid && *pid != ::getpid() && processIsGone(*pid);
}

// The marker need only outlast this process, not the machine: written
// plainly, with no flush to disk on the way to the first screen.
bool writeMarker(const std::filesystem::path& marker) {
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string pid = std::to_string(::getpid());
    bool written = ::write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
    ::close(fd);
    if (!written) ::unlink(marker.c_str());  // a torn marker would set a good file aside
    return written;
}

}  // namespace

void NSUserDefaults::loadLocked() const {
    if (loaded_) return;
    loaded_ = true;
    std::string id = NSBundle::mainBundle().bundleIdentifier();
    file_ = AppHome::preferences() / ((id.empty() ? std::string("korvel") : id) + ".plist");
    values_ = Value(Value::Dictionary{});
    auto marker = withSuffix(file_, ".reading");
    bool markable = markerPathIsFree(marker);
    bool cut = markable && readingWasCut(marker);
    std::error_code ec;
    if (cut) std::filesystem::remove(marker, ec);
    // What is no regular file (a named pipe, which would hold the launch
    // waiting for a writer, a folder, a device) is set aside as damaged.
    auto read = files::readCapped(file_, kMaxFileSize);
    if (read.refused == files::FileRead::Refused::tooLarge) return setAsideLocked(kTooLarge);
    if (read.refused == files::FileRead::Refused::notRegular)
        return setAsideLocked((std::string("it is ") + files::kindOf(read.mode) + ", not a file").c_str());
    if (read.refused == files::FileRead::Refused::unreadable) {
        if (read.error == ENOENT || read.error == ENOTDIR) return;  // no file yet
        // The player's settings may all be in it, whole: what made it
        // unreadable (its mode, a failing disk) may pass, and then it is
        // read as it was. It is not written over meanwhile.
        leftAlone_ = true;
        if (markable) std::filesystem::remove(marker, ec);  // no reading of this launch's can be cut
        say("NSUserDefaults: preferences file %s cannot be read (%s): left as it is, starting empty; no change is "
            "written in this run, so the login and settings of this run will not be remembered after it",
            file_.c_str(), std::strerror(read.error));
        return;
    }
    if (cut) return setAsideLocked("the last launch ended while reading it");
    // Kept while the file is read: a file whose reading takes the process
    // down is set aside at the next launch instead of read again.
    bool marked = markable && writeMarker(marker);
    if (markable && !marked)
        say("NSUserDefaults: reading marker %s cannot be written (%s); reading without it", marker.c_str(),
            std::strerror(errno));
    auto v = Value::fromPlist(read.data);
    if (marked) std::filesystem::remove(marker, ec);
    if (v && v->isDict()) {
        values_ = std::move(*v);
        return;
    }
    setAsideLocked("it is unreadable");
}

// A file read within the cap whose binary form passes it would refuse
// every change, the login's among them, at every launch. Room is made as
// a change makes it (cached server data, the largest first) and the file
// written so; failing that, it is set aside and the store starts empty,
// so that the change (and the next login) stands.
// True when it changed what is stored.
bool NSUserDefaults::fitStoredLocked() const {
    size_t size = values_.toBinaryPlist().size();
    if (size <= kMaxFileSize) return false;
    say("NSUserDefaults: what %s holds takes %zu bytes written, more than %s", file_.c_str(), size,
        kMaxFileSizeText);
    if (makeRoomLocked({}, "what the file holds") != Saved::tooLarge) return true;
    setAsideLocked("what it holds cannot be written within 4 MiB, even without cached server data (so that "
                   "changes, the next login's among them, can be kept)");
    values_ = Value(Value::Dictionary{});
    return true;
}

namespace {

// Set-aside files keep every damaged file: "<name>.corrupt", then
// "<name>.corrupt-2", ... , the first name nothing holds (a folder at one
// is passed by). The name it was moved to; nullopt (errno set) when it
// could not be moved, or every name is taken.
constexpr int kMaxSetAside = 1000;
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) {
    for (int n = 1; n <= kMaxSetAside; ++n) {
        auto aside = withSuffix(file, n == 1 ? ".corrupt" : (".corrupt-" + std::to_string(n)).c_str());
        Error error;
        if (files::renameNoReplace(file, aside, &error)) return aside;
        errno = int(error.code);
        if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

}  // namespace

void NSUserDefaults::setAsideLocked(const char* why) const {
    // Kept for inspection beside any set aside before, rather than
    // overwritten by the first write.
    auto aside = moveAside(file_);
    if (aside) {
        say("NSUserDefaults: preferences file %s set aside, %s: moved to %s; starting empty", file_.c_str(), why,
            aside->string().substr(file_.string().size()).c_str());
        return;
    }
    if (errno == ENOENT) {  // gone meanwhile: nothing to keep
        say("NSUserDefaults: preferences file %s not used, %s, and it is gone; starting empty", file_.c_str(), why);
        return;
    }
    // What could not be moved is not written over either.
    leftAlone_ = true;
    say("NSUserDefaults: preferences file %s not used, %s, and it cannot be moved aside (%s): left as it is, "
        "starting empty; no change is written in this run, so the login and settings of this run will not be "
        "remembered after it",
        file_.c_str(), why, std::strerror(errno));
}

NSUserDefaults::Saved NSUserDefaults::saveLocked() const {
    Data bytes = values_.toBinaryPlist();
    if (bytes.size() > kMaxFileSize) return Saved::tooLarge;
    if (leftAlone_) return Saved::failed;  // said as the file was read
    Error err;
    if (!files::writeAtomically(file_, bytes, &err)) {
        // Once per cause until a write succeeds: a full disk fails every change.
        if (failuresSaid_.insert(err.code).second)
            say("NSUserDefaults: the preferences cannot be written (%s): changes stand in this run only, so the "
                "login and settings of this run will not be remembered after it",
                err.localizedDescription().c_str());
        return Saved::failed;
    }
    if (!failuresSaid_.empty()) {
        failuresSaid_.clear();
        say("NSUserDefaults: %s written again", file_.c_str());
    }
    return Saved::yes;
}

namespace {

// A key as the preferences file stores it: two keys that differ only in
// bytes that are not UTF-8 are one key there, so they are one here too.
std::string storedKey(const std::string& key) { return binaryplist::storedText(key); }

std::optional<Value> take(Value::Dictionary& entries, const std::string& key) {
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    Value value = std::move(it->second);
    entries.erase(it);
    return value;
}

}  // namespace

Value NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadLocked();
    if (std::string stored = storedKey(key); values_.has(stored)) return values_[stored];
    return registered_[key];
}

std::string NSUserDefaults::stringForKey(const std::string& key) const { return objectForKey(key).stringOr(""); }
int64_t NSUserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).intValue(); }
double NSUserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).doubleValue(); }
bool NSUserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).boolValue(); }

bool NSUserDefaults::setObject(const std::string& key, Value value) {
    std::vector<std::pair<std::string, Value>> change;
    change.emplace_back(key, std::move(value));
    return setObjects(std::move(change));
}

bool NSUserDefaults::setObjects(std::vector<std::pair<std::string, Value>> changes) {
    std::lock_guard lock(mutex_);
    loadLocked();
    std::set<std::string> changed;
    std::string names;
    bool ownKey = false;
    for (auto& change : changes) {
        change.first = storedKey(change.first);
        if (!changed.insert(change.first).second) continue;
        ownKey |= !cachedKeys_.count(change.first);
        names += (names.empty() ? "\"" : ", \"") + change.first + "\"";
    }
    Saved saved = applyLocked(changes, changed, ownKey, names);
    if (saved == Saved::tooLarge && fitStoredLocked()) saved = applyLocked(changes, changed, ownKey, names);
    if (saved != Saved::tooLarge) return true;
    reportTooLargeLocked(names);
    return false;
}

// The change made and written, room made for a change of the player's own
// keys; when it would pass the cap all the same, it is undone (what is
// stored as before it, `changes` as given) and tooLarge answered.
NSUserDefaults::Saved NSUserDefaults::applyLocked(std::vector<std::pair<std::string, Value>>& changes,
                                                  const std::set<std::string>& changed, bool ownKey,
                                                  const std::string& names) {
    // Moved, not copied, either way: a value may be large.
    auto& entries = values_.mutableDict();
    std::vector<std::optional<Value>> previous;
    for (auto& [key, value] : changes) {
        previous.push_back(take(entries, key));
        if (!value.isNull()) entries.emplace(key, std::move(value));
    }
    Saved saved = saveLocked();
    if (saved == Saved::tooLarge && ownKey) saved = makeRoomLocked(changed, names);
    if (saved != Saved::tooLarge) return saved;
    // Undone the last first: a key given twice gets back what it had before both.
    for (size_t i = changes.size(); i-- > 0;) {
        auto& [key, value] = changes[i];
        auto now = take(entries, key);
        value = now ? std::move(*now) : Value();
        if (previous[i]) entries.emplace(key, std::move(*previous[i]));
    }
    return Saved::tooLarge;
}

// Cached server data is fetched again at the next launch; the player's own
// keys are not. Dropped the largest first (none of the change's own keys),
// until what is stored fits; when even all of it would not make room, it
// stays.
NSUserDefaults::Saved NSUserDefaults::makeRoomLocked(const std::set<std::string>& changed,
                                                     const std::string& forKeys) const {
    auto& entries = values_.mutableDict();
    std::vector<std::pair<size_t, std::string>> bySize;
    for (auto& key : cachedKeys_)
        if (auto it = entries.find(key); it != entries.end() && !changed.count(key))
            bySize.emplace_back(it->second.toBinaryPlist().size(), key);
    std::sort(bySize.rbegin(), bySize.rend());
    std::vector<std::pair<std::string, Value>> dropped;
    for (auto& [size, key] : bySize) {
        dropped.emplace_back(key, *take(entries, key));
        Saved saved = saveLocked();
        if (saved == Saved::tooLarge) continue;
        for (auto& entry : dropped)
            say("NSUserDefaults: cached server data \"%s\" dropped to make room for %s", entry.first.c_str(),
                forKeys.c_str());
        return saved;
    }
    for (auto& [key, value] : dropped) entries.emplace(key, std::move(value));
    return Saved::tooLarge;
}

void NSUserDefaults::reportTooLargeLocked(const std::string& keys) {
    if (keys.empty()) say("NSUserDefaults: not written: the preferences file would be larger than %s", kMaxFileSizeText);
    else say("NSUserDefaults: %s not changed: the preferences file would be larger than %s", keys.c_str(),
             kMaxFileSizeText);
}

bool NSUserDefaults::declareCachedKeys(const std::vector<std::string>& keys) {
    auto& d = standardUserDefaults();
    std::lock_guard lock(d.mutex_);
    for (auto& key : keys) d.cachedKeys_.insert(storedKey(key));
    return true;
}

bool NSUserDefaults::setCachedObject(const std::string& key, Value value) {
    size_t size = value.isNull() ? 0 : value.toBinaryPlist().size();
    if (size <= kMaxCachedValueSize) return setObject(key, std::move(value));
    say("NSUserDefaults: \"%s\" not kept: the server's reply takes %zu bytes, more than %zu KiB",
        storedKey(key).c_str(), size, kMaxCachedValueSize >> 10);
    setObject(key, Value());  // what an earlier run kept is no longer what the server says
    return false;
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObject(key, Value()); }

void NSUserDefaults::registerDefaults(const Value& defaults) {
    std::lock_guard lock(mutex_);
    if (auto d = defaults.getDict())
        for (auto& [k, v] : *d) registered_.set(k, v);
}

bool NSUserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    loadLocked();
    Saved saved = saveLocked();
    if (saved == Saved::tooLarge && fitStoredLocked()) saved = saveLocked();
    if (saved == Saved::tooLarge) reportTooLargeLocked("");
    return saved == Saved::yes;
}

Value NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    Value out = registered_.isDict() ? registered_ : Value(Value::Dictionary{});
    for (auto& [k, v] : *values_.getDict()) out.set(k, v);
    return out;
}
