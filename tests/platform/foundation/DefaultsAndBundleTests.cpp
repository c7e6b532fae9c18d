#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"
#include "support/PlistBombs.h"
#include "support/TestSupport.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

TEST(UserDefaults, ValuesSurviveAReload) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.defaults"}}));
    TempHome home;
    auto& d = NSUserDefaults::standardUserDefaults();
    d.setObject("ZV_LoginStyle", 2);
    d.setObject("name", "玩家");
    d.setObject("list", Value::array({1, 2}));
    EXPECT_TRUE(files::exists(home.path() / "Library/Preferences/com.example.defaults.plist"));

    NSUserDefaults::resetStandardUserDefaults();  // as a new process would
    EXPECT_EQ(d.integerForKey("ZV_LoginStyle"), 2);
    EXPECT_EQ(d.stringForKey("name"), "玩家");
    EXPECT_EQ(d.objectForKey("list").size(), 2u);
    d.removeObjectForKey("name");
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("name"), "");
}

// Registered defaults last for the process: a key of this test's alone,
// so that no other test of the store finds it answered.
TEST(UserDefaults, RegisteredDefaultsAnswerUntilSet) {
    TempHome home;
    auto& d = NSUserDefaults::standardUserDefaults();
    d.registerDefaults(Value::dict({{"registered volume", 7}}));
    EXPECT_EQ(d.integerForKey("registered volume"), 7);
    d.setInteger("registered volume", 3);
    EXPECT_EQ(d.integerForKey("registered volume"), 3);
}

TEST(UserDefaults, CorruptFileStartsEmptyInsteadOfFailing) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.corrupt"}}));
    TempHome home;
    writeFile(home.path() / "Library/Preferences/com.example.corrupt.plist", "garbage");
    NSUserDefaults::resetStandardUserDefaults();
    auto& d = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(d.objectForKey("x").isNull());
    d.setBool("x", true);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(d.boolForKey("x"));
    // The unreadable file was kept aside, not overwritten.
    EXPECT_EQ(readFile(home.path() / "Library/Preferences/com.example.corrupt.plist.corrupt"), "garbage");
}

// A second damaged file once replaced the first one set aside, and a folder
// at the name kept every file from being set aside, so that no change was
// written at any launch. Each is kept, beside what is there.
TEST(UserDefaults, EachDamagedFileIsKeptBesideTheOnesBefore) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.twice"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.twice.plist";
    auto& d = NSUserDefaults::standardUserDefaults();
    writeFile(file.string() + ".corrupt/notes.txt", "someone's");
    for (auto [damaged, aside] : {std::pair{"first", ".corrupt-2"}, {"second", ".corrupt-3"}}) {
        writeFile(file, damaged);
        NSUserDefaults::resetStandardUserDefaults();
        StderrCapture err;
        d.setInteger("volume", 4);
        err.restore();
        EXPECT_NE(err.text().find(file.string() + " set aside, it is unreadable: moved to " + aside + "; starting empty"),
                  std::string::npos)
            << err.text();
        NSUserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(d.integerForKey("volume"), 4) << damaged << ": the change was not written";
    }
    EXPECT_EQ(readFile(file.string() + ".corrupt-2"), "first");
    EXPECT_EQ(readFile(file.string() + ".corrupt-3"), "second");
    EXPECT_EQ(readFile(file.string() + ".corrupt/notes.txt"), "someone's");
}

// A preferences file whose reading took the process down (a file nested so
// deep that the XML library overflowed the stack) did so at every launch.
// The reading process's id is kept beside the file while it is read; a
// marker whose process is gone sets the file aside unread at the next
// launch, and the store starts empty.
TEST(UserDefaults, AFileWhoseReadingDidNotFinishIsSetAsideAtTheNextLaunch) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.cut"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.cut.plist";
    fs::path marker = file.string() + ".reading";
    Data settings = Value::dict({{"brightness", 7}}).toBinaryPlist();
    writeFile(file, std::string(settings.begin(), settings.end()));

    // A read that finishes leaves no marker.
    NSUserDefaults::resetStandardUserDefaults();
    auto& d = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(d.integerForKey("brightness"), 7);
    EXPECT_FALSE(fs::exists(marker));

    // Another instance reading now is no cut reading.
    writeFile(marker, std::to_string(getppid()));
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.integerForKey("brightness"), 7);

    writeFile(marker, std::to_string(goneProcessId()));
    NSUserDefaults::resetStandardUserDefaults();
    StderrCapture err;
    EXPECT_TRUE(d.objectForKey("brightness").isNull());
    err.restore();
    EXPECT_NE(err.text().find(file.string() + " set aside, the last launch ended while reading it"), std::string::npos)
        << err.text();
    EXPECT_EQ(readFile(file.string() + ".corrupt"), std::string(settings.begin(), settings.end()));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(file));

    // The next launch starts from what this one writes.
    d.setInteger("brightness", 3);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.integerForKey("brightness"), 3);
}

