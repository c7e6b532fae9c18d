#include "platform/foundation/Redact.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/foundation/RedactNames.h"
#include "platform/foundation/Strings.h"

namespace redact {
namespace {

// How many texts inside texts are looked into (see the header).
constexpr int kTextLevels = 3;

// What a key says of the values below it; later kinds show less. A
// one-time code is short: 4 characters of it would give most of it away.
enum class Kind { Plain, Secret, Personal, OneTimeCode };

// The caller's names, in any case ("ID" as "id").
bool listed(const std::vector<std::string>& keys, const std::string& key) {
    if (keys.empty()) return false;
    std::string lower = strings::toLower(key);
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return strings::toLower(k) == lower; });
}

// A key as it names its value: percent escapes decoded ("user%5Ftoken").
std::string decodedKey(std::string_view key) {
    return key.find('%') == std::string_view::npos ? std::string(key) : strings::percentDecode(key);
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

// A number of at most 3 digits ("3", "-1", "0.5"): no password, code or
// id is that short; a count or a state is.
bool shortNumber(std::string_view text) {
    size_t digits = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
        else if (!std::strchr("+-.eE", c) || c == 0) return false;
    }
    return digits > 0 && digits <= 3;
}

// Booleans, null and short numbers say nothing secret, under any key.
bool saysNothing(const Value& v) {
    return v.isNull() || v.isBool() || ((v.isInteger() || v.isReal()) && shortNumber(v.textValue()));
}

// The same of a bare token in a text ("session=3", "\"hasOtp\": true").
bool saysNothing(std::string_view token) {
    return token == "true" || token == "false" || token == "null" || shortNumber(token);
}

// ---- JSON web tokens: "<header>.<claims>.<signature>", each base64url.

// No text shorter holds a token: a header of 16 characters and four dots
// (an encrypted token's other parts may be empty).
constexpr size_t kShortestWebToken = 20;

