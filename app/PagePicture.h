#pragma once
// The picture of the page that --screenshot writes as the run ends. The
// page may not have drawn by then: on a first launch the window waits up
// to 3 s for the page's background before it appears, and on a busy
// machine the page may come later still. The picture waits for it, for as
// long as `mostWait`: until the caller says the page can be pictured (its
// window on screen, the page drawn), then for a snapshot the engine gives
// (it gives none until the view has its size on screen), asked again every
// 100 ms on the main loop.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class WKWebView;

namespace pagepicture {

inline constexpr std::chrono::seconds kMostWait{60};

// Why the page cannot be pictured yet; nothing once it can.
using NotReady = std::function<std::optional<std::string>()>;
// Nothing when the picture is written, else why there is none.
using Done = std::function<void(const std::optional<std::string>& failure)>;

// Writes the picture of `webView`'s page to `path`, then calls `done`, on
// the main thread. When `mostWait` passes first, `done` hears
// "no picture of the page within N s: " and the last reason.
void write(const std::shared_ptr<WKWebView>& webView, const std::string& path, NotReady notReady,
           std::chrono::seconds mostWait, Done done);

}  // namespace pagepicture
