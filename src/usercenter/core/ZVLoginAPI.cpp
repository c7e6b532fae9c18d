/*
 * Builds the account requests and turns each reply into the callbacks its caller gave. The SMS
 * code and phone binding go through CXRSdpNetTool and read their status from "a"; the others go
 * through NetWorkManager. Game, channel and session values are read from the ShareVale singleton
 * when a request is made, so it has to be filled in beforehand. The reply blocks hold their own
 * copies of the callbacks, which may therefore be empty and may outlive the caller's. No request
 * is repeated here after a failure.
 */
#include "usercenter/core/ZVLoginAPI.h"

#include "platform/foundation/Strings.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/URLEncode.h"
#include "usercenter/core/ZVApi.h"
#include "usercenter/core/ZVNetwork.h"
#include "usercenter/core/ZVRequestCodec.h"

namespace ZVLoginAPI {

void getSdkCodeWithNumber(const std::string& phone, const std::string& name, const std::string& type,
                          std::function<void(const ZVBaseResponse&)> success, Failed failed) {
    Value params = Value::dict({{"sj", phone}, {"username", name}, {"type", type}});
    CXRSdpNetTool::sharedTool().PostWithURLString(
        ZVApi::kSmsCode, params,
        [success, failed](const Value& reply) {
            // The status is optional, and an empty one does not equal 1, so a reply without a
            // readable "a" takes the failure path below just as a refusal does.
            if (ZVReplyStatus(reply, "a") == 1) {
                ZVBaseResponse r;
                r.code = 1;
                r.mesage = "验证码已发送";
                if (success) success(r);
                return;
            }
            if (failed) failed(ZVReplyMessage(reply, kZVServerErrorMessage));
        },
        [failed](const Error&) {
            if (failed) failed(kZVServerErrorMessage);
        });
}

void postRealNameToServerWithRealName(const std::string& realName, const std::string& userNumber,
                                      const std::string& account, std::function<void(const rzResult&)> success,
                                      Failed failed) {
    Value params = Value::dict(
        {{"id", userNumber}, {"r", realName}, {"i", account}, {"g", ShareVale::sharedInstance().gameID()}});
    NetWorkManager::sharedInstance().PostCouponURL(
        ZVApi::kRealName, params,
        [success, failed](const Value& reply) {
            // The result is tested before use because a reply may yield none. That case and a
            // refusal both end in the failed block, so the caller can tell them apart by the
            // message alone.
            auto result = rzResult::responseWithDic(reply);
            if (result && result->isSuccess()) {
                if (success) success(*result);
                return;
            }
            if (failed) failed(ZVReplyMessage(reply, kZVServerErrorMessage));
        },
        [failed](const Error&) {
            if (failed) failed(kZVServerErrorMessage);
        });
}

void loginWithName(const std::string& name, const std::string& password,
                   std::function<void(const LoginResult&)> success,
                   std::function<void(int64_t, const std::string&)> failed) {
    // The password is reduced to its digest here, so typed and automatic logins share one request
    // and the plain text goes no further.
    loginWithDigest(name, URLEncode::md5String(password), std::move(success), std::move(failed));
}

void loginWithDigest(const std::string& name, const std::string& passwordDigest,
                     std::function<void(const LoginResult&)> success,
                     std::function<void(int64_t, const std::string&)> failed) {
    auto& share = ShareVale::sharedInstance();
    // Taken once, because the same time goes into "t" and into the sign "k". A second reading
    // could differ and leave the sign computed over another time than the one sent.
    std::string t = URLEncode::getNowTimeTimestamp();
    Value params = Value::dict({{"i", name},
                                {"p", passwordDigest},
                                {"g", share.gameID()},
                                {"appid", share.appID()},
                                {"cpsId", share.chanelid()},
                                {"version", ZVApi::kSdkVersion},
                                {"t", t},
                                {"k", ZVLoginSign(name, share.gameID(), t, share.appKey())}});
    NetWorkManager::sharedInstance().PostCouponURL(
        ZVApi::kLogin, params,
        [success, failed](const Value& reply) {
            auto result = LoginResult::responseWithDic(reply);
            // A success without a session sign is of no use to the caller, so it does not count as
            // one and falls through to the checks below.
            if (result && result->isSuccess() && !result->sign.empty()) {
                if (success) success(*result);
                return;
            }
            // Sorts what is left. A status of 0 is a refusal and reports code 0 with the server's
            // message; a status of 1 with an empty sign, or no status at all, skips this branch
            // and reports -8. Callers rely on the difference: a refusal ends the saved automatic
            // login, a -8 does not.
            if (auto code = ZVReplyStatus(reply); code && *code != 1) {
                if (failed) failed(*code, ZVReplyMessage(reply, "登录失败"));
                return;
            }
            if (failed) failed(kTransportFailure, kZVServerErrorMessage);
        },
        [failed](const Error&) {
            if (failed) failed(kTransportFailure, kZVServerErrorMessage);
        });
}

void requestSdkInfo(std::function<void(std::optional<SdkInfoResult>)> completion) {
    auto& share = ShareVale::sharedInstance();
    Value params = Value::dict({{"g", share.gameID()},
                                {"appid", share.appID()},
                                {"cpsId", share.chanelid()},
                                {"version", ZVApi::kSdkVersion}});
    NetWorkManager::sharedInstance().PostCouponURL(
        ZVApi::kSdkInfo, params,
        [completion](const Value& reply) {
            auto info = zv::objectWithKeyValues<SdkInfoResult>(reply);
            // An unsuccessful reply is emptied too, so the completion has one test to make: a
            // value it receives is a successful one.
            if (!info || !info->isSuccess()) info.reset();
            if (completion) completion(info);
        },
        [completion](const Error&) {
            if (completion) completion(std::nullopt);
        });
}

void reportLogout(const std::string& name, const std::string& token) {
    auto& share = ShareVale::sharedInstance();
    Value params = Value::dict({{"i", name}, {"s", token}, {"g", share.gameID()}});
    // Both blocks are empty: the logout does not wait for this report, and a failure reaches
    // nobody.
    NetWorkManager::sharedInstance().PostCouponURL(ZVApi::kLogout, params, {}, {});
}

void uploadRole(const Value& role, std::function<void(bool)> completion) {
    auto& share = ShareVale::sharedInstance();
    // Anything but a dictionary is replaced by an empty one, so the request still goes out,
    // carrying the two fields set below.
    Value params = role.isDict() ? role : Value::dict();
    // Set after the caller's fields, so the account and game of the current session win over an
    // "i" or "g" already in the role.
    params.set("i", share.userName());
    params.set("g", share.gameID());
    NetWorkManager::sharedInstance().PostCouponURL(
        ZVApi::kRoleUpload, params,
        [completion](const Value& reply) {
            if (completion) completion(ZVReplyStatus(reply) == 1);
        },
        [completion](const Error&) {
            if (completion) completion(false);
        });
}

void reportOnlineTime(int64_t seconds, std::function<void(const Value&)> completion) {
    auto& share = ShareVale::sharedInstance();
    Value params =
        Value::dict({{"i", share.userName()}, {"g", share.gameID()}, {"s", share.token()}, {"d", seconds}});
    NetWorkManager::sharedInstance().PostCouponURL(
        ZVApi::kOnlineTime, params,
        [completion](const Value& reply) {
            // The reply is handed over unjudged, whatever its status; a refusal arrives here as
            // well, and the completion has to look at the status itself.
            if (completion) completion(reply);
        },
        [completion](const Error&) {
            if (completion) completion(Value());
        });
}

void bindPhone(const std::string& phone, const std::string& code, std::function<void()> success, Failed failed) {
    // The number is bound to the account ShareVale holds at this moment, so a login must have been
    // kept before this is called.
    Value params = Value::dict({{"sj", phone}, {"yzm", code}, {"username", ShareVale::sharedInstance().userName()}});
    CXRSdpNetTool::sharedTool().PostWithURLString(
        ZVApi::kBindPhone, params,
        [success, failed](const Value& reply) {
            if (ZVReplyStatus(reply, "a") == 1) {
                if (success) success();
                return;
            }
            if (failed) failed(ZVReplyMessage(reply, kZVServerErrorMessage));
        },
        [failed](const Error&) {
            if (failed) failed(kZVServerErrorMessage);
        });
}

}  // namespace ZVLoginAPI
