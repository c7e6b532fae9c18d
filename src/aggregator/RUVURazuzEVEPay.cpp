// Pay and role reports: the order with the aggregator's server before every
// channel payment, the payment result, and the role flow with the new-role
// cut-off.
#include "aggregator/NetworkManager.h"
#include "aggregator/PlugManager.h"
#include "aggregator/RLPCRelayChannel.h"
#include "aggregator/RUVURazuzEVE.h"
#include "aggregator/RelayNotifications.h"
#include "aggregator/RelayReply.h"
#include "aggregator/SDKCooperater.h"
#include "logging/VLLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Redact.h"

namespace {

// Tells the game a payment's outcome as a kRlpcRPNotiRecharge notification with "error" and "msg"
// entries: 0 is success, -401 a cancel and -400 a failure. payOrderInfo uses it for refusals made
// before ordering, channelPlatformPayResult for the channel's own result.
void postRecharge(const Value& userInfo) {
    NSNotificationCenter::defaultCenter().postNotificationName(kRlpcRPNotiRecharge, nullptr, userInfo);
}

// Accepts a null record, so callers can log it before their own null check.
template <class Record>
std::string describe(const std::shared_ptr<Record>& record) {
    return record ? record->description() : "(none)";
}

// The cut-off in force since the last verified login goes to the plug-ins
// with the role's creation time on every role call.
void applyNewRoleCutOff(const RUVURazuzEVEGameRoleInfo& role) {
    auto& co = SDKCooperater::shareCooperater();
    if (!co.stopCreateRole()) return;
    // creatTime() reads "" after a JSON null and "0" when never set; both go out as "0".
    std::string created = role.creatTime();
    if (created.empty()) created = "0";
    PlugManager::sharedInstance().comfirmAbleCreatRoleWithResult(
        co.channelCfg(), Value::dict({{"data", Value::dict({{"created_at", co.stopCreateTime()}})}}), created);
}

// The role report to the gateway; its answer is not needed.
void reportRole(RUVURazuzEVE& facade, const RUVURazuzEVEGameRoleInfo& role) {
    NetworkManager::sharedInstance().updateRoleWithUid(facade.userId(), facade.userNick(), role, nullptr);
}

}  // namespace

// ---- Pay

int RUVURazuzEVE::payOrderInfo(std::shared_ptr<RUVURazuzEVEPayOrderInfo> order,
                               std::shared_ptr<RUVURazuzEVEGameRoleInfo> role) {
    // The return value is 0 on every path, so it can't show a refusal. Refusals made before
    // ordering are posted through postRecharge.
    NSLog("RLLog:开始充值");
    NSLog("原始orderInfo%s\nroleInfo:%s", describe(order).c_str(), describe(role).c_str());
    if (!order) {
        // Nothing to order: the game hears of it instead of waiting.
        postRecharge(Value::dict({{"error", -400}, {"msg", "Pay params error"}}));
        return 0;
    }
    auto& co = SDKCooperater::shareCooperater();
    if (!co.hasGameLogin()) {
        // Nothing is ordered for a player the game has not logged in: the
        // player reads why, the game hears the payment failed.
        VLLogWarn("RLLog:支付失败: no login stands (none was made, the last one failed or was logged out); "
                  "nothing is ordered");
        RLPCRelayChannel::defaultChannel().showMessage("请先登录");
        postRecharge(Value::dict({{"error", -400}, {"msg", "Pay failed"}}));
        return 0;
    }
    // The role is dereferenced from here on; a missing one becomes a blank record whose creation
    // time, balance and levels read "0".
    if (!role) role = std::make_shared<RUVURazuzEVEGameRoleInfo>();
    // A price of 0 counts as not given and is worked out from the total: amount 30 with count 3
    // gives 10. A count of 0 first becomes 1, which keeps the division defined, so amount 30 alone
    // gives count 1 and price 30. The caller's own order object is changed.
    if (order->price() == 0) {
        if (order->count() == 0) order->setCount(uint64_t(1));
        order->setPrice(order->amount() / double(order->count()));
    }
    // Follows the price step because that may have set the count. With the name "Gem", count 1
    // gives "Gem" and count 3 gives "3Gem".
    if (order->productDesc().empty())
        order->setProductDesc(order->count() == 1 ? order->productName()
                                                  : strings::format("%llu%s", (unsigned long long)order->count(),
                                                                    order->productName().c_str()));

    PlugManager::sharedInstance().willRecharge(co.channelCfg(), *order, *role);
    // The channel's copies are taken once price, count and description are filled in and before
    // the request goes out, so a later change to order or role doesn't alter what buyOrderId
    // receives.
    auto product = getProductInfoWithInfo(*order);
    auto channelRole = getChannelRoleInfoWith(*role);
    // The handler captures the shared pointers by value, which keeps the records alive until the
    // server answers, even if this method has returned by then.
    NetworkManager::sharedInstance().orderInterface(
        *order, *role, [order, role, product, channelRole](std::optional<Value> reply) {
            NSLog("payOrderInfo 订单接口返回数据:%s", redact::json(reply).c_str());
            const Value& cfg = SDKCooperater::shareCooperater().channelCfg();
            auto& plugs = PlugManager::sharedInstance();
            // The plug-ins get the reply before it is judged, failures included; no reply at all
            // reaches them as an empty dictionary.
            plugs.relayGetOrderResult(cfg, reply ? *reply : Value::dict());
            Value data = RelayReply::data(reply);
            std::string orderId = data["order_id"].textValue();
            // A "true" reply without an order id placed no order.
            if (RelayReply::succeeded(reply) && !orderId.empty()) {
                // The order matters: the channel's optional hook gets the server's data first,
                // then the plug-ins hear of the placed order, and the payment itself is started
                // last.
                auto& channel = RLPCRelayChannel::defaultChannel();
                if (channel.updatePayDict) channel.updatePayDict(data);
                plugs.willRechargeOrdered(cfg, *order, *role, orderId);
                channel.buyOrderId(orderId, product, channelRole);
                return;
            }
            // The player sees why nothing opens; the game hears nothing of an
            // order that was never placed.
            std::string message = RelayReply::errorMessage(reply);
            if (message.empty()) message = "网络故障";
            VLLogError("RLLog:下单失败，%s", message.c_str());
            RLPCRelayChannel::defaultChannel().showMessage("下单失败，" + message);
        });
    return 0;
}

