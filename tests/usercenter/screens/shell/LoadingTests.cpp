// The user centre's screens before their first reply, the stand-in
// answering 3 s late: each says it is loading (grey "加载中…") where its
// values or content go, never a value it does not have yet; where no reply
// came it says so. Pictures at scale 2 on both profiles.

#include "ScreenshotSupport.h"
#include "logging/VLFileLogger.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Redact.h"
#include "plugin/iOS/RAZ5Orered/LogCapture.h"
#include "usercenter/core/CXRHelperBtn.h"
#include "usercenter/core/ShareVale.h"
#include "usercenter/core/ZVApi.h"
#include "usercenter/screens/account/ZVSuUserVC.h"
#include "usercenter/screens/account/ZVUserMsgVC.h"
#include "usercenter/core/ZVLoginVC.h"
#include "usercenter/screens/panels/ZVLoginRzView.h"
#include "usercenter/screens/panels/ZVLoginWebView.h"
#include "usercenter/screens/welfare/ZVGiftVC.h"
#include "usercenter/screens/welfare/ZVServerVC.h"
#include "usercenter/screens/welfare/ZVSuWelfareVC.h"
#include "usercenter/screens/welfare/ZVWelfareVC.h"

using standin::Reply;
using standin::UserCentreStandin;

namespace {

const std::string kLoading = "加载中…", kFailed = "加载失败";

// The three channels must lie within 10 of each other and red between 111 and 234. White
// background, near-black text and coloured pixels all fall outside.
bool grey(RGBA8 p) { return p.r > 110 && p.r < 235 && std::abs(p.r - p.g) < 10 && std::abs(p.r - p.b) < 10; }
// The range ends below where grey() begins, so no pixel counts as both.
bool dark(RGBA8 p) { return p.r < 100 && p.g < 100 && p.b < 100; }

class Loading : public ProfileShotTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because everything below goes through the env it leaves
        // ready.
        ProfileShotTest::SetUp();
        ShareVale::sharedInstance().setUserName("player1");
        auto a = *env->standin().account("player1");
        // Status "0" is what the account page later shows as "未认证", and it lets a tap on that row
        // open the real-name panel.
        a.rzStatus = "0";
        env->standin().addAccount("player1", a);
        // Long enough for a picture to be taken first. Tests move the clock with advance(3) to get
        // past it.
        env->standin().server().setReplyDelay(std::chrono::seconds(3));
    }
    std::shared_ptr<UIWindow> centreWindow() { return CXRHelperBtn::sharedButton()->helperWindow(); }
    // Waits for requests to arrive, not for their replies. The count runs over the whole test, so
    // a second request to the same endpoint is awaited with n = 2.
    bool asked(const std::string& endpoint, size_t n = 1) { return settle([&] { return requests(endpoint) >= n; }); }
    // Drawn whole, in grey, with no darker ink in its frame.
    void expectGreyText(const CGImage& img, const UILabel& l) {
        CGRect f = uitest::screenFrame(l);
        // The text's natural width, at the scale the label has shrunk it to, must fit its frame
        // with half a point to spare for rounding. A wider text would be cut off.
        EXPECT_LE(l.sizeThatFits({0, 0}).width * l.fittingScale(), f.width() + 0.5) << l.text();
        EXPECT_GT(countPixels(img, f, grey), 20) << l.text();
        // Some grey could also come from the soft edges of black text, so dark pixels are ruled
        // out separately.
        EXPECT_EQ(countPixels(img, f, dark), 0) << l.text();
    }
    bool realNamePanelShown() {
        return uitest::findView([](UIView& v) { return dynamic_cast<ZVLoginRzView*>(&v) != nullptr; }) != nullptr;
    }
    // The ASSERT leaves only this helper when it fails; the calling test goes on to its next line.
    void tapRealNameRow(ZVSuUserVC& vc) { ASSERT_TRUE(uitest::tapView(*vc.infoView->viewWithTag(41))); }
    // A page of the welfare tab, scrolled to with its switch button (its request sent).
    template <class Page>
    std::shared_ptr<Page> welfarePage(ZVSuTabBarVC& centre, long index) {
        centre.setSelectedIndex(1);
        // The tab's views need their frames before a button in it can be found and tapped.
        uitest::layout();
        auto tab = tabRoot<ZVSuWelfareVC>(centre, 1);
        // Tags follow the order of the pages: index 2 is the button tagged kFirstTag + 2. The
        // child controllers below are read with the same index, so both orders must stay in step.
        auto button = tab->topView()->viewWithTag(ZVSuWelfareVC::kFirstTag + index);
        if (!button || !uitest::tapView(*button)) return nullptr;
        // Lets the scroll to the page run out, so that frames read afterwards are final.
        advance(0.31);
        // The result is null if the page at this index is of another type, so callers check it
        // before use.
        return std::dynamic_pointer_cast<Page>(tab->childViewControllers()[size_t(index)]);
    }
    // `note` says `text` in grey, inside `area` (points on screen).
    void expectNote(const CGImage& img, const ZVLoadingNote& note, const std::string& text, const CGRect& area) {
        ASSERT_FALSE(note.isHidden());
        EXPECT_EQ(note.text(), text);
        expectGreyText(img, note);
        // The overlap of note and area equals the note's own frame only when the note lies wholly
        // inside the area.
        EXPECT_EQ(area.intersection(uitest::screenFrame(note)), uitest::screenFrame(note));
    }
    // "重新加载" under `note`, inside the page's area `page`, its title and border drawn in blue.
    void expectReloadButton(const CGImage& img, UIButton& reload, const UILabel& note, const CGRect& page) {
        // Stops here if the button is hidden, since the frame and pixel checks below would then
        // say nothing useful.
        ASSERT_FALSE(reload.isHidden());
        CGRect button = uitest::screenFrame(reload);
        EXPECT_GE(button.minY(), uitest::screenFrame(note).maxY());
        // The same containment test as for the note: no part of the button may stick out of the
        // page.
        EXPECT_EQ(page.intersection(button), button);
        EXPECT_NEAR(button.midX(), page.midX(), 0.5);
        auto blue = [](RGBA8 p) { return p.b > 200 && p.b - p.r > 80; };
        EXPECT_GT(countPixels(img, button, blue), 40);
        auto title = reload.titleLabel();
        // Compares the title's natural width with its frame, so a title shortened with an ellipsis
        // fails even though it is blue.
        EXPECT_LE(title->sizeThatFits({0, 0}).width, uitest::screenFrame(*title).width() + 0.5);
    }
    // The log lines so far that begin with `start`.
    static size_t linesStarting(shelltest::LogCapture& log, const std::string& start) {
        size_t n = 0;
        // rfind with position 0 can match only at the start of the message, so a line that has the
        // text further in is not counted. The comparison adds 1 or 0.
        for (auto& line : log->flushed()) n += line.message.rfind(start, 0) == 0;
        return n;
    }
    // The gift packs' place: the page under its type buttons.
    static CGRect packsArea(ZVGiftVC& gifts) {
        CGRect types = uitest::screenFrame(*gifts.btnsView), page = uitest::screenFrame(*gifts.view());
        // Runs from the bottom of the type buttons to the bottom of the page at full page width.
        // With buttons ending at 180 and a page ending at 700, the area is 520 high.
        return CGRect(page.minX(), types.maxY(), page.width(), page.maxY() - types.maxY());
    }
};

