#include "Classes/ViewController/BundleResources.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "logging/VLLog.h"
#include "platform/foundation/BinaryPlist.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/UIImage.h"

namespace bundleresources {
namespace {

namespace fs = std::filesystem;

// The lack of `what` as examined: nothing when it is usable.
std::optional<Lack> lackOf(const files::Examined& examined, std::string what, std::string without) {
    if (examined.usable()) return std::nullopt;
    return Lack{std::move(what), std::move(without), examined.why};
}

const char* kWithoutSDKImages = "the user centre's icons (盒子, 消息, 客服, 预约, the tab bar) are blank, the floating "
                                "button is a plain blue disc, and the user-centre and agreement pages draw no \"<\" "
                                "back arrow (a tap where it would be still goes back)";

// What the user centre draws without one of its images.
std::string withoutSDKImage(const std::string& name) {
    if (strings::hasPrefix(name, "ZV_float@")) return "the floating button is a plain blue disc";
    if (strings::hasPrefix(name, "ZV_nav_back@"))
        return "the user-centre and agreement pages draw no \"<\" back arrow (a tap where it would be still goes back)";
    return "the user centre draws nothing where it shows this image";
}

// Images are looked up in the SDK's bundle (wherever a link leads) only
// when it holds something; each image there is read as a file within the
// images' cap.
std::vector<Lack> sdkImages(const NSBundle& bundle) {
    fs::path folder = bundle.bundlePath() / "ZVSDK.bundle";
    auto examined = files::examine(folder, files::Want::folder);
    if (!examined.usable()) return {Lack{"ZVSDK.bundle", kWithoutSDKImages, examined.why}};
    std::vector<std::string> images;
    bool empty = true;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        empty = false;
        std::string name = it->path().filename().string();
        if (strings::toLower(it->path().extension().string()) == ".png") images.push_back(name);
    }
    if (ec) return {Lack{"ZVSDK.bundle", kWithoutSDKImages, "cannot be read (" + ec.message() + ")"}};
    if (empty) return {Lack{"ZVSDK.bundle", kWithoutSDKImages, {}}};
    std::sort(images.begin(), images.end());
    std::vector<Lack> out;
    for (auto& name : images)
        if (auto lack = lackOf(files::examine(folder / name, files::Want::file, UIImage::kMaxFileSize),
                               "ZVSDK.bundle/" + name, withoutSDKImage(name)))
            out.push_back(std::move(*lack));
    return out;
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

// Read as the photo picker reads it: the resource bundle confined to the
// bundle, its texts to its Base.lproj.
std::optional<Lack> pickerTexts(const NSBundle& bundle) {
    const char* without = "the photo picker shows its texts' keys (its title reads \"title\")";
    auto korvel = files::examineInside(bundle.bundlePath(), "Korvel.bundle", "the bundle", files::Want::folder);
    if (!korvel.usable()) return Lack{"Korvel.bundle", without, korvel.why};
    return lackOf(files::examineInside(bundle.bundlePath() / "Korvel.bundle/Base.lproj", "PKImagePicker.strings",
                                       "Base.lproj", files::Want::file, binaryplist::kMaxFileSize),
                  "Korvel.bundle/Base.lproj/PKImagePicker.strings", without);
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

// Only when Info.plist names one: a file that is not there trusts nothing
// more. Read where it is, as the TLS libraries read it.
std::optional<Lack> extraTrust(const NSBundle& bundle) {
    std::string named = bundle.objectForInfoDictionaryKey("KorvelExtraCAFile").stringOr("");
    if (named.empty()) return std::nullopt;
    fs::path file = fs::path(named).is_absolute() ? fs::path(named) : bundle.bundlePath() / named;
    return lackOf(files::examine(file, files::Want::file), named + " (KorvelExtraCAFile)",
                  "HTTPS to servers whose certificates only those CAs sign fails");
}

}  // namespace

std::vector<Lack> lacking(const NSBundle& bundle) {
    std::vector<Lack> out = sdkImages(bundle);
    for (auto check : {pickerTexts, publisherKeys, plugins, fileTypes, extraTrust})
        if (auto lack = check(bundle)) out.push_back(std::move(*lack));
    return out;
}

void logLacking() {
    auto& bundle = NSBundle::mainBundle();
    std::string shown = bundle.shownPath().string();
    for (auto& lack : lacking(bundle)) {
        if (lack.problem.empty()) {
            VLLogWarn("the bundle %s has no %s: %s", shown.c_str(), lack.what.c_str(), lack.without.c_str());
            continue;
        }
        // Said once, here or by the reader that met it first.
        if (!bundle.firstToSay(bundle.shownPath() / lack.what, lack.problem)) continue;
        VLLogWarn("the bundle %s has an unusable %s, which %s: %s", shown.c_str(), lack.what.c_str(),
                  lack.problem.c_str(), lack.without.c_str());
    }
}

}  // namespace bundleresources
