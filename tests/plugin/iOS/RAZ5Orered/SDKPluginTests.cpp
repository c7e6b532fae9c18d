// The SDK plug-ins without an engine: the aggregator plug-in's operations
// and events through a recording web view, its interface object between
// the page's JSON and the aggregator's notifications, and the dormant
// channel plug-ins, inert without an interface and complete with one.

#include <gtest/gtest.h>

#include "AggregatorCoreSupport.h"
#include "aggregator/RLPCRelayChannel.h"
#include "aggregator/RUVURazuzEVE.h"
#include "aggregator/RelayNotifications.h"
#include "aggregator/SDKCooperater.h"
#include "platform/ui/UIApplication.h"
#include "platform/web/RecordingWebView.h"
#include "support/BridgeMessages.h"
#include "plugin/iOS/RAZ5Orered/HSSDKPlugin.h"
#include "plugin/iOS/RAZ5Orered/IOSPlugin.h"
#include "plugin/iOS/RAZ5Orered/RelaySDKPlugin.h"
#include "plugin/iOS/RAZ5Orered/SNSDKPlugin.h"
#include "support/TestSupport.h"

namespace {

// Hands over the scripts run in the page since the last call and empties the recording, so each
// comparison covers just the steps before it.
std::vector<std::string> scripts(const std::shared_ptr<RecordingWebView>& view) {
    auto s = view->evaluatedScripts();
    view->clearEvaluatedScripts();
    return s;
}

// Builds a message as the page's own functions post it, token included. A bare Value posted in its
// place has no token and is refused, which the tests use for their negative cases.
Value message(const std::string& name, const Value& args = Value()) { return testsupport::postedMessage(name, args); }

// Plays the aggregator's part by posting the notifications that the interface object listens for.
// The tests check the outcome on the next line, so they count on the observers having run by the
// time this returns.
void post(NSNotificationCenter& center, const char* name, const Value& info) {
    center.postNotificationName(name, nullptr, info);
}

// An interface that records the page's operations instead of reaching the aggregator.
class RecordingRelay : public RelaySDKInterface {
public:
    // Only commands are recorded here. The queries below just return their field, so a comparison
    // with this list says nothing about them.
    std::vector<std::string> calls;
    // A test may change these between two messages to see whether an answer is read afresh. The -1
    // is also what the real interface reports before its init has finished.
    int initResult = -1, channelType = 977;
    int GetInitResult() override { return initResult; }
    void ReInit() override { calls.push_back("ReInit"); }
    void Login() override { calls.push_back("Login"); }
    void Logout() override { calls.push_back("Logout"); }
    // "(none)" stands for an absent text, which keeps it apart from the text "null": a page that
    // sends "null" gives "Pay null", one that sends the number 5 gives "Pay (none)".
    void SetGameRoleInfo(const std::optional<std::string>& json) override {
        calls.push_back("SetGameRoleInfo " + json.value_or("(none)"));
    }
    void Pay(const std::optional<std::string>& json) override { calls.push_back("Pay " + json.value_or("(none)")); }
    int GetChannelType() override { return channelType; }
};

class SDKPlugins : public ::testing::Test {
protected:
    // The plug-ins are registered before the reset because the reset also runs the reset step of
    // each registered plug-in. That way an interface left by an earlier test is gone; the
    // registrations themselves outlive it.
    void SetUp() override {
        registerSDKPlugins();
        IOSPlugin::resetForTesting();
    }
    // Unload comes first because it is what releases an installed interface; after the reset there
    // would be none left to release. A test that has already unloaded comes through here with a
    // second Unload.
    void TearDown() override {
        IOSPlugin::Unload();
        IOSPlugin::resetForTesting();
    }
    // The bridge with `relay` installed as "RelaySDK", loaded, on a new web view.
    std::shared_ptr<RecordingWebView> startWith(const std::shared_ptr<PluginInterface>& iface, const std::string& name) {
        // The order matters. Load initialises the interface and registers its callbacks, so it
        // must be installed by then, and SetWebView adds a plug-in's channel only if that plug-in
        // has an interface. The name also decides which of the two plug-ins, RelaySDK or HSSDK, is
        // given the web view.
        IOSPlugin::SetInterface(iface, name);
        IOSPlugin::Load();
        auto view = RecordingWebView::create();
        IOSPlugin::SetWebView(view);
        return view;
    }
};

TEST_F(SDKPlugins, ThePagesOperationsReachTheInterfaceAndQueriesAnswerAtOnce) {
    auto relay = std::make_shared<RecordingRelay>();
    auto view = startWith(relay, "RelaySDK");
    auto ucc = view->configuration()->userContentController();
    EXPECT_TRUE(ucc->scriptMessageHandlerForName("iOS_RelaySDK"));
    EXPECT_FALSE(ucc->scriptMessageHandlerForName("iOS_HSSDK"));
    EXPECT_FALSE(ucc->scriptMessageHandlerForName("iOS_SNSDK"));

    // The same query is sent before and after the value changes. The answers -1 and then 0 show
    // that the interface is asked each time and nothing is kept from the first answer.
    view->postMessage("iOS_RelaySDK", message("GetInitResult"));
    relay->initResult = 0;
    view->postMessage("iOS_RelaySDK", message("GetInitResult"));
    view->postMessage("iOS_RelaySDK", message("GetChannelType"));
    EXPECT_EQ(scripts(view), (std::vector<std::string>{R"(__KLCallFunc(["RelaySDK_IOS","RelaySDK_GetInitResult_CbFunc",-1]);)",
                                                       R"(__KLCallFunc(["RelaySDK_IOS","RelaySDK_GetInitResult_CbFunc",0]);)",
                                                       R"(__KLCallFunc(["RelaySDK_IOS","RelaySDK_GetChannelType_CbFunc",977]);)"}));

    // Ten messages, six calls. The text "null" is passed on unread, and the number 5 still makes a
    // Pay call, but with no text. The unknown name, the empty name and the two values without the
    // token are dropped.
    for (auto& m : {message("ReInit"), message("Login"), message("SetGameRoleInfo", R"({"serverID":"s1"})"),
                    message("Pay", "null"), message("Pay", 5), message("Logout"), message("Unknown"),
                    Value("Login"), Value::dict({{"name", "Login"}}), testsupport::postedMessage("")})
        view->postMessage("iOS_RelaySDK", m);
    EXPECT_EQ(relay->calls, (std::vector<std::string>{"ReInit", "Login", R"(SetGameRoleInfo {"serverID":"s1"})",
                                                      "Pay null", "Pay (none)", "Logout"}));
    // Commands are not answered: only queries run a script in the page, and results of commands
    // come later as events.
    EXPECT_TRUE(scripts(view).empty());

    // Unloaded, the interface hears nothing more.
    IOSPlugin::Unload();
    // Unload is followed by the plug-in's own reset, and the message then goes to the same view as
    // before. The count of six below is that of the list above, so this Login has added nothing.
    RelaySDKPlugin::resetForTesting();
    view->postMessage("iOS_RelaySDK", message("Login"));
    EXPECT_EQ(relay->calls.size(), 6u);
}

TEST_F(SDKPlugins, EventsReachThePageAsJSONValuesThatArriveIntact) {
    auto relay = std::make_shared<RecordingRelay>();
    auto view = startWith(relay, "RelaySDK");
    // Load registered the three callbacks: the interface's events reach the page.
    relay->OnLogin(std::string(R"({"result":0,"userNick":"A \"q\" b\\c"})"));
    // An event without a value becomes a call with the object and the callback name alone, not one
    // with a null or an empty text.
    relay->OnLogout(std::nullopt);
    relay->OnPay(std::string(R"({"result":1})"));
    auto got = scripts(view);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], R"(__KLCallFunc(["RelaySDK_IOS","onLogin","{\"result\":0,\"userNick\":\"A \\\"q\\\" b\\\\c\"}",1]);)");
    EXPECT_EQ(got[1], R"(__KLCallFunc(["RelaySDK_IOS","onLogout"]);)");
    EXPECT_EQ(got[2], R"(__KLCallFunc(["RelaySDK_IOS","onPay","{\"result\":1}",1]);)");

    // A callback code the interface does not report is refused; unregistered, an event goes nowhere.
    EXPECT_EQ(relay->RegCB(1404, [](const char*) { FAIL(); }), 0);
    EXPECT_EQ(relay->UnregCB(1404), 0);
    EXPECT_EQ(relay->UnregCB(RelaySDKInterface::kLoginEvent), 1);
    relay->OnLogin(std::string("{}"));
    EXPECT_TRUE(scripts(view).empty());
}

