#pragma once
// Credentials and personal data never reach a log whole. A log line keeps
// its wording, but a token, password, key, sign or session id in it shows
// as its first 4 characters and "…", a name, ID number or phone number as
// its first character and "…", and a one-time code as "…" alone
// (characters are UTF-16 units, a surrogate pair kept whole; a text no
// longer than what would show shows only "…"). Shortening again changes
// nothing.
//
// Which values those are, by the key they sit under:
// - credentials: keys one of whose words ends in "token", "password",
//   "passwd", "pwd", "secret", "key", "sign", "signature", "cookie" or
//   "authorization", a plural "s" or a number after it aside
//   ("AccessToken", "access_token", "appkey", "secretData", "sign2"; not
//   "keyboard", "tokenizer" or "signin", nor the ordinary words "design",
//   "resign", "assign", "consign", "ensign", "cosign", "monkey", "donkey",
//   "turkey", "hockey", "jockey", "whiskey" and "lackey"), or whose last
//   word is "pass", "auth" or "ticket" ("user_pass", "XAuth",
//   "loginTicket"; not "passport", "author" or "ticket_count"); words end
//   at anything but a letter or digit and where a capital starts one, in
//   any case; session ids: keys whose last word is "sid", "session" or ends in
//   "sessid" ("PHPSESSID"), that are "sid" or end in "sessid",
//   "sessionid" or their plurals ignoring case, "_", "-" and "."
//   ("sId", "sess_id", "session_ids", "JSESSIONID"; not "side" or
//   "sessionCount"); and the caller's `Keys::secret`;
// - one-time codes: keys that end, ignoring case, "_", "-" and ".", in
//   "yzm", "yzmcode", "otp", "otpcode", "smscode", "vcode", "verifycode",
//   "verificationcode", "checkcode", "mobilecode", "phonecode", "authcode",
//   "captchacode" or "validatecode" ("smsCode", "verify_code"; not "code",
//   a reply's status, nor "yzmTime");
// - but not keys that only ask or tell about a secret: whose first word is
//   "has", "is", "use", "send", "need", "enable", "show", "can", ... or
//   whose last word is "count", "type", "time", "expire(s)", "length",
//   "status", ... ("hasSession", "useOtp", "sendSmsCode", "sessionCount",
//   "token_type");
// - personal data: keys that are, ignoring case, "_" and "-", one of
//   phone, phone_no, phone_number, mobile, mobile_no, mobile_phone,
//   cellphone, tel, telephone, real_name, true_name, id_card, id_card_no,
//   id_no, id_number, identity_card, identity_no, and the caller's
//   `Keys::personal`.
// The caller's keys are a wire format's terse names, matched whole, in any
// case ("ID" as "id").
//
// Where they are found:
// - in a dictionary, every scalar anywhere below such a key (texts,
//   numbers, data, dates; they become texts) is shortened; null, booleans
//   and numbers of at most 3 digits say nothing and stay (a numeric
//   password, code or sign is longer); the shape stays, and so do keys, except below such a key,
//   where a key may be the credential ({"token": {"<token>": true}}) and is
//   shortened as a value is (keys that then coincide keep their values
//   together, in a list), unless it names personal data below a credential
//   key;
// - a text elsewhere that is a JSON text ('{', '[' or '"' first, and it
//   parses) is looked into the same way and written back compactly when
//   something in it was shortened (as it was, byte for byte, otherwise);
// - a text holding "?", "#" or "://" and no blank nor control character is
//   read as an address (one with blanks is free text, below): the password
//   of its user part (after ":" or an escaped one, "%3A"), and the values
//   of its credential and personal parameters in the path (";name=value" in
//   a segment), query and fragment ("&", ";", "?" and "#" all separate
//   pairs; a pair without "=" may have it escaped, "sign%3DS"), are
//   shortened; every other value, percent-decoded, is looked into as a text
//   in turn.
// - JSON web tokens, under any key and in any text (prose, an address's
//   path, a key): three parts of base64url joined by dots, each perhaps
//   padded with "=", the first of 16 characters or more decoding to a JSON
//   object's text that holds "alg", the second decoding to a JSON object's
//   text (as short as "e30", "{}"), the third of any length, in standard
//   base64 too ("+", "/"); or five parts, the first naming "enc" as well
//   (an encrypted token). Version numbers ("1.2.3"), host and file names
//   do not decode so. A token glued to other letters ("x_eyJ…") is not one;
//   one after a percent escape ("Bearer%20eyJ…") is.
// - free text (a log line; a text in a reply that is no JSON text nor
//   address): the values of pairs whose name is such a key, blanks and
//   tabs around the separator: "name=value" and "name => value", the name
//   perhaps quoted ("'token' => 'S'"), the value in quotes (to the closing
//   one: "password=\"S\"", "yzm='S'"), in brackets ("sign=[S]",
//   "token=(S)", "token=<S>"; "[" and "{" read as JSON, shown as "[…]" when
//   they cannot be read) or bare up to a blank, "&", ";", ",", a quote or a
//   bracket ("sid=S&x=1", "PHPSESSID=S; other=1"); a header's "Name: value"
//   ("sessionid : S") to the line's end, or the quoted text after it
//   ("Cookie: ...", "Authorization: Bearer ...", "AccessToken: ..."; not a
//   line's leading name written as a class's, "URLSession: ...", unless its
//   last word is a credential's); a quoted key's value, in double quotes
//   as JSON writes it, truncated or not, and in a JSON text inside a text
//   ("\"token\":\t\"S\"", "\\\"sid\\\": ..."), or in single quotes
//   ("{'token': 'S'}"), an object or array below it read as JSON (shown as
//   "{…}" when it cannot be read); and, in a log line, addresses
//   ("scheme://" up to a blank or a quote) as url() reads them. A bare
//   value that is "true", "false", "null" or a short number stays.
// Texts are looked into at most 3 deep (a JSON text in a reply, an address
// in it, a JSON text in that address's query; an address given to url()
// is the first of its 3). A text deeper than that which would be looked
// into is shortened whole as a credential, so nothing hides by nesting, and
// the work stays linear in the size: each byte is read at most 3 times more.
// Within a text too: a pair's or a header's value is read only under a name
// that hides it, and a name only back to the one before it, so a text of
// many "=", ":", quotes or brackets costs its length, not its square.
//
// Not looked into beyond the free-text reading above: texts that only
// resemble JSON (a truncated body) and free prose.

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/foundation/Value.h"

