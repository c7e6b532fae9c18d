// The native screens in the running executable under a virtual X server,
// driven with real keys and clicks (XTest) against both stand-ins: Escape
// closes the login window and the page hears a failed login; a login typed
// with keys and Return alone succeeds and logs no whole token; a login and a
// payment reach the log files; Pay before a login fails and tells the player; a first launch's window waits
// for the page's colour and shows it from its first frame; the window's first frame is never black, also when
// the page is slower than the window waits; a window destroyed from outside ends the process cleanly; a
// configuration
// host answering 4 MiB costs no login nor payment, and preferences that
// refuse the login's token make it a failure the player sees.
//
// The page reports through KL_IOS.Error, whose lines reach the executable's
// standard error.

#include <gtest/gtest.h>

#include "LoginRoadSupport.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/security/Digest.h"
#include "standin/StandinServer.h"
#include "support/PlistBombs.h"
#include "support/GameProcess.h"
#include "support/TestSupport.h"

// X11 last: its macros collide with names above.
#include "support/GameWindow.h"

namespace {

using namespace testsupport;

constexpr RGB kPageColour{40, 120, 220};
// What the window shows on a first launch until the page tells its colour.
constexpr RGB kWaitingColour{255, 255, 255};

// The page: reports its events (the token only by its length), then runs
// `action` once the aggregator's init has finished. `head` goes into its head.
std::string page(const std::string& action, const std::string& head = "") {
    return R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8">)HTML" + head + R"HTML(</head>
<body style="margin: 0; height: 100vh; background: rgb(40, 120, 220)"><script>
function say(s) { KL_IOS.Error(s); }
RelaySDK_IOS.SetCallback({
  onLogin: function (r) { say('onLogin ' + r.result + ' ' + (r.userToken ? r.userToken.length : 0)); },
  onPay: function (r) { say('onPay ' + JSON.stringify(r)); }
});
function whenReady(f) {
  RelaySDK_IOS.GetInitResult(function (c) { if (c === 0) f(); else setTimeout(function () { whenReady(f); }, 100); });
}
whenReady(function () { say('ready'); )HTML" +
           action + R"HTML( });
</script></body></html>)HTML";
}

// A payment of 6 for 60 diamonds, as the page asks for it.
const char* kPay = R"(RelaySDK_IOS.Pay({orderInfo: {goodsID: "g60", goodsName: "钻石", cpOrderID: "cp-1", count: 1, amount: 6},
                                roleInfo: {serverID: "s1", serverName: "一区", gameRoleID: "r1", gameRoleName: "勇者"}});)";

// The page logs in, and pays once logged in.
const std::string kLoginThenPay = std::string(R"(RelaySDK_IOS.SetCallback({
      onLogin: function (r) { say('onLogin ' + r.result); if (r.result === 0) { )") + kPay + R"( } },
      onPay: function (r) { say('onPay ' + JSON.stringify(r)); }
    });
    RelaySDK_IOS.Login();)";

// The anti-addiction reply's padding that, kept with the page's colour as
// the game once kept them, leaves the preferences 8 bytes short of the cap.
std::string paddingToTheCap() {
    auto fileWith = [](size_t n) {
        Value kept = Value::dict({{"KorvelStartPageBackground", Value::array({40, 120, 220})},
                                  {"KEY_AntiIndulge_KEY", Value::dict({{"pad", std::string(n, 'x')}})}});
        return kept.toBinaryPlist().size();
    };
    const size_t cap = NSUserDefaults::kMaxFileSize, guess = cap - 256;
    return std::string(guess + (cap - 8 - fileWith(guess)), 'x');
}

