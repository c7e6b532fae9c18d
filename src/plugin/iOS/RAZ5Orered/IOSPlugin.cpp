/*
 * Connects the page's web view with the system plug-in, the registered SDK plug-ins and the game's
 * log. Plug-ins are kept in one process-wide list sorted by rank, and loading, unloading and
 * resetting walk that list after SysPlugin. SetInterface records which SDK is installed, and
 * SetWebView later reads that record to decide which plug-in gets the view, so the interface has
 * to be set first. Console messages from the page take a separate path: the handler writes
 * warnings and errors to the plug-in log and discards plain log messages.
 */
#include "plugin/iOS/RAZ5Orered/IOSPlugin.h"

#include <vector>

#include "logging/VLFileLogger.h"
#include "logging/VLOSLogger.h"
#include "platform/foundation/PlatformLog.h"
#include "plugin/iOS/RAZ5Orered/PluginLog.h"
#include "plugin/iOS/RAZ5Orered/SysPlugin.h"

namespace {

struct BridgeState {
    std::shared_ptr<WKWebView> webView;
    std::shared_ptr<IOSHandler> consoleHandler;
    IOSPlugin::SDKPluginType type = IOSPlugin::None;
    std::shared_ptr<UIViewController> rootController;
    std::vector<SDKPluginEntry> plugins;  // in load order
};

BridgeState& state() {
    static auto* s = new BridgeState();
    return *s;
}

// Lower ranks load first. A name not listed here gets 3 and so goes behind the three known
// plug-ins.
int loadOrder(const std::string& name) {
    if (name == "RelaySDK") return 0;
    if (name == "HSSDK") return 1;
    if (name == "SNSDK") return 2;
    return 3;
}

// The pointer refers to an element of the vector, so it must not be kept across registerSDKPlugin,
// which erases and inserts elements.
const SDKPluginEntry* plugin(const std::string& name) {
    for (auto& p : state().plugins)
        if (p.name == name) return &p;
    return nullptr;
}

// A platform line the game's log keeps: a warning of it, and standard
// error where the log's own road is the journal. One said before the log
// files existed goes to them alone.
void gameLogLine(std::string_view line, bool alreadySaid) {
    // A string_view need not end in a null character, so the line is copied before it is passed on
    // as a C string.
    std::string text(line);
    VLLogWarn("%s", text.c_str());
    if (!alreadySaid && PlatformLog::systemSink() != PlatformLog::Sink::None) PlatformLog::writeToStderr(text);
}

constexpr const char* kConsoleFile = "plugin/iOS/RAZ5Orered/RAZ5Orered/IOSPlugin";
constexpr const char* kConsoleFunction = "-[IOSHandler userContentController:didReceiveScriptMessage:]";

}  // namespace

void IOSHandler::userContentController_didReceiveScriptMessage(WKUserContentController&, const WKScriptMessage& message) {
    auto m = BridgeMessage::from(message.body);
    if (!m) return;
    // The page's functions only ever post text; anything else was posted
    // around them and is dropped.
    auto text = m->text();
    if (m->name == "console_log") {
        return;
    } else if (m->name == "console_warn") {
        if (text)
            pluginLog(true, PluginLogLevelWarning, PluginLogFlagWarning, kConsoleFile, kConsoleFunction, __LINE__,
                      "js_warn: %s", text->c_str());
    } else if (m->name == "console_error") {
        if (text)
            pluginLog(false, PluginLogLevelWarning, PluginLogFlagError, kConsoleFile, kConsoleFunction, __LINE__,
                      "js_error: %s", text->c_str());
    }
}

// Registering a name again replaces the earlier entry instead of adding a second one. With
// RelaySDK (0) and SNSDK (2) present, HSSDK (1) steps past the first, stops at the second and
// lands between them; entries of equal rank keep their order of registration.
void IOSPlugin::registerSDKPlugin(SDKPluginEntry entry) {
    auto& plugins = state().plugins;
    // This comparison reads entry.name, so it has to run before the entry is moved into the list.
    std::erase_if(plugins, [&](auto& p) { return p.name == entry.name; });
    auto at = plugins.begin();
    while (at != plugins.end() && loadOrder(at->name) <= loadOrder(entry.name)) ++at;
    plugins.insert(at, std::move(entry));
}

