/*
 * Passes the channel adapter's calls on to ZorviaSDK, or to CXRMessage for a toast, and keeps no
 * state of its own. Most calls keep their name and arguments; the login is the exception. Its
 * window opens through loadLoginViewForGameCheck, and the verdict that follows arrives as
 * acceptGameLogin or refuseGameLogin. installZorviaSDKForwarder() puts an instance where
 * ZorviaServices::current() finds it.
 */
#include "aggregator/zorvia/ZorviaSDKForwarder.h"

#include "usercenter/core/CXRMessage.h"
#include "usercenter/core/ZVLoginVC.h"
#include "usercenter/core/ZorviaSDK.h"

// Failure codes pass through the forwarder unconverted, so both sides must use the same numbers.
// Changing -100 or -101 on one side alone stops the build here.
static_assert(ZVLoginVC::kCancelled == ZorviaServices::kLoginCancelled, "one code for a closed login window");
static_assert(ZVLoginVC::kNotKept == ZorviaServices::kLoginNotKept, "one code for a login not kept");

void ZorviaSDKForwarder::didFinishLaunching() { ZorviaSDK::didFinishLaunching(); }

// The aggregator checks every login with its server before the game hears it.
void ZorviaSDKForwarder::loadLoginViewResultSuccess(LoginSuccess success, LoginFailure failed) {
    ZorviaSDK::loadLoginViewForGameCheck(std::move(success), std::move(failed));
}

// The result has to go back to the caller: the login's failure block is not told when the device
// could not keep it.
bool ZorviaSDKForwarder::loginStands() { return ZorviaSDK::acceptGameLogin(); }

void ZorviaSDKForwarder::loginRefused() { ZorviaSDK::refuseGameLogin(); }

void ZorviaSDKForwarder::LoginOut() { ZorviaSDK::LoginOut(); }

void ZorviaSDKForwarder::SetUserInfoDataWithRoleId(const std::string& roleId, const std::string& roleName,
                                                   const std::string& roleLevel, const std::string& zoneId,
                                                   const std::string& zoneName, const std::string& attach,
                                                   std::function<void(int)> block) {
    // The block was taken by value and is moved on, so it is not to be used here after this call.
    ZorviaSDK::SetUserInfoDataWithRoleId(roleId, roleName, roleLevel, zoneId, zoneName, attach, std::move(block));
}

void ZorviaSDKForwarder::loadToPayVCWithroleid(const std::string& roleid, const std::string& money,
                                               const std::string& serverid, const std::string& productName,
                                               const std::string& productDesc, const std::string& attach,
                                               PaySuccess success, PayFailure faild) {
    ZorviaSDK::loadToPayVCWithroleid(roleid, money, serverid, productName, productDesc, attach, std::move(success),
                                     std::move(faild));
}

void ZorviaSDKForwarder::application_handleOpenURL(UIApplication& app, const NSURL& url) {
    ZorviaSDK::application_handleOpenURL(app, url);
}

void ZorviaSDKForwarder::application_openURL_sourceApplication_annotation(UIApplication& app, const NSURL& url,
                                                                          const std::string& sourceApplication,
                                                                          const Value& annotation) {
    ZorviaSDK::application_openURL_sourceApplication_annotation(app, url, sourceApplication, annotation);
}

void ZorviaSDKForwarder::application_openURL_options(UIApplication& app, const NSURL& url, const Value& options) {
    ZorviaSDK::application_openURL_options(app, url, options);
}

unsigned long ZorviaSDKForwarder::application_supportedInterfaceOrientationsForWindow(
    UIApplication& app, const std::shared_ptr<UIWindow>& window) {
    return ZorviaSDK::application_supportedInterfaceOrientationsForWindow(app, window);
}

void ZorviaSDKForwarder::showMessage(const std::string& message) { CXRMessage::showMessage(message); }

// A second call replaces the instance. A caller still holding the earlier one keeps it alive, and
// it forwards to the same facade.
void installZorviaSDKForwarder() { ZorviaServices::install(std::make_shared<ZorviaSDKForwarder>()); }
