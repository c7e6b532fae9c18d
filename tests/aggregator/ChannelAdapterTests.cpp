// The channel adapter, its state and its payloads, against a double of the
// user-centre SDK.
#include <gtest/gtest.h>

#include "AggregatorCoreSupport.h"
#include "aggregator/Extend.h"
#include "aggregator/RLPCRelayChannel.h"
#include "aggregator/RLPCRelayChannelCooperater.h"
#include "aggregator/RelayChannelConfig.h"
#include "aggregator/RelayNotifications.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/ui/UIApplication.h"
#include "platform/foundation/Strings.h"
#include "support/TestSupport.h"

using namespace aggtest;

namespace {

// Member order matters here. The home and the bundle come first because the singletons are made
// from the current bundle, and the references can only bind once aggregator has installed its
// instances. Destruction runs backwards, so the recorder unsubscribes before the singletons are
// dropped.
class ChannelAdapterTest : public ::testing::Test {
protected:
    testsupport::TempHome home;
    testsupport::TempBundle bundle;
    FreshAggregator aggregator;
    // These references point into the instances held at this moment. A case that replaced a
    // singleton itself would leave them dangling.
    ZorviaDouble& zorvia = *aggregator.zorvia;
    RLPCRelayChannel& channel = RLPCRelayChannel::defaultChannel();
    RLPCRelayChannelCooperater& state = RLPCRelayChannelCooperater::defaultCooperater();
    RelayChannelHelper& helper = RelayChannelHelper::sharedInstance();
    // Subscribed last, so nothing posted while the singletons were being set up counts in a case.
    NotificationRecorder seen{{kRlpcRCInitDidFinishedNotification, kRlpcRCLoginNotification,
                               kRlpcRCLogoutNotification, kRlpcRCRechargeResultNotification}};
};

TEST_F(ChannelAdapterTest, InitLaunchesTheUserCentreAndReportsSuccessAtOnce) {
    Value cfg = Value::dict({{"channel_type", "978"}});
    // The return value is false although init succeeds; the outcome travels only in the
    // notification, where error 0 means success.
    EXPECT_FALSE(channel.initWithDictionary(cfg, UIApplication::sharedApplication(), Value()));
    EXPECT_EQ(zorvia.launches, 1);
    ASSERT_EQ(seen.all().size(), 1u);
    EXPECT_EQ(seen.all()[0].name, kRlpcRCInitDidFinishedNotification);
    EXPECT_EQ(seen.all()[0].userInfo, Value::dict({{"error", 0}, {"msg", "channel init success"}}));
    EXPECT_EQ(state.channelCfgDic(), cfg);
    // "978" differs from the fallback "977" used when there is no channel file, so this shows that
    // the code comes from the dictionary just passed in.
    EXPECT_EQ(channel.channelCode(), "978");
}

// Follows the flag behind hasShowLogin() through each way a login screen can end. The running
// loginScreens count shows when login() really opened one: 1 after the first two calls, 2 after
// the success, then 3, 4 and 5 after the -9, the logout and the cancellation.
TEST_F(ChannelAdapterTest, LoginScreenOnceUntilSuccessMinusNineOrLogout) {
    EXPECT_EQ(channel.login(), 0);
    EXPECT_EQ(channel.login(), 0);  // the screen is up: nothing more
    ASSERT_EQ(zorvia.loginScreens, 1);

    // A failed attempt (or an update required) leaves the screen's state as it is.
    zorvia.loginFailure(-10, "SDK需要更新");
    EXPECT_TRUE(helper.hasShowLogin());
    channel.login();
    EXPECT_EQ(zorvia.loginScreens, 1);
    // Code -10 is kept from the core altogether: no notification is posted, not even a failed
    // login.
    EXPECT_TRUE(seen.all().empty());

    // A login the device could not keep: the core hears a failure, the screen stays.
    zorvia.loginFailure(ZorviaServices::kLoginNotKept, "登录信息保存失败，登录未完成");
    EXPECT_TRUE(helper.hasShowLogin());
    EXPECT_FALSE(state.isLogin());
    ASSERT_EQ(seen.count(kRlpcRCLoginNotification), 1u);
    EXPECT_EQ(seen.of(kRlpcRCLoginNotification)[0].userInfo, Value::dict({{"error", -1}, {"msg", "login not kept"}}));
    // Emptied so that the counts below start from zero and the next login notification is the
    // successful one.
    seen.clear();

    // The second argument becomes both user id and nick, and the third the session id. The first
    // appears nowhere in the payload. The fourth is the real-name status text, and "2" is what
    // makes realNameInfo() give age 10 below.
    zorvia.loginSuccess("1700000000", "player one", "sign-token", "2");
    EXPECT_FALSE(helper.hasShowLogin());
    ASSERT_EQ(seen.count(kRlpcRCLoginNotification), 1u);
    EXPECT_EQ(seen.of(kRlpcRCLoginNotification)[0].userInfo,
              Value::dict({{"error", 0}, {"msg", "login success"}, {"userId", "player one"}, {"sessionId", "sign-token"}}));
    EXPECT_TRUE(state.isLogin());
    EXPECT_EQ(channel.userId(), "player one");
    EXPECT_EQ(channel.userNick(), "player one");
    EXPECT_EQ(channel.sessionId(), "sign-token");
    EXPECT_EQ(channel.realNameInfo()["age"].intValue(), 10);

    // Logged out from the floating button.
    channel.login();
    // login() looks at the screen flag and not at isLogin(), so a second screen opens although the
    // player is still logged in.
    ASSERT_EQ(zorvia.loginScreens, 2);
    // Code -9 arrives through the login failure callback but is handled as a logout: it clears the
    // screen flag, the login and the status text, and posts the logout notification instead of a
    // login failure.
    zorvia.loginFailure(-9, "注销");
    EXPECT_FALSE(helper.hasShowLogin());
    EXPECT_FALSE(state.isLogin());
    EXPECT_EQ(helper.rzStatus(), "0");
    ASSERT_EQ(seen.count(kRlpcRCLogoutNotification), 1u);
    EXPECT_EQ(seen.of(kRlpcRCLogoutNotification)[0].userInfo, Value::dict({{"error", 0}, {"msg", "logout"}}));
    EXPECT_EQ(channel.userId(), "");

    // A logout ends a pending login screen too.
    channel.login();
    // The double's LoginOut() only counts calls, so the second logout notification comes from the
    // adapter itself, without waiting for a callback from the SDK.
    EXPECT_EQ(channel.logout(), 0);
    EXPECT_EQ(zorvia.logouts, 1);
    EXPECT_EQ(seen.count(kRlpcRCLogoutNotification), 2u);
    channel.login();
    EXPECT_EQ(zorvia.loginScreens, 4);

    // A closed login window: a failed channel login, and the screen may open again.
    zorvia.loginFailure(ZorviaServices::kLoginCancelled, "取消登录");
    // Cancelling and kLoginNotKept both post error -1, but only cancelling releases the flag. The
    // count of 2 is the earlier success plus this failure.
    EXPECT_FALSE(helper.hasShowLogin());
    ASSERT_EQ(seen.count(kRlpcRCLoginNotification), 2u);
    EXPECT_EQ(seen.of(kRlpcRCLoginNotification)[1].userInfo["error"].intValue(), -1);
    channel.login();
    EXPECT_EQ(zorvia.loginScreens, 5);
}

TEST_F(ChannelAdapterTest, RealNameFactsFromTheStatusText) {
    auto facts = [&](const char* status) {
        if (status) helper.setRzStatus(status);
        Value v = channel.realNameInfo();
        // The fallbacks are the opposite of what is expected, so a missing flag fails the check:
        // false here, and true for realName in the cases that expect false.
        EXPECT_TRUE(v["realResumeGame"].getBool().value_or(false));
        EXPECT_EQ(v["other"], Value(""));
        return std::pair{v["realName"].getBool().value_or(true), v["age"].intValue()};
    };
    // With nullptr the status is never set, and a new helper then gives the same facts as "0": no
    // real name and age -1.
    EXPECT_EQ(facts(nullptr), std::pair(false, int64_t(-1)));
    EXPECT_EQ(facts("2"), std::pair(true, int64_t(10)));
    EXPECT_EQ(facts("1"), std::pair(true, int64_t(20)));
    EXPECT_EQ(facts("0"), std::pair(false, int64_t(-1)));
}

TEST_F(ChannelAdapterTest, PaymentOpensTheScreenAndReportsItsEnd) {
    auto product = std::make_shared<RLPCRelayProductInfo>();
    product->amount = 6;
    product->productName = "60 gems";
    product->productDesc = "a bag of gems";
    product->productOrderID = "cp-1";
    auto role = std::make_shared<RLPCRelayRoleInfo>();
    role->setGameRoleID(Value(42));
    role->setServerId("s1");
    // The order id is handed to the SDK as the attach text. The numeric role id 42 arrives as "42"
    // and the amount 6 as "6.00", with two decimals.
    channel.buyOrderId("SO000001", product, role);
    ASSERT_EQ(zorvia.payments.size(), 1u);
    auto& pay = zorvia.payments[0];
    EXPECT_EQ(pay.roleid, "42");
    EXPECT_EQ(pay.money, "6.00");
    EXPECT_EQ(pay.serverid, "s1");
    EXPECT_EQ(pay.productName, "60 gems");
    EXPECT_EQ(pay.productDesc, "a bag of gems");
    EXPECT_EQ(pay.attach, "SO000001");
    EXPECT_EQ(state.orderId(), "SO000001");
    // Compares pointers: the state shares the caller's product object and does not copy it.
    EXPECT_EQ(state.productInfo(), product);

    // Both callbacks get empty values, so the ids in the payload come from what buyOrderId stored:
    // the order id and the product's productOrderID. An sdkOrderId that is not known stays in the
    // payload as an empty text. The failure code 7 is not passed on; the core sees -31.
    pay.success(Value(), Value());
    pay.failure(Value(), 7, Value());
    auto results = seen.of(kRlpcRCRechargeResultNotification);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].userInfo, Value::dict({{"error", 0},
                                                {"msg", "recharge message"},
                                                {"orderId", "SO000001"},
                                                {"cpOrderId", "cp-1"},
                                                {"sdkOrderId", ""}}));
    EXPECT_EQ(results[1].userInfo["error"], Value(-31));
}

