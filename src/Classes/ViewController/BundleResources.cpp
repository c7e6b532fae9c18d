#include "Classes/ViewController/BundleResources.h"

#include <filesystem>
#include <optional>

#include "logging/VLLog.h"
#include "platform/foundation/NSBundle.h"

namespace bundleresources {
namespace {

namespace fs = std::filesystem;

// Images are looked up in the SDK's bundle only when it holds something.
std::optional<Lack> sdkImages(const NSBundle& bundle) {
    const char* without = "the user centre's icons (盒子, 消息, 客服, 预约, the tab bar) are blank, the floating "
                          "button is a plain blue disc, and the user-centre and agreement pages draw no \"<\" back "
                          "arrow (a tap where it would be still goes back)";
    fs::path folder = bundle.bundlePath() / "ZVSDK.bundle";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Lack{"ZVSDK.bundle", without, {}};
    fs::directory_iterator it(folder, ec);
    if (ec) return Lack{"ZVSDK.bundle", without, "cannot be read (" + ec.message() + ")"};
    if (it == fs::directory_iterator()) return Lack{"ZVSDK.bundle", without, {}};
    return std::nullopt;
}

// A configuration file, judged as its reader reads it (within the same cap).
std::optional<Lack> settingsFile(const NSBundle& bundle, const char* name, const char* type, const char* directory,
                                 size_t cap, std::string without) {
    std::string shown = std::string(directory) + (*directory ? "/" : "") + name + "." + type;
    auto file = bundle.readResource(name, type, directory, cap);
    if (!file.present) return Lack{shown, std::move(without), {}};
    if (!file.data) return Lack{shown, std::move(without), file.problem};
    return std::nullopt;
}

std::optional<Lack> pickerTexts(const NSBundle& bundle) {
    const char* without = "the photo picker shows its texts' keys (its title reads \"title\")";
    auto korvel = bundle.pathForResource("Korvel", "bundle");
    std::error_code ec;
    if (!korvel || !fs::is_directory(*korvel, ec)) return Lack{"Korvel.bundle", without};
    if (!fs::is_regular_file(*korvel / "Base.lproj/PKImagePicker.strings", ec))
        return Lack{"Korvel.bundle/Base.lproj/PKImagePicker.strings", without};
    return std::nullopt;
}

// Where the user-centre SDK looks for it: the bundle, then the SDK's bundle.
std::optional<Lack> publisherKeys(const NSBundle& bundle) {
    const char* without = "the user centre sends empty game keys (ZORVIA_APPKEY, ZORVIA_GAMEID, ZORVIA_APPID, "
                          "ZORVIA_AGENT) and takes its server addresses from Info.plist only";
    const char* directory = bundle.hasResource("ZV", "plist") ? "" : "ZVSDK.bundle";
    if (*directory && !bundle.hasResource("ZV", "plist", directory)) return Lack{"ZV.plist", without, {}};
    return settingsFile(bundle, "ZV", "plist", directory, NSBundle::kMaxSettingsFileSize, without);
}

std::optional<Lack> plugins(const NSBundle& bundle) {
    return settingsFile(bundle, "relayPlugins", "cfg", "", NSBundle::kMaxSettingsFileSize,
                        "the aggregator loads no plug-ins (no prompt when a channel refuses a login)");
}

std::optional<Lack> fileTypes(const NSBundle& bundle) {
    return settingsFile(bundle, "nativefiles", "json", "Data", kMaxFileTableSize,
                        "local:// answers each file with the MIME type of its extension");
}

// Only when Info.plist names one: a file that is not there trusts nothing more.
std::optional<Lack> extraTrust(const NSBundle& bundle) {
    std::string named = bundle.objectForInfoDictionaryKey("KorvelExtraCAFile").stringOr("");
    if (named.empty()) return std::nullopt;
    fs::path file = fs::path(named).is_absolute() ? fs::path(named) : bundle.bundlePath() / named;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return std::nullopt;
    return Lack{named + " (KorvelExtraCAFile)", "HTTPS to servers whose certificates only those CAs sign fails", {}};
}

}  // namespace

std::vector<Lack> lacking(const NSBundle& bundle) {
    std::vector<Lack> out;
    for (auto check : {sdkImages, pickerTexts, publisherKeys, plugins, fileTypes, extraTrust})
        if (auto lack = check(bundle)) out.push_back(std::move(*lack));
    return out;
}

void logLacking() {
    auto& bundle = NSBundle::mainBundle();
    std::string shown = bundle.shownPath().string();
    for (auto& lack : lacking(bundle)) {
        if (lack.problem.empty())
            VLLogWarn("the bundle %s has no %s: %s", shown.c_str(), lack.what.c_str(), lack.without.c_str());
        else
            VLLogWarn("the bundle %s has a %s that %s: %s", shown.c_str(), lack.what.c_str(), lack.problem.c_str(),
                      lack.without.c_str());
    }
}

}  // namespace bundleresources
