/*
 * Shows a web page in a panel that takes its parent's bounds, under a bar with a back button, a
 * title and an optional button for the outside browser. The panel is the web view's navigation
 * delegate but keeps no loading state: it passes commits, failures and process ends to cover_,
 * which switches between page, note and reload button. Call setName before setUrl, because the
 * load takes the name as it stands then.
 */
#include "usercenter/screens/panels/ZVLoginWebView.h"

#include "platform/foundation/PlatformLog.h"
#include "usercenter/core/URLEncode.h"
#include "usercenter/core/ZVExternal.h"
#include "usercenter/screens/common/ZVColorExtension.h"
#include "usercenter/screens/shell/ZVSuWebVC.h"

std::shared_ptr<ZVLoginWebView> ZVLoginWebView::fromNib() {
    // The view is owned by a shared_ptr before the setup runs, because awakeFromNib takes pointers
    // to itself from sharedView(), which a constructor could not do.
    auto v = std::make_shared<ZVLoginWebView>();
    v->awakeFromNib();
    return v;
}

void ZVLoginWebView::awakeFromNib() {
    setBackgroundColor(UIColor::whiteColor());
    setClipsToBounds(true);
    setAccessibilityIdentifier("login_web");
    auto barButton = [this](const std::string& image) {
        auto b = UIButton::buttonWithType(UIButtonType::Custom);
        b->setImage(ZVColor::sdkImageNamed(image), UIControlStateNormal);
        addSubview(b);
        return b;
    };
    backBtn = barButton("ZV_nav_back.png");
    moreBtn = barButton("zv_tab_webMore.png");
    moreBtn->setHidden(true);
    titleL = std::make_shared<UILabel>();
    titleL->setFont(UIFont::systemFontOfSize(16, UIFontWeight::Medium));
    titleL->setTextAlignment(NSTextAlignment::Center);
    addSubview(titleL);
    // The size of 300 by 300 is provisional; layoutSubviews sets the real frame.
    webView = ZVSuWebVC::makeWebView(CGRect(0, kBarHeight, 300, 300), WKWebViewConfiguration::create());
    // Not opaque: the panel's white shows until the page paints.
    webView->setOpaque(false);
    webView->setNavigationDelegate(std::static_pointer_cast<ZVLoginWebView>(sharedView()));
    addSubview(webView);
    // Created after the web view was added, so that the note and the reload button, added to this
    // same view, lie above it.
    cover_ = ZVWebPageCover::create(*this, webView, "ZVLoginWebView");
    // The same objects the cover works with, not copies: changing them here changes what the cover
    // shows.
    loadingNote = cover_->note();
    reloadBtn = cover_->reloadButton();

    std::weak_ptr<ZVLoginWebView> weak = std::static_pointer_cast<ZVLoginWebView>(sharedView());
    backBtn->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->goBack();
    });
    moreBtn->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->doMoreBtnClick();
    });
}

void ZVLoginWebView::setUrl(const std::string& url) {
    url_ = url;
    cover_->load(url, name_);
    // Needs url_ already set. setIsShowMore tests the same two conditions, so the two setters can
    // be called in either order.
    moreBtn->setHidden(!isShowMore_ || !URLEncode::isURL(url_));
}

void ZVLoginWebView::setIsShowMore(bool show) {
    isShowMore_ = show;
    // Only an address the outside browser can take is offered to it.
    moreBtn->setHidden(!show || !URLEncode::isURL(url_));
}

void ZVLoginWebView::setName(const std::string& name) {
    name_ = name;
    titleL->setText(name);
}

// Closes the whole panel; it does not step back through the pages visited in the web view.
void ZVLoginWebView::goBack() { removeFromSuperview(); }

void ZVLoginWebView::doMoreBtnClick() {
    // Tested again because the method can be called without the button, whose hiding is the other
    // guard.
    if (URLEncode::isURL(url_)) ZVExternal::openURL(url_);
}

void ZVLoginWebView::didMoveToSuperview() {
    // The call also comes on removal, when there is no parent; the frame then stays as it was.
    if (auto parent = superview()) setFrame(parent->bounds());
}

void ZVLoginWebView::layoutSubviews() {
    UIView::layoutSubviews();
    double w = bounds().width(), h = bounds().height();
    backBtn->setFrame(CGRect(8, (kBarHeight - 25) / 2, 25, 25));
    // 25 wide plus a margin of 8: at w = 320 it spans 287 to 312. The title keeps 44 free on both
    // sides and so stays centred.
    moreBtn->setFrame(CGRect(w - 33, (kBarHeight - 25) / 2, 25, 25));
    titleL->setFrame(CGRect(44, 0, std::max(0.0, w - 88), kBarHeight));
    // The height is held at 0 or more, for a panel lower than its bar or not yet sized.
    webView->setFrame(CGRect(0, kBarHeight, w, std::max(0.0, h - kBarHeight)));
    // Must follow the web view's setFrame, since the cover places note and button from that frame.
    cover_->layout();
}

// Only logs: load and reload have already put up the loading note, and a link followed from a
// visible page needs none.
void ZVLoginWebView::webView_didStartProvisionalNavigation(WKWebView&, const Navigation&) { NSLog("开始加载"); }

void ZVLoginWebView::webView_didCommitNavigation(WKWebView&, const Navigation&) { cover_->didCommit(); }

void ZVLoginWebView::webView_didFailProvisionalNavigation_withError(WKWebView&, const Navigation& navigation,
                                                                    const Error& error) {
    cover_->didFailProvisional(navigation, error);
}

void ZVLoginWebView::webView_didFailNavigation_withError(WKWebView&, const Navigation& navigation, const Error& error) {
    cover_->didFail(navigation, error);
}

void ZVLoginWebView::webViewWebContentProcessDidTerminate(WKWebView&, WKContentProcessTermination reason) {
    cover_->processEnded(reason);
}