TEST_F(ChannelAdapterTest, RoleUploadAndUserUpdates) {
    RLPCRelayRoleInfo role;
    role.setGameRoleID("r1");
    role.setGameRoleName("Ann");
    role.setGameUserLevel(Value(12));
    role.setServerId("s1");
    role.setServerName("Server One");
    channel.updateRoleInfoWith_isCreate(role, true);
    channel.updateRoleInfoWith(role);
    ASSERT_EQ(zorvia.roles.size(), 2u);
    // Taken only after both uploads, because a growing vector would invalidate the reference.
    auto& up = zorvia.roles[0];
    EXPECT_EQ(std::vector<std::string>({up.roleId, up.roleName, up.roleLevel, up.zoneId, up.zoneName, up.attach}),
              std::vector<std::string>({"r1", "Ann", "12", "s1", "Server One", ""}));
    for (int status : {0, 1, 2, 9}) up.block(status);  // only logged

    channel.updateUserId("u-1");
    channel.updateUserId(Value(5));  // not a text: ignored
    // An empty id is ignored as well, so "u-1" from the first call is still there below.
    channel.updateUserId("");
    channel.updateUserNick("Nick");
    EXPECT_EQ(channel.userId(), "u-1");
    EXPECT_EQ(channel.userNick(), "Nick");

    // The stale entry shows that updatePayDict replaces the whole dictionary and does not merge
    // into it.
    state.payDict().set("stale", 1);
    channel.updatePayDict(Value::dict({{"order_id", "SO1"}}));
    EXPECT_EQ(state.payDict(), Value::dict({{"order_id", "SO1"}}));
    // Something that is not a dictionary is not stored as it is; userDict() stays a dictionary,
    // here an empty one.
    channel.updateUserDict(Value::array({1}));
    EXPECT_EQ(state.userDict(), Value::dict());
}

