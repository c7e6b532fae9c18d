/*
 * Builds the real-name panels and runs their check. Each panel's awakeFromNib calls buildForm for
 * the shared fields and buttons, then adds or hides what differs. setLoginData decides whose
 * account is checked and where the answer goes: into that login, or into ShareVale when there is
 * none. doCommit tests the fields, sends them and, on success, stores the answer, runs rzBlock,
 * empties the fields and removes the panel, in that order; a refusal leaves the panel open for
 * another try.
 */
#include "usercenter/screens/panels/ZVLoginRzView.h"

#include "logging/VLLog.h"
#include "usercenter/core/CXRMessage.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVExternal.h"
#include "usercenter/core/ZVLoginAPI.h"
#include "usercenter/core/ZVScreenWindow.h"
#include "usercenter/screens/common/ZVColorExtension.h"

namespace {
constexpr double kFieldSide = 20, kFieldHeight = 42, kButtonHeight = 44;

std::shared_ptr<UIButton> linkButton(const std::string& title) {
    auto b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setTitle(title, UIControlStateNormal);
    b->setTitleColor(ZVStyle::blue(), UIControlStateNormal);
    b->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    return b;
}
}  // namespace

// ---- ZVRealNameForm

void ZVRealNameForm::buildForm(double fieldsTop, double buttonsTop) {
    makeTitle("实名认证");
    double width = ZVPanelView::kWidth - 2 * kFieldSide;
    nameF = makeField("请输入真实姓名", CGRect(kFieldSide, fieldsTop, width, kFieldHeight));
    nameF->setAccessibilityIdentifier("rz_name");
    nameF->returnKeyType = UIReturnKeyType::Next;
    // Rows are 52 apart, a 42 high field and a gap of 10: with fieldsTop 96 the fields span 96 to
    // 138 and 148 to 190.
    codeF = makeField("请输入身份证号", CGRect(kFieldSide, fieldsTop + 52, width, kFieldHeight));
    codeF->setAccessibilityIdentifier("rz_code");
    codeF->returnKeyType = UIReturnKeyType::Done;
    returnOrder = {nameF, codeF};

    closeBtn = UIButton::buttonWithType(UIButtonType::Custom);
    // Spans x = 15 to 142.5, which leaves a gap of 15 before a submit button that starts at 157.5.
    closeBtn->setFrame(CGRect(ZVLoginRzView::kSide, buttonsTop, 127.5, kButtonHeight));
    closeBtn->setTitle("暂不认证", UIControlStateNormal);
    closeBtn->setTitleColor(UIColor::fromRGB(0x999999), UIControlStateNormal);
    closeBtn->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    closeBtn->layer()->setBorderWidth(1);
    closeBtn->layer()->setCornerRadius(kButtonHeight / 2);
    closeBtn->setAccessibilityIdentifier("rz_close");
    addSubview(closeBtn);
    rzBtn = ZVStyle::actionButton("立即认证");
    rzBtn->layer()->setCornerRadius(kButtonHeight / 2);
    // Full width here, so it covers the close button's place. ZVLoginRzView narrows it in
    // layoutSubviews, while ZVSuRzView keeps this frame and hides the close button.
    rzBtn->setFrame(CGRect(ZVLoginRzView::kSide, buttonsTop, ZVPanelView::kWidth - 2 * ZVLoginRzView::kSide, kButtonHeight));
    rzBtn->setAccessibilityIdentifier("rz_commit");
    addSubview(rzBtn);

    // The form holds both buttons and they hold these actions, so the actions take a weak pointer
    // to avoid a cycle.
    std::weak_ptr<ZVRealNameForm> weak = std::static_pointer_cast<ZVRealNameForm>(sharedView());
    closeBtn->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->doClose();
    });
    rzBtn->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->doCommit();
    });
}

// The comma shows the toast and then yields false. The name is tested first, so two empty fields
// give one message; a field of blanks counts as filled.
bool ZVRealNameForm::isOK() {
    if (nameF->text().empty()) return CXRMessage::showMessage("请输入姓名", sharedView()), false;
    if (codeF->text().empty()) return CXRMessage::showMessage("请输入身份证号", sharedView()), false;
    return true;
}

void ZVRealNameForm::emptyFields() {
    nameF->setText("");
    codeF->setText("");
}

