/*
 * Shows the login card and takes a login from the typed or saved credentials to the caller's
 * success block. A request goes through send; its reply passes loggedIn, which may put a real-name
 * check in between, then finish, which may wait for the game's verdict, and last stand, which
 * saves the login and closes the window. busy_ holds off further logins while one is under way,
 * pending_ marks a login awaiting the game, and finished_ makes late replies harmless once the
 * window is closed. A failed login leaves the card up for another try.
 */
#include "usercenter/core/ZVLoginVC.h"

#include "logging/VLLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Redact.h"
#include "platform/ui/UIKeyboard.h"
#include "ui/ZVProgressHUD.h"
#include "usercenter/core/CXRMessage.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/URLEncode.h"
#include "usercenter/core/ZVApi.h"
#include "usercenter/core/ZVLoginAPI.h"
#include "usercenter/core/ZVLoginPanels.h"
#include "usercenter/core/ZVScreenWindow.h"

namespace {
constexpr double kPanelWidth = 315;
constexpr double kPanelHeight = 300;
// Weak, so that it finds the open login without keeping it alive; once the controller is gone,
// current() gives nullptr.
std::weak_ptr<ZVLoginVC> onScreen;
}  // namespace

std::shared_ptr<ZVLoginVC> ZVLoginVC::current() { return onScreen.lock(); }

std::shared_ptr<ZVLoginVC> ZVLoginVC::present(Success success, Failure failure, HandOn handOn) {
    // A second call while the card is up reuses it. The new blocks replace the earlier ones, which
    // are dropped without being run, and a request already under way reports to the new ones.
    if (auto open = current()) {
        open->setBlocks(std::move(success), std::move(failure), std::move(handOn));
        if (open->window_) open->window_->makeKeyAndVisible();
        return open;
    }
    auto vc = std::make_shared<ZVLoginVC>(std::move(success), std::move(failure), std::move(handOn));
    vc->window_ = ZVOpenScreenWindow(vc);
    onScreen = vc;
    return vc;
}

ZVLoginVC::ZVLoginVC(Success success, Failure failure, HandOn handOn) {
    setBlocks(std::move(success), std::move(failure), std::move(handOn));
}

// Covers a controller destroyed without closeWindow, which removes the observers itself. The
// notification centre knows them by this address, so they must not outlast the object.
ZVLoginVC::~ZVLoginVC() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void ZVLoginVC::setBlocks(Success success, Failure failure, HandOn handOn) {
    success_ = std::move(success);
    failure_ = std::move(failure);
    handOn_ = std::move(handOn);
}

