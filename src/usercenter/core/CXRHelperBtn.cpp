/*
 * Runs the floating button over the game, the user centre it opens, and the play time reports made
 * while a player is logged in. The button lives in a window of its own, whose visibility is worked
 * out afresh from the wanted flag and from what other windows present. A tap opens the user centre
 * in a second window, whose blocks lead either back to the button or to logout. The online timer
 * started by attachLogin can also end in that logout, once the server says the day's time is used
 * up.
 */
#include "usercenter/core/CXRHelperBtn.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/graphics/CGPath.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScreen.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/URLEncode.h"
#include "usercenter/core/ZVLoginAPI.h"
#include "usercenter/core/ZVUserCentre.h"

namespace {

// A screen-sized window that lets every touch through except those on its
// subviews' own subviews (the button), so the game underneath stays usable.
class PassThroughWindow : public UIWindow {
public:
    using UIWindow::UIWindow;
    std::shared_ptr<UIView> hitTest(CGPoint p, UIEvent* e) override {
        auto hit = UIWindow::hitTest(p, e);
        if (!hit || hit.get() == this) return nullptr;
        // isViewLoaded() is asked first so that a hit test does not itself load the view.
        if (auto root = rootViewController(); root && root->isViewLoaded() && hit == root->view()) return nullptr;
        return hit;
    }
};

}  // namespace

std::shared_ptr<CXRHelperBtn> CXRHelperBtn::sharedButton() {
    // Built once, on first use. The pointer is on the heap and not deleted, so the button is not
    // destroyed at exit while its window and observer still refer to it.
    static auto* button = new std::shared_ptr<CXRHelperBtn>([] {
        auto b = std::make_shared<CXRHelperBtn>();
        if (auto image = URLEncode::sdkImageNamed("ZV_float")) b->setImage(image, UIControlStateNormal);
        auto window = std::make_shared<PassThroughWindow>(UIScreen::mainScreen().bounds());
        window->setOpaque(false);
        window->setBackgroundColor(UIColor::clearColor());
        window->setWindowLevel(kWindowLevel);
        auto root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        root->view()->setBackgroundColor(UIColor::clearColor());
        root->view()->setOpaque(false);
        root->view()->addSubview(b);
        // It starts half tucked behind the left edge, covering only the page's margin; a drag brings it out.
        b->setFrame(CGRect(-kSide / 2, UIScreen::mainScreen().bounds().height() / 3, kSide, kSide));
        // The button owns its window. This has to be set before the observer below is registered,
        // since placeWindow() uses it unchecked.
        b->buttonWindow_ = window;
        std::weak_ptr<CXRHelperBtn> weak = b;
        b->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
            if (auto self = weak.lock()) self->doShowHelperVC();
        });
        auto pan = std::make_shared<UIPanGestureRecognizer>();
        pan->addTarget(b, &CXRHelperBtn::dragged);
        b->addGestureRecognizer(pan);
        b->setHidden(true);
        // Screens and alerts come and go without telling the button, so each change in
        // presentations works out the window's visibility again.
        NSNotificationCenter::defaultCenter().addObserver(
            b.get(), UIViewControllerPresentationsDidChangeNotification, nullptr, [weak](const NSNotification&) {
                if (auto self = weak.lock()) self->placeWindow();
            });
        return b;
    }());
    return *button;
}

// Walks the chain of presented controllers in each window below the button's level. One that does
// not fade in counts as a full screen; fading ones, as alerts may be, leave the button in place.
bool CXRHelperBtn::gameScreenShown() {
    for (auto& w : UIApplication::sharedApplication().windows()) {
        if (w->windowLevel() >= kWindowLevel || !w->rootViewController()) continue;
        for (auto vc = w->rootViewController()->presentedViewController(); vc; vc = vc->presentedViewController())
            if (!vc->fadesWhenPresented()) return true;
    }
    return false;
}

// The counterpart for windows above the button's level: only visible ones count, and only if an
// alert is somewhere in their chain.
bool CXRHelperBtn::messageShownAbove() {
    for (auto& w : UIApplication::sharedApplication().windows()) {
        if (w->windowLevel() <= kWindowLevel || w->isHidden() || !w->rootViewController()) continue;
        for (auto vc = w->rootViewController()->presentedViewController(); vc; vc = vc->presentedViewController())
            if (dynamic_cast<UIAlertController*>(vc.get())) return true;
    }
    return false;
}

