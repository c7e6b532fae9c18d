// The login road from the page to the page, in the real engine: the game's
// page calls RelaySDK_IOS, the native login and payment screens are driven
// as a player would, the user centre's and the aggregator's stand-ins
// answer, and the page's "onLogin", "onLogout" and "onPay" get the results.

#include <gtest/gtest.h>

#include "AggregatorCoreSupport.h"
#include "Classes/ViewController/AppDelegate.h"
#include "Classes/ViewController/HostTestSupport.h"
#include "Classes/ViewController/MainViewController.h"
#include "LoginRoadSupport.h"
#include "aggregator/Extend.h"
#include "aggregator/LoginDisablePrompt.h"
#include "aggregator/NetworkInterface.h"
#include "aggregator/RMDevice.h"
#include "aggregator/RMNetWorkUtil.h"
#include "aggregator/RelayExit.h"
#include "aggregator/SDKCooperater.h"
#include "aggregator/zorvia/ZorviaSDKForwarder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/URLSession.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIStoryboard.h"
#include "plugin/iOS/RAZ5Orered/IOSPlugin.h"
#include "plugin/iOS/RAZ5Orered/SNSDKPlugin.h"
#include "usercenter/core/CXRHelperBtn.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVLoginVC.h"
#include "usercenter/core/ZVPayVC.h"
#include "usercenter/core/ZVScreenWindow.h"

using namespace webtest;
using hosttest::ProbedController;
using standin::AggregatorStandin;
using standin::Reply;
using standin::UserCentreStandin;

namespace {

// The game's page: its event handlers report to the test.
const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>road
<script>
function report(kind, value) {
  window.webkit.messageHandlers.probe.postMessage({kind: kind, value: value === undefined ? null : value});
}
if (window.RelaySDK_IOS) RelaySDK_IOS.SetCallback({
  onLogin: function (r) { report('onLogin', r); },
  onLogout: function (r) { report('onLogout', r); },
  onPay: function (r) { report('onPay', r); }
});
report('ready', {relay: typeof window.RelaySDK_IOS, hs: typeof window.HSSDK_IOS,
                 sn: typeof (window.KXWeb && window.KXWeb.iOS && window.KXWeb.iOS.SNSDK)});
</script></body></html>)HTML";

// A social SDK that says it is registered.
class RegisteredSN : public SNSDKInterface {
public:
    // The JSON texts passed to Login, in the order of arrival, for the test to compare with what
    // the page sent.
    std::vector<std::string> logins;
    void InitSDK() override {}
    void ReleaseSDK() override {}
    int RegCB(int, PluginEventCallback) override { return 1; }
    int RegIntCB(int, RegisterCallback) override { return 1; }
    int UnregCB(int) override { return 1; }
    void RegisterSN(const std::string&) override {}
    // Answers true so that the page's question can be told from a default false or a missing
    // answer.
    bool IsRegistered() override { return true; }
    bool IsSNAppInstalled() override { return false; }
    void Login(const std::string& json) override { logins.push_back(json); }
    void Pay(const std::string&) override {}
    void SendText(const std::string&) override {}
    void SendImage(const std::string&) override {}
    void SendWebpage(const std::string&) override {}
    void OnLogin(const Value&) override {}
    void OnPay(const Value&) override {}
    void OnShare(const Value&) override {}
};

