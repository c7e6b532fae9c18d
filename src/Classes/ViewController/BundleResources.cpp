#include "Classes/ViewController/BundleResources.h"

#include <filesystem>
#include <optional>

#include "logging/VLLog.h"
#include "platform/foundation/NSBundle.h"

namespace bundleresources {
namespace {

namespace fs = std::filesystem;

// Images are looked up in the SDK's bundle only when it holds something.
bool nonEmptyFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && !fs::is_empty(folder, ec);
}

std::optional<Lack> sdkImages(const NSBundle& bundle) {
    if (nonEmptyFolder(bundle.bundlePath() / "ZVSDK.bundle")) return std::nullopt;
    return Lack{"ZVSDK.bundle",
                "the user centre's icons (盒子, 消息, 客服, 预约, the tab bar) and the floating button are blank"};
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
    if (bundle.pathForResource("ZV", "plist") || bundle.pathForResource("ZV", "plist", "ZVSDK.bundle"))
        return std::nullopt;
    return Lack{"ZV.plist",
                "the user centre sends empty game keys (ZORVIA_APPKEY, ZORVIA_GAMEID, ZORVIA_APPID, ZORVIA_AGENT) "
                "and takes its server addresses from Info.plist only"};
}

std::optional<Lack> plugins(const NSBundle& bundle) {
    if (bundle.pathForResource("relayPlugins", "cfg")) return std::nullopt;
    return Lack{"relayPlugins.cfg", "the aggregator loads no plug-ins (no prompt when a channel refuses a login)"};
}

std::optional<Lack> fileTypes(const NSBundle& bundle) {
    if (bundle.pathForResource("nativefiles", "json", "Data")) return std::nullopt;
    return Lack{"Data/nativefiles.json", "local:// answers each file with the MIME type of its extension"};
}

// Only when Info.plist names one: a file that is not there trusts nothing more.
std::optional<Lack> extraTrust(const NSBundle& bundle) {
    std::string named = bundle.objectForInfoDictionaryKey("KorvelExtraCAFile").stringOr("");
    if (named.empty()) return std::nullopt;
    fs::path file = fs::path(named).is_absolute() ? fs::path(named) : bundle.bundlePath() / named;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return std::nullopt;
    return Lack{named + " (KorvelExtraCAFile)", "HTTPS to servers whose certificates only those CAs sign fails"};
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
    for (auto& lack : lacking(bundle))
        VLLogWarn("the bundle %s has no %s: %s", bundle.bundlePath().c_str(), lack.what.c_str(), lack.without.c_str());
}

}  // namespace bundleresources