// The name "RelaySDK" is not enough to install an interface: the object must also be a
// RelaySDKInterface. One of another kind leaves the plug-in as if none had been set, with neither
// channel nor script on the page.
TEST_F(SDKPlugins, OnlyAnAggregatorInterfaceIsTaken) {
    class Other : public PluginInterface {
    public:
        void InitSDK() override {}
        void ReleaseSDK() override {}
        // Reports success, so a refusal cannot be put down to a failed registration.
        int RegCB(int, PluginEventCallback) override { return 1; }
        int UnregCB(int) override { return 1; }
    };
    auto view = startWith(std::make_shared<Other>(), "RelaySDK");
    EXPECT_FALSE(RelaySDKPlugin::GetInterface());
    EXPECT_FALSE(view->configuration()->userContentController()->scriptMessageHandlerForName("iOS_RelaySDK"));
    EXPECT_EQ(view->configuration()->userContentController()->userScripts().size(), 1u);  // the system plug-in's
}

// ---- The interface object between the page and the aggregator

class RelayInterface : public ::testing::Test {
protected:
    // InitSDK makes the interface observe the aggregator's notifications, so it has to run before
    // a test posts one. The codes are 1401 for login, 1402 for logout and 1403 for pay, and each
    // event is kept as its code followed by its JSON.
    void SetUp() override {
        relay->InitSDK();
        for (int code : {1401, 1402, 1403})
            relay->RegCB(code, [this, code](const char* json) {
                // The null check is needed because appending a null char pointer to a std::string
                // is undefined behaviour.
                events.push_back(std::to_string(code) + " " + (json ? json : "(null)"));
            });
    }
    // The notification centre is shared by the whole process and the callbacks hold this fixture's
    // address. An observer left behind would write into a destroyed fixture when a later test
    // posts. One test has released already, so this can be the second release.
    void TearDown() override { relay->ReleaseSDK(); }