// Runs the application against local servers inside the test process. SetUp prepares the servers,
// the bundle and the shared objects but does not start the application; a test calls launch()
// itself, after scripting replies, rewriting the bundle or setting withPageFramework. Page scripts
// then go in through call(), and what the page reports comes back through event(). TearDown undoes
// the shared state, which would otherwise reach the next test.
class LoginRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WKWebView::engineAvailable());
        // The servers start first because the bundle's settings are built from them. The main
        // bundle is reloaded once the files are written, so that code reading it afterwards finds
        // these settings.
        ASSERT_TRUE(standIns.start());
        bundle = std::make_unique<testsupport::TempBundle>(roadtest::infoFor(standIns));
        roadtest::writeBundle(bundle->path(), roadtest::infoFor(standIns), kPage);
        NSBundle::mainBundle().reload();

        IOSPlugin::resetForTesting();
        NetworkInterface::sharedInstance().setSession(URLSession::sessionWithConfiguration(URLSessionConfiguration()));
        aggregator = std::make_unique<aggtest::FreshAggregator>();
        installZorviaSDKForwarder();  // the real user-centre SDK in place of the double
        LoginDisablePrompt::registerPlugin();
        // Records the status of an exit request in place of the real exit, so a test can check
        // whether one was made and the test process goes on.
        setRelayExitFunction([this](int status) { exits.push_back(status); });
        // The gate exists from here on, but its notifier starts in launch(), after the test has
        // chosen whether there is a network.
        gate = std::make_unique<RMNetWorkUtil>("127.0.0.1");
        SDKCooperater::shareCooperater().setNetworkGate(gate.get());
        // ShareVale is shared by the whole process, so the settings are read again from the new
        // bundle and a login left by an earlier test is cleared.
        auto& share = ShareVale::sharedInstance();
        share.reloadSettings();
        share.clearLogin();
        share.needsUpdate = false;
        share.isHideSuspend = false;
        // The controller is made when the storyboard asks for it during launch, so
        // withPageFramework is read then and may be set after SetUp.
        UIStoryboard::registerScene("Main", "MainViewController", [this] {
            auto c = std::make_shared<ProbedController>();
            // A page framework object the social plug-in's script hangs itself on.
            if (withPageFramework)
                c->pageScripts.emplace_back("window.KXWeb = {iOS: {}};", WKUserScriptInjectionTime::AtDocumentStart, true);
            return c;
        });
    }
    void TearDown() override {
        // The native screens are closed first, while the SDK objects behind them still exist.
        // Either screen may be absent, depending on where the test ended.
        if (auto pay = ZVPayVC::current()) pay->cancel();
        if (auto vc = ZVLoginVC::current()) ZVCloseScreenWindow(vc->window());
        auto button = CXRHelperBtn::sharedButton();
        button->stopOnlineTimer();
        button->destoryWindow();
        CXRHelperBtn::hide();
        for (auto& a : UIAlertView::visibleAlertViews()) a->dismissWithClickedButtonIndex(-1, false);
        IOSPlugin::Unload();
        gtkWindow.close();
        for (auto& w : UIApplication::sharedApplication().windows()) w->setHidden(true);
        app.setDelegate(nullptr);
        // Runs the work that closing the screens and windows has queued, before the aggregator and
        // the gate are destroyed below.
        RunLoop::drain();
        IOSPlugin::resetForTesting();
        // The installed function captures this fixture, so it must be taken out before the fixture
        // goes.
        setRelayExitFunction(nullptr);
        aggregator.reset();
        gate.reset();
        NetworkInterface::sharedInstance().setSession(nullptr);
        ShareVale::sharedInstance().clearLogin();
    }

    // The application starts as the platform starts it, and its page loads.
    void launch(bool online = true) {
        // The network is chosen before the notifier starts. With online false the application
        // starts without a network, and a test can bring it up later through net.
        if (online) net->setWiFi();
        gate->startNetworkNotifier();
        app.setDelegate(delegate);
        // A failed ASSERT returns from launch() and not from the test that called it.
        ASSERT_TRUE(delegate->application_didFinishLaunchingWithOptions(app, Value()));
        controller = std::dynamic_pointer_cast<ProbedController>(delegate->window()->rootViewController());
        ASSERT_TRUE(controller);
        gtkWindow = ShownWindow(controller->webView());
        // The page registers its RelaySDK_IOS callbacks before it reports "ready", so once this
        // returns no onLogin, onLogout or onPay can be missed for want of a handler.
        ready = event("ready");
    }
    WKWebView& page() { return *controller->webView(); }
    // The trailing 1 gives the script a plain number as its value, whatever the call itself
    // returns.
    void call(const std::string& script) { evaluate(page(), script + "; 1"); }
    // The value of the next page report of `kind`.
    Value event(const std::string& kind) {
        // Searches on from seenMessages, so each report is given out once. Reports of other kinds
        // passed on the way are skipped for good: with "init" and then "onLogin" in the list,
        // asking for "onLogin" first makes the "init" unreachable here. A test must therefore ask
        // in the order in which the page reports. On a timeout the test is marked as failed and an
        // empty Value is returned.
        Value found;
        bool ok = testsupport::waitFor(
            [&] {
                auto& messages = controller->probe->messages;
                for (; seenMessages < messages.size(); ++seenMessages)
                    if (messages[seenMessages].str("kind") == kind) {
                        // Steps past the match as well, so that the next search does not find the
                        // same report again.
                        found = messages[seenMessages++]["value"];
                        return true;
                    }
                return false;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(ok) << "no " << kind;
        return found;
    }
    // Asks the page for its init result.
    Value initResult() {
        // The page gets the result through a callback, so it is sent on as a report of its own
        // kind and waited for like the others.
        call("RelaySDK_IOS.GetInitResult(function (r) { report('init', r); })");
        return event("init");
    }
    // Login() in the page, the player on the native screen, "onLogin" back.
    Value loginFromThePage() {
        // The page's call opens the native screen, which loginThroughScreen() then fills in as the
        // player. Its result is an EXPECT, so a failed login screen still leads on to the wait for
        // "onLogin".
        call("RelaySDK_IOS.Login()");
        EXPECT_TRUE(roadtest::loginThroughScreen());
        return event("onLogin");
    }
    std::string localToken(const std::string& sign) {
        // Seven fields joined by "|||": a fixed P100, the channel number 977 that GetChannelType
        // also answers, the device id, the user, the MD5 of user and check key, the user again,
        // and the user centre's token.
        return "P100|||977|||" + RMDevice::sharedInstance().deviceID() + "|||player1|||" +
               Extend::md5Stringg(std::string("player1") + roadtest::kCheckKey) + "|||player1|||" + sign;
    }
    // A label showing `text`, a toast's too (found while it fades, when its model alpha is 0 already).
    static bool shown(const std::string& text) {
        return testsupport::waitFor([&] {
            // The cast passes over views that are not labels, and the text must match in full. The
            // search is repeated until the label turns up or the wait ends.
            return uitest::findView([&](UIView& v) {
                auto* label = dynamic_cast<UILabel*>(&v);
                return label && label->text() == text;
            }) != nullptr;
        });
    }
    void scriptAggregator(const std::string& path, const Reply& reply) {
        // Each of the aggregator's API servers gets the reply, so the outcome does not depend on
        // which of them is asked.
        for (size_t i = 0; i < standIns.aggregator.apiCount(); ++i) standIns.aggregator.api(i).scriptAlways(path, reply);
    }

    testsupport::TempHome home;
    ScopedTestReachability net;
    roadtest::StandIns standIns;
    std::unique_ptr<testsupport::TempBundle> bundle;
    std::unique_ptr<aggtest::FreshAggregator> aggregator;
    std::unique_ptr<RMNetWorkUtil> gate;
    UIApplication& app = UIApplication::sharedApplication();
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    // Null until launch() has run, so page(), call() and event() must not be used before it.
    std::shared_ptr<ProbedController> controller;
    ShownWindow gtkWindow;
    // Index of the first probe message that event() has not looked at yet.
    size_t seenMessages = 0;
    Value ready;
    std::vector<int> exits;
    // Has an effect only when set before launch(), which creates the controller that reads it.
    bool withPageFramework = false;
};

TEST_F(LoginRoad, LoginFromThePageReachesOnLoginWithTheAggregatorsUser) {
    // Quotes, an apostrophe and a backslash would end or change a script string if the name were
    // put into it unescaped, so they must arrive in the page unchanged.
    const std::string nick = "Ann \"Q\" O'Lee \\ x";
    scriptAggregator("/v2/users/checklogin",
                     Reply::json(AggregatorStandin::okReply(
                         Value::dict({{"uid", 10001}, {"user_name", nick}, {"user_token", "tok 77 \"issued\""}}))));
    launch();
    EXPECT_EQ(ready, Value::dict({{"relay", "object"}, {"hs", "undefined"}, {"sn", "undefined"}}));
    Value login = loginFromThePage();
    // The server sends uid as the number 10001 and the page receives the string "10001". The user
    // is the aggregator's and not the "player1" typed on the native screen.
    EXPECT_EQ(login, Value::dict({{"result", 0}, {"userId", "10001"}, {"userNick", nick}, {"userToken", "tok 77 \"issued\""}}));
    // The road went through both servers: the user centre's login, then
    // the aggregator's check of that user and session.
    auto check = standIns.aggregator.journal().last("/v2/users/checklogin");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->signOk, true);
    EXPECT_EQ(check->decoded.text("uid"), "player1");
    // The aggregator is asked about the very session the user centre issued, which ties the two
    // servers' steps together.
    EXPECT_EQ(check->decoded.text("token"), standIns.userCentre.tokenFor("player1"));
    EXPECT_EQ(standIns.userCentre.journal().count(UserCentreStandin::path("login/dologin")), 1u);
    EXPECT_FALSE(ZVLoginVC::current());
}

