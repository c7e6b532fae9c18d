/*
 * Starts the SDK, begins logins and answers questions about the channel's user. initWithConfig()
 * merges the channel file into the game's configuration, hands the result to SDKCooperater and
 * only then starts the init sequence. login() steers by flags kept in that same controller, so it
 * may be called before init has finished. The user queries go to the default channel, and
 * operations a channel may lack are tested before they are called.
 */
#include "aggregator/RUVURazuzEVE.h"

#include "aggregator/PlugManager.h"
#include "aggregator/RLPCRelayChannel.h"
#include "aggregator/RelayChannelConfig.h"
#include "aggregator/SDKCooperater.h"
#include "logging/VLLog.h"
#include "platform/foundation/PlatformLog.h"

namespace {

// A game without the channel file still runs: on the default channel, with
// the product Info.plist names. The log file says which.
void logWithoutChannelFile(const RUVURazuzEVEInitConfigure& config) {
    std::string channel = RLPCRelayChannel::defaultChannel().channelCode();
    std::string product = config.productCode().empty() ? "为空" : config.productCode();
    VLLogWarn("RLLog:没有找到渠道配置文件relayChannel.cfg，使用默认渠道类型%s，产品代码%s（Info.plist的RELAY_PRODUCT_CODE）",
              channel.c_str(), product.c_str());
}

}  // namespace

RUVURazuzEVE& RUVURazuzEVE::defaultInstance() {
    NSLog("RLLog:defaultInstance");
    static RUVURazuzEVE* instance = new RUVURazuzEVE();
    return *instance;
}

int RUVURazuzEVE::initWithConfig(std::shared_ptr<RUVURazuzEVEInitConfigure> config, UIApplication&,
                                 const Value& launchOptions) {
    NSLog("RLLog:开始初始化");
    auto& co = SDKCooperater::shareCooperater();
    if (co.hasCallInit()) return 0;
    // Set before any other work, so a call made while this one is still running also returns at
    // once.
    co.setHasCallInit(true);

    if (!config) config = std::make_shared<RUVURazuzEVEInitConfigure>();
    Value cfg = Value::dict();
    // With no channel file cfg stays an empty dictionary, both for channel type 9999 and for a
    // build on the default channel; only the latter logs the warning.
    if (auto file = RelayChannelConfig::path()) {
        cfg = RelayChannelConfig::read(*file);
    } else if (channelType() == 9999) {
        NSLog("RLLog:测试母包");
    } else {
        logWithoutChannelFile(*config);
    }

    // The configuration's own code and key go in as the values the file may replace, and the
    // outcome is written back so that the stored configuration carries the final pair.
    auto product = RelayChannelConfig::productOf(cfg, {config->productCode(), config->productKey()});
    config->setProductCode(product.code);
    config->setProductKey(product.key);
    co.setPlatformCfg(config);
    co.setLaunchOptions(launchOptions);
    co.setParamsDic(cfg);
    co.setChannelCfg(cfg);
    // Must come last: the sequence works from the configuration, launch options and channel values
    // stored above.
    co.beginRelaySDKInit();
    return 0;
}

std::optional<Data> RUVURazuzEVE::DES128DecryptData(const Data& bytes, const std::string& key) {
    return RelayChannelConfig::decrypt(bytes, key);
}

int RUVURazuzEVE::login() {
    NSLog("RLLog:call login");
    auto& co = SDKCooperater::shareCooperater();
    if (co.isloginDisabled()) {
        SDKCooperater::presentAlert("提示", "渠道禁止登录");
        return -5;
    }
    // The plug-ins hear of the attempt even when it is then kept for later or answered with -4.
    PlugManager::sharedInstance().willLogin(co.channelCfg());
    // Recorded before the init test, because this flag is what keeps an early login pending.
    co.setIsCallLogin(true);
    if (!co.isInitSuccess()) return 0;  // runs when init succeeds
    if (co.isCheckLogining()) return -4;
    RLPCRelayChannel::defaultChannel().login();
    return 0;
}

std::string RUVURazuzEVE::userId() {
    NSLog("RLLog:call userId");
    return RLPCRelayChannel::defaultChannel().userId();
}

std::string RUVURazuzEVE::userNick() {
    NSLog("RLLog:call userNick");
    auto& channel = RLPCRelayChannel::defaultChannel();
    std::string nick = channel.userNick();
    return nick.empty() ? channel.userId() : nick;
}

std::string RUVURazuzEVE::userToken() { return SDKCooperater::shareCooperater().lastUserToken(); }

Value RUVURazuzEVE::realNameInfo() {
    auto& channel = RLPCRelayChannel::defaultChannel();
    // Without the channel's operation the age is unknown (-1) and the game may go on.
    if (!channel.realNameInfo)
        return Value::dict({{"realName", false}, {"age", -1}, {"resumeGame", true}, {"other", ""}});
    return SDKCooperater::realNameFacts(channel.realNameInfo());
}

int RUVURazuzEVE::realAuth() {
    auto& channel = RLPCRelayChannel::defaultChannel();
    if (!channel.realAuth) return -100;
    return channel.realAuth() ? -1 : 0;
}

long RUVURazuzEVE::userType() {
    auto& channel = RLPCRelayChannel::defaultChannel();
    return channel.userType ? channel.userType() : 0;
}

long RUVURazuzEVE::getChannelUserLoginType() {
    long t = userType();
    // Only 1 to 7, 16 and 18 pass through; 8 or 17, for example, becomes 0. userType() gives the
    // unfiltered number.
    return (t >= 1 && t <= 7) || t == 16 || t == 18 ? t : 0;
}

Value RUVURazuzEVE::getChannelUserExtInfo() {
    auto& channel = RLPCRelayChannel::defaultChannel();
    // A channel without the operation yields an empty dictionary, not null, so callers can look
    // keys up directly.
    return channel.userExtInfo ? channel.userExtInfo() : Value::dict();
}
