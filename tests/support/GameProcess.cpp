/*
 * Starts the game as a child process whose output goes to a log file, and answers questions about
 * it by reading that file again on each call, so a test sees whatever has been written so far.
 * Whether the child has ended is learned by polling waitpid, and the result is kept for later
 * calls. Destruction stops the game first and then searches the log for sanitizer reports. A
 * separate recorder builds a small desktop configuration in a folder, which reaches a game through
 * its environment variables.
 */
#include "support/GameProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/Strings.h"
#include "support/TestSupport.h"

namespace testsupport {

GameProcess::GameProcess(const Options& options) : log_(options.log) {
    std::string binary = testsupport::built("app/korvel-game");
    pid_ = fork();
    if (pid_ == 0) {
        // Truncation gives each run an empty log. Close-on-exec drops this descriptor in the game,
        // while the two dup2 copies stay open and share one file offset, so output and errors do
        // not overwrite each other.
        int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        for (auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        execl(binary.c_str(), binary.c_str(), "--bundle", options.bundle.c_str(), "--home", options.home.c_str(),
              nullptr);
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
}

GameProcess::~GameProcess() {
    stop();
    failOnSanitizerReport();
}

void GameProcess::failOnSanitizerReport() const {
    // The sanitizers' own headings: a page may well write "runtime error"
    // into the log, never these (undefined behaviour halts the game, so its
    // report ends in a summary).
    std::string text = log();
    for (const char* mark : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer"}) {
        auto at = text.find(mark);
        if (at == std::string::npos) continue;
        // Keeps up to 3000 bytes on either side of the heading: one at 5000 gives bytes 2000 to
        // 8000, one at 100 starts at 0.
        auto from = at > 3000 ? at - 3000 : 0;
        ADD_FAILURE() << "the game's log holds a sanitizer's report:\n" << text.substr(from, at - from + 3000);
        return;
    }
}

bool GameProcess::stop() {
    if (!running()) return true;
    ::kill(pid_, SIGTERM);
    if (waitFor([this] { return !running(); }, std::chrono::seconds(10))) return true;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
    return false;
}

bool GameProcess::running() {
    if (exited_ || pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG this returns 0 while the game lives. Success reaps the child, after which its
    // pid may be reused, so exited_ must prevent further waits and signals.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
    }
    return !exited_;
}

// Does not poll: a game that ended by itself still reads as -1 until running() has collected its
// status.
int GameProcess::exitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

std::string GameProcess::log() const { return readFile(log_); }

std::vector<std::string> GameProcess::reports() const {
    std::vector<std::string> out;
    for (auto& line : strings::split(log(), "\n")) {
        auto at = line.find("js_error: ");
        // 10 is the length of "js_error: ".
        if (at != std::string::npos) out.push_back(line.substr(at + 10));
    }
    return out;
}

bool GameProcess::reported(const std::string& prefix) const {
    for (auto& r : reports())
        if (strings::hasPrefix(r, prefix)) return true;
    return false;
}

bool GameProcess::logged(const std::string& text) const { return log().find(text) != std::string::npos; }

std::vector<long> GameProcess::stalls(size_t from) const {
    const std::string stall = "RunLoop: one turn of the main loop held the main thread for ";
    std::string text = log();
    std::vector<long> out;
    for (size_t at = text.find(stall, from); at != std::string::npos; at = text.find(stall, at + 1))
        out.push_back(long(strings::leadingInteger(std::string_view(text).substr(at + stall.size()))));
    return out;
}

std::vector<pid_t> GameProcess::processesNamed(const std::string& name) const {
    std::vector<pid_t> out;
    for (auto& p : processesUnder(pid_))
        if (strings::hasPrefix(p.name, name)) out.push_back(p.pid);
    return out;
}

DesktopRecorder::DesktopRecorder(std::filesystem::path dir) : dir_(std::move(dir)) {
    // The address is an argument of printf, not its format, so percent signs in it are written
    // unchanged.
    writeFile(dir_ / "record.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (dir_ / "opened").string() + "\"\n");
    std::filesystem::permissions(dir_ / "record.sh", std::filesystem::perms::owner_all);
    writeFile(dir_ / "data/applications/korvel-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + (dir_ / "record.sh").string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    writeFile(dir_ / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=korvel-recorder.desktop\n"
              "x-scheme-handler/http=korvel-recorder.desktop\n");
}

std::vector<std::pair<std::string, std::string>> DesktopRecorder::environment() const {
    return {{"XDG_DATA_HOME", (dir_ / "data").string()}, {"XDG_CONFIG_HOME", (dir_ / "config").string()}};
}

std::string DesktopRecorder::opened() const {
    // The script creates the file at the first address, so no file means nothing was opened.
    return std::filesystem::exists(dir_ / "opened") ? readFile(dir_ / "opened") : "";
}

}  // namespace testsupport
