/*
 * Joins the game's calls to the login window, the payment screen, the floating button and the
 * server requests. The state they share is in ShareVale: the launch reply sets the update fields
 * there, openLogin reads them before it presents the window, and a login that stands is recorded
 * there until LoginOut ends it. Both login entries run through openLogin and differ in when the
 * game hears of the login: after it stands, or while the window still waits for the game's
 * verdict. The three open-URL entries share one handler, which sorts links into payment returns
 * and quick logins.
 */
#include "usercenter/core/ZorviaSDK.h"

#include "logging/VLLog.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "usercenter/core/CXRHelperBtn.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVExternal.h"
#include "usercenter/core/ZVLoginAPI.h"
#include "usercenter/core/ZVLoginVC.h"
#include "usercenter/core/ZVPayVC.h"

namespace {

// Shows the server's message, or a built-in text when that is empty. The URL is copied into the
// click block, so a later change in ShareVale does not alter an alert already on screen; with an
// empty URL the button opens nothing.
void showUpdateAlert() {
    auto& share = ShareVale::sharedInstance();
    std::string message = share.updateMessage.empty() ? std::string("发现新版本，请更新后再登录") : share.updateMessage;
    auto alert = std::make_shared<UIAlertView>("更新提示", message);
    alert->addButtonWithTitle("立即更新");
    std::string url = share.updateURL;
    alert->clickBlock = [url](long) {
        if (!url.empty()) ZVExternal::openURL(url);
    };
    alert->show();
}

// Every open-URL road of the platform ends here.
void handleOpenURL(const NSURL& url) {
    // The scheme carries the game's ID at its end, so links meant for another game are dropped
    // here. Both sides are lowered because URL schemes do not depend on case.
    std::string expected = "ZorviaPaylinkScheme" + ShareVale::sharedInstance().gameID();
    if (strings::toLower(url.scheme()) != strings::toLower(expected)) return;
    const std::string& host = url.host();
    if (host == "payreturn") {
        ZVPayPlug::processOrderWithPaymentResult(url);
        return;
    }
    if (host.find("ZOR_QUICK") == std::string::npos) return;
    // "...ZOR_QUICK&<name>&<password>": the parts after the marker.
    auto parts = strings::split(host, "&");
    // The marker need not be in the first part, so its index is searched for. The loop ends on a
    // match, since the host was just found to contain the marker and the marker has no "&" to be
    // split at.
    size_t marker = 0;
    while (marker < parts.size() && parts[marker].find("ZOR_QUICK") == std::string::npos) ++marker;
    // Two parts must follow the marker. "ZOR_QUICK&tom&abc" gives marker 0 and 3 parts, and 2 >= 3
    // is false, so it goes on; "ZOR_QUICK&tom" gives 2 parts and is ignored.
    if (marker + 2 >= parts.size()) {
        NSLog("ZorviaSDK: quick login without a name and password, ignored");
        return;
    }
    // Decoding comes after the split, so an encoded "%26" inside a name or password becomes "&"
    // without being taken for a separator.
    std::string name = strings::percentDecode(parts[marker + 1]);
    std::string password = strings::percentDecode(parts[marker + 2]);
    if (name.empty()) {
        NSLog("ZorviaSDK: quick login without a name, ignored");
        return;
    }
    // The account goes to the login window alone: nothing of a login is kept before it stands.
    ShareVale::sharedInstance().setPassword(password);
    // Posted after the password is set, because the notification carries the account name alone.
    NSNotificationCenter::defaultCenter().postNotificationName(kSendQuickLoginNotification, nullptr,
                                                              Value::dict({{kQuickLoginAccountKey, name}}));
}

}  // namespace

void ZorviaSDK::didFinishLaunching() {
    // The reply comes through a block. A failed request leaves the update fields as they were, so
    // by itself it does not stop a login.
    ZVLoginAPI::requestSdkInfo([](std::optional<SdkInfoResult> info) {
        auto& share = ShareVale::sharedInstance();
        if (!info) {
            VLLogWarn("ZorviaSDK: the SDK information request failed");
            return;
        }
        share.needsUpdate = info->needsUpdate;
        share.updateURL = info->updateURL;
        share.updateMessage = info->updateMessage;
        if (share.needsUpdate) showUpdateAlert();
    });
}

namespace {

// The four values the game gets of a login.
void tell(const ZorviaSDK::LoginSuccess& success, const LoginResult& result) {
    // A reply without a user name falls back to the one held in ShareVale, so the game still gets
    // a name whenever one is known there.
    std::string userName = result.userName.empty() ? ShareVale::sharedInstance().userName() : result.userName;
    if (success) success(result.loginTime, userName, result.sign, result.rzStatus);
}

// A login stood (kept by the login screen): the process knows it, and the
// floating button shows.
void loggedIn(const LoginResult& result, const ZorviaSDK::LoginFailure& failed) {
    // The shared state is filled before the button is attached and shown. The button gets the
    // game's failure block even when `isHideSuspend` keeps it from being shown here.
    auto& share = ShareVale::sharedInstance();
    share.isLogin = true;
    share.loginTime = result.loginTime;
    share.iosWapBoxUrl = result.iosWapBoxUrl;
    share.loginResult = std::make_shared<LoginResult>(result);
    CXRHelperBtn::sharedButton()->attachLogin(failed);
    if (!share.isHideSuspend) CXRHelperBtn::show();
}

// Common path of both login entries. While an update is required no window opens: the game gets
// -10 and the player sees the update alert again.
void openLogin(ZorviaSDK::LoginSuccess success, ZorviaSDK::LoginFailure failed, bool gameChecks) {
    auto& share = ShareVale::sharedInstance();
    if (share.needsUpdate) {
        if (failed) failed(-10, "SDK需要更新");
        showUpdateAlert();
        return;
    }
    ZVLoginVC::HandOn handOn;
    // Left empty unless the game checks logins itself. When set, it tells the game of the login
    // before that login stands.
    if (gameChecks) handOn = [success](const LoginResult& result) { tell(success, result); };
    auto vc = ZVLoginVC::present(
        [success, failed, gameChecks](const LoginResult& result) {
            loggedIn(result, failed);
            // With a game check the hand-on block has already reported this login, so telling the
            // game here would report it twice.
            if (!gameChecks) tell(success, result);
        },
        [success, failed](int64_t code, const std::string& message) {
            auto& share = ShareVale::sharedInstance();
            // Closed while a login stands (Login tapped again): that login
            // goes on, and the game hears it again rather than a failure.
            if (code == ZVLoginVC::kCancelled && share.isLogin) {
                // The values come from ShareVale, as closing the window brings no login result.
                // Any other code, or a cancel with no login standing, goes to `failed`.
                if (success) success(share.loginTime, share.userName(), share.token(), share.isRz());
                return;
            }
            if (failed) failed(int(code), message);
        },
        std::move(handOn));
    vc->logInAutomatically();
}

}  // namespace

