#pragma once
// An application or resource bundle: a folder with an Info.plist (XML or
// binary) and resources.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

class NSBundle {
public:
    // A bundle over a folder; nullptr when the folder does not exist.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::filesystem::path& path);

    // Why the Info.plist of the bundle folder `folder` gives an application
    // no settings, naming the file: it does not exist, is a link to
    // nothing, a folder, unreadable, or no property list holding a
    // dictionary. nullopt when it gives them. (A resource bundle needs none.)
    static std::optional<std::string> infoPlistProblem(const std::filesystem::path& folder);

    // The application's own bundle. Set once at start (the executable's
    // --bundle option); until then it is the current folder. `shownAs`, when
    // given, is the path the log names it by (the bundle a copy was made of).
    static NSBundle& mainBundle();
    static void setMainBundlePath(const std::filesystem::path& path, const std::filesystem::path& shownAs = {});

    const std::filesystem::path& bundlePath() const { return path_; }
    // The path the log names the bundle by: bundlePath() unless told otherwise;
    // and `path` as the log names it (under shownPath() when it lies in the bundle).
    std::filesystem::path shownPath() const;
    std::filesystem::path shown(const std::filesystem::path& path) const;
    std::filesystem::path resourcePath() const { return path_; }
    // The Info.plist dictionary; an empty dictionary when it is missing or unreadable.
    const Value& infoDictionary() const { return info_; }
    const Value& objectForInfoDictionaryKey(const std::string& key) const { return info_[key]; }
    // An Info.plist entry that is a text or a number, as text; nullopt for
    // anything else.
    std::optional<std::string> infoText(const std::string& key) const {
        const Value& v = info_[key];
        if (v.isString() || v.isNumber()) return v.textValue();
        return std::nullopt;
    }
    std::string bundleIdentifier() const { return info_.str("CFBundleIdentifier"); }

    // "<name>.<type>" (or "<name>" when type is empty) in the bundle's
    // folder, or in `directory` inside it; nullopt when no such file.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type,
                                                         const std::string& directory = "") const;

    // Whether anything is at the path of "<name>.<type>" (in `directory`),
    // usable or not: a link to nothing too.
    bool hasResource(const std::string& name, const std::string& type, const std::string& directory = "") const;
    // Reads "<name>.<type>" in the bundle's folder, or in `directory` inside
    // it, whole, within `cap` bytes, confined as pathForResource is. A file
    // that is there but unusable (a folder, a named pipe, a link to nothing,
    // a loop of links, a link out of its folder, unreadable, larger than the
    // cap) gives no data and says why in `problem` (files::examineInside:
    // "is a folder, not a file"), to follow the file's path; a larger file is refused from its size, unread, and an
    // endless one (a device, /proc) is never read past the cap.
    struct Resource {
        bool present = false;  // something is at the file's path
        std::optional<Data> data;
        std::string problem;
        std::filesystem::path shown;  // the file under shownPath()
    };
    Resource readResource(const std::string& name, const std::string& type, const std::string& directory,
                          size_t cap) const;
    // readResource's data; a refusal is said in the game's log files (and
    // the platform log), naming the file, why, and `without`: what the game
    // does without it; once for each file and reason (firstToSay).
    std::optional<Data> loadResource(const std::string& name, const std::string& type, const std::string& directory,
                                     size_t cap, std::string_view without) const;
    // True the first time it is asked for the bundle's file `shown` (as
    // the log names it) with `problem`: what the bundle holds unusable is
    // said once, by the start-up lines or by the reader that meets it
    // first, and again only for another problem.
    bool firstToSay(const std::filesystem::path& shown, const std::string& problem) const;
    // Caps that fit what bundles carry: configuration files are small.
    static constexpr size_t kMaxSettingsFileSize = size_t(1) << 20;
    static constexpr size_t kMaxPageFileSize = size_t(16) << 20;

    // A localized text from the table "<table>.strings" ("Localizable" when
    // `table` is empty): a property list (XML or binary) holding a dictionary
    // of texts, read from the first "<language>.lproj" folder of the bundle
    // that has the table, the languages being preferredLanguages() and then
    // "Base". A key the table lacks, or a table that is missing or not such a
    // dictionary, gives `value`, or the key itself when `value` is empty (as
    // the platform answers).
    std::string localizedStringForKey(const std::string& key, const std::string& value,
                                      const std::string& table = "") const;
    // From the environment: each entry of LANGUAGE (colon-separated), then
    // LANG; "zh_CN.UTF-8" gives "zh_CN" and then "zh". "C" and "POSIX" give none.
    static std::vector<std::string> preferredLanguages();

    // Re-reads the Info.plist (after a test rewrote it) and forgets the
    // string tables read so far.
    void reload();

private:
    explicit NSBundle(std::filesystem::path path);
    const Value& stringTable(const std::string& table) const;

    std::filesystem::path path_;
    std::filesystem::path shownPath_;  // set before the bundle is shared
    Value info_;
    mutable std::mutex tablesMutex_;  // guards tables_
    // Tables read so far, by language list and table name.
    mutable std::map<std::string, Value> tables_;
    mutable std::mutex saidMutex_;  // guards said_
    mutable std::map<std::filesystem::path, std::string> said_;  // the problem said of each file
};