bool inBase64url(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// The length of the escape at `at` of the byte whose two digits `of` gives
// ("2Bb": either case of the second), escaped any number of times ("%2B",
// "%252B"); 0 when there is none.
size_t escapeAt(std::string_view t, size_t at, const char* of) {
    if (at >= t.size() || t[at] != '%') return 0;
    size_t digits = at + 1;
    while (digits + 3 < t.size() && t[digits] == '2' && t[digits + 1] == '5' && t[digits + 2] != '%') digits += 2;
    if (digits + 2 > t.size() || t[digits] != of[0] || (t[digits + 1] != of[1] && t[digits + 1] != of[2])) return 0;
    return digits + 2 - at;
}

// The bytes of base64url text, its padding ("=") dropped; nullopt for a
// length no encoder writes.
std::optional<std::string> base64urlDecoded(std::string_view text) {
    for (bool more = true; more;) {
        more = false;
        if (!text.empty() && text.back() == '=') {
            text.remove_suffix(1), more = true;
        } else if (size_t at = text.rfind('%'); at != std::string_view::npos && escapeAt(text, at, "3Dd") == text.size() - at) {
            text.remove_suffix(text.size() - at), more = true;
        }
    }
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

// Where a token's part that starts at `at` ends: base64url (a signature
// also in standard base64, "+" and "/"), then at most two "=" of padding.
// In an address these may be escaped ("%2B", "%2F", "%3D"), and escaped
// again in an address inside an address's value ("%252F").
size_t partEnd(std::string_view t, size_t at, bool signature) {
    while (at < t.size()) {
        if (inBase64url(t[at]) || (signature && (t[at] == '+' || t[at] == '/'))) ++at;
        else if (size_t n = signature ? escapeAt(t, at, "2Bb") + escapeAt(t, at, "2Ff") : 0) at += n;
        else break;
    }
    for (int pad = 0; pad < 2 && at < t.size(); ++pad) {
        if (t[at] == '=') ++at;
        else if (size_t n = escapeAt(t, at, "3Dd")) at += n;
        else break;
    }
    return at;
}

// Where the JSON web token that starts at `at` ends; npos when none does.
// A signed token is "<header>.<claims>.<signature>": its header names its
// algorithm, its claims are an object too (as short as "e30", "{}"), its
// signature may be empty (an unsigned token still carries claims). An
// encrypted one has five parts, its header naming the encryption ("enc").
// Version numbers, host and file names are neither.
size_t webTokenEnd(std::string_view t, size_t at) {
    size_t headerEnd = partEnd(t, at, false);
    if (headerEnd - at < 16 || headerEnd >= t.size() || t[headerEnd] != '.' || t[at] != 'e') return std::string::npos;
    auto header = base64urlDecoded(t.substr(at, headerEnd - at));
    if (!objectText(header) || header->find("\"alg\"") == std::string::npos) return std::string::npos;
    size_t claims = headerEnd + 1, claimsEnd = partEnd(t, claims, false);
    if (header->find("\"enc\"") != std::string::npos) {
        size_t end = claimsEnd, parts = 2;
        for (; parts < 5 && end < t.size() && t[end] == '.'; ++parts) end = partEnd(t, end + 1, false);
        if (parts == 5) return end;
    }
    if (claimsEnd - claims < 3 || claimsEnd >= t.size() || t[claimsEnd] != '.' || t[claims] != 'e' ||
        !objectText(base64urlDecoded(t.substr(claims, claimsEnd - claims))))
        return std::string::npos;
    return partEnd(t, claimsEnd + 1, true);
}

// A token starts where base64url starts: one glued to other letters
// ("x_eyJ…") is not one; one after a percent escape ("Bearer%20eyJ…") is.
bool tokenMayStart(std::string_view t, size_t at) {
    if (t[at] != 'e') return false;
    if (at == 0 || !inBase64url(t[at - 1])) return true;
    return at >= 3 && t[at - 3] == '%' && std::isxdigit(static_cast<unsigned char>(t[at - 2])) &&
           std::isxdigit(static_cast<unsigned char>(t[at - 1]));
}

// `text` with every JSON web token in it, whatever stands around it,
// shortened as a credential.
std::string withoutWebTokens(std::string_view text) {
    if (text.size() < kShortestWebToken) return std::string(text);
    std::string out;
    size_t copied = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (!tokenMayStart(text, at)) continue;
        size_t end = webTokenEnd(text, at);
        if (end == std::string::npos) continue;
        out.append(text, copied, at - copied);
        out += shortened(std::string(text.substr(at, end - at)), 4);
        copied = end;
        at = end - 1;
    }
    if (copied == 0) return std::string(text);
    out.append(text, copied);
    return out;
}

// ---- free text: a log line, or a text in a reply that is no JSON text nor address

bool keyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '%';
}
bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// Past the blanks at `i`: spaces, tabs, and tabs as a JSON text's string
// writes them ("\\t", after as many backslashes as it is deep).
size_t afterBlanks(std::string_view t, size_t i) {
    for (;;) {
        if (i < t.size() && blank(t[i])) {
            ++i;
            continue;
        }
        size_t b = i;
        while (b < t.size() && t[b] == '\\') ++b;
        if (b == i || b == t.size() || t[b] != 't') return i;
        i = b + 1;
    }
}

// The start of the blanks that end at `i`, not before `floor`.
size_t blanksStart(std::string_view t, size_t i, size_t floor) {
    for (;;) {
        if (i > floor && blank(t[i - 1])) {
            --i;
            continue;
        }
        if (i < floor + 2 || t[i - 1] != 't' || t[i - 2] != '\\') return i;
        for (i -= 2; i > floor && t[i - 1] == '\\';) --i;
    }
}
// Where a value after "=" ends ("sid=S&x=1", "PHPSESSID=S; other=1").
bool endsPairValue(char c) { return blankOrControl(c) || std::strchr("&;,\"'\\<>()[]{}", c); }
// Where a bare value after a quoted key ends ("\"session\": 3}").
bool endsBareValue(char c) { return blankOrControl(c) || std::strchr(",}]\"\\", c); }
// Where an address in a text ends: characters an address never holds raw.
bool endsAddress(char c) { return blankOrControl(c) || std::strchr("\"'\\<>`", c); }

// The start of the key that ends at `end`: letters, digits, "_", "-", "."
// and escapes, not before `floor`.
size_t keyStart(std::string_view t, size_t end, size_t floor) {
    size_t k = end;
    while (k > floor && keyChar(t[k - 1])) --k;
    return k;
}