void ZorviaSDK::loadLoginViewResultSuccess(LoginSuccess success, LoginFailure failed) {
    openLogin(std::move(success), std::move(failed), false);
}

void ZorviaSDK::loadLoginViewForGameCheck(LoginSuccess handedOn, LoginFailure failed) {
    openLogin(std::move(handedOn), std::move(failed), true);
}

// A waiting login takes precedence, and its result is returned. With none waiting the answer is
// whether a login already stands, which covers a login heard again after the window was closed.
bool ZorviaSDK::acceptGameLogin() {
    auto vc = ZVLoginVC::current();
    if (vc && vc->isAwaitingGame()) return vc->gameAccepted();
    return ShareVale::sharedInstance().isLogin;
}

bool ZorviaSDK::refuseGameLogin() {
    auto vc = ZVLoginVC::current();
    if (!vc || !vc->isAwaitingGame()) return false;
    vc->gameRefused();
    return true;
}

void ZorviaSDK::LoginOut() {
    // A login awaiting the game's verdict is refused and nothing more is done, so the button and
    // the shared state of an earlier login stay untouched.
    if (refuseGameLogin()) return;
    auto& share = ShareVale::sharedInstance();
    auto button = CXRHelperBtn::sharedButton();
    CXRHelperBtn::hide();
    button->stopOnlineTimer();
    button->destoryWindow();
    // The name and token are read for the report before endLogin() ends the login they belong to.
    // Without a token there is no report, but the local login is still ended.
    if (!share.token().empty()) ZVLoginAPI::reportLogout(share.userName(), share.token());
    share.endLogin();
}

void ZorviaSDK::SetUserInfoDataWithRoleId(const std::string& roleId, const std::string& roleName,
                                          const std::string& roleLevel, const std::string& zoneId,
                                          const std::string& zoneName, const std::string& attach,
                                          std::function<void(int)> block) {
    // `attach` is left out of the check and may be empty; it is sent as "ext". An empty value in
    // any of the other five answers 2 before anything is uploaded.
    if (roleId.empty() || roleName.empty() || roleLevel.empty() || zoneId.empty() || zoneName.empty()) {
        if (block) block(2);
        return;
    }
    Value role = Value::dict({{"roleId", roleId},
                              {"roleName", roleName},
                              {"roleLevel", roleLevel},
                              {"zoneId", zoneId},
                              {"zoneName", zoneName},
                              {"ext", attach}});
    ZVLoginAPI::uploadRole(role, [block](bool ok) {
        if (block) block(ok ? 1 : 0);
    });
}

void ZorviaSDK::loadToPayVCWithroleid(const std::string& roleid, const std::string& money, const std::string& serverid,
                                      const std::string& productName, const std::string& productDesc,
                                      const std::string& attach, PaySuccess success, PayFailure faild) {
    ZVPayOrder order{roleid, money, serverid, productName, productDesc, attach};
    ZVPayVC::present(order, std::move(success), std::move(faild));
}

void ZorviaSDK::application_handleOpenURL(UIApplication&, const NSURL& url) { handleOpenURL(url); }

void ZorviaSDK::application_openURL_sourceApplication_annotation(UIApplication&, const NSURL& url, const std::string&,
                                                                 const Value&) {
    handleOpenURL(url);
}

void ZorviaSDK::application_openURL_options(UIApplication&, const NSURL& url, const Value&) { handleOpenURL(url); }

unsigned long ZorviaSDK::application_supportedInterfaceOrientationsForWindow(UIApplication&,
                                                                              const std::shared_ptr<UIWindow>&) {
    // The entries are matched by parts of their names: "UIInterfaceOrientationLandscapeLeft" sets
    // landscape, "UIInterfaceOrientationPortraitUpsideDown" sets portrait. Entries that are not
    // text are skipped.
    const Value& entries = NSBundle::mainBundle().objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
    bool portrait = false, landscape = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string* s = entries[i].getString();
        if (!s) continue;
        if (strings::contains(*s, "Left") || strings::contains(*s, "Right")) landscape = true;
        else if (strings::contains(*s, "Portrait")) portrait = true;
    }
    // Both kinds give 26 and portrait alone 2. Everything else gives 24, so a list that is empty
    // or has no known entry means landscape.
    if (portrait && landscape) return UIInterfaceOrientationMaskAllButUpsideDown;
    if (portrait) return UIInterfaceOrientationMaskPortrait;
    return UIInterfaceOrientationMaskLandscape;
}
