/*
 * Turns the plug-in list of a bundled settings file into plug-in objects and passes SDK events on
 * to them. Starting the manager reads the file into a list of dictionary entries, and later calls
 * work from that list without going back to the file. An entry becomes an object only when a call
 * needs it: its class name is looked up in the class registry, and entries that give no usable
 * plug-in are left out. Named calls pick entries by their "name", while the event methods further
 * down hand one call each to a shared helper.
 */
#include "aggregator/PlugManager.h"

#include "aggregator/ProcessInstance.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlatformLog.h"

void PlugManager::load() { sharedInstance().startManager(); }

// The reference carries no ownership, so it should not be kept across replaceSharedForTesting.
PlugManager& PlugManager::sharedInstance() { return *ProcessInstance<PlugManager>::get(); }

// The new instance is not started here; one that needs the file's entries must have startManager
// called on it.
void PlugManager::replaceSharedForTesting(std::shared_ptr<PlugManager> instance) {
    ProcessInstance<PlugManager>::replace(std::move(instance));
}

void PlugManager::startManager() {
    // Reset before the early returns below, so that a failed load leaves an empty array, which the
    // getters can still iterate, and no entries from an earlier start.
    pluginsInfo_ = Value::array();
    // After a restart, a class that is still missing is logged once more.
    reported_.clear();
    // Without the file (or with one that cannot be used, which is said) no plug-ins.
    auto bytes = NSBundle::mainBundle().loadResource("relayPlugins", "cfg", "", NSBundle::kMaxSettingsFileSize,
                                                     "the aggregator loads no plug-ins");
    if (!bytes) return;
    auto list = Value::fromPlist(*bytes);
    if (!list || !list->isArray()) {
        NSLog("RLLog:relayPlugins.cfg is not a list of plug-ins");
        return;
    }
    for (auto& entry : *list->getArray()) {
        if (!entry.isDict()) {
            NSLog("RLLog:relayPlugins.cfg: an entry that is not a dictionary is skipped");
            continue;
        }
        pluginsInfo_.push(entry);
    }
}

// A non-empty "managerName" wins, even if its class turns out to be unknown; the nested "manager"
// under "eventManager" is read only when the first is empty.
PlugManager::Plug PlugManager::resolve(const Value& entry) {
    std::string name = entry.str("managerName");
    if (name.empty()) name = entry["eventManager"].str("manager");
    auto object = name.empty() ? nullptr : ClassRegistry::create(name);
    // A registered class of another type also gives null here and is treated like a missing one.
    auto plug = std::dynamic_pointer_cast<RelaySDKPlugNodes>(object);
    // The insert runs only after a failure, so a name that fails on five calls is logged once.
    // Entries without a name share the empty string and so one message.
    if (!plug && reported_.insert(name).second)
        NSLog("RLLog:relayPlugins.cfg: no plug-in class \"%s\"; the entry is skipped", name.c_str());
    return plug;
}

std::vector<PlugManager::Plug> PlugManager::getAllConfigedPlugs() {
    std::vector<Plug> out;
    for (auto& entry : *pluginsInfo_.getArray())
        if (auto plug = resolve(entry)) out.push_back(plug);
    return out;
}

// Entries sharing a name all count, in file order.
std::vector<PlugManager::Plug> PlugManager::getPlugsOfName(const std::string& name) {
    std::vector<Plug> out;
    for (auto& entry : *pluginsInfo_.getArray())
        if (entry.str("name") == name)
            if (auto plug = resolve(entry)) out.push_back(plug);
    if (!out.empty()) NSLog("%s,%s", name.c_str(), pluginsInfo_.toJSON().c_str());
    return out;
}

// The result is 0 even when no plug-in matches, so it does not tell whether anything was called.
// The matches are all resolved before the first one runs.
int PlugManager::callPlug(const std::string& name, const Value& params) {
    for (auto& plug : getPlugsOfName(name)) plug->callPlugParams(params);
    return 0;
}

// Like the events below, this captures its arguments by reference, so the lambda must run before
// the method returns and must not be stored or queued.
void PlugManager::willInit(const Value& cfg, const RUVURazuzEVEInitConfigure& platformCfg, UIApplication& app,
                           const Value& launchOptions) {
    each([&](RelaySDKPlugNodes& p) { p.willInit(cfg, platformCfg, app, launchOptions); });
}
void PlugManager::initDone(const Value& cfg, const Value& userInfo) {
    each([&](RelaySDKPlugNodes& p) { p.initDone(cfg, userInfo); });
}
void PlugManager::willLogin(const Value& cfg) {
    each([&](RelaySDKPlugNodes& p) { p.willLogin(cfg); });
}
void PlugManager::loginDone(const Value& cfg, const Value& userInfo) {
    each([&](RelaySDKPlugNodes& p) { p.loginDone(cfg, userInfo); });
}
void PlugManager::checkLoginResult(const Value& cfg, const Value& reply) {
    each([&](RelaySDKPlugNodes& p) { p.checkLoginResult(cfg, reply); });
}
void PlugManager::willRecharge(const Value& cfg, const RUVURazuzEVEPayOrderInfo& order,
                               const RUVURazuzEVEGameRoleInfo& role) {
    each([&](RelaySDKPlugNodes& p) { p.willRecharge(cfg, order, role); });
}
void PlugManager::relayGetOrderResult(const Value& cfg, const Value& reply) {
    each([&](RelaySDKPlugNodes& p) { p.relayGetOrderResult(cfg, reply); });
}
void PlugManager::willRechargeOrdered(const Value& cfg, const RUVURazuzEVEPayOrderInfo& order,
                                      const RUVURazuzEVEGameRoleInfo& role, const std::string& orderId) {
    each([&](RelaySDKPlugNodes& p) { p.willRechargeOrdered(cfg, order, role, orderId); });
}
void PlugManager::rechargeOver(const Value& cfg, const Value& userInfo) {
    each([&](RelaySDKPlugNodes& p) { p.rechargeOver(cfg, userInfo); });
}
void PlugManager::createRoleInfo(const Value& cfg, const RUVURazuzEVEGameRoleInfo& role) {
    each([&](RelaySDKPlugNodes& p) { p.createRoleInfo(cfg, role); });
}
void PlugManager::enterGameRoleInfo(const Value& cfg, const RUVURazuzEVEGameRoleInfo& role) {
    each([&](RelaySDKPlugNodes& p) { p.enterGameRoleInfo(cfg, role); });
}
void PlugManager::updateRoleInfo(const Value& cfg, const RUVURazuzEVEGameRoleInfo& role) {
    each([&](RelaySDKPlugNodes& p) { p.updateRoleInfo(cfg, role); });
}
void PlugManager::comfirmAbleCreatRoleWithResult(const Value& cfg, const Value& cutOff,
                                                 const std::string& creationTime) {
    each([&](RelaySDKPlugNodes& p) { p.comfirmAbleCreatRoleWithResult(cfg, cutOff, creationTime); });
}
// The token goes on as raw bytes; no text encoding is applied here.
void PlugManager::registeredPushToken(const Value& cfg, const Data& token) {
    each([&](RelaySDKPlugNodes& p) { p.registeredPushToken(cfg, token); });
}
void PlugManager::showPayAntiIndulge(const Value& cfg) {
    each([&](RelaySDKPlugNodes& p) { p.showPayAntiIndulge(cfg); });
}