TEST_P(Loading, TheAccountPageSaysItIsLoadingAndItsRowsWaitForTheReply) {
    auto centre = openUserCentre();
    auto vc = centre ? tabRoot<ZVSuUserVC>(*centre, 0) : nullptr;
    // The request is out but its reply is 3 s away, so what the picture shows next is the waiting
    // state.
    ASSERT_TRUE(vc && asked(ZVApi::kUserIndex));
    auto img = shoot(*centreWindow(), "loading-account");
    for (auto& l : {vc->nickL, vc->mobileL, vc->rzL, vc->couponMoneyL, vc->ptbL, vc->djqL, vc->xinL, vc->walletL}) {
        // A label may show the bare "…" in place of the full wording. Any other text would be a
        // value the page does not have yet.
        EXPECT_TRUE(l->text() == kLoading || l->text() == "…") << l->text();
        expectGreyText(*img, *l);
    }
    tapRealNameRow(*vc);  // no guess at the state: a toast says it waits
    EXPECT_TRUE(labelShown("正在加载，请稍候"));
    EXPECT_FALSE(realNamePanelShown());

    advance(3);
    // "未认证" can only come from the reply, so waiting for it proves the reply was applied before
    // the other values are read.
    ASSERT_TRUE(settle([&] { return vc->rzL->text() == "未认证"; }));
    EXPECT_EQ(vc->ptbL->text(), "1000.00");
    img = shoot(*centreWindow(), "loading-account-done");
    // The reverse of the grey check: a real value is drawn in dark ink.
    EXPECT_GT(countPixels(*img, uitest::screenFrame(*vc->ptbL), dark), 20);
    // The same tap that only raised a toast before now opens the panel, because the state is
    // known.
    tapRealNameRow(*vc);
    EXPECT_TRUE(realNamePanelShown());
}

