/*
 * Carries the core's calls to the user-centre SDK and turns the SDK's callbacks into
 * notifications. Calls that need the SDK fetch it through services() and do without it when that
 * gives null. A successful login or a logout goes through RLPCRelayChannelCooperater, which keeps
 * the user and posts; init and pay results and failed logins are posted straight from here. The
 * hasShowLogin flag in RelayChannelHelper ties login() to its later callbacks: while it is set,
 * another login() does nothing. initWithDictionary() stores the configuration that channelCode()
 * consults before it turns to the file.
 */
#include "aggregator/RLPCRelayChannel.h"

#include <sys/stat.h>

#include <exception>

#include "aggregator/ProcessInstance.h"
#include "aggregator/RLPCRelayChannelCooperater.h"
#include "aggregator/RelayChannelConfig.h"
#include "aggregator/RelayNotifications.h"
#include "aggregator/ZorviaServices.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"

namespace {

// Looks the SDK up anew for each call and logs the call's name when there is none. The result can
// be null, so callers test it before use.
std::shared_ptr<ZorviaServices> services(const char* call) {
    auto s = ZorviaServices::current();
    if (!s) NSLog("RLLog:%s: the user-centre SDK is not installed", call);
    return s;
}

void post(const std::string& name, const Value& userInfo) {
    NSNotificationCenter::defaultCenter().postNotificationName(name, nullptr, userInfo);
}

// The channel user is gone (a logout here or in the user centre): the login
// screen may open again, and the core hears of the logout.
void loggedOut() {
    // The flag and the real-name status are reset before loginStateChange() posts, so an observer
    // that calls login() or realNameInfo from the notification already meets the logged-out state.
    auto& h = RelayChannelHelper::sharedInstance();
    h.setHasShowLogin(false);
    h.setRzStatus("0");
    auto& state = RLPCRelayChannelCooperater::defaultCooperater();
    state.setIsLogin(false);
    state.loginStateChange(RLPCRelayChanneLoginNotifyInfo::zhuxiaoInfo());
}

// The player closed the login window: the login screen may open again, and
// the core hears a failed channel login (there is no cancelled result).
void loginCancelled() {
    // Clearing the flag comes before the post, so an observer may call login() again at once. The
    // payload is posted directly because loginStateChange() passes on states 1 and 2 alone and
    // would overwrite the stored user.
    RelayChannelHelper::sharedInstance().setHasShowLogin(false);
    NSNotificationCenter::defaultCenter().postNotificationName(kRlpcRCLoginNotification, nullptr,
                                                              Value::dict({{"error", -1}, {"msg", "login cancel"}}));
}

// The server granted a login the device could not keep: the login screen
// stays up for another try, and the core hears a failed channel login.
void loginNotKept() {
    // hasShowLogin stays set here, unlike in loginCancelled(), so login() keeps returning early
    // while the screen is still up.
    NSNotificationCenter::defaultCenter().postNotificationName(kRlpcRCLoginNotification, nullptr,
                                                              Value::dict({{"error", -1}, {"msg", "login not kept"}}));
}

// The user-centre SDK must not take the caller down with it.
template <class F>
void guarded(const char* call, F f) {
    try {
        f();
    } catch (const std::exception& e) {
        NSLog("%s,%s", call, e.what());
    } catch (...) {
        // Catches what does not derive from std::exception, which would otherwise still reach the
        // caller.
        NSLog("%s,%s", call, "unknown exception");
    }
}

}  // namespace

// The reference stays valid because ProcessInstance holds the object; it must not be kept across
// replaceDefaultForTesting(), which may release the last owner.
RLPCRelayChannel& RLPCRelayChannel::defaultChannel() { return *ProcessInstance<RLPCRelayChannel>::get(); }

void RLPCRelayChannel::replaceDefaultForTesting(std::shared_ptr<RLPCRelayChannel> channel) {
    ProcessInstance<RLPCRelayChannel>::replace(std::move(channel));
}

