// Login, logout and login verification against the aggregator's stand-in:
// what the server is asked, what the game is told, the local token, and
// the failures that must not leave the game waiting.
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "aggregator/Extend.h"
#include "aggregator/RLPCRelayChannelCooperater.h"
#include "aggregator/RMDevice.h"
#include "plugin/iOS/RAZ5Orered/LogCapture.h"

using namespace flowtest;

namespace {

Value checkReply(const Value& data) { return AggregatorStandin::okReply(data); }

// Starts with a channel file that has a check key; tests that need another file call restart.
class LoginFlow : public FlowTest {};

// Follows one login from end to end: the channel reports player1, the server answers with user
// 10001, and from then on the game, the facade and the cooperater use the server's user.
TEST_F(LoginFlow, AVerifiedLoginTellsTheGameTheServersUser) {
    scriptAll("/v2/users/checklogin",
              Reply::json(checkReply(Value::dict({{"uid", 10001},
                                                  {"user_name", "Ann \"Q\" Lee"},
                                                  {"user_token", "tok-77"},
                                                  {"relayonly", true},
                                                  {"relayOnlyPluginName", "solo"},
                                                  {"stopCreateRole", true},
                                                  {"stopCreateTime", 1700000000}}))));
    channelLogin("player1", "sign-1");
    // Has to be asked before logins(), which waits for the verification to end and the flag to
    // drop.
    EXPECT_TRUE(co().isCheckLogining());
    auto got = logins();
    ASSERT_EQ(got.size(), 1u);
    // Compares the whole dictionary: the numeric uid arrives as the text "10001", and the role and
    // plug-in settings of the reply are not passed on to the game.
    EXPECT_EQ(got[0].userInfo, Value::dict({{"error", 0},
                                            {"msg", "login success"},
                                            {"uid", "10001"},
                                            {"user_name", "Ann \"Q\" Lee"},
                                            {"user_token", "tok-77"}}));
    // The server was asked about the channel's user, signed.
    auto sent = *standin.journal().last("/v2/users/checklogin");
    EXPECT_EQ(sent.signOk, true);
    EXPECT_EQ(sent.decoded.text("uid"), "player1");
    // The channel gave no nick, so the id stands in for the name; the channel's sign travels as
    // the token.
    EXPECT_EQ(sent.decoded.text("user_name"), "player1");
    EXPECT_EQ(sent.decoded.text("token"), "sign-1");

    // The facade and the channel now speak of the server's user.
    EXPECT_FALSE(co().isCheckLogining());
    EXPECT_EQ(facade().userId(), "10001");
    EXPECT_EQ(facade().userNick(), "Ann \"Q\" Lee");
    EXPECT_EQ(facade().userToken(), "tok-77");
    EXPECT_EQ(RLPCRelayChannelCooperater::defaultCooperater().userDict().text("relayOnlyPluginName"), "solo");
    EXPECT_TRUE(co().relayOnlyFlag());
    EXPECT_EQ(co().relayOnlyName(), "solo");
    EXPECT_TRUE(co().stopCreateRole());
    // Sent as a number, kept as text.
    EXPECT_EQ(co().stopCreateTime(), "1700000000");
    // "loginDone" still names player1 because it fires before verification; "checkLoginResult"
    // comes last and carries error id 0.
    EXPECT_EQ(hooks(), (std::vector<std::string>{"willLogin", "loginDone player1", "checkLoginResult 0"}));
}

TEST_F(LoginFlow, TheStandInsOwnTokenAndTheChannelsExtraFactsReachTheGame) {
    bool toolBarShown = false;
    RLPCRelayChannel::defaultChannel().showToolBar = [&](long) { return toolBarShown = true; };
    // A channel whose login carries extra facts: they go to the game last.
    RLPCRelayChannelCooperater::defaultCooperater().setUserId("player2");
    RLPCRelayChannelCooperater::defaultCooperater().setSessionId("s2");
    NSNotificationCenter::defaultCenter().postNotificationName(
        kRlpcRCLoginNotification, nullptr,
        Value::dict({{"error", 0}, {"extInfo", Value::dict({{"uid", "channel-uid"}, {"vip", 3}})}}));
    auto got = logins();
    // The channel's extra facts are merged over the server's answer, so its uid wins while the
    // server's token stays.
    EXPECT_EQ(got[0].userInfo["uid"], Value("channel-uid"));
    EXPECT_EQ(got[0].userInfo["vip"], Value(3));
    EXPECT_EQ(got[0].userInfo["user_token"], Value(Extend::md5Stringg("player2:s2")));
    EXPECT_TRUE(toolBarShown);

    // A null cut-off time reads "0"; a null stop flag leaves the flag as it was.
    co().setStopCreateRole(true);
    facade().logout();
    scriptAll("/v2/users/checklogin",
              Reply::json(checkReply(Value::dict({{"uid", "u3"}, {"user_token", "t3"}, {"stopCreateRole", nullptr},
                                                  {"stopCreateTime", nullptr}}))));
    channelLogin();
    // Called for its waiting alone: the second login must have been handled before the flags are
    // read.
    logins(2);
    EXPECT_TRUE(co().stopCreateRole());
    EXPECT_EQ(co().stopCreateTime(), "0");
}

TEST_F(LoginFlow, LoginAndLogoutWaitWhileTheLoginIsBeingVerified) {
    scriptAll("/v2/users/checklogin", Reply::hang());
    channelLogin();
    // Makes sure the request is already held by a server before the scripts are cleared further
    // down; a later request would simply be answered.
    ASSERT_TRUE(testsupport::waitFor([&] { return standin.journal().count("/v2/users/checklogin") == 1; }));
    // Both calls are turned away with -4 and never reach the channel: no logout is counted, and
    // the one login screen is that of the first login.
    EXPECT_EQ(facade().login(), -4);
    EXPECT_EQ(facade().logout(), -4);
    EXPECT_EQ(zorvia().logouts, 0);
    EXPECT_EQ(zorvia().loginScreens, 1);
    // Released, the request goes on to the next server, which answers.
    for (size_t i = 0; i < standin.apiCount(); ++i) standin.api(i).clearScripts();
    // Releases inside the wait, so each poll frees whatever is held at that moment until the game
    // has been told.
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (size_t i = 0; i < standin.apiCount(); ++i) standin.api(i).releaseHung();
        return seen.count(kRlpcRPLoginNotification) == 1;
    }));
    EXPECT_EQ(logins()[0].userInfo["error"], Value(0));
    EXPECT_FALSE(co().isCheckLogining());
    // Once verification is over, the same call goes through to the channel.
    EXPECT_EQ(facade().logout(), 0);
    EXPECT_EQ(zorvia().logouts, 1);
}

