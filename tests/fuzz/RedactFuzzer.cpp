// What a log prints of credentials and personal data: values (and keys)
// below credential, session-id and one-time-code keys at any depth, under
// every name and in any case, in JSON texts inside texts and in addresses
// (user part, escaped or not, path, query, fragment), and JSON web tokens
// in any text, path or key, nested as deep as the input likes. Byte 0
// chooses the way:
// - even: the rest are choices building such a value; no credential or
//   personal value of 8 characters or more, and no web token's signature of
//   8 or more, comes out whole, however deep;
// - odd: the rest is a text as a reply or an address holds it.
// The value's texts hold pairs of free text too, a planted value under a
// credential's or a person's name in its usual shapes ("key = 'S'",
// "'key': \"S\"", "key => [S]", "key :\t(S)", ...). The value's JSON text,
// and the odd way's text, are also read as a log line is (redact::line):
// nothing planted comes out whole there either. Either way shortening again
// changes nothing, and the cost is bounded by the size of the unshortened
// log text: the shortened text at most 16 times it, the heap's growth at
// most 400 times it, the CPU time 50 ms and 20 µs a byte (the least of
// three runs, when the first goes over); and the cost grows in proportion
// to the length: a text's last 1 to 32 bytes (byte 0 says how many; the
// even way's whole JSON text) repeated to 2 KiB or the length of what
// comes before them, then 8 times as often, cost line(), url() or json()
// (byte 0 chooses) at most 20 times as much, 1 ms aside, the first
// measured over 8 calls (64 times, were the cost in the square of the
// length): "big " then "=", "a=", "':" ...

#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "HeapPeak.h"
#include "platform/foundation/Redact.h"
#include "platform/foundation/Strings.h"
#include "../support/ProcessorTime.h"

namespace {

const redact::Keys kKeys{{"p", "k", "s"}, {"r", "id", "sj"}};

// Planted texts are letters G to Z and planted numbers digits 6 to 9;
// nothing else the shapes hold has those (percent escapes are 0-9 and A-F
// between "%"s, shortened values 4 characters at most), so a run of 8 of
// them in the output is a planted value that came out whole.
constexpr std::string_view kPlantedLetters = "GHIJKLMNOPQRSTUVWXYZ";
const char* const kWordPieces[] = {"a", "b", "x", "token", "data", " ", "-", "_", ".", ",", ":", "/", "\\", "\"", "'",
                                   "{", "}", "[", "]", "=", "&", ";", "?", "#", "%", "+", "@", "中", "令牌", "…", "\n",
                                   "0", "1", "5", "://", "%2", "%e4"};
const char* const kCredentialKeys[] = {"token", "pwd", "Password", "sign", "access_token", "appKey", "secret", "p",
                                       "k", "s", "X-Sign", "user_token", "passwd", "pass", "user_pass", "auth",
                                       "X-Auth", "Authorization", "Cookie", "ticket", "loginTicket", "P", "K",
                                       "sid", "session", "JSESSIONID", "PHPSESSID", "session_id", "sessionId",
                                       "yzm", "smsCode", "verify_code", "otp", "sessId", "sess_id", "sId",
                                       "session_ids", "yzmCode", "yzm_code", "vcode", "checkCode", "mobileCode",
                                       "phoneCode", "authCode", "captcha_code", "validateCode"};
// Web tokens' first two parts, padded or not (no run of the planted letters
// in them); the signature is planted, in base64url or standard base64. An
// encrypted token's header, whose four parts after it are planted.
const char* const kTokenHeaders[] = {"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9", "eyJhbGciOiJub25lIn0",
                                     "eyJhbGciOiJub25lIn0="};
const char* const kTokenClaims[] = {"e30", "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6ImRlbW8ifQ",
                                    "eyJzdWIiOiJkZW1vIn0="};
const char* const kEncryptedHeader = "eyJhbGciOiJSU0EtT0FFUCIsImVuYyI6IkEyNTZHQ00ifQ==";
const char* const kPersonalKeys[] = {"r", "id", "sj", "phone", "Mobile", "real_name", "idCard", "tel", "ID", "SJ", "R"};

class Shapes {
public:
    explicit Shapes(fuzz::Input& in) : in_(in) {}