// What was found at the marker's path judged the last launch wrongly: a
// directory kept the marker from being written (the file was read
// unprotected, silently); a link to /proc/self/stat, an empty marker or
// one naming this process set a good file aside; a killed process not yet
// reaped counted as alive, so its file was read again. A directory there
// was then removed with all it held. Now what is no regular file is left
// as it is (the game made none) and the file read without a marker, said
// in the log; a marker naming this process or no process counts as
// absent, and a zombie as gone.
TEST(UserDefaults, TheReadingMarkerIsJudgedByWhatItIs) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.marker"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.marker.plist";
    fs::path marker = file.string() + ".reading";
    Data settings = Value::dict({{"brightness", 7}}).toBinaryPlist();
    auto& d = NSUserDefaults::standardUserDefaults();
    // The brightness read at a launch finding `place` at the marker's path,
    // and what it logged.
    auto launch = [&](const std::function<void()>& place) {
        writeFile(file, std::string(settings.begin(), settings.end()));
        fs::remove(file.string() + ".corrupt");
        fs::remove_all(marker);
        place();
        NSUserDefaults::resetStandardUserDefaults();
        StderrCapture err;
        int64_t brightness = d.integerForKey("brightness");
        err.restore();
        return std::pair{brightness, err.text()};
    };
    const std::string leftAlone = ", not a reading marker the game wrote: left as it is, and the preferences are "
                                  "read without one";

    auto [inDirectory, dirLog] = launch([&] { writeFile(marker / "inside/kept.txt", "someone's"); });
    EXPECT_EQ(inDirectory, 7);
    EXPECT_NE(dirLog.find(marker.string() + " is a folder" + leftAlone), std::string::npos) << dirLog;
    EXPECT_EQ(readFile(marker / "inside/kept.txt"), "someone's");
    EXPECT_EQ(dirLog.find("cannot be written"), std::string::npos) << dirLog;

    auto [linked, linkLog] = launch([&] { fs::create_symlink("/proc/self/stat", marker); });
    EXPECT_EQ(linked, 7);
    EXPECT_NE(linkLog.find(marker.string() + " is a link" + leftAlone), std::string::npos) << linkLog;
    EXPECT_TRUE(fs::is_symlink(marker));
    fs::remove(marker);

    for (std::string text : {std::string(), std::to_string(getpid()), std::string("12ab")}) {
        auto [read, log] = launch([&] { writeFile(marker, text); });
        EXPECT_EQ(read, 7) << "marker \"" << text << "\": " << log;
        EXPECT_FALSE(fs::exists(file.string() + ".corrupt")) << text;
        EXPECT_FALSE(fs::exists(marker)) << text;
    }

    // A process killed while it read, not yet reaped by its parent.
    pid_t zombie = fork();
    if (zombie == 0) {
        pause();
        _exit(0);
    }
    kill(zombie, SIGKILL);
    auto stat = "/proc/" + std::to_string(zombie) + "/stat";
    ASSERT_TRUE(waitFor([&] { return readFile(stat).find(") Z ") != std::string::npos; }));
    auto [afterKill, killLog] = launch([&] { writeFile(marker, std::to_string(zombie)); });
    waitpid(zombie, nullptr, 0);
    EXPECT_EQ(afterKill, 0);
    EXPECT_NE(killLog.find("the last launch ended while reading it"), std::string::npos) << killLog;
    EXPECT_EQ(readFile(file.string() + ".corrupt"), std::string(settings.begin(), settings.end()));
}