// Turns the channel's result code into the game's error and msg pair. For example -32 becomes
// error -401, while a code without its own case, such as -31, becomes -400 with "Pay failed".
void SDKCooperater::channelPlatformPayResult(const NSNotification& notification) {
    const Value& info = notification.userInfo;
    int code = channelResultCode(info);
    Value result = Value::dict();
    switch (code) {
    case 0: result = Value::dict({{"error", 0}, {"msg", "Pay success"}}); break;
    case -30: result = Value::dict({{"error", -400}, {"msg", "Pay params error"}}); break;
    case -32: result = Value::dict({{"error", -401}, {"msg", "Pay cancel"}}); break;
    default: result = Value::dict({{"error", -400}, {"msg", "Pay failed"}}); break;
    }
    for (auto key : {"orderId", "cpOrderId", "sdkOrderId", "extraParams"})
        if (info.has(key)) result.set(key, info[key]);
    // Plug-ins hear of successful payments alone, before the game does, and get the channel's full
    // info instead of the reduced result.
    if (code == 0) PlugManager::sharedInstance().rechargeOver(channelCfg_, info);
    postRecharge(result);
}

std::shared_ptr<RLPCRelayProductInfo> RUVURazuzEVE::getProductInfoWithInfo(const RUVURazuzEVEPayOrderInfo& order) {
    auto p = std::make_shared<RLPCRelayProductInfo>();
    p->goodsID = order.goodsID();
    p->productDesc = order.productDesc();
    p->count = order.count();
    // Narrowed from double to float, which holds about seven significant digits: 123456.78 becomes
    // 123456.78125.
    p->amount = float(order.amount());
    p->callbackUrl = order.callbackUrl();
    p->extrasParams = order.extrasParams();
    // The game's own order id travels here; the server's order id is passed to buyOrderId
    // separately.
    p->productOrderID = order.cpOrderID();
    p->productName = order.productName();
    p->quantifier = order.quantifier();
    p->price = float(order.price());
    return p;
}

// Copies through the getters, so an unset balance, level or fight power reaches the channel as
// "0". Party ids, the profession id and the gender are not copied.
std::shared_ptr<RLPCRelayRoleInfo> RUVURazuzEVE::getChannelRoleInfoWith(const RUVURazuzEVEGameRoleInfo& role) {
    auto r = std::make_shared<RLPCRelayRoleInfo>();
    r->setServerId(role.serverId());
    r->setServerName(role.serverName());
    r->setVipLevel(role.vipLevel());
    r->setGameUserLevel(role.gameUserLevel());
    r->setPartyName(role.partyName());
    r->setGameRoleName(role.gameRoleName());
    r->setGameRoleID(role.gameRoleID());
    r->setGameUserBalance(role.gameUserBalance());
    r->setFightPower(role.fightPower());
    r->setRoleCreatTime(role.creatTime());
    r->setProfession(role.profession());
    return r;
}