// A bundle that names no product: the user centre's login succeeds, the
// game's cannot (onLogin 1), and the native screens agree: the login window
// stays, saying so in the player's words, no floating button shows and
// nothing of the login is kept. A payment is refused before any order.
TEST_F(LoginRoad, ALoginTheGameCannotVerifyDoesNotLookLoggedIn) {
    // The bundle from SetUp is written again, this time without a product, and must be reloaded
    // before the launch reads it.
    roadtest::writeBundle(bundle->path(), roadtest::infoFor(standIns), kPage, false);
    NSBundle::mainBundle().reload();
    launch();
    // The whole dictionary is compared, so a refused login may not carry a user id or token along
    // with its result.
    EXPECT_EQ(loginFromThePage(), Value::dict({{"result", 1}}));
    EXPECT_TRUE(ZVLoginVC::current());
    EXPECT_TRUE(shown(ZVLoginVC::kGameRefusedMessage));
    EXPECT_TRUE(CXRHelperBtn::sharedButton()->isHidden());
    // Joining the two strings checks that both are empty.
    EXPECT_EQ(ShareVale::sharedInstance().userName() + ShareVale::sharedInstance().token(), "");

    // The native side refuses for want of a login: the page gets result 1, the player sees a
    // request to log in first, and the journal shows that no order request went out.
    call(R"(RelaySDK_IOS.Pay({orderInfo: {goodsID: "g60", cpOrderID: "cp-3", count: 1, amount: 6}}))");
    EXPECT_EQ(event("onPay"), Value::dict({{"result", 1}}));
    EXPECT_TRUE(shown("请先登录"));
    EXPECT_EQ(standIns.aggregator.journal().count("/v1/order/orderpay"), 0u);
}