void IOSPlugin::Load() {
    SysPlugin::Load();
    // The callbacks of an entry are optional. Calling an empty std::function throws, hence the
    // test before each call.
    for (auto& p : state().plugins)
        if (p.load) p.load();
    InitLogger();
}

void IOSPlugin::Unload() {
    SysPlugin::Unload();
    for (auto& p : state().plugins)
        if (p.unload) p.unload();
    if (size_t refused = BridgeMessage::refusedCount())
        pluginLog(false, PluginLogLevelWarning, PluginLogFlagWarning, kConsoleFile, "+[IOSPlugin Unload]", __LINE__,
                  "%zu script messages from outside the game's top frame were dropped", refused);
}

void IOSPlugin::SetInterface(const std::shared_ptr<PluginInterface>& interface, const std::string& name) {
    if (!interface || name.empty()) return;
    SDKPluginType type;
    if (name == "HSSDK") type = HSSDK;
    else if (name == "RelaySDK") type = RelaySDK;
    else return;
    // The type is recorded even when no plug-in of that name is registered. A later valid call
    // overwrites it, so the last one decides which plug-in SetWebView attaches.
    state().type = type;
    if (auto* p = plugin(name); p && p->setInterface) p->setInterface(interface);
}

void IOSPlugin::SetWebView(const std::shared_ptr<WKWebView>& webView) {
    auto& s = state();
    // Returning early for the view already held keeps the console handler and the plug-ins from
    // being attached to it twice. It also means that an interface set after this call is not
    // attached until a different web view arrives.
    if (!webView || webView == s.webView) return;
    // Stored before the plug-ins are attached, so a script sent through CallJS while they attach
    // goes to the new view.
    s.webView = webView;
    s.consoleHandler = std::make_shared<IOSHandler>();
    webView->configuration()->userContentController()->addScriptMessageHandler(s.consoleHandler, "iOS_Console");
    SysPlugin::SetWebView(webView);
    // At most one of the two channel SDKs receives the view. With type None neither does, while
    // SysPlugin and SNSDK are attached whatever the type is.
    const char* sdk = s.type == HSSDK ? "HSSDK" : s.type == RelaySDK ? "RelaySDK" : nullptr;
    if (sdk)
        if (auto* p = plugin(sdk); p && p->setWebView) p->setWebView(webView);
    if (auto* p = plugin("SNSDK"); p && p->setWebView) p->setWebView(webView);
}

std::shared_ptr<WKWebView> IOSPlugin::GetWebView() { return state().webView; }

void IOSPlugin::CallJS(const std::string& script) {
    // A script sent before a web view exists is dropped, not queued.
    if (state().webView && !script.empty()) state().webView->evaluateJavaScript(script);
}

void IOSPlugin::SetRootController(const std::shared_ptr<UIViewController>& controller) {
    state().rootController = controller;
}

std::shared_ptr<UIViewController> IOSPlugin::GetRootController() { return state().rootController; }

void IOSPlugin::InitLogger() {
    // Once per process: a second Load must not add the loggers again.
    static bool done = false;
    if (done) return;
    done = true;
    auto fileLogger = std::make_shared<VLFileLogger>();
    fileLogger->setRollingFrequency(3600);
    fileLogger->logFileManager()->setMaximumNumberOfLogFiles(48);
    VLLog::addLogger(fileLogger);
    // Between the two: the platform's lines held until now reach the log
    // files alone (the platform log has had them).
    PlatformLog::connectGameLog(gameLogLine);
    VLLog::addLogger(VLOSLogger::sharedInstance());
}

IOSPlugin::SDKPluginType IOSPlugin::sdkPluginType() { return state().type; }

// The list of registered plug-ins survives the reset; only their own state is cleared, through
// their callbacks, so they need not be registered again.
void IOSPlugin::resetForTesting() {
    auto& s = state();
    s.webView.reset();
    s.consoleHandler.reset();
    s.type = None;
    s.rootController.reset();
    SysPlugin::Unload();
    for (auto& p : s.plugins)
        if (p.resetForTesting) p.resetForTesting();
    // The next test's lines are held again until its loggers come.
    PlatformLog::connectGameLog(nullptr);
}