// A 32 MiB file of one-byte references to one value read as 1.8 GB, and
// was written back at every launch. A file past 4 MiB is set aside unread;
// one within it reads; a change that would make the file larger is not
// made, the value before it kept.
TEST(UserDefaults, AFileLargerThanTheCapIsSetAsideAndNoChangeMakesOne) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.cap"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.cap.plist";
    auto& d = NSUserDefaults::standardUserDefaults();
    const size_t cap = NSUserDefaults::kMaxFileSize;
    for (size_t length : {cap - 100, cap}) {  // a file of the text and some 60 bytes more
        Data bytes = Value::dict({{"text", std::string(length, 'x')}}).toBinaryPlist();
        files::writeAtomically(file, bytes);
        NSUserDefaults::resetStandardUserDefaults();
        StderrCapture err;
        size_t read = d.stringForKey("text").size();
        err.restore();
        bool within = bytes.size() <= cap;
        EXPECT_EQ(read, within ? length : 0u);
        EXPECT_EQ(err.text().find(file.string() + " set aside, it is larger than 4 MiB") != std::string::npos, !within);
        EXPECT_EQ(files::readData(file.string() + ".corrupt") == bytes, !within);
    }

    d.setObject("text", "short");
    StderrCapture refused;
    d.setObject("text", std::string(cap, 'y'));
    d.setObject("blob", Data(cap, 1));
    refused.restore();
    EXPECT_NE(refused.text().find("\"text\" not changed: the preferences file would be larger than 4 MiB"),
              std::string::npos)
        << refused.text();
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(d.stringForKey("text") == "short");
    EXPECT_TRUE(d.objectForKey("blob").isNull());
}

// A server's reply of 4 MiB once filled the file, and every later change
// (the login's token among them) was refused. A reply past the bound is
// not kept, and what an earlier run kept goes with it; one within is.
TEST(UserDefaults, AServersReplyIsKeptOnlyWithinItsBound) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.replies"}}));
    TempHome home;
    auto& d = NSUserDefaults::standardUserDefaults();
    NSUserDefaults::declareCachedKeys({"reply"});
    Value honest = Value::dict({{"realname", Value::dict({{"checkPayTime", "1"}})}});
    EXPECT_TRUE(d.setCachedObject("reply", honest));
    const size_t bound = NSUserDefaults::kMaxCachedValueSize;
    StderrCapture err;
    EXPECT_FALSE(d.setCachedObject("reply", Value::dict({{"pad", std::string(bound, 'x')}})));
    err.restore();
    EXPECT_TRUE(d.objectForKey("reply").isNull());
    std::string said = "\"reply\" not kept: the server's reply takes ";
    size_t at = err.text().find(said);
    ASSERT_NE(at, std::string::npos) << err.text();
    EXPECT_GT(std::stoul(err.text().substr(at + said.size())), bound);
    EXPECT_EQ(err.text().find(" bytes, more than 64 KiB\n", at), at + said.size() + 5) << err.text();
    EXPECT_TRUE(d.setCachedObject("reply", Value::dict({{"pad", std::string(bound - 100, 'x')}})));
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.objectForKey("reply")["pad"].stringOr().size(), bound - 100);
}

