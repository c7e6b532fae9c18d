/*
 * Shows one web address with its navigation buttons and keeps a cover in step with the loading.
 * viewDidLoad makes the web view, then the cover over it, and then starts the load; from there the
 * delegate callbacks pass commits, failures and an ended process on to the cover. Leaving goes
 * through goBack(), which tries the page's history, then the stack, then the enclosing user
 * centre. The web view factory is one setting shared by all pages.
 */
#include "usercenter/screens/shell/ZVSuWebVC.h"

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
// A static inside the function is built at first use, so it is ready whatever the order in which
// other statics are initialised. It starts empty, and makeWebView() then uses WKWebView::create.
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
}  // namespace

void ZVSuWebVC::setWebViewFactory(WebViewFactory f) { factory() = std::move(f); }

std::shared_ptr<WKWebView> ZVSuWebVC::makeWebView(const CGRect& frame, std::shared_ptr<WKWebViewConfiguration> configuration) {
    return factory() ? factory()(frame, std::move(configuration)) : WKWebView::create(frame, std::move(configuration));
}

// Made on the first call and kept. The button belongs to this controller, so its action holds the
// controller weakly; a strong reference would form a cycle.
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
    // The delegate is in place before _initUI() starts the load, so that even the first request
    // passes the link check.
    webView_->setNavigationDelegate(std::static_pointer_cast<ZVSuWebVC>(sharedController()));
    view()->addSubview(webView_);
    cover_ = ZVWebPageCover::create(*view(), webView_, "ZVSuWebVC");
    _initUI();
}

void ZVSuWebVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (cover_) cover_->reloadIfFailed();
}

void ZVSuWebVC::_initUI() {
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withCustomView(backBtn()));
    navigationItem().setTitle(name);
    cover_->load(url, name);
    // isShowMore is looked at only here, so setting it after the view has loaded adds no button.
    if (isShowMore) navigationItem().setRightBarButtonItem(UIBarButtonItem::withCustomView(moreBtn()));
}

void ZVSuWebVC::viewWillLayoutSubviews() {
    // Under the navigation bar, above the tab bar while it shows.
    auto& screen = UIScreen::mainScreen();
    CGRect b = view()->bounds();
    double top = navigationController() ? screen.navigationBarTop() : screen.statusBarHeight();
    auto tab = tabBarController();
    // A hidden tab bar takes no room, so only the safe area's bottom is left free. With a height
    // of 812, a top of 88 and a bottom of 83 the page gets 641; the maximum below keeps a very
    // short view from a negative height.
    double bottom = tab && !tab->tabBar()->isHidden() ? screen.tabBarHeight() : screen.safeAreaInsets().bottom;
    webView_->setFrame(CGRect(0, top, b.width(), std::max(0.0, b.height() - top - bottom)));
    cover_->layout();
}

void ZVSuWebVC::goBack() {
    if (webView_ && webView_->canGoBack()) {
        webView_->goBack();
        return;
    }
    auto nav = navigationController();
    // Without a navigation controller isShowSuperVc has no stack to pop, and the call falls
    // through to the last step.
    if (isShowSuperVc && nav) {
        nav->popViewControllerAnimated(true);
        return;
    }
    leaveWithoutHistory();
}

void ZVSuWebVC::leaveWithoutHistory() { ZVSuTabBarVC::closeContaining(*this); }

// Opens the address the page was given, not one reached by following links inside it.
void ZVSuWebVC::goToSafari() {
    if (!ZVExternal::openURL(url)) NSLog("ZVSuWebVC: the page cannot be opened outside");
}

void ZVSuWebVC::webView_decidePolicyForNavigationAction_decisionHandler(WKWebView&, const WKNavigationAction& action,
                                                                       PolicyHandler decisionHandler) {
    // The marker is searched for in the whole address, so one inside a query value is caught as
    // well. Each path calls the decision handler exactly once, as WebKit requires.
    if (action.request.URL.absoluteString().find(kBoxLinkMarker) == std::string::npos) {
        decisionHandler(WKNavigationActionPolicy::Allow);
        return;
    }
    ZVExternal::openURL(ShareVale::sharedInstance().iosWapBoxUrl);
    // A first page refused here is shown outside: nothing is loading.
    cover_->nothingLoads();
    decisionHandler(WKNavigationActionPolicy::Cancel);
}

void ZVSuWebVC::webView_didStartProvisionalNavigation(WKWebView&, const Navigation&) { NSLog("开始加载"); }

// These callbacks use cover_ unchecked: viewDidLoad creates it before the first load starts.
void ZVSuWebVC::webView_didCommitNavigation(WKWebView&, const Navigation&) { cover_->didCommit(); }

void ZVSuWebVC::webView_didFailProvisionalNavigation_withError(WKWebView&, const Navigation& navigation,
                                                            const Error& error) {
    cover_->didFailProvisional(navigation, error);
}

void ZVSuWebVC::webView_didFailNavigation_withError(WKWebView&, const Navigation& navigation, const Error& error) {
    cover_->didFail(navigation, error);
}

void ZVSuWebVC::webViewWebContentProcessDidTerminate(WKWebView&, WKContentProcessTermination reason) {
    cover_->processEnded(reason);
}
