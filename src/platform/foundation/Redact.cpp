#include "platform/foundation/Redact.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/foundation/Strings.h"

namespace redact {
namespace {

// How many texts inside texts are looked into (see the header).
constexpr int kTextLevels = 3;

// What a key says of the values below it; later kinds show less. A
// one-time code is short: 4 characters of it would give most of it away.
enum class Kind { Plain, Secret, Personal, OneTimeCode };

// The last word of a key, in lower case: words end at anything but a
// letter or digit, and where a capital starts one ("userPass", "XAuth").
std::string lastWord(const std::string& key) {
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    size_t end = key.size();
    while (end > 0 && !alnum(key[end - 1])) --end;
    size_t start = end;
    while (start > 0 && alnum(key[start - 1])) {
        --start;
        if (start == 0 || !upper(key[start])) continue;
        bool afterLower = lower(key[start - 1]);
        bool endsCapitals = upper(key[start - 1]) && start + 1 < end && lower(key[start + 1]);
        if (afterLower || endsCapitals) break;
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

bool namesCredential(const std::string& key) {
    std::string lower = strings::toLower(key);
    for (const char* part : {"token", "password", "passwd", "pwd", "secret", "key", "sign", "cookie", "authorization"})
        if (lower.find(part) != std::string::npos) return true;
    // Short words that begin ordinary ones ("passport", "author", "tickets")
    // count only as the key's last word: "user_pass" is one, "pass_rate" not.
    std::string last = lastWord(key);
    if (last == "pass" || last == "auth" || last == "ticket") return true;
    // Session ids: "sid", "user_session", "PHPSESSID", "JSESSIONID",
    // "sessionId"; not "side" or "sessionCount".
    if (last == "sid" || last == "session" || strings::hasSuffix(last, "sessid")) return true;
    return strings::hasSuffix(bare(key), "sessionid");
}

// One-time codes sent by text message: "yzm", "smsCode", "verify_code",
// "otp"; not "code", which is a reply's status, nor "yzmTime".
bool namesOneTimeCode(const std::string& key) {
    std::string b = bare(key);
    for (const char* end : {"yzm", "otp", "otpcode", "smscode", "verifycode", "verificationcode"})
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

// The caller's names, in any case ("ID" as "id").
bool listed(const std::vector<std::string>& keys, const std::string& key) {
    std::string lower = strings::toLower(key);
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return strings::toLower(k) == lower; });
}

// The first `keep` UTF-16 units and "…", a pair cut in half kept whole (so
// that shortening again keeps the same); "…" alone when that would keep all
// of it. Bad bytes show as U+FFFD.
std::string shortened(const std::string& text, size_t keep) {
    std::string valid = strings::validUTF8(text);
    std::string kept = strings::utf16Substring(valid, 0, keep);
    return kept.size() >= valid.size() ? "…" : kept + "…";
}

// A scalar as the text that is shortened in its place.
std::string scalarText(const Value& v) {
    if (auto data = v.getData()) return strings::base64Encode(*data);
    if (auto date = v.getDate()) return strings::iso8601(*date);
    return v.textValue();
}

// ---- JSON web tokens: "<header>.<claims>.<signature>", each base64url.

bool inBase64url(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// The bytes of base64url text without padding (every character in the
// alphabet); nullopt for a length no encoder writes.
std::optional<std::string> base64urlDecoded(std::string_view text) {
    std::string standard(text);
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    auto bytes = strings::base64Decode(standard);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool objectText(const std::optional<std::string>& text) {
    return text && text->size() >= 2 && text->front() == '{' && text->back() == '}';
}

// A token's header names its algorithm; its claims are an object too (as
// short as "e30", "{}"); its signature may be empty (an unsigned token
// still carries claims). Version numbers, host and file names are not so.
bool webTokenAt(const std::vector<std::string_view>& parts, size_t i) {
    if (i + 2 >= parts.size() || parts[i].size() < 16 || parts[i + 1].size() < 3) return false;
    if (parts[i][0] != 'e' || parts[i + 1][0] != 'e') return false;  // "{" begins with it
    auto header = base64urlDecoded(parts[i]);
    return objectText(header) && header->find("\"alg\"") != std::string::npos &&
           objectText(base64urlDecoded(parts[i + 1]));
}

// A run of base64url characters and dots, its tokens shortened.
std::string runWithoutWebTokens(std::string_view run) {
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        size_t dot = std::min(run.find('.', at), run.size());
        parts.push_back(run.substr(at, dot - at));
        if (dot == run.size()) break;
        at = dot + 1;
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '.';
        if (!webTokenAt(parts, i)) {
            out += parts[i];
            continue;
        }
        out += shortened(std::string(parts[i].data(), parts[i + 2].data() + parts[i + 2].size()), 4);
        i += 2;
    }
    return out;
}

// `text` with every JSON web token in it, whatever stands around it,
// shortened as a credential.
std::string withoutWebTokens(std::string_view text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t start = at;
        while (start < text.size() && !inBase64url(text[start])) ++start;
        size_t end = start;
        while (end < text.size() && (inBase64url(text[end]) || text[end] == '.')) ++end;
        out.append(text, at, start - at);
        std::string_view run = text.substr(start, end - start);
        out += std::count(run.begin(), run.end(), '.') >= 2 ? runWithoutWebTokens(run) : std::string(run);
        at = end;
    }
    return out;
}

bool looksLikeJSON(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[' || text[first] == '"');
}

bool looksLikeAddress(const std::string& text) {
    return text.find_first_of("?#") != std::string::npos || text.find("://") != std::string::npos;
}

// Where a pair sits: a path's pairs also end at "/".
enum class PairIn { Query, Path };

// A pair's value written back after it changed: only what would split or
// end it, blanks and controls are escaped, so a log stays readable and a
// second reading finds the same pairs.
std::string pairValue(const std::string& text, PairIn in) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char* separators = in == PairIn::Path ? "%&;#?/" : "%&;#?";
    bool rawHighBytes = strings::isValidUTF8(text);
    std::string out;
    for (unsigned char c : text) {
        bool escape = c <= 0x20 || c == 0x7F || (c >= 0x80 && !rawHighBytes) || std::strchr(separators, c);
        if (!escape) out += char(c);
        else out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

class Redactor {
public:
    explicit Redactor(const Keys& keys) : keys_(keys) {}

    Value value(const Value& v, Kind under, int level) const {
        if (auto items = v.getArray()) {
            Value out = Value::array();
            for (auto& item : *items) out.push(value(item, under, level));
            return out;
        }
        if (auto entries = v.getDict()) return dictionary(*entries, under, level);
        if (under != Kind::Plain) return v.isNull() ? v : Value(shorten(scalarText(v), under));
        if (auto text = v.getString()) return Value(this->text(*text, level));
        return v;
    }

    // A text under no credential or personal key, `level` texts deep.
    std::string text(const std::string& t, int level) const {
        bool json = looksLikeJSON(t), address = looksLikeAddress(t);
        if (!json && !address) return withoutWebTokens(t);
        if (level >= kTextLevels) return secret(t);  // too deep to look into: nothing in it shows
        if (json)
            if (auto parsed = Value::fromJSON(t)) return jsonText(*parsed, t, level);
        if (!address) return withoutWebTokens(t);
        std::string shown = this->address(t, level + 1);
        // A shortened value may have cut away what broke a JSON text: read it
        // again as one, so that a second shortening finds nothing more.
        if (json && shown != t)
            if (auto parsed = Value::fromJSON(shown)) return jsonText(*parsed, shown, level);
        return shown;
    }

    // The JSON text `t`, read as `parsed`, looked into; as it was when nothing changed.
    std::string jsonText(const Value& parsed, const std::string& t, int level) const {
        Value shown = value(parsed, Kind::Plain, level + 1);
        return shown == parsed ? t : shown.toJSON();
    }

    // An address read as a text `level` deep.
    std::string address(const std::string& a, int level) const {
        size_t at = a.find_first_of("?#");
        std::string out = head(a.substr(0, at), level);
        while (at < a.size()) {
            size_t end = std::min(a.find_first_of("&;?#", at + 1), a.size());
            out += a[at];
            out += pair(a.substr(at + 1, end - at - 1), level, PairIn::Query);
            at = end;
        }
        return out;
    }

private:
    // A dictionary's keys may be credentials too: JSON web tokens anywhere,
    // and below a credential or personal key every key
    // ({"token": {"<the token>": true}}), shortened as its values are,
    // except a name that says its value shows less than the key above.
    // Keys that shorten alike keep all their values, in a list, so that
    // nothing is lost and shortening again changes nothing.
    Value dictionary(const Value::Dictionary& entries, Kind under, int level) const {
        std::map<std::string, std::vector<Value>> shown;
        for (auto& [key, item] : entries) {
            Kind kind = std::max(under, kindOf(key));
            std::string name = under == Kind::Plain ? withoutWebTokens(key) : kind > under ? key : shorten(key, under);
            shown[name].push_back(value(item, kind, level));
        }
        Value out = Value::dict();
        for (auto& [key, values] : shown) out.set(key, values.size() == 1 ? values[0] : Value(Value::Array(values)));
        return out;
    }

    Kind kindOf(const std::string& key) const {
        if (namesOneTimeCode(key)) return Kind::OneTimeCode;
        if (namesPersonal(key) || listed(keys_.personal, key)) return Kind::Personal;
        if (namesCredential(key) || listed(keys_.secret, key)) return Kind::Secret;
        return Kind::Plain;
    }

    static std::string shorten(const std::string& text, Kind kind) {
        if (kind == Kind::OneTimeCode) return shortened(text, 0);
        return kind == Kind::Personal ? personal(text) : secret(text);
    }

    // "name=value" of a query, a fragment or a path; anything else as it is.
    std::string pair(const std::string& p, int level, PairIn in) const {
        size_t eq = p.find('=');
        if (eq == std::string::npos) return withoutWebTokens(p);
        std::string value = strings::percentDecode(p.substr(eq + 1));
        Kind kind = kindOf(strings::percentDecode(p.substr(0, eq)));
        std::string shown = kind == Kind::Plain ? text(value, level) : shorten(value, kind);
        std::string name = withoutWebTokens(p.substr(0, eq + 1));
        return shown == value ? name + p.substr(eq + 1) : name + pairValue(shown, in);
    }

    // What comes before the query: "scheme://user:password@host", then a
    // path whose segments may hold pairs after ";" ("/p;token=…/q").
    std::string head(const std::string& h, int level) const {
        size_t path = 0;
        std::string out;
        if (size_t scheme = h.find("://"); scheme != std::string::npos) {
            path = std::min(h.find_first_of("/ \t\r\n", scheme + 3), h.size());
            out = withoutWebTokens(withoutPassword(h.substr(0, path), scheme + 3));
        }
        size_t at = std::min(h.find(';', path), h.size());
        out += withoutWebTokens(std::string_view(h).substr(path, at - path));
        while (at < h.size()) {
            size_t end = std::min(h.find_first_of(";/", at + 1), h.size());
            size_t next = std::min(h.find(';', end), h.size());
            out += ';';
            out += pair(h.substr(at + 1, end - at - 1), level, PairIn::Path);
            out += withoutWebTokens(std::string_view(h).substr(end, next - end));
            at = next;
        }
        return out;
    }

    // "scheme://user:password@host" with the password shortened; the
    // user part starts at `user`. A password may follow an escaped ":" ("%3A").
    static std::string withoutPassword(const std::string& authority, size_t user) {
        size_t atSign = authority.rfind('@');
        if (atSign == std::string::npos || atSign < user) return authority;
        std::string_view userPart = std::string_view(authority).substr(user, atSign - user);
        size_t colon = userPart.find(':'), start = colon + 1;
        if (colon == std::string::npos) {
            std::string lower = strings::toLower(userPart);
            colon = lower.find("%3a");
            start = colon + 3;
        }
        if (colon == std::string::npos) return authority;
        start += user;
        return authority.substr(0, start) + secret(authority.substr(start, atSign - start)) + authority.substr(atSign);
    }

    const Keys& keys_;
};

}  // namespace

std::string secret(const std::string& text) { return shortened(text, 4); }

std::string personal(const std::string& text) { return shortened(text, 1); }

Value credentials(const Value& v, const Keys& keys) { return Redactor(keys).value(v, Kind::Plain, 0); }

std::string json(const Value& v, const Keys& keys) { return credentials(v, keys).toJSON(); }

std::string json(const std::optional<Value>& v) { return v ? json(*v) : "(none)"; }

std::string url(const std::string& address, const Keys& keys) { return Redactor(keys).address(address, 1); }

}  // namespace redact
