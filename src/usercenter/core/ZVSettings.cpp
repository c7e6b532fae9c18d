/*
 * Gathers the SDK's settings from two dictionaries, the Info.plist and ZV.plist, into plain
 * strings. fromMainBundle() loads both and passes them to fromDictionaries(), which picks each
 * value and lets addresses through only as http or https with a closing slash. A missing file or
 * key gives empty strings rather than an error, so callers have to expect them.
 */
#include "usercenter/core/ZVSettings.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"

namespace {

std::string withSlash(std::string url) {
    url = strings::trim(url);
    // An empty address stays empty rather than becoming "/", so the emptiness tests elsewhere
    // still work; "host/x" becomes "host/x/".
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

// Only web addresses: a setting such as "file:///" or "javascript:" must
// never become the base of a request or of a page shown in the SDK.
std::string webAddress(const std::string& url, const char* key) {
    // The lower-case copy serves only the test of the scheme; the address is returned in its own
    // case, since paths can depend on it.
    std::string lower = strings::toLower(strings::trim(url));
    if (lower.empty()) return "";
    if (!strings::hasPrefix(lower, "http://") && !strings::hasPrefix(lower, "https://")) {
        NSLog("ZVSettings: %s is not an http(s) address, ignored", key);
        return "";
    }
    return withSlash(url);
}

std::string pick(const Value& info, const Value& zv, const char* key) {
    std::string v = info[key].textValue();
    // A value of blanks in the Info.plist counts as absent, so ZV.plist still gets its turn.
    return strings::trim(v).empty() ? zv[key].textValue() : v;
}

}  // namespace

// Without the test an unset server would give the relative path "sdkapicoupon2/", which no longer
// looks empty to a caller.
std::string ZVSettings::apiBaseURL() const { return serverURL.empty() ? "" : serverURL + "sdkapicoupon2/"; }

std::filesystem::path ZVSettings::zvPlistPath() {
    auto& main = NSBundle::mainBundle();
    if (auto p = main.pathForResource("ZV", "plist")) return *p;
    if (auto p = main.pathForResource("ZV", "plist", "ZVSDK.bundle")) return *p;
    return {};
}

ZVSettings ZVSettings::fromDictionaries(const Value& info, const Value& zv) {
    ZVSettings s;
    s.appKey = zv["ZORVIA_APPKEY"].textValue();
    s.gameID = zv["ZORVIA_GAMEID"].textValue();
    s.appID = zv["ZORVIA_APPID"].textValue();
    s.agent = zv["ZORVIA_AGENT"].textValue();
    s.channelID = info["channel"].textValue();
    if (strings::trim(s.channelID).empty()) s.channelID = s.agent;
    s.serverURL = webAddress(pick(info, zv, "ZORVIA_SERVER_URL"), "ZORVIA_SERVER_URL");
    s.chatURL = webAddress(pick(info, zv, "ZORVIA_CHAT_URL"), "ZORVIA_CHAT_URL");
    return s;
}

ZVSettings ZVSettings::fromMainBundle() {
    Value zv = Value::dict();
    // Where zvPlistPath() finds it: the bundle's folder, then the SDK's bundle.
    auto& bundle = NSBundle::mainBundle();
    const char* without = "the user centre sends empty game keys";
    auto bytes = bundle.loadResource("ZV", "plist", "", NSBundle::kMaxSettingsFileSize, without);
    // The SDK's bundle is tried only when the main folder has no ZV.plist. A file that is there
    // but did not load is not replaced by the other one, so the keys never come silently from a
    // second place.
    if (!bytes && !bundle.hasResource("ZV", "plist"))
        bytes = bundle.loadResource("ZV", "plist", "ZVSDK.bundle", NSBundle::kMaxSettingsFileSize, without);
    if (bytes) {
        auto parsed = Value::fromPlist(*bytes);
        if (parsed && parsed->isDict()) zv = *parsed;
        else NSLog("ZVSettings: ZV.plist is not a dictionary");
    }
    return fromDictionaries(NSBundle::mainBundle().infoDictionary(), zv);
}
