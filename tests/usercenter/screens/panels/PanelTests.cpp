// The account tab's panels: real name (on the account page and after a
// login that asks for it), password reset with its code button, phone
// binding and unbinding, and the web panel over the real-name panel.

#include "UserCentreTestSupport.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/security/Digest.h"
#include "platform/ui/UIKeyCommand.h"
#include "platform/ui/UIKeyboard.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVApi.h"
#include "usercenter/core/ZVLoginVC.h"
#include "usercenter/core/ZVResponses.h"
#include "usercenter/core/ZVSuBangView.h"
#include "usercenter/screens/panels/ZVCountDownButton.h"
#include "usercenter/screens/panels/ZVLoginRzView.h"
#include "usercenter/screens/panels/ZVLoginWebView.h"
#include "usercenter/screens/panels/ZVSuForgetView.h"
#include "usercenter/screens/account/ZVSuUserVC.h"

using standin::Reply;
using standin::UserCentreStandin;

namespace {

class Panels : public UserCentreTest {
protected:
    // player1 becomes the remembered user for the account page. Tests that type an account into
    // the login window empty this name first; the one that uses setText simply replaces what the
    // field offers.
    void SetUp() override {
        UserCentreTest::SetUp();
        ShareVale::sharedInstance().setUserName("player1");
    }
    // Changes a copy and registers it again under the same name, so fields the callback leaves
    // alone keep their values. The account must exist already, since the lookup is dereferenced
    // unchecked.
    void setAccount(const std::function<void(UserCentreStandin::Account&)>& change) {
        auto a = *env->standin().account("player1");
        change(a);
        env->standin().addAccount("player1", a);
    }
    // Waits until the page holds its account data, because the rows and their states depend on it.
    // A failure here is only an EXPECT and the result may be null, so callers assert on it before
    // going on.
    std::shared_ptr<ZVSuUserVC> open() {
        auto centre = openUserCentre();
        auto vc = centre ? tabRoot<ZVSuUserVC>(*centre, 0) : nullptr;
        EXPECT_TRUE(vc && settle([&] { return !vc->dic().isNull(); }));
        return vc;
    }
    // Asks for a window, not a superview: a panel inside a cover that was taken away still has its
    // superview but is no longer shown.
    bool onScreen(const std::shared_ptr<UIView>& panel) { return panel && panel->window(); }
    // Lays out first so that a panel just added has its final frame. Returns null when no view of
    // that type is found, which lets callers poll it inside settle().
    template <class Panel>
    std::shared_ptr<Panel> findPanel() {
        uitest::layout();
        return std::dynamic_pointer_cast<Panel>(uitest::findView([](UIView& v) { return dynamic_cast<Panel*>(&v) != nullptr; }));
    }
    // Three seconds outlast a toast. Without this wait, labelShown() could be satisfied by the
    // message of an earlier step.
    void toastGone() { advance(3); }
};

TEST_F(Panels, RealNameOnTheAccountPage) {
    setAccount([](auto& a) { a.rzStatus = "0"; });
    auto vc = open();
    ASSERT_TRUE(vc);
    EXPECT_EQ(vc->rzL->text(), "未认证");
    vc->goToRz();
    auto rz = vc->rzView();
    uitest::layout();
    ASSERT_TRUE(onScreen(rz));
    EXPECT_EQ(rz->superview(), vc->coverView());

    // The fields are checked in order, name before identity number, and the first one missing
    // stops the submit with its own toast. Neither of these two taps may reach the server.
    ASSERT_TRUE(uitest::tapView(*rz->rzBtn));
    EXPECT_TRUE(labelShown("请输入姓名"));
    toastGone();
    typeInto(rz->nameF, "张三");
    ASSERT_TRUE(uitest::tapView(*rz->rzBtn));
    EXPECT_TRUE(labelShown("请输入身份证号"));
    toastGone();
    EXPECT_EQ(requests(ZVApi::kRealName), 0u);

    // A refusal keeps what was typed.
    typeInto(rz->codeF, "1234");
    // "1234" passes the panel's own check, which only wants some text; the refusal comes back as
    // the answer to a request.
    ASSERT_TRUE(uitest::tapView(*rz->rzBtn));
    ASSERT_TRUE(settle([&] { return labelShown("身份证号码有误"); }));
    EXPECT_EQ(rz->nameF->text(), "张三");
    EXPECT_EQ(rz->codeF->text(), "1234");
    toastGone();

    // Replaces the refused "1234", which is still in the field.
    rz->codeF->setText("110101199003071234");
    ASSERT_TRUE(uitest::tapView(*rz->rzBtn));
    // The page's label changes once the server has accepted, so it is the sign to wait for. By
    // then the page's flag, the shared state, the panel and its cover must all have followed.
    ASSERT_TRUE(settle([&] { return vc->rzL->text() == "已认证"; }));
    EXPECT_TRUE(vc->isRz());
    EXPECT_EQ(ShareVale::sharedInstance().isRz(), "1");
    EXPECT_FALSE(onScreen(rz));
    EXPECT_FALSE(vc->coverView()->superview());
    // One request was refused and one accepted; the two submits with a missing field add nothing.
    EXPECT_EQ(requests(ZVApi::kRealName), 2u);
}

TEST_F(Panels, ALoginThatMustVerifyShowsThePanelAndFinishesAfterIt) {
    setAccount([](auto& a) {
        a.rzStatus = "0";
        a.mustRZ = true;
    });
    ShareVale::sharedInstance().setUserName("");  // the login screen offers the last name
    openLogin();
    auto login = ZVLoginVC::current();
    ASSERT_TRUE(login);
    typeInto(login->accountField(), "player1");
    typeInto(login->passwordField(), "secret1");
    ASSERT_TRUE(uitest::tapButton("登录"));
    std::shared_ptr<ZVLoginRzView> rz;
    // The panel comes up only after the login's answer, so the search is repeated until it finds
    // one.
    ASSERT_TRUE(settle([&] {
        rz = std::dynamic_pointer_cast<ZVLoginRzView>(
            uitest::findView([](UIView& v) { return dynamic_cast<ZVLoginRzView*>(&v) != nullptr; }));
        return rz != nullptr;
    }));
    // The local variable login hides the fixture's member of that name, hence this->. The count
    // stays 0 because the game must not hear of the login while the check is open.
    EXPECT_EQ(this->login.successes, 0);
    // A mandatory check offers no way out: "暂不认证" is hidden and the submit button starts at the
    // side margin, taking over its place. In the optional panel the same button starts at 157.5.
    EXPECT_TRUE(rz->closeBtn->isHidden());
    EXPECT_EQ(rz->rzBtnLeft, ZVLoginRzView::kSide);
    typeInto(rz->nameF, "张三");
    typeInto(rz->codeF, "110101199003071234");
    ASSERT_TRUE(uitest::tapView(*rz->rzBtn));
    ASSERT_TRUE(settle([&] { return this->login.successes == 1; }));
    // The login was answered with state "0"; the result handed to the game must carry the state
    // after the check.
    EXPECT_EQ(this->login.rzStatus, "1");
}

// player0 logged in and kept, then a login of player1 that the game
// checks: its real-name check goes with player1, which the server then
// keeps verified. Nothing of the login is written while its panel is up
// (the game may end there), nor once the game refused it after the check
// passed, or logged it out while it waited; once the game takes it, all of
// it is.
TEST_F(Panels, TheLoginsCheckIsItsOwnAndNothingOfItIsKeptUntilItStands) {
    setAccount([](auto& a) {
        a.rzStatus = "0";
        a.mustRZ = true;
    });
    UserCentreStandin::Account first;
    first.password = "secret0";
    first.rzStatus = "2";  // told apart from the state player1's check gives
    env->standin().addAccount("player0", first);
    auto& share = ShareVale::sharedInstance();
    // Dropping the shared defaults object first makes the read come from what was stored, not from
    // values still in memory. Joined with the auto-login digest into one string, it shows a change
    // to either by a plain comparison.
    auto kept = [&] {  // what a new start reads
        NSUserDefaults::resetStandardUserDefaults();
        return NSUserDefaults::standardUserDefaults().dictionaryRepresentation().toJSON() + share.autoLoginDigest();
    };
    // Uses setText, so a name or password already in the fields is replaced, not added to.
    auto submit = [](const std::string& name, const std::string& password) {
        ZVLoginVC::current()->accountField()->setText(name);
        ZVLoginVC::current()->passwordField()->setText(password);
        return uitest::tapButton("登录");
    };
    openLogin();
    ASSERT_TRUE(submit("player0", "secret0"));
    ASSERT_TRUE(settle([&] { return this->login.successes == 1; }));
    std::string before = kept();

    int handedOn = 0;
    // In this mode a finished login is handed to the callback and then waits for the game's word,
    // acceptGameLogin() or refuseGameLogin(). The count tells how many times a login got that far.
    ZorviaSDK::loadLoginViewForGameCheck([&](auto&&...) { ++handedOn; }, {});
    ASSERT_TRUE(submit("player1", "secret1"));
    std::shared_ptr<ZVLoginRzView> rz;
    ASSERT_TRUE(settle([&] { return onScreen(rz = findPanel<ZVLoginRzView>()); }));
    EXPECT_EQ(kept(), before);
    rz->nameF->setText("张三");
    rz->codeF->setText("110101199003071234");
    ASSERT_TRUE(uitest::tapView(*rz->rzBtn));
    ASSERT_TRUE(settle([&] { return handedOn == 1; }));
    // player0 is still the kept account at this point, so a check that took its account from the
    // shared state would name the wrong player.
    EXPECT_EQ(env->standin().journal().last(UserCentreStandin::path(ZVApi::kRealName))->decoded.text("i"), "player1");
    EXPECT_EQ(env->standin().account("player1")->rzStatus, "1");
    // The server now has player1 verified, but the refusal must leave the stored state as player0
    // left it. The window stays open with its message and its filled fields, so the next tap can
    // submit again.
    EXPECT_TRUE(ZorviaSDK::refuseGameLogin());
    EXPECT_TRUE(labelShown(ZVLoginVC::kGameRefusedMessage));
    EXPECT_EQ(kept(), before);
    ASSERT_TRUE(uitest::tapButton("登录"));  // verified now: no panel
    ASSERT_TRUE(settle([&] { return handedOn == 2; }));
    // Logging out while player1 waits drops only the waiting login. isLogin stays true because it
    // speaks of player0.
    ZorviaSDK::LoginOut();  // the game's refusal: player0 stays logged in
    EXPECT_TRUE(share.isLogin);
    EXPECT_EQ(kept(), before);

    ASSERT_TRUE(uitest::tapButton("登录"));
    ASSERT_TRUE(settle([&] { return handedOn == 3; }));
    EXPECT_TRUE(ZorviaSDK::acceptGameLogin());
    // Called for its side effect: the defaults are loaded afresh, so the checks below see what
    // accepting really stored.
    kept();
    EXPECT_EQ(share.token(), env->standin().tokenFor("player1"));
    EXPECT_EQ(share.isRz(), "1");
    // The newest login comes first, and the earlier account stays in the list.
    EXPECT_EQ(share.accounts(), (std::vector<std::string>{"player1", "player0"}));
    EXPECT_EQ(share.autoLoginDigest(), digest::md5Hex("secret1"));
}

// Escape in the login window closes the panel on top, one at a time, the
// window last; over the real-name panel it is "暂不认证".
TEST_F(Panels, EscapeInTheLoginWindowClosesThePanelOnTop) {
    // State "0" without mustRZ gives the optional panel, the kind that Escape may close.
    setAccount([](auto& a) { a.rzStatus = "0"; });
    ShareVale::sharedInstance().setUserName("");  // the login screen offers no name
    openLogin();
    auto vc = ZVLoginVC::current();
    ASSERT_TRUE(vc);
    ASSERT_TRUE(uitest::tapView(*vc->forgetButton()));
    auto forget = findPanel<ZVSuForgetView>();
    ASSERT_TRUE(onScreen(forget));
    EXPECT_TRUE(uitest::pressKey(UIKeyInputEscape));
    EXPECT_EQ(ZVLoginVC::current(), vc);
    EXPECT_FALSE(onScreen(forget));
    // The cover has to go with its panel; left behind, it would lie over the login card.
    EXPECT_FALSE(uitest::findView([](UIView& v) { return v.accessibilityIdentifier() == "panel_cover"; }));

    ASSERT_TRUE(uitest::tapView(*vc->agreementButton()));
    auto web = findPanel<ZVLoginWebView>();
    ASSERT_TRUE(onScreen(web));
    EXPECT_TRUE(uitest::pressKey(UIKeyInputEscape));
    EXPECT_FALSE(onScreen(web));
    EXPECT_EQ(ZVLoginVC::current(), vc);
    // Closing a panel is not giving up the login, so the failure callback must stay silent.
    EXPECT_TRUE(login.failures.empty());

    typeInto(vc->accountField(), "player1");
    typeInto(vc->passwordField(), "secret1");
    ASSERT_TRUE(uitest::tapButton("登录"));
    ASSERT_TRUE(settle([&] { return onScreen(findPanel<ZVLoginRzView>()); }));
    // Here Escape does more than close: the login has already succeeded, so it is handed on and
    // the window goes with the panel.
    EXPECT_TRUE(uitest::pressKey(UIKeyInputEscape));
    EXPECT_EQ(login.successes, 1);
    EXPECT_TRUE(login.failures.empty());
    EXPECT_FALSE(ZVLoginVC::current());
}

// Tab on the login card reaches its controls too; the reset panel on top
// keeps focus and typing, and the card's fields keep their text, also the
// one being edited when the panel came.
TEST_F(Panels, TabAndTypingStayInTheResetPanelOverTheLoginCard) {
    ShareVale::sharedInstance().setUserName("");
    openLogin();
    auto vc = ZVLoginVC::current();
    ASSERT_TRUE(vc);
    typeInto(vc->accountField(), "demo");
    typeInto(vc->passwordField(), "123456");
    using Views = std::vector<std::shared_ptr<UIView>>;
    // The order matters as much as the members: Tab walks this list, from the close button through
    // the fields to the two links.
    EXPECT_EQ(UIKeyRouting::tabStops(),
              (Views{vc->closeButton(), vc->accountField(), vc->passwordField(), vc->forgetButton(),
                     uitest::findButton("登录"), vc->agreementButton(), vc->privacyButton()}));

    // Tab from the password to "忘记密码", Space opens the reset panel.
    ASSERT_TRUE(uitest::pressKey(UIKeyInputTab));
    EXPECT_EQ(UIKeyRouting::focusedControl(), vc->forgetButton());
    ASSERT_TRUE(uitest::pressKey(" "));
    auto forget = findPanel<ZVSuForgetView>();
    ASSERT_TRUE(onScreen(forget));
    // The card's controls must drop out of the list entirely while the panel is up; otherwise Tab
    // would lead focus behind it.
    EXPECT_EQ(UIKeyRouting::tabStops(), (Views{forget->closeBtn, forget->numF, forget->pwdF, forget->pwdBtn,
                                               forget->codeF, forget->codeBtn, forget->commitBtn}));
    // One Tab goes before each text, starting at the phone field. The empty texts stand for the
    // buttons: the password's, the code's, submit and close. The eighth Tab wraps round to the
    // phone field, where "7" is added to the eleven digits and gives 138000011117.
    for (const char* typed : {"13800001111", "newpass1", "", "1234", "", "", "", "7"}) {
        ASSERT_TRUE(uitest::pressKey(UIKeyInputTab));
        // insertText reports whether the text went into a field, so it is expected to be true just
        // for the texts that are not empty.
        EXPECT_EQ(uitest::insertText(typed), *typed != 0) << typed;
    }
    EXPECT_EQ(forget->numF->text(), "138000011117");
    EXPECT_EQ(forget->pwdF->text(), "newpass1");
    EXPECT_EQ(forget->codeF->text(), "1234");
    EXPECT_EQ(vc->accountField()->text(), "demo");
    EXPECT_EQ(vc->passwordField()->text(), "123456");

    // Escape ends the editing, then closes the panel. The account edited
    // when the panel opens again: typing goes nowhere.
    ASSERT_TRUE(uitest::pressKey(UIKeyInputEscape));
    ASSERT_TRUE(uitest::pressKey(UIKeyInputEscape));
    ASSERT_FALSE(onScreen(forget));
    // Starts editing the account so that the panel opens over a field in use, the case where keys
    // could still go to the card.
    ASSERT_TRUE(uitest::tapView(*vc->accountField()));
    ASSERT_TRUE(uitest::tapView(*vc->forgetButton()));
    ASSERT_TRUE(onScreen(findPanel<ZVSuForgetView>()));
    // False means no field took the text: the card's field has lost the editing and the panel has
    // not started its own.
    EXPECT_FALSE(uitest::insertText("6543217"));
    EXPECT_EQ(vc->accountField()->text(), "demo");
}

TEST_F(Panels, EscapeLeavesAMandatoryRealNamePanelUp) {
    setAccount([](auto& a) {
        a.rzStatus = "0";
        a.mustRZ = true;
    });
    ShareVale::sharedInstance().setUserName("");
    openLogin();
    auto vc = ZVLoginVC::current();
    ASSERT_TRUE(vc);
    typeInto(vc->accountField(), "player1");
    typeInto(vc->passwordField(), "secret1");
    ASSERT_TRUE(uitest::tapButton("登录"));
    std::shared_ptr<ZVLoginRzView> rz;
    ASSERT_TRUE(settle([&] { return onScreen(rz = findPanel<ZVLoginRzView>()); }));
    // Its rules page closes; the panel stays, and so does the window.
    rz->showDetail();
    auto web = findPanel<ZVLoginWebView>();
    ASSERT_TRUE(onScreen(web));
    EXPECT_TRUE(uitest::pressKey(UIKeyInputEscape));
    EXPECT_FALSE(onScreen(web));
    // Twice, since a first Escape might only end some editing and a second one then close the
    // panel. Their results are left unchecked; what counts is that panel and window remain.
    for (int i = 0; i < 2; ++i) uitest::pressKey(UIKeyInputEscape);
    EXPECT_TRUE(onScreen(rz));
    EXPECT_EQ(ZVLoginVC::current(), vc);
    // The login is still undecided: neither failed nor handed on.
    EXPECT_TRUE(login.failures.empty());
    EXPECT_EQ(login.successes, 0);
}

TEST_F(Panels, ClosingWithoutACoverHandsTheLoginOnAndTheOtherPanelRunsItsBlockOnce) {
    // A result left at its defaults does not demand the check, so the panel shows "暂不认证".
    auto login = std::make_shared<LoginResult>();
    int done = 0;
    auto rz = ZVLoginRzView::fromNib();
    rz->setLoginData(login);
    rz->rzBlock = [&] { ++done; };
    // Added straight to a plain view, without the cover the login window would give it. Closing
    // must then remove just the panel and still run the block.
    makeWindow()->rootViewController()->view()->addSubview(rz);
    EXPECT_FALSE(rz->closeBtn->isHidden());
    EXPECT_EQ(rz->rzBtnLeft, 157.5);
    ASSERT_TRUE(uitest::tapView(*rz->closeBtn));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(rz->superview());

    auto su = ZVSuRzView::fromNib();
    int suDone = 0;
    su->rzBlock = [&] { ++suDone; };
    makeWindow()->rootViewController()->view()->addSubview(su);
    su->nameF->setText("张三");
    su->codeF->setText("110101199003071234");
    ASSERT_TRUE(uitest::tapView(*su->rzBtn));
    // This panel leaves once the server has accepted. The extra second after it gives a wrongly
    // repeated call of the block time to show up in the count.
    ASSERT_TRUE(settle([&] { return !su->superview(); }));
    advance(1);
    EXPECT_EQ(suDone, 1);
}

TEST_F(Panels, PasswordResetChecksItsFieldsInUtf16Units) {
    setAccount([](auto& a) { a.phone = "13812345678"; });
    auto vc = open();
    ASSERT_TRUE(vc);
    vc->showForgetView();
    auto panel = vc->forgetView();
    ASSERT_TRUE(onScreen(panel));
    struct Case {
        const char *phone, *password, *code, *toast;
    };
    // The phone must have exactly 11 digits, so both 10 and 12 fail. "秘密密码😀" passes the password
    // check: four characters of one UTF-16 unit and an emoji of two make 6, although a reader sees
    // five. A null toast marks the row that is accepted.
    for (auto& c : std::vector<Case>{
             {"1381234567", "secret", "1234", "请输入正确的手机号"},
             {"138123456789", "secret", "1234", "请输入正确的手机号"},
             {"13812345678", "secre", "1234", "密码不少于6位"},
             {"13812345678", "秘密密码😀", "1234", nullptr},  // 6 UTF-16 units
             {"13812345678", "secret", "", "请输入验证码"},
         }) {
        panel->numF->setText(c.phone);
        panel->pwdF->setText(c.password);
        panel->codeF->setText(c.code);
        // isOK() only judges the fields and shows the toast for the first bad one; it sends
        // nothing, as the request count at the end confirms.
        EXPECT_EQ(panel->isOK(), c.toast == nullptr) << c.phone << " " << c.password;
        if (c.toast) {
            EXPECT_TRUE(labelShown(c.toast)) << c.toast;
        }
        // The first two rows expect the same message, so the second would pass on the first one's
        // toast if that were still showing.
        toastGone();
    }
    EXPECT_EQ(requests(ZVApi::kForgetPassword), 0u);
}

TEST_F(Panels, TheCodeButtonCountsDownAndAResetClosesHalfASecondLater) {
    setAccount([](auto& a) { a.phone = "13812345678"; });
    auto vc = open();
    ASSERT_TRUE(vc);
    vc->showForgetView();
    auto panel = vc->forgetView();
    // A refused code leaves the button as it was.
    panel->numF->setText("123");
    ASSERT_TRUE(uitest::tapView(*panel->codeBtn));
    ASSERT_TRUE(settle([&] { return labelShown("手机号码格式错误"); }));
    EXPECT_EQ(panel->codeBtn->titleForState(UIControlStateNormal), "获取验证码");
    EXPECT_TRUE(panel->codeBtn->isEnabled());
    toastGone();

    panel->numF->setText("13812345678");
    ASSERT_TRUE(uitest::tapView(*panel->codeBtn));
    // Counting begins when the server has accepted the request, not at the tap, so a refused
    // number costs the user no waiting time.
    ASSERT_TRUE(settle([&] { return panel->codeBtn->isCounting(); }));
    // The same kind of request serves other panels too, and the type tells them apart: the reset
    // sends "5", the unbinding panel "7".
    EXPECT_EQ(env->standin().journal().last(UserCentreStandin::path(ZVApi::kSmsCode))->decoded.str("type"), "5");
    EXPECT_EQ(panel->codeBtn->titleForState(UIControlStateNormal), "剩余30秒");
    EXPECT_FALSE(panel->codeBtn->isEnabled());
    advance(1);
    EXPECT_EQ(panel->codeBtn->titleForState(UIControlStateNormal), "剩余29秒");
    // 1 + 29 seconds use up the 30. The button can be tapped again, now under the title for a
    // repeated request.
    advance(29);
    EXPECT_EQ(panel->codeBtn->titleForState(UIControlStateNormal), "重新获取");
    EXPECT_TRUE(panel->codeBtn->isEnabled());

    panel->pwdF->setText("newpass1");
    panel->codeF->setText("8888");
    ASSERT_TRUE(uitest::tapView(*panel->commitBtn));
    ASSERT_TRUE(settle([&] { return labelShown("密码修改成功"); }));
    // Brackets the half second: at 0.4 the panel must still be there, at 0.6 it must be gone. The
    // pause leaves the success message readable over the panel.
    advance(0.4);
    EXPECT_TRUE(onScreen(panel));
    advance(0.2);
    EXPECT_FALSE(onScreen(panel));
    EXPECT_EQ(env->standin().account("player1")->password, "newpass1");
    EXPECT_TRUE(labelShown("密码修改成功"));  // said over the account page, the words outlive the panel
    vc->view()->window()->writePNG(testsupport::built("usercenter-password-changed.png"));  // kept for people to look at
}

TEST_F(Panels, ACountdownFromOneEndsOnItsFirstTick) {
    auto button = std::make_shared<ZVCountDownButton>();
    // The shortest countdown: its one tick must go straight to the end state, without showing a
    // remaining time of zero.
    button->startWithSecond(1);
    advance(1);
    EXPECT_FALSE(button->isCounting());
    EXPECT_EQ(button->titleForState(UIControlStateNormal), "重新获取");
    // second() still gives the number the countdown started from, not what is left of it.
    EXPECT_EQ(button->second(), 1);
}

TEST_F(Panels, BindingUnbindingAndTheResetRowWithoutAPhone) {
    auto vc = open();
    ASSERT_TRUE(vc);
    // With no phone bound there is nothing to send a code to, so the row answers with a toast, and
    // the cover must not appear without a panel in it.
    vc->showForgetView();
    EXPECT_TRUE(labelShown("请先绑定手机号"));
    EXPECT_FALSE(vc->coverView()->superview());
    toastGone();

    vc->showBangView();
    auto bang = vc->bangView();
    ASSERT_TRUE(onScreen(bang));
    bang->phoneField()->setText("13812345678");
    bang->codeField()->setText("8888");
    bang->bind();
    // The row shows the first three and last four digits with the middle four masked: 13812345678
    // becomes 138****5678.
    ASSERT_TRUE(settle([&] { return vc->mobileL->text() == "138****5678"; }));
    EXPECT_TRUE(vc->isBang());
    EXPECT_EQ(vc->mobileTitleL->text(), "更换手机号");
    toastGone();

    // The same call opens a different panel now: with a phone bound it leads to unbinding first,
    // not to binding another.
    vc->showBangView();
    auto jie = vc->jieView();
    ASSERT_TRUE(onScreen(jie));
    ASSERT_TRUE(uitest::tapView(*jie->codeBtn));
    ASSERT_TRUE(settle([&] { return jie->codeBtn->isCounting(); }));
    auto sms = env->standin().journal().last(UserCentreStandin::path(ZVApi::kSmsCode));
    EXPECT_EQ(sms->decoded.str("type"), "7");
    EXPECT_EQ(sms->decoded.str("sj"), "");
    jie->codeF->setText("8888");
    ASSERT_TRUE(uitest::tapView(*jie->commitBtn));
    // The row is back to its unbound text, and the server's account has lost the phone as well.
    ASSERT_TRUE(settle([&] { return vc->mobileL->text() == "去绑定"; }));
    EXPECT_FALSE(onScreen(jie));
    EXPECT_EQ(env->standin().account("player1")->phone, "");
}

TEST_F(Panels, TheWebPanelOverTheRealNamePanel) {
    setAccount([](auto& a) { a.rzStatus = "0"; });
    auto vc = open();
    ASSERT_TRUE(vc);
    vc->goToRz();
    typeInto(vc->rzView()->codeF, "1");  // the keyboard up, the panel lifted over it
    ASSERT_TRUE(UIKeyboard::isVisible());
    vc->rzView()->showDetail();
    uitest::layout();
    EXPECT_FALSE(UIKeyboard::isVisible());  // the page covers the fields: the keyboard goes
    // Ending the edit also undoes the lift: the panel must be back in the middle of its cover, or
    // the page inside it would sit too high.
    EXPECT_EQ(vc->rzView()->center(), (CGPoint{vc->coverView()->bounds().width() / 2,
                                               vc->coverView()->bounds().height() / 2}));
    auto web = vc->webView();
    ASSERT_TRUE(onScreen(web));
    EXPECT_EQ(web->superview(), vc->rzView());
    EXPECT_EQ(web->titleL->text(), "防沉迷系统详情");
    EXPECT_TRUE(web->moreBtn->isHidden());
    // The cast works because the test environment supplies web views that record their loads; a
    // null here would make the load counts below meaningless.
    auto page = std::dynamic_pointer_cast<RecordingWebView>(web->webView);
    ASSERT_TRUE(page);
    // Counted after the first showing, so the check below measures just what the second showing
    // adds.
    size_t loads = page->loads().size();

    // Back keeps the page; showing it again loads the same address again.
    ASSERT_TRUE(uitest::tapView(*web->backBtn));
    EXPECT_FALSE(onScreen(web));
    vc->rzView()->showDetail();
    EXPECT_EQ(web->webView, std::static_pointer_cast<WKWebView>(page));
    EXPECT_EQ(page->loads().size(), loads + 1);

    // "more" only for an address URLEncode accepts.
    for (auto& [url, more] : std::vector<std::pair<std::string, bool>>{{"https://box.example/reward", true},
                                                                       {"not an address", false}}) {
        // The wish for the button is set before the address, and the address can overrule it: "not
        // an address" keeps the button hidden although true was asked for.
        web->setIsShowMore(true);
        web->setUrl(url);
        EXPECT_EQ(!web->moreBtn->isHidden(), more) << url;
    }
}

TEST_F(Panels, TheLoginWindowsLinks) {
    openLogin();
    uitest::layout();
    ASSERT_TRUE(uitest::tapButton("忘记密码"));
    uitest::layout();
    auto forget = std::dynamic_pointer_cast<ZVSuForgetView>(
        uitest::findView([](UIView& v) { return dynamic_cast<ZVSuForgetView*>(&v) != nullptr; }));
    ASSERT_TRUE(forget);
    ASSERT_TRUE(uitest::tapView(*forget->closeBtn));
    EXPECT_FALSE(forget->window());
    // Closing through the panel's own button must take the cover away too, or the links below
    // could not be tapped.
    EXPECT_FALSE(uitest::findView([](UIView& v) { return v.accessibilityIdentifier() == "panel_cover"; }));

    // The link's own text serves as the page's title, so each row checks both the title and the
    // address that was loaded.
    for (auto& [link, path] : std::vector<std::pair<std::string, std::string>>{{"《用户协议》", ZVApi::kAgreementPage},
                                                                              {"《隐私政策》", ZVApi::kPrivacyPage}}) {
        ASSERT_TRUE(uitest::tapButton(link)) << link;
        uitest::layout();
        auto web = std::dynamic_pointer_cast<ZVLoginWebView>(
            uitest::findView([](UIView& v) { return dynamic_cast<ZVLoginWebView*>(&v) != nullptr; }));
        ASSERT_TRUE(web) << link;
        EXPECT_EQ(web->titleL->text(), link);
        auto page = std::dynamic_pointer_cast<RecordingWebView>(web->webView);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->currentURL(), ZVApi::baseURL() + path);
        // Closes the page before the next round; otherwise it would cover the other link, and the
        // search could find this old page again.
        ASSERT_TRUE(uitest::tapView(*web->backBtn));
    }
}

}  // namespace
