#pragma once
// What a key's name says of the value below it, as redact (Redact.h) reads
// names: a credential's, a one-time code's, a person's, or nothing. A name
// is read by its words: they end at anything but a letter or digit and
// where a capital starts one ("AccessToken", "access_token", "URLSession"),
// in any case. Redact.h lists the names each function knows.

#include <string>
#include <string_view>

namespace redact::names {

// False when `key` can name none of what the functions below know: each
// of those names holds one of 21 groups of three letters in a row ("tok",
// "pas", "ses", "cod", "pho", ...; case, "_", "-" and "." aside). Most keys
// hold none, and one look at each byte tells them apart.
bool mayName(std::string_view key);
// A key that asks or tells about a secret rather than holding one
// ("hasSession", "useOtp", "sessionCount", "token_type").
bool onlyDescribes(const std::string& key);
// A credential's or a session id's ("AccessToken", "appkey", "user_pass",
// "PHPSESSID"; not "keyboard", "design", "passport").
bool namesCredential(const std::string& key);
// A one-time code's ("yzm", "smsCode", "verify_code"; not "code").
bool namesOneTimeCode(const std::string& key);
// A person's name, identity or phone number, the whole name only
// ("real_name", "Mobile_No"; not "ismobile").
bool namesPersonal(const std::string& key);
// Whether a bare name before ":" in free text that names a secret is a
// header's or a field's ("Cookie:", "AccessToken:", "sid:"), not a line's
// leading name written as a class's ("URLSession:").
bool namesHeader(const std::string& key);

}  // namespace redact::names