TEST_F(LoginRoad, WithTheAggregatorDownTheCheckKeyGivesTheLocalToken) {
    launch();
    // Stopped after the launch, so that starting up still finds the aggregator and the login's
    // check is what meets a dead server.
    standIns.aggregator.stop();
    Value login = loginFromThePage();
    EXPECT_EQ(login["result"], Value(0));
    // With no answer from the aggregator, the user centre's own name serves as both id and nick,
    // and the token is put together on the device.
    EXPECT_EQ(login["userId"], Value("player1"));
    EXPECT_EQ(login["userNick"], Value("player1"));
    EXPECT_EQ(login["userToken"], Value(localToken(standIns.userCentre.tokenFor("player1"))));
}

TEST_F(LoginRoad, InitResultAndALoginAskedForBeforeInit) {
    launch(false);
    EXPECT_EQ(initResult(), Value(-1));
    call("RelaySDK_IOS.Login()");
    // Gives the request time to be handled, so that the missing login screen shows a login being
    // held back.
    RunLoop::drain();
    EXPECT_FALSE(ZVLoginVC::current());
    net->setWiFi();  // the network comes: init runs, then the pending login
    // The page does not call Login() a second time: the screen that appears now comes from the
    // request made while offline.
    ASSERT_TRUE(roadtest::loginThroughScreen());
    EXPECT_EQ(event("onLogin")["result"], Value(0));
    // The same question that gave -1 before the network came now gives 0.
    EXPECT_EQ(initResult(), Value(0));
    call("RelaySDK_IOS.GetChannelType(function (t) { report('channel', t); })");
    EXPECT_EQ(event("channel"), Value(977));
}