TEST_P(Loading, AnAccountPageWithoutAReplyShowsNoValueAndAsksAgainOnATap) {
    // Only the first request gets the error. The one sent by the later tap finds the ordinary
    // reply.
    env->standin().server().script(UserCentreStandin::path(ZVApi::kUserIndex), Reply::html500());
    auto centre = openUserCentre();
    auto vc = centre ? tabRoot<ZVSuUserVC>(*centre, 0) : nullptr;
    ASSERT_TRUE(vc && asked(ZVApi::kUserIndex));
    advance(3);
    ASSERT_TRUE(settle([&] { return vc->nickL->text() == kFailed; }));
    // One label says that loading failed; the others show a dash, which cannot be mistaken for a
    // balance or a status.
    for (auto& l : {vc->ptbL, vc->mobileL, vc->rzL}) EXPECT_EQ(l->text(), "--");
    expectGreyText(*shoot(*centreWindow(), "loading-account-failed"), *vc->nickL);
    advance(3);
    // With no known state the tap must not open the panel; it sends the request again, which the
    // count of 2 below confirms.
    tapRealNameRow(*vc);
    EXPECT_FALSE(realNamePanelShown());
    ASSERT_TRUE(asked(ZVApi::kUserIndex, 2));
    advance(3);
    EXPECT_TRUE(settle([&] { return vc->rzL->text() == "未认证"; }));
}

TEST_P(Loading, TheMessageListSaysItIsLoadingThenShowsItsRowsOrThatNoneCame) {
    env->standin().setMessages("player1", {{1, "欢迎", "内容", "2024-05-01", "https://pages.example/1", false}});
    auto list = std::make_shared<ZVUserMsgVC>();
    auto nav = showInNavigation(list);
    ASSERT_TRUE(asked(ZVApi::kMessageList));
    // The note is found by its text, so the test does not depend on which view holds it.
    auto note = uitest::findLabel(kLoading);
    ASSERT_TRUE(note);
    expectGreyText(*shoot(*nav->view()->window(), "loading-messages"), *note);
    // Only the note's top left corner is tested against the table's frame.
    EXPECT_TRUE(uitest::screenFrame(*list->tableView()).contains(uitest::screenFrame(*note).origin));
    advance(3);
    ASSERT_TRUE(settle([&] { return list->dataSource.size() == 1; }));
    EXPECT_FALSE(uitest::findLabel(kLoading));

    // Scripted once the first list has its row, so that the failure goes to the second
    // controller's request.
    env->standin().server().script(UserCentreStandin::path(ZVApi::kMessageList), Reply::html500());
    nav = showInNavigation(std::make_shared<ZVUserMsgVC>());
    // The first controller's request is still counted, hence 2.
    ASSERT_TRUE(asked(ZVApi::kMessageList, 2));
    advance(3);
    ASSERT_TRUE(settle([&] { return uitest::findLabel(kFailed) != nullptr; }));
    shoot(*nav->view()->window(), "loading-messages-failed");
}

