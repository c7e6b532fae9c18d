// What shortening credentials costs for texts made of one sign repeated,
// the shapes that make a scan restart ("=", "&", ":", quotes, brackets,
// ...): for each shape, redact::line of it, redact::url of an address whose
// query is it, and redact::json of it as a text, at N bytes and at 8N. The
// peer is the same function at 1x in the same run: linear work gives a
// ratio near 8, work in the square of the length near 64. Processor time of
// the calling thread, the least of three runs (of one when a run takes over
// a second), so other work on the machine hardly moves it. The allocator
// keeps the memory it is given back instead of returning it to the system:
// otherwise texts past 128 KiB are mapped and faulted in afresh at every
// call, which on a virtual machine costs tens of microseconds a page and
// would make 8x look dearer than the shortening is.
//
// Then what an ordinary line costs: lines as the game writes them, each
// holding a ":", "=" or "." (so that the log reads it), in nanoseconds.
//
//   redact_bench [N bytes, default 100000] [shape ...]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <string>
#include <time.h>
#include <vector>

#include "../common/BenchReport.h"
#include "platform/foundation/Redact.h"
#include "platform/foundation/Value.h"

namespace {

struct Shape {
    const char* name;
    std::function<std::string(size_t)> make;  // a text of about n bytes
};

// `prefix`, then `unit` repeated to n bytes.
std::function<std::string(size_t)> repeated(std::string prefix, std::string unit) {
    return [=](size_t n) {
        std::string t = prefix;
        t.reserve(n + unit.size());
        while (t.size() < n) t += unit;
        return t;
    };
}

std::function<std::string(size_t)> balanced(char open, char close) {
    return [=](size_t n) { return std::string(n / 2, open) + std::string(n / 2, close); };
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"=", repeated("big ", "=")},
        {"&", repeated("big ", "&")},
        {":", repeated("big ", ":")},
        {"\"", repeated("big ", "\"")},
        {"'", repeated("big ", "'")},
        {"[", repeated("", "[")},
        {"{", repeated("", "{")},
        {"[]", balanced('[', ']')},
        {"{\"a\":[]}", [](size_t n) {
             std::string open, close;
             while (open.size() + close.size() < n) open += "{\"a\":[", close += "]}";
             return open + close;
         }},
        {"a=", repeated("big ", "a=")},
        {"= ", repeated("big ", "= ")},
        {"=>", repeated("big ", "=>")},
        {"\":", repeated("big ", "\":")},
        {"':", repeated("big ", "':")},
        {"a :", repeated("big ", "a :")},
        {" = '", repeated("big ", " = '")},
        {"\\\"", repeated("big ", "\\\"")},
        {"{\"a\":", repeated("", "{\"a\":")},
        {"a%3D", repeated("big ", "a%3D")},
        {"a://", repeated("big ", "a://")},
        {"token=", repeated("big ", "token=")},
        {"e.", repeated("big ", "eyJhbGciOiJub25lIn0.")},
        {"%20e.", repeated("big ", "%20eyJhbGciOiJub25lIn0.e30.")},
    };
    return all;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The least processor time of up to three runs of `f`.
double cost(const std::function<void()>& f) {
    double least = 1e9;
    for (int run = 0; run < 3; ++run) {
        double start = threadSeconds();
        f();
        least = std::min(least, threadSeconds() - start);
        if (least > 1.0) break;
    }
    return least;
}

size_t sink = 0;  // what the calls return, so that none is left out

std::function<void()> call(const std::string& function, const std::string& text) {
    if (function == "line") return [&text] { sink += redact::line(text).value_or("").size(); };
    if (function == "url") return [&text] { sink += redact::url("https://h/p?" + text).size(); };
    return [&text] { sink += redact::json(Value(text)).size(); };
}

// Lines as the game and its pages write them; the log reads each, as each
// holds a ":", "=" or ".".
const char* const kOrdinaryLines[] = {
    "ZVLoginVC: demo logged in with a password, session e2ed…",
    "ZVPayVC: demo paid 6.00 by ptb: order ZV000001, aggregator order SO000001",
    "URLSession: task 3 failed: The request timed out.",
    "加载失败 https://uc.example.com/p?uid=1&sign=1f3e9a0b: timed out",
    "RLLog:request https://agg.example.com/api/order failed: HTTP 502",
    "started in 412.5 ms",
    "error = the network connection was lost (https://uc.example.com/Agreement/xieyi)",
    R"(reply {"code":0,"msg":"ok","data":{"uid":"demo","token":"e2ed5d7a1a6f","balance":120}})",
    "KL_IOS.Log: level=3 scene=battle wave=12 hp=0.75 keyboard=us",
    "the bundle DemoGame.app has no relayChannel.cfg: using the default channel type 1",
};

// Nanoseconds of processor time per ordinary line, the least of 5 rounds.
double ordinaryLineNs() {
    const int rounds = 5, repeats = 20000;
    double least = 1e9;
    for (int r = 0; r < rounds; ++r) {
        double start = threadSeconds();
        for (int i = 0; i < repeats; ++i)
            for (const char* line : kOrdinaryLines) sink += redact::line(line).value_or("").size();
        least = std::min(least, threadSeconds() - start);
    }
    return least * 1e9 / (repeats * double(std::size(kOrdinaryLines)));
}

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    if (n < 1000) n = 1000;
    std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    bench::printCommandAndLoad(argc, argv);
    std::printf("processor time of one call, the least of 3 runs; 1x = %zu bytes, 8x = %zu\n\n", n, 8 * n);
    std::printf("%-8s %-8s %12s %12s %8s %10s\n", "shape", "call", "1x ms", "8x ms", "8x/1x", "8x MB/s");
    double worst = 0;
    for (const Shape& shape : shapes()) {
        if (!only.empty() && std::find(only.begin(), only.end(), shape.name) == only.end()) continue;
        const std::string once = shape.make(n), eight = shape.make(8 * n);
        for (const char* function : {"line", "url", "json"}) {
            double a = cost(call(function, once)), b = cost(call(function, eight));
            double ratio = b / std::max(a, 1e-9);
            worst = std::max(worst, ratio);
            std::printf("%-8s %-8s %12.3f %12.3f %7.1fx %10.1f\n", shape.name, function, a * 1e3, b * 1e3, ratio,
                        double(eight.size()) / 1e6 / std::max(b, 1e-9));
            std::fflush(stdout);
        }
    }
    std::printf("\nordinary lines: %.0f ns each (%zu lines, each with a \":\", \"=\" or \".\")\n",
                ordinaryLineNs(), std::size(kOrdinaryLines));
    std::printf("\nworst 8x/1x: %.1fx (linear: about 8x; in the square of the length: about 64x)\n", worst);
    bench::printLoadAtEnd();
    return sink == 0 ? 0 : 0;
}
