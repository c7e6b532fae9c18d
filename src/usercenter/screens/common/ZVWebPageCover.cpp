/*
 * Keeps a web view hidden behind a note until a page commits, and offers a reload button when
 * loading failed or the content process ended. load and reload put the loading state up; the
 * forwarded navigation calls then lead to the page or to the button. committed_ tells whether a
 * page shows now, while reached_ remembers that one came since the last load, which decides how
 * reload works. The button's visibility doubles as the failure mark.
 */
#include "usercenter/screens/common/ZVWebPageCover.h"

#include "logging/VLLog.h"
#include "platform/foundation/PlatformLog.h"
#include "usercenter/core/ZVScreenWindow.h"

ZVWebPageCover::ZVWebPageCover(std::shared_ptr<WKWebView> webView, std::string who)
    : webView_(std::move(webView)), who_(std::move(who)) {}

std::shared_ptr<ZVWebPageCover> ZVWebPageCover::create(UIView& host, std::shared_ptr<WKWebView> webView,
                                                       std::string who) {
    std::shared_ptr<ZVWebPageCover> cover(new ZVWebPageCover(std::move(webView), std::move(who)));
    cover->webView_->setHidden(true);
    cover->note_ = std::make_shared<ZVLoadingNote>();
    host.addSubview(cover->note_);

    auto& button = cover->reloadBtn_;
    button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setTitle(kReloadTitle, UIControlStateNormal);
    button->setTitleColor(ZVStyle::blue(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
    button->layer()->setBorderWidth(1);
    button->layer()->setBorderColor(ZVStyle::blue());
    button->layer()->setCornerRadius(kReloadHeight / 2);
    button->setAccessibilityIdentifier("web_reload");
    button->setHidden(true);
    // The cover owns the button and the button owns this action, so a strong pointer here would
    // keep both alive for good.
    std::weak_ptr<ZVWebPageCover> weak = cover;
    button->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->reload();
    });
    host.addSubview(button);
    return cover;
}

void ZVWebPageCover::load(const std::string& url, const std::string& name) {
    url_ = url;
    name_ = name;
    // Clearing reached_ makes a later reload request the new address instead of refreshing a page
    // left from the previous one.
    committed_ = reached_ = false;
    webView_->setHidden(true);
    reloadBtn_->setHidden(true);
    note_->showLoading();
    if (auto address = NSURL::URLWithString(url)) webView_->loadRequest(NSURLRequest::requestWithURL(*address));
    else {
        NSLog("%s: not an address, nothing loads", who_.c_str());
        note_->showFailed();
    }
}

void ZVWebPageCover::reload() {
    auto address = NSURL::URLWithString(url_);
    if (!address) return;  // nothing would ever load
    // reached_ is left as it is: if a page had committed, the web view refreshes the page it is
    // on, even one the player got to through links.
    committed_ = false;
    webView_->setHidden(true);
    reloadBtn_->setHidden(true);
    note_->showLoading();
    // The page the player had reached from this address, else the address
    // itself: a page committed before it (another address the web view
    // showed) is not the one asked for.
    if (reached_ && webView_->committedURL()) webView_->reload();
    else webView_->loadRequest(NSURLRequest::requestWithURL(*address));
}

void ZVWebPageCover::reloadIfFailed() {
    // offerReload shows the button, and load, reload and didCommit hide it, so a visible button
    // means the last attempt failed or the process ended.
    if (!reloadBtn_->isHidden()) reload();
}

void ZVWebPageCover::nothingLoads() {
    if (!committed_) note_->dismiss();
}

void ZVWebPageCover::layout() {
    // The note is placed first because the button is derived from it: a note centred at x = 150
    // puts the 100 wide button at x = 100.
    note_->centreIn(webView_->frame());
    CGRect note = note_->frame();
    reloadBtn_->setFrame(CGRect(note.midX() - kReloadWidth / 2, note.maxY() + kReloadGap, kReloadWidth, kReloadHeight));
}

void ZVWebPageCover::didCommit() {
    reached_ = true;
    // Later commits, such as a followed link, stop here because the page already shows. After
    // reload or processEnded the flag is false, so the next commit uncovers the page again.
    if (std::exchange(committed_, true)) return;
    note_->dismiss();
    reloadBtn_->setHidden(true);
    webView_->setHidden(false);
}

void ZVWebPageCover::logFailure(const WKNavigationDelegate::Navigation& navigation, const Error& error) const {
    if (WKLoadWasStopped(error)) NSLog("%s: a load stopped for another", who_.c_str());
    else VLLogWarn("加载失败 %s", WKDescribeLoadFailure(navigation, error).c_str());
}

void ZVWebPageCover::didFailProvisional(const WKNavigationDelegate::Navigation& navigation, const Error& error) {
    logFailure(navigation, error);
    // A load stopped for a newer one (or a refused link) leaves the note as it is.
    if (!committed_ && !WKLoadWasStopped(error)) offerReload(ZVLoadingNote::kFailed);
}

// Only logs: the page had already committed, so what it has drawn stays visible without a reload
// button.
void ZVWebPageCover::didFail(const WKNavigationDelegate::Navigation& navigation, const Error& error) {
    logFailure(navigation, error);
}

// The engine leaves the page white and still: the player is told, and may load it again.
void ZVWebPageCover::processEnded(WKContentProcessTermination reason) {
    VLLogWarn("%s: the content process of \"%s\" ended (%s): %s", who_.c_str(), name_.c_str(), describe(reason),
              url_.c_str());
    // Lets the next commit uncover the web view again; without this didCommit would return early
    // and the page would stay hidden.
    committed_ = false;
    webView_->setHidden(true);
    offerReload(kStoppedNote);
}

void ZVWebPageCover::offerReload(const char* text) {
    note_->setText(text);
    note_->setHidden(false);
    reloadBtn_->setHidden(false);
}