// The window shows only if it is wanted and neither check objects. The button's own hidden flag is
// separate, and both must allow it before the player sees anything.
void CXRHelperBtn::placeWindow() { buttonWindow_->setHidden(!wanted_ || gameScreenShown() || messageShownAbove()); }

CXRHelperBtn::CXRHelperBtn() {
    setAccessibilityIdentifier("helper_button");
    setOpaque(false);
}

void CXRHelperBtn::drawRect(CGContext& ctx, const CGRect& rect) {
    if (!currentImage()) {
        // Without the SDK bundle's image: a blue disc with a white ring.
        CGRect b = bounds();
        ctx.setFillColor(UIColor::fromRGB(0x4988FD, 0.9));
        ctx.fillEllipseInRect(b.insetBy(2, 2));
        ctx.setStrokeColor(UIColor::whiteColor());
        ctx.setLineWidth(3);
        CGPath ring;
        ring.addEllipseInRect(b.insetBy(14, 14));
        ctx.strokePath(ring);
    }
    UIButton::drawRect(ctx, rect);
}

void CXRHelperBtn::show() {
    auto b = sharedButton();
    // Set before placeWindow(), which reads it. If a game screen is up, the window stays hidden
    // and appears when that screen's closing is announced.
    b->wanted_ = true;
    b->setHidden(false);
    if (auto sv = b->superview()) sv->bringSubviewToFront(b);
    b->placeWindow();
}

void CXRHelperBtn::hide() {
    auto b = sharedButton();
    b->wanted_ = false;
    b->setHidden(true);
    b->placeWindow();
}

void CXRHelperBtn::attachLogin(LoginFailure failure) {
    loginFailure_ = std::move(failure);
    // A new login may be told of the time limit again.
    limitShown_ = false;
    startOnlineTimer();
}

void CXRHelperBtn::startOnlineTimer() {
    // Stopping first keeps a repeated login from leaving two timers that would both report.
    stopOnlineTimer();
    timer_ = DispatchTimer::create(DispatchQueue::main());
    auto interval = std::chrono::nanoseconds(int64_t(kOnlineReportSeconds * 1e9));
    // The first report comes after one full interval, not at once, because it stands for time
    // already played.
    timer_->schedule(interval, interval);
    // The button owns the timer and the timer its handler, so a strong reference here would keep
    // all of them alive.
    std::weak_ptr<CXRHelperBtn> weak = std::static_pointer_cast<CXRHelperBtn>(sharedView());
    timer_->setEventHandler([weak] {
        if (auto self = weak.lock()) self->onlineTimerFired();
    });
    timer_->resume();
}

void CXRHelperBtn::stopOnlineTimer() {
    if (!timer_) return;
    timer_->cancel();
    timer_.reset();
}

void CXRHelperBtn::onlineTimerFired() {
    // The timer keeps running while nobody is logged in, but those ticks report nothing.
    if (!ShareVale::sharedInstance().isLogin) return;
    std::weak_ptr<CXRHelperBtn> weak = std::static_pointer_cast<CXRHelperBtn>(sharedView());
    ZVLoginAPI::reportOnlineTime(int64_t(kOnlineReportSeconds), [weak](const Value& reply) {
        auto self = weak.lock();
        // The reply comes later: by then a logout may have stopped the timer, or an earlier reply
        // may have shown the message.
        if (!self || !self->timer_ || self->limitShown_) return;
        if (ZVReplyStatus(reply) != kPlayTimeOverStatus) return;
        // The day's play time is used up: tell the player, then log out.
        self->limitShown_ = true;
        // No more time is reported while the message waits for its tap, which then logs out.
        self->stopOnlineTimer();
        std::string text = ZVReplyMessage(reply, "您今日的游戏时间已用完");
        auto alert = std::make_shared<UIAlertView>("温馨提示", text);
        alert->addButtonWithTitle("确定");
        alert->clickBlock = [weak](long) {
            if (auto s = weak.lock()) s->logoutFromUserCentre();
        };
        alert->show();
    });
}