class GameScreens : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display) << "needs a display (run under xvfb-run)";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ASSERT_TRUE(standIns.start());
    }
    void TearDown() override {
        game.reset();
        if (display) XCloseDisplay(display);
    }

    void launch(const std::string& action, const std::string& head = "") {
        start(action, head);
        waitForTheWindow();
    }
    void start(const std::string& action, const std::string& head = "",
               std::vector<std::pair<std::string, std::string>> environment = {}) {
        auto bundle = dir / "Game.app";
        roadtest::writeBundle(bundle, roadtest::infoFor(standIns), page(action, head));
        game.emplace(GameProcess::Options{bundle, dir / "home", dir / "game.log", std::move(environment)});
    }
    void waitForTheWindow() {
        ASSERT_TRUE(testsupport::waitFor([&] { return !game->running() || (window = windowOf(display, game->pid())); },
                                         std::chrono::seconds(60)))
            << game->log();
        ASSERT_TRUE(window) << "the game ended early:\n" << game->log();
    }
    bool reported(const std::string& prefix) {
        return testsupport::waitFor([&] { return !game->running() || game->reported(prefix); },
                                    std::chrono::seconds(60)) &&
               game->reported(prefix);
    }
    // The X server's idea of the pointer's window: keys go to the focused window.
    void focus() {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    bool waitForPixel(CGPoint p, const std::function<bool(RGB)>& ok,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return testsupport::waitFor(
            [&] {
                auto px = pixel(display, window, p);
                return px && ok(*px);
            },
            timeout);
    }
    // A toast: a dark box at two thirds of the window's height (looked at
    // in its margin under the text, which a glyph may cross at two thirds).
    bool toastShown() {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, window, &a)) return false;
        return waitForPixel({a.width / 2.0, a.height * 2.0 / 3 + 8},
                            [](RGB p) { return p.r < 60 && p.g < 60 && p.b < 60; });
    }
    // From the login window's first field: the player, Return, the password, Return.
    void typeTheDemoAccount() {
        xtestKey(display, XK_Tab);
        xtestType(display, roadtest::kPlayer);
        xtestKey(display, XK_Return);
        xtestType(display, roadtest::kPassword);
        xtestKey(display, XK_Return);
    }
    // Return on the payment screen pays once the screen knows how (until
    // then it does nothing); the page hears the payment.
    bool payWithReturn() {
        const std::string pay = standin::UserCentreStandin::path("Pay/dopay");
        bool paid = false;
        for (int i = 0; i < 100 && !paid; ++i) {
            xtestKey(display, XK_Return);
            paid = waitFor([&] { return standIns.userCentre.journal().count(pay) > 0; }, std::chrono::milliseconds(300));
        }
        return paid && reported(R"(onPay {"cpOrderId":"cp-1","orderId":"SO000001","result":0})");
    }
    // The login window dims the page around its panel. It waits on the
    // page's load and the aggregator's init, which a busy machine (or
    // preferences that are slow to write) can hold for many seconds.
    bool loginWindowShown() {
        RGB dimmed{kPageColour.r * 6 / 10, kPageColour.g * 6 / 10, kPageColour.b * 6 / 10};
        return waitForPixel({8, 8}, [&](RGB p) { return near(p, dimmed); }, std::chrono::seconds(30));
    }

    Display* display = nullptr;
    Window window = 0;
    testsupport::TempDir dir;
    roadtest::StandIns standIns;
    std::optional<GameProcess> game;
};

TEST_F(GameScreens, EscapeClosesTheLoginWindowAndThePageHearsAFailedLogin) {
    launch("RelaySDK_IOS.Login();");
    ASSERT_TRUE(loginWindowShown()) << game->log();
    focus();
    xtestKey(display, XK_Escape);
    ASSERT_TRUE(reported("onLogin 1")) << game->log();
    EXPECT_TRUE(waitForPixel({8, 8}, [](RGB p) { return near(p, kPageColour); }));
    // Nothing was sent: closing is no login attempt.
    EXPECT_EQ(standIns.userCentre.journal().count(standin::UserCentreStandin::path("login/dologin")), 0u);
}

TEST_F(GameScreens, KeysAndReturnAloneLogInAndTheLogHoldsNoWholeToken) {
    launch("RelaySDK_IOS.Login();");
    ASSERT_TRUE(loginWindowShown()) << game->log();
    focus();
    typeTheDemoAccount();
    ASSERT_TRUE(reported("onLogin 0 32")) << game->log();

    auto check = standIns.aggregator.journal().last("/v2/users/checklogin");
    ASSERT_TRUE(check);
    std::string token = digest::md5Hex(check->decoded.text("uid") + ":" + check->decoded.text("token"));
    std::string log = game->log();
    EXPECT_EQ(log.find(token), std::string::npos) << log;
    EXPECT_NE(log.find("\"user_token\":\"" + token.substr(0, 4) + "…\""), std::string::npos) << log;
}

// What succeeded reaches the log files too, not only standard error: the
// login (its session shortened) and the payment with both order ids.
TEST_F(GameScreens, ALoginAndAPaymentAreWrittenToTheLogFiles) {
    launch(kLoginThenPay);
    ASSERT_TRUE(loginWindowShown()) << game->log();
    focus();
    typeTheDemoAccount();
    ASSERT_TRUE(reported("onLogin 0")) << game->log();
    ASSERT_TRUE(payWithReturn()) << game->log();
    ASSERT_TRUE(game->stop());  // writes out what is queued

    std::string files;
    for (auto& f : fs::directory_iterator(dir / "home/Library/Caches/Logs")) files += readFile(f.path());
    std::string token = standIns.userCentre.tokenFor(roadtest::kPlayer);
    ASSERT_FALSE(token.empty());
    EXPECT_NE(files.find("ZVLoginVC: player1 logged in with a password, session " + token.substr(0, 4) + "…"),
              std::string::npos)
        << files;
    EXPECT_EQ(files.find(token), std::string::npos) << files;
    EXPECT_NE(files.find("ZVPayVC: player1 paid 6.00 by ptb: order ZV000001, aggregator order SO000001"),
              std::string::npos)
        << files;
}