    Value shape(int depth) {
        uint8_t choice = in_.byte();
        if (depth <= 0) choice %= 2;
        switch (choice % 7) {
        case 0:
            if (choice & 64) return Value(word() + prosePair() + word());
            return Value(choice & 32 ? word() + " " + webToken() + " " + word() : word());
        case 1: return choice & 8 ? Value(int(in_.byte() % 6)) : Value(bool(choice & 16));
        case 2: return Value(shape(depth - 1).toJSON(choice & 8));
        case 3: return Value(address(depth - 1));
        case 4: {
            Value a = Value::array();
            for (int n = in_.byte() % 4; n > 0; --n) a.push(shape(depth - 1));
            return a;
        }
        default: {
            Value d = Value::dict();
            for (int n = in_.byte() % 4; n > 0; --n) {
                uint8_t kind = in_.byte() % 4;
                if (kind == 0) d.set(pick(kCredentialKeys), hidden(depth - 1));
                else if (kind == 1) d.set(pick(kPersonalKeys), hidden(depth - 1));
                else if (kind == 2 && in_.byte() & 1) d.set(word() + " " + webToken(), shape(depth - 1));
                else d.set(word(), shape(depth - 1));
            }
            return d;
        }
        }
    }

    const std::vector<std::string>& planted() const { return planted_; }

private:
    template <size_t N>
    std::string pick(const char* const (&list)[N]) {
        return list[in_.byte() % N];
    }

    std::string word() {
        std::string w;
        for (int n = in_.byte() % 6; n > 0; --n) w += pick(kWordPieces);
        return w;
    }

    std::string lowerWord() {
        std::string w(1 + in_.byte() % 4, 'a');
        for (char& c : w) c = char('a' + in_.byte() % 6);
        return w;
    }

    // "<header>.<claims>.<signature>" or an encrypted token's five parts,
    // delimited by the caller.
    std::string webToken() {
        uint8_t form = in_.byte();
        if (form % 4 == 3) {
            std::string t = kEncryptedHeader;
            for (int part = 0; part < 4; ++part) t += "." + plantedText();
            return t;
        }
        std::string signature = plantedText();
        if (form & 4) signature += (form & 8 ? "+" : "/") + plantedText() + (form & 16 ? "=" : "");
        return pick(kTokenHeaders) + "." + pick(kTokenClaims) + "." + signature;
    }

    // A name and a planted value as free text writes them, blanks around.
    std::string prosePair() {
        static const char* const separators[] = {"=", " = ", "=>", " => ", ":", " : ", ":\t", "=\t"};
        static const char* const enclosing[][2] = {{"", ""}, {"\"", "\""}, {"'", "'"}, {"[", "]"}, {"(", ")"}, {"<", ">"}};
        static const char* const keyQuotes[] = {"", "'", "\""};
        uint8_t form = in_.byte();
        const char* q = keyQuotes[(form >> 1) % 3];
        std::string key = q + (form & 1 ? pick(kCredentialKeys) : pick(kPersonalKeys)) + q;
        const auto& around = enclosing[(form >> 3) % 6];
        const char* separator = separators[(form >> 6) | ((in_.byte() & 1) << 2)];
        std::string value = plantedText();
        return " " + key + separator + around[0] + value + around[1] + " ";
    }

    std::string plantedText() {
        std::string t(1 + in_.byte() % 16, 'G');
        for (char& c : t) c = kPlantedLetters[in_.byte() % kPlantedLetters.size()];
        if (t.size() >= 8) planted_.push_back(t);
        return t;
    }

    Value plantedNumber() {
        int64_t n = 0;
        for (int digits = 1 + in_.byte() % 18; digits > 0; --digits) n = n * 10 + 6 + in_.byte() % 4;
        std::string text = std::to_string(n);
        if (text.size() >= 8) planted_.push_back(text);
        return Value(n);
    }

    // What sits below a credential or personal key: keys below it may be
    // credentials too, and a value may be an authorization header's.
    Value hidden(int depth) {
        uint8_t choice = in_.byte();
        if (depth <= 0) choice %= 3;
        switch (choice % 6) {
        case 0: return Value(choice & 8 ? "Bearer " + plantedText() : plantedText());
        case 1: return plantedNumber();
        case 2: return choice & 8 ? Value() : Value(bool(choice & 16));
        case 3: return Value(hidden(depth - 1).toJSON());
        case 4: {
            Value a = Value::array();
            for (int n = in_.byte() % 4; n > 0; --n) a.push(hidden(depth - 1));
            return a;
        }
        default: {
            Value d = Value::dict();
            for (int n = in_.byte() % 4; n > 0; --n) d.set(in_.byte() & 1 ? plantedText() : word(), hidden(depth - 1));
            return d;
        }
        }
    }