void ZVLoginVC::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    v->setOpaque(false);
    CGRect screen = v->bounds();
    // Centred in the view: on 800 by 600 the card's origin is (242.5, 150). The four flexible
    // margins set below keep it centred when the view changes size.
    panel_ = std::make_shared<UIView>(
        CGRect((screen.width() - kPanelWidth) / 2, (screen.height() - kPanelHeight) / 2, kPanelWidth, kPanelHeight));
    panel_->setBackgroundColor(UIColor::whiteColor());
    panel_->layer()->setCornerRadius(10);
    panel_->setClipsToBounds(true);
    panel_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    panel_->setAccessibilityIdentifier("login_panel");
    v->addSubview(panel_);

    auto title = std::make_shared<UILabel>(CGRect(0, 16, kPanelWidth, 30));
    title->setText("账号登录");
    title->setFont(UIFont::systemFontOfSize(20, UIFontWeight::Semibold));
    title->setTextAlignment(NSTextAlignment::Center);
    title->setTextColor(UIColor::fromRGB(0x222222));
    panel_->addSubview(title);

    closeButton_ = ZVStyle::closeButton();
    closeButton_->setFrame(CGRect(kPanelWidth - 50, 0, 50, 50));
    closeButton_->setAccessibilityIdentifier("login_close");
    panel_->addSubview(closeButton_);

    account_ = ZVStyle::field("请输入账号", CGRect(24, 66, kPanelWidth - 48, 44), 12);
    account_->setAccessibilityIdentifier("login_account");
    account_->returnKeyType = UIReturnKeyType::Next;
    account_->setText(ShareVale::sharedInstance().userName());
    panel_->addSubview(account_);

    password_ = ZVStyle::field("请输入密码", CGRect(24, 122, kPanelWidth - 48, 44), 12);
    password_->setAccessibilityIdentifier("login_password");
    password_->setSecureTextEntry(true);
    password_->returnKeyType = UIReturnKeyType::Go;
    panel_->addSubview(password_);

    forgetButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    forgetButton_->setTitle("忘记密码", UIControlStateNormal);
    forgetButton_->setTitleColor(ZVStyle::blue(), UIControlStateNormal);
    forgetButton_->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    // Spans 227 to 291, ending flush with the fields above (24 + 267). The note to its left is 195
    // wide and ends at 219, which leaves the gap of 8.
    forgetButton_->setFrame(CGRect(kPanelWidth - 24 - 64, 170, 64, 24));
    forgetButton_->setAccessibilityIdentifier("login_forget");
    panel_->addSubview(forgetButton_);

    // Beside "忘记密码", left of it.
    autoLoginNote_ = std::make_shared<UILabel>(CGRect(24, 170, kPanelWidth - 48 - 64 - 8, 24));
    autoLoginNote_->setFont(UIFont::systemFontOfSize(12));
    autoLoginNote_->setTextColor(UIColor::fromRGB(0xFF4D4F));
    autoLoginNote_->adjustsFontSizeToFitWidth = true;
    autoLoginNote_->minimumScaleFactor = 0.75;
    autoLoginNote_->setAccessibilityIdentifier("login_auto_note");
    autoLoginNote_->setHidden(true);
    panel_->addSubview(autoLoginNote_);

    loginButton_ = ZVStyle::actionButton("登录");
    loginButton_->setFrame(CGRect(24, 200, kPanelWidth - 48, 44));
    loginButton_->setAccessibilityIdentifier("login_submit");
    panel_->addSubview(loginButton_);
    buildTerms();

    // The controller owns these buttons and the buttons own their blocks, so a strong capture
    // would form a cycle and the controller would never be freed.
    std::weak_ptr<ZVLoginVC> weak = std::static_pointer_cast<ZVLoginVC>(sharedController());
    forgetButton_->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        auto self = weak.lock();
        if (auto panels = self ? self->panels() : nullptr) panels->showForgetPassword(self->view());
    });
    loginButton_->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->doLogin();
    });
    closeButton_->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->cancel();
    });
    // Return: from the account to the password, and from there the login.
    account_->addAction(UIControlEventEditingDidEndOnExit, [weak](UIControl&) {
        if (auto self = weak.lock()) self->password_->becomeFirstResponder();
    });
    password_->addAction(UIControlEventEditingDidEndOnExit, [weak](UIControl&) {
        if (auto self = weak.lock()) self->doLogin();
    });
    auto& centre = NSNotificationCenter::defaultCenter();
    centre.addObserver(this, UIKeyboardWillShowNotification, nullptr, [weak](const NSNotification& n) {
        if (auto self = weak.lock()) self->keyboardWillChange(n.userInfo, true);
    });
    centre.addObserver(this, UIKeyboardWillHideNotification, nullptr, [weak](const NSNotification& n) {
        if (auto self = weak.lock()) self->keyboardWillChange(n.userInfo, false);
    });
    // The account comes with the notice, kept nowhere until its login stands.
    NSNotificationCenter::defaultCenter().addObserver(this, kSendQuickLoginNotification, nullptr,
                                                      [weak](const NSNotification& n) {
                                                          auto self = weak.lock();
                                                          // A notice that comes while a request is out still
                                                          // fills both fields, but doLogin then returns at
                                                          // once on busy_, so no second request is sent.
                                                          if (!self || self->finished_) return;
                                                          self->account_->setText(n.userInfo.text(kQuickLoginAccountKey));
                                                          self->password_->setText(ShareVale::sharedInstance().password());
                                                          self->doLogin();
                                                      });
}