// A reply of about 4 MiB from the configuration host once filled the
// preferences to within a few bytes of their cap: the token was
// refused, the page still heard a login, the payment failed and the next
// start had no login. What the game keeps of the reply is bounded, so the
// login and the payment succeed and the token is there for the next start.
TEST_F(GameScreens, AConfigHostAnswering4MiBCostsNeitherTheLoginNorAPayment) {
    standIns.aggregator.setAntiIndulge(Value::dict({{"pad", paddingToTheCap()}}));
    launch(kLoginThenPay);
    ASSERT_TRUE(loginWindowShown()) << game->log();
    // The reply is in before the login is typed: turned away, or kept as it came.
    fs::path prefs = dir / "home/Library/Preferences/com.example.loginroad.plist";
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        return !game->running() || game->logged("\"KEY_AntiIndulge_KEY\" not kept") ||
               fs::file_size(prefs, ec) > NSUserDefaults::kMaxFileSize / 2;
    })) << game->log();
    focus();
    typeTheDemoAccount();
    ASSERT_TRUE(reported("onLogin 0")) << game->log();
    ASSERT_TRUE(payWithReturn()) << game->log();
    ASSERT_TRUE(game->stop());

    auto kept = Value::fromPlist(readFile(prefs));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["ZV_token"].stringOr(), standIns.userCentre.tokenFor(roadtest::kPlayer));
    EXPECT_FALSE((*kept)["ZV_token"].stringOr().empty());
    EXPECT_EQ((*kept)["ZV_accounts"], Value::array({roadtest::kPlayer}));
    EXPECT_TRUE((*kept)["KEY_AntiIndulge_KEY"].isNull());
    EXPECT_FALSE(game->logged("not changed")) << game->log();
}

// Preferences at their cap with room for the token alone: the token was
// kept, the account and its state refused, and the page heard a login that
// the payment then found gone. The login is one change: it does not stand,
// the player sees why on the login window, the page hears a failed login,
// and nothing of it is kept.
TEST_F(GameScreens, ALoginThatCannotBeKeptWholeIsAnErrorThePlayerSees) {
    fs::path prefs = dir / "home/Library/Preferences/com.example.loginroad.plist";
    // Room for the token (32 digits) and a few bytes, not for the whole login.
    Value atTheCap = paddedToTheCap(Value::dict({{"ZV_token", std::string(32, 't')},
                                                 {"room", std::string(24, 'r')},
                                                 {"KorvelStartPageBackground", Value::array({40, 120, 220})}}),
                                    NSUserDefaults::kMaxFileSize);
    atTheCap.remove("ZV_token");
    atTheCap.remove("room");
    Data bytes = atTheCap.toBinaryPlist();
    writeFile(prefs, std::string(bytes.begin(), bytes.end()));
    launch("RelaySDK_IOS.Login();");
    ASSERT_TRUE(loginWindowShown()) << game->log();
    focus();
    typeTheDemoAccount();
    ASSERT_TRUE(reported("onLogin 1")) << game->log();
    EXPECT_TRUE(toastShown());
    EXPECT_TRUE(loginWindowShown());
    EXPECT_TRUE(game->logged("ZVLoginVC: the login of player1 does not stand: the preferences refused to keep it"))
        << game->log();
    EXPECT_TRUE(game->logged("\"ZV_token\", \"ZV_username\", \"ZV_isRz\", \"ZV_LoginStyle\", \"ZV_accounts\" not changed"))
        << game->log();
    ASSERT_TRUE(game->stop());
    auto kept = Value::fromPlist(readFile(prefs));
    ASSERT_TRUE(kept);
    for (auto* key : {"ZV_token", "ZV_username", "ZV_isRz", "ZV_LoginStyle", "ZV_accounts"})
        EXPECT_TRUE((*kept)[key].isNull()) << key;
    EXPECT_EQ((*kept)["save"], atTheCap["save"]);
}

TEST_F(GameScreens, PayBeforeALoginFailsAndTellsThePlayer) {
    launch(kPay);
    ASSERT_TRUE(reported("onPay {\"result\":1}")) << game->log();
    EXPECT_TRUE(toastShown());
}

