#include "platform/foundation/Redact.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/foundation/Strings.h"

namespace redact {
namespace {

// How many texts inside texts are looked into (see the header).
constexpr int kTextLevels = 3;

// What a key says of the values below it; later kinds show less.
enum class Kind { Plain, Secret, Personal };

bool namesCredential(const std::string& key) {
    std::string lower = strings::toLower(key);
    for (const char* word : {"token", "password", "pwd", "secret", "key", "sign"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Whole names only: "ismobile" and "isBindPhone" are flags, not numbers.
bool namesPersonal(const std::string& key) {
    std::string bare;
    for (unsigned char c : key)
        if (c != '_' && c != '-') bare += char(std::tolower(c));
    for (const char* name : {"phone", "phoneno", "phonenumber", "mobile", "mobileno", "mobilephone", "cellphone", "tel",
                             "telephone", "realname", "truename", "idcard", "idcardno", "idno", "idnumber",
                             "identitycard", "identityno"})
        if (bare == name) return true;
    return false;
}

bool listed(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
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

bool looksLikeJSON(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[' || text[first] == '"');
}

bool looksLikeAddress(const std::string& text) {
    return text.find_first_of("?#") != std::string::npos || text.find("://") != std::string::npos;
}

// A query value written back after it changed: only what would split or
// end it, blanks and controls are escaped, so a log stays readable and a
// second reading finds the same pairs.
std::string queryValue(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    bool rawHighBytes = strings::isValidUTF8(text);
    std::string out;
    for (unsigned char c : text) {
        bool escape = c <= 0x20 || c == 0x7F || (c >= 0x80 && !rawHighBytes) || std::strchr("%&;#?", c);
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
        if (auto entries = v.getDict()) {
            Value out = Value::dict();
            for (auto& [key, item] : *entries) out.set(key, value(item, std::max(under, kindOf(key)), level));
            return out;
        }
        if (under != Kind::Plain) return v.isNull() ? v : Value(shorten(scalarText(v), under));
        if (auto text = v.getString()) return Value(this->text(*text, level));
        return v;
    }

    // A text under no credential or personal key, `level` texts deep.
    std::string text(const std::string& t, int level) const {
        bool json = looksLikeJSON(t), address = looksLikeAddress(t);
        if (!json && !address) return t;
        if (level >= kTextLevels) return secret(t);  // too deep to look into: nothing in it shows
        if (json)
            if (auto parsed = Value::fromJSON(t)) return jsonText(*parsed, t, level);
        if (!address) return t;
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
        std::string out = withoutPassword(a.substr(0, at));
        while (at < a.size()) {
            size_t end = std::min(a.find_first_of("&;?#", at + 1), a.size());
            out += a[at];
            out += pair(a.substr(at + 1, end - at - 1), level);
            at = end;
        }
        return out;
    }

private:
    Kind kindOf(const std::string& key) const {
        if (namesPersonal(key) || listed(keys_.personal, key)) return Kind::Personal;
        if (namesCredential(key) || listed(keys_.secret, key)) return Kind::Secret;
        return Kind::Plain;
    }

    static std::string shorten(const std::string& text, Kind kind) {
        return kind == Kind::Personal ? personal(text) : secret(text);
    }

    // "name=value" of a query or fragment; anything else as it is.
    std::string pair(const std::string& p, int level) const {
        size_t eq = p.find('=');
        if (eq == std::string::npos) return p;
        std::string value = strings::percentDecode(p.substr(eq + 1));
        Kind kind = kindOf(strings::percentDecode(p.substr(0, eq)));
        std::string shown = kind == Kind::Plain ? text(value, level) : shorten(value, kind);
        return shown == value ? p : p.substr(0, eq + 1) + queryValue(shown);
    }

    // "scheme://user:password@host..." with the password shortened.
    static std::string withoutPassword(const std::string& head) {
        size_t scheme = head.find("://");
        if (scheme == std::string::npos) return head;
        size_t user = scheme + 3;
        size_t hostEnd = std::min(head.find_first_of("/ \t\r\n", user), head.size());
        size_t atSign = head.rfind('@', hostEnd);
        if (atSign == std::string::npos || atSign < user) return head;
        size_t colon = head.find(':', user);
        if (colon == std::string::npos || colon > atSign) return head;
        return head.substr(0, colon + 1) + secret(head.substr(colon + 1, atSign - colon - 1)) + head.substr(atSign);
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