// A file an earlier version filled with cached server data: a change of
// the player's own keys drops the largest cached value first, and only as
// much as it needs; a change too large for any room keeps everything.
TEST(UserDefaults, CachedServerDataMakesRoomForThePlayersKeys) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.room"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.room.plist";
    NSUserDefaults::declareCachedKeys({"cache.large", "cache.small"});
    const size_t cap = NSUserDefaults::kMaxFileSize;
    files::writeAtomically(file, Value::dict({{"cache.large", std::string(cap / 2, 'l')},
                                              {"cache.small", std::string(cap / 4, 's')},
                                              {"ZV_accounts", Value::array({"player1"})}})
                                     .toBinaryPlist());
    NSUserDefaults::resetStandardUserDefaults();
    auto& d = NSUserDefaults::standardUserDefaults();

    StderrCapture err;
    // A cached key makes no room for itself.
    EXPECT_FALSE(d.setObject("cache.small", std::string(cap / 2, 's')));
    EXPECT_FALSE(d.setObject("ZV_token", std::string(cap, 't')));
    EXPECT_EQ(d.objectForKey("cache.large").stringOr().size(), cap / 2);
    EXPECT_TRUE(d.setObject("ZV_token", std::string(cap / 3, 't')));
    err.restore();
    EXPECT_NE(err.text().find("\"ZV_token\" not changed"), std::string::npos) << err.text();
    EXPECT_NE(err.text().find("cached server data \"cache.large\" dropped to make room for \"ZV_token\""),
              std::string::npos)
        << err.text();
    EXPECT_EQ(err.text().find("\"cache.small\" dropped"), std::string::npos) << err.text();

    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("ZV_token").size(), cap / 3);
    EXPECT_TRUE(d.objectForKey("cache.large").isNull());
    EXPECT_EQ(d.stringForKey("cache.small").size(), cap / 4);
    EXPECT_EQ(d.objectForKey("ZV_accounts").size(), 1u);
}

// XML within the cap whose binary form passes it refused every change, the
// login's among them, at every launch. At the first change it refuses,
// room is made (cached server data, the largest first); when that is not
// enough the file is set aside whole and the store starts empty. Either
// way the change stands.
TEST(UserDefaults, AFileWhoseBinaryFormPassesTheCapIsMadeToFitOrSetAside) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.doubling"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.doubling.plist";
    fs::path aside = file.string() + ".corrupt";
    NSUserDefaults::declareCachedKeys({"cache.doubling"});
    auto& d = NSUserDefaults::standardUserDefaults();
    const size_t cap = NSUserDefaults::kMaxFileSize;
    GameLogLines log;

    // Each text doubles: 3/4 of the cap as XML, 3/2 of it written.
    std::string both = "<plist><dict><key>note</key><string>" + std::string(cap * 3 / 8, 'x') +
                       "\u00e9</string><key>cache.doubling</key><string>" + std::string(cap * 3 / 8, 'y') +
                       "\u00e9</string></dict></plist>";
    writeFile(file, both);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(d.setObject("ZV_token", "t0k3n"));
    EXPECT_EQ(log.count("cached server data \"cache.doubling\" dropped to make room for \"ZV_token\""), 1u);
    EXPECT_FALSE(fs::exists(aside));
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("note").size(), cap * 3 / 8 + 2);
    EXPECT_TRUE(d.objectForKey("cache.doubling").isNull());
    EXPECT_EQ(d.stringForKey("ZV_token"), "t0k3n");

    std::string xml = doublingXML(cap * 3 / 4);  // no cached server data to drop
    writeFile(file, xml);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("note").size(), cap * 3 / 4 - 58);
    EXPECT_TRUE(d.setObject("ZV_token", "t0k3n"));
    EXPECT_TRUE(d.objectForKey("note").isNull());
    EXPECT_EQ(readFile(aside), xml);
    EXPECT_EQ(log.count(file.string() + " set aside, what it holds cannot be written within 4 MiB"), 1u);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("ZV_token"), "t0k3n");
    EXPECT_EQ(log.count("not changed"), 0u);
}