TEST_P(Loading, AWebTabShowsItsNoteUntilThePageCommitsOrSaysItFailed) {
    shelltest::LogCapture log;
    auto centre = openUserCentre();
    ASSERT_TRUE(centre);
    centre->setSelectedIndex(2);  // 任务
    auto page = tabRoot<ZVSuWebVC>(*centre, 2);
    uitest::layout();
    // The recording view keeps a list of the loads it was asked for, and the test itself reports
    // how each one went. Nothing changes on screen until it does.
    auto web = std::dynamic_pointer_cast<RecordingWebView>(page->webView());
    ASSERT_TRUE(web && !web->loads().empty());
    // The web view stays hidden until a commit, so the note is what the player sees in its place.
    EXPECT_TRUE(web->isHidden());
    auto note = uitest::findLabel(kLoading);
    ASSERT_TRUE(note);
    expectGreyText(*shoot(*centreWindow(), "loading-tasks"), *note);
    // A load stopped by a newer one is no failure; the commit shows the page.
    auto navigation = web->loads().back().navigation;
    // WebKit reports a load that was replaced or stopped with the cancelled code. It must leave
    // the note, the button and the log untouched.
    web->didFailProvisionalNavigation(navigation, Error(NSURLErrorDomain, NSURLErrorCancelled));
    EXPECT_TRUE(uitest::findLabel(kLoading));
    EXPECT_TRUE(page->reloadBtn()->isHidden());
    EXPECT_EQ(linesStarting(log, "加载失败"), 0u);
    // A commit is enough to show the page; the test reports no finished load.
    web->didCommitNavigation(navigation);
    EXPECT_FALSE(web->isHidden());
    EXPECT_FALSE(uitest::findLabel(kLoading));

    centre->setSelectedIndex(4);  // 客服, whose page cannot be reached
    uitest::layout();
    auto service = std::dynamic_pointer_cast<RecordingWebView>(tabRoot<ZVSuWebVC>(*centre, 4)->webView());
    ASSERT_TRUE(service && !service->loads().empty());
    // Unlike the cancelled code, this one is a true failure and brings up the failed note and the
    // button.
    service->didFailProvisionalNavigation(service->loads().back().navigation,
                                          Error(NSURLErrorDomain, NSURLErrorCannotConnectToHost));
    EXPECT_TRUE(service->isHidden());
    auto failed = uitest::findLabel(kFailed);
    ASSERT_TRUE(failed);
    auto img = shoot(*centreWindow(), "loading-service-failed");
    expectGreyText(*img, *failed);
    auto reload = uitest::findButton(ZVSuWebVC::kReloadTitle);
    ASSERT_TRUE(reload);
    expectReloadButton(*img, *reload, *failed, uitest::screenFrame(*service));
    // One line in all: the cancelled load of the other tab added none.
    EXPECT_EQ(linesStarting(log, "加载失败"), 1u);

    // Coming back to the tab loads it again; a page that shows stays as it is.
    centre->setSelectedIndex(2);
    uitest::layout();
    centre->setSelectedIndex(4);
    uitest::layout();
    // Choosing the tab again starts a second load because the first one failed. The task page has
    // committed, so its count stays at 1 below.
    ASSERT_EQ(service->loads().size(), 2u);
    EXPECT_TRUE(reload->isHidden());
    EXPECT_TRUE(uitest::findLabel(kLoading));
    EXPECT_EQ(web->loads().size(), 1u);
    // Failed again, the button loads it again.
    service->didFailProvisionalNavigation(service->loads().back().navigation,
                                          Error(NSURLErrorDomain, NSURLErrorTimedOut));
    EXPECT_TRUE(uitest::findLabel(kFailed));
    // The button is checked for being visible first, since it was hidden while the second load was
    // out.
    ASSERT_TRUE(!reload->isHidden() && uitest::tapView(*reload));
    ASSERT_EQ(service->loads().size(), 3u);
    // The reload asks for the same address as the very first load.
    EXPECT_EQ(service->loads().back().navigation->url(), service->loads().front().navigation->url());
    service->didCommitNavigation(service->loads().back().navigation);
    EXPECT_FALSE(service->isHidden());
    EXPECT_FALSE(uitest::findLabel(kLoading) || uitest::findLabel(kFailed));
    EXPECT_TRUE(reload->isHidden());
    centre->setSelectedIndex(2);
    centre->setSelectedIndex(4);
    // The page shows now, so leaving the tab and coming back adds no fourth load.
    EXPECT_EQ(service->loads().size(), 3u);
}