void ZVLoginVC::buildTerms() {
    // "登录即表示您同意《用户协议》和《隐私政策》", the two titles links, centred.
    auto font = UIFont::systemFontOfSize(12);
    auto text = [&](const std::string& t) {
        auto l = std::make_shared<UILabel>();
        l->setText(t);
        l->setFont(font);
        l->setTextColor(ZVStyle::textGray());
        l->sizeToFit();
        return std::static_pointer_cast<UIView>(l);
    };
    auto link = [&](const std::string& t, const std::string& page, const char* identifier) {
        auto b = UIButton::buttonWithType(UIButtonType::Custom);
        b->setTitle(t, UIControlStateNormal);
        b->setTitleColor(ZVStyle::blue(), UIControlStateNormal);
        b->titleLabel()->setFont(font);
        b->setAccessibilityIdentifier(identifier);
        b->sizeToFit();
        std::weak_ptr<ZVLoginVC> weak = std::static_pointer_cast<ZVLoginVC>(sharedController());
        // The title and page are captured by value, as the lambda's reference parameters are gone
        // by the time of a tap. The base address is read at the tap, not when the card is built.
        b->addAction(UIControlEventTouchUpInside, [weak, t, page](UIControl&) {
            auto self = weak.lock();
            if (auto panels = self ? self->panels() : nullptr) panels->showWebPage(self->panel_, t, ZVApi::baseURL() + page);
        });
        return b;
    };
    agreementButton_ = link("《用户协议》", ZVApi::kAgreementPage, "login_agreement");
    privacyButton_ = link("《隐私政策》", ZVApi::kPrivacyPage, "login_privacy");
    std::vector<std::shared_ptr<UIView>> parts{text("登录即表示您同意"), agreementButton_, text("和"), privacyButton_};
    // The sizes are summed first, since the start of the line depends on all four parts: a total
    // of 255 starts at (315 - 255) / 2 = 30 and leaves 30 on the right.
    double width = 0;
    for (auto& p : parts) width += p->frame().width();
    double x = (kPanelWidth - width) / 2;
    for (auto& p : parts) {
        p->setFrame(CGRect(x, 258, p->frame().width(), 28));
        x += p->frame().width();
        panel_->addSubview(p);
    }
}

ZVLoginPanels* ZVLoginVC::panels() {
    // Made at first need and then kept. While none can be made, each call tries again. The pointer
    // returned stays owned by panels_, so callers must not hold on to it.
    if (!panels_) panels_ = ZVMakeLoginPanels();
    return panels_.get();
}

void ZVLoginVC::loggedIn(const LoginResult& result) {
    // The login carries its account from the reply on: a real-name check
    // asked before it stands is that account's, not the kept one's, and
    // nothing of it is written yet.
    auto login = std::make_shared<LoginResult>(result);
    login->userName = loginName_;
    // The order matters: panels() is asked only when verification is needed, and asking it fills
    // panels_, which is used directly below. Without panels the login goes on unverified.
    if (!ZVLoginNeedsRealName(result) || !panels()) return finish(*login);
    // The login is handed on once the panel is done with it.
    verifying_ = busy_ = true;
    // The card stays hidden while the check is up. It reappears if finish has to wait for the game
    // or if the login cannot be kept; otherwise the window closes.
    panel_->setHidden(true);
    std::weak_ptr<ZVLoginVC> weak = std::static_pointer_cast<ZVLoginVC>(sharedController());
    // The block shares `login` with the panel, so real-name fields the panel updates are already
    // in the result handed to finish.
    panels_->showRealName(view(), login, [weak, login] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        self->verifying_ = self->busy_ = false;
        self->finish(*login);
    });
}