// A login's keys were written one by one: at the cap the token stood and
// the account after it was refused. Several keys are one change, kept
// whole (room made as for one key) or not at all, the values before it
// standing.
TEST(UserDefaults, SeveralKeysAreKeptAsOneChangeOrNotAtAll) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.together"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.together.plist";
    NSUserDefaults::declareCachedKeys({"cache.together"});
    const size_t cap = NSUserDefaults::kMaxFileSize;
    auto& d = NSUserDefaults::standardUserDefaults();
    GameLogLines log;
    Value atTheCap = paddedToTheCap(Value::dict({{"first", "old"}, {"room", "1234"}}), cap);
    atTheCap.remove("room");
    ASSERT_TRUE(files::writeAtomically(file, atTheCap.toBinaryPlist()));
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(d.setObjects({{"first", "new"}, {"second", "5678"}, {"first", "newer"}}));
    EXPECT_EQ(d.stringForKey("first"), "old");
    EXPECT_TRUE(d.objectForKey("second").isNull());
    EXPECT_EQ(log.count("\"first\", \"second\" not changed: the preferences file would be larger than 4 MiB"), 1u);
    EXPECT_TRUE(d.setObject("first", "newer"));  // alone, it fits
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("first"), "newer");
    EXPECT_TRUE(d.objectForKey("second").isNull());

    Value withCache = paddedToTheCap(Value::dict({{"first", "old"}, {"cache.together", std::string(1000, 'c')}}), cap);
    ASSERT_TRUE(files::writeAtomically(file, withCache.toBinaryPlist()));
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(d.setObjects({{"first", "new"}, {"second", "5678"}, {"first", "newer"}}));
    EXPECT_EQ(log.count("\"cache.together\" dropped to make room for \"first\", \"second\""), 1u);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("first"), "newer");
    EXPECT_EQ(d.stringForKey("second"), "5678");
    EXPECT_TRUE(d.objectForKey("cache.together").isNull());
    EXPECT_EQ(d.stringForKey("save"), withCache["save"].stringOr());
}

// A file there but unreadable (permission denied, an I/O error) was taken
// as no file, and the launch's first change wrote over every setting of
// the player's. It is left as it is, said with why; changes stand in the
// run and are not written, and a launch that can read it has it whole.
TEST(UserDefaults, AFileThatCannotBeReadIsLeftAsItIs) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.unreadable"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.unreadable.plist";
    auto& d = NSUserDefaults::standardUserDefaults();
    Data saved = Value::dict({{"ZV_username", "player1"}, {"volume", 3}}).toBinaryPlist();
    for (int error : {EACCES, EIO}) {
        ASSERT_TRUE(files::writeAtomically(file, saved));
        NSUserDefaults::resetStandardUserDefaults();
        GameLogLines log;
        {
            files::ReadFault fault(file, error);
            EXPECT_TRUE(d.objectForKey("ZV_username").isNull()) << error;
            EXPECT_TRUE(d.setObjects({{"volume", 5}, {"ZV_username", "player2"}}));  // stands in this run
            EXPECT_EQ(d.integerForKey("volume"), 5);
            EXPECT_FALSE(d.synchronize());
            EXPECT_EQ(fault.hits(), 1);
        }
        EXPECT_TRUE(files::readData(file) == saved) << error;
        EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
        EXPECT_EQ(log.count(file.string() + " cannot be read (" + std::strerror(error) +
                            "): left as it is, starting empty; no change is written in this run, so the login and "
                            "settings of this run will not be remembered after it"),
                  1u)
            << error;
        EXPECT_EQ(log.lines.size(), 1u);
        NSUserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(d.stringForKey("ZV_username"), "player1");
        EXPECT_EQ(d.integerForKey("volume"), 3);
    }
}

// A write that failed (a read-only folder, a full disk) was said on
// standard error only, at every change. It reaches the game's log once per
// cause, with what follows; a write that succeeds makes the next failure
// news again.
TEST(UserDefaults, FailedWritesReachTheGamesLogOncePerCause) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.failing"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.failing.plist";
    auto& d = NSUserDefaults::standardUserDefaults();
    NSUserDefaults::resetStandardUserDefaults();
    GameLogLines log;
    auto failing = [&](files::WriteStep step, int error) {
        files::WriteFault fault(file.parent_path(), step, error);
        EXPECT_TRUE(d.setObject("volume", 1));
        EXPECT_TRUE(d.setObject("volume", 2));
        EXPECT_EQ(fault.hits(), 2);
    };
    failing(files::WriteStep::write, ENOSPC);
    failing(files::WriteStep::create, EROFS);
    failing(files::WriteStep::write, ENOSPC);
    EXPECT_EQ(d.integerForKey("volume"), 2);
    const std::string follows = ": changes stand in this run only, so the login and settings of this run will not be "
                                "remembered after it";
    EXPECT_EQ(log.count(std::string(std::strerror(ENOSPC)) + ")" + follows), 1u);
    EXPECT_EQ(log.count(std::string(std::strerror(EROFS)) + ")" + follows), 1u);
    EXPECT_TRUE(d.setObject("volume", 3));
    EXPECT_EQ(log.count(file.string() + " written again"), 1u);
    failing(files::WriteStep::write, ENOSPC);
    EXPECT_EQ(log.count(std::string(std::strerror(ENOSPC)) + ")" + follows), 2u);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.integerForKey("volume"), 3);
}

