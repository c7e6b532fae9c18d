// What a log line shows of credentials and personal data.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/foundation/Redact.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Value.h"
#include "support/ProcessorTime.h"

namespace {

Value parsed(const char* json) { return Value::fromJSON(json).value_or(Value("unreadable")); }

TEST(Redact, CredentialsShowFourCharactersAtAnyDepthAndNothingElseChanges) {
    EXPECT_EQ(redact::secret("e2ed5d7a1a6fba1b"), "e2ed…");
    EXPECT_EQ(redact::secret("abcd"), "…");
    EXPECT_EQ(redact::secret("令牌令牌令牌"), "令牌令牌…");
    Value reply = Value::fromJSON(R"({"data": {"uid": "demo", "user_token": "e2ed5d7a1a6f", "list": [{"Password": "hunter22"}]},
                                       "appKey": "k3y-secret", "sign": 12345, "result": true})")
                      .value_or(Value());
    Value shown = redact::credentials(reply);
    EXPECT_EQ(shown["data"]["user_token"], Value("e2ed…"));
    EXPECT_EQ(shown["data"]["list"][0]["Password"], Value("hunt…"));
    EXPECT_EQ(shown["appKey"], Value("k3y-…"));
    EXPECT_EQ(shown["sign"], Value("1234…"));  // a number is as much a credential as a text
    EXPECT_EQ(shown["data"]["uid"], Value("demo"));
    EXPECT_EQ(redact::json(std::optional<Value>()), "(none)");
    // A wire format's short keys, named by the caller, match whole at any depth.
    Value wire = Value::dict({{"i", "demo"}, {"p", "e10adc3949ba"}, {"pp", "plain"},
                              {"c", Value::array({Value::dict({{"s", "sess1234"}})})}});
    EXPECT_EQ(redact::json(wire, {{"p", "s"}}), R"({"c":[{"s":"sess…"}],"i":"demo","p":"e10a…","pp":"plain"})");

    // Addresses: the values of credential parameters, nothing else.
    EXPECT_EQ(redact::url("https://h/rw?username=demo&logintime=17&sign=1f3e9a0b#top"),
              "https://h/rw?username=demo&logintime=17&sign=1f3e…#top");
    EXPECT_EQ(redact::url("https://h/p?user%5Ftoken=abcdefgh&flag&key="), "https://h/p?user%5Ftoken=abcd…&flag&key=…");
    EXPECT_EQ(redact::url("local://game/index.html"), "local://game/index.html");
}

// Credentials under other names: a password by a short name, an
// authorization header's value, a cookie, a ticket; a word that ends in a
// credential's ("AccessToken", "appkey"), not one that only holds it
// ("keyboard", "design"); short words only as a key's last word, so
// ordinary words that begin with them stay readable. The caller's names
// match in any case.
TEST(Redact, CredentialsUnderEveryUsualNameAndCallersNamesInAnyCase) {
    Value request = parsed(R"({"passwd": "hunter22", "pass": "hunter22", "user_pass": "hunter22", "auth": "abcdefgh",
                               "X-Auth": "abcdefgh", "Authorization": "Bearer e2ed5d7a1a6f", "Cookie": "sid=abcdefgh",
                               "ticket": "ST-12345678", "loginTicket": "ST-12345678", "XAuth": "abcdefgh",
                               "passport": "demo_player", "pass_rate": 0.95, "author": "星海", "tickets": 3,
                               "compass": "north", "auth_type": "password", "AccessToken": "abcdefgh",
                               "access_token": "abcdefgh", "appkey": "abcdefgh", "paysign": "abcdefgh",
                               "sign2": "abcdefgh", "keyboard": "us-international", "design": "flat-dark",
                               "tokenizer": "whitespace", "signin": "2024-05-01", "monkey": "business"})");
    EXPECT_EQ(redact::json(request),
              R"({"AccessToken":"abcd…","Authorization":"Bear…","Cookie":"sid=…","X-Auth":"abcd…","XAuth":"abcd…",)"
              R"("access_token":"abcd…","appkey":"abcd…","auth":"abcd…","auth_type":"password","author":"星海",)"
              R"("compass":"north","design":"flat-dark","keyboard":"us-international","loginTicket":"ST-1…",)"
              R"("monkey":"business","pass":"hunt…","pass_rate":0.95,"passport":"demo_player","passwd":"hunt…",)"
              R"("paysign":"abcd…","sign2":"abcd…","signin":"2024-05-01","ticket":"ST-1…","tickets":3,)"
              R"("tokenizer":"whitespace","user_pass":"hunt…"})");
    Value wire = Value::dict({{"ID", "110101199003074518"}, {"Id", "110101199003074518"}, {"P", "e10adc3949ba"},
                              {"ids", "12345678"}});
    EXPECT_EQ(redact::json(wire, {{"p"}, {"id"}}), R"({"ID":"1…","Id":"1…","P":"e10a…","ids":"12345678"})");
    EXPECT_EQ(redact::url("https://h/p?ID=110101199003074518&PASS=hunter22", {{}, {"id"}}),
              "https://h/p?ID=1…&PASS=hunt…");
}