void ZVLoginVC::doLogin() {
    // Return, the button and the quick-login notice all end here, so this guard is what keeps a
    // double press from sending two requests.
    if (busy_ || finished_) return;
    std::string name = URLEncode::trimmedWhitespaceAndNewlineString(account_->text());
    // Taken as typed, unlike the name: a space at either end counts as part of the password and
    // changes its digest.
    std::string password = password_->text();
    if (name.empty()) return CXRMessage::showMessage("请输入账号", view());
    if (password.empty()) return CXRMessage::showMessage("请输入密码", view());
    send(name, URLEncode::md5String(password), false);
}

// Sends the stored digest in place of a typed password. Without a saved login it does nothing and
// the card waits for the player.
void ZVLoginVC::logInAutomatically() {
    auto& share = ShareVale::sharedInstance();
    if (busy_ || finished_ || !share.canLogInAutomatically()) return;
    account_->setText(share.userName());
    send(share.userName(), share.autoLoginDigest(), true);
}

void ZVLoginVC::send(const std::string& name, const std::string& digest, bool automatic) {
    view()->endEditing(true);
    // Set before the request goes out and cleared by whichever reply block runs; a path that left
    // it set would leave the card refusing every further login.
    busy_ = true;
    autoLoginNote_->setHidden(true);
    ZVProgressHUD::showHUDAddedTo(view(), false);
    std::weak_ptr<ZVLoginVC> weak = std::static_pointer_cast<ZVLoginVC>(sharedController());
    ZVLoginAPI::loginWithDigest(
        name, digest,
        [weak, digest, name, automatic](const LoginResult& result) {
            auto self = weak.lock();
            // The window may have been closed since the request was sent; such a reply is dropped
            // and the login is not kept.
            if (!self || self->finished_) return;
            // Cleared before loggedIn, which may set it again for the real-name check or the
            // game's verdict. Clearing it afterwards would undo that.
            self->busy_ = false;
            self->loginDigest_ = digest;
            // The server's name for the account wins: after typing "player1", a reply naming
            // "P1001" is kept and saved as "P1001". The typed name serves when the reply gives
            // none.
            self->loginName_ = result.userName.empty() ? name : result.userName;
            self->automaticLogin_ = automatic;
            ZVProgressHUD::hideHUDForView(self->view(), false);
            self->loggedIn(result);
        },
        [weak, name, automatic](int64_t code, const std::string& message) {
            // Comes before the test of `self`, so a refusal still ends the saved login when the
            // window has already closed. A transport failure says nothing about the credentials
            // and leaves them for the next start.
            VLLogWarn("ZVLoginVC: the %slogin of %s failed (%lld): %s", automatic ? "automatic " : "", name.c_str(),
                      (long long)code, message.c_str());
            // A refused automatic login is not tried again: the password is asked for.
            if (automatic && code != ZVLoginAPI::kTransportFailure) ShareVale::sharedInstance().forgetAutoLogin();
            auto self = weak.lock();
            if (!self || self->finished_) return;
            self->busy_ = false;
            ZVProgressHUD::hideHUDForView(self->view(), false);
            // The player typed nothing: the card keeps saying why a password is asked for.
            if (automatic) {
                self->autoLoginNote_->setText("自动登录失败：" + message);
                self->autoLoginNote_->setHidden(false);
            } else {
                CXRMessage::showMessage(message, self->view());
            }
            // Called but not cleared, because the card stays open: one presentation can report
            // several failures before it ends in a success or a cancel.
            if (self->failure_) self->failure_(code, message);
        });
}