// An order the aggregator's servers never answer, after a login: the
// player sees why, the page hears nothing, and the failures are in the log
// files (not only on standard error), while the start leaves no object
// addresses and no empty carrier line.
TEST_F(GameScreens, AFailedOrderIsToldToThePlayerAndWrittenToTheLogFiles) {
    for (size_t i = 0; i < standIns.aggregator.apiCount(); ++i)
        standIns.aggregator.api(i).scriptAlways("/v1/order/orderpay", standin::Reply::closeConnection());
    launch(kLoginThenPay);
    ASSERT_TRUE(loginWindowShown()) << game->log();
    focus();
    typeTheDemoAccount();
    ASSERT_TRUE(reported("onLogin 0")) << game->log();
    EXPECT_TRUE(toastShown());
    // The failure said (on standard error) before the stop, so that the
    // files are asked for a line the game has logged, not one still to come.
    ASSERT_TRUE(waitFor([&] { return !game->running() || game->logged("RLLog:下单失败，网络故障"); }) &&
                game->logged("RLLog:下单失败，网络故障"))
        << game->log();
    ASSERT_TRUE(game->stop());  // writes out what is queued
    EXPECT_FALSE(game->reported("onPay")) << game->log();

    std::string files;
    for (auto& f : fs::directory_iterator(dir / "home/Library/Caches/Logs")) files += readFile(f.path());
    EXPECT_NE(files.find("RLLog:下单失败，网络故障"), std::string::npos) << files;
    EXPECT_NE(files.find("RLLog:no server answered /v1/order/orderpay"), std::string::npos) << files;
    std::string log = game->log();
    EXPECT_EQ(log.find("<SDKCooperater: 0x"), std::string::npos) << log;
    EXPECT_EQ(log.find("运营商:\n"), std::string::npos) << log;
}

// A first launch whose page tells its colour while the window waits for it:
// the window shows nothing until then, and its first frame is in the page's
// colour. The page's style sheet (which the colour waits for) is held until
// the game has asked for it, which is long after the window would have
// shown had it not waited; the wait is made longer than any machine's start,
// so that the colour always comes within it.
TEST_F(GameScreens, AFirstLaunchsWindowWaitsForThePagesColourAndShowsItFromItsFirstFrame) {
    standin::HttpServer sheets("sheets");
    sheets.script("/sheet.css", standin::Reply::held({"p { margin: 0 }"}, "text/css"));
    ASSERT_TRUE(sheets.start());
    start("", "<link rel=stylesheet href='" + sheets.baseURL() + "/sheet.css'>", {{"KORVEL_WINDOW_WAIT", "600"}});
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return !game->running() || sheets.journal().count("/sheet.css") > 0; }, std::chrono::seconds(60)))
        << game->log();
    EXPECT_FALSE(windowOf(display, game->pid())) << "the window showed before the page told its colour";
    sheets.releasePieces();
    ASSERT_NO_FATAL_FAILURE(waitForTheWindow());
    auto first = pixel(display, window, {100, 100});
    ASSERT_TRUE(first);
    EXPECT_TRUE(near(*first, kPageColour)) << first->r << "," << first->g << "," << first->b;
    ASSERT_TRUE(reported("ready")) << game->log();
}

// A first launch whose page is slower to tell its colour than the window
// waits for it: the page's style sheet (which its first paint and its
// scripts wait for) is held until the window is up. However early it is
// looked at, the window shows the game's own colour or the page, never an
// empty black frame, and it takes the page's colour once the sheet comes.
TEST_F(GameScreens, APageSlowerThanTheWaitFindsTheWindowUpNeverBlackAndADestroyedWindowEndsTheGameCleanly) {
    standin::HttpServer sheets("sheets");
    sheets.script("/late.css", standin::Reply::held({"p { margin: 0 }"}, "text/css"));
    ASSERT_TRUE(sheets.start());
    launch("", "<link rel=stylesheet href='" + sheets.baseURL() + "/late.css'>");
    auto first = pixel(display, window, {100, 100});
    ASSERT_TRUE(first);
    EXPECT_TRUE(near(*first, kWaitingColour) || near(*first, kPageColour))
        << first->r << "," << first->g << "," << first->b;
    sheets.releasePieces();
    EXPECT_TRUE(waitForPixel({100, 100}, [](RGB p) { return near(p, kPageColour); }, std::chrono::seconds(60)));
    ASSERT_TRUE(reported("ready")) << game->log();
    EXPECT_GE(sheets.journal().count("/late.css"), 1u);

    XDestroyWindow(display, window);
    XSync(display, False);
    ASSERT_TRUE(testsupport::waitFor([&] { return !game->running(); }, std::chrono::seconds(60))) << game->log();
    EXPECT_EQ(game->exitCode(), 0) << game->log();
    EXPECT_EQ(game->log().find("BadDrawable"), std::string::npos) << game->log();
    // The colour that came late is the next launch's.
    auto kept = Value::fromPlist(readFile(dir / "home/Library/Preferences/com.example.loginroad.plist"));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["KorvelStartPageBackground"], Value::array({40, 120, 220}));
}

}  // namespace