    // "https://[user:PASSWORD@]host/path[;pair]/path?pairs#pairs", with "&"
    // or ";" between pairs, or a route with a query in the fragment; the
    // user part's ":" may be escaped.
    std::string address(int depth) {
        uint8_t form = in_.byte();
        std::string a = "https://";
        if (form & 1) a += lowerWord() + (form & 16 ? "%3A" : ":") + plantedText() + "@";
        a += lowerWord() + "/" + lowerWord();
        if (form & 64) a += "/" + webToken();
        if (form & 32) a += ";" + pairs(depth, true) + "/" + lowerWord();
        if (form & 2) a += "?" + pairs(depth);
        if (form & 4) a += std::string("#") + (form & 8 ? "/" + lowerWord() + "?" : "") + pairs(depth);
        return a;
    }

    // Pairs of a query or fragment, or of a path segment (";" between them).
    std::string pairs(int depth, bool inPath = false) {
        std::string out;
        for (int n = 1 + in_.byte() % 3; n > 0; --n) {
            if (!out.empty()) out += inPath || in_.byte() & 1 ? ";" : "&";
            uint8_t kind = in_.byte() % 4;
            if (kind == 0) out += pick(kCredentialKeys) + "=" + plantedText();
            else if (kind == 1) out += pick(kPersonalKeys) + "=" + plantedText();
            else out += strings::percentEncode(word()) + "=" + strings::percentEncode(nested(depth));
        }
        return out;
    }

    // A plain query value: a word, a web token, a JSON text or another address.
    std::string nested(int depth) {
        uint8_t choice = depth > 0 ? in_.byte() % 4 : 0;
        if (choice == 0) return word();
        if (choice == 3) return webToken();
        return choice == 1 ? shape(depth - 1).toJSON() : address(depth - 1);
    }