void ZVLoginVC::closeWindow() {
    // Set first, so that anything arriving while the window goes down already finds the login
    // over.
    finished_ = true;
    // Keeps the controller alive to the end of this method, as letting go of the window may
    // release the last other reference to it.
    auto self = std::static_pointer_cast<ZVLoginVC>(sharedController());
    NSNotificationCenter::defaultCenter().removeObserver(this);
    auto window = window_;
    window_.reset();
    ZVCloseScreenWindow(window);
    // Emptied only if it still names this controller; a login presented in the meantime keeps its
    // place.
    if (onScreen.lock() == self) onScreen.reset();
}

void ZVLoginVC::finish(const LoginResult& result) {
    // Without a hand-on block nobody else has to agree, so the login stands at once, and a failure
    // to keep it goes to the failure block.
    if (!handOn_) {
        stand(result, true);
        return;
    }
    // The game checks the login with its own server first: the card waits
    // under the spinner, without its "✕", and nothing of the login is kept yet.
    pending_ = std::make_shared<LoginResult>(result);
    showAwaiting(true);
    auto self = std::static_pointer_cast<ZVLoginVC>(sharedController());  // the verdict may come at once
    // Called through a copy: a verdict given inside the call reaches stand, which clears handOn_,
    // and that would destroy the function while it is still running.
    auto handOn = handOn_;
    handOn(result);
}

bool ZVLoginVC::gameAccepted() {
    // With no login waiting, a verdict changes nothing. This also covers a verdict given twice,
    // since the first one empties pending_.
    if (!pending_) return false;
    auto self = std::static_pointer_cast<ZVLoginVC>(sharedController());
    auto login = std::move(pending_);
    showAwaiting(false);
    // The caller learns from the returned value whether the login was kept, so the failure block
    // is not run as well.
    return stand(*login, false);
}

void ZVLoginVC::gameRefused() {
    // The failure block is not run for a refusal, as it is the game that calls this. The card
    // comes back usable, and the player may log in again.
    if (!pending_) return;
    pending_.reset();
    showAwaiting(false);
    VLLogWarn("ZVLoginVC: the game did not take the login of %s; nothing of it is kept", loginName_.c_str());
    sayFailed(kGameRefusedMessage, kGameRefusedAutomaticNote);
}

void ZVLoginVC::showAwaiting(bool awaiting) {
    // The busy flag and the hidden close button change together, so while the game decides the
    // player can neither send another login nor close the card.
    busy_ = awaiting;
    closeButton_->setHidden(awaiting);
    if (!awaiting) {
        ZVProgressHUD::hideHUDForView(view(), false);
        return;
    }
    panel_->setHidden(false);  // after a real-name panel
    ZVProgressHUD::showHUDAddedTo(view(), false);
}

bool ZVLoginVC::stand(const LoginResult& result, bool reportFailure) {
    auto self = std::static_pointer_cast<ZVLoginVC>(sharedController());  // alive through the block
    auto& share = ShareVale::sharedInstance();
    // Keeping the login comes first. If that is refused, neither the automatic login nor the
    // window is touched, and the card stays for another try.
    if (!share.keepLogin(loginName_, result)) {
        notKept(reportFailure);
        return false;
    }
    // The next start logs in with it while the switch is on.
    if (share.isNotAutoLogin()) share.forgetAutoLogin();
    else share.keepAutoLogin(loginName_, loginDigest_);
    // What succeeded reaches the log file too, as failures do.
    VLLogInfo("ZVLoginVC: %s logged in %s, session %s", loginName_.c_str(),
              automaticLogin_ ? "automatically (saved login)" : "with a password", redact::secret(result.sign).c_str());
    // The window closes before the success block runs, so a block that presents a login again gets
    // a new card and not this finished one.
    closeWindow();
    // Moved out and cleared before the call, so the block runs once at most, even if it leads back
    // into this controller. The failure block goes too: after a success it can no longer run.
    auto success = std::move(success_);
    success_ = nullptr;
    failure_ = nullptr;
    handOn_ = nullptr;
    if (success) success(result);
    return true;
}

