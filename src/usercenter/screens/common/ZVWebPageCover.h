#pragma once
// What stands in a web page's place on the user centre's screens while no
// page of it shows (the engine draws only white before a page commits, and
// after its content process ended): a grey note in the middle of the page's
// area, "加载中…" while the page loads, "加载失败" where it did not, and
// "页面已停止运行" where its content process ended; under the last two a
// "重新加载" button loads it again.
//
// The screen that holds the web view hands it the navigation delegate's
// calls. Failed loads are logged ("加载失败 <address>: <reason>"), a load
// stopped for another only in the platform log: it is no failure. A content
// process that ended is logged with its reason.

#include <memory>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/web/WKWebView.h"
#include "usercenter/screens/common/ZVLoadingNote.h"

class ZVWebPageCover : public std::enable_shared_from_this<ZVWebPageCover> {
public:
    static constexpr const char* kStoppedNote = "页面已停止运行";
    static constexpr const char* kReloadTitle = "重新加载";
    static constexpr double kReloadWidth = 100, kReloadHeight = 34, kReloadGap = 4;

    // Note and button are added to `host`, over `webView` (a subview of
    // it, hidden here until a page commits); `who` names the screen in the log.
    static std::shared_ptr<ZVWebPageCover> create(UIView& host, std::shared_ptr<WKWebView> webView, std::string who);

    const std::shared_ptr<ZVLoadingNote>& note() const { return note_; }
    const std::shared_ptr<UIButton>& reloadButton() const { return reloadBtn_; }
    bool committed() const { return committed_; }

    // A new address, called `name` in the log: the web view hides until its
    // page commits. An address that is no URL loads nothing ("加载失败", no button).
    void load(const std::string& url, const std::string& name);
    // Loads again the page the player had reached from the address given,
    // else that address (never a page the web view showed before it).
    void reload();
    // Where the page failed or its content process ended, loads it again
    // (the player came back to it); otherwise nothing.
    void reloadIfFailed();
    // The first page was refused (shown elsewhere): nothing is loading.
    void nothingLoads();
    // Note and button over the web view's frame, the button under the note.
    void layout();

    // The navigation delegate's calls.
    void didCommit();
    void didFailProvisional(const WKNavigationDelegate::Navigation& navigation, const Error& error);
    void didFail(const WKNavigationDelegate::Navigation& navigation, const Error& error);
    void processEnded(WKContentProcessTermination reason);

private:
    ZVWebPageCover(std::shared_ptr<WKWebView> webView, std::string who);
    void logFailure(const WKNavigationDelegate::Navigation& navigation, const Error& error) const;
    void offerReload(const char* text);

    std::shared_ptr<WKWebView> webView_;
    std::shared_ptr<ZVLoadingNote> note_;
    std::shared_ptr<UIButton> reloadBtn_;
    std::string who_, url_, name_;
    bool committed_ = false;  // a page of the address shows
    bool reached_ = false;    // a page committed since the address was given
};