// The login window's agreement pages: the note in the page's place until
// it commits, "加载失败" where it cannot load; the panel, shown again for
// the other page, starts over.
TEST_P(Loading, TheLoginWindowsAgreementPagesSayTheyAreLoadingOrFailed) {
    shelltest::LogCapture log;
    openLogin();
    auto login = ZVLoginVC::current();
    ASSERT_TRUE(login && uitest::tapView(*login->agreementButton()));
    uitest::layout();
    auto panel = std::dynamic_pointer_cast<ZVLoginWebView>(
        uitest::findView([](UIView& v) { return dynamic_cast<ZVLoginWebView*>(&v) != nullptr; }));
    ASSERT_TRUE(panel);
    auto web = std::dynamic_pointer_cast<RecordingWebView>(panel->webView);
    // Opening the panel starts one load by itself, with no further tap.
    ASSERT_TRUE(web && web->loads().size() == 1u);
    EXPECT_TRUE(web->isHidden());
    // A hidden view keeps its frame, so this is the place the page will take and the note and
    // button have to stay within.
    CGRect page = uitest::screenFrame(*web);
    expectNote(*shoot(*login->window(), "login-agreement-loading"), *panel->loadingNote, kLoading, page);
    web->didFailProvisionalNavigation(web->loads().back().navigation,
                                      Error(NSURLErrorDomain, NSURLErrorCannotConnectToHost));
    auto img = shoot(*login->window(), "login-agreement-failed");
    expectNote(*img, *panel->loadingNote, kFailed, page);
    expectReloadButton(*img, *panel->reloadBtn, *panel->loadingNote, page);
    EXPECT_TRUE(web->isHidden());
    // The failure is logged once. This count is the base for the check after the cancelled load.
    EXPECT_EQ(linesStarting(log, "加载失败"), 1u);

    // Back and then the other link lead to the same panel and the same web view, which is why its
    // load count goes on to 2.
    ASSERT_TRUE(uitest::tapView(*panel->backBtn));
    ASSERT_TRUE(uitest::tapView(*login->privacyButton()));
    ASSERT_EQ(web->loads().size(), 2u);
    // The failed wording and the button from the agreement page must not carry over to the privacy
    // page.
    EXPECT_EQ(panel->loadingNote->text(), kLoading);
    EXPECT_TRUE(panel->reloadBtn->isHidden());
    // Left at once: the load stopped is no failure, on screen or in the log.
    web->didFailProvisionalNavigation(web->loads().back().navigation, Error(NSURLErrorDomain, NSURLErrorCancelled));
    EXPECT_EQ(panel->loadingNote->text(), kLoading);
    // Still the one line from the agreement page, so the cancelled load wrote nothing.
    EXPECT_EQ(linesStarting(log, "加载失败"), 1u);
    web->didCommitNavigation(web->loads().back().navigation);
    EXPECT_FALSE(web->isHidden());
    EXPECT_TRUE(panel->loadingNote->isHidden());

    // Its content process ended: the page says so, the log says why, the button loads it again.
    web->webContentProcessDidTerminate(WKContentProcessTermination::ExceededMemoryLimit);
    EXPECT_TRUE(web->isHidden());
    img = shoot(*login->window(), "login-agreement-process-ended");
    expectNote(*img, *panel->loadingNote, ZVSuWebVC::kStoppedNote, page);
    expectReloadButton(*img, *panel->reloadBtn, *panel->loadingNote, page);
    // The prefix stops at the bracket, so the test fixes the page's name in the line but not the
    // wording of the reason.
    EXPECT_EQ(linesStarting(log, "ZVLoginWebView: the content process of \"" + panel->name() + "\" ended ("), 1u);
    ASSERT_TRUE(uitest::tapView(*panel->reloadBtn));
    ASSERT_EQ(web->loads().size(), 3u);
    // Compared with the second load, not the first: the button must bring back the privacy page
    // being read, not the agreement opened before it.
    EXPECT_EQ(web->loads().back().navigation->url(), web->loads()[1].navigation->url());
    EXPECT_EQ(panel->loadingNote->text(), kLoading);
    EXPECT_TRUE(panel->reloadBtn->isHidden());
    web->didCommitNavigation(web->loads().back().navigation);
    EXPECT_FALSE(web->isHidden());
    EXPECT_TRUE(panel->loadingNote->isHidden());
}

