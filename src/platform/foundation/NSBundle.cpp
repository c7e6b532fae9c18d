/*
 * Gives access to one folder of resources: its Info.plist, its files and its localized string
 * tables. Construction runs reload, which fills the settings; later reads go to disk, except
 * string tables, which are cached per list of languages. loadResource wraps readResource and logs
 * a refusal once through firstToSay, while localizedStringForKey goes through stringTable to
 * preferredLanguages and pathForResource. One process-wide bundle is kept under its own mutex, and
 * each bundle guards its table cache and its record of logged problems with separate mutexes.
 */
#include "platform/foundation/NSBundle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/foundation/BinaryPlist.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"

namespace fs = std::filesystem;

namespace {
// Guards the main slot and the list of retired bundles. It is held while a main bundle is
// constructed and is not recursive, so nothing reached from reload may call mainBundle.
std::mutex gMainMutex;
// Never destroyed: threads of the queues may still read the bundle while
// the process exits.
std::shared_ptr<NSBundle>& mainSlot() {
    static auto* slot = new std::shared_ptr<NSBundle>();
    return *slot;
}

// The dictionary of the Info.plist `file` into `info`; else why it gives
// none. Read within the property lists' cap: a larger file is refused from
// its size, unread.
std::optional<std::string> readInfo(const fs::path& file, Value& info) {
    // 32 MiB, 33554432 bytes: a change of the shared cap stops the build here.
    static_assert(binaryplist::kMaxFileSize == size_t(32) << 20);
    auto read = files::readCapped(file, binaryplist::kMaxFileSize);
    if (!read) return files::refusalOf(file, read, binaryplist::kMaxFileSize);
    // The reasons are predicates without a subject, because callers put the path in front: "<path>
    // is empty" or "<path>, which is empty".
    if (read.data.empty()) return "is empty";
    auto v = Value::fromPlist(read.data);
    if (!v) return "is not a property list, or a damaged one";
    if (!v->isDict()) return "holds no dictionary";
    // Written only on success, so a refused file leaves the caller's value as it was.
    info = std::move(*v);
    return std::nullopt;
}
}  // namespace

NSBundle::NSBundle(std::filesystem::path path) : path_(std::move(path)) { reload(); }

// Clearing the cache destroys the values that stringTable returned references to, so none may
// still be in use across this call.
void NSBundle::reload() {
    {
        std::lock_guard lock(tablesMutex_);
        tables_.clear();
    }
    // Emptied first, so that a missing or refused Info.plist leaves an empty dictionary and not
    // the settings of the previous load.
    info_ = Value(Value::Dictionary{});
    // A bundle without Info.plist is fine (resource bundles have none); one
    // whose Info.plist cannot be used starts without its settings, so say so.
    fs::path file = path_ / "Info.plist";
    if (!files::exists(file)) return;
    if (auto why = readInfo(file, info_))
        NSLog("NSBundle: ignoring %s, which %s; the bundle has no identifier or settings", file.c_str(), why->c_str());
}

std::optional<std::string> NSBundle::infoPlistProblem(const std::filesystem::path& folder) {
    fs::path file = folder / "Info.plist";
    std::error_code ec;
    // Looks at the link itself: a dangling link still counts as existing here and gets its own
    // message below, where fs::exists follows it.
    auto status = fs::symlink_status(file, ec);
    if (!fs::exists(status)) return file.string() + " does not exist";
    if (fs::is_symlink(status) && !fs::exists(file, ec))
        return file.string() + " is a link to " + fs::read_symlink(file, ec).string() + ", which does not exist";
    if (fs::is_directory(file, ec)) return file.string() + " is a folder, not a file";
    Value info;
    if (auto why = readInfo(file, info)) return file.string() + " " + *why;
    return std::nullopt;
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::filesystem::path& path) {
    if (!files::isDirectory(path)) return nullptr;
    // Made absolute so that a later change of the working directory does not move the bundle.
    return std::shared_ptr<NSBundle>(new NSBundle(std::filesystem::absolute(path)));
}

NSBundle& NSBundle::mainBundle() {
    std::lock_guard lock(gMainMutex);
    auto& slot = mainSlot();
    // Without an earlier setMainBundlePath, the working directory at the first call becomes the
    // bundle and stays it.
    if (!slot) slot.reset(new NSBundle(std::filesystem::current_path()));
    return *slot;
}

void NSBundle::setMainBundlePath(const std::filesystem::path& path, const std::filesystem::path& shownAs) {
    std::lock_guard lock(gMainMutex);
    // The old bundle stays alive: references handed out earlier stay valid.
    static auto* retired = new std::vector<std::shared_ptr<NSBundle>>();
    if (mainSlot()) retired->push_back(mainSlot());
    mainSlot().reset(new NSBundle(std::filesystem::absolute(path)));
    // Set after construction, so what reload logs names the real path. An empty shownAs makes
    // shownPath fall back to path_.
    mainSlot()->shownPath_ = shownAs;
}

std::optional<std::filesystem::path> NSBundle::pathForResource(const std::string& name, const std::string& type,
                                                               const std::string& directory) const {
    // An empty name would otherwise look up the folder itself, or a bare ".png" for type "png".
    if (name.empty()) return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    std::filesystem::path folder = directory.empty() ? path_ : path_ / directory;
    auto p = files::confine(folder, file);
    if (!p || !files::exists(*p)) return std::nullopt;
    return p;
}

