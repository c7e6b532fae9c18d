#include "usercenter/screens/shell/ZVSuWebVC.h"

#include "logging/VLLog.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVExternal.h"
#include "usercenter/core/ZVScreenWindow.h"
#include "usercenter/screens/common/ZVColorExtension.h"
#include "usercenter/screens/shell/ZVSuTabBarVC.h"

namespace {
ZVSuWebVC::WebViewFactory& factory() {
    static ZVSuWebVC::WebViewFactory f;
    return f;
}

std::shared_ptr<UIButton> barButton(const std::string& image, const std::string& identifier) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRect(0, 0, ZVSuWebVC::kButtonSide, ZVSuWebVC::kButtonSide));
    button->setImage(ZVColor::sdkImageNamed(image), UIControlStateNormal);
    button->setAccessibilityIdentifier(identifier);
    return button;
}

constexpr double kReloadWidth = 100, kReloadHeight = 34, kReloadGap = 4;

}  // namespace

void ZVSuWebVC::setWebViewFactory(WebViewFactory f) { factory() = std::move(f); }

std::shared_ptr<WKWebView> ZVSuWebVC::makeWebView(const CGRect& frame, std::shared_ptr<WKWebViewConfiguration> configuration) {
    return factory() ? factory()(frame, std::move(configuration)) : WKWebView::create(frame, std::move(configuration));
}

const std::shared_ptr<UIButton>& ZVSuWebVC::backBtn() {
    if (!backBtn_) {
        backBtn_ = barButton("ZV_nav_back.png", "web_back");
        std::weak_ptr<ZVSuWebVC> weak = std::static_pointer_cast<ZVSuWebVC>(sharedController());
        backBtn_->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
            if (auto self = weak.lock()) self->goBack();
        });
    }
    return backBtn_;
}

const std::shared_ptr<UIButton>& ZVSuWebVC::moreBtn() {
    if (!moreBtn_) {
        moreBtn_ = barButton("zv_tab_webMore.png", "web_more");
        std::weak_ptr<ZVSuWebVC> weak = std::static_pointer_cast<ZVSuWebVC>(sharedController());
        moreBtn_->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
            if (auto self = weak.lock()) self->goToSafari();
        });
    }
    return moreBtn_;
}

void ZVSuWebVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    // A configuration of its own: the game's channels and scheme stay with the game.
    auto configuration = WKWebViewConfiguration::create();
    webView_ = makeWebView(view()->bounds(), configuration);
    webView_->setNavigationDelegate(std::static_pointer_cast<ZVSuWebVC>(sharedController()));
    webView_->setHidden(true);
    view()->addSubview(webView_);
    loadingNote_ = std::make_shared<ZVLoadingNote>();
    loadingNote_->showLoading();
    view()->addSubview(loadingNote_);
    makeReloadButton();
    _initUI();
}

void ZVSuWebVC::_initUI() {
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(backBtn()));
    navigationItem().setTitle(name);
    if (auto address = NSURL::URLWithString(url)) webView_->loadRequest(NSURLRequest::requestWithURL(*address));
    else {
        NSLog("ZVSuWebVC: not an address, nothing loads");
        loadingNote_->showFailed();
    }
    if (isShowMore) navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(moreBtn()));
}

void ZVSuWebVC::viewWillLayoutSubviews() {
    // Under the navigation bar, above the tab bar while it shows.
    auto& screen = UIScreen::mainScreen();
    CGRect b = view()->bounds();
    double top = navigationController() ? screen.navigationBarTop() : screen.statusBarHeight();
    auto tab = tabBarController();
    double bottom = tab && !tab->tabBar()->isHidden() ? screen.tabBarHeight() : screen.safeAreaInsets().bottom;
    webView_->setFrame(CGRect(0, top, b.width(), std::max(0.0, b.height() - top - bottom)));
    loadingNote_->centreIn(webView_->frame());
    CGRect note = loadingNote_->frame();
    reloadBtn_->setFrame(CGRect(note.midX() - kReloadWidth / 2, note.maxY() + kReloadGap, kReloadWidth, kReloadHeight));
}