    // Members are built in this order and destroyed in reverse, so the temporary home and bundle
    // are in place before the aggregator starts and are still there when it goes.
    testsupport::TempHome home;
    testsupport::TempBundle bundle;
    aggtest::FreshAggregator aggregator;
    std::shared_ptr<RelaySDKInterface> relay = std::make_shared<RelaySDKInterface>();
    std::vector<std::string> events;
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
};

// The result tells whether init has finished, not whether it succeeded: the notification carries
// error -21 and the answer still goes from -1 to 0.
TEST_F(RelayInterface, TheInitResultIsMinusOneUntilInitFinishesWhateverItsResult) {
    relay->InitWithApplication(UIApplication::sharedApplication(), Value(), std::string("key"), std::nullopt);
    EXPECT_EQ(relay->GetInitResult(), -1);
    EXPECT_EQ(SDKCooperater::shareCooperater().platformCfg()->productKey(), "key");
    // The product code was passed as nullopt and reads back as an empty text.
    EXPECT_EQ(SDKCooperater::shareCooperater().platformCfg()->productCode(), "");
    post(center, kRlpcRPInitDidFinishedNotification, Value::dict({{"error", -21}, {"msg", "init finish"}}));
    EXPECT_EQ(relay->GetInitResult(), 0);
    relay->ReInit();  // the facade starts once: nothing changes
    EXPECT_EQ(relay->GetInitResult(), 0);
}

TEST_F(RelayInterface, LoginResultsCarryTheTokenOfThisLogin) {
    // A token from an earlier login is planted first. The event must carry the user_token of the
    // notification, "P100|||local", so "stale-token" showing up would mean the wrong source was
    // read.
    SDKCooperater::shareCooperater().setLastUserToken("stale-token");
    RLPCRelayChannel::defaultChannel().updateUserId(Value("10001"));
    // The notification has no nick, so the userNick of the event can only come from the channel.
    // The quotes in it check that the event's JSON is escaped.
    RLPCRelayChannel::defaultChannel().updateUserNick(Value("Ann \"Q\" Lee"));
    post(center, kRlpcRPLoginNotification,
         Value::dict({{"error", 0}, {"msg", "login success"}, {"uid", "10001"}, {"user_token", "P100|||local"}}));
    // Failures are reduced to {"result":1}: neither the code -301 nor the message reaches the
    // game, and the logout error 3 below ends up the same way.
    post(center, kRlpcRPLoginNotification, Value::dict({{"error", -301}, {"msg", "login fail"}}));
    post(center, kRlpcRPLogoutNotification, Value::dict({{"error", 0}, {"msg", "logout"}}));
    post(center, kRlpcRPLogoutNotification, Value::dict({{"error", 3}}));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], R"(1401 {"result":0,"userId":"10001","userNick":"Ann \"Q\" Lee","userToken":"P100|||local"})");
    EXPECT_EQ(events[1], R"(1401 {"result":1})");
    EXPECT_EQ(events[2], R"(1402 {"result":0})");
    EXPECT_EQ(events[3], R"(1402 {"result":1})");
}