bool NSBundle::hasResource(const std::string& name, const std::string& type, const std::string& directory) const {
    if (name.empty()) return false;
    std::string file = type.empty() ? name : name + "." + type;
    return files::exists((directory.empty() ? path_ : path_ / directory) / file);
}

// Three outcomes: present false when nothing is there, present with a problem, or present with
// data. The shown path is filled in for each of them.
NSBundle::Resource NSBundle::readResource(const std::string& name, const std::string& type,
                                          const std::string& directory, size_t cap) const {
    Resource out;
    std::string file = type.empty() ? name : name + "." + type;
    fs::path folder = directory.empty() ? path_ : path_ / directory;
    out.shown = shownPath() / (directory.empty() ? fs::path(file) : fs::path(directory) / file);
    if (name.empty()) return out;
    // Confined as pathForResource is: a link that leads out of the folder
    // (to /proc/self/pagemap, say) names nothing of the bundle's.
    auto examined = files::examineInside(folder, file, directory.empty() ? "the bundle" : directory, files::Want::file,
                                         cap);
    if (examined.missing()) return out;
    out.present = true;
    if (!examined.usable()) {
        out.problem = examined.why;
        return out;
    }
    // The file may change after it was examined, so the cap is applied again and a refusal here is
    // reported the same way.
    auto read = files::readCapped(folder / file, cap);
    if (!read) out.problem = files::refusalOf(folder / file, read, cap);
    else out.data = std::move(read.data);
    return out;
}

// Keeps only the latest problem per path: "is empty", "is empty", "is damaged", "is empty" answers
// true, false, true, true.
bool NSBundle::firstToSay(const std::filesystem::path& shown, const std::string& problem) const {
    std::lock_guard lock(saidMutex_);
    auto [it, added] = said_.emplace(shown, problem);
    if (added) return true;
    if (it->second == problem) return false;
    it->second = problem;
    return true;
}

std::optional<Data> NSBundle::loadResource(const std::string& name, const std::string& type,
                                           const std::string& directory, size_t cap, std::string_view without) const {
    Resource r = readResource(name, type, directory, cap);
    // firstToSay comes last because it records the problem: it must run only when there is one to
    // log. An absent resource gives nullopt silently.
    if (r.present && !r.data && firstToSay(r.shown, r.problem))
        PlatformLog::toGameLog(strings::format("NSBundle: ignoring %s, which %s; %.*s", r.shown.c_str(),
                                               r.problem.c_str(), int(without.size()), without.data()));
    // A member of a local is not moved implicitly; without the move the bytes would be copied.
    return std::move(r.data);
}

std::filesystem::path NSBundle::shownPath() const { return shownPath_.empty() ? path_ : shownPath_; }

// Swaps the bundle's folder for the shown one, comparing whole components. With path_ "/opt/g"
// shown as "/game", "/opt/g/img/a.png" becomes "/game/img/a.png", while "/opt/g2/a.png" comes back
// unchanged.
std::filesystem::path NSBundle::shown(const std::filesystem::path& path) const {
    if (shownPath_.empty()) return path;
    auto [b, p] = std::mismatch(path_.begin(), path_.end(), path.begin(), path.end());
    if (b != path_.end()) return path;
    fs::path out = shownPath_;
    for (; p != path.end(); ++p) out /= *p;
    return out;
}

// Most wanted first, each locale followed by its bare language, without duplicates. LANGUAGE
// "pt_BR:de" with LANG "de_DE.UTF-8" gives pt_BR, pt, de, de_DE.
std::vector<std::string> NSBundle::preferredLanguages() {
    std::vector<std::string> out;
    auto add = [&out](std::string locale) {
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX") return;
        for (auto& name : {locale, locale.substr(0, locale.find('_'))})
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    };
    if (const char* language = std::getenv("LANGUAGE"))
        for (auto& piece : strings::split(language, ":")) add(piece);
    if (const char* lang = std::getenv("LANG")) add(lang);
    return out;
}

const Value& NSBundle::stringTable(const std::string& table) const {
    auto languages = preferredLanguages();
    languages.push_back("Base");
    // The languages are part of the key, so a changed environment makes a new entry instead of
    // answering from the old one.
    std::string cacheKey = strings::join(languages, ":") + "/" + table;
    // Held through the file read, so two threads asking for the same table load it once.
    std::lock_guard lock(tablesMutex_);
    if (auto it = tables_.find(cacheKey); it != tables_.end()) return it->second;
    Value found;
    for (auto& language : languages) {
        auto path = pathForResource(table, "strings", language + ".lproj");
        if (!path) continue;
        auto read = files::readCapped(*path, binaryplist::kMaxFileSize);
        // A table that cannot be used leaves found null, and the search still ends here. The null
        // is cached too, so the file is not tried again until reload.
        if (auto v = read ? Value::fromPlist(read.data) : std::nullopt; v && v->isDict()) found = std::move(*v);
        break;  // the first folder with the table answers, as on the platform
    }
    return tables_.emplace(cacheKey, std::move(found)).first->second;
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
    // An entry that is not a string counts as missing, while an empty string in the table is
    // returned as it is.
    if (const std::string* text = stringTable(table.empty() ? "Localizable" : table)[key].getString()) return *text;
    return value.empty() ? key : value;
}