    fuzz::Input& in_;
    std::vector<std::string> planted_;
};

// Shortens `v` (and `address`, when given) under the bounds of the header.
std::string shortenedWithinBounds(const Value& v, const std::string* address) {
    const size_t size = v.toJSON().size() + (address ? address->size() : 0);
    const double bound = 0.05 + 20e-6 * double(size);
    std::string shown, shownAddress;
    auto shorten = [&] {
        const double started = testsupport::processorSeconds();
        shown = redact::json(v, kKeys);
        shownAddress = address ? redact::url(*address, kKeys) : "";
        return testsupport::processorSeconds() - started;
    };
    fuzz::HeapPeak heap;
    double seconds = shorten();
    auto growth = heap.growth();
    // The process's CPU clock also takes in what a loaded machine charges it
    // (page faults of fresh memory, other threads): a cost over the bound
    // counts only when it comes again, the least of three.
    for (int again = 0; again < 2 && seconds > bound; ++again) seconds = std::min(seconds, shorten());
    if (growth && *growth > 400 * size + 65536)
        std::fprintf(stderr, "heap grew by %llu bytes for %zu\n", (unsigned long long)*growth, size);
    FUZZ_CHECK(!growth || *growth <= 400 * size + 65536);
    if (seconds > bound) std::fprintf(stderr, "%.3f s for %zu bytes\n", seconds, size);
    FUZZ_CHECK_TIME(seconds <= bound);
    FUZZ_CHECK(shown.size() + shownAddress.size() <= 16 * size + 64);

    Value once = redact::credentials(v, kKeys), twice = redact::credentials(once, kKeys);
    if (twice != once) std::fprintf(stderr, "shortened again:\n%s\n%s\n", once.toJSON().c_str(), twice.toJSON().c_str());
    FUZZ_CHECK(twice == once);
    if (address) FUZZ_CHECK(redact::url(shownAddress, kKeys) == shownAddress);
    return shown + "\n" + shownAddress;
}

// `text` read as a log line, under the same bounds; reading the line shown
// again changes nothing.
std::string lineWithinBounds(const std::string& text) {
    const double bound = 0.05 + 20e-6 * double(text.size());
    std::optional<std::string> shown;
    auto shorten = [&] {
        const double started = testsupport::processorSeconds();
        shown = redact::line(text, kKeys);
        return testsupport::processorSeconds() - started;
    };
    fuzz::HeapPeak heap;
    double seconds = shorten();
    auto growth = heap.growth();
    for (int again = 0; again < 2 && seconds > bound; ++again) seconds = std::min(seconds, shorten());
    if (growth && *growth > 400 * text.size() + 65536)
        std::fprintf(stderr, "line: heap grew by %llu bytes for %zu\n", (unsigned long long)*growth, text.size());
    FUZZ_CHECK(!growth || *growth <= 400 * text.size() + 65536);
    if (seconds > bound) std::fprintf(stderr, "line: %.3f s for %zu bytes\n", seconds, text.size());
    FUZZ_CHECK_TIME(seconds <= bound);
    std::string line = shown.value_or(text);
    FUZZ_CHECK(line.size() <= 16 * text.size() + 64);
    auto again = redact::line(line, kKeys);
    if (again) std::fprintf(stderr, "line shortened again:\n%s\n%s\n", line.c_str(), again->c_str());
    FUZZ_CHECK(!again);
    return line;
}

// `prefix`, then `unit` repeated to 2 KiB or the prefix's length, and
// the same with 8 times as many: `call` costs the second at most 20 times
// the first, the first measured over 8 calls, so that both take in as much
// fresh memory (the least of up to six rounds that take turns, 1x then 8x;
// 1 ms more for the clock's grain and a busy machine).
void costGrowsInProportion(std::string_view prefix, std::string_view unit, int call) {
    if (unit.empty() || prefix.size() > 8192) return;
    const size_t times = std::max<size_t>(2048, prefix.size()) / unit.size() + 1;
    std::string once(prefix), eight(prefix);
    for (size_t i = 0; i < times; ++i) once += unit;
    for (size_t i = 0; i < 8 * times; ++i) eight += unit;
    size_t shown = 0;
    auto cost = [&](const std::string& t, int calls) {
        const double started = testsupport::threadProcessorSeconds();
        for (int i = 0; i < calls; ++i) {
            if (call == 0) shown += redact::line(t, kKeys).value_or("").size();
            else if (call == 1) shown += redact::url("https://h/p?" + t, kKeys).size();
            else shown += redact::json(Value(t), kKeys).size();
        }
        return (testsupport::threadProcessorSeconds() - started) / calls;
    };
    double onceCost = cost(once, 8), eightCost = cost(eight, 1);
    for (int round = 1; round < 6 && eightCost > 20 * onceCost + 0.001; ++round) {
        onceCost = std::min(onceCost, cost(once, 8));
        eightCost = std::min(eightCost, cost(eight, 1));
    }
    if (eightCost > 20 * onceCost + 0.001)
        std::fprintf(stderr, "call %d, %zu bytes: %.3f ms, 8x: %.3f ms\n", call, once.size(), onceCost * 1e3,
                     eightCost * 1e3);
    FUZZ_CHECK_TIME(eightCost <= 20 * onceCost + 0.001);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t way = in.byte();
    const int call = ((way >> 1) & 3) % 3;
    if (way & 1) {
        std::string text(in.rest());
        shortenedWithinBounds(Value(text), &text);
        lineWithinBounds(text);
        const size_t unit = std::min<size_t>(text.size(), 1 + (way >> 3));
        costGrowsInProportion(std::string_view(text).substr(0, text.size() - unit),
                              std::string_view(text).substr(text.size() - unit), call);
        return 0;
    }
    Shapes shapes(in);
    Value v = shapes.shape(8);
    std::string shown = shortenedWithinBounds(v, nullptr) + "\n" + lineWithinBounds(v.toJSON());
    costGrowsInProportion("", v.toJSON(), call);
    for (auto& whole : shapes.planted()) {
        if (shown.find(whole) != std::string::npos)
            std::fprintf(stderr, "%s came out whole in\n%s\n", whole.c_str(), shown.c_str());
        FUZZ_CHECK(shown.find(whole) == std::string::npos);
    }
    return 0;
}