TEST_F(ChannelAdapterTest, OpenURLFormsReachTheUserCentreAndItsFailuresStayThere) {
    auto url = *NSURL::URLWithString("ZorviaPaylinkScheme77://payreturn?x=1");
    auto& app = UIApplication::sharedApplication();
    // The double records each URL and then throws. Three recorded URLs together with three false
    // results show that every form reached the SDK and that the adapter caught the exception.
    zorvia.throwOnOpenURL = true;
    EXPECT_FALSE(channel.openURL_application(url, app));
    EXPECT_FALSE(channel.openURL_sourceApplication_application_annotation(url, "wallet", app, Value()));
    EXPECT_FALSE(channel.openURL_application_options(url, app, Value::dict()));
    ASSERT_EQ(zorvia.urls.size(), 3u);
    EXPECT_EQ(zorvia.urls[0].form, "handleOpenURL");
    EXPECT_EQ(zorvia.urls[1].form, "sourceApplication");
    EXPECT_EQ(zorvia.urls[2].url, url.absoluteString());
    // 26 is 2 + 8 + 16, portrait and both landscapes. It differs from the double's default of 2,
    // so the adapter must have asked the SDK.
    zorvia.orientationMask = 26;
    EXPECT_EQ(channel.application_supportedInterfaceOrientationsForWindow(app, nullptr), 26u);
}