TEST_F(RelayInterface, PayResultsGoOutOnlyWithAPayCallback) {
    // A success passes on the two order ids but leaves out sdkOrderId. The failure after it gives
    // the result alone, without its order id SO2.
    post(center, kRlpcRPNotiRecharge,
         Value::dict({{"error", 0}, {"orderId", "SO1"}, {"cpOrderId", "cp-1"}, {"sdkOrderId", "x"}}));
    post(center, kRlpcRPNotiRecharge, Value::dict({{"error", -401}, {"orderId", "SO2"}}));
    // With the pay callback gone even a successful payment, SO3, adds no event, so the list stays
    // at two.
    relay->UnregCB(1403);
    post(center, kRlpcRPNotiRecharge, Value::dict({{"error", 0}, {"orderId", "SO3"}}));
    EXPECT_EQ(events, (std::vector<std::string>{R"(1403 {"cpOrderId":"cp-1","orderId":"SO1","result":0})",
                                                R"(1403 {"result":1})"}));
    // Released: no observer and no callback is left.
    relay->ReleaseSDK();
    post(center, kRlpcRPLoginNotification, Value::dict({{"error", 0}}));
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(RelayInterface, ThePagesRecordsBecomeTheAggregatorsRecords) {
    // The page's types are loose and are converted field by field: the number 77 becomes the text
    // "77", the texts "2" and "6.5" become numbers, and the object in extrasParams becomes its
    // JSON text. Some names change too, such as goodsName to productName.
    Value page = *Value::fromJSON(R"({"goodsID":"g1","goodsName":"钻石","cpOrderID":77,"count":"2","amount":"6.5",
                                     "extrasParams":{"a":1},"callbackUrl":"https://x/cb"})");
    auto order = RelaySDKInterface::orderInfoFromPage(page);
    EXPECT_EQ(order->goodsID(), "g1");
    EXPECT_EQ(order->productName(), "钻石");
    EXPECT_EQ(order->cpOrderID(), "77");
    EXPECT_EQ(order->count(), 2u);
    EXPECT_EQ(order->amount(), 6.5);
    EXPECT_EQ(order->extrasParams(), R"({"a":1})");
    EXPECT_EQ(order->callbackUrl(), "https://x/cb");
    // The count is unsigned, so -3 has to become 0; a plain conversion would wrap round to a huge
    // number. The missing amount reads as 0.
    auto empty = RelaySDKInterface::orderInfoFromPage(Value::dict({{"count", -3}}));
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->amount(), 0.0);

    auto role = RelaySDKInterface::roleInfoFromPage(*Value::fromJSON(
        R"({"serverID":1,"serverName":"一区","gameRoleName":"勇者","gameRoleID":"r1","gameBalance":"5","vipLevel":2,
            "gameRoleLevel":"30","partyName":"盟"})"));
    // Numbers become texts here as well: serverID 1 gives "1" and vipLevel 2 gives "2". The page's
    // gameBalance and gameRoleLevel turn up as gameUserBalance and gameUserLevel.
    EXPECT_EQ(role->serverId(), "1");
    EXPECT_EQ(role->gameRoleID(), "r1");
    EXPECT_EQ(role->gameUserBalance(), "5");
    EXPECT_EQ(role->vipLevel(), "2");
    EXPECT_EQ(role->gameUserLevel(), "30");
    EXPECT_EQ(role->partyName(), "盟");
    EXPECT_EQ(RelaySDKInterface::roleInfoFromPage(Value::dict())->vipLevel(), "0");  // unset keeps its default
}