// A page whose content process ended would stay white and still: the tab
// says so, with a button that loads the page the player had reached again,
// and the log says why, in its files too, the address's sign shortened.
TEST_P(Loading, AWebTabWhoseContentProcessEndedSaysSoAndLoadsAgain) {
    shelltest::LogCapture log;
    // mkdtemp writes the real name over the six X characters, so this has to be a writable array
    // and not a string literal.
    char folder[] = "/tmp/korvel-loading-logs-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    // A real file logger runs beside the capture, so the test can check what lands on disk as well
    // as what was said.
    auto files = std::make_shared<VLFileLogger>(std::make_shared<VLLogFileManagerDefault>(folder));
    VLLog::addLogger(files);
    auto centre = openUserCentre();
    ASSERT_TRUE(centre);
    centre->setSelectedIndex(2);  // 任务
    uitest::layout();
    auto page = tabRoot<ZVSuWebVC>(*centre, 2);
    auto web = std::dynamic_pointer_cast<RecordingWebView>(page->webView());
    ASSERT_TRUE(web && web->loads().size() == 1u);
    // The page is committed first, so the ended process hits a page that was showing and not one
    // still loading.
    web->didCommitNavigation(web->loads().back().navigation);
    web->webContentProcessDidTerminate(WKContentProcessTermination::Crashed);
    EXPECT_TRUE(web->isHidden());
    auto note = uitest::findLabel(ZVSuWebVC::kStoppedNote);
    ASSERT_TRUE(note);
    auto img = shoot(*centreWindow(), "web-tab-process-ended");
    expectGreyText(*img, *note);
    auto reload = uitest::findButton(ZVSuWebVC::kReloadTitle);
    ASSERT_TRUE(reload);
    expectReloadButton(*img, *reload, *note, uitest::screenFrame(*page->webView()));
    // The expected line is built with the same shortening function, so it changes along with the
    // rule for addresses.
    const std::string said = "ZVSuWebVC: the content process of \"任务\" ended (it crashed): " + redact::url(page->url);
    bool logged = false;
    // Other lines may be logged around it, so the captured ones are searched for an exact match.
    for (auto& line : log->flushed()) logged = logged || line.message == said;
    EXPECT_TRUE(logged);
    // The logger is taken off and the log flushed before the files are read, so that the line has
    // reached the disk.
    VLLog::removeLogger(files);
    VLLog::flushLog();
    std::string written;
    // The text of all files is joined, so the check does not depend on file names or on how many
    // there are. A file that cannot be read adds nothing.
    for (auto& f : std::filesystem::directory_iterator(folder)) written += files::readText(f.path()).value_or("");
    std::filesystem::remove_all(folder);
    size_t sign = page->url.find("&sign=");
    // Without this stop, a missing sign would make substr() below throw, as npos lies past the end
    // of the string.
    ASSERT_NE(sign, std::string::npos);
    EXPECT_NE(written.find(said), std::string::npos) << written;
    // The full tail of the address from "&sign=" on must be nowhere in the files, while the
    // shortened line must be there.
    EXPECT_EQ(written.find(page->url.substr(sign)), std::string::npos) << written;

    ASSERT_TRUE(uitest::tapView(*reload));
    ASSERT_EQ(web->loads().size(), 2u);
    // No navigation happened in between, so the page last reached is the one first loaded.
    EXPECT_EQ(web->loads().back().navigation->url(), web->loads().front().navigation->url());
    EXPECT_TRUE(reload->isHidden());
    EXPECT_TRUE(uitest::findLabel(kLoading));
    // The server still away: "加载失败", and the button again.
    web->didFailProvisionalNavigation(web->loads().back().navigation,
                                      Error(NSURLErrorDomain, NSURLErrorCannotConnectToHost));
    auto failed = uitest::findLabel(kFailed);
    ASSERT_TRUE(failed);
    img = shoot(*centreWindow(), "web-tab-reload-failed");
    expectGreyText(*img, *failed);
    // The button hidden for the second load is the same object brought back, now under the failed
    // note.
    expectReloadButton(*img, *reload, *failed, uitest::screenFrame(*page->webView()));
    ASSERT_TRUE(uitest::tapView(*reload));
    ASSERT_EQ(web->loads().size(), 3u);
    web->didCommitNavigation(web->loads().back().navigation);
    // Both notes must be gone once the third load commits: the loading one and the one about the
    // stopped process.
    EXPECT_FALSE(web->isHidden());
    EXPECT_FALSE(uitest::findLabel(kLoading));
    EXPECT_FALSE(uitest::findLabel(ZVSuWebVC::kStoppedNote));
}