TEST_F(ChannelAdapterTest, WithoutTheUserCentreInitStillSucceedsAndLoginOpensNothing) {
    ZorviaServices::install(nullptr);
    channel.initWithDictionary(Value::dict(), UIApplication::sharedApplication(), Value());
    EXPECT_EQ(seen.of(kRlpcRCInitDidFinishedNotification).at(0).userInfo["error"], Value(0));
    EXPECT_EQ(channel.login(), 0);
    // The flag must stay down when no screen could open, or later login() calls would be taken for
    // repeats.
    EXPECT_FALSE(helper.hasShowLogin());
}

TEST_F(ChannelAdapterTest, ChannelCodeFromStateFileOrDefault) {
    EXPECT_EQ(channel.channelCode(), "977");  // no file
    bundle.writeFile("relayChannel.cfg", plistText(Value::dict({{"version", "1"}})));
    // The fallback "977" applies only when no configuration could be read. A readable file without
    // the key gives an empty code.
    EXPECT_EQ(channel.channelCode(), "");  // a file without "channel_type"
    bundle.writeFile("relayChannel.cfg", encryptedChannelFixture());
    EXPECT_EQ(channel.channelCode(), "977");
    // A configuration held in the state goes before the file still lying in the bundle, and a
    // numeric type is turned into text.
    state.setChannelCfgDic(Value::dict({{"channel_type", 1001}}));
    EXPECT_EQ(channel.channelCode(), "1001");
    // Asked for on every request: the file is read once, not each time.
    state.setChannelCfgDic(Value::dict());
    // The earlier steps changed the file and saw new results without any reset, so whatever is
    // remembered about the file has to notice a rewrite. This content cannot be read, which makes
    // each real reading visible in the log.
    bundle.writeFile("relayChannel.cfg", "unreadable");
    testsupport::StderrCapture err;
    for (int i = 0; i < 3; ++i) channel.channelCode();
    err.restore();
    // Splitting at a message that occurs once gives two parts, so 2 means it was logged once for
    // three calls.
    EXPECT_EQ(strings::split(err.text(), "参数配置文件读取失败").size(), 2u) << err.text();
}