// Below a credential key a key may be the credential itself: keys are
// shortened as values are, and keys that then coincide keep every value.
TEST(Redact, KeysBelowACredentialKeyAreShortenedAndNoneIsLost) {
    EXPECT_EQ(redact::json(parsed(R"({"token": {"e2ed5d7a1a6f": true}, "list": {"e2ed5d7a1a6f": true}})")),
              R"({"list":{"e2ed5d7a1a6f":true},"token":{"e2ed…":true}})");
    EXPECT_EQ(redact::json(parsed(R"({"phone": {"13812345678": {"13987654321": "x"}}})")),
              R"({"phone":{"1…":{"1…":"…"}}})");
    // A name of personal data below a credential key is a name, and says its value shows less.
    Value named = parsed(R"({"token": {"real_name": "张三丰", "abcdefgh": {"sj": "13812345678"}}})");
    EXPECT_EQ(redact::json(named, {{}, {"sj"}}), R"({"token":{"abcd…":{"sj":"1…"},"real_name":"张…"}})");
    EXPECT_EQ(redact::credentials(redact::credentials(named, {{}, {"sj"}}), {{}, {"sj"}}),
              redact::credentials(named, {{}, {"sj"}}));
    Value alike = parsed(R"({"sessions": {"abcdefgh": 1, "abcdxyz1": [2, 3], "zz": null}})");
    Value shown = redact::credentials(alike, {{"sessions"}});
    EXPECT_EQ(shown.toJSON(), R"({"sessions":{"abcd…":[1,[2,3]],"…":null}})");
    EXPECT_EQ(redact::credentials(shown, {{"sessions"}}), shown);
}

