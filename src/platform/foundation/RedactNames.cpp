#include "platform/foundation/RedactNames.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/foundation/Strings.h"

namespace redact::names {
namespace {

// Whether a word of `key` starts at `i` (a letter or digit after another):
// a capital after a small letter ("userPass"), or the last of capitals
// before a small letter ("XAuth", "URLSession").
bool startsWord(std::string_view key, size_t i) {
    auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    if (!upper(key[i])) return false;
    return lower(key[i - 1]) || (upper(key[i - 1]) && i + 1 < key.size() && lower(key[i + 1]));
}

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The words of a key, in lower case: words end at anything but a letter or
// digit, and where a capital starts one ("AccessToken", "access_token").
std::vector<std::string> words(std::string_view key) {
    std::vector<std::string> out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (!alnum(key[i])) continue;
        if (i == 0 || !alnum(key[i - 1]) || startsWord(key, i)) out.emplace_back();
        out.back() += char(std::tolower(static_cast<unsigned char>(key[i])));
    }
    return out;
}

// The last word of a key, in lower case, as words() splits it.
std::string lastWord(const std::string& key) {
    size_t end = key.size();
    while (end > 0 && !alnum(key[end - 1])) --end;
    size_t start = end;
    while (start > 0 && alnum(key[start - 1])) {
        --start;
        if (start > 0 && alnum(key[start - 1]) && startsWord(key, start)) break;
    }
    return strings::toLower(std::string_view(key).substr(start, end - start));
}

// A key in lower case without "_", "-" and ".": "ASP.NET_SessionId" as "aspnetsessionid".
std::string bare(const std::string& key) {
    std::string out;
    for (unsigned char c : key)
        if (c != '_' && c != '-' && c != '.') out += char(std::tolower(c));
    return out;
}

// The first word of a key, in lower case, as words() splits it.
std::string firstWord(const std::string& key) {
    size_t start = 0;
    while (start < key.size() && !alnum(key[start])) ++start;
    size_t end = start;
    while (end < key.size() && alnum(key[end])) {
        ++end;
        if (end < key.size() && alnum(key[end]) && startsWord(key, end)) break;
    }
    return strings::toLower(std::string_view(key).substr(start, end - start));
}

// A word that ends in a credential's word, a number after it aside
// ("accesstoken", "appkey", "paysign", "token2", "cookies"); not an
// ordinary word that ends so ("design", "assign", "monkey"), nor one that
// only begins with one ("keyboard", "tokenizer", "signin").
bool credentialWord(std::string_view w) {
    while (!w.empty() && std::isdigit(static_cast<unsigned char>(w.back()))) w.remove_suffix(1);
    auto endsInOne = [](std::string_view w) {
        for (const char* part : {"token", "password", "passwd", "pwd", "secret", "cookie", "authorization",
                                 "signature", "key", "sign"})
            if (strings::hasSuffix(w, part)) {
                for (const char* ordinary : {"design", "resign", "assign", "consign", "ensign", "cosign", "monkey",
                                             "donkey", "turkey", "hockey", "jockey", "whiskey", "lackey"})
                    if (strings::hasSuffix(w, ordinary)) return false;
                return true;
            }
        return false;
    };
    return endsInOne(w) || (w.size() > 1 && w.back() == 's' && endsInOne(w.substr(0, w.size() - 1)));
}

// Which three letters in a row a name below can hold (see mayName()).
class NameLetters {
public:
    constexpr NameLetters() {
        for (const char* t : {"tok", "pas", "pwd", "sec", "key", "sig", "coo", "aut", "tic", "sid", "ses", "yzm",
                              "otp", "cod", "pho", "mob", "tel", "nam", "idc", "idn", "ide"}) {
            unsigned w = (letter(t[0]) << 10) | (letter(t[1]) << 5) | letter(t[2]);
            bits_[w >> 3] |= uint8_t(1u << (w & 7));
        }
    }
    bool anyIn(std::string_view key) const {
        unsigned w = 0;
        for (char c : key) {
            if (c == '_' || c == '-' || c == '.') continue;
            w = ((w << 5) | letter(c)) & 0x7FFF;
            if (bits_[w >> 3] & (1u << (w & 7))) return true;
        }
        return false;
    }

private:
    // 1 to 26 for a letter of either case; 0 for anything else, which no
    // three letters in a row hold.
    static constexpr unsigned letter(char c) {
        if (c >= 'a' && c <= 'z') return unsigned(c - 'a' + 1);
        if (c >= 'A' && c <= 'Z') return unsigned(c - 'A' + 1);
        return 0;
    }
    uint8_t bits_[4096]{};
};
constexpr NameLetters kNameLetters;

}  // namespace

