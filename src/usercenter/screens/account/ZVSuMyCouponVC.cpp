/*
 * Shows the player's own vouchers under three tabs, one for each status. topView builds the tabs
 * and fills statusArr, whose entries match the tabs by position. A tap goes to btnClick, which
 * moves the selection, stores the tab's status in status_ and refreshes; listParameters sends that
 * status, and the cell callback uses it to choose the card's background. Because status_ comes
 * from statusArr, topView has to run before the first load.
 */
#include "usercenter/screens/account/ZVSuMyCouponVC.h"

#include "platform/ui/UIScreen.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/URLEncode.h"
#include "usercenter/core/ZVApi.h"
#include "usercenter/screens/common/ZVColorExtension.h"
#include "usercenter/screens/common/ZVViewExtension.h"

// ---- ZVSuMyCouponCell

namespace {
std::shared_ptr<UILabel> label(double size, uint32_t colour) {
    auto l = std::make_shared<UILabel>();
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(UIColor::fromRGB(colour));
    return l;
}

// Gives a null image when the file cannot be loaded, which setStatus then passes on to the image
// view. The caps keep the ends of the card from being stretched with its width.
std::shared_ptr<UIImage> background(const std::string& name) {
    auto image = ZVColor::sdkImageNamed(name);
    return image ? image->resizableImageWithCapInsets(
                       UIEdgeInsets{0, ZVSuMyCouponCell::kLeftCap, 0, ZVSuMyCouponCell::kRightCap}, UIImageResizingMode::Stretch)
                 : nullptr;
}
}  // namespace

ZVSuMyCouponCell::ZVSuMyCouponCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::clearColor());
    selectionStyle = UITableViewCellSelectionStyle::None;
    bgPic = std::make_shared<UIImageView>();
    moneyL = label(28, 0xFFFFFF);
    // The helper in this file sets the regular weight, so the bold font is put in afterwards; the
    // same is done for showL.
    moneyL->setFont(UIFont::systemFontOfSize(28, UIFontWeight::Bold));
    moneyL->setTextAlignment(NSTextAlignment::Center);
    manL = label(11, 0xFFFFFF);
    manL->setTextAlignment(NSTextAlignment::Center);
    showL = label(15, 0x333333);
    showL->setFont(UIFont::systemFontOfSize(15, UIFontWeight::Medium));
    nameL = label(12, 0x666666);
    timeL = label(11, 0x999999);
}

// Joins the two steps of building a cell: the constructor makes the views, awakeFromNib loads the
// backgrounds and adds the views to the content view.
std::shared_ptr<ZVSuMyCouponCell> ZVSuMyCouponCell::fromNib() {
    auto cell = std::make_shared<ZVSuMyCouponCell>();
    cell->awakeFromNib();
    return cell;
}

void ZVSuMyCouponCell::awakeFromNib() {
    // Both backgrounds are loaded once for each cell and kept, so a cell reused under another tab
    // changes its picture without loading it again.
    image0_ = background("zv_tab_myCouponBg0.png");
    image1_ = background("zv_tab_myCouponBg1.png");
    contentView()->addSubview(bgPic);
    for (auto& v : std::vector<std::shared_ptr<UIView>>{moneyL, manL, showL, nameL, timeL}) contentView()->addSubview(v);
}

void ZVSuMyCouponCell::setModel(const ZVSuCouponModel& model) {
    model_ = model;
    // "¥" (U+00A5) in 20 points, the amount in the label's own font.
    moneyL->setAttributedText(URLEncode::getPriceAttribute("¥" + model.coupon_money, UIFont::systemFontOfSize(20)));
    // For pay_money "100" and coupon_money "20" the amount reads "¥20", this line "满100可用" and the
    // title "满100减20".
    manL->setText("满" + model.pay_money + "可用");
    showL->setText("满" + model.pay_money + "减" + model.coupon_money);
    nameL->setText(model.gamename + "可用");
    timeL->setText(model.end_time + "到期");
}