// Below a credential key every scalar is shortened, whatever its type and
// however deep (keys too: those that coincide keep their values in a list,
// in the order of the keys); null, booleans and numbers of at most 3
// digits say nothing and stay.
TEST(Redact, EveryScalarBelowACredentialKeyIsShortened) {
    EXPECT_EQ(redact::json(parsed(R"({"pwd": 123456})")), R"({"pwd":"1234…"})");
    EXPECT_EQ(redact::json(parsed(R"({"token": ["abcdefgh12", "ab"]})")), R"({"token":["abcd…","…"]})");
    EXPECT_EQ(redact::json(parsed(R"({"sign": {"value": "abcdefgh", "n": 12345678.5, "ok": true, "none": null,
                                               "more": [[{"x": "12345678"}]]}})")),
              R"({"sign":{"valu…":"abcd…","…":[[[{"…":"1234…"}]],"1234…",null,true]}})");
    // A JSON text under a credential key is a credential, not looked into.
    EXPECT_EQ(redact::json(parsed(R"({"token": "{\"a\":\"abcdefgh\"}"})")), R"({"token":"{\"a\"…"})");
    Value binary = Value::dict({{"secretData", Value(Data{1, 2, 3, 4, 5, 6})}});
    EXPECT_EQ(redact::credentials(binary)["secretData"], Value("AQID…"));
}

// Texts that are JSON texts or addresses are looked into; what holds no
// credential stays as it was, byte for byte.
TEST(Redact, CredentialsInsideJSONTextsAndAddressesAreShortened) {
    EXPECT_EQ(redact::json(parsed(R"({"data": "{\"token\":\"abcdefgh\",\"uid\":\"demo\"}"})")),
              R"({"data":"{\"token\":\"abcd…\",\"uid\":\"demo\"}"})");
    EXPECT_EQ(redact::json(parsed(R"({"list": ["[ {\"pwd\": 987654321} ]"]})")), R"({"list":["[{\"pwd\":\"9876…\"}]"]})");
    EXPECT_EQ(redact::json(parsed(R"({"twice": "\"{\\\"sign\\\":\\\"abcdefgh\\\"}\""})")),
              R"({"twice":"\"{\\\"sign\\\":\\\"abcd…\\\"}\""})");
    EXPECT_EQ(redact::json(parsed(R"({"next": "https://h/p?token=abcdefgh&x=1"})")),
              R"({"next":"https://h/p?token=abcd…&x=1"})");
    // An address in a JSON text in a reply.
    EXPECT_EQ(redact::json(parsed(R"({"data": "{\"url\":\"https://h/?sign=abcdefgh\"}"})")),
              R"({"data":"{\"url\":\"https://h/?sign=abcd…\"}"})");
    // A text with blanks is free text, which reads the addresses in it and what follows them.
    EXPECT_EQ(redact::json(parsed(R"({"msg": "加载失败 https://h/p?sign=abcdefgh: timed out; token: abcdefgh"})")),
              R"({"msg":"加载失败 https://h/p?sign=abcd… timed out; token: abcd…"})");
    // Shortening a value can cut away what broke a JSON text: it is then read as one.
    std::string broken = R"({"u":"h://h/?token=abcdefgh\{"x&y","phone":"13812345678"})";
    EXPECT_EQ(redact::credentials(Value(broken)), Value(R"({"phone":"1…","u":"h://h/?token=abcd…&y"})"));
    for (const char* untouched : {R"({"data": "  {\"a\" : 1}  "})", R"({"data": "{\"truncated\": "})",
                                  R"({"tip": "[系统] 你好?"})", R"({"colour": "#ff0000"})"})
        EXPECT_EQ(redact::credentials(parsed(untouched)), parsed(untouched)) << untouched;
}

// In an address, ";" separates pairs as "&" does, the fragment's pairs count
// as the query's do, and a value holding JSON or another address is looked
// into; what changed is written back with only separators escaped.
TEST(Redact, AddressesHideCredentialsInEveryPart) {
    EXPECT_EQ(redact::url("https://h/p?user=a;sign=abcdefgh"), "https://h/p?user=a;sign=abcd…");
    EXPECT_EQ(redact::url("https://h/cb#access_token=abcdefgh&state=xy"), "https://h/cb#access_token=abcd…&state=xy");
    EXPECT_EQ(redact::url("https://h/#/login?token=abcdefgh"), "https://h/#/login?token=abcd…");
    EXPECT_EQ(redact::url("https://bob:hunter22@h:8080/p?a=1"), "https://bob:hunt…@h:8080/p?a=1");
    EXPECT_EQ(redact::url("https://bob@h/p@x"), "https://bob@h/p@x");
    EXPECT_EQ(redact::url("https://h/p?data=%7B%22token%22%3A%22abcdefgh%22%7D&v=%7B%7D"),
              R"(https://h/p?data={"token":"abcd…"}&v=%7B%7D)");
    EXPECT_EQ(redact::url("https://h/p?next=https%3A%2F%2Fx%2Fy%3Fa%3D1%26sign%3Dabcdefgh"),
              "https://h/p?next=https://x/y%3Fa=1%26sign=abcd…");
    // The password after an escaped ":", and pairs in the path's segments.
    EXPECT_EQ(redact::url("https://user%3Ahunter22@h/p"), "https://user%3Ahunt…@h/p");
    EXPECT_EQ(redact::url("https://user%3abob%3Ahunter22@h/"), "https://user%3abob%…@h/");
    EXPECT_EQ(redact::url("https://h/a;v=x;token=abcdefgh/b;sign=abcdefgh?x=1"),
              "https://h/a;v=x;token=abcd…/b;sign=abcd…?x=1");
    EXPECT_EQ(redact::url("https://h/a;token=a%2Fbcdefgh/b#c"), "https://h/a;token=a%2Fbc…/b#c");
    EXPECT_EQ(redact::url("https://h/a;token=a%2Fbcdefgh/b#c"),
              redact::url(redact::url("https://h/a;token=a%2Fbcdefgh/b#c")));
    EXPECT_EQ(redact::url("https://h/a;v=1;x/b?c=1"), "https://h/a;v=1;x/b?c=1");
    // A pair whose "=" is escaped, as in an address inside an address.
    EXPECT_EQ(redact::url("local://h/?sign%3Dabcdefgh&keyboard%3dus"), "local://h/?sign%3Dabcd…&keyboard%3dus");
    EXPECT_EQ(redact::url("local://h/p;token%3Dabcdefgh/q"), "local://h/p;token%3Dabcd…/q");
    const std::string nested = redact::url("local://h/?next%3Dhttps%3A%2F%2Fx%2F%3Fsign%3Dabcdefgh");
    EXPECT_EQ(nested, "local://h/?next%3Dhttps://x/%3Fsign%3Dabcd…");
    EXPECT_EQ(redact::url(nested), nested);
    EXPECT_EQ(redact::url("https://h/p?keyboard=us&design=flat"), "https://h/p?keyboard=us&design=flat");
    // Written back, it reads the same again.
    std::string once = redact::url("https://h/p?next=https%3A%2F%2Fx%2Fy%3Fa%3D1%26sign%3Dabcdefgh");
    EXPECT_EQ(redact::url(once), once);
}

// Texts are looked into 3 deep; one deeper that would be looked into is
// shortened whole, so no credential hides by nesting.
TEST(Redact, TextsNestedTooDeepAreShortenedWhole) {
    Value inner = Value::dict({{"token", "abcdefgh"}, {"note", "x"}});
    std::vector<std::string> levels;
    for (int i = 0; i < 6; ++i) {
        inner = Value::dict({{"data", inner.toJSON()}});
        levels.push_back(redact::json(inner));
    }
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i].find("abcdefgh"), std::string::npos) << i;
    Value third = Value::fromJSON(levels[2]).value_or(Value());
    for (int i = 0; i < 3; ++i) third = Value::fromJSON(third.str("data")).value_or(Value());
    EXPECT_EQ(third["token"], Value("abcd…"));  // looked into at the third level
    Value fourth = Value::fromJSON(levels[3]).value_or(Value());
    for (int i = 0; i < 3; ++i) fourth = Value::fromJSON(fourth.str("data")).value_or(Value());
    EXPECT_EQ(fourth.str("data"), "{\"no…");  // the fourth is not
    // An address given to url() is the first level.
    std::string json = "{\"c\":\"https://j/?token=abcdefgh\"}";
    EXPECT_EQ(redact::url("https://h/?a=" + strings::percentEncode("https://i/?b=" + strings::percentEncode(json))),
              R"(https://h/?a=https://i/%3Fb={"c":"http…"})");
}

// Personal data shows its first character; whole names only, so flags
// about it stay readable.
TEST(Redact, PersonalDataShowsItsFirstCharacter) {
    EXPECT_EQ(redact::personal("13812345678"), "1…");
    EXPECT_EQ(redact::personal("张"), "…");
    // Never half a surrogate pair, and shortening again keeps the same.
    EXPECT_EQ(redact::personal("😀😀"), "😀…");
    EXPECT_EQ(redact::personal("😀"), "…");
    EXPECT_EQ(redact::secret("abc😀defg"), "abc😀…");
    EXPECT_EQ(redact::secret("abc😀…"), "abc😀…");
    EXPECT_EQ(redact::secret("abc😀"), "…");
    Value request = Value::dict({{"r", "欧阳星海"}, {"id", 110101199003074518LL}, {"i", "demo"},
                                 {"Mobile_No", "13812345678"}, {"ismobile", 1},
                                 {"phone", Value::array({"13812345678"})}, {"real_name", "张三"}});
    EXPECT_EQ(redact::json(request, {{}, {"r", "id"}}),
              R"({"Mobile_No":"1…","i":"demo","id":"1…","ismobile":1,"phone":["1…"],"r":"欧…","real_name":"张…"})");
    EXPECT_EQ(redact::url("https://h/p?phone=13812345678&sj=13812345678", {{}, {"sj"}}),
              "https://h/p?phone=1…&sj=1…");
    EXPECT_EQ(redact::url("https://h/p?real_name=%E6%AC%A7%E9%98%B3"), "https://h/p?real_name=欧…");
}

// One-time codes show nothing (4 digits of a 6-digit code would give most
// of it away), session ids 4 characters, as keys, address parameters and
// path parameters; names that only begin or hold those words stay readable.
TEST(Redact, OneTimeCodesShowNothingAndSessionIdsAreShortened) {
    Value form = parsed(R"({"yzm": "483920", "smsCode": "483920", "verify_code": 483920, "otp": "483920",
                            "code": 0, "yzmTime": 60, "sid": "a1b2c3d4e5", "session": "a1b2c3d4e5",
                            "sessid": "a1b2c3d4e5", "JSESSIONID": "A1B2C3D4E5", "PHPSESSID": "a1b2c3d4e5",
                            "session_id": "a1b2c3d4e5", "sessionId": "a1b2c3d4e5", "side": "left",
                            "sessionCount": 3, "sj": "13812345678"})");
    EXPECT_EQ(redact::json(form, {{}, {"sj"}}),
              R"({"JSESSIONID":"A1B2…","PHPSESSID":"a1b2…","code":0,"otp":"…","sessid":"a1b2…","session":"a1b2…",)"
              R"("sessionCount":3,"sessionId":"a1b2…","session_id":"a1b2…","sid":"a1b2…","side":"left",)"
              R"("sj":"1…","smsCode":"…","verify_code":"…","yzm":"…","yzmTime":60})");
    EXPECT_EQ(redact::url("https://h/p;jsessionid=A1B2C3D4E5/q?sid=a1b2c3d4e5&yzm=483920&side=left#otp=4839"),
              "https://h/p;jsessionid=A1B2…/q?sid=a1b2…&yzm=…&side=left#otp=…");
    // Below a one-time code's key, keys show nothing either, and none is lost.
    EXPECT_EQ(redact::json(parsed(R"({"yzm": {"483920": 1, "551234": 2}})")), R"({"yzm":{"…":[1,2]}})");
}

// Session ids and codes under their other usual names; names that only
// ask or tell about one ("hasSession", "useOtp"), and values that say
// nothing (booleans, null, numbers of 3 digits or fewer), stay.
TEST(Redact, EveryNameOfASessionIdOrCodeButNotWhatOnlyDescribesOne) {
    Value form = parsed(R"({"sessId": "a1b2c3d4e5", "sess_id": "a1b2c3d4e5", "sId": "a1b2c3d4e5",
                            "session_ids": ["a1b2c3d4e5"], "yzmCode": "483920", "yzm_code": "483920",
                            "vcode": "x7kq", "checkCode": "483920", "mobileCode": 483920, "phoneCode": "483920",
                            "authCode": "483920", "captcha_code": "x7kq", "validateCode": "483920",
                            "session": 12345678, "pwd": 1234, "verify_code": 4839})");
    Value shown = redact::credentials(form);
    for (const char* id : {"sessId", "sess_id", "sId"}) EXPECT_EQ(shown[id], Value("a1b2…")) << id;
    EXPECT_EQ(shown["session_ids"][0], Value("a1b2…"));
    for (const char* code : {"yzmCode", "yzm_code", "vcode", "checkCode", "mobileCode", "phoneCode", "authCode",
                             "captcha_code", "validateCode", "verify_code"})
        EXPECT_EQ(shown[code], Value("…")) << code;
    EXPECT_EQ(shown["session"], Value("1234…"));
    EXPECT_EQ(shown["pwd"], Value("…"));
    for (const char* kept : {R"({"hasSession":true})", R"({"useOtp":true})", R"({"session":3})",
                             R"({"sessionCount":12345})", R"({"sendSmsCode":"https://h/sms"})",
                             R"({"useOtp":"sms","token":null,"sign":false,"yzm":-1.5})"})
        EXPECT_EQ(redact::json(parsed(kept)), parsed(kept).toJSON()) << kept;
    EXPECT_EQ(redact::url("https://h/p?sessId=a1b2c3d4e5&vcode=4839&hasSession=1&useOtp=abcdefgh"),
              "https://h/p?sessId=a1b2…&vcode=…&hasSession=1&useOtp=abcdefgh");
}

// A log line, or a text in a reply that is no JSON text nor address, is
// read as free text: pairs whose name says what they hold (form bodies,
// cookies, headers to the line's end, JSON's quoted keys at any depth of
// escaping, truncated or not), addresses and web tokens in it.
TEST(Redact, FreeTextShowsNoSessionIdCodeOrCredential) {
    const std::pair<const char*, const char*> shortenedLines[] = {
        {"Cookie: PHPSESSID=a1b2c3d4e5; other=1", "Cookie: PHPS…"},
        {"sent cookie PHPSESSID=a1b2c3d4e5; other=1", "sent cookie PHPSESSID=a1b2…; other=1"},
        {"Set-Cookie: JSESSIONID=A1B2C3D4E5\nVia: 1.1 cache", "Set-Cookie: JSES…\nVia: 1.1 cache"},
        {"Authorization: Bearer e2ed5d7a1a6f", "Authorization: Bear…"},
        {"POST body sid=a1b2c3d4e5&x=1", "POST body sid=a1b2…&x=1"},
        {"phone=1&smsCode=483920", "phone=1&smsCode=…"},
        {"phone=13812345678&user%5Ftoken=abcdefgh", "phone=1…&user%5Ftoken=abcd…"},
        {R"(reply {"token": "abcdefgh", "hasSession":true, "session":3, "sid": 12345678, "data": {"uid": 1}})",
         R"(reply {"token": "abcd…", "hasSession":true, "session":3, "sid": 1234…, "data": {"uid": 1}})"},
        {R"(truncated {"code":0,"yzm":"483920","token":"abcdefgh)", R"(truncated {"code":0,"yzm":"…","token":"abcd…)"},
        {R"({"token": {"abcdefgh": [1, "12345678"]}, "x": 1})", R"({"token": {"abcd…":[1,"1234…"]}, "x": 1})"},
        {R"({"data":"{\"token\":\"abcdefgh\",\"list\":\"{\\\"sid\\\":\\\"a1b2c3d4e5\\\"}\"}"})",
         R"({"data":"{\"token\":\"abcd…\",\"list\":\"{\\\"sid\\\":\\\"a1b2…\\\"}\"}"})"},
        {R"({"data":"{\"sign\":{\"a\":\"b\"}} x"})", R"({"data":"{\"sign\":{…}} x"})"},
        // A text's own backslash before a quote does not end its string early nor late.
        {R"({"data":"{\"token\":\"ab\\\\\",\"sid\":\"a1b2c3d4e5\"}"})",
         R"({"data":"{\"token\":\"ab\\…\",\"sid\":\"a1b2…\"}"})"},
        {"加载失败 https://h/p?uid=1&sign=1f3e9a0b: timed out", "加载失败 https://h/p?uid=1&sign=1f3e… timed out"},
        {R"(open "https://bob:hunter22@h/p?next=%7B%22pwd%22%3A%22hunter22%22%7D")",
         R"(open "https://bob:hunt…@h/p?next={%22pwd%22:%22hunt…%22}")"},
        // Whatever quotes, blanks, brackets and separators stand around the value.
        {R"(login password="hunter22" ok)", R"(login password="hunt…" ok)"},
        {"token='abcdefgh';", "token='abcd…';"},
        {"password = hunter22 and more", "password = hunt… and more"},
        {"got {'token': 'abcdefgh', 'x': 1}", "got {'token': 'abcd…', 'x': 1}"},
        {R"({"msg":"{'token': \"abcdefgh\"}"})", R"({"msg":"{'token': \"abcd…\"}"})"},
        {R"({"msg":"'JSESSIONID'=\t\"A1B2C3D4E5\""})", R"({"msg":"'JSESSIONID'=\t\"A1B2…\""})"},
        {"AccessToken: abcdefgh", "AccessToken: abcd…"},
        {"{\"token\":\t\"abcdefgh\"}", "{\"token\":\t\"abcd…\"}"},
        {"yzm='123456'", "yzm='…'"},
        {"sessionid : a1b2c3d4e5, sessId: a1b2c3d4e5", "sessionid : a1b2…"},
        {"sign=[abcdefgh] sent", "sign=[…] sent"},
        {R"(sign=["abcdefgh", 12345678])", R"(sign=["abcd…","1234…"])"},
        {"token => abcdefgh,", "token => abcd…,"},
        {"'token' => 'abcdefgh'", "'token' => 'abcd…'"},
        {"access_token=(abcdefgh) user_token=<abcdefgh>", "access_token=(abcd…) user_token=<abcd…>"},
        {"token:\t'abcdefgh'", "token:\t'abcd…'"},
        {R"({"msg":"login password=\"hunter22\" sid=a1b2c3d4e5"})", R"({"msg":"login password=\"hunt…\" sid=a1b2…"})"},
        {"open local://h/?sign%3Dabcdefgh now", "open local://h/?sign%3Dabcd… now"},
    };
    for (auto& [line, shown] : shortenedLines) {
        EXPECT_EQ(redact::line(line).value_or("(unchanged)"), shown) << line;
        EXPECT_EQ(redact::line(shown), std::nullopt) << shown;
    }
    // The quick look that lets most lines by finds the one sign wherever it stands.
    for (size_t at : {0, 15, 16, 31, 32, 40}) {
        std::string text(41, 'a');
        text[at] = ":=."[at % 3];
        EXPECT_TRUE(redact::mayHoldCredentials(text)) << at;
    }
    EXPECT_FALSE(redact::mayHoldCredentials(std::string(41, 'a')));
    // Texts in a reply read the same way.
    EXPECT_EQ(redact::json(Value::dict({{"h", "Cookie: PHPSESSID=a1b2c3d4e5; other=1"}, {"b", "sid=a1b2c3d4e5&x=1"}})),
              R"({"b":"sid=a1b2…&x=1","h":"Cookie: PHPS…"})");
    EXPECT_EQ(redact::json(Value("{'token': 'abcdefgh'}")), R"("{'token': 'abcd…'}")");
    for (const char* plain : {"worker 0 wrote message number 123456 of the benchmark run", "URLSession: task 3 failed",
                              "Keychain: saved 2 items", "side=left&sessionCount=3&hasSession=true&useOtp=1",
                              "ZVLoginVC: demo logged in with a password, session e2ed…", "v1.2.3 at 12:30:45",
                              R"({"session":3,"token":null,"hasSession":true})", "see https://h/a.b.c/app.min.js?v=1.2",
                              "keyboard=us design=flat", "layout: keyboard = us-intl, design => flat-dark",
                              "{'session': 3, 'token': null, 'useOtp': 'sms'}", "password = null, token => true",
                              "{\"token\":\tfalse, \"sessionCount\" :\t12345}", "sessionCount : 12345",
                              "AccessTokenType: bearer", "if (token == expected) x = 1", "sign=[] yzm=''",
                              // The shapes above under names that hide nothing.
                              R"(set keyboard="us-intl" ok)", "design='flat-dark';", "keyboard = us-international",
                              "got {'design': 'flat-dark', 'x': 1}", "set Keyboard: us-international",
                              "{\"design\":\t\"flat-dark\"}", "zip='123456'", "design=[flat-dark] sent",
                              "open local://h/?design%3Dflat-dark now", "open local://h/?q=Hello%20flat.dark.design"})
        EXPECT_EQ(redact::line(plain), std::nullopt) << plain;
}

// JSON web tokens are shortened under any key, in prose, in an address's
// path and query, as a key and inside JSON texts; unsigned ones too. Dotted
// texts that are no such token stay whole.
TEST(Redact, JSONWebTokensAreShortenedWhereverTheyStand) {
    const std::string header = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
    const std::string claims = "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6ImRlbW8ifQ";
    const std::string jwt = header + "." + claims + ".SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";
    const std::string unsigned_ = "eyJhbGciOiJub25lIn0." + claims + ".";
    Value reply = Value::dict({{"data", jwt},
                               {"msg", "Bearer " + jwt + " expired; " + unsigned_ + " too"},
                               {"next", "https://h/reset/" + jwt + "?lang=zh&t=" + jwt + "#" + jwt},
                               {"inner", Value::dict({{"a", jwt}}).toJSON()},
                               {jwt, true}});
    Value shown = redact::credentials(reply);
    EXPECT_EQ(shown.toJSON(), R"({"data":"eyJh…","eyJh…":true,"inner":"{\"a\":\"eyJh…\"}",)"
                              R"("msg":"Bearer eyJh… expired; eyJh… too",)"
                              R"("next":"https://h/reset/eyJh…?lang=zh&t=eyJh…#eyJh…"})");
    EXPECT_EQ(redact::credentials(shown), shown);
    EXPECT_EQ(redact::url("https://h/a.b.c/" + jwt + ".js"), "https://h/a.b.c/eyJh….js");
    // A signature's "/" escaped in an address inside an address's value ("%252F").
    const std::string inner = "https://x/?t=" + header + "." + claims + ".SflKxwRJ%2FSMeKKF2QT4fwpMeJf36";
    for (const std::string& shown : {redact::url("https://h/p?next=" + strings::percentEncode(inner)),
                                     *redact::line("go https://h/p?next=" + strings::percentEncode(inner))})
        EXPECT_EQ(shown.find("SMeKKF2QT4fw"), std::string::npos) << shown;
    // After a percent escape a token stands apart.
    EXPECT_EQ(redact::url("local://h/?h=Bearer%20" + jwt + "&x=1"), "local://h/?h=Bearer%20eyJh…&x=1");
    EXPECT_EQ(redact::line("sent Authorization%3A%20Bearer%20" + jwt), "sent Authorization%3A%20Bearer%20eyJh…");
    // Padded parts, a signature in standard base64, and encrypted tokens of five parts.
    const std::string padded = "eyJhbGciOiJub25lIn0=.eyJzdWIiOiJkZW1vIn0=.SflKxwRJSMeKKF2QT4fw+MeJf36POk6yJV/adQssw5c=";
    const std::string encrypted = "eyJhbGciOiJSU0EtT0FFUCIsImVuYyI6IkEyNTZHQ00ifQ==.OKOawDo13gRp2ojaHV7L.48V1_ALb6US04U3b."
                                  "5eym8TW_c8SuK0ltJ3rpYIzOeDQz7TAL.XFBoMYUZodetZdvTiFvSkQ";
    for (const std::string& token : {padded, encrypted, header + "." + claims + ".SflKxwRJ+SMeKKF2QT4fw"}) {
        EXPECT_EQ(redact::json(Value::dict({{"m", "got " + token + " here"}})), R"({"m":"got eyJh… here"})") << token;
        EXPECT_EQ(redact::line("t=" + token + ";"), "t=eyJh…;") << token;
    }

    // A header without "alg", or too short, parts that are not base64url of
    // objects, and a token glued to other letters are no tokens.
    const std::string noAlg = "eyJ0eXAiOiJKV1QiLCJraWQiOiJrMSJ9." + claims + ".c2ln";
    for (const std::string& plain : {std::string("1.2.3"), std::string("v1.2.3-beta.4"),
                                     std::string("cdn.game.example.com"), std::string("app.min.js"),
                                     std::string("e30.e30.e30"), noAlg, "x" + jwt,
                                     std::string("see https://h/v2.1.0/app.min.js?v=1.2.3")})
        EXPECT_EQ(redact::json(Value::dict({{"text", plain}})), Value::dict({{"text", plain}}).toJSON()) << plain;
}

// Shortening costs in proportion to the text, whatever signs a scan could
// start again at: 8 times a text costs about 8 times its processor time (64
// times, were the cost in the square of its length), by line(), url() and
// json() alike. Texts of 4 KiB, but nested JSON texts, which stay within
// what the JSON reader takes (512 deep: 480 here) at 8x too. A measure is
// of as many calls as take 2 ms at 1x, so that the clock's grain does not
// count.
TEST(Redact, CostGrowsInProportionToTheTextWhateverItsShape) {
    struct Shape {
        std::string prefix, unit, closing;  // prefix, then unit (and closing) repeated
        size_t bytes = 4096;                // at 1x
    };
    const Shape shapes[] = {
        {"big ", "="}, {"big ", "&"}, {"big ", ":"}, {"big ", "\""}, {"big ", "'"}, {"", "["}, {"", "{"},
        {"", "[", "]"}, {"", "{\"a\":[", "]}", 240}, {"", "{\"a\":[", "]}"},
        {"big ", "a="}, {"big ", "= "}, {"big ", "=>"}, {"big ", " = '"}, {"big ", "\":"}, {"big ", "':"},
        {"big ", "a :"}, {"big ", "\\\""}, {"big ", "\\\":\":"}, {"", "{\"a\":"}, {"big ", "a%3D"},
        {"big ", "a%3D%20"}, {"big ", "a://"}, {"big ", "token="}, {"big ", "x eyJhbGciOiJub25lIn0."},
        {"big ", "%20eyJhbGciOiJub25lIn0.e30."},
    };
    auto make = [](const Shape& shape, size_t n) {
        std::string t = shape.prefix, closing;
        while (t.size() + closing.size() < n) {
            t += shape.unit;
            closing += shape.closing;
        }
        return t + closing;
    };
    const std::function<size_t(const std::string&)> calls[] = {
        [](const std::string& t) { return redact::line(t).value_or("").size(); },
        [](const std::string& t) { return redact::url("https://h/p?" + t).size(); },
        [](const std::string& t) { return redact::json(Value(t)).size(); },
    };
    const char* const names[] = {"line", "url", "json"};
    // The processor time of `times` calls.
    size_t shown = 0;
    auto cost = [&shown](const std::function<size_t(const std::string&)>& call, const std::string& text, int times) {
        double start = testsupport::threadProcessorSeconds();
        for (int i = 0; i < times; ++i) shown += call(text);
        return testsupport::threadProcessorSeconds() - start;
    };
    for (const Shape& shape : shapes)
        for (size_t f = 0; f < std::size(calls); ++f) {
            const std::string once = make(shape, shape.bytes), eight = make(shape, 8 * shape.bytes);
            auto least = [&](int times) {
                return std::min({cost(calls[f], once, times), cost(calls[f], once, times), cost(calls[f], once, times)});
            };
            int times = 1;
            while (least(times) < 0.002 && times < 4096) times *= 2;
            // The least of rounds that take turns, 1x then 8x, so that both
            // meet the same load; more rounds while the ratio is over the
            // bound by no more than a busy machine's caches could make it.
            double onceCost = 1e9, eightCost = 1e9;
            for (int round = 0; round < 5 || (round < 8 && eightCost > 20 * onceCost); ++round) {
                onceCost = std::min(onceCost, cost(calls[f], once, times));
                eightCost = std::min(eightCost, cost(calls[f], eight, times));
                if (eightCost > 60 * onceCost) break;
            }
            EXPECT_LE(eightCost, 20 * onceCost) << names[f] << " of \"" << shape.prefix << shape.unit << "…"
                                                << shape.closing << "\", " << once.size() << " bytes, " << times
                                                << " calls: " << onceCost * 1e3 << " ms, 8x " << eightCost * 1e3
                                                << " ms";
        }
    EXPECT_GT(shown, 0u);
}

}  // namespace