TEST_F(LoginRoad, LogoutFromThePage) {
    launch();
    ASSERT_EQ(loginFromThePage()["result"], Value(0));
    std::string token = standIns.userCentre.tokenFor("player1");
    call("RelaySDK_IOS.Logout()");
    EXPECT_EQ(event("onLogout"), Value::dict({{"result", 0}}));
    // The user centre heard of it and ended the session.
    ASSERT_TRUE(testsupport::waitFor([&] { return standIns.userCentre.tokenFor("player1").empty(); }));
    EXPECT_FALSE(token.empty());
}

TEST_F(LoginRoad, PayFromThePageOrdersThenPaysOnThePaymentScreen) {
    launch();
    ASSERT_EQ(loginFromThePage()["result"], Value(0));
    call(R"(RelaySDK_IOS.Pay({orderInfo: {goodsID: "g60", goodsName: "钻石", cpOrderID: "cp-1", count: 1, amount: 6},
                             roleInfo: {serverID: "s1", serverName: "一区", gameRoleID: "r1", gameRoleName: "勇者"}}))");
    // Waits for the ways to pay as well as for the screen, since the screen can be there before
    // its list is filled.
    ASSERT_TRUE(testsupport::waitFor([] { return ZVPayVC::current() && !ZVPayVC::current()->ways().empty(); }));
    // The order is already in the aggregator's journal when the payment screen is ready: ordering
    // comes first, and paying needs the order's number.
    auto order = standIns.aggregator.journal().last("/v1/order/orderpay");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->decoded.text("cp_order_id"), "cp-1");
    EXPECT_EQ(order->decoded.text("uid"), "player1");
    ASSERT_TRUE(uitest::tapButton("确认支付"));
    Value paid = event("onPay");
    // The page gets both numbers: the aggregator's SO000001 and its own cp-1, by which the game
    // can match the result to its request.
    EXPECT_EQ(paid, Value::dict({{"result", 0}, {"orderId", "SO000001"}, {"cpOrderId", "cp-1"}}));
    // The user centre settled the aggregator's order.
    auto settled = standIns.userCentre.journal().last(UserCentreStandin::path("Pay/dopay"));
    ASSERT_TRUE(settled);
    // The aggregator's order number travels to the user centre in ext, and the page's amount 6 is
    // sent as "6.00".
    EXPECT_EQ(settled->decoded.text("ext"), "SO000001");
    EXPECT_EQ(settled->decoded.text("m"), "6.00");
}