// What is no regular file at the preferences' path (a folder, a socket;
// a named pipe once held every launch) was passed over silently, and every
// write failed against it. It is set aside as a damaged file is, and the
// store starts empty and writes a file of its own.
TEST(UserDefaults, WhatIsNoRegularFileAtItsPathIsSetAsideAndWritesLand) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.kind"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.kind.plist";
    auto& d = NSUserDefaults::standardUserDefaults();
    auto socketAt = [](const fs::path& path) {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
        ::close(s);
    };
    for (auto& [kind, make] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"a folder", [&] { fs::create_directories(file / "inside"); }},
             {"a socket", [&] { socketAt(file); }}}) {
        fs::remove_all(file);
        fs::remove_all(file.string() + ".corrupt");
        make();
        NSUserDefaults::resetStandardUserDefaults();
        StderrCapture err;
        EXPECT_TRUE(d.objectForKey("volume").isNull()) << kind;
        err.restore();
        EXPECT_NE(err.text().find(file.string() + " set aside, it is " + kind + ", not a file"), std::string::npos)
            << err.text();
        d.setInteger("volume", 5);
        NSUserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(d.integerForKey("volume"), 5) << kind;
        EXPECT_FALSE(fs::is_regular_file(file.string() + ".corrupt")) << kind << ": moved aside as it was";
    }
}

// A date another program wrote as "never" (the year 4001) once made the
// file unreadable, and every setting was moved aside with it.
TEST(UserDefaults, AFarDateKeepsEverySettingAndIsWrittenBackUnchanged) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.far"}}));
    TempHome home;
    fs::path file = home.path() / "Library/Preferences/com.example.far.plist";
    writeFile(file, "<plist><dict><key>expires</key><date>4001-01-01T00:00:00Z</date>"
                    "<key>volume</key><integer>7</integer></dict></plist>");
    NSUserDefaults::resetStandardUserDefaults();
    auto& d = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(d.integerForKey("volume"), 7);
    ASSERT_TRUE(d.objectForKey("expires").isDate());
    d.setInteger("volume", 3);  // written back in binary
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.integerForKey("volume"), 3);
    EXPECT_EQ(d.objectForKey("expires").storedSeconds(), 63113904000.0);
    EXPECT_FALSE(files::exists(home.path() / "Library/Preferences/com.example.far.plist.corrupt"));
}

TEST(UserDefaults, TextThatIsNotUTF8SurvivesAReloadWithReplacementCharacters) {
    // Bad bytes once made a file that could not be read back ("\xFF": every
    // preference lost) or read back with a NUL ("\xC0\x80").
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.bytes"}}));
    TempHome home;
    auto& d = NSUserDefaults::standardUserDefaults();
    d.setObject("kept", "ok");
    d.setObject("bad", "a\xFF");
    d.setObject("nul", "\xC0\x80z");
    d.setObject("key\xFE", 1);
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(d.stringForKey("kept"), "ok");
    EXPECT_EQ(d.stringForKey("bad"), "a\uFFFD");
    EXPECT_EQ(d.stringForKey("nul").find('\0'), std::string::npos);
    EXPECT_EQ(d.integerForKey("key\uFFFD"), 1);
    EXPECT_FALSE(files::exists(home.path() / "Library/Preferences/com.example.bytes.plist.corrupt"));
}

TEST(Bundle, InfoKeysAndResourcesAreConfined) {
    TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.b"}, {"KL_URL", "https://x"}}));
    bundle.writeFile("relayPlugins.cfg", "x");
    auto& b = NSBundle::mainBundle();
    EXPECT_EQ(b.bundleIdentifier(), "com.example.b");
    EXPECT_EQ(b.objectForInfoDictionaryKey("KL_URL").stringOr(), "https://x");
    EXPECT_TRUE(b.objectForInfoDictionaryKey("missing").isNull());
    EXPECT_TRUE(b.pathForResource("relayPlugins", "cfg"));
    EXPECT_FALSE(b.pathForResource("relayChannel", "cfg"));
    EXPECT_FALSE(b.pathForResource("../etc/passwd", ""));
}