RLPCRelayChannel::RLPCRelayChannel() {
    // Creates the shared state along with the channel, ahead of the first call that needs it.
    RLPCRelayChannelCooperater::defaultCooperater();
    // The functions that capture this rely on the channel being non-copyable: a copy would carry
    // functions still bound to the first object.
    realNameInfo = [this] { return channelRealNameInfo(); };
    // Anything but a dictionary empties the stored pay dictionary, so payDict() is a dictionary
    // after each update.
    updatePayDict = [](const Value& dict) {
        RLPCRelayChannelCooperater::defaultCooperater().payDict() = dict.isDict() ? dict : Value::dict();
    };
    // The create flag is dropped: a new role and a changed one are uploaded in the same way.
    updateRoleInfoWith_isCreate = [this](const RLPCRelayRoleInfo& role, bool) { uploadRole(role); };
    updateRoleInfoWith = [this](const RLPCRelayRoleInfo& role) { uploadRole(role); };
    // The three open-URL forms return false whether or not the SDK got the URL; what the SDK
    // itself returns is not passed on.
    openURL_application = [](const NSURL& url, UIApplication& app) {
        if (auto z = services("openURL:application:"))
            guarded("-[RLPCRelayChannel openURL:application:]", [&] { z->application_handleOpenURL(app, url); });
        return false;
    };
    openURL_sourceApplication_application_annotation = [](const NSURL& url, const std::string& source,
                                                          UIApplication& app, const Value& annotation) {
        if (auto z = services("openURL:sourceApplication:application:annotation:"))
            guarded("-[RLPCRelayChannel openURL:sourceApplication:application:annotation:]",
                    [&] { z->application_openURL_sourceApplication_annotation(app, url, source, annotation); });
        return false;
    };
    openURL_application_options = [](const NSURL& url, UIApplication& app, const Value& options) {
        if (auto z = services("openURL:application:options:"))
            guarded("-[RLPCRelayChannel openURL:application:options:]",
                    [&] { z->application_openURL_options(app, url, options); });
        return false;
    };
    // Without the SDK the mask is 0, which names no orientation.
    application_supportedInterfaceOrientationsForWindow = [](UIApplication& app,
                                                             const std::shared_ptr<UIWindow>& window) {
        auto z = services("application:supportedInterfaceOrientationsForWindow:");
        return z ? z->application_supportedInterfaceOrientationsForWindow(app, window) : 0ul;
    };
}

std::string RLPCRelayChannel::channelCode() {
    const Value& cfg = RLPCRelayChannelCooperater::defaultCooperater().channelCfgDic();
    // A stored configuration without "channel_type" does not end the search: the file is asked
    // next, and "977" comes last.
    if (cfg.isDict() && !cfg.empty() && cfg.has("channel_type")) return cfg.text("channel_type");
    Value file = findConfigDict();
    if (!file.empty()) return file.text("channel_type");
    return "977";
}