// Status 1, the "可用" tab, gets image1_; the other two tabs, 2 and 0, share image0_. The text is
// compared as a number.
void ZVSuMyCouponCell::setStatus(const std::string& status) {
    status_ = status;
    bgPic->setImage(Value(status).intValue() == 1 ? image1_ : image0_);
}

void ZVSuMyCouponCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    double w = contentView()->bounds().width();
    // The 6 points above and below belong to the row, so two neighbouring cards are 12 points
    // apart.
    CGRect card(15, 6, w - 30, kRowHeight - 12);
    bgPic->setFrame(card);
    // The amount on the coloured block at the left, the texts beside it.
    moneyL->setFrame(CGRect(card.minX(), card.minY() + 20, 90, 30));
    manL->setFrame(CGRect(card.minX(), card.minY() + 52, 90, 16));
    // The texts start 12 points after the 90-point amount column: with the card at x = 15 that is
    // 117. On a card too narrow for the fixed parts the width stops at 0 instead of going
    // negative.
    double x = card.minX() + 102, width = std::max(0.0, card.width() - 102 - kRightCap - 8);
    showL->setFrame(CGRect(x, card.minY() + 14, width, 22));
    nameL->setFrame(CGRect(x, card.minY() + 40, width, 18));
    timeL->setFrame(CGRect(x, card.minY() + 60, width, 16));
}

// ---- ZVSuMyCouponVC

namespace {
// Has to keep the order of statusArr in topView: the first title asks for "1", the second for "2",
// the third for "0". A change in one list needs the same change in the other.
const std::vector<std::string> kTitles{"可用", "已使用", "不可用"};
// Tags run from 10 to 12 here; btnClick subtracts this value to get back the tab's position.
constexpr long kFirstTag = 10;
}  // namespace

// Besides the view it returns, the first call sets indicator_, statusArr and nowBtn_, which
// btnClick relies on. Later calls return at once, so the tabs are not built twice and the
// selection is not reset.
const std::shared_ptr<UIView>& ZVSuMyCouponVC::topView() {
    if (topView_) return topView_;
    double width = view()->bounds().width();
    topView_ = std::make_shared<UIView>(CGRect(0, UIScreen::mainScreen().navigationBarTop(), width, kBarHeight));
    topView_->setBackgroundColor(UIColor::whiteColor());
    auto line = std::make_shared<UIView>(CGRect(0, kBarHeight - 3, 40, 3));
    line->setBackgroundColor(XTExtention::colorWithHexString(kIndicatorColour));
    line->setAccessibilityIdentifier("my_coupon_indicator");
    indicator_ = line;
    statusArr = {"1", "2", "0"};
    // The divisor has to match the number of titles. At a width of 375 each tab is 125 wide, and
    // the 40-point line under the first is centred on 62.5, from 42.5 to 82.5.
    double w = width / 3;
    std::weak_ptr<ZVSuMyCouponVC> weak = std::static_pointer_cast<ZVSuMyCouponVC>(sharedController());
    for (size_t i = 0; i < kTitles.size(); ++i) {
        auto b = std::make_shared<UIButton>();
        b->setTag(kFirstTag + long(i));
        b->setFrame(CGRect(double(i) * w, 0, w, kBarHeight));
        b->setTitle(kTitles[i], UIControlStateNormal);
        b->setTitleColor(XTExtention::colorWithHexString("#959697"), UIControlStateNormal);
        // The disabled colour doubles as the selected colour, because a selected tab is marked by
        // disabling its button.
        b->setTitleColor(XTExtention::colorWithHexString(kIndicatorColour), UIControlStateDisabled);
        b->titleLabel()->setFont(UIFont::systemFontOfSize(15));
        b->titleLabel()->sizeToFit();
        // The action belongs to the button itself, so a strong pointer to the button here would
        // keep it alive for good; the page is held weakly for the same reason.
        std::weak_ptr<UIButton> weakButton = b;
        b->addAction(UIControlEventTouchUpInside, [weak, weakButton](UIControl&) {
            auto self = weak.lock();
            if (auto button = weakButton.lock(); self && button) self->btnClick(button);
        });
        topView_->addSubview(b);
        if (i == 0) {
            // The selected tab is the disabled one.
            b->setEnabled(false);
            b->titleLabel()->setFont(UIFont::systemFontOfSize(16));
            Extension::setCenterX(*line, b->center().x);
            nowBtn_ = b;
        }
    }
    // Added after the buttons, so the line is drawn over them.
    topView_->addSubview(line);
    return topView_;
}