// With a check key in the channel file, a login the server does not confirm still succeeds for the
// game, under a token made on the device. That token goes only into the notification; the facade
// goes on answering with the last one the server gave.
TEST_F(LoginFlow, AnUnverifiedLoginGetsTheLocalTokenAndKeepsTheServerToken) {
    // A first login verified by the server.
    channelLogin("player1", "sign-1");
    ASSERT_EQ(logins().size(), 1u);
    std::string serverToken = facade().userToken();
    ASSERT_FALSE(serverToken.empty());
    facade().logout();

    // Then the server refuses to verify (any id but 30001).
    scriptAll("/v2/users/checklogin", Reply::json(AggregatorStandin::errorReply(1001, "sign error")));
    // The space and the quotes show that the id and sign enter the local token as they are,
    // without escaping.
    channelLogin("player 2", "sign \"2\"");
    auto got = logins(2);
    ASSERT_EQ(got.size(), 2u);
    std::string device = RMDevice::sharedInstance().deviceID();
    ASSERT_FALSE(device.empty());
    // Seven fields joined by "|||": product code, channel type, device id, user id, the MD5 of
    // user id and check key run together ("player 2ck-9f2e"), user name and sign.
    std::string expected = "P100|||977|||" + device + "|||player 2|||" + Extend::md5Stringg("player 2ck-9f2e") +
                           "|||player 2|||sign \"2\"";
    EXPECT_EQ(got[1].userInfo, Value::dict({{"error", 0},
                                            {"msg", "login success"},
                                            {"uid", "player 2"},
                                            {"user_name", "player 2"},
                                            {"user_token", expected}}));
    EXPECT_EQ(facade().userToken(), serverToken);
    // The one logout is the test's own call above; the failed verification added none.
    EXPECT_EQ(zorvia().logouts, 1);  // the channel stays logged in

    // A "true" reply that names no token verified nothing either.
    facade().logout();
    scriptAll("/v2/users/checklogin", Reply::json(checkReply(Value::dict({{"uid", "u9"}, {"user_name", "n"}}))));
    channelLogin("player3", "s3");
    got = logins(3);
    // The reply's "u9" is ignored as a whole: without a token, the game gets the channel's id and
    // a local token.
    EXPECT_EQ(got[2].userInfo["uid"], Value("player3"));
    EXPECT_TRUE(strings::hasPrefix(got[2].userInfo.text("user_token"), "P100|||977|||"));
    EXPECT_EQ(facade().userToken(), serverToken);
}

