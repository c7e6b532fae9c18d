/*
 * Prepares a login test and plays the player in it. StandIns seeds one account and starts both
 * servers, infoFor merges their settings into one Info.plist value, and writeBundle puts that
 * value and the other configuration files on disk for a game to start from. Once a game is running
 * in the same process, loginThroughScreen works its login screen. Keys and ids repeat across these
 * steps, so a change to one has to be made in its twin too.
 */
#include "LoginRoadSupport.h"

#include <iostream>

#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UITextField.h"
#include "support/TestSupport.h"
#include "usercenter/core/ZVLoginVC.h"

namespace roadtest {

namespace {

// The same "k3y" is written to ZV.plist by writeBundle.
standin::UserCentreStandin::Options userCentreOptions() {
    standin::UserCentreStandin::Options o;
    o.appKey = "k3y";
    return o;
}

std::string plist(const Value& v) {
    auto bytes = v.toXMLPlist();
    return std::string(bytes.begin(), bytes.end());
}

// The order of the && chain matters: a null field stops it before the dereference, and the tap has
// to give the field focus first, since insertText is told no target.
bool typeInto(const std::shared_ptr<UIView>& field, const std::string& text) {
    return field && uitest::tapView(*field) && field->isFirstResponder() && uitest::insertText(text);
}

}  // namespace

StandIns::StandIns() : userCentre(userCentreOptions()) {
    standin::UserCentreStandin::Account account;
    account.password = kPassword;
    account.nickName = "玩家一";
    userCentre.addAccount(kPlayer, account);
}

// If the aggregator fails to start, the user centre is not started at all.
bool StandIns::start() { return aggregator.start() && userCentre.start(); }

Value infoFor(StandIns& s) {
    Value info = s.aggregator.infoPlistSettings();
    Value uc = s.userCentre.infoPlistSettings();
    // On a shared key the user centre's value replaces the aggregator's, and the fixed entries set
    // below replace both.
    for (auto& key : uc.keys()) info.set(key, uc[key]);
    info.set("CFBundleIdentifier", "com.example.loginroad");
    info.set("CFBundleShortVersionString", "1.2.0");
    info.set("RELAY_PRODUCT_CODE", "P100");
    info.set("RELAY_PRODUCT_KEY", "abcdefgh12345");
    info.set("KL_URL", "local://game/");
    info.set("UISupportedInterfaceOrientations", Value::array({"UIInterfaceOrientationPortrait"}));
    return info;
}

void writeBundle(const std::filesystem::path& dir, const Value& info, const std::string& page, bool withProduct) {
    Value channel = Value::dict({{"channel_type", "977"}, {"checkkey", kCheckKey}});
    // A local value to edit, since `info` is const and the product entries may have to come out.
    Value settings = info;
    if (withProduct) {
        channel.set("product_code", "P100");
        channel.set("product_key", "abcdefgh12345");
    } else {
        settings.remove("RELAY_PRODUCT_CODE");
        settings.remove("RELAY_PRODUCT_KEY");
    }
    testsupport::writeFile(dir / "Info.plist", plist(settings));
    testsupport::writeFile(dir / "ZV.plist", plist(Value::dict({{"ZORVIA_APPKEY", "k3y"},
                                                                {"ZORVIA_GAMEID", "1001"},
                                                                {"ZORVIA_APPID", "88"},
                                                                {"ZORVIA_AGENT", "977"}})));
    testsupport::writeFile(dir / "relayChannel.cfg", plist(channel));
    testsupport::writeFile(dir / "relayPlugins.cfg",
                           plist(Value::array({Value::dict({{"name", "prompt"}, {"managerName", "LoginDisablePrompt"}})})));
    testsupport::writeFile(dir / "Data" / "index.html", page);
}

bool loginThroughScreen(const std::string& account, const std::string& password) {
    if (!testsupport::waitFor([] { return ZVLoginVC::current() != nullptr; })) {
        std::cerr << "no login screen\n";
        return false;
    }
    auto vc = ZVLoginVC::current();
    if (!typeInto(vc->accountField(), account) || !typeInto(vc->passwordField(), password)) {
        std::cerr << "the login screen's fields take no text\n";
        return false;
    }
    if (!uitest::tapButton("登录")) {
        std::cerr << "no login button\n";
        return false;
    }
    // True means the button was tapped, not that the login succeeded; the caller has to wait for
    // the outcome.
    return true;
}

}  // namespace roadtest