TEST_P(Loading, TheWelfarePageSaysItIsLoadingInPlaceOfItsCards) {
    auto centre = openUserCentre();
    ASSERT_TRUE(centre);
    centre->setSelectedIndex(1);
    uitest::layout();
    // The first child is the page the tab opens on, so no switch button is tapped here.
    auto page = std::dynamic_pointer_cast<ZVWelfareVC>(tabRoot<ZVSuWelfareVC>(*centre, 1)->childViewControllers()[0]);
    ASSERT_TRUE(page && asked(ZVApi::kWelfare));
    // The cards are hidden as a whole, so no empty card can show while the note is up.
    EXPECT_TRUE(page->contentView->isHidden());
    auto note = uitest::findLabel(kLoading);
    ASSERT_TRUE(note);
    expectGreyText(*shoot(*centreWindow(), "loading-welfare"), *note);
    advance(3);
    // Waits for both the cards and their data, since either could come first.
    ASSERT_TRUE(settle([&] { return !page->contentView->isHidden() && !page->dataSource().empty(); }));
    EXPECT_FALSE(uitest::findLabel(kLoading));
}

// The gift packs: the type buttons stay, the note stands where the packs go
// (no empty card around it). The server openings: the note over their list.
TEST_P(Loading, TheGiftAndServerPagesSayTheyAreLoadingWhereTheirListsGo) {
    // Type 0 is the one the gift page asks for when it opens.
    env->standin().setGifts(0, {Value::dict({{"id", 1}, {"name", "新手礼包"}, {"status", "0"}})});
    env->standin().setList(ZVApi::kServerList, {{Value::dict({{"servername", "双线1服"}, {"status", 1}})}});
    auto centre = openUserCentre();
    auto gifts = centre ? welfarePage<ZVGiftVC>(*centre, 2) : nullptr;
    ASSERT_TRUE(gifts && asked(ZVApi::kGiftList));
    auto img = shoot(*centreWindow(), "loading-gifts");
    expectNote(*img, *gifts->loadingNote, kLoading, packsArea(*gifts));
    // Dark ink in the buttons' frame shows that the types can still be read while the packs load.
    EXPECT_GT(countPixels(*img, uitest::screenFrame(*gifts->btnsView), dark), 0);
    CGRect area = packsArea(*gifts);
    // The area is cut off at the top of the note, leaving the strip where a card's upper part
    // would show.
    area.size.height = uitest::screenFrame(*gifts->loadingNote).minY() - area.minY();
    // Each pixel's red must lie within 3 of 0xF9, that is 0xF6 to 0xFC. A white card has 0xFF,
    // which is 6 away, and would be counted. The inset leaves out the top and bottom edge rows.
    EXPECT_EQ(countPixels(*img, area.insetBy(0, 1), [](RGBA8 p) { return std::abs(p.r - 0xF9) > 3; }), 0);
    advance(3);
    ASSERT_TRUE(settle([&] { return gifts->dataSource().size() == 1; }));
    EXPECT_TRUE(gifts->loadingNote->isHidden());
    EXPECT_FALSE(gifts->giftView->isHidden());

    auto servers = welfarePage<ZVServerVC>(*centre, 3);
    ASSERT_TRUE(servers && asked(ZVApi::kServerList));
    expectNote(*shoot(*centreWindow(), "loading-servers"), *servers->loadingNote(), kLoading,
               uitest::screenFrame(*servers->view()));
    advance(3);
    ASSERT_TRUE(settle([&] { return servers->dataSource.size() == 1 && servers->loadingNote()->isHidden(); }));
}

