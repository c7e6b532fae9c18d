#pragma once
// User defaults: a dictionary persisted as a binary property list in the
// home's Library/Preferences/<bundle identifier>.plist. Every change is
// written through at once (atomically), so nothing is lost when the process
// ends abruptly. Safe to use from any thread.
//
// A file that cannot be read as a dictionary is set aside as
// "<name>.plist.corrupt" (or, where something is at that name already,
// "<name>.plist.corrupt-2", -3, ...: every damaged file is kept), logged,
// and the store starts empty. So is anything at its path that is no regular file (a
// named pipe would hold the launch waiting for a writer), unread. So is
// a file whose reading did not finish: while the file is read,
// "<name>.plist.reading" holds the reading process's id, and a marker
// left by a process that is gone (a zombie included) means that reading
// the file took it down, so that no file can stop every launch; a marker
// naming this process or none counts as absent, and what is no
// regular file at its path (a folder, a link) is left as it is, the file
// read without a marker (said). So is a file larger than
// kMaxFileSize, unread: what a property list builds is a multiple of its
// size (a list of one-byte references to one byte of data, read and
// written back at the first change, took the game 113 bytes a byte), and
// a 32 MiB file took the game to 2.7 GB at every launch; within 4 MiB no
// file takes it past 750 MB. A change that would make the file larger is
// not made (and logged), so that nothing written is set aside at the next
// launch.
//
// A file that is there but cannot be read (permission denied, an I/O
// error) is never written over: it is left as it is, the store starts
// empty, and no change is written in this run (said once, with why);
// changes stand in this run only. A write that fails (a read-only folder,
// a full disk) is said once per cause, as is that nothing changed is
// remembered after this run; a write that succeeds makes the next failure
// news again. These lines reach the game's log (PlatformLog::toGameLog).
//
// Cached server data: keys declared as holding copies of what a server
// answered, fetched again at each launch. A reply is kept under one only
// within kMaxCachedValueSize, far below the cap, so that no server can fill
// the file; and a change of any other key that would pass the cap drops
// them first (the largest first), so that the player's own keys (login,
// accounts, settings) can always be written. A file read within the cap
// whose binary form passes it (XML text of ASCII and one other character
// doubles as UTF-16) has room made the same way at the first change it
// refuses, and is written so; when that is not enough it is set aside and
// the store starts empty, so that no file refuses every change of every
// launch.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class NSUserDefaults {
public:
    static constexpr size_t kMaxFileSize = size_t(4) << 20;
    static constexpr size_t kMaxCachedValueSize = size_t(64) << 10;

    static NSUserDefaults& standardUserDefaults();
    // Drops the loaded state so the next use reads the file again (tests
    // that switch homes; a restart in the same process).
    static void resetStandardUserDefaults();

    Value objectForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;  // "" unless a string
    int64_t integerForKey(const std::string& key) const;     // intValue of numbers and strings
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;

    // Null removes. False when the change was refused (it would pass the
    // cap), the value before it kept; a change that stands in this run but
    // could not be written (an I/O error, logged) is true.
    bool setObject(const std::string& key, Value value);
    // Several keys as one change (a login's token, account and state): all
    // of it is kept, room made as for one key, or none of it, the values
    // before it kept; the answer is setObject's. A key given twice takes
    // its last value.
    bool setObjects(std::vector<std::pair<std::string, Value>> changes);
    // Keys whose values are cached server data (above); true, so that a
    // file may declare its keys as it starts.
    static bool declareCachedKeys(const std::vector<std::string>& keys);
    // Keeps a server's reply under a declared key: a reply whose binary
    // form passes kMaxCachedValueSize is not kept (what an earlier run kept
    // is removed; one line says so) and false is answered.
    bool setCachedObject(const std::string& key, Value value);
    void setInteger(const std::string& key, int64_t v) { setObject(key, Value(v)); }
    void setBool(const std::string& key, bool v) { setObject(key, Value(v)); }
    void removeObjectForKey(const std::string& key);
    // Values answered for keys that were never set; not persisted.
    void registerDefaults(const Value& defaults);
    // Writes the current state; true on success. Changes are already
    // written through, so this only matters after a failed write.
    bool synchronize();

    Value dictionaryRepresentation() const;
    std::filesystem::path filePath() const;

private:
    NSUserDefaults();
    void loadLocked() const;
    void setAsideLocked(const char* why) const;
    enum class Saved { yes, failed, tooLarge };
    bool fitStoredLocked() const;
    Saved applyLocked(std::vector<std::pair<std::string, Value>>& changes, const std::set<std::string>& changed,
                      bool ownKey, const std::string& names);
    Saved saveLocked() const;
    Saved makeRoomLocked(const std::set<std::string>& changed, const std::string& forKeys) const;
    void reportTooLargeLocked(const std::string& keys);

    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable Value values_;
    Value registered_;
    mutable std::filesystem::path file_;
    std::set<std::string> cachedKeys_;
    // The file is there but cannot be read, or could not be set aside: it
    // is not written in this run.
    mutable bool leftAlone_ = false;
    // Causes (errno) of failed writes already said, since the last write
    // that succeeded.
    mutable std::set<long> failuresSaid_;
};
