/*
 * Checks that file operations stay inside a given folder, replace a file whole or not at all, and
 * make things for the owner alone. Each test builds its own tree in a TempDir, acts through the
 * files functions or a files::Folder opened on that tree, then looks at the disk itself, so a call
 * is judged by what it leaves behind as well as by what it returns. Disk failures are injected
 * with files::WriteFault objects. A test that changes process-wide state, such as the stepwise
 * walk or the umask, has to put it back for the tests after it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>


#include "platform/foundation/AppHome.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folder.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

// Counts direct children of whatever type, so a leftover temporary shows up as one entry too many,
// while a subfolder counts as one however much it holds. The iterator throws if the folder cannot
// be opened.
int entriesIn(const fs::path& dir) {
    int count = 0;
    for (auto& e : fs::directory_iterator(dir)) { (void)e; ++count; }
    return count;
}

TEST(Confine, AcceptsInsidePathsAndRefusesEscapes) {
    TempDir base;
    fs::create_directories(base / "Data/img");
    testsupport::writeFile(base / "Data/img/a.png", "x");
    testsupport::writeFile(base / "secret.txt", "s");
    fs::path data = base / "Data";

    // The leading slash means the top of data, not of the disk. Joining with operator/ alone would
    // not do, since std::filesystem drops the left side when the right one is absolute.
    auto ok = files::confine(data, "/img/a.png");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(files::isRegularFile(*ok));
    EXPECT_TRUE(files::confine(data, "img/not-yet-there.png"));  // need not exist

    EXPECT_FALSE(files::confine(data, "../secret.txt"));
    // Begins inside and climbs out later: from Data/img the two ".." lead to base, where
    // secret.txt does exist, so the refusal is not owed to a missing file.
    EXPECT_FALSE(files::confine(data, "/img/../../secret.txt"));
    // The length 11 is nine characters, the NUL and the x; without it the string would end at the
    // NUL and name the existing a.png. System calls stop at the NUL too, so the path checked and
    // the path opened would differ.
    EXPECT_FALSE(files::confine(data, std::string("img/a.png\0x", 11)));

    // A symlink inside that points outside is refused, also for paths below it.
    fs::create_directory_symlink(base.path(), data / "escape");
    EXPECT_FALSE(files::confine(data, "escape/secret.txt"));
    EXPECT_FALSE(files::confine(data, "escape"));
    // A symlink that stays inside is fine.
    fs::create_symlink(data / "img/a.png", data / "alias.png");
    EXPECT_TRUE(files::confine(data, "alias.png"));
}

TEST(Confine, DanglingAndLoopingLinksAreResolvedToWhereTheyLead) {
    // A dangling link stopped the resolution, so a path through it counted
    // as inside, and a write would have created its target outside.
    TempDir base;
    fs::path data = base / "Data";
    fs::create_directories(data / "img");
    fs::create_symlink(base / "made-outside", data / "dangling");
    fs::create_symlink(base / "gone/deeper", data / "dangling-dir");
    // A relative target counts from the folder that holds the link: from Data/img the two ".."
    // give base/made-outside. Taken from data instead, they would end one level above base.
    fs::create_symlink("../../made-outside", data / "img/relative");
    fs::create_symlink(data / "img/later.png", data / "dangling-in");
    // The two links name each other, so following them never ends. Both the link itself and a name
    // below it have to be refused.
    fs::create_symlink(data / "loop-b", data / "loop-a");
    fs::create_symlink(data / "loop-a", data / "loop-b");
    for (const char* out : {"dangling", "dangling-dir/x.png", "img/relative", "loop-a", "loop-b/x"})
        EXPECT_FALSE(files::confine(data, out)) << out;
    EXPECT_TRUE(files::confine(data, "dangling-in")) << "a dangling link that stays inside is fine";
    EXPECT_EQ(files::resolveAll(data / "img/relative"), base.path() / "made-outside");
    EXPECT_FALSE(files::resolveAll(data / "loop-a"));
    // Checking a path must only look: none of the calls above may have created the target of the
    // dangling links.
    EXPECT_FALSE(fs::exists(base / "made-outside"));
}

TEST(Folder, NoLinkIsFollowedBelowTheFolderEvenOneSwappedInAfterACheck) {
    // The whole scenario runs twice, the second time with the walk forced to go step by step, so
    // both settings must give the same refusals.
    for (bool stepwise : {false, true}) {
        files::Folder::forceStepwiseWalk(stepwise);
        TempDir base, outside;
        fs::create_directories(base / "saves/deep");
        testsupport::writeFile(outside / "secret", "s");
        auto folder = files::Folder::open(base.path());
        ASSERT_TRUE(folder);
        ASSERT_TRUE(folder->walkable("saves/deep/new.png"));
        ASSERT_TRUE(folder->write("saves/deep/new.png", "png"));
        EXPECT_EQ(testsupport::readFile(base / "saves/deep/new.png"), "png");

        // Another process swaps the checked folder for a link out.
        fs::rename(base / "saves", base / "saves-old");
        // The outside folder holds a file named secret, so a read or copy that followed the link
        // would succeed; those refusals come from the link and not from a missing name.
        fs::create_directory_symlink(outside.path(), base / "saves");
        EXPECT_FALSE(folder->walkable("saves/deep/x"));
        EXPECT_FALSE(folder->write("saves/thumb.png", "x"));
        EXPECT_FALSE(folder->read("saves/secret"));
        EXPECT_FALSE(folder->makeFolders("saves/made"));
        EXPECT_FALSE(folder->list("saves"));
        EXPECT_FALSE(folder->removeAll("saves/secret"));
        EXPECT_FALSE(folder->copyNoReplace("saves/secret", *folder, "copied"));
        // Here the source is an ordinary folder, and it is the destination that passes through the
        // link.
        EXPECT_FALSE(folder->moveNoReplace("saves-old", *folder, "saves/moved"));
        // A final link is one too, for reading; removing it removes the link.
        fs::create_symlink(outside / "secret", base / "link");
        EXPECT_FALSE(folder->read("link"));
        // status describes the link itself, as lstat does, and not the file it leads to.
        EXPECT_EQ(folder->status("link")->st_mode & S_IFMT, mode_t(S_IFLNK));
        // Neither ".." nor an absolute path may leave the folder; the absolute one names a file
        // that exists.
        EXPECT_FALSE(folder->read("../" + outside.path().filename().string() + "/secret"));
        EXPECT_FALSE(folder->read(outside / "secret"));
        // The link goes, but nothing behind it: the outside folder must still have its one entry,
        // with its content unchanged.
        EXPECT_TRUE(folder->removeAll("saves"));
        EXPECT_EQ(entriesIn(outside.path()), 1) << "stepwise: " << stepwise;
        EXPECT_EQ(testsupport::readFile(outside / "secret"), "s");
        EXPECT_FALSE(fs::exists(base / "saves"));
    }
    // The switch is static and the loop leaves it on, so it is turned off for later tests.
    files::Folder::forceStepwiseWalk(false);
}

TEST(Folder, CopiesAndMovesNeverReplaceAndWritesHonourTheFaultSeam) {
    TempDir base;
    auto folder = files::Folder::open(base.path());
    ASSERT_TRUE(folder);
    ASSERT_TRUE(folder->makeFolders("a/b"));
    struct stat st {};
    ASSERT_EQ(::stat((base / "a/b").c_str(), &st), 0);
    // Created folders are for the owner alone; a plain mkdir with 0777 under the usual umask of
    // 022 would give 0755.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(folder->write("a/b/f", "one"));
    fs::create_symlink("f", base / "a/b/l");
    ASSERT_TRUE(folder->copyNoReplace("a", *folder, "c"));
    EXPECT_EQ(testsupport::readFile(base / "c/b/f"), "one");
    EXPECT_EQ(fs::read_symlink(base / "c/b/l"), "f") << "a link is copied as a link";
    EXPECT_FALSE(folder->copyNoReplace("a", *folder, "c"));
    EXPECT_FALSE(folder->moveNoReplace("a/b/f", *folder, "c/b/f"));
    ASSERT_TRUE(folder->moveNoReplace("a/b/f", *folder, "moved"));
    EXPECT_EQ(testsupport::readFile(base / "moved"), "one");
    // The three are a, c and moved. The refused copy and move must have cleared away whatever they
    // made on the way, or the count would be higher.
    EXPECT_EQ(entriesIn(base.path()), 3) << "no private names left behind";

    // No error code is given here, and the fault then reports ENOSPC. It strikes at the rename, so
    // the old content has to stay in place up to that step.
    files::WriteFault fault(base / "moved", files::WriteStep::rename);
    Error error;
    EXPECT_FALSE(folder->write("moved", "two", &error));
    EXPECT_EQ(error.code, ENOSPC);
    EXPECT_EQ(testsupport::readFile(base / "moved"), "one");
}

// Being inside is judged by whole path components: base/DataEvil begins with the characters of
// base/Data, so comparing the paths as plain text would accept it.
TEST(Confine, PrefixSiblingIsNotInside) {
    TempDir base;
    fs::create_directories(base / "Data");
    fs::create_directories(base / "DataEvil");
    EXPECT_FALSE(files::isInside(base / "Data", base / "DataEvil/x"));
    EXPECT_TRUE(files::isInside(base / "Data", base / "Data/x"));
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaries) {
    TempDir dir;
    // The folder sub does not exist yet, so the first write has to create it as well.
    fs::path target = dir / "sub/file.bin";
    ASSERT_TRUE(files::writeAtomically(target, std::string_view("first")));
    ASSERT_TRUE(files::writeAtomically(target, std::string_view("second, longer")));
    EXPECT_EQ(*files::readText(target), "second, longer");
    EXPECT_EQ(entriesIn(dir / "sub"), 1);
}

TEST(AtomicWrite, FailureReportsAndLeavesNoTemporary) {
    TempDir dir;
    fs::create_directories(dir / "target/inner");  // a folder cannot be replaced by a file
    Error err;
    EXPECT_FALSE(files::writeAtomically(dir / "target", std::string_view("new"), &err));
    EXPECT_EQ(err.domain, NSPOSIXErrorDomain);
    EXPECT_TRUE(files::isDirectory(dir / "target/inner"));
    EXPECT_EQ(entriesIn(dir.path()), 1);
}

TEST(AtomicWrite, InjectedFaultAtEachStepKeepsTheOldFile) {
    for (auto step : {files::WriteStep::create, files::WriteStep::write, files::WriteStep::sync,
                      files::WriteStep::rename}) {
        SCOPED_TRACE(int(step));
        TempDir dir;
        fs::path target = dir / "file.txt";
        ASSERT_TRUE(files::writeAtomically(target, std::string_view("old")));
        // A fault made from a step and a code names no path and strikes the next write, so it must
        // come after the old content is written or it would break the setup.
        files::WriteFault fault(step, EIO);
        Error err;
        EXPECT_FALSE(files::writeAtomically(target, std::string_view("new content"), &err));
        EXPECT_EQ(err.code, EIO);
        EXPECT_EQ(*files::readText(target), "old");
        EXPECT_EQ(entriesIn(dir.path()), 1);
        // A one-time fault is used up by the first write.
        EXPECT_TRUE(files::writeAtomically(target, std::string_view("newer")));
        EXPECT_EQ(fault.hits(), 1);
    }
}

TEST(AtomicWrite, PathFaultHitsThatPathAndWhatLiesBelowUntilItEnds) {
    TempDir dir;
    {
        // Unlike the one-time kind, a fault with a path is not used up by a hit. The path
        // locked/./b/c counts as below it despite the dot, while lockedness only shares its first
        // letters, which makes two hits.
        files::WriteFault fault(dir / "locked", files::WriteStep::rename);
        EXPECT_FALSE(files::writeAtomically(dir / "locked/a", std::string_view("1")));
        EXPECT_FALSE(files::writeAtomically(dir / "locked/./b/c", std::string_view("2")));
        EXPECT_TRUE(files::writeAtomically(dir / "lockedness", std::string_view("3")));
        EXPECT_EQ(fault.hits(), 2);
    }
    EXPECT_TRUE(files::writeAtomically(dir / "locked/a", std::string_view("4")));
}

// lstat reports a link's own mode and not its target's. A path that cannot be examined gives 0,
// which is none of the modes expected below, so a missing file fails its check.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whatever the umask: none, the usual one, one that would take the owner's bits.
TEST(PrivateModes, WhatTheProgramMakesIsTheOwnersAloneWhateverTheUmask) {
    // Under 0277 a folder made with 0700 would come out as 0500 and a file made with 0600 as 0400,
    // so the mode passed at creation is not enough to reach the modes expected.
    for (mode_t mask : {0000, 0022, 0277}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        // The mask belongs to the whole process, so it is changed only once the TempDir exists and
        // put back before the modes are checked.
        mode_t previous = ::umask(mask);
        ASSERT_TRUE(files::createDirectories(dir / "a/b/c"));
        ASSERT_TRUE(files::writeAtomically(dir / "x/y/file", std::string_view("bytes")));
        ASSERT_TRUE(files::ensurePrivateFile(dir / "a/store.sqlite"));
        // chmod ignores the umask, so this file really is open to everyone before makePrivate has
        // to tighten it.
        testsupport::writeFile(dir / "a/b/c/loose", "l");
        ::chmod((dir / "a/b/c/loose").c_str(), 0666);
        testsupport::writeFile(dir / "outside", "o");
        ::chmod((dir / "outside").c_str(), 0644);
        fs::create_symlink(dir / "outside", dir / "a/link");
        // Covers the whole tree: loose, three folders down, ends as 0600, and a/link is not
        // followed.
        ASSERT_TRUE(files::makePrivate(dir / "a"));
        ::umask(previous);
        for (auto folder : {"a", "a/b", "a/b/c", "x", "x/y"}) EXPECT_EQ(modeOf(dir / folder), 0700u) << folder;
        for (auto file : {"x/y/file", "a/store.sqlite", "a/b/c/loose"}) EXPECT_EQ(modeOf(dir / file), 0600u) << file;
        EXPECT_EQ(modeOf(dir / "outside"), 0644u);  // a link's target is left alone
    }
}

TEST(PrivateModes, TheHomeIsTightenedAndFoldersThatExistKeepTheirModes) {
    TempDir dir;
    fs::create_directories(dir / "home");
    ::chmod((dir / "home").c_str(), 0755);
    ::chmod(dir.path().c_str(), 0755);
    testsupport::TempHome restore;
    AppHome::setRoot(dir / "home");
    // The result is dropped, as only the effect on disk counts: home goes from 0755 to 0700,
    // Library/Caches exists with 0700, and the folder above home keeps its 0755.
    AppHome::caches();
    EXPECT_EQ(modeOf(dir / "home"), 0700u);
    EXPECT_EQ(modeOf(dir / "home/Library/Caches"), 0700u);
    EXPECT_EQ(modeOf(dir.path()), 0755u);  // not ours
}

TEST(ReadData, RefusesFoldersAndMissingFiles) {
    TempDir dir;
    EXPECT_FALSE(files::readData(dir.path()));
    EXPECT_FALSE(files::readData(dir / "missing"));
}

// A file is read to its cap and no further, even one whose size said less
// (the kernel's files say 0): past cap + 1 bytes it is refused.
TEST(ReadData, ACappedReadStopsOneBytePastTheCapWhateverTheSizeSaid) {
    using Refused = files::FileRead::Refused;
    TempDir dir;
    testsupport::writeFile(dir / "exact", std::string(100, 'x'));
    EXPECT_EQ(files::readCapped(dir / "exact", 100).data.size(), 100u);
    // The cap is inclusive: 100 bytes pass a cap of 100 but not one of 99.
    EXPECT_EQ(files::readCapped(dir / "exact", 99).refused, Refused::tooLarge);
    EXPECT_EQ(files::readCapped("/proc/self/status", 64).refused, Refused::tooLarge);
    // With room enough the same file is read past the 65 bytes at which a cap of 64 gives up,
    // although its reported size is 0.
    EXPECT_GT(files::readCapped("/proc/self/status", 1 << 20).data.size(), 65u);
    // A file that never ends: refused once its cap is passed.
    auto endless = files::readCapped("/proc/self/pagemap", 1 << 20);
    EXPECT_EQ(endless.refused, Refused::tooLarge) << std::strerror(endless.error);
    EXPECT_EQ(files::refusalOf("/proc/self/pagemap", endless, 1 << 20), "is larger than 1 MiB");
}

TEST(RenameNoReplace, RefusesAnExistingTargetAndMovesOtherwise) {
    TempDir dir;
    testsupport::writeFile(dir / "a", "A");
    testsupport::writeFile(dir / "b", "B");
    Error e;
    // A plain rename would replace b without a word. The refusal must also leave a where it was,
    // since the move to c below still needs it.
    EXPECT_FALSE(files::renameNoReplace(dir / "a", dir / "b", &e));
    EXPECT_EQ(e.code, EEXIST);
    EXPECT_EQ(testsupport::readFile(dir / "b"), "B");
    EXPECT_TRUE(files::renameNoReplace(dir / "a", dir / "c"));
    EXPECT_EQ(testsupport::readFile(dir / "c"), "A");
    EXPECT_FALSE(fs::exists(dir / "a"));
}

}  // namespace