// Where no list came: "加载失败", the toast saying why; the gift packs ask
// again for the type the player picks.
TEST_P(Loading, GiftAndServerPagesWithoutAReplySaySoAndATypeAsksAgain) {
    // Only type 1 is given a pack, so the single row at the end must come from the type picked
    // later.
    env->standin().setGifts(1, {Value::dict({{"id", 11}, {"name", "充值礼包"}, {"status", "0"}})});
    env->standin().server().script(UserCentreStandin::path(ZVApi::kGiftList),
                                   Reply::json(Value::dict({{"a", 0}, {"b", "礼包活动未开始"}})));
    // Scripted ahead of time; it waits for the first request to the server list, which is made
    // further down.
    env->standin().server().script(UserCentreStandin::path(ZVApi::kServerList), Reply::html500());
    auto centre = openUserCentre();
    auto gifts = centre ? welfarePage<ZVGiftVC>(*centre, 2) : nullptr;
    ASSERT_TRUE(gifts && asked(ZVApi::kGiftList));
    advance(3);
    // The toast carries the refusal's own "b" text, while the note keeps the general wording.
    ASSERT_TRUE(settle([&] { return labelShown("礼包活动未开始"); }));
    expectNote(*shoot(*centreWindow(), "loading-gifts-failed"), *gifts->loadingNote, kFailed, packsArea(*gifts));
    advance(3);  // the toast goes
    // The tag is kFirstTag + 1, the button for type 1.
    ASSERT_TRUE(uitest::tapView(*gifts->btnsView->viewWithTag(ZVGiftVC::kFirstTag + 1)));
    ASSERT_TRUE(asked(ZVApi::kGiftList, 2));
    // The note has to leave the failed wording as soon as the new request is out, before any
    // reply.
    EXPECT_EQ(gifts->loadingNote->text(), kLoading);
    advance(3);
    ASSERT_TRUE(settle([&] { return gifts->dataSource().size() == 1 && gifts->loadingNote->isHidden(); }));

    auto servers = welfarePage<ZVServerVC>(*centre, 3);
    ASSERT_TRUE(servers && asked(ZVApi::kServerList));
    advance(3);
    // An HTTP error brings the same note as the refusal did on the gift page.
    ASSERT_TRUE(settle([&] { return servers->loadingNote()->text() == kFailed; }));
    expectNote(*shoot(*centreWindow(), "loading-servers-failed"), *servers->loadingNote(), kFailed,
               uitest::screenFrame(*servers->view()));
}

// GoogleTest runs a TEST_P only for the parameters given here; without this line none of the tests
// above would run.
INSTANTIATE_PROFILES(Loading);

}  // namespace