TEST(Bundle, AnUnusableInfoPlistIsLoggedWithTheFileAndWhy) {
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"garbage", "not a property list"},
        {"", "empty"},
        {"<plist><array><string>x</string></array></plist>", "no dictionary"},
        // A binary file claiming 2^62 objects.
        {std::string("bplist00\x08", 9) + std::string(6, '\0') + "\x01\x01" + std::string("\x40\0\0\0\0\0\0\0", 8) +
             std::string(8, '\0') + std::string("\0\0\0\0\0\0\0\x08", 8),
         "not a property list"},
    };
    for (auto& [content, why] : cases) {
        writeFile(dir / "Info.plist", content);
        StderrCapture err;
        auto b = NSBundle::bundleWithPath(dir.path());
        err.restore();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->bundleIdentifier(), "");
        EXPECT_NE(err.text().find((dir / "Info.plist").string()), std::string::npos) << err.text();
        EXPECT_NE(err.text().find(why), std::string::npos) << err.text();
    }
    std::filesystem::remove(dir / "Info.plist");
    StderrCapture quiet;
    EXPECT_TRUE(NSBundle::bundleWithPath(dir.path()));
    quiet.restore();
    EXPECT_EQ(quiet.text(), "") << "a bundle without Info.plist is no fault";
}

// Every file the game reads whole from its bundle is read within a cap
// that fits its kind: a 2 GB sparse file is refused from its size, unread;
// what is no file, a link to nothing (wherever it would lead), a loop of
// links, or a link out of its folder (to /proc/self/pagemap, which never
// ends, or /dev/zero) is refused unread too. The log names each file and
// why (a loop and a link to nothing were once "a link out of" the folder),
// and what the game does without it, once for each reason; a file the
// bundle does not have is said nowhere.
TEST(Bundle, ResourcesAreReadWithinTheirCapAndARefusalNamesTheFileAndWhy) {
    TempBundle bundle;
    const fs::path dir = bundle.path();
    bundle.writeFile("Data/ok.json", "{}");
    bundle.writeFile("Data/huge.json", "");
    fs::resize_file(dir / "Data/huge.json", uintmax_t(2) << 30);
    ASSERT_EQ(mkfifo((dir / "Data/pipe.json").c_str(), 0600), 0);
    fs::create_directories(dir / "Data/folder.json");
    fs::create_symlink("/proc/self/pagemap", dir / "Data/endless.json");
    fs::create_symlink("/dev/zero", dir / "zero.cfg");
    fs::create_symlink("nothing", dir / "gone.cfg");
    fs::create_symlink("/nonexistent/far.cfg", dir / "far.cfg");
    fs::create_symlink("loop.json", dir / "Data/loop.json");
    auto& b = NSBundle::mainBundle();
    long peakBefore = ownStatusKiB("VmHWM:");
    for (auto [name, type, folder, why] : {std::tuple{"huge", "json", "Data", "is larger than 1 MiB"},
                                           {"pipe", "json", "Data", "is a named pipe, not a file"},
                                           {"folder", "json", "Data", "is a folder, not a file"},
                                           {"endless", "json", "Data", "is a link out of Data"},
                                           {"zero", "cfg", "", "is a link out of the bundle"},
                                           {"gone", "cfg", "", "is a link to nothing"},
                                           {"far", "cfg", "", "is a link to nothing"},
                                           {"loop", "json", "Data", "is a loop of links"}}) {
        fs::path file = (*folder ? dir / folder : dir) / (std::string(name) + "." + type);
        StderrCapture err;
        EXPECT_FALSE(b.loadResource(name, type, folder, size_t(1) << 20, "without it")) << file;
        EXPECT_FALSE(b.loadResource(name, type, folder, size_t(1) << 20, "without it")) << file;
        err.restore();
        EXPECT_EQ(strings::split(err.text(), "NSBundle: ignoring " + file.string() + ", which " + why + "; without it")
                      .size(),
                  2u)
            << err.text();
    }
    // Another reason is news again.
    fs::remove(dir / "gone.cfg");
    fs::create_directory(dir / "gone.cfg");
    StderrCapture err;
    EXPECT_FALSE(b.loadResource("gone", "cfg", "", size_t(1) << 20, "without it"));
    err.restore();
    EXPECT_NE(err.text().find("gone.cfg, which is a folder, not a file"), std::string::npos) << err.text();
    EXPECT_LT(ownStatusKiB("VmHWM:") - peakBefore, 64 * 1024) << "a refused file was read";
    EXPECT_EQ(b.loadResource("ok", "json", "Data", 2, ""), Data({'{', '}'}));
    StderrCapture quiet;
    EXPECT_FALSE(b.loadResource("missing", "json", "Data", 2, ""));
    quiet.restore();
    EXPECT_EQ(quiet.text(), "") << "a file the bundle does not have is no fault";
}