// ---- Roles

void RUVURazuzEVE::updateRoleInfoWith(const std::shared_ptr<RUVURazuzEVEGameRoleInfo>& role, bool isCreate) {
    NSLog("RLLog:call updateRoleInfoWith:isCreate: %s", describe(role).c_str());
    if (!role) return;
    auto& co = SDKCooperater::shareCooperater();
    auto& plugs = PlugManager::sharedInstance();
    applyNewRoleCutOff(*role);
    if (isCreate) plugs.createRoleInfo(co.channelCfg(), *role);
    // Entry is announced when the role ID differs from the last one recorded: reports for roles 7,
    // 7, 8, 7 announce it three times.
    auto last = co.lastEnteredRole();
    if (!last || last->gameRoleID() != role->gameRoleID()) {
        co.setLastEnteredRole(role);
        plugs.enterGameRoleInfo(co.channelCfg(), *role);
    }
    plugs.updateRoleInfo(co.channelCfg(), *role);
    reportRole(*this, *role);
    auto record = getChannelRoleInfoWith(*role);
    auto& channel = RLPCRelayChannel::defaultChannel();
    // At most one hook is called: the one taking isCreate wins, the plain one is the fallback, and
    // a channel with neither hears nothing.
    if (channel.updateRoleInfoWith_isCreate) channel.updateRoleInfoWith_isCreate(*record, isCreate);
    else if (channel.updateRoleInfoWith) channel.updateRoleInfoWith(*record);
}

// Reports a change without announcing creation or entry, and leaves the last entered role as it
// was. Here the channel is told before the plug-ins.
void RUVURazuzEVE::updateRoleInfoWith(const std::shared_ptr<RUVURazuzEVEGameRoleInfo>& role) {
    NSLog("RLLog:call updateroleInfoWith: %s", describe(role).c_str());
    if (!role) return;
    applyNewRoleCutOff(*role);
    reportRole(*this, *role);
    auto& channel = RLPCRelayChannel::defaultChannel();
    if (channel.updateRoleInfoWith) channel.updateRoleInfoWith(*getChannelRoleInfoWith(*role));
    PlugManager::sharedInstance().updateRoleInfo(SDKCooperater::shareCooperater().channelCfg(), *role);
}

// ---- Minors' payment limit

bool RUVURazuzEVE::payLimitRefuses(long age, double amount, long long paid) {
    if (age == -1 || age >= 18) return false;
    // The amount and the sum already paid are tested apart, not added: at age 12 an amount of 50
    // with 200 paid passes, while 50.01, or 201 paid, is refused.
    if (age >= 8 && age <= 15) return amount > 50.0 || paid > 200;
    // Reached with 16 or 17 alone, as 18 and above returned earlier. An amount of 100 with 400
    // paid still passes.
    if (age >= 16) return amount > 100.0 || paid >= 401;
    return true;  // 0 to 7, or below -1
}

void RUVURazuzEVE::payAntiIndulge(const std::string& orderId, const std::shared_ptr<RLPCRelayProductInfo>& product,
                                  const std::shared_ptr<RLPCRelayRoleInfo>& role, const RUVURazuzEVEPayOrderInfo& order) {
    Value config = NSUserDefaults::standardUserDefaults().objectForKey(kAntiIndulgeDefaultsKey);
    NSLog("防沉迷信息：%s", config.toJSON().c_str());
    auto pay = [orderId, product, role] { RLPCRelayChannel::defaultChannel().buyOrderId(orderId, product, role); };
    // The limit is checked when the stored setting reads "1"; otherwise the channel payment starts
    // at once, without asking the server.
    if (config["realname"]["checkPayTime"].textValue() != "1") return pay();
    long age = long(realNameInfo()["age"].intValue());
    // Copied out because order is a reference that may be gone when the reply arrives.
    double amount = order.amount();
    NetworkManager::sharedInstance().getPayData([pay, age, amount](std::optional<Value> reply) {
        long long paid = Value(RelayReply::data(reply)["amount"].textValue()).intValue();
        if (!payLimitRefuses(age, amount, paid)) {
            NSLog("RLLog:main has call channel pay");
            return pay();
        }
        const Value& cfg = SDKCooperater::shareCooperater().channelCfg();
        // A refusal takes effect where the channel configuration has a value for this entry; if it
        // is empty, the payment goes ahead.
        if (cfg["relayplugin_antiIndulge_iOS_default"].stringOr().empty()) return pay();
        NSLog("RLLog:channel pay not can be call because real name");
        PlugManager::sharedInstance().showPayAntiIndulge(cfg);
    });
}