// How many backslashes stand right before `at`, not before `floor`.
size_t backslashesBefore(std::string_view t, size_t at, size_t floor) {
    size_t n = 0;
    while (at > floor + n && t[at - n - 1] == '\\') ++n;
    return n;
}

// Quotes of a JSON text are of level 0, those of a JSON text inside one's
// string of level 1, then 3, 7, ...: escaping again doubles the
// backslashes before a quote and adds one. A quote after `n` backslashes is
// of the level whose backslashes end them: the trailing ones of `n`'s bits
// (the rest are the text's own backslashes, escaped).
size_t levelOfQuote(size_t backslashes) { return (backslashes ^ (backslashes + 1)) >> 1; }
bool quoteOfLevel(size_t backslashes, size_t level) { return backslashes % (2 * (level + 1)) == level; }

// The quote that closes a string of `level` opened before `from`; npos
// when none does.
size_t closingQuote(std::string_view t, size_t from, size_t level) {
    for (size_t q = t.find('"', from); q != std::string::npos; q = t.find('"', q + 1))
        if (quoteOfLevel(backslashesBefore(t, q, from), level)) return q;
    return std::string::npos;
}

// The last quote `q` before `at`, not before `floor`; npos when there is none.
size_t quoteBefore(std::string_view t, size_t at, size_t floor, char q) {
    size_t found = t.substr(floor, at - floor).rfind(q);
    return found == std::string_view::npos ? found : floor + found;
}

// A quote that opens a value at `v`: "'", or '"' after the backslashes of a
// level ("\"S\"" in a JSON text inside a text). Its level, or npos.
size_t openingQuoteLevel(std::string_view t, size_t v) {
    if (v < t.size() && t[v] == '\'') return 0;
    size_t b = v;
    while (b < t.size() && t[b] == '\\') ++b;
    size_t n = b - v;
    return b < t.size() && t[b] == '"' && levelOfQuote(n) == n ? n : std::string::npos;
}

// "%3D" or "%3d" in `p` (an escaped "="), or npos.
size_t escapedEquals(std::string_view p) {
    for (size_t at = p.find('%'); at != std::string_view::npos && at + 2 < p.size(); at = p.find('%', at + 1))
        if (p[at + 1] == '3' && (p[at + 2] == 'D' || p[at + 2] == 'd')) return at;
    return std::string_view::npos;
}