// A 2 GB channel file froze the start at 4 GiB, read whole by each of its
// readers; now it is refused from its size, unread, once in the log however
// many readers ask, and the game goes on as without the file. What is no
// file is refused alike; a link out of the bundle (to an endless /proc
// file) names no file of the bundle's.
TEST_F(ChannelAdapterTest, AChannelFileThatIsTooLargeOrNoFileIsRefusedUnreadAndSaidOnce) {
    namespace fs = std::filesystem;
    fs::path file = bundle.path() / "relayChannel.cfg";
    bundle.writeFile("relayChannel.cfg", "");
    // Sets the length without writing any data. The cast matters: 2 << 30 does not fit a 32-bit
    // int.
    fs::resize_file(file, uintmax_t(2) << 30);
    // VmHWM is the peak resident memory of the process, so it still shows a large buffer that was
    // freed again before the second measurement.
    long peakBefore = testsupport::ownStatusKiB("VmHWM:");
    testsupport::StderrCapture err;
    for (int i = 0; i < 3; ++i) {
        // An empty state sends channelCode() back to the file. With the direct read below, that
        // makes six requests in three rounds, which may leave only one log line.
        state.setChannelCfgDic(Value::dict());
        EXPECT_EQ(channel.channelCode(), "977");
        EXPECT_EQ(RelayChannelConfig::read(file, RelayChannelConfig::PlainForm::MarkedByBundleOrVersion), Value::dict());
    }
    err.restore();
    // The limit is 64 MiB in KiB, well above ordinary noise and far below the 2 GiB that reading
    // the file would take.
    EXPECT_LT(testsupport::ownStatusKiB("VmHWM:") - peakBefore, 64 * 1024) << "the file was read";
    EXPECT_EQ(strings::split(err.text(), "RLLog:ignoring " + file.string() +
                                             ", which is larger than 1 MiB; the channel configuration is empty")
                  .size(),
              2u)
        << err.text();

    fs::remove(file);
    fs::create_directory(file);
    testsupport::StderrCapture folderErr;
    EXPECT_EQ(RelayChannelConfig::read(file), Value::dict());
    folderErr.restore();
    EXPECT_NE(folderErr.text().find(file.string() + ", which is a folder, not a file"), std::string::npos)
        << folderErr.text();

    // A link out of the bundle (to a channel file that reads), once taken
    // for no file at all, a loop of links and a link to nothing: refused
    // unread, each named with why.
    testsupport::TempDir outside;
    testsupport::writeFile(outside / "relayChannel.cfg", plainChannelFixture());
    for (auto& [target, why] : std::vector<std::pair<fs::path, std::string>>{
             {"/proc/self/pagemap", "is a link out of the bundle"},
             {outside / "relayChannel.cfg", "is a link out of the bundle"},
             {"relayChannel.cfg", "is a loop of links"},
             {"gone.cfg", "is a link to nothing"}}) {
        // remove() deletes the link itself and not its target; in the first round it deletes the
        // empty folder made above. The relative targets resolve from the link's own folder, so
        // "relayChannel.cfg" points to itself and "gone.cfg" to nothing.
        fs::remove(file);
        fs::create_symlink(target, file);
        state.setChannelCfgDic(Value::dict());
        testsupport::StderrCapture said;
        EXPECT_EQ(channel.channelCode(), "977") << why;
        said.restore();
        EXPECT_NE(said.text().find("RLLog:ignoring " + file.string() + ", which " + why +
                                   "; the channel configuration is empty"),
                  std::string::npos)
            << said.text();
    }
}

TEST_F(ChannelAdapterTest, BothFormsOfTheChannelFileGiveTheSameConfiguration) {
    bundle.writeFile("relayChannel.cfg", plainChannelFixture());
    Value plain = channel.findConfigDict();
    bundle.writeFile("relayChannel.cfg", encryptedChannelFixture());
    Value decrypted = channel.findConfigDict();
    EXPECT_EQ(plain, decrypted);
    EXPECT_EQ(plain.size(), 12u);
    EXPECT_EQ(plain["product_code"], Value("P100"));
    // The note holds characters that XML must escape, so the plain form has to unescape them to
    // match the encrypted one.
    EXPECT_EQ(plain["note"], Value("a & b <c> \"d\""));

    // Bytes that are neither form: an empty configuration (logged).
    bundle.writeFile("relayChannel.cfg", "garbage that is no plist and no cipher text");
    EXPECT_EQ(channel.findConfigDict(), Value::dict());
    // An archive holding something else than a dictionary.
    Data archived = keyedarchive::archive(Value::array({"x"}));
    // Encrypted like a proper channel file, but the archive's root is an array, so the result is
    // empty because of its type.
    bundle.writeFile("relayChannel.cfg", text(Extend::des128Encryptt(Extend::view(archived), "pxqvbtrok")));
    EXPECT_EQ(channel.findConfigDict(), Value::dict());
    // A plain dictionary without entries counts as no plain form.
    bundle.writeFile("relayChannel.cfg", plistText(Value::dict()));
    EXPECT_EQ(channel.findConfigDict(), Value::dict());
}

TEST(ChannelRecords, PayloadsAndRoleTexts) {
    RLPCRelayRoleInfo role;
    role.setVipLevel(Value(42));
    // An empty value becomes an empty text, and numbers become their shortest text: 42 gives "42"
    // and 2.5 gives "2.5".
    role.setPartyName(Value());
    role.setFightPower(Value(2.5));
    EXPECT_EQ(role.vipLevel(), "42");
    EXPECT_EQ(role.partyName(), "");
    EXPECT_EQ(role.fightPower(), "2.5");

    auto login = RLPCRelayChanneLoginNotifyInfo::info();
    login.sessionId = "s";
    EXPECT_EQ(login.getNotifyName(), kRlpcRCLoginNotification);
    // The uid was never set, and the payload leaves userId out instead of sending an empty text,
    // unlike sdkOrderId in the recharge payload.
    EXPECT_EQ(login.getNotifyDic(), Value::dict({{"error", 0}, {"msg", "login success"}, {"sessionId", "s"}}));
    EXPECT_EQ(RLPCRelayChanneLoginNotifyInfo::zhuxiaoInfo().getNotifyName(), kRlpcRCLogoutNotification);

    auto pay = RLPCRelayChannelRechargeNotiInfo::info();
    pay.state = 2;
    EXPECT_EQ(pay.getNotifyDic()["error"], Value(-32));
    pay.state = 3;
    EXPECT_EQ(pay.getNotifyDic()["error"], Value(-31));
    EXPECT_EQ(pay.getNotifyName(), kRlpcRCRechargeResultNotification);

    auto init = RLPCRelaychannelInitNotifyInfo::info();
    // State and error count differently: state 0 is the failure here and is reported as error -1.
    init.state = 0;
    EXPECT_EQ(init.getNotifyDic(), Value::dict({{"error", -1}, {"msg", "channel init fail"}}));
}