// Without a check key no local token can be made, so the game is told of a failure. An error reply
// also logs the channel out, whereas a lost connection does not.
TEST_F(LoginFlow, WithoutACheckKeyAFailedVerificationFailsTheLoginAndLogsTheChannelOut) {
    restart(channelFile(false));
    scriptAll("/v2/users/checklogin", Reply::json(AggregatorStandin::errorReply(1001, "sign error")));
    channelLogin();
    // The logout is the last of the two notifications, so waiting for it means the failed login
    // has arrived too.
    ASSERT_TRUE(testsupport::waitFor([&] { return seen.count(kRlpcRPLogoutNotification) == 1; }));
    auto got = logins();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].userInfo, Value::dict({{"error", -1}, {"msg", "login fail"}}));
    EXPECT_EQ(zorvia().logouts, 1);
    EXPECT_TRUE(co().isLogout());
    // Told first that the login failed, then that the channel logged out.
    EXPECT_EQ(seen.all().back().name, kRlpcRPLogoutNotification);
    // The channel's SDK is also told the outcome, so that its screens do not treat the user as
    // logged in.
    EXPECT_EQ(zorvia().verdicts, std::vector<std::string>{"refused"});

    // No reply at all: the login fails, the channel stays.
    for (size_t i = 0; i < standin.apiCount(); ++i) standin.api(i).clearScripts();
    scriptAll("/v2/users/checklogin", Reply::closeConnection());
    channelLogin();
    got = logins(2);
    EXPECT_EQ(got[1].userInfo["error"], Value(-1));
    // Runs the work still queued, so a logout that came late would be counted by the next line.
    RunLoop::drain();
    EXPECT_EQ(zorvia().logouts, 1);
    EXPECT_EQ(zorvia().verdicts, (std::vector<std::string>{"refused", "refused"}));
    EXPECT_TRUE(exits.empty());
}

// A bundle that names no product (Info.plist nor channel file) signs no
// request: its login is not sent to be verified; it fails saying why, the
// channel's screens drop it, and no logout follows a login the game never
// had.
TEST_F(LoginFlow, WithoutAProductTheLoginFailsSayingSoAndNoLogoutFollows) {
    restart(Value::dict({{"channel_type", "977"}, {"checkkey", "ck-9f2e"}}));
    // Created after the restart, so it gathers the log of this login and not of the start-up.
    shelltest::LogCapture capture;
    channelLogin();
    auto got = logins();
    // The checks below expect nothing to have happened, which only means something once the queued
    // work has run.
    RunLoop::drain();
    std::string said;
    for (auto& line : capture->flushed()) said += line.message + "\n";
    EXPECT_EQ(got[0].userInfo, Value::dict({{"error", -1}, {"msg", "login fail"}}));
    EXPECT_EQ(seen.count(kRlpcRPLogoutNotification), 0u);
    EXPECT_EQ(zorvia().logouts, 0);
    EXPECT_EQ(zorvia().verdicts, std::vector<std::string>{"refused"});
    EXPECT_EQ(standin.journal().count("/v2/users/checklogin"), 0u);
    // The log must name the settings that are missing; the captured text is printed if it does
    // not.
    EXPECT_NE(said.find("登录验证失败: the bundle names no product (Info.plist's RELAY_PRODUCT_CODE and "
                              "RELAY_PRODUCT_KEY, or relayChannel.cfg's product_code and product_key)"),
              std::string::npos)
        << said;
}

