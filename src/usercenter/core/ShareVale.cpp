/*
 * Spreads the login state over three places: user defaults, the keychain, and plain members of one
 * shared instance. Persisted values are read from their store at each call, so there is no cached
 * copy to keep in step. A login is written by keepLogin and keepAutoLogin and undone by endLogin,
 * while canLogInAutomatically combines both stores with the in-memory flag. The digest and the
 * user name live in different stores, so the account is saved beside the digest and compared on
 * reading.
 */
#include "usercenter/core/ShareVale.h"

#include <algorithm>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/Keychain.h"
#include "usercenter/core/ZVResponses.h"

namespace {
constexpr const char* kPasswordService = "com.zorvia.sdk.password";
constexpr const char* kPasswordAccount = "quicklogin";
constexpr const char* kAutoLoginAccount = "autologin";
// The page's keychain store may not reach the saved passwords.
[[maybe_unused]] const bool kPasswordServiceReserved = keychain::reserveService(kPasswordService);
constexpr size_t kMaxAccounts = 5;
NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
}  // namespace

ShareVale& ShareVale::sharedInstance() {
    // Deliberately left undeleted, so the reference stays valid even while static objects are
    // destroyed at exit.
    static ShareVale* instance = new ShareVale();
    return *instance;
}

ShareVale::ShareVale() { reloadSettings(); }

void ShareVale::reloadSettings() { settings_ = ZVSettings::fromMainBundle(); }

std::string ShareVale::userName() const { return defaults().stringForKey(kZVUserNameKey); }
void ShareVale::setUserName(const std::string& name) {
    defaults().setObject(kZVUserNameKey, name.empty() ? Value() : Value(name));
}
std::string ShareVale::token() const { return defaults().stringForKey(kZVTokenKey); }
bool ShareVale::setToken(const std::string& token) { return defaults().setObject(kZVTokenKey, token); }
std::string ShareVale::isRz() const { return defaults().objectForKey(kZVIsRzKey).textValue(); }
void ShareVale::setIsRz(const std::string& status) { defaults().setObject(kZVIsRzKey, status); }
bool ShareVale::isNotAutoLogin() const { return defaults().boolForKey(kZVIsNotAutoLoginKey); }
void ShareVale::setIsNotAutoLogin(bool v) {
    defaults().setBool(kZVIsNotAutoLoginKey, v);
    // Switching back on does not bring the digest back; keepAutoLogin has to store one again.
    if (v) forgetAutoLogin();
}
int64_t ShareVale::loginStyle() const { return defaults().integerForKey(kZVLoginStyleKey); }
void ShareVale::setLoginStyle(int64_t style) { defaults().setInteger(kZVLoginStyleKey, style); }

std::vector<std::string> ShareVale::accounts() const {
    std::vector<std::string> out;
    Value stored = defaults().objectForKey(kZVAccountsKey);
    for (size_t i = 0; i < stored.size(); ++i) {
        // Entries that are not strings, or are empty, are skipped, so a damaged list still yields
        // its usable names.
        if (auto s = stored[i].getString(); s && !s->empty()) out.push_back(*s);
    }
    return out;
}

namespace {
// The account list with `name` first.
Value accountsWith(std::vector<std::string> list, const std::string& name) {
    // Erasing before inserting keeps the name from appearing twice. From a, b, c, d, e, using c
    // gives c, a, b, d, e, and using f gives f, a, b, c, d, with e dropped by the limit.
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
    list.insert(list.begin(), name);
    if (list.size() > kMaxAccounts) list.resize(kMaxAccounts);
    Value v = Value::array();
    for (auto& a : list) v.push(a);
    return v;
}
}  // namespace

void ShareVale::rememberAccount(const std::string& name) {
    if (name.empty()) return;
    defaults().setObject(kZVAccountsKey, accountsWith(accounts(), name));
}

bool ShareVale::keepLogin(const std::string& userName, const LoginResult& login) {
    // Gathered first so that the store takes them in a single call. The in-memory side, isLogin
    // and loginResult among it, is left to the caller.
    std::vector<std::pair<std::string, Value>> keys;
    keys.emplace_back(kZVTokenKey, login.sign);
    keys.emplace_back(kZVUserNameKey, userName);
    keys.emplace_back(kZVIsRzKey, login.rzStatus);
    keys.emplace_back(kZVLoginStyleKey, int64_t(1));
    // An empty name would otherwise enter the account list as a blank entry.
    if (!userName.empty()) keys.emplace_back(kZVAccountsKey, accountsWith(accounts(), userName));
    return defaults().setObjects(std::move(keys));
}

namespace {
std::string keptText(const char* account) {
    auto data = keychain::Keychain::standard().data(kPasswordService, account);
    // A missing item and an empty one read the same, which matches keepText removing the item for
    // an empty text.
    return data ? std::string(data->begin(), data->end()) : "";
}

void keepText(const char* account, const std::string& text) {
    auto& kc = keychain::Keychain::standard();
    if (text.empty()) {
        kc.remove(keychain::Query::generic(kPasswordService, account));
        return;
    }
    kc.setData(kPasswordService, account, Data(text.begin(), text.end()));
}
}  // namespace

std::string ShareVale::password() const { return keptText(kPasswordAccount); }
void ShareVale::setPassword(const std::string& password) { keepText(kPasswordAccount, password); }
// Kept as "<digest>\n<account>": a digest is hex, so the first line break ends it.
std::string ShareVale::autoLoginDigest() const {
    std::string kept = keptText(kAutoLoginAccount);
    size_t end = kept.find('\n');
    // With "ab12\nann" kept, the user name "ann" gets "ab12" and any other gets "". A text without
    // a line break names no account and is refused too.
    if (end == std::string::npos || kept.substr(end + 1) != userName()) return "";
    return kept.substr(0, end);
}
void ShareVale::keepAutoLogin(const std::string& account, const std::string& digest) {
    // Without both halves the pair could not be matched later, so the item is removed instead.
    keepText(kAutoLoginAccount, digest.empty() || account.empty() ? "" : digest + "\n" + account);
}
void ShareVale::forgetAutoLogin() { keepText(kAutoLoginAccount, ""); }

bool ShareVale::canLogInAutomatically() const {
    // The memory flag is tested first and the keychain read last, only when all else holds. A
    // login style never stored reads as 0, so a fresh install does not pass.
    return !isLogin && !isNotAutoLogin() && loginStyle() == 1 && !userName().empty() && !autoLoginDigest().empty();
}

// The user name, token, account list and quick-login password stay stored; style 2 and the missing
// digest are each enough to stop an automatic login.
void ShareVale::endLogin() {
    setLoginStyle(2);
    forgetAutoLogin();
    clearLogin();
}

// The update fields and isHideSuspend are kept, as they do not belong to one login.
void ShareVale::clearLogin() {
    isLogin = false;
    loginTime.clear();
    loginResult.reset();
    xiaohao_id.reset();
    xiaohao_nickName.clear();
    iosWapBoxUrl.clear();
}