Value RLPCRelayChannel::findConfigDict() {
    auto file = RelayChannelConfig::path();
    if (!file) return Value::dict();
    // What it leads to, and the link itself where it is one (a link made
    // anew, to nothing again, is read again).
    struct stat st {}, own {};
    ::stat(file->c_str(), &st);
    ::lstat(file->c_str(), &own);
    // The stamp joins the target's size and time with the link's own inode and time, so a replaced
    // link is noticed even if its target looks the same. Failed stat calls leave the zeros set
    // above, so a missing target has a stable stamp too and is not read on each call. The stamp is
    // taken before the read: a change in between gives a different stamp next time and so another
    // read.
    std::string stamp = strings::format("%s %lld %lld.%09ld %llu %lld.%09ld", file->c_str(), (long long)st.st_size,
                                        (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                        (unsigned long long)own.st_ino, (long long)own.st_mtim.tv_sec,
                                        own.st_mtim.tv_nsec);
    // Held through comparison, read and return, so that the stamp and the dictionary match and
    // concurrent callers do not read the same change twice.
    std::lock_guard lock(fileMutex_);
    if (stamp != fileStamp_) {
        fileConfig_ = RelayChannelConfig::read(*file);
        fileStamp_ = stamp;
    }
    return fileConfig_;
}

std::optional<Data> RLPCRelayChannel::DES128DecryptData(const Data& bytes, const std::string& key) {
    return RelayChannelConfig::decrypt(bytes, key);
}

bool RLPCRelayChannel::initWithDictionary(const Value& config, UIApplication&, const Value&) {
    // Stored first, so that channelCode() already sees this configuration while the SDK launches
    // and while observers handle the init notification.
    RLPCRelayChannelCooperater::defaultCooperater().setChannelCfgDic(config);
    if (auto z = services("didFinishLaunching")) z->didFinishLaunching();
    // Success is posted even when no SDK is installed; the false returned below is therefore no
    // sign of failure.
    auto info = RLPCRelaychannelInitNotifyInfo::successInfo();
    post(info.getNotifyName(), info.getNotifyDic());
    return initWithDictionary(config);
}

// Returns 0 on every path, so the outcome is known from the notifications alone.
int RLPCRelayChannel::login() {
    auto& helper = RelayChannelHelper::sharedInstance();
    if (helper.hasShowLogin()) return 0;
    auto z = services("loadLoginViewResultSuccess:failed:");
    if (!z) return 0;
    // Set before the call, so that a callback running inside it can clear the flag without having
    // it set again afterwards. With no SDK this line is not reached and a later login() can try
    // again.
    helper.setHasShowLogin(true);
    z->loadLoginViewResultSuccess(
        [](const std::string&, const std::string& userName, const std::string& sign, const std::string& realStatus) {
            auto& h = RelayChannelHelper::sharedInstance();
            h.setHasShowLogin(false);
            // Kept before loginStateChange() posts, so that an observer asking for the real-name
            // information gets this login's status.
            h.setRzStatus(realStatus);
            auto info = RLPCRelayChanneLoginNotifyInfo::info();
            // The user name serves as both id and nick, and the sign becomes the session id.
            info.uid = userName;
            info.userNick = userName;
            info.sessionId = sign;
            RLPCRelayChannelCooperater::defaultCooperater().loginStateChange(info);
        },
        [](int code, const std::string&) {
            // Failed attempts leave the login screen up; a logout from the
            // user centre or a closed login window ends it. Of the failed
            // attempts, only one the device could not keep is the core's news.
            if (code == ZorviaServices::kLoginCancelled) return loginCancelled();
            if (code == ZorviaServices::kLoginNotKept) return loginNotKept();
            // Code -9 is the user centre's logout and gets the same clean-up as logout(). Other
            // remaining codes end here with the flag still set and nothing posted.
            if (code != -9) return;
            loggedOut();
        });
    return 0;
}

bool RLPCRelayChannel::loginStands() {
    auto z = services("loginStands");
    return !z || z->loginStands();
}

void RLPCRelayChannel::loginRefused() {
    if (auto z = services("loginRefused")) z->loginRefused();
}

int RLPCRelayChannel::logout() {
    if (auto z = services("LoginOut")) z->LoginOut();
    // Runs with or without the SDK, so the core gets its logout either way.
    loggedOut();
    return 0;
}

void RLPCRelayChannel::isLogined(const std::function<void(bool)>& block) {
    // The block is called before this method returns, with the stored flag; the SDK is not asked.
    if (block) block(RLPCRelayChannelCooperater::defaultCooperater().isLogin());
}

std::string RLPCRelayChannel::userId() { return RLPCRelayChannelCooperater::defaultCooperater().userId(); }
std::string RLPCRelayChannel::userNick() { return RLPCRelayChannelCooperater::defaultCooperater().userNick(); }
std::string RLPCRelayChannel::sessionId() { return RLPCRelayChannelCooperater::defaultCooperater().sessionId(); }

void RLPCRelayChannel::updateUserId(const Value& v) {
    if (auto s = v.getString(); s && !s->empty()) RLPCRelayChannelCooperater::defaultCooperater().setUserId(*s);
}

void RLPCRelayChannel::updateUserNick(const Value& v) {
    if (auto s = v.getString(); s && !s->empty()) RLPCRelayChannelCooperater::defaultCooperater().setUserNick(*s);
}

void RLPCRelayChannel::updateUserDict(const Value& dict) {
    // A value that is no dictionary clears the earlier one instead of leaving it in place.
    RLPCRelayChannelCooperater::defaultCooperater().userDict() = dict.isDict() ? dict : Value::dict();
}

Value RLPCRelayChannel::channelRealNameInfo() const {
    // The age is derived from the status text and is not the player's real one: "0" gives realName
    // false and age -1, "2" gives true and 10, "1" gives true and 20.
    int64_t status = Value(RelayChannelHelper::sharedInstance().rzStatus()).intValue();
    return Value::dict({{"realName", status != 0},
                        {"age", status == 0 ? -1 : status == 2 ? 10 : 20},
                        {"realResumeGame", true},
                        {"other", ""}});
}

void RLPCRelayChannel::uploadRole(const RLPCRelayRoleInfo& role) {
    auto z = services("SetUserInfoDataWithRoleId");
    if (!z) return;
    z->SetUserInfoDataWithRoleId(role.gameRoleID(), role.gameRoleName(), role.gameUserLevel(), role.serverId(),
                                 role.serverName(), "", [](int status) {
                                     // The reply is logged and goes no further: 1 is submitted, 2
                                     // is incomplete information, 0 is a failed connection, and
                                     // another status appears as its number.
                                     std::string text = status == 1   ? "提交成功"
                                                        : status == 2 ? "信息不全"
                                                        : status == 0 ? "服务连接失败"
                                                                      : std::to_string(status);
                                     NSLog("RLLog:渠道上传角色信息：%s", text.c_str());
                                 });
}

void RLPCRelayChannel::buyOrderId(const std::string& orderId, const std::shared_ptr<RLPCRelayProductInfo>& product,
                                  const std::shared_ptr<RLPCRelayRoleInfo>& role) {
    auto& state = RLPCRelayChannelCooperater::defaultCooperater();
    // Order, product and role are stored before the checks below, so they describe the last
    // request even if no payment screen opens. In that case no recharge notification is posted
    // from here either.
    state.setOrderId(orderId);
    state.setProductInfo(product);
    state.setRoleInfo(role);
    auto z = services("loadToPayVCWithroleid");
    if (!z || !product || !role) return;
    // Both ids are captured by value because the callbacks may run after this method's arguments
    // are gone.
    auto result = [orderId, cpOrderId = product->productOrderID](long stateCode) {
        auto info = RLPCRelayChannelRechargeNotiInfo::info();
        info.state = stateCode;
        info.relaySDKOrderID = orderId;
        info.cpOrderID = cpOrderId;
        post(info.getNotifyName(), info.getNotifyDic());
    };
    // The amount goes out as text with two decimals, so 6 becomes "6.00". The first callback
    // reports state 1, the second state 3, and their own arguments are ignored.
    z->loadToPayVCWithroleid(
        role->gameRoleID(), strings::format("%.2f", double(product->amount)), role->serverId(), product->productName,
        product->productDesc, orderId, [result](const Value&, const Value&) { result(1); },
        [result](const Value&, int, const Value&) { result(3); });
}

void RLPCRelayChannel::showMessage(const std::string& message) {
    if (auto z = services("showMessage")) guarded("showMessage", [&] { z->showMessage(message); });
}

Value RLPCRelayChannel::praramsDicFromAtEqualStr(const std::string& text) {
    Value out = Value::dict();
    for (auto& piece : strings::split(text, "&")) {
        // The first part is the key and the last the value, so "a=b=c" gives "a" the value "c".
        auto parts = strings::split(piece, "=");
        out.set(parts.front(), parts.back());
    }
    return out;
}