TEST_F(RelayInterface, PayAndRoleCallsReachTheAggregator) {
    // Records the pay notifications themselves, which is where a failed order would show before it
    // became an event for the game.
    aggtest::NotificationRecorder seen{{kRlpcRPNotiRecharge}};
    // The game is logged in. An order without a role still goes to the
    // facade, which fails it here (no server): the player is told, the game
    // hears nothing.
    SDKCooperater::shareCooperater().setHasGameLogin(true);
    relay->Pay(R"({"orderInfo":{"goodsID":"g1","count":"2","amount":"6.5"}})");
    // This failure does not come within the call, so the test waits for the player's message. It
    // then drains the run loop, so that a notification still queued would be counted before the
    // check for zero.
    ASSERT_TRUE(testsupport::waitFor([&] { return aggregator.zorvia->messages.size() == 1; }));
    EXPECT_EQ(aggregator.zorvia->messages[0], "下单失败，网络故障");
    RunLoop::drain();
    EXPECT_EQ(seen.count(kRlpcRPNotiRecharge), 0u);
    // No order: failed at once. Not an object, or no text: dropped.
    relay->Pay(R"({"roleInfo":{}})");
    EXPECT_EQ(seen.count(kRlpcRPNotiRecharge), 1u);
    EXPECT_EQ(seen.all()[0].userInfo["msg"], Value("Pay params error"));
    // Three ways to have no order record: "null" is valid JSON but not an object, "{bad" does not
    // parse, and nullopt is no text. None of them produces the "Pay params error" above, so after
    // the drain the count is still one.
    relay->Pay(std::string("null"));
    relay->Pay(std::string("{bad"));
    relay->Pay(std::nullopt);
    RunLoop::drain();
    EXPECT_EQ(seen.count(kRlpcRPNotiRecharge), 1u);

    relay->SetGameRoleInfo(R"({"serverID":"s1","serverName":"一区","gameRoleName":"勇者","gameRoleID":"r1",
                              "gameRoleLevel":"3","isCreate":true})");
    // An array is valid JSON but not a record, so it is dropped and the role sent before it
    // remains the only one.
    relay->SetGameRoleInfo(std::string("[1,2]"));
    ASSERT_EQ(aggregator.zorvia->roles.size(), 1u);
    EXPECT_EQ(aggregator.zorvia->roles[0].roleId, "r1");
    EXPECT_EQ(aggregator.zorvia->roles[0].zoneName, "一区");
    // Besides being passed on, the role is remembered as the last one entered.
    EXPECT_EQ(SDKCooperater::shareCooperater().lastEnteredRole()->gameRoleID(), "r1");
}

// ---- The dormant channel plug-ins

class RecordingHS : public HSSDKInterface {
public:
    std::vector<std::string> calls;
    // Holds a quote and a closing script tag, the two things that could break out of the script.
    // In the expected call the quote is written \" and the tag <\/script>, which JavaScript reads
    // back as the same text. Being optional, it can also be reset to show an answer without a
    // value.
    std::optional<std::string> gameId = "g\"1</script>";
    bool appStore = true;
    void InitSDK() override { calls.push_back("InitSDK"); }
    void ReleaseSDK() override { calls.push_back("ReleaseSDK"); }
    // Registrations are recorded along with InitSDK, so the list shows the order in which the
    // plug-in makes these calls.
    int RegCB(int code, PluginEventCallback) override {
        calls.push_back("RegCB " + std::to_string(code));
        return 1;
    }
    int UnregCB(int) override { return 1; }
    int GetInitResult() override { return 0; }
    void Login() override { calls.push_back("Login"); }
    void Logout() override { calls.push_back("Logout"); }
    void Pay(const std::string& json) override { calls.push_back("Pay " + json); }
    void LogRole(const std::string& json) override { calls.push_back("LogRole " + json); }
    std::optional<std::string> GetGameId() override { return gameId; }
    bool IsSendAppStore() override { return appStore; }
};