bool looksLikeJSON(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[' || text[first] == '"');
}

// An address holds no blank: a text that does is free text, which reads
// the addresses in it ("加载失败 https://h/p?sign=S: timed out", "sj:S").
bool looksLikeAddress(const std::string& text) {
    if (std::any_of(text.begin(), text.end(), blankOrControl)) return false;
    return text.find_first_of("?#") != std::string::npos || text.find("://") != std::string::npos;
}

// Where a pair sits: a path's pairs also end at "/".
enum class PairIn { Query, Path };

// A pair's value written back after it changed: only what would split or
// end it, blanks and controls are escaped, so a log stays readable and a
// second reading finds the same pairs.
// In free text (a log line) an address also escapes what would end it
// there (quotes, "\\", "<", ">").
std::string pairValue(const std::string& text, PairIn in, bool inText) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char* separators = in == PairIn::Path ? (inText ? "%&;#?/\"'\\<>`" : "%&;#?/")
                                                : (inText ? "%&;#?\"'\\<>`" : "%&;#?");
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
    explicit Redactor(const Keys& keys, bool inLine = false) : keys_(keys), inLine_(inLine) {}

    Value value(const Value& v, Kind under, int level) const {
        if (auto items = v.getArray()) {
            Value out = Value::array();
            for (auto& item : *items) out.push(value(item, under, level));
            return out;
        }
        if (auto entries = v.getDict()) return dictionary(*entries, under, level);
        if (under != Kind::Plain) return saysNothing(v) ? v : Value(shorten(scalarText(v), under));
        if (auto text = v.getString()) return Value(this->text(*text, level));
        return v;
    }

    // A text under no credential or personal key, `level` texts deep.
    std::string text(const std::string& t, int level) const {
        bool json = looksLikeJSON(t), address = looksLikeAddress(t);
        if (!json && !address) return proseText(t, level);
        if (level >= kTextLevels) return secret(t);  // too deep to look into: nothing in it shows
        if (json)
            if (auto parsed = Value::fromJSON(t)) return jsonText(*parsed, t, level);
        if (!address) {
            // As below: what was shortened may have mended the JSON text.
            auto shown = prose(t, level);
            if (!shown) return t;
            if (auto parsed = Value::fromJSON(*shown)) return jsonText(*parsed, *shown, level);
            return looksLikeAddress(*shown) ? text(*shown, level) : *shown;
        }
        std::string shown = this->address(t, level + 1, inLine_);
        // A shortened value may have cut away what broke a JSON text: read it
        // again as one, so that a second shortening finds nothing more.
        if (json && shown != t)
            if (auto parsed = Value::fromJSON(shown)) return jsonText(*parsed, shown, level);
        return shown;
    }

    // Free text `t`, neither a JSON text nor an address. A shortened value
    // may have taken away the blanks that kept it from reading as an
    // address: it is then read as one, as a second shortening would.
    std::string proseText(const std::string& t, int level) const {
        auto shown = prose(t, level);
        if (!shown) return t;
        return looksLikeAddress(*shown) ? text(*shown, level) : *shown;
    }

    // The JSON text `t`, read as `parsed`, looked into; as it was when nothing changed.
    std::string jsonText(const Value& parsed, const std::string& t, int level) const {
        Value shown = value(parsed, Kind::Plain, level + 1);
        return shown == parsed ? t : shown.toJSON();
    }

    // An address read as a text `level` deep. Its web tokens are shortened
    // first: a padded one's "=" would otherwise split it as a pair's.
    // `inText`: it stands in free text, which it must end in the same place
    // when read again, so a value written back escapes quotes too.
    std::string address(const std::string& whole, int level, bool inText) const {
        const std::string a = withoutWebTokens(whole);
        size_t at = a.find_first_of("?#");
        std::string out = head(a.substr(0, at), level, inText);
        while (at < a.size()) {
            size_t end = std::min(a.find_first_of("&;?#", at + 1), a.size());
            out += a[at];
            out += pair(a.substr(at + 1, end - at - 1), level, PairIn::Query, inText);
            at = end;
        }
        return out;
    }

    // Free text `level` texts deep, nullopt when nothing in it is shortened:
    // the values of pairs whose name says what they hold ("sid=S&x=1",
    // "Cookie: PHPSESSID=S; other=1" to the line's end, "\"token\": \"S\""
    // and the same in a JSON text inside a text, "\\\"token\\\": ..."), the
    // addresses in it (as url() reads them) and JSON web tokens.
    std::optional<std::string> prose(std::string_view t, int level) const {
        Prose p{t};
        for (size_t i = 0; i < t.size();) {
            char c = t[i];
            if (c == '=') i = afterPair(p, i, level);
            else if (c == ':' && t.substr(i, 3) == "://") i = afterAddress(p, i, level);
            else if (c == ':') i = afterColon(p, i, level);
            else if (tokenMayStart(t, i)) i = afterWebToken(p, i);
            else ++i;
        }
        if (!p.changed) return std::nullopt;
        p.out.append(t, p.copied);
        return std::move(p.out);
    }

private:
    // What prose() has written: t[copied, ...) is not yet in `out`; nothing
    // before `floor` is read again (a value shown shortened holds no key),
    // and no bare key starts before `bareFloor` (a web token shown
    // shortened ends in "…", which no key holds; a quoted key may hold one).
    struct Prose {
        std::string_view t;
        std::string out;
        size_t copied = 0, floor = 0, bareFloor = 0;
        bool changed = false;
        void replace(size_t from, size_t to, std::string_view with) {
            floor = to;
            write(from, to, with);
        }
        void write(size_t from, size_t to, std::string_view with) {
            bareFloor = to;
            if (t.substr(from, to - from) == with) return;
            out.append(t, copied, from - copied);
            out += with;
            copied = to;
            changed = true;
        }
    };

    // "name=value" at "=", blanks around "=" or "=>" ("password = S",
    // "token => S"), the name perhaps in quotes ("'token' => 'S'"). The name
    // is read first: a value is read only under a name that hides it, so no
    // text is read again at every "=" in it.
    size_t afterPair(Prose& p, size_t eq, int level) const {
        std::string_view t = p.t;
        if (eq + 1 < t.size() && t[eq + 1] == '=') return eq + 2;  // "==" compares
        size_t keyEnd = eq;
        keyEnd = blanksStart(t, keyEnd, p.bareFloor);
        // A quoted name's quotes may be escaped, in a JSON text's string.
        char quote = keyEnd > p.bareFloor && (t[keyEnd - 1] == '"' || t[keyEnd - 1] == '\'') ? t[keyEnd - 1] : 0;
        if (quote) keyEnd -= 1 + backslashesBefore(t, keyEnd - 1, p.bareFloor);
        size_t k = keyStart(t, keyEnd, p.bareFloor);
        if (k == keyEnd) return eq + 1;
        if (quote) {
            size_t open = k - backslashesBefore(t, k, p.bareFloor);
            if (open == p.bareFloor || t[open - 1] != quote) return eq + 1;
        }
        Kind kind = kindOf(decodedKey(t.substr(k, keyEnd - k)));
        if (kind == Kind::Plain) return eq + 1;
        size_t v = eq + 1;
        if (v < t.size() && t[v] == '>') ++v;
        v = afterBlanks(t, v);
        return afterPairValue(p, v, kind, level);
    }

    // A pair's value at `v`: quoted ("password=\"S\"", "yzm='S'"), in
    // brackets ("sign=[S]", "token=(S)", "token=<S>") or bare, up to a
    // blank, a separator or a quote ("sid=S&x=1", "PHPSESSID=S; other=1").
    size_t afterPairValue(Prose& p, size_t v, Kind kind, int level) const {
        std::string_view t = p.t;
        if (size_t quoteLevel = openingQuoteLevel(t, v); quoteLevel != std::string::npos)
            return afterQuoted(p, v, kind, quoteLevel);
        if (v < t.size() && (t[v] == '{' || t[v] == '[')) return afterStructure(p, v, kind, 0, level);
        if (v < t.size() && (t[v] == '(' || t[v] == '<')) {
            size_t close = t.find(t[v] == '(' ? ')' : '>', v + 1), end = std::min(close, t.size());
            if (end > v + 1) p.replace(v + 1, end, shorten(std::string(t.substr(v + 1, end - v - 1)), kind));
            return end == t.size() ? end : end + 1;
        }
        size_t end = v;
        while (end < t.size() && !endsPairValue(t[end])) ++end;
        std::string_view value = t.substr(v, end - v);
        if (!value.empty() && !saysNothing(value)) p.replace(v, end, shorten(std::string(value), kind));
        return std::max(end, v + 1);
    }

    // The quoted text at `v` (its quote after `quoteLevel` backslashes)
    // shortened; past its closing quote, or the text's end when none closes it.
    size_t afterQuoted(Prose& p, size_t v, Kind kind, size_t quoteLevel) const {
        std::string_view t = p.t;
        const char q = t[v + quoteLevel];
        const size_t from = v + quoteLevel + 1;
        size_t close = q == '"' ? closingQuote(t, from, quoteLevel) : t.find(q, from);
        size_t end = close == std::string::npos ? t.size() : close - quoteLevel;
        if (end > from) p.replace(from, end, shorten(std::string(t.substr(from, end - from)), kind));
        return close == std::string::npos ? t.size() : close + 1;
    }

    // "scheme://..." at ":", read as url() reads it; it ends where an address cannot go on.
    size_t afterAddress(Prose& p, size_t colon, int level) const {
        size_t k = colon;
        while (k > p.bareFloor && (std::isalnum(static_cast<unsigned char>(p.t[k - 1])) || p.t[k - 1] == '+' ||
                               p.t[k - 1] == '-' || p.t[k - 1] == '.'))
            --k;
        while (k < colon && !std::isalpha(static_cast<unsigned char>(p.t[k]))) ++k;
        if (k == colon) return colon + 1;
        size_t end = colon + 3;
        while (end < p.t.size() && !endsAddress(p.t[end])) ++end;
        std::string a(p.t.substr(k, end - k));
        p.replace(k, end, level >= kTextLevels ? secret(a) : address(a, level + 1, true));
        return end;
    }

    // A key before ":", blanks before and after it: quoted, as JSON writes
    // it (at any depth of JSON texts in texts) or in single quotes
    // ("{'token': 'S'}"), or bare, as a header ("Cookie: ...", the rest of
    // the line, or a quoted text).
    size_t afterColon(Prose& p, size_t colon, int level) const {
        std::string_view t = p.t;
        size_t q = blanksStart(t, colon, p.floor);
        if (q > p.floor && t[q - 1] == '"') {
            size_t keyLevel = levelOfQuote(backslashesBefore(t, q - 1, p.floor));
            size_t keyEnd = q - 1 - keyLevel;
            // The quote that opens the key is of its level too.
            size_t open = keyEnd;
            do open = open > p.floor ? quoteBefore(t, open, p.floor, '"') : std::string::npos;
            while (open != std::string::npos && !quoteOfLevel(backslashesBefore(t, open, p.floor), keyLevel));
            if (open == std::string::npos) return colon + 1;
            // As it is shown: its web tokens shortened.
            Kind kind = kindOf(withoutWebTokens(t.substr(open + 1, keyEnd - open - 1)));
            return kind == Kind::Plain ? colon + 1 : afterQuotedKey(p, colon + 1, kind, keyLevel, level);
        }
        if (q > p.floor && t[q - 1] == '\'') {
            size_t open = quoteBefore(t, q - 1, p.floor, '\'');
            if (open == std::string::npos) return colon + 1;
            // Its value's quotes may be of any level: single quotes are no JSON's.
            Kind kind = kindOf(withoutWebTokens(t.substr(open + 1, q - 2 - open)));
            return kind == Kind::Plain ? colon + 1 : afterQuotedKey(p, colon + 1, kind, std::string::npos, level);
        }
        size_t k = keyStart(t, q, p.bareFloor);
        if (k == q) return colon + 1;
        std::string key = decodedKey(t.substr(k, q - k));
        Kind kind = kindOf(key);
        if (kind == Kind::Plain || !names::namesHeader(key)) return colon + 1;
        size_t v = colon + 1;
        v = afterBlanks(t, v);
        if (v < t.size() && (t[v] == '"' || t[v] == '\'')) return afterQuoted(p, v, kind, 0);
        size_t end = std::min(t.find_first_of("\r\n", v), t.size());
        if (end > v && !saysNothing(t.substr(v, end - v)))
            p.replace(v, end, shorten(std::string(t.substr(v, end - v)), kind));
        return end;
    }

    // The value after a key that names a secret, at `v`: a string in quotes
    // (of `quoteLevel` backslashes, any when that is npos, or single ones),
    // an object or array, or a bare scalar.
    size_t afterQuotedKey(Prose& p, size_t v, Kind kind, size_t quoteLevel, int level) const {
        std::string_view t = p.t;
        v = afterBlanks(t, v);
        size_t valueLevel = openingQuoteLevel(t, v);
        if (valueLevel != std::string::npos && (valueLevel == quoteLevel || quoteLevel == std::string::npos))
            return afterQuoted(p, v, kind, valueLevel);
        if (quoteLevel == std::string::npos) quoteLevel = 0;
        if (v < t.size() && (t[v] == '{' || t[v] == '[')) return afterStructure(p, v, kind, quoteLevel, level);
        size_t end = v;
        while (end < t.size() && !endsBareValue(t[end])) ++end;
        if (end > v && !saysNothing(t.substr(v, end - v)))
            p.replace(v, end, shorten(std::string(t.substr(v, end - v)), kind));
        return std::max(end, v + 1);
    }

    // An object or array at `v` below a key that names a secret, read as
    // JSON; "{…}" when it cannot be read.
    size_t afterStructure(Prose& p, size_t v, Kind kind, size_t quoteLevel, int level) const {
        std::string_view t = p.t;
        size_t end = structureEnd(t, v, quoteLevel);
        std::string shown;
        if (end != std::string::npos && quoteLevel == 0)
            if (auto parsed = Value::fromJSON(t.substr(v, end - v))) shown = value(*parsed, kind, level + 1).toJSON();
        if (shown.empty()) {
            // Not readable as JSON: nothing of it shows.
            shown = std::string(1, t[v]) + "…";
            if (end != std::string::npos) shown += t[end - 1];
        }
        size_t to = end == std::string::npos ? t.size() : end;
        p.replace(v, to, shown);
        return to;
    }

    // Just past the bracket that closes the one at `open`, strings (quoted
    // at `quoteLevel`) skipped; npos when the text ends first.
    static size_t structureEnd(std::string_view t, size_t open, size_t quoteLevel) {
        size_t depth = 0;
        for (size_t i = open; i < t.size(); ++i) {
            char c = t[i];
            if (c == '"' && quoteOfLevel(backslashesBefore(t, i, open), quoteLevel)) {
                size_t close = closingQuote(t, i + 1, quoteLevel);
                if (close == std::string::npos) return std::string::npos;
                i = close;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return std::string::npos;
    }

    size_t afterWebToken(Prose& p, size_t at) const {
        size_t end = webTokenEnd(p.t, at);
        if (end == std::string::npos) return at + 1;
        p.write(at, end, shortened(std::string(p.t.substr(at, end - at)), 4));
        return end;
    }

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
        // Moved, not copied: a copy at every level would cost the depth times the size.
        for (auto& [key, values] : shown)
            out.set(key, values.size() == 1 ? std::move(values[0]) : Value(std::move(values)));
        return out;
    }

    Kind kindOf(const std::string& key) const {
        if (!names::mayName(key)) {
            if (listed(keys_.personal, key)) return Kind::Personal;
            return listed(keys_.secret, key) ? Kind::Secret : Kind::Plain;
        }
        bool describes = names::onlyDescribes(key);
        if (!describes && names::namesOneTimeCode(key)) return Kind::OneTimeCode;
        if (names::namesPersonal(key) || listed(keys_.personal, key)) return Kind::Personal;
        if ((!describes && names::namesCredential(key)) || listed(keys_.secret, key)) return Kind::Secret;
        return Kind::Plain;
    }

    static std::string shorten(const std::string& text, Kind kind) {
        if (kind == Kind::OneTimeCode) return shortened(text, 0);
        return kind == Kind::Personal ? personal(text) : secret(text);
    }

    // "name=value" of a query, a fragment or a path; anything else as it is.
    // A pair without "=" may have it escaped ("sign%3DS", an address inside
    // an address's value).
    std::string pair(const std::string& p, int level, PairIn in, bool inText) const {
        size_t eq = p.find('='), after = eq + 1;
        if (eq == std::string::npos) eq = escapedEquals(p), after = eq + 3;
        if (eq == std::string::npos) return withoutWebTokens(p);
        std::string value = strings::percentDecode(p.substr(after));
        Kind kind = kindOf(decodedKey(p.substr(0, eq)));
        std::string shown = kind == Kind::Plain ? text(value, level) : shorten(value, kind);
        std::string name = withoutWebTokens(p.substr(0, after));
        if (shown == value) return name + p.substr(after);
        std::string written = pairValue(shown, in, inText);
        // After an escaped "=" an "=" of the value stays escaped: a raw one
        // would split the pair elsewhere when it is read again.
        if (after - eq == 3)
            for (size_t at = written.find('='); at != std::string::npos; at = written.find('=', at + 3))
                written.replace(at, 1, "%3D");
        return name + written;
    }

    // What comes before the query: "scheme://user:password@host", then a
    // path whose segments may hold pairs after ";" ("/p;token=…/q").
    std::string head(const std::string& h, int level, bool inText) const {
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
            out += pair(h.substr(at + 1, end - at - 1), level, PairIn::Path, inText);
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
    const bool inLine_;
};

}  // namespace

std::string secret(const std::string& text) { return shortened(text, 4); }

std::string personal(const std::string& text) { return shortened(text, 1); }

Value credentials(const Value& v, const Keys& keys) { return Redactor(keys).value(v, Kind::Plain, 0); }

std::string json(const Value& v, const Keys& keys) { return credentials(v, keys).toJSON(); }

std::string json(const std::optional<Value>& v) { return v ? json(*v) : "(none)"; }

std::string url(const std::string& address, const Keys& keys) { return Redactor(keys).address(address, 1, false); }

std::optional<std::string> line(std::string_view text, const Keys& keys) {
    if (!mayHoldCredentials(text)) return std::nullopt;
    return Redactor(keys, true).prose(text, 0);
}

}  // namespace redact