void ZVLoginVC::notKept(bool reportFailure) {
    VLLogError("ZVLoginVC: the login of %s does not stand: the preferences refused to keep it", loginName_.c_str());
    sayFailed(kNotKeptMessage, std::string("自动登录失败：") + kNotKeptMessage);
    // Skipped when the game accepted the login, because gameAccepted already returns false to it.
    if (reportFailure && failure_) failure_(kNotKept, kNotKeptMessage);
}

// A login that does not stand: the card again, saying so (on its red line
// for an automatic login, which the player did not type).
void ZVLoginVC::sayFailed(const std::string& toast, const std::string& automaticNote) {
    panel_->setHidden(false);  // after a real-name panel
    if (automaticLogin_) {
        autoLoginNote_->setText(automaticNote);
        autoLoginNote_->setHidden(false);
    } else {
        CXRMessage::showMessage(toast, view());
    }
}

void ZVLoginVC::cancel() {
    // A login the game is checking is its to end.
    if (finished_ || pending_) return;
    auto self = std::static_pointer_cast<ZVLoginVC>(sharedController());
    closeWindow();  // a login under way is dropped with the window
    // As in stand, the window is gone and the blocks are cleared before the caller hears of it, so
    // the failure block may present a new login directly.
    auto failure = std::move(failure_);
    success_ = nullptr;
    failure_ = nullptr;
    if (failure) failure(kCancelled, "取消登录");
}

void ZVLoginVC::escape() {
    // Looks at panels_ itself and not through panels(), so pressing Escape never creates panels
    // merely to find that none is open.
    if (panels_ && panels_->closeTopPanel()) return;
    // Only the real-name panel's own ways out end a verification.
    if (verifying_) return;
    cancel();
}

std::vector<UIKeyCommand> ZVLoginVC::keyCommands() const {
    // The commands hold the controller weakly, so a list kept elsewhere does not keep it alive.
    // The const cast is needed because this method is const while the key blocks change state.
    auto weak = std::weak_ptr<ZVLoginVC>(std::static_pointer_cast<ZVLoginVC>(std::const_pointer_cast<UIResponder>(shared_from_this())));
    return {{UIKeyInputEscape, 0, [weak] { if (auto self = weak.lock()) self->escape(); }},
            {UIKeyInputReturn, 0, [weak] { if (auto self = weak.lock()) self->doLogin(); }}};
}

void ZVLoginVC::touchesBegan(const UITouchSet&, UIEvent*) {
    // A tap beside the fields ends editing.
    if (auto v = view()) v->endEditing(true);
}

void ZVLoginVC::keyboardWillChange(const Value& info, bool showing) {
    if (!panel_) return;
    // A zero width means no frame is remembered. It is recorded at the first notice only, so a
    // keyboard that changes height while up is measured from the resting place and the lifts do
    // not add up. A hide with no show before it puts the card back where it is.
    if (restingFrame_.size.width == 0) restingFrame_ = panel_->frame();
    CGRect resting = restingFrame_;
    if (!showing) {
        panel_->setFrame(resting);
        restingFrame_ = CGRect();
        return;
    }
    // The panel's bottom stays 12 points above the keyboard, its top on the screen.
    CGRect keyboard = view()->convertRectFromView(CGRectFromNSValue(info[UIKeyboardFrameEndUserInfoKey]), nullptr);
    // With the card from 150 to 450 and the keyboard's top at 400, the lift is 450 + 12 - 400 =
    // 62. A keyboard below 462 gives a negative number, which the lower bound turns into no lift.
    double lift = std::max(0.0, resting.maxY() + 12 - keyboard.minY());
    // Limits the lift so the card's top stops 20 below the view's: with the keyboard at 300 the
    // lift would be 162 but is cut to 150 - 20 = 130, and the keyboard covers the card's lower
    // part.
    lift = std::min(lift, std::max(0.0, resting.minY() - 20));
    panel_->setFrame(resting.offsetBy(0, -lift));
}