class RecordingSN : public SNSDKInterface {
public:
    std::vector<std::string> calls;
    void InitSDK() override { calls.push_back("InitSDK"); }
    void ReleaseSDK() override { calls.push_back("ReleaseSDK"); }
    int RegCB(int code, PluginEventCallback) override {
        calls.push_back("RegCB " + std::to_string(code));
        return 1;
    }
    // The register callback has its own registration call because it carries an integer, where the
    // other four carry a text.
    int RegIntCB(int code, RegisterCallback) override {
        calls.push_back("RegIntCB " + std::to_string(code));
        return 1;
    }
    int UnregCB(int) override { return 1; }
    void RegisterSN(const std::string& t) override { calls.push_back("RegisterSN " + t); }
    bool IsRegistered() override { return false; }
    bool IsSNAppInstalled() override { return true; }
    void Login(const std::string& j) override { calls.push_back("Login " + j); }
    void Pay(const std::string& j) override { calls.push_back("Pay " + j); }
    void SendText(const std::string& j) override { calls.push_back("SendText " + j); }
    void SendImage(const std::string& j) override { calls.push_back("SendImage " + j); }
    void SendWebpage(const std::string& j) override { calls.push_back("SendWebpage " + j); }
    // These three take the channel's results as values, not as text from the page, so they are
    // recorded through toJSON.
    void OnLogin(const Value& v) override { calls.push_back("OnLogin " + v.toJSON()); }
    void OnPay(const Value& v) override { calls.push_back("OnPay " + v.toJSON()); }
    void OnShare(const Value& v) override { calls.push_back("OnShare " + v.toJSON()); }
};

TEST_F(SDKPlugins, WithoutInterfacesTheDormantPlugInsAddNothing) {
    IOSPlugin::Load();
    auto view = RecordingWebView::create();
    IOSPlugin::SetWebView(view);
    auto ucc = view->configuration()->userContentController();
    EXPECT_FALSE(ucc->scriptMessageHandlerForName("iOS_HSSDK"));
    EXPECT_FALSE(ucc->scriptMessageHandlerForName("iOS_SNSDK"));
    EXPECT_FALSE(ucc->scriptMessageHandlerForName("iOS_RelaySDK"));
    // The one script is the system plug-in's, which is there whatever else is installed.
    EXPECT_EQ(ucc->userScripts().size(), 1u);
    // These entry points can be called with no interface installed; they must then do nothing, and
    // no script may reach the page.
    OnHSSDKLogin("{}");
    OnSNSDKRegister(1);
    SNSDKPlugin::OnLogin(Value("x"));
    EXPECT_TRUE(view->evaluatedScripts().empty());
}

TEST_F(SDKPlugins, AChannelInterfaceUnderHSSDKTakesThePlaceOfTheAggregatorPlugIn) {
    auto hs = std::make_shared<RecordingHS>();
    auto view = startWith(hs, "HSSDK");
    auto ucc = view->configuration()->userContentController();
    EXPECT_TRUE(ucc->scriptMessageHandlerForName("iOS_HSSDK"));
    EXPECT_FALSE(ucc->scriptMessageHandlerForName("iOS_RelaySDK"));
    // The interface is initialised before its callbacks are registered. Clearing the list
    // afterwards leaves only the page's operations in the next comparison.
    EXPECT_EQ(hs->calls, (std::vector<std::string>{"InitSDK", "RegCB 2901", "RegCB 2902", "RegCB 2903"}));
    hs->calls.clear();

    for (auto& m : {message("GetInitResult"), message("Login"), message("Logout"), message("Pay", R"({"a":1})"),
                    message("LogRole", R"({"r":2})"), message("GetGameId"), message("IsSendAppStore")})
        view->postMessage("iOS_HSSDK", m);
    // A missing game id is answered with no value at all, but false is a value and is sent as
    // such. The page can therefore tell "none" from "no".
    hs->gameId.reset();
    hs->appStore = false;
    view->postMessage("iOS_HSSDK", message("GetGameId"));
    view->postMessage("iOS_HSSDK", message("IsSendAppStore"));
    EXPECT_EQ(hs->calls, (std::vector<std::string>{"Login", "Logout", R"(Pay {"a":1})", R"(LogRole {"r":2})"}));
    // The game id is a string literal like any other value: it cannot end the script.
    EXPECT_EQ(scripts(view), (std::vector<std::string>{
                                 R"(__KLCallFunc(["HSSDK_IOS","HSSDK_GetInitResult_CbFunc",0]);)",
                                 R"(__KLCallFunc(["HSSDK_IOS","HSSDK_GetGameId_CbFunc","g\"1<\/script>"]);)",
                                 R"(__KLCallFunc(["HSSDK_IOS","HSSDK_IsSendAppStore_CbFunc",true]);)",
                                 R"(__KLCallFunc(["HSSDK_IOS","HSSDK_GetGameId_CbFunc"]);)",
                                 R"(__KLCallFunc(["HSSDK_IOS","HSSDK_IsSendAppStore_CbFunc",false]);)"}));
    // An event with a text goes out as JSON with the closing 1, while a null pointer gives a call
    // with the name only.
    OnHSSDKPay(R"({"result":0})");
    OnHSSDKLogout(nullptr);
    EXPECT_EQ(scripts(view), (std::vector<std::string>{R"(__KLCallFunc(["HSSDK_IOS","onPay","{\"result\":0}",1]);)",
                                                       R"(__KLCallFunc(["HSSDK_IOS","onLogout"]);)"}));
    IOSPlugin::Unload();
    EXPECT_EQ(hs->calls.back(), "ReleaseSDK");
}