// A key that asks or tells about a secret rather than holding one:
// "hasSession", "useOtp", "sendSmsCode", "sessionCount", "token_type".
bool onlyDescribes(const std::string& key) {
    std::string first = firstWord(key), last = lastWord(key);
    if (first == last) return false;  // one word: "session", "type"
    for (const char* w : {"has", "have", "is", "use", "uses", "using", "send", "resend", "need", "needs", "enable",
                          "enabled", "disable", "show", "can", "should", "allow", "require", "requires", "support",
                          "supports", "no"})
        if (first == w) return true;
    for (const char* w : {"count", "type", "time", "expire", "expires", "expiry", "length", "len", "status", "size",
                          "enabled", "required"})
        if (last == w) return true;
    return false;
}

bool namesCredential(const std::string& key) {
    // "AccessToken", "access_token", "appKey", "secretData", "X-Sign".
    for (const std::string& w : words(key))
        if (credentialWord(w)) return true;
    // Short words that begin ordinary ones ("passport", "author", "tickets")
    // count only as the key's last word: "user_pass" is one, "pass_rate" not.
    std::string last = lastWord(key);
    if (last == "pass" || last == "auth" || last == "ticket") return true;
    // Session ids: "sid", "sId", "user_session", "PHPSESSID", "JSESSIONID",
    // "sessionId", "sess_id", "session_ids"; not "side" or "sessionCount".
    if (last == "sid" || last == "session" || strings::hasSuffix(last, "sessid")) return true;
    std::string b = bare(key);
    if (b == "sid") return true;
    for (const char* end : {"sessid", "sessids", "sessionid", "sessionids"})
        if (strings::hasSuffix(b, end)) return true;
    return false;
}

// One-time codes sent by text message or drawn for the player: "yzm",
// "smsCode", "verify_code", "otp", "vcode", "captcha_code"; not "code",
// which is a reply's status, nor "yzmTime".
bool namesOneTimeCode(const std::string& key) {
    std::string b = bare(key);
    for (const char* end : {"yzm", "yzmcode", "otp", "otpcode", "smscode", "vcode", "verifycode", "verificationcode",
                            "checkcode", "mobilecode", "phonecode", "authcode", "captchacode", "validatecode"})
        if (strings::hasSuffix(b, end)) return true;
    return false;
}

// Whole names only: "ismobile" and "isBindPhone" are flags, not numbers.
bool namesPersonal(const std::string& key) {
    std::string b = bare(key);
    for (const char* name : {"phone", "phoneno", "phonenumber", "mobile", "mobileno", "mobilephone", "cellphone", "tel",
                             "telephone", "realname", "truename", "idcard", "idcardno", "idno", "idnumber",
                             "identitycard", "identityno"})
        if (b == name) return true;
    return false;
}

// A bare name before ":" in free text that names a secret is a header's or
// a field's ("Cookie:", "AccessToken:", "X-Auth-Token:", "sid:"), unless it
// is written as a class's name ("URLSession:", a line's leading name) and
// its last word is not a credential's.
bool namesHeader(const std::string& key) {
    bool lower = false, laterUpper = false, separated = false;
    for (size_t i = 0; i < key.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        lower = lower || std::islower(c);
        laterUpper = laterUpper || (i > 0 && std::isupper(c));
        separated = separated || c == '_' || c == '-' || c == '.';
    }
    bool className = std::isupper(static_cast<unsigned char>(key[0])) && lower && laterUpper && !separated;
    return !className || credentialWord(lastWord(key));
}

bool mayName(std::string_view key) { return kNameLetters.anyIn(key); }

}  // namespace redact::names