void CXRHelperBtn::doShowHelperVC() {
    // window_ doubles as the open flag. The controller is made before the window, so a failure
    // leaves nothing on screen and the button usable.
    if (window_) return;  // already open
    auto centre = ZVMakeUserCentreController();
    if (!centre) return;
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window->setBackgroundColor(UIColor::whiteColor());
    window->setRootViewController(std::make_shared<UIViewController>());
    window->setWindowLevel(UIWindowLevelStatusBar + 1);
    window->makeKeyAndVisible();
    window_ = window;
    // Hides only the button and leaves the wanted flag, so placeWindow() may still show the
    // window, but with nothing in it until show() is called.
    setHidden(true);

    centre->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    auto* host = dynamic_cast<ZVUserCentreController*>(centre.get());
    std::weak_ptr<CXRHelperBtn> weak = std::static_pointer_cast<CXRHelperBtn>(sharedView());
    host->setLogoutBlock([weak] {
        if (auto self = weak.lock()) self->logoutFromUserCentre();
    });
    host->setBackBlock([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The button was hidden on opening, so it has to be shown again here, unless isHideSuspend
        // asks for it to stay away.
        self->destoryWindow();
        if (!ShareVale::sharedInstance().isHideSuspend) CXRHelperBtn::show();
    });
    window->rootViewController()->presentViewController(centre, false);
}

void CXRHelperBtn::logoutFromUserCentre() {
    // Calls a copy, so the function stays alive even if the callback replaces loginFailure_
    // through attachLogin. The member is kept and reports the next logout as well.
    auto failure = loginFailure_;
    if (failure) failure(-9, "注销");
    stopOnlineTimer();
    destoryWindow();
    // The player is logged out for the SDK too: the server hears of it and
    // the next start does not log in by itself.
    auto& share = ShareVale::sharedInstance();
    // The name and token are read before endLogin() closes the login they belong to. Without a
    // login there is nothing to report.
    if (share.isLogin) ZVLoginAPI::reportLogout(share.userName(), share.token());
    share.endLogin();
    CXRHelperBtn::hide();
}

// Does nothing when no user centre is open, as in a logout from the time limit message.
void CXRHelperBtn::destoryWindow() {
    auto window = window_;
    if (!window) return;
    // Cleared before the animation, so the user centre can be opened again during the fade. The
    // blocks hold the old window until it has been emptied and hidden.
    window_.reset();
    UIView::animateWithDuration(
        0.3, [window] { window->setBackgroundColor(UIColor::clearColor()); },
        [window](bool) {
            auto root = window->rootViewController();
            if (root) root->removeFromParentViewController();
            window->setRootViewController(nullptr);
            window->setHidden(true);
        });
}

void CXRHelperBtn::dragged(UIPanGestureRecognizer* pan) {
    if (!pan) return;
    auto sv = superview();
    if (!sv) return;
    switch (pan->state()) {
    // The translation is counted from the start of the drag, so it is added to this fixed point;
    // adding it to the moving centre would count earlier steps again.
    case UIGestureRecognizerState::Began: dragStart_ = center(); break;
    case UIGestureRecognizerState::Changed: {
        CGPoint t = pan->translationInView(sv.get());
        setCenter({dragStart_.x + t.x, dragStart_.y + t.y});
        break;
    }
    case UIGestureRecognizerState::Ended:
    case UIGestureRecognizerState::Cancelled: settleAtEdge(); break;
    default: break;
    }
}

// Moves the button fully inside the nearer side edge and keeps it clear of the safe area's top and
// bottom. If kSide were 50, in a 400 by 800 area with a top inset of 40, a release at (150, 10)
// would settle at (25, 65). The area must be at least kSide high between the insets, since
// std::clamp needs its bounds in order.
void CXRHelperBtn::settleAtEdge() {
    auto sv = superview();
    if (!sv) return;
    CGRect area = sv->bounds();
    UIEdgeInsets safe = UIScreen::mainScreen().safeAreaInsets();
    double half = kSide / 2;
    double x = center().x < area.midX() ? half : area.width() - half;
    double y = std::clamp(center().y, safe.top + half, area.height() - safe.bottom - half);
    auto self = sharedView();
    UIView::animateWithDuration(0.2, [self, x, y] { self->setCenter({x, y}); });
}