TEST(ChannelRecords, StateChangesIgnoreUnknownStates) {
    RLPCRelayChannelCooperater state;
    int posted = 0;
    // The handler holds a reference to the local counter, so it has to be removed before the test
    // returns. The checks in between are EXPECT and not ASSERT, so a failed one still reaches the
    // removal.
    auto token = NSNotificationCenter::defaultCenter().addObserver(kRlpcRCLoginNotification,
                                                                   [&](const NSNotification&) { ++posted; });
    auto odd = RLPCRelayChanneLoginNotifyInfo::info();
    odd.state = 3;
    odd.uid = "x";
    state.loginStateChange(odd);
    // State 3 is dropped as a whole: nothing is posted and the uid "x" is not stored.
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(state.userId(), "");
    auto in = RLPCRelayChanneLoginNotifyInfo::info();
    in.uid = "u";
    state.loginStateChange(in);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(state.isLogin());
    EXPECT_EQ(state.userId(), "u");
    NSNotificationCenter::defaultCenter().removeObserver(token);
}

TEST(ChannelRecords, OrientationMasks) {
    using C = RLPCRelayChannelCooperater;
    auto cfg = [](const char* p, const char* d, const char* l, const char* r) {
        return Value::dict({{"orientationPotrait", p},
                            {"orientationPotraitDown", d},
                            {"orientationHomeLeft", l},
                            {"orientationHomeRight", r}});
    };
    EXPECT_EQ(C::intValueToInterfaceOrientationMask(Value::dict()), 0u);
    // All four switched off means no restriction: 2 + 4 + 8 + 16 = 30. Missing keys are a
    // different case and give 0.
    EXPECT_EQ(C::intValueToInterfaceOrientationMask(cfg("0", "0", "0", "0")), 30u);
    // Portrait is 2 and home-left 16, together 18; upside-down is 4 and home-right 8, together 12.
    EXPECT_EQ(C::intValueToInterfaceOrientationMask(cfg("1", "0", "1", "0")), 18u);
    EXPECT_EQ(C::intValueToInterfaceOrientationMask(cfg("0", "1", "0", "1")), 12u);
    // A landscape bit wins over portrait: 18 holds 2 and 16 and gives 3. Without landscape,
    // portrait wins over upside-down, so 6 gives 1 and 4 alone gives 2. An empty mask falls back
    // to 3.
    EXPECT_EQ(C::interfaceOrientationMaskToInterfaceOrientation(18), 3);
    EXPECT_EQ(C::interfaceOrientationMaskToInterfaceOrientation(6), 1);
    EXPECT_EQ(C::interfaceOrientationMaskToInterfaceOrientation(4), 2);
    EXPECT_EQ(C::interfaceOrientationMaskToInterfaceOrientation(0), 3);
    EXPECT_EQ(C::countOfUIinterfaceOrientationMask(30), 4);
    // Bit 0 stands for no orientation, so a mask of 1 counts none.
    EXPECT_EQ(C::countOfUIinterfaceOrientationMask(1), 0);
}

TEST(ChannelRecords, KeyValueText) {
    // Pairs are split at "&", and the key is the text before the first "=", the value the text
    // after the last: "b=x=2" gives b the value "2". A part without "=" serves as both key and
    // value, and a repeated key keeps its last value, so a ends as "3".
    EXPECT_EQ(RLPCRelayChannel::praramsDicFromAtEqualStr("a=1&b=x=2&c&a=3"),
              Value::dict({{"a", "3"}, {"b", "2"}, {"c", "c"}}));
}

}  // namespace
