/*
 * Sends the user centre's requests. Both senders end in zvnet::post, which joins the path to the
 * base URL, sends the body and turns the outcome into one call of the success or the failure block
 * on the main queue. They differ in how the body is built, in headers and time-out, and in the
 * Reader that judges the answer: it returns the reply, or nullopt after filling in the error.
 * Failures pass through report(), so they are logged before the caller hears of them.
 */
#include "usercenter/core/ZVNetwork.h"

#include <atomic>
#include <chrono>

#include "logging/VLLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/JSONReading.h"
#include "platform/foundation/Redact.h"
#include "platform/foundation/Strings.h"
#include "platform/net/URLSession.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVApi.h"
#include "usercenter/core/ZVRequestCodec.h"

std::string ZVApi::baseURL() { return ShareVale::sharedInstance().settings().apiBaseURL(); }

namespace zvnet {

namespace {
// Held as a plain millisecond count (10 s is 10000) so it can be read and replaced atomically. A
// request copies the value when it is built, so a change touches later requests only.
std::atomic<int64_t> codedTimeoutMs{std::chrono::milliseconds(kCodedTimeout).count()};

// Parameters that are no dictionary give an empty body.
std::string formBody(const Value& parameters) {
    std::vector<std::string> pairs;
    if (auto* d = parameters.getDict()) {
        for (auto& [k, v] : *d) {
            // A nested list or dictionary travels as JSON text inside its one form field.
            std::string text = (v.isArray() || v.isDict()) ? v.toJSON() : v.textValue();
            // Key and value are encoded before the joining, so an & or = inside a value is not
            // taken for a separator.
            pairs.push_back(strings::formEncode(k) + "=" + strings::formEncode(text));
        }
    }
    return strings::join(pairs, "&");
}

// What a sender makes of a request the server answered: the reply, or the error.
using Reader = std::function<std::optional<Value>(const URLResult&, const std::string& url, Error& error)>;

// The error the senders report for a reply that cannot be read.
Error unreadableReply(const std::string& url) {
    Error e = Error::withDescription(NSCocoaErrorDomain, 3840, "The reply could not be read.");
    e.userInfo.set(NSURLErrorFailingURLStringErrorKey, url);
    return e;
}

// Every failed request reaches the log with the address it went to.
void report(const Error& e, const std::string& url, const ZVFailure& failure) {
    // Logged even when the caller gave no failure block.
    VLLogError("error = %s (%s)", e.localizedDescription().c_str(), redact::url(url).c_str());
    if (failure) failure(e);
}

// POSTs `body` to the API base URL followed by `path`; exactly one block
// runs, on the main queue, also when no server address is configured.
void post(const std::string& path, HTTPHeaders headers, std::string body, std::chrono::milliseconds timeout,
          Reader read, ZVSuccess success, ZVFailure failure) {
    std::string base = ZVApi::baseURL();
    std::string url = base + path;
    if (base.empty()) {
        Error e = urlerror::make(NSURLErrorBadURL, "no user-centre server address is configured", url);
        // Deferred like a network failure, so the caller's block does not run inside its own call.
        DispatchQueue::main()->async([failure = std::move(failure), e, url] { report(e, url, failure); });
        return;
    }
    URLRequest request(url, "POST");
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = timeout;
    request.maxResponseBytes = kMaxReplyBytes;
    URLSession::shared()->dataTask(
        request,
        [url, read = std::move(read), success = std::move(success), failure = std::move(failure)](URLResult result) {
            if (result.error) return report(*result.error, url, failure);
            Error error;
            // A Reader that returns nullopt must have set `error`; otherwise a blank error would
            // be reported.
            std::optional<Value> reply = read(result, url, error);
            if (!reply) return report(error, url, failure);
            if (success) success(*reply);
        },
        DispatchQueue::main());
}
}  // namespace

void setCodedTimeout(std::chrono::milliseconds timeout) { codedTimeoutMs = timeout.count(); }

}  // namespace zvnet

CXRSdpNetTool& CXRSdpNetTool::sharedTool() {
    // Created on first use and not deleted, so it stays usable while the process exits.
    static CXRSdpNetTool* tool = new CXRSdpNetTool();
    return *tool;
}

void CXRSdpNetTool::PostWithURLString(const std::string& path, const Value& parameters, ZVSuccess success,
                                      ZVFailure failure) {
    // The zero time-out leaves the session's own in force.
    zvnet::post(
        path, {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json, text/html"}},
        zvnet::formBody(parameters), std::chrono::milliseconds(0),
        [](const URLResult& result, const std::string& url, Error& error) -> std::optional<Value> {
            // A missing response counts as status 0 and so fails the range check. The status is
            // judged before the body, so a 500 with valid JSON still fails.
            long status = result.response ? result.response->statusCode : 0;
            if (status < 200 || status > 299) {
                error = urlerror::make(NSURLErrorBadServerResponse, strings::format("Request failed: status %ld", status),
                                       url);
                return std::nullopt;
            }
            auto reply = readJSON(result.body, {zvnet::kMaxReplyValues});
            if (!reply) error = zvnet::unreadableReply(url);
            return reply;
        },
        std::move(success), std::move(failure));
}

NetWorkManager& NetWorkManager::sharedInstance() {
    static NetWorkManager* manager = new NetWorkManager();
    return *manager;
}

void NetWorkManager::PostCouponURL(const std::string& path, const Value& parameters, ZVSuccess success,
                                   ZVFailure failure) {
    // Captured by the Reader below, so the reply is decoded by the same codec that coded the
    // request.
    auto codec = ZVRequestCodec::current();
    zvnet::post(
        path, {{"Content-Type", "text/html"}}, codec->encode(parameters.isDict() ? parameters : Value::dict()),
        std::chrono::milliseconds(zvnet::codedTimeoutMs.load()),
        [codec](const URLResult& result, const std::string& url, Error& error) -> std::optional<Value> {
            // The status is not looked at: an error answer that decodes reaches the success block,
            // and callers must check the reply's own result.
            auto reply = result.body.empty() ? std::nullopt : codec->decode(result.body);
            if (!reply) error = zvnet::unreadableReply(url);
            return reply;
        },
        std::move(success), std::move(failure));
}