// A refused order: the player sees why (the toast and the refusal's
// alert); the page hears nothing, as no order was placed.
TEST_F(LoginRoad, ARefusedOrderShowsItsAlertAndAToastAndThePageHearsNothing) {
    // The server's message is shown in two forms: the toast puts a "下单失败，" prefix before it, and
    // the alert has the message alone.
    scriptAggregator("/v1/order/orderpay", Reply::json(AggregatorStandin::errorReply(1000, "商品已下架")));
    launch();
    ASSERT_EQ(loginFromThePage()["result"], Value(0));
    call(R"(RelaySDK_IOS.Pay({orderInfo: {goodsID: "g60", cpOrderID: "cp-2", count: 1, amount: 6}}))");
    ASSERT_TRUE(shown("下单失败，商品已下架"));
    EXPECT_FALSE(ZVPayVC::current());
    // Anything the page heard about it came before this round trip.
    call("report('mark', 1)");
    event("mark");
    for (auto& m : controller->probe->messages) EXPECT_NE(m.str("kind"), "onPay");
    ASSERT_TRUE(testsupport::waitFor([] { return uitest::findLabel("商品已下架") != nullptr; }));
    // Tapping is retried until the button can be tapped, and the alert must then disappear. The
    // empty exits list shows that confirming it did not ask the application to quit.
    ASSERT_TRUE(testsupport::waitFor([] { return uitest::tapButton("确定"); }));
    ASSERT_TRUE(testsupport::waitFor([] { return uitest::findLabel("商品已下架") == nullptr; }));
    EXPECT_TRUE(exits.empty());
}

TEST_F(LoginRoad, RolesFromThePageAreReportedAndResentWithoutSignOn1000) {
    standIns.aggregator.gateway().script("/api/gateway", Reply::json(AggregatorStandin::errorReply(1000, "sign")));
    launch();
    call(R"(RelaySDK_IOS.SetGameRoleInfo({serverID: "s1", serverName: "一区", gameRoleName: "勇者 \"一\"",
                                          gameRoleID: "r1", gameRoleLevel: "3", isCreate: true}))");
    ASSERT_TRUE(testsupport::waitFor([&] { return standIns.aggregator.journal().count("/api/gateway") == 2; }));
    auto reports = standIns.aggregator.journal().entries("/api/gateway");
    EXPECT_EQ(reports[0].request.method, "GET");
    // The first report carries a sign and the repeat leaves it out. The repeat must still hold the
    // role as the page gave it, quotes included.
    EXPECT_TRUE(reports[0].request.hasParam("sign"));
    EXPECT_FALSE(reports[1].request.hasParam("sign"));
    EXPECT_EQ(reports[1].decoded.text("gameRoleName"), "勇者 \"一\"");
    // The page did not pass a version, so this field was added on the native side.
    EXPECT_EQ(reports[1].decoded.text("gameVersion"), "1.2.0");
    // A wrong argument never leaves the page.
    call("RelaySDK_IOS.SetGameRoleInfo('r1')");
    EXPECT_TRUE(controller->probe->sawConsole("warn: RelaySDK_IOS.SetGameRoleInfo param error"));
}

TEST_F(LoginRoad, TheSocialPlugInAppearsOnlyWithAnInterfaceAndAPageFramework) {
    auto sn = std::make_shared<RegisteredSN>();
    // The interface and the page framework both have to be in place before the launch, since the
    // page looks for the plug-in as soon as it loads.
    SNSDKPlugin::SetInterface(sn);
    withPageFramework = true;
    launch();
    EXPECT_EQ(ready["sn"], Value("object"));
    call("KXWeb.iOS.SNSDK.IsRegistered(function (r) { report('registered', r); })");
    EXPECT_EQ(event("registered"), Value(true));
    // The wrong argument goes first on purpose: when the single recorded login turns out to be the
    // object from the second call, the string 'x' cannot have reached the SDK. The object arrives
    // as compact JSON text.
    call("KXWeb.iOS.SNSDK.Login('x')");
    call("KXWeb.iOS.SNSDK.Login({code: 1})");
    ASSERT_TRUE(testsupport::waitFor([&] { return sn->logins.size() == 1; }));
    EXPECT_EQ(sn->logins[0], R"({"code":1})");
    EXPECT_TRUE(controller->probe->sawConsole("warn: KXWeb.iOS.SNSDK.Login param error"));
}

}  // namespace