namespace redact {

// A wire format's terse names, matched whole, beside the names above.
struct Keys {
    std::vector<std::string> secret;    // such as "p" for a password's digest
    std::vector<std::string> personal;  // such as "sj" for a phone number
};

std::string secret(const std::string& text);
std::string personal(const std::string& text);
// A copy of `v` with the credentials and personal data in it shortened.
Value credentials(const Value& v, const Keys& keys = {});
// The JSON text of `v` so shortened: what a log line prints.
std::string json(const Value& v, const Keys& keys = {});
// The same for an optional reply; "(none)" without one.
std::string json(const std::optional<Value>& v);
// An address so shortened ("...?user=a&sign=1f3e…"); the rest as it is.
std::string url(const std::string& address, const Keys& keys = {});
// A log line so shortened, read as free text (see above); nullopt when
// nothing in it is, as in most lines. The log knows no wire format's names.
std::optional<std::string> line(std::string_view text, const Keys& keys = {});
// False when `text` holds none of what every shape above needs (a pair's
// "=", a key's or an address's ":", a web token's "."): line() would find
// nothing in it. Most lines hold none; the logging call asks this of every
// line, so it reads 16 bytes at a time, the last 16 again for the rest.
inline bool mayHoldCredentials(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i eq = _mm_set1_epi8('='), colon = _mm_set1_epi8(':'), dot = _mm_set1_epi8('.');
        auto any = [&](const char* at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, eq), _mm_cmpeq_epi8(v, colon)),
                                                  _mm_cmpeq_epi8(v, dot))) != 0;
        };
        for (size_t i = 0; i + 16 <= n; i += 16)
            if (any(p + i)) return true;
        return n % 16 != 0 && any(p + n - 16);
    }
#endif
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '=' || p[i] == ':' || p[i] == '.') return true;
    return false;
}

}  // namespace redact
