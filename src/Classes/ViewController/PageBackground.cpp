/*
 * Carries a page's background colour from script to native code and on to the next launch. Both
 * scripts share one macro that computes three numbers in the page; colourOf turns such an array
 * into a UIColor, and a posted message and the stored default both go through it. remember writes
 * the array form back under the key that remembered reads. Handler passes on one colour and then
 * falls silent.
 */
#include "Classes/ViewController/PageBackground.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSUserDefaults.h"

namespace pagebackground {

namespace {

// The computed background of the body, else of the root element, as three
// numbers; white when both are transparent (the engine's own default).
#define KORVEL_BACKGROUND_FUNCTION                                                                   \
    "function () {"                                                                                  \
    "  var elements = [document.body, document.documentElement];"                                    \
    "  for (var i = 0; i < elements.length; i++) {"                                                  \
    "    if (!elements[i]) continue;"                                                                \
    "    var c = getComputedStyle(elements[i]).backgroundColor;"                                     \
    "    var parts = (c || '').match(/[0-9.]+/g) || [];"                                             \
    "    if (parts.length >= 3 && (parts.length < 4 || Number(parts[3]) > 0))"                       \
    "      return parts.slice(0, 3).map(Number);"                                                    \
    "  }"                                                                                            \
    "  return [255, 255, 255];"                                                                      \
    "}"

}  // namespace

const char* currentScript() { return "(" KORVEL_BACKGROUND_FUNCTION ")()"; }

// Style sheet links of the head that have no sheet yet are counted in left, and each load or error
// takes one off: with two pending, left goes 2, 1, 0 and the last one tells. The window's load
// event tells as well, in case the count has not reached zero by then, and told keeps the two
// paths from posting twice.
const char* postingScript() {
    return "(function () {"
           "  var background = " KORVEL_BACKGROUND_FUNCTION ";"
           "  var channel = window.webkit && window.webkit.messageHandlers &&"
           "                window.webkit.messageHandlers.korvelPageBackground;"
           "  if (!channel) return;"
           "  var told = false;"
           "  function tell() { if (!told) { told = true; channel.postMessage(background()); } }"
           "  function whenStyled() {"
           "    var links = Array.prototype.filter.call(document.querySelectorAll('head link[rel~=stylesheet]'),"
           "                                            function (l) { return !l.sheet; });"
           "    var left = links.length;"
           "    if (left === 0) return tell();"
           "    links.forEach(function (l) {"
           "      var done = function () { if (--left === 0) tell(); };"
           "      l.addEventListener('load', done, {once: true});"
           "      l.addEventListener('error', done, {once: true});"
           "    });"
           "  }"
           "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', whenStyled, {once: true});"
           "  else whenStyled();"
           "  window.addEventListener('load', tell, {once: true});"
           "})();";
}

std::optional<UIColor> colourOf(const Value& rgb) {
    if (!rgb.isArray() || rgb.size() != 3) return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if (!rgb[i].isNumber()) return std::nullopt;
    // Out-of-range numbers are clamped, not refused: 300 gives 1.0, and 51 gives 0.2.
    auto channel = [&](size_t i) { return std::clamp(rgb[i].doubleValue(), 0.0, 255.0) / 255.0; };
    return UIColor::colorWithRed(channel(0), channel(1), channel(2));
}

namespace {
constexpr const char* kRememberedKey = "KorvelStartPageBackground";

// The inverse of colourOf: 0.2 * 255 rounds back to 51. Rounding instead of cutting off keeps a
// stored colour from drifting down through floating-point error.
Value rgbOf(const UIColor& c) {
    auto channel = [](double v) { return Value(int64_t(std::lround(std::clamp(v, 0.0, 1.0) * 255))); };
    return Value::array({channel(c.red), channel(c.green), channel(c.blue)});
}
}  // namespace

std::optional<UIColor> remembered() {
    return colourOf(NSUserDefaults::standardUserDefaults().objectForKey(kRememberedKey));
}

UIColor beforeThePage() { return remembered().value_or(UIColor::whiteColor()); }

void remember(const UIColor& colour) {
    Value rgb = rgbOf(colour);
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.objectForKey(kRememberedKey) != rgb) defaults.setObject(kRememberedKey, rgb);
}

void Handler::userContentController_didReceiveScriptMessage(WKUserContentController&, const WKScriptMessage& m) {
    if (!heard_) return;
    auto colour = colourOf(m.body);
    if (!colour) return;
    // The callback is moved out and the member emptied before the call, so a message arriving
    // during it finds nothing to call. The explicit nullptr is needed because a moved-from
    // std::function has an unspecified value. A malformed message returns earlier and leaves the
    // callback waiting for a good one.
    auto heard = std::move(heard_);
    heard_ = nullptr;
    heard(*colour);
}

}  // namespace pagebackground