void ZVSuMyCouponVC::viewDidLoad() {
    ZVRefreshViewController::viewDidLoad();
    _initUI();
}

void ZVSuMyCouponVC::_initUI() {
    setNavTitle("我的抵扣券");
    // Has to come before the next statement: topView fills statusArr, and front() on an empty
    // vector is undefined behaviour.
    view()->addSubview(topView());
    status_ = statusArr.front();  // the first tab's, selected at first
    auto& table = tableView();
    table->setBackgroundColor(UIColor::colorWithRed(245 / 255.0, 245 / 255.0, 245 / 255.0, 1));
    double top = Extension::bottom(*topView());
    table->setFrame(CGRect(0, top, view()->bounds().width(), view()->bounds().height() - top));
    // The frame is set once here, and the mask lets the table follow later changes of the view's
    // size.
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->registerClass("ZVSuMyCouponCell", [] { return ZVSuMyCouponCell::fromNib(); });
    table->rowHeight = ZVSuMyCouponCell::kRowHeight;
    tableViewDidTriggerHeaderRefresh();
}

void ZVSuMyCouponVC::btnClick(const std::shared_ptr<UIButton>& b) {
    auto old = nowBtn();
    // The current tab is left alone, so choosing it again sends no second request.
    if (!b || b == old) return;
    // Disabling gives the new tab its selected colour and stops further taps on it; the old tab is
    // enabled again so that it can be chosen.
    b->setEnabled(false);
    if (old) old->setEnabled(true);
    auto line = indicator();
    UIView::animateWithDuration(0.25, [&] {
        b->titleLabel()->setFont(UIFont::systemFontOfSize(16));
        if (old) old->titleLabel()->setFont(UIFont::systemFontOfSize(15));
        if (line) Extension::setCenterX(*line, b->center().x);
    });
    nowBtn_ = b;
    // "不可用" has tag 12, which gives index 2 and status "0". The clamp works on signed values
    // before the cast, so a tag below 10 picks the first tab and one above 12 the last.
    size_t index = size_t(std::clamp(b->tag() - kFirstTag, 0L, long(statusArr.size()) - 1));
    // Stored before the refresh, because listParameters reads status_ when the request is put
    // together.
    status_ = statusArr[index];
    tableViewDidTriggerHeaderRefresh();
}

std::string ZVSuMyCouponVC::listPath() const { return ZVApi::kMyCoupons; }

Value ZVSuMyCouponVC::listParameters() const {
    auto& share = ShareVale::sharedInstance();
    return Value::dict({{"username", share.userName()},
                        {"gid", share.gameID()},
                        {"cpsId", share.chanelid()},
                        {"appid", share.appID()},
                        {"status", status_},
                        {"xiaohao_id", ZVSelectedSubAccount()}});
}

std::shared_ptr<UITableViewCell> ZVSuMyCouponVC::tableView_cellForRowAtIndexPath(UITableView& t, const NSIndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<ZVSuMyCouponCell>(t.dequeueReusableCellWithIdentifier("ZVSuMyCouponCell", ip));
    if (!cell) return cell;
    cell->setModel(modelAt<ZVSuCouponModel>(ip));
    // The background follows the selected tab, since the voucher model has no status field of its
    // own.
    cell->setStatus(status_);
    return cell;
}
