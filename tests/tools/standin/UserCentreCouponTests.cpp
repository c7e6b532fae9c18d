// The user-centre stand-in's vouchers (claims per sub-account and the
// claim states the sub-account lists show) and the welfare tab's gift packs.

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "platform/net/URLSession.h"
#include "standin/UserCentreStandin.h"
#include "support/TestSupport.h"
#include "usercenter/core/ZVApi.h"
#include "usercenter/core/ZVRequestCodec.h"

using standin::UserCentreStandin;

namespace {

std::string post(UserCentreStandin& s, const std::string& endpoint, const std::string& body) {
    return testsupport::offMainThread([&] {
        URLRequest r(s.serverURL() + "sdkapicoupon2/" + endpoint, "POST");
        r.body = body;
        r.timeout = std::chrono::seconds(10);
        return URLSession::sessionWithConfiguration(URLSessionConfiguration())->sendSynchronousRequest(r).body;
    });
}

// Round trip for the endpoints that speak the request codec: the request is encoded before it is
// posted and the reply decoded with the same codec. A reply that does not decode becomes an empty
// Value, so the caller's comparisons fail with their own messages instead of reading an empty
// optional.
Value coded(UserCentreStandin& s, const std::string& endpoint, const Value& request) {
    return ZVRequestCodec::current()->decode(post(s, endpoint, ZVRequestCodec::current()->encode(request))).value_or(Value());
}

// For endpoints that take a plain form and reply in JSON. The body goes out exactly as written, so
// a caller has to percent-encode any value that holds & or = itself.
Value form(UserCentreStandin& s, const std::string& endpoint, const std::string& body) {
    return Value::fromJSON(post(s, endpoint, body)).value_or(Value());
}

class Coupons : public ::testing::Test {
protected:
    void SetUp() override {
        // Each voucher is its cid, its game, how many are left and its free fields. 12 is
        // plentiful and worth 5, 13 has a single one left and no amount, and 20 belongs to another
        // game. The order matters too: a test below reads 13 back as vouchers()[1].
        s.setVouchers({{12, "G1", 100, Value::dict({{"coupon_money", "5"}})}, {13, "G1", 1, Value::dict()}, {20, "G2", 100, Value::dict()}});
        s.setSubAccounts("player01", {{7, "小号一"}, {8, "小号二"}});
        ASSERT_TRUE(s.start());
    }
    // The claim states of player01's sub-accounts: of one voucher, or (cid "") of all of G1's.
    std::vector<std::string> states(const std::string& cid) {
        // The two endpoints answer with the same row shape, so one loop reads both; they differ in
        // whether the status speaks of a single voucher or sums up the game's.
        Value reply = cid.empty() ? form(s, ZVApi::kCouponAllRecord, "username=player01&cid=&gid=G1")
                                  : form(s, ZVApi::kCouponRecord, "username=player01&gid=G1&cid=" + cid);
        std::vector<std::string> out;
        // Joins each row as nickname:status, so that one comparison checks the names, the states
        // and their order together.
        for (size_t i = 0; i < reply["c"].size(); ++i) out.push_back(reply["c"][i].text("nickname") + ":" + reply["c"][i].text("status"));
        return out;
    }
    // GoogleTest builds a new fixture object for each test, so claims made in one test are not
    // seen by the next.
    UserCentreStandin s;
};

// The cases run in order against one server and build on each other: a refusal for a voucher
// already claimed needs the successful claim listed before it. Moving or removing a row changes
// what the later ones should get.
TEST_F(Coupons, ClaimsArePerSubAccountAndRefusedTwiceUnknownOrGone) {
    struct Case {
        const char* endpoint;
        Value request;
        int a;
        std::string b;
    };
    // cid and sub are Values rather than strings so that the cases can mix numbers and text. "12"
    // with 7 and then 12 with "7" must count as the same voucher and the same sub-account, which
    // is why the second claim is refused.
    auto one = [](Value cid, Value sub) { return Value::dict({{"cid", cid}, {"username", "player01"}, {"xiaohao_id", sub}}); };
    Value all7 = Value::dict({{"gid", "G1"}, {"username", "player01"}, {"xiaohao_id", "7"}});
    for (auto& c : std::vector<Case>{
             {ZVApi::kGetCoupon, one("12", 7), 1, "领取成功"},
             {ZVApi::kGetCoupon, one(12, "7"), 0, "该小号已领取过此抵扣券"},
             {ZVApi::kGetCoupon, one("12", 9), 0, "请选择要领取的小号"},  // not player01's
             // Without a sub-account (none can be chosen in this build) the account claims for itself.
             {ZVApi::kGetCoupon, one("12", ""), 1, "领取成功"},
             {ZVApi::kGetCoupon, one("12", ""), 0, "该小号已领取过此抵扣券"},
             {ZVApi::kGetCoupon, one("99", 7), 0, "抵扣券不存在"},
             {ZVApi::kGetCoupon, one("abc", 7), 0, "抵扣券不存在"},
             {ZVApi::kGetCoupon, one("13", 8), 1, "领取成功"},
             {ZVApi::kGetCouponAll, all7, 0, "没有可领取的抵扣券"},  // 12 had been claimed, 13 is gone
             {ZVApi::kGetCoupon, Value::dict({{"cid", "12"}, {"xiaohao_id", 7}}), 0, "请先登录"},
         }) {
        // Both the flag and the message are checked, since several refusals share the flag 0 and
        // differ only in b. The request is printed on a mismatch to tell which case failed.
        Value reply = coded(s, c.endpoint, c.request);
        EXPECT_EQ(reply["a"].intValue(), c.a) << c.request.toJSON();
        EXPECT_EQ(reply.text("b"), c.b) << c.request.toJSON();
    }
    EXPECT_TRUE(s.claimed("player01", 7, 12));
    // Sub-account 8 took only 13, so the claims on 12 by 7 and by the account itself must not
    // count for it.
    EXPECT_FALSE(s.claimed("player01", 8, 12));
    // A claim sent with an empty xiaohao_id is kept under kOwnAccount, apart from the claims of
    // the real sub-accounts.
    EXPECT_TRUE(s.claimed("player01", UserCentreStandin::kOwnAccount, 12));
    // The single 13 went to sub-account 8, so 1 - 1 leaves 0; this is what makes it gone for 7.
    EXPECT_EQ(s.vouchers()[1].remaining, 0);
    Value all8 = Value::dict({{"gid", "G1"}, {"username", "player01"}, {"xiaohao_id", 8}});
    // Of G1's two vouchers, 8 already holds 13 and can still take 12, so claiming all gives
    // exactly one.
    EXPECT_EQ(coded(s, ZVApi::kGetCouponAll, all8).text("b"), "成功领取1张抵扣券");
    EXPECT_FALSE(s.claimed("player01", 8, 20));  // another game's
    // The journal keeps the request in decoded form, so the gid can be read back although it
    // travelled encoded.
    EXPECT_EQ(s.journal().last()->decoded.text("gid"), "G1");
}

TEST_F(Coupons, TheSubAccountsShowTheirClaimStateOfOneVoucherOrOfAll) {
    EXPECT_EQ(states("12"), (std::vector<std::string>{"小号一:未领", "小号二:未领"}));
    coded(s, ZVApi::kGetCoupon, Value::dict({{"cid", "12"}, {"username", "player01"}, {"xiaohao_id", 7}}));
    EXPECT_EQ(states("12"), (std::vector<std::string>{"小号一:已领", "小号二:未领"}));
    // Over all of G1 the state depends on how many of its two vouchers are claimed: none gives 未领,
    // one of two gives the count 已领1张, and both give plain 已领 once 13 is claimed as well.
    EXPECT_EQ(states(""), (std::vector<std::string>{"小号一:已领1张", "小号二:未领"}));
    coded(s, ZVApi::kGetCoupon, Value::dict({{"cid", "13"}, {"username", "player01"}, {"xiaohao_id", 7}}));
    EXPECT_EQ(states(""), (std::vector<std::string>{"小号一:已领", "小号二:未领"}));
    EXPECT_EQ(form(s, ZVApi::kCouponRecord, "username=player01&cid=99").text("b"), "抵扣券不存在");
    // An unknown account is answered with an empty list, not with a refusal as an unknown voucher
    // is.
    EXPECT_EQ(form(s, ZVApi::kCouponAllRecord, "username=nobody&gid=G1")["c"], Value::array());
}

// What a sub-account claimed tops its usable vouchers, newest first, and
// adds to the account page's summary; for the game asked about only.
TEST_F(Coupons, ClaimsShowInTheSummaryAndTopTheUsableVouchersOfTheirSubAccount) {
    s.addAccount("player01", {});
    // The starting point for the sums below: money 45 over 3 vouchers. Claims are added on top of
    // these figures when the page is asked for.
    s.setProfile("player01", Value::dict(), Value::dict({{"money", "45"}, {"count", 3}}));
    // One seeded voucher per status, with different cids, so that a row in the wrong list would
    // show at once.
    s.setList(UserCentreStandin::myCouponsKey("1"), {{Value::dict({{"cid", 900}})}, 10, Value::dict()});
    s.setList(UserCentreStandin::myCouponsKey("2"), {{Value::dict({{"cid", 901}})}, 10, Value::dict()});
    // Gives money/count as one string, for example "45/3", so that both figures are compared
    // together.
    auto summary = [&](const std::string& sub, const std::string& gid) {
        Value c = coded(s, ZVApi::kUserIndex, Value::dict({{"username", "player01"}, {"gid", gid}, {"xiaohao_id", sub}}))["c"];
        return c["coupon"].text("money") + "/" + c["coupon"].text("count");
    };
    // Marks a row with "+" when its is_get is 1, which tells claimed vouchers from the seeded
    // ones, such as "12+" from "900".
    auto mine = [&](const std::string& query) {
        Value page = form(s, ZVApi::kMyCoupons, "username=player01&gid=G1&" + query);
        std::vector<std::string> cids;
        for (size_t i = 0; i < page["lists"].size(); ++i)
            cids.push_back(page["lists"][i].text("cid") + (page["lists"][i].text("is_get") == "1" ? "+" : ""));
        return cids;
    };
    // The reply is not looked at here; a claim that failed shows up in the sums and lists expected
    // afterwards.
    auto claim = [&](int64_t cid, const std::string& sub) {
        coded(s, ZVApi::kGetCoupon, Value::dict({{"cid", cid}, {"username", "player01"}, {"xiaohao_id", sub}}));
    };
    EXPECT_EQ(summary("", "G1"), "45/3");

    claim(13, "");  // the last one, without an amount
    claim(20, "");  // another game's
    claim(12, "");
    claim(12, "7");
    // The account itself holds 12 and 13 in G1: 45 + 5 for 12 and nothing for 13, which has no
    // coupon_money, gives 50, and 3 + 2 gives 5. 20 is left out because it belongs to G2.
    EXPECT_EQ(summary("", "G1"), "50/5");
    // A sub-account of "0" means the account itself, just as an empty one does.
    EXPECT_EQ(summary("0", "G1"), "50/5");
    // Sub-account 7 claimed only 12, hence 45 + 5 and 3 + 1.
    EXPECT_EQ(summary("7", "G1"), "50/4");
    EXPECT_EQ(summary("8", "G1"), "45/3");
    EXPECT_EQ(summary("", "G2"), "45/4");
    // 12 was claimed after 13, so it comes first, and the seeded 900 follows both.
    EXPECT_EQ(mine("status=1&xiaohao_id="), (std::vector<std::string>{"12+", "13+", "900"}));
    EXPECT_EQ(mine("status=1&xiaohao_id=7"), (std::vector<std::string>{"12+", "900"}));
    // Claims join the list of status 1 only; status 2 still shows just its seeded row.
    EXPECT_EQ(mine("status=2&xiaohao_id=7"), (std::vector<std::string>{"901"}));
}

TEST(GiftPacks, AClaimGivesTheSubAccountsPackACodeAndIsRefusedTwiceOrForPacksShownClaimed) {
    UserCentreStandin s;
    // The first argument is the tab the packs are listed under, matched by lx in the list request.
    // Ids are seeded as a number here and as text below, and claims may send either.
    s.setGifts(0, {Value::dict({{"id", 31}, {"name", "新手礼包"}, {"status", "0"}})});
    s.setGifts(1, {Value::dict({{"id", "41"}, {"status", "1"}, {"code", "OLD"}})});
    ASSERT_TRUE(s.start());
    auto list = [&](const std::string& query) { return form(s, ZVApi::kGiftList, "appid=88&gid=G1&" + query); };
    auto claim = [&](Value cardid, Value sub) {
        return coded(s, ZVApi::kGiftClaim, Value::dict({{"cardid", cardid}, {"username", "player01"}, {"xiaohao_id", sub}}));
    };
    EXPECT_EQ(list("username=player01&xiaohao_id=&lx=0")[0].text("status"), "0");
    struct Case {
        Value cardid, sub;
        int a;
        std::string b;
    };
    // Run in order, as the second row needs the first one's claim. 41 is refused although nobody
    // claims it here, because it was seeded with status 1. An unknown cardid and an empty one get
    // the same refusal.
    for (auto& c : std::vector<Case>{{31, "", 1, "领取成功"},
                                     {"31", "", 0, "您已领取过该礼包"},
                                     {31, 7, 1, "领取成功"},  // another sub-account
                                     {41, "", 0, "您已领取过该礼包"},
                                     {"99", "", 0, "礼包不存在"},
                                     {"", "", 0, "礼包不存在"}}) {
        Value reply = claim(c.cardid, c.sub);
        EXPECT_EQ(reply["a"].intValue(), c.a) << c.cardid.textValue() << "/" << c.sub.textValue();
        EXPECT_EQ(reply.text("b"), c.b) << c.cardid.textValue() << "/" << c.sub.textValue();
    }
    Value mine = list("username=player01&xiaohao_id=&lx=0");
    ASSERT_TRUE(mine.isArray());
    EXPECT_EQ(mine[0]["status"].intValue(), 1);
    EXPECT_FALSE(mine[0].text("code").empty());
    // Both sub-accounts claimed pack 31, yet each must get a code of its own.
    EXPECT_NE(mine[0].text("code"), list("username=player01&xiaohao_id=7&lx=0")[0].text("code"));
    EXPECT_EQ(list("username=other&xiaohao_id=&lx=0")[0].text("status"), "0");
    // A pack seeded as claimed keeps the code it was given.
    EXPECT_EQ(list("username=player01&lx=1")[0].text("code"), "OLD");
    EXPECT_EQ(list("username=player01&lx=5"), Value::array());
    EXPECT_EQ(form(s, ZVApi::kWelfare, "username=player01")["c"]["vipList"], Value::array());
}

TEST(Fixtures, VouchersSubAccountsWelfareAndGiftsComeFromTheDemoFolderAndBadFilesAreNamed) {
    UserCentreStandin s;
    std::string error;
    ASSERT_TRUE(s.loadFixtures(testsupport::sourceDir() / "tools/standin/fixtures", &error)) << error;
    EXPECT_FALSE(s.vouchers().empty());
    // The cid has its own member in the voucher and is not repeated among the free fields.
    EXPECT_FALSE(s.vouchers()[0].fields.has("cid"));
    EXPECT_FALSE(s.subAccounts("demo").empty());
    ASSERT_TRUE(s.start());
    EXPECT_GT(form(s, ZVApi::kWelfare, "")["c"]["vipList"].size(), 3u);
    EXPECT_GT(form(s, ZVApi::kGiftList, "lx=0").size(), 1u);
    testsupport::TempDir dir;
    // A voucher with a gid but no cid must fail the whole load, with an error that names the file.
    testsupport::writeFile(dir / "coupons.json", R"({"vouchers": [{"gid": "1"}]})");
    EXPECT_FALSE(s.loadFixtures(dir.path(), &error));
    EXPECT_NE(error.find("coupons.json"), std::string::npos);
    // Removed so that the next failure can only come from welfare.json.
    std::filesystem::remove(dir / "coupons.json");
    testsupport::writeFile(dir / "welfare.json", R"({"fuli": []})");
    EXPECT_FALSE(s.loadFixtures(dir.path(), &error));
    EXPECT_NE(error.find("welfare.json"), std::string::npos);
}

// The demo's dates count from the day the stand-in reads them, whatever
// year it runs in: what it offers (vouchers, gift packs, usable coupons)
// is valid from then on, the coupons no longer usable ran out before,
// activities happened before, and the servers opened are those whose day
// has passed. A date that does not read names its file.
TEST(Fixtures, DatesCountFromTheDayTheFixturesAreRead) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    // Year, month and day are zero-padded, so comparing the strings compares the dates:
    // "2024-09-30" sorts before "2024-10-01". All the checks below rely on this.
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    UserCentreStandin s;
    std::string error;
    ASSERT_TRUE(s.loadFixtures(testsupport::sourceDir() / "tools/standin/fixtures", &error)) << error;
    ASSERT_TRUE(s.start());
    // Checks the shape before handing the text on, because a date in another format, or an
    // unreplaced placeholder, could still compare as later than today.
    auto date = [](const Value& row, const char* key) {
        std::string text = row.text(key);
        EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << key << " " << text;
        return text;
    };
    auto rows = [&](const std::string& endpoint) { return s.list(endpoint).rows; };
    // Without this the loop over an empty list would pass without checking a single date; the
    // other lists are guarded in the same way.
    ASSERT_FALSE(s.vouchers().empty());
    for (auto& v : s.vouchers()) EXPECT_GE(date(v.fields, "end_time"), today) << v.cid;
    Value packs = form(s, ZVApi::kGiftList, "lx=0");
    ASSERT_GT(packs.size(), 0u);
    for (size_t i = 0; i < packs.size(); ++i) EXPECT_GE(date(packs[i], "end_time"), today) << i;
    // The usable and the unusable coupons are stored as separate lists, keyed by the endpoint with
    // its status query.
    std::string usable = std::string(ZVApi::kMyCoupons) + "?status=1", unusable = std::string(ZVApi::kMyCoupons) + "?status=0";
    ASSERT_FALSE(rows(usable).empty());
    for (auto& row : rows(usable)) EXPECT_GE(date(row, "end_time"), today);
    ASSERT_FALSE(rows(unusable).empty());
    for (auto& row : rows(unusable)) EXPECT_LT(date(row, "end_time"), today);
    // Server openings newest first: those to come not opened yet, the others opened.
    auto servers = rows(ZVApi::kServerList);
    ASSERT_FALSE(servers.empty());
    // Starts later than any date in the fixtures so that the first row passes. From then on each
    // day must be strictly earlier than the one before, which also rules out two rows on the same
    // day.
    std::string later = "9999-12-31";
    for (auto& row : servers) {
        std::string day = date(row, "day");
        EXPECT_LT(day, later) << row.toJSON();
        EXPECT_NE(day, today) << row.toJSON() << ": opened or not by the hour";
        // With today at 2024-05-10, a row for 2024-05-09 must have status true and one for
        // 2024-05-11 false.
        EXPECT_EQ(row["status"].boolValue(), day < today) << row.toJSON();
        later = day;
    }
    for (auto& row : rows(ZVApi::kActivityList)) EXPECT_LE(date(row, "post_date"), today);

    testsupport::TempDir dir;
    // The x stands where a number of days belongs, so the placeholder cannot be worked out and the
    // error must quote it after the file name.
    testsupport::writeFile(dir / "welfare.json", R"({"fuli": {}, "gifts": {"0": [{"id": 1, "end_time": "{today+x}"}]}})");
    EXPECT_FALSE(s.loadFixtures(dir.path(), &error));
    EXPECT_NE(error.find("welfare.json: a date that does not read in \"{today+x}\""), std::string::npos) << error;
}

}  // namespace