TEST_F(SDKPlugins, ASocialInterfaceRegistersItsFiveCallbacksAndServesItsPageObject) {
    auto sn = std::make_shared<RecordingSN>();
    // Set on the plug-in itself, not through IOSPlugin::SetInterface, so no main plug-in type is
    // chosen. The social plug-in does not depend on that type, and its channel still appears on
    // the view.
    SNSDKPlugin::SetInterface(sn);
    IOSPlugin::Load();
    // The register callback, 215, goes first through RegIntCB, and the four text callbacks follow
    // in the order of their codes.
    EXPECT_EQ(sn->calls, (std::vector<std::string>{"InitSDK", "RegIntCB 215", "RegCB 211", "RegCB 212", "RegCB 213",
                                                   "RegCB 214"}));
    sn->calls.clear();
    auto view = RecordingWebView::create();
    IOSPlugin::SetWebView(view);
    EXPECT_TRUE(view->configuration()->userContentController()->scriptMessageHandlerForName("iOS_SNSDK"));

    // Nine messages, six calls: the two queries are answered by scripts, and RegisterSN with the
    // number 3 is dropped because it needs a text. The aggregator plug-in differs here, as its Pay
    // is called even without one.
    for (auto& m : {message("RegisterSN", "app-1"), message("RegisterSN", 3), message("IsRegistered"),
                    message("IsSNAppInstalled"), message("Login", "{}"), message("Pay", "{}"),
                    message("SendText", R"({"t":"x"})"), message("SendImage", "{}"), message("SendWebpage", "{}")})
        view->postMessage("iOS_SNSDK", m);
    EXPECT_EQ(sn->calls, (std::vector<std::string>{"RegisterSN app-1", "Login {}", "Pay {}", R"(SendText {"t":"x"})",
                                                   "SendImage {}", "SendWebpage {}"}));
    // The register result goes out as a bare integer, without the closing 1 that marks the share
    // result as JSON. The null request gives only its callback name, onSNReq.
    OnSNSDKRegister(3);
    OnSNSDKShare(R"({"ok":true})");
    OnSNSDKReq(nullptr);
    EXPECT_EQ(scripts(view),
              (std::vector<std::string>{R"(__KLCallFunc(["KXWeb.iOS.SNSDK","SNSDK_IsRegistered_CbFunc",false]);)",
                                        R"(__KLCallFunc(["KXWeb.iOS.SNSDK","SNSDK_IsSNAppInstalled_CbFunc",true]);)",
                                        R"(__KLCallFunc(["KXWeb.iOS.SNSDK","onRegister",3]);)",
                                        R"(__KLCallFunc(["KXWeb.iOS.SNSDK","onShare","{\"ok\":true}",1]);)",
                                        R"(__KLCallFunc(["KXWeb.iOS.SNSDK","onSNReq"]);)"}));
    sn->calls.clear();
    // The opposite direction: results given to the plug-in are handed to the interface's own
    // handlers. Any value will do, an object as well as the bare number 1.
    SNSDKPlugin::OnLogin(Value::dict({{"code", "c1"}}));
    SNSDKPlugin::OnShare(Value(1));
    EXPECT_EQ(sn->calls, (std::vector<std::string>{R"(OnLogin {"code":"c1"})", "OnShare 1"}));
}

}  // namespace