void ZVSuWebVC::makeReloadButton() {
    reloadBtn_ = UIButton::buttonWithType(UIButtonType::Custom);
    reloadBtn_->setTitle(kReloadTitle, UIControlStateNormal);
    reloadBtn_->setTitleColor(ZVStyle::blue(), UIControlStateNormal);
    reloadBtn_->titleLabel()->setFont(UIFont::systemFontOfSize(14));
    reloadBtn_->layer()->setBorderWidth(1);
    reloadBtn_->layer()->setBorderColor(ZVStyle::blue());
    reloadBtn_->layer()->setCornerRadius(kReloadHeight / 2);
    reloadBtn_->setAccessibilityIdentifier("web_reload");
    reloadBtn_->setHidden(true);
    std::weak_ptr<ZVSuWebVC> weak = std::static_pointer_cast<ZVSuWebVC>(sharedController());
    reloadBtn_->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->reloadAfterProcessEnd();
    });
    view()->addSubview(reloadBtn_);
}

void ZVSuWebVC::goBack() {
    if (webView_ && webView_->canGoBack()) {
        webView_->goBack();
        return;
    }
    auto nav = navigationController();
    if (isShowSuperVc && nav) {
        nav->popViewControllerAnimated(true);
        return;
    }
    leaveWithoutHistory();
}

void ZVSuWebVC::leaveWithoutHistory() { ZVSuTabBarVC::closeContaining(*this); }

void ZVSuWebVC::goToSafari() {
    if (!ZVExternal::openURL(url)) NSLog("ZVSuWebVC: the page cannot be opened outside");
}

void ZVSuWebVC::webView_decidePolicyForNavigationAction_decisionHandler(WKWebView&, const WKNavigationAction& action,
                                                                       PolicyHandler decisionHandler) {
    if (action.request.URL.absoluteString().find(kBoxLinkMarker) == std::string::npos) {
        decisionHandler(WKNavigationActionPolicy::Allow);
        return;
    }
    ZVExternal::openURL(ShareVale::sharedInstance().iosWapBoxUrl);
    // A first page refused here is shown outside: nothing is loading.
    if (!committed_) loadingNote_->dismiss();
    decisionHandler(WKNavigationActionPolicy::Cancel);
}

void ZVSuWebVC::webView_didStartProvisionalNavigation(WKWebView&, const Navigation&) { NSLog("开始加载"); }

void ZVSuWebVC::webView_didCommitNavigation(WKWebView&, const Navigation&) {
    if (std::exchange(committed_, true)) return;
    loadingNote_->dismiss();
    reloadBtn_->setHidden(true);
    webView_->setHidden(false);
}

void ZVSuWebVC::webView_didFailProvisionalNavigation_withError(WKWebView&, const Navigation& navigation,
                                                            const Error& error) {
    VLLogWarn("加载失败 %s", WKDescribeLoadFailure(navigation, error).c_str());
    if (!committed_ && !WKLoadWasStopped(error)) loadingNote_->showFailed();
}

void ZVSuWebVC::webView_didFailNavigation_withError(WKWebView&, const Navigation& navigation, const Error& error) {
    VLLogWarn("加载失败 %s", WKDescribeLoadFailure(navigation, error).c_str());
}

// The engine leaves the page white and still: the player is told, and may load it again.
void ZVSuWebVC::webViewWebContentProcessDidTerminate(WKWebView&, WKContentProcessTermination reason) {
    VLLogWarn("ZVSuWebVC: the content process of \"%s\" ended (%s): %s", name.c_str(), describe(reason),
              url.c_str());
    committed_ = false;
    webView_->setHidden(true);
    loadingNote_->setText(kStoppedNote);
    loadingNote_->setHidden(false);
    reloadBtn_->setHidden(false);
}

void ZVSuWebVC::reloadAfterProcessEnd() {
    reloadBtn_->setHidden(true);
    loadingNote_->showLoading();
    // The page the player had reached, else the first one.
    if (webView_->committedURL()) webView_->reload();
    else if (auto address = NSURL::URLWithString(url)) webView_->loadRequest(NSURLRequest::requestWithURL(*address));
    else loadingNote_->showFailed();
}