TEST(Bundle, BinaryInfoPlistIsRead) {
    TempDir dir;
    files::writeAtomically(dir / "Info.plist", Value::dict({{"CFBundleIdentifier", "bin.id"}}).toBinaryPlist());
    auto b = NSBundle::bundleWithPath(dir.path());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bundleIdentifier(), "bin.id");
    EXPECT_FALSE(NSBundle::bundleWithPath(dir / "missing"));
}

// Sets an environment variable for the object's life.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const char* value) : name(std::move(n)) {
        if (const char* v = getenv(name.c_str())) old = v;
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST(Bundle, LocalizedStringsFollowTheLanguagesThenBase) {
    testsupport::TempDir dir;
    auto plist = [](const Value& v) {
        auto d = v.toXMLPlist();
        return std::string(d.begin(), d.end());
    };
    testsupport::writeFile(dir / "Base.lproj/T.strings", plist(Value::dict({{"a", "base a"}, {"b", "base b"}})));
    testsupport::writeFile(dir / "zh.lproj/T.strings", plist(Value::dict({{"a", "中文 a"}, {"n", 5}})));
    testsupport::writeFile(dir / "fr_CA.lproj/T.strings", "not a property list");
    testsupport::writeFile(dir / "Base.lproj/Localizable.strings", plist(Value::dict({{"hello", "hi"}})));
    struct Case {
        const char *language, *lang, *key, *value, *expected;
    };
    for (auto c : {Case{nullptr, "zh_CN.UTF-8", "a", "", "中文 a"},
                   Case{nullptr, "zh_CN.UTF-8", "b", "", "b"},          // the first table found answers alone
                   Case{nullptr, "zh_CN.UTF-8", "n", "fallback", "fallback"},  // not a text
                   Case{"en_US:zh", "C", "a", "", "中文 a"},
                   Case{nullptr, "en_US.UTF-8", "b", "", "base b"},
                   Case{nullptr, "C", "missing", "", "missing"},
                   Case{"fr_CA", nullptr, "a", "", "a"}}) {  // a broken table is no table
        ScopedEnv language("LANGUAGE", c.language), lang("LANG", c.lang);
        auto bundle = NSBundle::bundleWithPath(dir.path());
        EXPECT_EQ(bundle->localizedStringForKey(c.key, c.value, "T"), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-") << " " << c.key;
    }
    ScopedEnv lang("LANG", "C");
    EXPECT_EQ(NSBundle::bundleWithPath(dir.path())->localizedStringForKey("hello", ""), "hi");
}

TEST(AppHomeFolders, AreCreatedUnderTheRoot) {
    TempHome home;
    EXPECT_EQ(AppHome::caches(), home.path() / "Library/Caches");
    EXPECT_TRUE(files::isDirectory(AppHome::documents()));
    EXPECT_TRUE(files::isDirectory(AppHome::tmp()));
}

class Widget : public NSObject {
public:
    std::string className() const override { return "Widget"; }
};
REGISTER_CLASS(Widget)

TEST(Registry, CreatesRegisteredClassesByName) {
    auto w = ClassRegistry::createAs<Widget>("Widget");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->className(), "Widget");
    EXPECT_FALSE(ClassRegistry::create("NoSuchClass"));
    EXPECT_TRUE(ClassRegistry::isRegistered("Widget"));
}

}  // namespace
