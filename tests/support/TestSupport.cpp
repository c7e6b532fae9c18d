/*
 * Gives tests real system resources to work on: temporary folders, a redirected home and bundle,
 * captured standard error, child processes and named pipes. TempHome, TempBundle and StderrCapture
 * change state of the whole process, remember what was there and put it back when destroyed, so
 * nested objects of one kind must end in reverse order. Each holds a TempDir as a member, so its
 * folder is removed only after the former state is back.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Strings.h"

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    char* made = mkdtemp(tmpl.data());
    path_ = made ? fs::path(made) : fs::temp_directory_path() / prefix;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TempHome::TempHome() : dir_("korvel-home") {
    previous_ = AppHome::root();
    AppHome::setRoot(dir_.path());
    NSUserDefaults::resetStandardUserDefaults();
}

TempHome::~TempHome() {
    AppHome::setRoot(previous_);
    NSUserDefaults::resetStandardUserDefaults();
}

TempBundle::TempBundle(const Value& info) : dir_("korvel-bundle") {
    previous_ = NSBundle::mainBundle().bundlePath();
    // Info.plist is written before the main bundle path moves, so the folder already has its
    // entries when it becomes the bundle.
    setInfo(info);
    NSBundle::setMainBundlePath(dir_.path());
}

TempBundle::~TempBundle() { NSBundle::setMainBundlePath(previous_); }

void TempBundle::setInfo(const Value& info) const {
    auto xml = info.toXMLPlist();
    files::writeAtomically(dir_.path() / "Info.plist", xml);
    NSBundle::mainBundle().reload();
}

void TempBundle::writeFile(const std::string& rel, const std::string& content) const {
    testsupport::writeFile(dir_.path() / rel, content);
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

// A file of /proc, read with one system call at a time: "" once the
// process it describes is gone.
std::string procText(const fs::path& p) {
    std::string out;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    ::close(fd);
    return out;
}

}  // namespace

std::vector<ProcessFacts> processesUnder(int root) {
    struct Entry {
        int parent;
        ProcessFacts facts;
    };
    std::vector<Entry> all;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string number = entry.path().filename();
        // Only folders named by a number are processes; /proc also has entries such as "self" and
        // "meminfo".
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = procText(entry.path() / "stat");
        // The command name stands in parentheses and may itself contain blanks or parentheses,
        // hence the first "(" and the last ")". For "42 (a) b) S 7 ..." the name is "a) b" and the
        // rest starts at "S 7", so field 1 is the parent, 7.
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        auto fields = strings::split(stat.substr(close + 2), " ");
        if (fields.size() < 2) continue;
        std::string cmdline = procText(entry.path() / "cmdline");
        // The kernel separates the arguments with zero bytes.
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        all.push_back({std::atoi(fields[1].c_str()),
                       {std::atoi(number.c_str()), stat.substr(open + 1, close - open - 1), cmdline}});
    }
    std::vector<ProcessFacts> out;
    // The list doubles as the queue of a breadth-first walk: each process found is appended and
    // later searched for as a parent. With root 10, 11 a child of 10 and 12 a child of 11, it
    // grows to 10, 11, 12, and the result holds 11 and 12. The loop goes by index because
    // appending may move the elements.
    std::vector<int> parents{root};
    for (size_t i = 0; i < parents.size(); ++i)
        for (auto& e : all)
            if (e.parent == parents[i]) {
                out.push_back(e.facts);
                parents.push_back(e.facts.pid);
            }
    return out;
}

// The field must start the line and include its colon, since the number is parsed right after it;
// stol skips the blanks and stops at the unit, so "VmRSS:   2048 kB" gives 2048.
long ownStatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

std::string built(const std::string& relative) { return (binaryDir() / relative).string(); }

StderrCapture::StderrCapture() : dir_("korvel-stderr"), path_(dir_.path() / "stderr.txt") {
    fflush(stderr);
    // The duplicate is numbered 3 or higher, so it can't take the place of a closed standard
    // stream, and is close-on-exec, so started programs don't inherit it.
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    close(fd);
}

void StderrCapture::restore() {
    if (saved_ < 0) return;
    // Flushed while descriptor 2 is still the file, so that text left in the buffer counts as
    // captured.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
}

std::string StderrCapture::text() const { return readFile(path_); }

long printedNumber(const std::string& text, const std::string& key) {
    auto at = text.find(key + "=");
    // The first "key=" in the text counts: key "ms" in "ms=15 ms=20" gives 15. stol throws when no
    // number follows.
    return at == std::string::npos ? -2 : std::stol(text.substr(at + key.size() + 1));
}

ProgramResult runProgram(const std::vector<std::string>& argv) {
    ProgramResult r;
    if (argv.empty()) return r;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    // These pointers refer to the strings in args, which must stay unchanged until the exec.
    // Building them before the fork keeps allocation out of the child, where another thread's heap
    // lock could be held forever.
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // execv doesn't search PATH, so argv[0] must be a path; if it fails, the child exits with
        // 127, which the caller sees as the status.
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    // The parent must drop its write ends, or its reads would never reach end of file.
    close(out[1]);
    close(err[1]);
    // Both pipes are read as they fill, so a child writing much to one of
    // them never blocks on the other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&r.out, &r.err};
    // Counts the pipes still open. After a failed fork it starts at 0, so reading is skipped and
    // the status stays -1.
    for (int live = pid > 0 ? 2 : 0; live > 0;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up too: data still in the pipe comes first, then
            // the 0 that closes it.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --live;
            } else {
                texts[i]->append(buf, size_t(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    // A child ended by a signal has no exit status and leaves -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

int goneProcessId() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    // Signal 0 delivers nothing and only checks that the process exists. The wait covers a child
    // that something else reaps.
    if (!waitFor([&] { return kill(pid, 0) != 0; })) std::abort();
    return pid;
}

void makePipe(const fs::path& path) {
    std::error_code ec;
    // mkfifo fails on an existing path, so whatever is there goes first, a folder with its
    // contents included.
    fs::remove_all(path, ec);
    if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
}

bool releasePipeReaders(const fs::path& path) {
    // Without a reader the open fails at once (ENXIO); with one, it lets it go.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace testsupport
