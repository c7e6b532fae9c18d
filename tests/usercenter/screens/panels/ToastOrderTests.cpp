// Toasts over the login window's panels stay on top of what comes after
// them: the reset panel opened over a failed login's toast, the countdown
// button brought forward over the code's toast.

#include "ScreenshotSupport.h"
#include "usercenter/core/CXRMessage.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVLoginVC.h"
#include "usercenter/screens/panels/ZVSuForgetView.h"

namespace {

class ToastOrder : public ProfileShotTest {
protected:
    std::shared_ptr<ZVSuForgetView> openReset(ZVLoginVC& login) {
        if (!uitest::tapView(*login.forgetButton())) return nullptr;
        return std::dynamic_pointer_cast<ZVSuForgetView>(
            uitest::findView([](UIView& v) { return dynamic_cast<ZVSuForgetView*>(&v) != nullptr; }));
    }
    // The toast's box shows black wherever its white text is not, and no
    // blue of the buttons under it.
    void expectToastOnTop(const CGImage& img, const std::string& text) {
        auto label = findText(text);
        ASSERT_TRUE(label);
        CGRect inside = uitest::screenFrame(*label->superview()).insetBy(3, 3);
        auto black = [](RGBA8 p) { return p.r < 20 && p.g < 20 && p.b < 20; };
        auto blue = [](RGBA8 p) { return p.b - p.r > 40; };
        EXPECT_GE(countPixels(img, inside, black), int(inside.width() * inside.height() * 4 * 0.7)) << text;
        EXPECT_EQ(countPixels(img, inside, blue), 0) << text;
    }
};

TEST_P(ToastOrder, AToastStaysOverPanelsAndButtonsThatComeAfterIt) {
    auto a = *env->standin().account("player1");
    a.phone = "13812345678";
    env->standin().addAccount("player1", a);
    ShareVale::sharedInstance().setUserName("");
    openLogin();
    auto login = ZVLoginVC::current();
    ASSERT_TRUE(login);
    // A refused login's toast, then the reset panel over the card.
    CXRMessage::showMessage("密码错误", login->view());
    auto forget = openReset(*login);
    ASSERT_TRUE(forget);
    uitest::layout();
    ASSERT_TRUE(uitest::screenFrame(*forget).intersects(uitest::screenFrame(*findText("密码错误")->superview())));
    expectToastOnTop(*shoot(*login->window(), "toast-over-reset-panel"), "密码错误");
    advance(3);

    typeInto(forget->numF, "13812345678");
    ASSERT_TRUE(uitest::tapView(*forget->codeBtn));
    ASSERT_TRUE(settle([&] { return forget->codeBtn->isCounting(); }));
    forget->bringSubviewToFront(forget->codeBtn);
    ASSERT_TRUE(uitest::screenFrame(*forget->codeBtn).intersects(uitest::screenFrame(*findText("验证码已发送")->superview())));
    expectToastOnTop(*shoot(*login->window(), "toast-over-countdown"), "验证码已发送");
}

INSTANTIATE_PROFILES(ToastOrder);

}  // namespace