// Error id 30001 is the exception to the local token: the check key is present, yet the login
// fails. The server's message is shown in an alert, and confirming it ends the process.
TEST_F(LoginFlow, ARefusedLoginIsNoLoginEvenWithACheckKeyAndItsPromptEndsTheProcess) {
    scriptAll("/v2/users/checklogin", Reply::json(AggregatorStandin::errorReply(30001, "该账号暂停登录")));
    channelLogin();
    auto got = logins();
    EXPECT_EQ(got[0].userInfo, Value::dict({{"error", -1}, {"msg", "login fail"}}));
    RunLoop::drain();
    EXPECT_EQ(zorvia().logouts, 0);  // the channel stays logged in
    EXPECT_EQ(zorvia().verdicts, std::vector<std::string>{"refused"});  // its screens do not
    ASSERT_TRUE(presentedAlert());
    advance(1);
    EXPECT_EQ(presentedAlert()->alertTitle(), "提示");
    EXPECT_EQ(presentedAlert()->message(), "该账号暂停登录");
    // Showing the alert must not exit by itself; only the tap below does.
    EXPECT_TRUE(exits.empty());
    ASSERT_TRUE(uitest::tapButton("确定"));
    advance(1);
    // The fixture's exit function records the status instead of ending the test run, so one exit
    // with status 0 can be checked.
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(LoginFlow, ChannelFailuresReachTheGameWithTheirGameCodes) {
    // Channel code first, game code second. Three codes have their own translation, and the others
    // become -1. That includes a missing code, written as a null value here, and the text "0",
    // which does not count as the number 0 and so is no success.
    std::vector<std::pair<Value, int>> cases = {{-21, -301}, {-22, -302}, {-3, -2}, {5, -1}, {Value(), -1}, {"0", -1}};
    for (auto& [channelCode, gameCode] : cases) {
        // Emptied for each case, so the count of one and the first entry belong to the code just
        // posted.
        seen.clear();
        Value info = Value::dict({{"msg", "x"}});
        if (!channelCode.isNull()) info.set("error", channelCode);
        NSNotificationCenter::defaultCenter().postNotificationName(kRlpcRCLoginNotification, nullptr, info);
        ASSERT_EQ(seen.count(kRlpcRPLoginNotification), 1u) << channelCode.toJSON();
        EXPECT_EQ(seen.all()[0].userInfo, Value::dict({{"error", gameCode}, {"msg", "login fail"}})) << channelCode.toJSON();
    }
    // A login that failed in the channel has nothing to verify, so the server is never asked.
    EXPECT_EQ(standin.journal().count("/v2/users/checklogin"), 0u);
}

TEST_F(LoginFlow, LogoutAndTheOtherChannelNotifications) {
    int hidden = 0;
    // Counts the calls and answers true in one expression; one logout must hide the tool bar
    // exactly once.
    RLPCRelayChannel::defaultChannel().hideToolBar = [&] { return ++hidden > 0; };
    EXPECT_EQ(facade().logout(), 0);
    EXPECT_EQ(zorvia().logouts, 1);
    ASSERT_EQ(seen.count(kRlpcRPLogoutNotification), 1u);
    EXPECT_EQ(seen.of(kRlpcRPLogoutNotification)[0].userInfo, Value::dict({{"error", 0}, {"msg", "logout"}}));
    EXPECT_TRUE(co().isLogout());
    EXPECT_EQ(hidden, 1);

    auto& center = NSNotificationCenter::defaultCenter();
    // Real-name facts are translated on the way: "realResumeGame" becomes "resumeGame", and the
    // unknown "x" is dropped.
    center.postNotificationName(kRlpcRCRealAuthNotification, nullptr,
                                Value::dict({{"age", 20}, {"realName", true}, {"realResumeGame", false}, {"x", 1}}));
    EXPECT_EQ(seen.of(kRlpcRPRealAuthNotification).at(0).userInfo,
              Value::dict({{"age", 20}, {"realName", true}, {"resumeGame", false}}));
    Value left = Value::dict({{"why", "away"}});
    // These two are passed on under the game's notification names with their contents untouched.
    center.postNotificationName(kRlpcRCLeavedNotification, nullptr, left);
    center.postNotificationName(kRlpcRCPauseDidExitNotification, nullptr, left);
    EXPECT_EQ(seen.of(kRlpcRPLeavedNotification).at(0).userInfo, left);
    EXPECT_EQ(seen.of(kRlpcRPPauseOverNotification).at(0).userInfo, left);
}

}  // namespace
