/*
 * Tests a key-value storage that keeps its rows in an SQLite manifest and the larger or named
 * values as files in a data folder, with a trash folder for bulk removal. A test opens a storage
 * in its own temporary folder, drives it through the public methods, and then looks from outside
 * at the files and, through a second connection, at the rows. Tests that depend on time move a
 * test clock by hand. Recovery tests close the storage first, damage its files, and open it again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "imagecache/ZVKVStorage.h"
#include "platform/dispatch/Clock.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::waitFor;

Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }
// The step of 7 is odd, so the bytes run through 256 different values before repeating, and
// another seed gives other content; a mixed-up value shows.
Data filled(size_t n, uint8_t seed) {
    Data d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(seed + i * 7);
    return d;
}

// Gives null when the storage cannot be created. Dropping the pointer closes it, which the
// recovery tests rely on before they touch its files.
std::unique_ptr<ZVKVStorage> open(const fs::path& p, ZVKVStorageType type = ZVKVStorageType::Mixed) {
    return ZVKVStorage::initWithPath(p.string(), type);
}

// Counts direct entries, subfolders and dot files included, so a leftover temporary file is seen
// too.
size_t filesIn(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir)) (void)e, ++n;
    return n;
}

// A second connection to the manifest, for looking behind the storage's back.
struct Manifest {
    sqlite3* db = nullptr;
    explicit Manifest(const fs::path& dir) { sqlite3_open((dir / "manifest.sqlite").c_str(), &db); }
    ~Manifest() { sqlite3_close(db); }
    // A failed ASSERT leaves just this method; the calling test goes on.
    void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    int64_t accessTime(const std::string& key) {
        return integer("select last_access_time from manifest where key = '" + key + "';");
    }
    // Returns the first column of the first row, or -999 when there is no row, which cannot be
    // mistaken for the storage's own error value of -1. The statement is finalized on both paths
    // because sqlite3_close refuses to close a connection with open statements.
    int64_t integer(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        int64_t v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -999;
        sqlite3_finalize(stmt);
        return v;
    }
};

// Captures cannot be nested, so f must not start one of its own.
std::string captureStderr(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A path of `length` characters under `base`, in folders of at most 200.
std::string longPath(const fs::path& base, size_t length) {
    std::string path = base.string();
    while (path.size() < length) {
        // One character is set aside for the slash, so a round adds n + 1.
        size_t n = std::min<size_t>(200, length - path.size() - 1);
        // With one character missing, a slash would fit but no name after it. The last character
        // is replaced and another added, which lengthens the path by exactly one. From 20 to 222:
        // the first round reaches 221, and this branch makes 222.
        if (n == 0) {
            path.back() = 'x';
            path += 'y';
            continue;
        }
        path += "/" + std::string(n, 'p');
    }
    return path;
}

TEST(KVStorageCreation, PathLengthAndTypeAreChecked) {
    TempDir tmp;
    // SQLite's Unix layer opens database paths of a little under 512 bytes only, so
    // the longest path that works end to end is shorter than the 960 that
    // the check lets through.
    std::string path = longPath(tmp.path(), 470);
    ASSERT_EQ(path.size(), 470u);
    auto s = open(path);
    ASSERT_TRUE(s);
    // The manifest path here is 470 + 16 = 486 characters, still below SQLite's limit. Naming a
    // file also proves that the data folder works at this depth.
    EXPECT_TRUE(s->saveItemWithKey("k", bytes("v"), "file", {}));
    EXPECT_EQ(s->getItemForKey("k")->value, bytes("v"));

    path = longPath(tmp.path(), 960);
    ASSERT_EQ(path.size(), 960u);
    std::string log = captureStderr([&] { EXPECT_EQ(open(path), nullptr); });
    EXPECT_EQ(log.find("invalid path"), std::string::npos) << log;  // passes the check...
    EXPECT_NE(log.find("ZVKVStorage init error: fail to open sqlite db."), std::string::npos) << log;
    // The folders are made before the database is opened, so they remain after the failure.
    EXPECT_TRUE(fs::is_directory(fs::path(path) / "data"));

    // At 961 characters the check refuses the path before anything is made on disk.
    std::string tooLong = path + "q";
    log = captureStderr([&] { EXPECT_EQ(open(tooLong), nullptr); });
    EXPECT_NE(log.find("ZVKVStorage init error: invalid path: [" + tooLong + "]."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(tooLong));

    log = captureStderr([&] { EXPECT_EQ(ZVKVStorage::initWithPath((tmp / "t").string(), ZVKVStorageType(3)), nullptr); });
    EXPECT_NE(log.find("ZVKVStorage init error: invalid type: 3."), std::string::npos) << log;
    EXPECT_EQ(open(""), nullptr);

    // A file where the folder should be.
    testsupport::writeFile(tmp / "plain", "x");
    // Just the prefix is compared, as the rest of the message depends on which step fails first.
    log = captureStderr([&] { EXPECT_EQ(open(tmp / "plain"), nullptr); });
    EXPECT_NE(log.find("ZVKVStorage init error:"), std::string::npos);
}

TEST(KVStorageCreation, MakesTheFoldersAndTheSchema) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s);
    EXPECT_TRUE(fs::is_directory(tmp / "kv" / "data"));
    EXPECT_TRUE(fs::is_directory(tmp / "kv" / "trash"));
    Manifest m(tmp / "kv");
    sqlite3_stmt* stmt = nullptr;
    // Write-ahead logging is recorded in the database file, so this second connection reports the
    // mode the storage chose.
    sqlite3_prepare_v2(m.db, "pragma journal_mode;", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    // Trimming to a count reads this index; the test that damages it later looks it up by the same
    // name.
    EXPECT_EQ(m.integer("select count(*) from sqlite_master where name = 'last_access_time_idx';"), 1);
}

TEST(KVStorageSave, RefusesEmptyValuesAndMissingFileNames) {
    TempDir tmp;
    auto file = open(tmp / "f", ZVKVStorageType::File);
    EXPECT_FALSE(file->saveItemWithKey("k", bytes("v")));  // the file type needs a name
    EXPECT_TRUE(file->saveItemWithKey("k", bytes("v"), "name", {}));
    EXPECT_EQ(testsupport::readFile(tmp / "f" / "data" / "name"), "v");

    auto mixed = open(tmp / "m");
    // An empty value or an empty key is refused without leaving a row.
    EXPECT_FALSE(mixed->saveItemWithKey("k", Data()));
    EXPECT_FALSE(mixed->saveItemWithKey("", bytes("v")));
    EXPECT_FALSE(mixed->itemExistsForKey("k"));
}

TEST(KVStorageSave, UnsafeFileNamesAreRefused) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    // The explicit length of 5 keeps the zero byte inside the name; without it the string would
    // end at "nul", an ordinary name. The last name has the prefix of the storage's own temporary
    // files, which are swept at creation.
    for (std::string name : std::vector<std::string>{".", "..", "../outside", "a/b", std::string("nul\0x", 5), ".zvkv-tmp-1"}) {
        EXPECT_FALSE(s->saveItemWithKey("k", bytes("v"), name, {})) << name;
    }
    EXPECT_FALSE(fs::exists(tmp / "outside"));
    // A refused save must leave neither a row nor a file.
    EXPECT_EQ(s->getItemsCount(), 0);
    EXPECT_EQ(filesIn(tmp / "kv" / "data"), 0u);
}

TEST(KVStorageSave, MixedTypeMovesValuesBetweenFileAndInline) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    const fs::path file = tmp / "kv" / "data" / "f1";
    ASSERT_TRUE(s->saveItemWithKey("k", bytes("inline-1")));
    // Saving under the same key with a file name replaces the inline value.
    ASSERT_TRUE(s->saveItemWithKey("k", bytes("file-2"), "f1", bytes("ext")));
    EXPECT_TRUE(fs::exists(file));
    auto item = s->getItemForKey("k");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value, bytes("file-2"));
    EXPECT_EQ(item->filename, "f1");
    EXPECT_EQ(item->extendedData, bytes("ext"));
    {
        Manifest m(tmp / "kv");
        // The row of a value held in a file has no inline data, so the value is not stored twice.
        EXPECT_EQ(m.integer("select count(*) from manifest where inline_data is null and key = 'k';"), 1);
    }

    ASSERT_TRUE(s->saveItemWithKey("k", bytes("inline-3")));
    EXPECT_FALSE(fs::exists(file));  // the earlier file is gone
    item = s->getItemForKey("k");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value, bytes("inline-3"));
    // The new save replaces the whole row: file name and extended data do not carry over from the
    // one before.
    EXPECT_TRUE(item->filename.empty());
    EXPECT_TRUE(item->extendedData.empty());
    EXPECT_EQ(*s->getItemValueForKey("k"), bytes("inline-3"));
}

TEST(KVStorageSave, SQLiteTypeKeepsValuesInline) {
    TempDir tmp;
    auto s = open(tmp / "kv", ZVKVStorageType::SQLite);
    ASSERT_TRUE(s->saveItemWithKey("a", bytes("1")));
    EXPECT_EQ(*s->getItemValueForKey("a"), bytes("1"));
    // A file name is still honoured, but removal there deletes rows only.
    ASSERT_TRUE(s->saveItemWithKey("b", bytes("2"), "fb", {}));
    // This read follows the file name in the row, unlike the value read below.
    EXPECT_EQ(s->getItemForKey("b")->value, bytes("2"));
    EXPECT_FALSE(s->getItemValueForKey("b"));  // reads inline data only
    EXPECT_TRUE(s->removeItemForKey("b"));
    EXPECT_TRUE(fs::exists(tmp / "kv" / "data" / "fb"));
}

TEST(KVStorageRead, AFileDeletedOrCutBehindTheStoragesBackCountsAsMissing) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s->saveItemWithKey("gone", filled(1000, 1), "g", {}));
    ASSERT_TRUE(s->saveItemWithKey("cut", filled(1000, 2), "c", {}));
    ASSERT_TRUE(s->saveItemWithKey("grown", filled(1000, 3), "w", {}));
    ASSERT_TRUE(s->saveItemWithKey("kept", filled(1000, 4), "k", {}));
    // Three of the four files are changed in different ways: one removed, one cut to 500 bytes,
    // one grown to 1500. The last stays as a control.
    fs::remove(tmp / "kv" / "data" / "g");
    fs::resize_file(tmp / "kv" / "data" / "c", 500);
    fs::resize_file(tmp / "kv" / "data" / "w", 1500);

    // The row records the size, 1000, and a file of another length counts as missing. The failed
    // read also drops the row, so the storage does not keep reporting an item it cannot deliver.
    EXPECT_FALSE(s->getItemForKey("gone"));
    EXPECT_FALSE(s->itemExistsForKey("gone"));
    EXPECT_FALSE(s->getItemValueForKey("cut"));
    EXPECT_FALSE(s->itemExistsForKey("cut"));
    EXPECT_FALSE(fs::exists(tmp / "kv" / "data" / "c"));
    // A batch read leaves out what it cannot deliver, so the result may be shorter than the list
    // of keys and must be matched by key, not by position.
    auto items = s->getItemForKeys({"grown", "kept", "nothing"});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].key, "kept");
    EXPECT_EQ(items[0].value, filled(1000, 4));
    EXPECT_FALSE(s->itemExistsForKey("grown"));
    EXPECT_EQ(s->getItemsCount(), 1);

    // A named pipe in a file's place is no value, and is not waited on.
    ASSERT_TRUE(s->saveItemWithKey("piped", filled(1000, 5), "p", {}));
    testsupport::makePipe(tmp / "kv" / "data" / "p");
    // -1 means no answer yet, 0 no value and 1 a value. It is atomic because the reader thread
    // writes it while this one polls.
    std::atomic<int> read{-1};
    std::thread reader([&] { read = s->getItemValueForKey("piped").has_value(); });
    bool answered = testsupport::waitFor([&] { return read >= 0; }, std::chrono::seconds(10));
    // Must come before the join: a reader stuck on opening the pipe would otherwise keep the test
    // waiting for good. The result tells whether one was stuck.
    EXPECT_FALSE(testsupport::releasePipeReaders(tmp / "kv" / "data" / "p")) << "it waited for a writer";
    reader.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(read, 0);
}

TEST(KVStorageRead, FileNamesFromTheDatabaseAreConfined) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    testsupport::writeFile(tmp / "kv" / "secret", "do not touch");
    testsupport::writeFile(tmp / "victim", "do not delete");
    {
        Manifest m(tmp / "kv");
        // The sizes 12 and 13 are the true lengths of the two texts, so the reads and removals
        // cannot be turned away by the size check; the name itself has to be refused.
        m.exec("insert into manifest values ('esc', '../secret', 12, null, 1, 1, null);");
        m.exec("insert into manifest values ('del', '../../victim', 13, null, 1, 1, null);");
    }
    EXPECT_FALSE(s->getItemForKey("esc"));
    EXPECT_FALSE(s->itemExistsForKey("esc"));  // the row is dropped
    // Removal counts as done because the row goes, while the file outside the data folder stays.
    EXPECT_TRUE(s->removeItemForKey("del"));
    EXPECT_EQ(testsupport::readFile(tmp / "kv" / "secret"), "do not touch");
    EXPECT_EQ(testsupport::readFile(tmp / "victim"), "do not delete");
}

TEST(KVStorageRead, AccessTimesAndInfoReads) {
    TempDir tmp;
    // With the test clock time stands still between calls, so the differences below are exact.
    ScopedTestClock clock;
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s->saveItemWithKey("k", bytes("value"), "", bytes("x")));
    int64_t saved = s->getItemInfoForKey("k")->accessTime;
    clock->advance(100s);
    auto info = s->getItemInfoForKey("k");
    ASSERT_TRUE(info);
    // An info read leaves the value out but still reports its size, 5 for "value".
    EXPECT_TRUE(info->value.empty());
    EXPECT_EQ(info->size, 5);
    EXPECT_EQ(info->accessTime, saved);  // info reads leave the time alone
    EXPECT_EQ(s->getItemForKey("k")->value, bytes("value"));
    EXPECT_EQ(s->getItemInfoForKey("k")->accessTime, saved + 100);
    // Reading moves the access time alone; the modification time stays that of the save.
    EXPECT_EQ(s->getItemInfoForKey("k")->modTime, saved);

    clock->advance(50s);
    EXPECT_EQ(s->getItemValueForKeys({"k", "x"}).size(), 1u);
    // 100 s and 50 s have passed since the save. The unknown key beside it did not stop the time
    // from being recorded.
    EXPECT_EQ(s->getItemInfoForKeys({"k"}).at(0).accessTime, saved + 150);
    EXPECT_TRUE(s->getItemForKeys({"x", "y"}).empty());
    EXPECT_TRUE(s->getItemForKeys({}).empty());
}

TEST(KVStorageRead, TimesAndSizesAreSixtyFourBit) {
    TempDir tmp;
    ScopedTestClock clock;
    // After January 2038 a 32-bit time wraps negative.
    clock->setWall(Clock::Wall(std::chrono::seconds(4102444800)));  // 2100-01-01
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s->saveItemWithKey("k", bytes("v")));
    auto info = s->getItemInfoForKey("k");
    EXPECT_EQ(info->modTime, 4102444800);
    EXPECT_EQ(info->accessTime, 4102444800);
    // Old items are still found by age, and the sentinel keeps its meaning.
    EXPECT_TRUE(s->removeItemsEarlierThanTime(4102444800));
    EXPECT_TRUE(s->itemExistsForKey("k"));
    EXPECT_TRUE(s->removeItemsEarlierThanTime(4102444801));
    EXPECT_FALSE(s->itemExistsForKey("k"));

    ASSERT_TRUE(s->saveItemWithKey("small", bytes("v")));
    {
        Manifest m(tmp / "kv");
        // The row claims three billion bytes but holds one, so sizes past 32 bits can be tested
        // without writing that much.
        m.exec("insert into manifest values ('big', null, 3000000000, x'01', 1, 1, null);");
    }
    // The claimed 3,000,000,000 plus the one byte of "small".
    EXPECT_EQ(s->getItemsSize(), 3000000001);
    EXPECT_EQ(s->getItemInfoForKey("big")->size, 3000000000);
    EXPECT_TRUE(s->removeItemsLargerThanSize(2500000000));
    EXPECT_EQ(s->getItemsCount(), 1);
}

// A hit writes nothing: its access time waits in memory, shows in what the
// storage returns, decides trims, and reaches the manifest in one batch.
TEST(KVStorageAccessTimes, ReadsAreBatchedYetTrimsSeeThem) {
    TempDir tmp;
    ScopedTestClock clock;
    auto s = open(tmp / "kv");
    for (int i = 0; i < 4; ++i) {
        // Odd keys go to files and even ones stay inline, so both ways of reading are covered. The
        // saves fall at t0, t0 + 10, t0 + 20 and t0 + 30, and the clock ends at t0 + 40.
        ASSERT_TRUE(s->saveItemWithKey("k" + std::to_string(i), filled(100, uint8_t(i)), i % 2 ? "f" + std::to_string(i) : "", {}));
        clock->advance(10s);
    }
    const int64_t t0 = s->getItemInfoForKey("k0")->modTime;  // k3 was saved at t0 + 30
    Manifest m(tmp / "kv");
    auto stored = [&](const char* key) { return m.accessTime(key); };
    ASSERT_TRUE(s->getItemForKey("k0"));    // at t0 + 40
    ASSERT_TRUE(s->getItemValueForKey("k1"));
    EXPECT_EQ(stored("k0"), t0);            // nothing written yet
    EXPECT_EQ(stored("k1"), t0 + 10);
    EXPECT_EQ(s->pendingAccessCount(), 2u);
    EXPECT_EQ(s->getItemInfoForKey("k0")->accessTime, t0 + 40);
    EXPECT_EQ(s->getItemInfoForKeys({"k1"}).at(0).accessTime, t0 + 40);

    // Trimming by age and by count goes by the times just recorded.
    EXPECT_TRUE(s->removeItemsEarlierThanTime(t0 + 25));
    EXPECT_FALSE(s->itemExistsForKey("k2"));
    for (const char* k : {"k0", "k1", "k3"}) EXPECT_TRUE(s->itemExistsForKey(k)) << k;
    EXPECT_EQ(stored("k0"), t0 + 40);       // written with the trim
    EXPECT_EQ(s->pendingAccessCount(), 0u);
    clock->advance(1s);
    ASSERT_TRUE(s->getItemForKey("k3"));    // k0 and k1 are now the oldest
    // k3 was read at t0 + 41, one second after the other two, so it is the one kept.
    EXPECT_TRUE(s->removeItemsToFitCount(1));
    EXPECT_TRUE(s->itemExistsForKey("k3"));
    EXPECT_EQ(s->getItemsCount(), 1);
}

TEST(KVStorageAccessTimes, SteadyReadersAndClosingWriteTheTimes) {
    TempDir tmp;
    ScopedTestClock clock;
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s->saveItemWithKey("a", bytes("1")));
    ASSERT_TRUE(s->saveItemWithKey("b", filled(50, 2), "b", {}));
    const int64_t t0 = s->getItemInfoForKey("a")->modTime;
    Manifest m(tmp / "kv");
    auto stored = [&](const char* key) { return m.accessTime(key); };
    clock->advance(1s);
    // Both keys now wait with the time t0 + 1; the unknown key records nothing.
    ASSERT_EQ(s->getItemForKeys({"a", "b", "none"}).size(), 2u);
    clock->advance(std::chrono::seconds(ZVKVStorage::kAccessFlushInterval));
    // The waiting times are now a full interval old, so this read sets off the write. The new time
    // of a replaces its older one, while b is written with t0 + 1.
    ASSERT_TRUE(s->getItemForKey("a"));     // the oldest recorded time is due
    EXPECT_EQ(stored("a"), t0 + 1 + ZVKVStorage::kAccessFlushInterval);
    EXPECT_EQ(stored("b"), t0 + 1);
    EXPECT_EQ(s->pendingAccessCount(), 0u);

    clock->advance(1s);
    ASSERT_TRUE(s->getItemForKey("b"));
    // A save writes the waiting times first; a save of the same key wins.
    ASSERT_TRUE(s->saveItemWithKey("c", bytes("3")));
    EXPECT_EQ(stored("b"), t0 + 2 + ZVKVStorage::kAccessFlushInterval);
    clock->advance(1s);
    ASSERT_TRUE(s->getItemForKey("a"));
    // Closing is the last chance to write the time that waits for a.
    s.reset();
    EXPECT_EQ(stored("a"), t0 + 3 + ZVKVStorage::kAccessFlushInterval);

    // A removed item or a reset storage leaves no time behind to write.
    s = open(tmp / "kv");
    ASSERT_TRUE(s->getItemForKey("b"));
    fs::remove(tmp / "kv" / "data" / "b");
    // The failed read drops the row and the time recorded for it together; a time left behind
    // would belong to no item.
    EXPECT_FALSE(s->getItemForKey("b"));
    EXPECT_EQ(s->pendingAccessCount(), 0u);
    ASSERT_TRUE(s->getItemForKey("c"));
    ASSERT_TRUE(s->removeAllItems());
    EXPECT_EQ(s->pendingAccessCount(), 0u);
    // With nothing waiting, a flush counts as a success.
    EXPECT_TRUE(s->flushAccessTimes());
}

TEST(KVStorageRemove, SentinelsAndEdges) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    // The sizes run from 100 to 104, which matters for the limit of 102 below.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s->saveItemWithKey("k" + std::to_string(i), filled(100 + i, 0)));
    EXPECT_TRUE(s->removeItemsEarlierThanTime(0));
    EXPECT_EQ(s->getItemsCount(), 5);
    // For sizes and counts kNoLimit means that nothing is removed.
    EXPECT_TRUE(s->removeItemsLargerThanSize(ZVKVStorage::kNoLimit));
    EXPECT_TRUE(s->removeItemsToFitSize(ZVKVStorage::kNoLimit));
    EXPECT_TRUE(s->removeItemsToFitCount(ZVKVStorage::kNoLimit));
    EXPECT_EQ(s->getItemsCount(), 5);
    // Larger is meant strictly: 103 and 104 go, 102 stays.
    EXPECT_TRUE(s->removeItemsLargerThanSize(102));
    EXPECT_EQ(s->getItemsCount(), 3);
    // For times kNoLimit works the other way round: every item is earlier than it, so the storage
    // is emptied.
    EXPECT_TRUE(s->removeItemsEarlierThanTime(ZVKVStorage::kNoLimit));
    EXPECT_EQ(s->getItemsCount(), 0);
    // A request without keys is reported as a failure, not as a removal of nothing.
    EXPECT_FALSE(s->removeItemForKeys({}));
    EXPECT_FALSE(s->removeItemForKey(""));
    EXPECT_EQ(s->getItemsSize(), 0);
}

TEST(KVStorageRemove, FittingKeepsTheMostRecentlyAccessed) {
    TempDir tmp;
    ScopedTestClock clock;
    auto s = open(tmp / "kv");
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(s->saveItemWithKey("k" + std::to_string(i), filled(1000, uint8_t(i)), i % 2 ? "f" + std::to_string(i) : "", {}));
        clock->advance(1s);
    }
    // k19 was saved at second 19 and this read happens at second 20, so k0 moves from oldest to
    // newest.
    s->getItemForKey("k0");  // now the most recent
    clock->advance(1s);
    EXPECT_TRUE(s->removeItemsToFitCount(3));
    EXPECT_EQ(s->getItemsCount(), 3);
    for (const char* k : {"k0", "k19", "k18"}) EXPECT_TRUE(s->itemExistsForKey(k)) << k;
    // Of the three kept, k19 is the one with an odd number and so the one with a file.
    EXPECT_EQ(filesIn(tmp / "kv" / "data"), 1u);  // only f19 is left

    // 3000 bytes are stored. Dropping k18 leaves 2000 and dropping k19 leaves 1000, the first
    // total within the limit.
    EXPECT_TRUE(s->removeItemsToFitSize(1500));
    EXPECT_EQ(s->getItemsCount(), 1);
    EXPECT_TRUE(s->itemExistsForKey("k0"));
    EXPECT_TRUE(s->removeItemsToFitSize(1000));  // already fits
    EXPECT_TRUE(s->removeItemsToFitSize(0));
    EXPECT_EQ(s->getItemsCount(), 0);
}

TEST(KVStorageRemove, ManyKeysAtOnce) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    std::vector<std::string> keys;
    // More keys than SQLite binds in one statement.
    for (int i = 0; i < 33000; ++i) keys.push_back("key-" + std::to_string(i));
    {
        Manifest m(tmp / "kv");
        // One transaction for all rows; otherwise SQLite would commit them one by one, which is
        // far slower.
        m.exec("begin;");
        for (int i = 0; i < 33000; ++i) {
            m.exec("insert into manifest values ('key-" + std::to_string(i) + "', " +
                   (i % 1000 == 0 ? "'f" + std::to_string(i) + "'" : std::string("null")) + ", 1, x'01', 1, 1, null);");
        }
        m.exec("commit;");
    }
    // Every thousandth row names a file, 33 in all. The content is one byte because the rows give
    // the size as 1 and a read compares the two.
    for (int i = 0; i < 33000; i += 1000) testsupport::writeFile(tmp / "kv" / "data" / ("f" + std::to_string(i)), "x");
    EXPECT_EQ(s->getItemForKeys(keys).size(), 33000u);
    EXPECT_EQ(s->getItemInfoForKeys(keys).size(), 33000u);
    keys.push_back("not-there");
    // An unknown key among the others does not make the removal fail.
    EXPECT_TRUE(s->removeItemForKeys(keys));
    EXPECT_EQ(s->getItemsCount(), 0);
    EXPECT_EQ(filesIn(tmp / "kv" / "data"), 0u);
}

TEST(KVStorageRemove, RemoveAllMovesTheDataToTheTrashAndEmptiesIt) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(s->saveItemWithKey("k" + std::to_string(i), filled(50, 1), "f" + std::to_string(i), {}));
    ASSERT_TRUE(s->removeAllItems());
    EXPECT_EQ(s->getItemsCount(), 0);
    // The data folder is empty as soon as the call returns, since its content was moved away as a
    // whole.
    EXPECT_EQ(filesIn(tmp / "kv" / "data"), 0u);
    // The trash may still be emptying after the call returns, so this waits for it.
    ASSERT_TRUE(waitFor([&] { return filesIn(tmp / "kv" / "trash") == 0; }));
    ASSERT_TRUE(s->saveItemWithKey("again", bytes("v")));
    EXPECT_EQ(s->getItemsCount(), 1);
}

TEST(KVStorageRemove, RemoveAllWithProgressReportsEachBatch) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    std::vector<std::pair<int64_t, int64_t>> steps;
    std::optional<bool> error;
    s->removeAllItemsWithProgressBlock([&](int64_t r, int64_t t) { steps.emplace_back(r, t); },
                                       [&](bool e) { error = e; });
    // With nothing to remove there is no progress to report, but the end block still runs.
    EXPECT_TRUE(steps.empty());
    // Read without waiting, so the end block must have run before the method returned.
    ASSERT_TRUE(error);
    EXPECT_FALSE(*error);  // empty is not an error

    for (int i = 0; i < 70; ++i) ASSERT_TRUE(s->saveItemWithKey("k" + std::to_string(i), filled(10, 1), i % 7 ? "" : "f" + std::to_string(i), {}));
    error.reset();
    s->removeAllItemsWithProgressBlock([&](int64_t r, int64_t t) { steps.emplace_back(r, t); },
                                       [&](bool e) { error = e; });
    // Items go in batches of 32, and progress gives the running total: 32, 64, then the last six
    // make 70.
    EXPECT_EQ(steps, (std::vector<std::pair<int64_t, int64_t>>{{32, 70}, {64, 70}, {70, 70}}));
    ASSERT_TRUE(error);
    EXPECT_FALSE(*error);
    EXPECT_EQ(s->getItemsCount(), 0);
    EXPECT_EQ(filesIn(tmp / "kv" / "data"), 0u);
}

TEST(KVStorageRecovery, LeftoversAreSweptAtCreation) {
    TempDir tmp;
    {
        auto s = open(tmp / "kv");
        ASSERT_TRUE(s->saveItemWithKey("k", bytes("file value"), "kept", {}));
    }
    // Two kinds of leftovers: a half-written temporary file, and a complete file that no row
    // refers to.
    testsupport::writeFile(tmp / "kv" / "data" / ".zvkv-tmp-ABC", "half a val");
    testsupport::writeFile(tmp / "kv" / "data" / "orphan", "no row");
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s);
    // The sweep must spare a file that has a row.
    EXPECT_EQ(s->getItemForKey("k")->value, bytes("file value"));
    EXPECT_EQ(filesIn(tmp / "kv" / "data"), 1u);
    ASSERT_TRUE(waitFor([&] { return filesIn(tmp / "kv" / "trash") == 0; }));
}

TEST(KVStorageRecovery, AGarbageManifestIsReplaced) {
    TempDir tmp;
    fs::create_directories(tmp / "kv" / "data");
    testsupport::writeFile(tmp / "kv" / "manifest.sqlite", std::string(10000, 'G'));
    testsupport::writeFile(tmp / "kv" / "data" / "old", "stale");
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getItemsCount(), 0);
    // The new manifest has no rows, so a file from before belongs to nothing and must go with the
    // old one.
    EXPECT_FALSE(fs::exists(tmp / "kv" / "data" / "old"));
    ASSERT_TRUE(s->saveItemWithKey("k", bytes("v")));
    EXPECT_EQ(*s->getItemValueForKey("k"), bytes("v"));
}

// Overwrites one page of the closed database with garbage.
void damagePage(const fs::path& db, int64_t page) {
    // Opening for reading as well keeps the content; for writing alone the stream would cut the
    // file to nothing.
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers its pages from 1, so with pages of 4096 bytes page 3 starts at 8192.
    f.seekp((page - 1) * 4096);
    std::string garbage(4096, '\x5a');
    f.write(garbage.data(), garbage.size());
}

TEST(KVStorageRecovery, ADamagedTablePageIsFoundAtCreation) {
    TempDir tmp;
    {
        auto s = open(tmp / "kv");
        // 400 values of 900 bytes fill many pages, so the root page damaged below is the way to
        // the rest of the table.
        for (int i = 0; i < 400; ++i) ASSERT_TRUE(s->saveItemWithKey("k" + std::to_string(i), filled(900, uint8_t(i))));
    }
    int64_t root;
    {
        Manifest m(tmp / "kv");
        // The page number is read through a connection that closes before the damage is done, so
        // it cannot write over it afterwards.
        root = m.integer("select rootpage from sqlite_master where name = 'manifest';");
    }
    damagePage(tmp / "kv" / "manifest.sqlite", root);
    std::string log;
    std::unique_ptr<ZVKVStorage> s;
    log = captureStderr([&] { s = open(tmp / "kv"); });
    ASSERT_TRUE(s);
    // Creation succeeds by starting over: the rows are lost, but the storage works.
    EXPECT_EQ(s->getItemsCount(), 0);
    ASSERT_TRUE(s->saveItemWithKey("k", bytes("v")));
    EXPECT_EQ(s->getItemForKey("k")->value, bytes("v"));
}

TEST(KVStorageRecovery, ADamagedIndexFoundAtRunTimeResetsOnce) {
    TempDir tmp;
    {
        auto s = open(tmp / "kv");
        // Every fiftieth item has a file, eight in all, so the reset can be seen to clear files as
        // well as rows.
        for (int i = 0; i < 400; ++i) ASSERT_TRUE(s->saveItemWithKey("k" + std::to_string(i), filled(900, uint8_t(i)), i % 50 ? "" : "f" + std::to_string(i), {}));
    }
    int64_t root;
    {
        Manifest m(tmp / "kv");
        root = m.integer("select rootpage from sqlite_master where name = 'last_access_time_idx';");
    }
    damagePage(tmp / "kv" / "manifest.sqlite", root);
    // Damage confined to the index does not show at creation; it comes to light when a trim walks
    // the index.
    auto s = open(tmp / "kv");
    ASSERT_TRUE(s);
    // The call that meets the damage returns false, even though it resets the storage along the
    // way.
    std::string log = captureStderr([&] { EXPECT_FALSE(s->removeItemsToFitCount(10)); });
    EXPECT_NE(log.find("damaged database"), std::string::npos) << log;
    // The storage came back empty and usable, its files gone with it.
    EXPECT_EQ(s->getItemsCount(), 0);
    EXPECT_EQ(filesIn(tmp / "kv" / "data"), 0u);
    ASSERT_TRUE(s->saveItemWithKey("k", bytes("v"), "f", {}));
    EXPECT_EQ(s->getItemForKey("k")->value, bytes("v"));
    // The same call now succeeds, so the damage was replaced and not carried along.
    EXPECT_TRUE(s->removeItemsToFitCount(10));
}

// A storage whose database was closed and could not be opened again: a
// folder in the database's place can be neither opened nor removed.
std::unique_ptr<ZVKVStorage> openBlocked(const fs::path& dir) {
    auto s = open(dir);
    // The failures here are intended, so they should not fill the test output.
    s->setErrorLogsEnabled(false);
    fs::remove(dir / "manifest.sqlite");
    // The folder holds another one, so it is not empty and a plain remove cannot delete it.
    // Callers need remove_all to clear the way.
    fs::create_directories(dir / "manifest.sqlite" / "block");
    EXPECT_FALSE(s->removeAllItems());  // closes, and the reopen fails
    return s;
}

TEST(KVStorageRecovery, ReopeningBacksOffAndGivesUpAfterEightFailures) {
    TempDir tmp;
    ScopedTestClock clock;
    auto s = openBlocked(tmp / "kv");  // one failed open
    EXPECT_EQ(s->getItemsCount(), -1);  // within 2 s: not even tried
    for (int failures = 2; failures <= 8; ++failures) {
        // 2.1 s is just past the back-off, so the call below makes one more attempt, and the loop
        // brings the failures from one to eight.
        clock->advance(2100ms);
        EXPECT_EQ(s->getItemsCount(), -1);
    }
    // The obstacle is gone, so an attempt would now succeed. The -1 below therefore shows that
    // this storage has stopped trying.
    fs::remove_all(tmp / "kv" / "manifest.sqlite");
    clock->advance(60s);
    EXPECT_EQ(s->getItemsCount(), -1);
    EXPECT_FALSE(s->saveItemWithKey("k", bytes("v")));
    EXPECT_FALSE(fs::exists(tmp / "kv" / "manifest.sqlite"));  // never touched again
    // The count of failures belongs to the one object; a new storage for the same folder starts
    // afresh.
    auto fresh = open(tmp / "kv");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->getItemsCount(), 0);
}

TEST(KVStorageRecovery, ReopeningSucceedsAfterTheBackOff) {
    TempDir tmp;
    ScopedTestClock clock;
    auto s = openBlocked(tmp / "kv");
    fs::remove_all(tmp / "kv" / "manifest.sqlite");
    // The way is already clear, but the back-off has not run out, so the save fails without an
    // attempt.
    EXPECT_FALSE(s->saveItemWithKey("k", bytes("v")));
    clock->advance(2100ms);
    // The first call after the back-off reopens the database and then does its own work; no
    // separate call is needed.
    EXPECT_TRUE(s->saveItemWithKey("k", bytes("v")));
    EXPECT_EQ(s->getItemsCount(), 1);
}

TEST(KVStorageLogging, ErrorsAreLoggedUnlessTurnedOff) {
    TempDir tmp;
    auto s = open(tmp / "kv");
    {
        Manifest m(tmp / "kv");
        // Dropping the table through the second connection makes the storage's next query fail
        // while its own connection stays open.
        m.exec("drop table manifest;");
    }
    std::string log = captureStderr([&] { EXPECT_EQ(s->getItemsCount(), -1); });
    EXPECT_NE(log.find("-[ZVKVStorage _dbGetTotalItemCount] line:"), std::string::npos) << log;
    EXPECT_NE(log.find("no such table: manifest"), std::string::npos) << log;
    s->setErrorLogsEnabled(false);
    // Turning the logs off silences the message but not the result: the caller still gets -1.
    log = captureStderr([&] { EXPECT_EQ(s->getItemsSize(), -1); });
    EXPECT_EQ(log.find("sqlite"), std::string::npos) << log;
}

}  // namespace