void ZVRealNameForm::doCommit() {
    // A second tap while a check is under way does nothing. busy_ is set only after the fields
    // pass, and both answers clear it, so a refused check can be sent again.
    if (busy_ || !isOK()) return;
    busy_ = true;
    std::weak_ptr<ZVRealNameForm> weak = std::static_pointer_cast<ZVRealNameForm>(sharedView());
    // A login under way is checked for its own account, and keeps its state with itself.
    std::string account = loginData ? loginData->userName : ShareVale::sharedInstance().userName();
    ZVLoginAPI::postRealNameToServerWithRealName(
        nameF->text(), codeF->text(), account,
        [weak](const rzResult& r) {
            // The panel may be gone when the answer comes; then nothing is stored and rzBlock does
            // not run.
            auto self = weak.lock();
            if (!self) return;
            self->busy_ = false;
            // With a login under way all three values go into it and ShareVale stays untouched;
            // without one only rzStatus is stored.
            if (auto login = self->loginData) {
                login->isMustRZ = r.isMustRZ;
                login->lmitTime = r.lmitTime;
                login->rzStatus = r.rzStatus;
            } else {
                ShareVale::sharedInstance().setIsRz(r.rzStatus);
            }
            // Once: the close that follows runs nothing more.
            if (auto block = self->rzBlock) block();
            // Emptied only after a success or a close, so name and number do not linger in a panel
            // that its owner keeps.
            self->emptyFields();
            self->removePanel(self->isShowCover);
        },
        [weak](const std::string& message) {
            VLLogWarn("ZVLoginRzView: the real-name check failed: %s", message.c_str());
            auto self = weak.lock();
            if (!self) return;
            self->busy_ = false;
            CXRMessage::showMessage(message, self);
        });
}

void ZVRealNameForm::doClose() {
    emptyFields();
    // Without a cover, closing still runs rzBlock, so the waiting login can go on unverified; on a
    // cover, closing just removes the panel. The local copy keeps the function alive if the block
    // replaces rzBlock while running.
    if (!isShowCover)
        if (auto block = rzBlock) block();
    removePanel(isShowCover);
}

// ---- ZVLoginRzView

std::shared_ptr<ZVLoginRzView> ZVLoginRzView::fromNib() {
    auto v = std::make_shared<ZVLoginRzView>();
    v->build();
    return v;
}

// Rows from top to bottom: notice 46 to 88, fields 96 to 190, links 202 to 230, buttons 258 to
// 302, leaving 16 of the height of 318. Moving one row means checking its neighbours.
void ZVLoginRzView::awakeFromNib() {
    setAccessibilityIdentifier("rz_view");
    auto notice = std::make_shared<UILabel>(CGRect(kFieldSide, 46, kWidth - 2 * kFieldSide, 42));
    notice->setText("根据国家规定，游戏用户需完成实名认证，未成年人将受防沉迷限制");
    notice->setFont(UIFont::systemFontOfSize(13));
    notice->setTextColor(ZVStyle::textGray());
    notice->setNumberOfLines(2);
    addSubview(notice);
    buildForm(96, kButtonsTop);
    // buildForm gives the close button a border width but no colour, so the colour is set once the
    // button exists.
    ZVColor::setBorderUIColor(*closeBtn->layer(), XTExtention::colorWithHexString("#999999"));

    detailBtn = linkButton("防沉迷系统详情");
    detailBtn->setFrame(CGRect(kFieldSide, 202, 110, 28));
    receiveBtn = linkButton("实名认证领奖励");
    receiveBtn->setFrame(CGRect(kWidth - kFieldSide - 110, 202, 110, 28));
    addSubview(detailBtn);
    addSubview(receiveBtn);
    std::weak_ptr<ZVLoginRzView> weak = std::static_pointer_cast<ZVLoginRzView>(sharedView());
    detailBtn->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->showDetail();
    });
    receiveBtn->addAction(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock()) self->doReceive();
    });
}

void ZVLoginRzView::setLoginData(std::shared_ptr<LoginResult> login) {
    loginData = std::move(login);
    // No login counts as not mandatory, so the close button is offered then too.
    bool must = loginData && loginData->isMustRZ;
    closeBtn->setHidden(must);
    rzBtnLeft = must ? kSide : 157.5;
    // rzBtnLeft takes effect only in layoutSubviews, so a layout pass has to be asked for.
    setNeedsLayout();
}

void ZVLoginRzView::layoutSubviews() {
    ZVRealNameForm::layoutSubviews();
    // The right edge stays 15 from the panel's edge whatever the left is: a left of 157.5 gives
    // width kWidth - 172.5, a left of 15 gives kWidth - 30.
    rzBtn->setFrame(CGRect(rzBtnLeft, kButtonsTop, kWidth - kSide - rzBtnLeft, kButtonHeight));
}

void ZVLoginRzView::showDetail() {
    if (goToDetail) goToDetail();
}

void ZVLoginRzView::doReceive() { ZVExternal::openURL(ShareVale::sharedInstance().iosWapBoxUrl); }

// ---- ZVSuRzView

std::shared_ptr<ZVSuRzView> ZVSuRzView::fromNib() {
    auto v = std::make_shared<ZVSuRzView>();
    v->build();
    return v;
}

void ZVSuRzView::awakeFromNib() {
    setAccessibilityIdentifier("su_rz_view");
    // Without notice and links the rows move up: fields 56 to 98 and 108 to 150, button 170 to
    // 214, in a height of 232.
    buildForm(56, 170);
    closeBtn->setHidden(true);  // under the full-width submit button; no way to close
}

// Hides the close button whatever isMustRZ says; the login only supplies the account and receives
// the answer.
void ZVSuRzView::setLoginData(std::shared_ptr<LoginResult> login) {
    loginData = std::move(login);
    closeBtn->setHidden(true);
}
