/*
 * Wraps a WebKitGTK view in a WebKit-style class, passing loads, policy decisions, dialogs,
 * presses and custom schemes between the engine's C signals and C++ delegates. create() builds the
 * object, then attachEngine() makes the widget and connects its signals with the Engine as their
 * data; without a display engine_ stays null and the methods fall back. A load queues a
 * WKNavigation in pending, the policy signal notes the address let through, and the load signals
 * match the two and report to the delegate. Scheme requests find their web view in a registry and
 * are answered through a task feeding a buffer the engine reads.
 */
#include "platform/web/WKWebView.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Redact.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/GtkHost.h"
#include "platform/web/ChunkStream.h"
#include "platform/web/ExtraTrust.h"
#include "platform/web/ScriptValue.h"
#include "platform/web/SoftwareGL.h"

// The state behind one web view with an engine. Its address is the user data of every signal
// connected in attachEngine(), so it must stay at one place in memory and outlive those
// connections; ~WKWebView disconnects them first.
struct WKWebView::Engine {
    // Not owning: the WKWebView owns this struct, so the pointer holds for as long as the struct
    // does.
    WKWebView* owner = nullptr;
    // An owned reference, taken with g_object_ref_sink and given back at the end of ~WKWebView.
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* manager = nullptr;  // the configuration's, for the press reports
    // Loads asked for through the API that have not started yet, oldest first.
    std::deque<std::shared_ptr<WKNavigation>> pending;
    // The navigation that commit, finish and failure events are reported for. It is replaced at
    // each load start and kept after the load ends, so loadAgain() can still put it back in the
    // queue.
    std::shared_ptr<WKNavigation> current;
    // False from a load's start to its commit. loadFailed() reads it to tell a provisional failure
    // from one of a page already shown.
    bool committed = false;
    std::string committedURI;  // of the page shown now
    // The address of the main-frame navigation last let through; the view's
    // own address still names the old page when the next one starts.
    std::string decidedURI;
    // A page refused for its certificate, now trusted, to load again once
    // the refused load has ended.
    std::string trustedAgain;
    // The last key press seen: the engine hands a key the page left
    // unhandled back to GTK, and the view sees it a second time.
    std::pair<guint32, guint16> lastKey{0, 0};
    // Tells a new key press from the same one handed back, by its time and hardware key code. With
    // lastKey {0, 0}, a press at time 5000 of code 38 gives true and is stored; the same event
    // coming back finds an equal pair and gives false. A repeat of the held key has a later time
    // and counts as new.
    bool firstSight(GdkEvent* keyPress) {
        guint16 code = 0;
        gdk_event_get_keycode(keyPress, &code);
        auto key = std::make_pair(gdk_event_get_time(keyPress), code);
        return std::exchange(lastKey, key) != key;
    }
};

namespace {

// Web views by their engine view, for scheme requests and script messages.
std::map<WebKitWebView*, WKWebView*>& viewRegistry() {
    // Allocated once and never freed, so a web view destroyed while the process exits can still
    // take its entry out. The map owns nothing: attachEngine() adds the raw pointers and
    // ~WKWebView removes them.
    static auto* m = new std::map<WebKitWebView*, WKWebView*>();
    return *m;
}

// Gives the caller a strong reference, so the web view can't go away while its handler runs. An
// engine view that isn't registered, a null one included, gives nullptr.
std::shared_ptr<WKWebView> ownerOf(WebKitWebView* v) {
    auto it = viewRegistry().find(v);
    if (it == viewRegistry().end()) return nullptr;
    return std::static_pointer_cast<WKWebView>(it->second->shared_from_this());
}

// Runs a callback's body and logs whatever it throws. The signal handlers and async callbacks are
// called from GLib's C code, and an exception must not unwind through those frames.
template <class F>
void guarded(const char* where, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        NSLog("%s: %s", where, e.what());
    } catch (...) {
        NSLog("%s: unknown failure", where);
    }
}

Error errorFromGError(const GError* e, const char* failingURI = nullptr) {
    Error out;
    // A failure without a GError still has to be an error for the delegate, so it gets a general
    // one.
    if (!e) return Error(WKErrorDomain, 1);
    // The two codes translated here are the ones WKLoadWasStopped() looks for. Another GLib error
    // keeps its own domain name and code, so a change here must be matched there.
    if (e->domain == WEBKIT_NETWORK_ERROR && e->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        out = Error(NSURLErrorDomain, NSURLErrorCancelled);
    } else if (e->domain == WEBKIT_POLICY_ERROR && e->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
        out = Error(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange);
    } else {
        out = Error(g_quark_to_string(e->domain), e->code);
    }
    // e->message belongs to the GError, which the caller frees or the engine owns; the text goes
    // into userInfo, from which WKDescribeLoadFailure() later reads the address set below.
    out.userInfo.set(NSLocalizedDescriptionKey, e->message ? e->message : "");
    if (failingURI) out.userInfo.set(NSURLErrorFailingURLStringErrorKey, failingURI);
    return out;
}

// Addresses as the engine writes them may gain a "/" for an empty path.
bool sameAddress(const std::string& a, const std::string& b) {
    if (a == b) return true;
    auto trim = [](const std::string& s) { return !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s; };
    return trim(a) == trim(b);
}

bool gtkReady() {
    // -1 means not tried yet. The outcome is kept for the life of the process, failure too, so a
    // display that appears later isn't noticed. An open display is enough by itself;
    // gtk_init_check runs only without one.
    static int state = -1;
    if (state < 0) {
        // The application initialises GTK through its host; tests and
        // tools may not have: do it here, once.
        state = gdk_display_get_default() != nullptr || gtk_init_check(nullptr, nullptr) ? 1 : 0;
    }
    return state == 1;
}

// ---- Scheme tasks ---------------------------------------------------------

// Fails a scheme request with the error (the engine's domain for none).
void finishWithError(WebKitURISchemeRequest* request, const Error& error) {
    // The GError is made only for this call and freed below; the request itself stays the caller's
    // to release.
    GError* e = g_error_new_literal(g_quark_from_string(error.domain.empty() ? WKErrorDomain : error.domain.c_str()),
                                    gint(error.code), error.localizedDescription().c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
}

// The script world in which a page's process confirms what the scheme
// answers handed before (see webengine::HandOff): an empty script, run where
// no page script sees it, goes to that process on the channel that carries
// the answers' data, behind it.
constexpr const char* kHandOffWorld = "handoff";
// Key under which the engine view carries its hand-off as GObject data.
constexpr const char* kHandOffKey = "korvel-hand-off";

// The hand-off of the scheme answers of one web view, made with its first.
std::shared_ptr<webengine::HandOff> handOffOf(WebKitWebView* view) {
    // Returns the same object for each call on one view: the first call makes it and hangs it on
    // the view, and the view's end drops that copy. Callers must allow for nullptr when a request
    // has no view.
    if (!view) return nullptr;
    using Shared = std::shared_ptr<webengine::HandOff>;
    if (auto* held = static_cast<Shared*>(g_object_get_data(G_OBJECT(view), kHandOffKey))) return *held;
    // The hand-off hangs on the view, so a strong reference back would keep both alive for ever. A
    // GWeakRef must not change its address once initialised, hence the heap; the deleter clears it
    // before the memory goes.
    auto ref = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* r) {
        g_weak_ref_clear(r);
        delete r;
    });
    g_weak_ref_init(ref.get(), view);
    // The hand-off calls this when it wants to know that the page's process has got as far as now.
    // The script's result is the signal: once it is back, done runs.
    auto handOff = std::make_shared<webengine::HandOff>([ref](std::function<void()> done) {
        // g_weak_ref_get gives a strong reference, or null when the view is gone; it is released
        // at the end of this function.
        auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(ref.get()));
        // With the view gone nobody can confirm, so done runs at once rather than never.
        if (!v) return done();
        auto* call = new std::function<void()>(std::move(done));
        webkit_web_view_evaluate_javascript(
            v, "0", 1, kHandOffWorld, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes the heap copy back, so it is freed on each way out of this callback.
                std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(data));
                // The result and the error are both thrown away: a script that failed also means
                // the wait is over, so done runs either way.
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value) g_object_unref(value);
                if (error) g_error_free(error);
                guarded("hand-off confirmation", *call);
            },
            call);
        g_object_unref(v);
    });
    // The view now owns a heap-held shared_ptr, deleted together with it. A task or stream holding
    // its own copy keeps the hand-off beyond that.
    g_object_set_data_full(G_OBJECT(view), kHandOffKey, new Shared(handOff),
                           [](gpointer held) { delete static_cast<Shared*>(held); });
    return handOff;
}

// One custom scheme request as the handler sees it. The handler may answer from another thread, so
// state_ is atomic and the calls that answer the engine's request are brought to the main thread.
// It goes from Pending to Responded and on to Done or Stopped, or from Pending straight to Done
// when it fails before a response.
class EngineSchemeTask : public WKURLSchemeTask, public std::enable_shared_from_this<EngineSchemeTask> {
public:
    // `synchronous`: the page's process waits for this answer (see webengine::HandOff).
    EngineSchemeTask(WebKitURISchemeRequest* request, NSURLRequest req, std::weak_ptr<WKWebView> view, bool synchronous)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
          req_(std::move(req)),
          view_(std::move(view)),
          buffer_(std::make_shared<webengine::ChunkBuffer>()),
          synchronous_(synchronous) {}

    ~EngineSchemeTask() override {
        // The last reference may be dropped on another thread, so the request is answered and
        // released on the main one. The lambda takes the raw pointer and not this, which is gone
        // by the time it runs.
        WebKitURISchemeRequest* r = request_;
        if (!r) return;
        // A task dropped unanswered fails its request rather than leaving
        // the page waiting for ever.
        bool unanswered = state_.load() == Pending;
        DispatchQueue::main()->async([r, unanswered] {
            if (unanswered) finishWithError(r, Error::withDescription(NSCocoaErrorDomain, 404, "no answer"));
            g_object_unref(r);
        });
    }

    const NSURLRequest& request() const override { return req_; }

    void didReceiveResponse(const NSHTTPURLResponse& response) override {
        // Only the first response passes: the exchange succeeds from Pending alone, so a second
        // response, or one after a failure, is dropped without effect.
        int expected = Pending;
        if (!state_.compare_exchange_strong(expected, Responded)) return;
        auto self = shared_from_this();
        // The task owns buffer_, and buffer_ keeps this callback. A strong reference here would
        // make a ring that never frees; with a weak one, a task already gone has nothing to stop.
        std::weak_ptr<EngineSchemeTask> weak = self;
        // Set before the response is sent, since that is when the engine gets a stream over the
        // buffer and may close it.
        buffer_->setOnEarlyClose([weak] {
            DispatchQueue::main()->async([weak] {
                if (auto t = weak.lock()) t->stoppedByEngine();
            });
        });
        // The strong reference keeps the task alive until the main thread has sent the response.
        // state_ is already Responded, so data may be pushed to buffer_ before then.
        onMain([self, response] { self->sendResponse(response); });
    }

    void didReceiveData(const uint8_t* bytes, size_t length) override {
        // Data before the response or after the end is dropped.
        if (state_.load() != Responded) return;
        // When the buffer refuses the bytes the task counts as stopped; isStopped() then tells the
        // handler, and further data ends at the check above.
        if (!buffer_->push(bytes, length)) state_.store(Stopped);
    }

    void didFinish() override {
        int s = state_.load();
        // After a response the end travels through the buffer, behind the data already pushed, and
        // not through the request.
        if (s == Responded) {
            state_.store(Done);
            buffer_->finish();
        } else if (s == Pending) {
            // Without a response there is nothing to end, so the page gets a failure. A task that
            // is Done or Stopped ignores the call.
            didFailWithError(Error::withDescription(NSURLErrorDomain, -1017, "finished without a response"));
        }
    }

    void didFailWithError(const Error& error) override {
        int s = state_.load();
        // Once a response is out the request can't be failed any more; the error reaches the page
        // through the stream it is reading.
        if (s == Responded) {
            state_.store(Done);
            buffer_->fail(error);
            return;
        }
        int expected = Pending;
        // Another thread may have responded or failed since the load above. Only the one that
        // moves the state out of Pending answers the request, so it is answered once.
        if (!state_.compare_exchange_strong(expected, Done)) return;
        auto self = shared_from_this();
        onMain([self, error] { finishWithError(self->request_, error); });
    }

    // Either sign is enough: the state may not be updated yet when the reader of the buffer has
    // already gone.
    bool isStopped() const override { return state_.load() == Stopped || buffer_->consumerGone(); }

private:
    enum { Pending, Responded, Done, Stopped };

    template <class F>
    static void onMain(F&& f) {
        // On the main thread the work is done before the call returns; from another thread it is
        // queued, and the caller goes on at once.
        if (isMainThread()) f();
        else DispatchQueue::main()->async(std::forward<F>(f));
    }

    // Turns the handler's response into the engine's and gives it a stream over buffer_. Runs on
    // the main thread, through onMain().
    void sendResponse(const NSHTTPURLResponse& response) {
        // -1 tells the engine that the length is unknown.
        gint64 length = -1;
        if (auto cl = response.valueForHTTPHeaderField("Content-Length")) {
            char* end = nullptr;
            long long n = std::strtoll(cl->c_str(), &end, 10);
            // The whole header value must be a number of zero or more: "1024" gives 1024, while
            // "12abc" and "-5" leave the length at -1.
            if (end && *end == '\0' && n >= 0) length = n;
        }
        auto handOff = handOffOf(webkit_uri_scheme_request_get_web_view(request_));
        std::optional<std::string> synchronousAddress;
        // An answer the page's process waits for is sent only with a stated length of at most
        // kSynchronousLimit; an unknown or larger one is refused before a stream is made.
        if (synchronous_ && handOff) {
            std::string address = webkit_uri_scheme_request_get_uri(request_);
            if (length < 0 || length > gint64(webengine::HandOff::kSynchronousLimit))
                return refuseSynchronous(address, length < 0 ? std::nullopt : std::optional<uint64_t>(length));
            // When the hand-off opens no synchronous answer the address stays empty, and the
            // stream is made as for an ordinary request.
            if (handOff->openSynchronousAnswer()) synchronousAddress = address;
        }
        GInputStream* stream = webengine::newChunkStream(buffer_, handOff, synchronousAddress);
        WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, length);
        // The response keeps its own reference to the stream.
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(r, guint(response.statusCode), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // Appended, not replaced, so a field given twice, such as two cookies, reaches the page
        // twice.
        for (auto& [k, v] : response.allHeaderFields) soup_message_headers_append(headers, k.c_str(), v.c_str());
        // The response takes ownership of the headers, so they must not be freed here.
        webkit_uri_scheme_response_set_http_headers(r, headers);
        if (auto ct = response.valueForHTTPHeaderField("Content-Type")) {
            // The engine wants the bare type: "text/html; charset=utf-8" gives "text/html".
            // Without a ";" find gives npos and substr keeps the whole value. The full value still
            // goes out with the headers.
            std::string mime = ct->substr(0, ct->find(';'));
            webkit_uri_scheme_response_set_content_type(r, mime.c_str());
        }
        webkit_uri_scheme_request_finish_with_response(request_, r);
        g_object_unref(r);
    }

    // The page gets a network error at once, and the reader stops.
    void refuseSynchronous(const std::string& address, std::optional<uint64_t> length) {
        webengine::logSynchronousAnswerRefused(address, length);
        // Marked before the buffer is closed, so a handler still sending on another thread finds
        // the task stopped and its data is dropped.
        state_.store(Stopped);
        buffer_->close();
        finishWithError(request_, Error::withDescription(NSURLErrorDomain, NSURLErrorDataLengthExceedsMaximum,
                                                         "no answer of a known length the game can hold"));
    }

    void stoppedByEngine() {
        int s = state_.load();
        // A finished answer has nothing left to stop. Stopped doesn't return here: the state may
        // have been set by a push the buffer refused, and the handler still has to be told.
        if (s == Done) return;
        state_.store(Stopped);
        auto view = view_.lock();
        if (!view) return;
        // The handler is looked up anew through the web view's configuration. With the view or the
        // handler gone there is nobody to tell.
        auto handler = view->configuration()->urlSchemeHandlerForURLScheme(req_.URL.scheme());
        if (!handler) return;
        auto self = shared_from_this();
        guarded("stopURLSchemeTask", [&] { handler->webView_stopURLSchemeTask(*view, self); });
    }

    // Owned: referenced in the constructor and released on the main thread by the destructor.
    WebKitURISchemeRequest* request_;
    NSURLRequest req_;
    // Weak, so a handler that keeps a task for long doesn't keep the web view alive.
    std::weak_ptr<WKWebView> view_;
    std::shared_ptr<webengine::ChunkBuffer> buffer_;
    const bool synchronous_;
    std::atomic<int> state_{Pending};
};

// Entry point for each custom scheme. It finds the web view and its handler, copies the engine's
// request into an NSURLRequest and starts a task with it.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    guarded("scheme request", [&] {
        auto view = ownerOf(webkit_uri_scheme_request_get_web_view(request));
        std::string scheme = webkit_uri_scheme_request_get_scheme(request);
        // A request without a known web view gets no handler either, so past the check below view
        // can be dereferenced.
        auto handler = view ? view->configuration()->urlSchemeHandlerForURLScheme(scheme) : nullptr;
        auto url = NSURL::URLWithString(webkit_uri_scheme_request_get_uri(request));
        if (!handler || !url) {
            finishWithError(request, Error::withDescription(WKErrorDomain, 404, "unsupported URL"));
            return;
        }
        NSURLRequest req = NSURLRequest::requestWithURL(*url);
        // When the engine gives no method, the one NSURLRequest starts with stays.
        if (const char* m = webkit_uri_scheme_request_get_http_method(request)) req.HTTPMethod = m;
        if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                h,
                [](const char* name, const char* value, gpointer data) {
                    static_cast<HTTPHeaderFields*>(data)->emplace_back(name, value);
                },
                &req.allHTTPHeaderFields);
        }
        auto handOff = handOffOf(webkit_uri_scheme_request_get_web_view(request));
        // Asked as the request arrives, since the page's note about its synchronous request comes
        // just before it and is withdrawn when that request ends.
        bool synchronous = handOff && handOff->isTheSynchronousRequest(webkit_uri_scheme_request_get_uri(request));
        auto task = std::make_shared<EngineSchemeTask>(request, std::move(req), view, synchronous);
        // Nothing here keeps the task: a handler that answers later must hold it. When it drops
        // the task unanswered, or throws before keeping it, the destructor fails the request with
        // "no answer".
        handler->webView_startURLSchemeTask(*view, task);
    });
}

// The engine's context for the application home in use: its website data
// (storage, caches) lives under that home, so each home has its own, and
// the custom schemes registered on it.
struct HomeContext {
    // Made by contextForHome() on first use and kept for the rest of the process.
    WebKitWebContext* context = nullptr;
    // Schemes already registered on this context, so registerScheme() does each one once.
    std::set<std::string> schemes;
};

HomeContext& contextForHome() {
    static auto* contexts = new std::map<std::string, HomeContext>();
    // Keyed by the home's path as it is at the call: after a change of home, new web views get
    // another context and existing ones keep theirs. References into a std::map stay valid as it
    // grows, so callers may hold the result.
    HomeContext& c = (*contexts)[AppHome::root().string()];
    if (!c.context) {
        std::string data = (AppHome::library() / "WebKit").string();
        std::string cache = (AppHome::caches() / "WebKit").string();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        c.context = webkit_web_context_new_with_website_data_manager(manager);
        // The context holds its own reference to the data manager.
        g_object_unref(manager);
    }
    return c;
}

void registerScheme(HomeContext& c, const std::string& scheme) {
    // Web views of one home share the context, and a scheme may be registered on it only once.
    // insert() gives false for a known scheme.
    if (!c.schemes.insert(scheme).second) return;
    // No user data is passed, because the callback serves all web views of the context.
    // onSchemeRequest() finds the view and its handler per request, and a view without a handler
    // for the scheme gets an error.
    webkit_web_context_register_uri_scheme(c.context, scheme.c_str(), onSchemeRequest, nullptr, nullptr);
    // The page may fetch from the scheme (with the handler's CORS headers)
    // and an HTTPS page may use it without mixed-content blocking.
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(c.context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme.c_str());
}

// ---- Presses the top page hears ---------------------------------------------

// A script world of the engine's own: no page's script sees its listeners
// or posts to its channel.
constexpr const char* kPressWorld = "presses";
// The name is written out again in the script below, which can't see this constant. The two must
// stay the same, or the reports have no channel to go to.
constexpr const char* kPressChannel = "pressHeard";
// The top page's first listeners (injected before its own scripts run),
// capturing at the window: the report leaves before the page's handlers run
// and before the press moves the focus out of another frame. A press in an
// inner frame never reaches them. One report per press: the events of one
// press come in one task (a late second report would be taken for the next
// press's). The report is 1 when an inner frame held the focus as the press
// came (it loses the focus to it, and handles the press too), else 0. A
// focused element hidden in a closed shadow tree may be a frame: a custom
// element without an open one counts as a frame.
constexpr const char* kPressScript = R"JS((function () {
  var heard = window.webkit.messageHandlers.pressHeard, reported = false;
  function frameHasFocus() {
    var focused = document.activeElement;
    while (focused && focused.shadowRoot && focused.shadowRoot.activeElement) focused = focused.shadowRoot.activeElement;
    if (!focused) return false;
    var tag = focused.tagName.toUpperCase();
    return /^(IFRAME|FRAME|OBJECT|EMBED)$/.test(tag) || (tag.indexOf('-') >= 0 && !focused.shadowRoot);
  }
  ['pointerdown', 'mousedown', 'touchstart', 'keydown'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (!event.isTrusted || reported) return;
      reported = true;
      setTimeout(function () { reported = false; }, 0);
      heard.postMessage(frameHasFocus() ? 1 : 0);
    }, true);
  });
})();)JS";

// Once per content manager, whichever web view comes first.
void installPressReports(WebKitUserContentManager* manager) {
    // The world's name doubles as the key of a mark on the manager. A second web view with the
    // same configuration would otherwise add the script again and each press would be reported
    // twice.
    if (g_object_get_data(G_OBJECT(manager), kPressWorld)) return;
    g_object_set_data(G_OBJECT(manager), kPressWorld, GINT_TO_POINTER(1));
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kPressScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPressWorld, nullptr, nullptr);
    // The manager keeps its own reference to the script, so ours is released next.
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    // Registered in the same world as the script: messageHandlers shows a channel only to scripts
    // of the world it was registered for.
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kPressChannel, kPressWorld);
}

// ---- Synchronous requests the page's script makes -----------------------------

// The page's own script world, every frame: a synchronous XMLHttpRequest
// says its address on this channel as it begins, and "" once it ended (or
// failed to start), so that the hand-off knows which scheme request the
// page's process waits for (see webengine::HandOff). The engine takes the
// messages in the order the page's process sent them, this one before the
// request. A page may post here itself: it then only makes one of its own
// answers count as synchronous (one at a time, within the limit).
constexpr const char* kSynchronousChannel = "synchronousRequest";
constexpr const char* kSynchronousScript = R"JS((function () {
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.synchronousRequest;
  if (!channel || typeof XMLHttpRequest !== 'function') return;
  var post = channel.postMessage.bind(channel);
  var proto = XMLHttpRequest.prototype, open = proto.open, send = proto.send, addresses = new WeakMap();
  proto.open = function (method, url, async) {
    addresses.delete(this);
    var result = open.apply(this, arguments);
    if (arguments.length > 2 && !async) {
      try { addresses.set(this, new URL(url, document.baseURI).href); } catch (e) {}
    }
    return result;
  };
  proto.send = function () {
    var address = addresses.get(this);
    if (address === undefined || this.readyState !== 1) return send.apply(this, arguments);
    post(address);
    try { return send.apply(this, arguments); } finally { post(''); }
  };
})();)JS";

// Once per content manager, for the web views that answer schemes.
void installSynchronousRequestNotes(WebKitUserContentManager* manager) {
    // The channel's name marks the manager as done, so XMLHttpRequest isn't wrapped twice when web
    // views share a configuration.
    if (g_object_get_data(G_OBJECT(manager), kSynchronousChannel)) return;
    g_object_set_data(G_OBJECT(manager), kSynchronousChannel, GINT_TO_POINTER(1));
    // All frames, since a synchronous request may come from an inner one, and at document start,
    // so that the page's own scripts already find the wrapped methods.
    WebKitUserScript* script = webkit_user_script_new(kSynchronousScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(manager, kSynchronousChannel);
}

// Where GL is the CPU's, the engine's GL threads (compositor, painting
// workers) have been seen to fault inside the software rasteriser and end
// the page's content process: the engine paints without GL there instead.
void drawWithoutGLCompositing(WebKitSettings* settings) {
    static bool said = false;
    // The log line comes once per process; the setting below is made for every web view.
    if (!std::exchange(said, true)) {
        const std::string& driver = webengine::glDriverName();
        PlatformLog::toGameLog(strings::format("WKWebView: GL here is software (%s): web views draw without GL compositing",
                                               driver.empty() ? "no driver" : driver.c_str()));
    }
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// ---- Script dialogs -------------------------------------------------------

// Answers a dialog once. An answer given inside the signal handler is set
// on the dialog directly; otherwise the dialog is held and closed when the
// answer comes, or with the default answer when the completion handler is
// dropped uncalled.
struct DialogReply {
    // Borrowed while the signal runs; leaveSignal() takes a reference when the answer is still to
    // come.
    WebKitScriptDialog* dialog;
    bool inSignal = true;
    // True once leaveSignal() has taken that reference. The dialog must then be closed by this
    // code, and the destructor has to release it.
    bool held = false;
    // Set by the first answer to claim the dialog, and tested by each later one.
    bool done = false;
    explicit DialogReply(WebKitScriptDialog* d) : dialog(d) {}
    ~DialogReply() {
        // Without a held reference the answer was given inside the signal, and the engine closes
        // the dialog itself when the handler returns.
        if (!held) return;
        // The last copy of the completion handler went without an answer. The page's script is
        // still blocked on the dialog, so it is closed now: a confirm gives false, and a prompt
        // without a text gives null.
        if (!done) {
            if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            webkit_script_dialog_close(dialog);
        }
        webkit_script_dialog_unref(dialog);
    }
    // Called once the delegate returned: hold the dialog if it has no answer yet.
    void leaveSignal() {
        inSignal = false;
        // An answer given during the signal leaves nothing to hold. Otherwise the reference keeps
        // the dialog open after the handler returns, until answered() or the destructor closes it.
        if (!done) {
            webkit_script_dialog_ref(dialog);
            held = true;
        }
    }
    // Guards the answer: the first call gets true, and a completion handler called a second time
    // gets false and must leave the dialog alone.
    bool claim() {
        if (done) return false;
        done = true;
        return true;
    }
    void answered() {
        // Inside the signal held is still false and nothing is closed here. The dialog's values
        // must be set before this call, since closing sends them to the page.
        if (held) webkit_script_dialog_close(dialog);
    }
};

}  // namespace

// ---- Engine signal handlers --------------------------------------------------

struct EngineAccess {
    // Follows the engine's load events and keeps current, committed and committedURI in step with
    // them. Each case updates this state before it calls the delegate, because the delegate may
    // start another load or ask for the address from inside the call.
    static void loadChanged(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        guarded("load-changed", [&] {
            WKWebView& self = *engine->owner;
            switch (event) {
            case WEBKIT_LOAD_STARTED: {
                // The address the policy decision let through is the surer one; the view's own is
                // used when no decision left one.
                std::string now = engine->decidedURI;
                if (now.empty()) {
                    const char* uri = webkit_web_view_get_uri(v);
                    now = uri ? uri : "";
                }
                // The load this event belongs to: the API load asking for this
                // address (older ones were superseded), else a navigation the
                // page started itself.
                std::shared_ptr<WKNavigation> nav;
                for (auto it = engine->pending.begin(); it != engine->pending.end(); ++it) {
                    if (sameAddress((*it)->url(), now)) {
                        nav = *it;
                        // Drops the match and everything asked for before it. With A, B and C
                        // pending and B starting, A and B go and C stays for its own start.
                        engine->pending.erase(engine->pending.begin(), it + 1);
                        break;
                    }
                }
                // No API load has this address, so the navigation gets an object of its own and
                // the pending ones are left alone.
                if (!nav) nav = std::make_shared<WKNavigation>(now);
                engine->current = nav;
                engine->committed = false;
                // Used up: left in place, it would name the wrong page at a later start that had
                // no decision before it.
                engine->decidedURI.clear();
                self.didStartProvisionalNavigation(nav);
                break;
            }
            case WEBKIT_LOAD_REDIRECTED: break;
            case WEBKIT_LOAD_COMMITTED:
                engine->committed = true;
                // Only a commit changes this, so while a next page is loading it still names the
                // one on show.
                if (const char* uri = webkit_web_view_get_uri(v)) engine->committedURI = uri;
                if (engine->current) self.didCommitNavigation(engine->current);
                break;
            case WEBKIT_LOAD_FINISHED:
                // The load refused for its certificate has now ended. It is made again instead of
                // being reported as finished.
                if (!engine->trustedAgain.empty()) {
                    loadAgain(v, engine);
                    break;
                }
                if (engine->current) self.didFinishNavigation(engine->current);
                break;
            }
        });
    }

    // Reports a failed load for the current navigation, or for a new one made from the address
    // when no load has started yet.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        guarded("load-failed", [&] {
            WKWebView& self = *engine->owner;
            auto nav = engine->current ? engine->current : std::make_shared<WKNavigation>(uri ? uri : "");
            Error e = errorFromGError(error, uri);
            // Before the commit the old page is still on show, so the failure is provisional. The
            // committed flag is asked as well as the event, so both must say the page was
            // committed before it counts as a later failure.
            if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED || !engine->committed)
                self.didFailProvisionalNavigation(nav, e);
            else
                self.didFailNavigation(nav, e);
        });
        return TRUE;  // no built-in error page
    }

    // A page whose certificate only the bundle's extra CA vouches for: the
    // certificate is allowed for its host (its later loads from there pass
    // too) and the same navigation is made again, no failure reported.
    static gboolean tlsErrors(WebKitWebView* v, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                              gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        bool trusted = false;
        guarded("load-failed-with-tls-errors", [&] {
            auto url = NSURL::URLWithString(uri ? uri : "");
            // An address that can't be parsed, or a certificate the extra CA doesn't vouch for,
            // leaves trusted false.
            if (!url || !webengine::trustedByExtraCA(certificate, uri)) return;
            webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(v), certificate,
                                                              url->host().c_str());
            // The load can't be repeated inside this signal; the FINISHED event that closes the
            // refused one does it, in loadAgain().
            engine->trustedAgain = uri;
            trusted = true;
        });
        // TRUE ends the matter here; FALSE lets the engine go on to "load-failed", so an untrusted
        // page is reported as an ordinary failure.
        return trusted;
    }

    // Copies what the delegate needs out of the engine's action, since the answer may come after
    // the signal has returned. A missing request or an unreadable address leaves the fields at
    // their defaults.
    static WKNavigationAction actionOf(WebKitNavigationAction* action) {
        WebKitURIRequest* r = webkit_navigation_action_get_request(action);
        const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
        WKNavigationAction asked;
        asked.navigationType = navigationType(webkit_navigation_action_get_navigation_type(action));
        if (auto url = NSURL::URLWithString(uri ? uri : "")) asked.request = NSURLRequest::requestWithURL(*url);
        if (const char* m = r ? webkit_uri_request_get_http_method(r) : nullptr) asked.request.HTTPMethod = m;
        if (SoupMessageHeaders* headers = r ? webkit_uri_request_get_http_headers(r) : nullptr)
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer fields) {
                    static_cast<HTTPHeaderFields*>(fields)->emplace_back(name, value);
                },
                &asked.request.allHTTPHeaderFields);
        asked.userGesture = webkit_navigation_action_is_user_gesture(action);
        return asked;
    }

    // A new window (window.open, a link's target="_blank"): the delegate's
    // policy hears of it, and none opens whatever it answers.
    static GtkWidget* createRequested(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        guarded("create", [&] {
            WKNavigationAction asked = actionOf(action);
            asked.targetsNewWindow = true;
            // The answer is received and ignored; the call is made for the delegate to hear of the
            // window.
            engine->owner->decidePolicy(asked, [](WKNavigationActionPolicy) {});
        });
        return nullptr;
    }

    // A load asked for through the API that has not started yet.
    static bool isPending(const WKWebView::Engine& engine, const std::string& uri) {
        // Compares as loadChanged() does, so a load counted here as the application's is the one
        // matched at its start.
        return std::any_of(engine.pending.begin(), engine.pending.end(),
                           [&](auto& nav) { return sameAddress(nav->url(), uri); });
    }

    static void loadAgain(WebKitWebView* v, WKWebView::Engine* engine) {
        // Emptied before the new load, so that load's own FINISHED event is reported and doesn't
        // load once more.
        std::string uri = std::exchange(engine->trustedAgain, "");
        // Put first, so the next start matches the same WKNavigation and the caller's object
        // follows the second attempt. Without it the page would seem to have started a navigation
        // of its own.
        if (engine->current) engine->pending.push_front(engine->current);
        webkit_web_view_load_uri(v, uri.c_str());
    }

    // Asks the delegate about a navigation before it starts. The answer may come inside the call
    // or later, so the decision is held until then.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return decideResponse(decision, engine);
        // A link to a new window goes on to "create", where every new
        // window (window.open too) is asked of the delegate once.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WKNavigationAction asked = actionOf(action);
        WebKitURIRequest* r = webkit_navigation_action_get_request(action);
        const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
        std::string decided = uri ? uri : "";
        // Asked now, while the load is still in pending: its LOAD_STARTED event, which takes it
        // out, comes only after the decision.
        asked.requestedByApplication = isPending(*engine, decided);
        // This reference is released by the answer below. PolicyAnswer calls that exactly once,
        // even when the delegate drops its handler or throws, so the two stay balanced.
        auto held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
        // The engine may be gone when a late answer comes: answer through
        // the owner only while it lives.
        std::weak_ptr<WKWebView> owner = std::static_pointer_cast<WKWebView>(engine->owner->shared_from_this());
        guarded("decide-policy", [&] {
            engine->owner->decidePolicy(asked, [held, owner, decided](WKNavigationActionPolicy policy) {
                auto view = owner.lock();
                if (view && view->engine_ && policy == WKNavigationActionPolicy::Allow) {
                    // Set before the engine is told to go on, because the LOAD_STARTED that
                    // follows reads it.
                    view->engine_->decidedURI = decided;
                    webkit_policy_decision_use(held);
                } else {
                    // Also the way out when the web view is gone: the engine still needs an
                    // answer, and ignoring the navigation asks nothing of the view.
                    webkit_policy_decision_ignore(held);
                }
                g_object_unref(held);
            });
        });
        // TRUE tells the engine that the decision is taken care of, though the answer may still be
        // to come.
        return TRUE;
    }

    // An answer the delegate allows is shown when the engine can show its
    // type and ignored otherwise (nothing is downloaded).
    static gboolean decideResponse(WebKitPolicyDecision* decision, WKWebView::Engine* engine) {
        auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(r);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(r);
        const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
        // The request's address stands in when the response has none. With neither, about:blank
        // below makes sure url holds a value before it is dereferenced.
        if (!uri && request) uri = webkit_uri_request_get_uri(request);
        auto url = NSURL::URLWithString(uri ? uri : "");
        if (!url) url = NSURL::URLWithString("about:blank");
        WKNavigationResponse answer{*url, bool(webkit_response_policy_decision_is_main_frame_main_resource(r)),
                                    response ? long(webkit_uri_response_get_status_code(response)) : 0, ""};
        if (const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr) answer.MIMEType = mime;
        // Read now and carried into the answer. A type the engine can't show is ignored even when
        // the delegate allows it.
        bool supported = webkit_response_policy_decision_is_mime_type_supported(r);
        auto held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
        std::weak_ptr<WKWebView> owner = std::static_pointer_cast<WKWebView>(engine->owner->shared_from_this());
        guarded("decide-policy (response)", [&] {
            engine->owner->decideResponsePolicy(answer, [held, owner, supported](WKNavigationResponsePolicy policy) {
                auto view = owner.lock();
                if (view && view->engine_ && policy == WKNavigationResponsePolicy::Allow && supported)
                    webkit_policy_decision_use(held);
                else
                    webkit_policy_decision_ignore(held);
                g_object_unref(held);
            });
        });
        return TRUE;
    }

    static WKNavigationType navigationType(WebKitNavigationType type) {
        switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return WKNavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return WKNavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return WKNavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return WKNavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return WKNavigationType::FormResubmitted;
        default: return WKNavigationType::Other;
        }
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        guarded("web-process-terminated", [&] { engine->owner->webContentProcessDidTerminate(terminationOf(reason)); });
    }

    static WKContentProcessTermination terminationOf(WebKitWebProcessTerminationReason reason) {
        switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return WKContentProcessTermination::ExceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return WKContentProcessTermination::EndedByApplication;
        default: return WKContentProcessTermination::Crashed;
        }
    }

    // A press of the player's reaches the view before the engine passes it
    // to the page; the event goes on.
    static gboolean pressed(GtkWidget*, GdkEvent* event, gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        auto type = gdk_event_get_event_type(event);
        // Only keys are tested for a second sight; buttons and touches are passed on as they come.
        // The test has to come first, as it also stores the key.
        if (type == GDK_KEY_PRESS && !engine->firstSight(event)) return FALSE;
        // "touch-event" brings a touch's moves and its end as well, and only the beginning is a
        // press.
        if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN)
            engine->owner->didReceivePress(type == GDK_KEY_PRESS ? WKPress::Device::Key : WKPress::Device::Pointer);
        return FALSE;
    }

    static void synchronousRequest(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // The page can post to this channel too, so a value that isn't a string is passed over.
        if (!jsc_value_is_string(value)) return;
        gchar* address = jsc_value_to_string(value);
        guarded("synchronous request", [&] {
            auto handOff = handOffOf(static_cast<WKWebView::Engine*>(data)->view);
            // The script's two notes: an address as the request begins and "" when it has ended.
            if (!*address) handOff->synchronousRequestEnded();
            else handOff->synchronousRequestBegan(address);
        });
        // jsc_value_to_string gives a copy of our own. It is freed outside guarded(), so an
        // exception in the hand-off doesn't leak it.
        g_free(address);
    }

    static void pressHeard(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Only the number 0 means that no inner frame had the focus; a value of another kind
        // counts as if one had.
        bool frameHadFocus = !jsc_value_is_number(value) || jsc_value_to_int32(value) != 0;
        static_cast<WKWebView::Engine*>(data)->owner->topPageHeardPress(frameHadFocus);
    }

    static void closeRequested(WebKitWebView*, gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        guarded("close", [&] {
            if (auto d = engine->owner->UIDelegate()) d->webViewDidClose(*engine->owner);
        });
    }

    // Hands the page's alert, confirm or prompt to the UI delegate. Each completion handler shares
    // one DialogReply, which answers once, now or later, and falls back to the default answer when
    // the last copy goes.
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* engine = static_cast<WKWebView::Engine*>(data);
        auto reply = std::make_shared<DialogReply>(dialog);
        auto delegate = engine->owner->UIDelegate();
        // Without a delegate of the application's, the base class's own methods answer.
        auto fallback = std::make_shared<WKUIDelegate>();
        WKUIDelegate& d = delegate ? *delegate : *fallback;
        WKWebView& self = *engine->owner;
        std::string message = webkit_script_dialog_get_message(dialog);
        guarded("script-dialog", [&] {
            switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                d.webView_runJavaScriptAlertPanelWithMessage(self, message, [reply] {
                    if (reply->claim()) reply->answered();
                });
                break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            // The question on leaving a page is put to the same confirm panel.
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                d.webView_runJavaScriptConfirmPanelWithMessage(self, message, [reply](bool ok) {
                    // claim() comes before the dialog is touched, so a second answer can't change
                    // the first.
                    if (!reply->claim()) return;
                    webkit_script_dialog_confirm_set_confirmed(reply->dialog, ok);
                    reply->answered();
                });
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT: {
                const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
                d.webView_runJavaScriptTextInputPanelWithPrompt(
                    self, message, def ? def : "", [reply](std::optional<std::string> text) {
                        if (!reply->claim()) return;
                        // Closing without setting a text makes prompt() return null.
                        if (text) webkit_script_dialog_prompt_set_text(reply->dialog, text->c_str());
                        reply->answered();
                    });
                break;
            }
            }
        });
        // Runs after an exception in the delegate as well: the dialog is then held, and dropping
        // reply at the end of this function closes it with the default answer.
        reply->leaveSignal();
        return TRUE;  // never the engine's own dialog
    }
};

// ---- WKWebView ----------------------------------------------------------------

std::shared_ptr<WKWebView> WKWebView::create(const CGRect& frame, std::shared_ptr<WKWebViewConfiguration> configuration) {
    // Two steps, because attachEngine() calls shared_from_this(), which works only once a
    // shared_ptr owns the object.
    auto view = std::shared_ptr<WKWebView>(new WKWebView(frame, std::move(configuration), NoEngine{}));
    view->attachEngine();
    return view;
}

const char* describe(WKContentProcessTermination reason) {
    switch (reason) {
    case WKContentProcessTermination::ExceededMemoryLimit: return "it used more memory than it may";
    case WKContentProcessTermination::EndedByApplication: return "the application ended it";
    // Leaves the switch for the text below, which also serves a value outside the enumeration.
    case WKContentProcessTermination::Crashed: break;
    }
    return "it crashed";
}

WKWebView::WKWebView(const CGRect& frame, std::shared_ptr<WKWebViewConfiguration> configuration, NoEngine)
    : UIView(frame), configuration_(configuration ? std::move(configuration) : WKWebViewConfiguration::create()) {}

bool WKWebView::engineAvailable() { return gtkReady(); }

void WKWebView::attachEngine() {
    // Set before the display is checked, so the controller knows its web view even when there is
    // no engine. A second web view with the same controller takes the place of the first.
    configuration_->userContentController()->lastWebView_ =
        std::static_pointer_cast<WKWebView>(shared_from_this());
    if (!gtkReady()) {
        NSLog("WKWebView: no display, the web view has no engine");
        // The object stays usable without an engine: loads return a navigation that gets no
        // events, and evaluateJavaScript() reports an error.
        return;
    }
    // Filled in here and moved to engine_ at the end. The move changes the owner and not the
    // address, so the e.get() given to the signals stays right.
    auto e = std::make_unique<Engine>();
    e->owner = this;
    HomeContext& context = contextForHome();
    // The handlers are read once, here, before the view can load anything.
    for (auto& [scheme, handler] : configuration_->urlSchemeHandlers()) registerScheme(context, scheme);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, configuration_->preferences().javaScriptEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(
        settings, configuration_->preferences().javaScriptCanOpenWindowsAutomatically);
    // The engine has one switch for all media, so asking for a gesture on a single type turns it
    // on for all of them.
    webkit_settings_set_media_playback_requires_user_gesture(
        settings, configuration_->mediaTypesRequiringUserActionForPlayback() != WKAudiovisualMediaTypeNone);
    webkit_settings_set_media_playback_allows_inline(settings, configuration_->allowsInlineMediaPlayback());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (webengine::glIsSoftware()) drawWithoutGLCompositing(settings);

    auto* manager = static_cast<WebKitUserContentManager*>(configuration_->userContentController()->nativeManager());
    // The context and the content manager can be given only while the view is being constructed,
    // so g_object_new sets them; the view keeps its own references.
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.context, "settings",
                                                settings, "user-content-manager", manager, nullptr));
    g_object_unref(settings);
    // A new widget has a floating reference; sinking it makes it ours, so the view lives on when
    // it is taken out of its container.
    e->view = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
    CGRect f = frame();
    gtk_widget_set_size_request(widget, int(f.size.width), int(f.size.height));

    g_signal_connect(e->view, "load-changed", G_CALLBACK(EngineAccess::loadChanged), e.get());
    g_signal_connect(e->view, "load-failed", G_CALLBACK(EngineAccess::loadFailed), e.get());
    g_signal_connect(e->view, "load-failed-with-tls-errors", G_CALLBACK(EngineAccess::tlsErrors), e.get());
    g_signal_connect(e->view, "decide-policy", G_CALLBACK(EngineAccess::decidePolicy), e.get());
    g_signal_connect(e->view, "web-process-terminated", G_CALLBACK(EngineAccess::processTerminated), e.get());
    g_signal_connect(e->view, "close", G_CALLBACK(EngineAccess::closeRequested), e.get());
    g_signal_connect(e->view, "create", G_CALLBACK(EngineAccess::createRequested), e.get());
    g_signal_connect(e->view, "script-dialog", G_CALLBACK(EngineAccess::scriptDialog), e.get());
    for (const char* press : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect(e->view, press, G_CALLBACK(EngineAccess::pressed), e.get());
    installPressReports(manager);
    // Our own reference, so the manager is still there for ~WKWebView to disconnect from, whatever
    // became of the configuration.
    e->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
    // The part after "::" limits the signal to this one channel; other messages on the manager
    // don't reach pressHeard().
    g_signal_connect(manager, (std::string("script-message-received::") + kPressChannel).c_str(),
                     G_CALLBACK(EngineAccess::pressHeard), e.get());
    // Only web views that answer schemes need to know about synchronous requests; for others the
    // page's XMLHttpRequest stays as it is.
    if (!configuration_->urlSchemeHandlers().empty()) {
        installSynchronousRequestNotes(manager);
        g_signal_connect(manager, (std::string("script-message-received::") + kSynchronousChannel).c_str(),
                         G_CALLBACK(EngineAccess::synchronousRequest), e.get());
    }
    // From here on scheme requests can find this web view through ownerOf().
    viewRegistry()[e->view] = this;
    engine_ = std::move(e);
}

std::string WKDescribeLoadFailure(const std::shared_ptr<WKNavigation>& navigation, const Error& error) {
    // The address the engine gave with the error is preferred; the navigation's own is used when
    // there is none. Either goes through redact::url before it enters the text.
    std::string address = error.userInfo[NSURLErrorFailingURLStringErrorKey].stringOr("");
    if (address.empty() && navigation) address = navigation->url();
    return redact::url(address.empty() ? "(no address)" : address) + ": " + error.localizedDescription();
}

// True for loads that were cancelled or broken off by a policy decision, in the form
// errorFromGError() gives them, so a caller can tell these from real failures.
bool WKLoadWasStopped(const Error& error) {
    return (error.domain == NSURLErrorDomain && error.code == NSURLErrorCancelled) ||
           (error.domain == WebKitErrorDomain && error.code == WebKitErrorFrameLoadInterruptedByPolicyChange);
}

WKWebView::~WKWebView() {
    if (!engine_) return;
    // The order matters. The registry entry and the signal connections go first, because taking
    // down the widget can still emit signals and their handlers would use an owner half destroyed.
    viewRegistry().erase(engine_->view);
    // Matches on the data pointer alone, which takes off everything attachEngine() connected with
    // this Engine. The manager may be shared, and other web views' handlers on it have other data
    // and stay.
    g_signal_handlers_disconnect_matched(engine_->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, engine_.get());
    g_signal_handlers_disconnect_matched(engine_->manager, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, engine_.get());
    g_object_unref(engine_->manager);
    GtkWidget* w = GTK_WIDGET(engine_->view);
    // The container holds a reference of its own and has to let go of the widget before it is
    // destroyed; our reference keeps it valid until the last line.
    if (GtkWidget* parent = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(parent), w);
    gtk_widget_destroy(w);
    g_object_unref(engine_->view);
}

GtkWidget* WKWebView::nativeWidget() const { return engine_ ? GTK_WIDGET(engine_->view) : nullptr; }

uint64_t WKWebView::schemeAnswerBytesUnconfirmed() const {
    if (!engine_) return 0;
    // Reads the stored hand-off directly, since handOffOf() would make one. A web view that has
    // answered no scheme request gives 0.
    auto* held = g_object_get_data(G_OBJECT(engine_->view), kHandOffKey);
    return held ? (*static_cast<std::shared_ptr<webengine::HandOff>*>(held))->unconfirmed() : 0;
}

void WKWebView::setUnderPageBackgroundColor(const UIColor& colour) {
    // Kept even without an engine.
    underPageBackground_ = colour;
    if (!engine_) return;
    GdkRGBA rgba{colour.red, colour.green, colour.blue, colour.alpha};
    webkit_web_view_set_background_color(engine_->view, &rgba);
}

void WKWebView::geometryDidChange() {
    UIView::geometryDidChange();
    GtkHost::sync();
}

std::shared_ptr<WKNavigation> WKWebView::loadRequest(const NSURLRequest& request) {
    auto nav = std::make_shared<WKNavigation>(request.URL.absoluteString());
    // Without an engine the caller still gets an object, but no event will ever name it.
    if (!engine_) return nav;
    WebKitURIRequest* r = webkit_uri_request_new(request.URL.absoluteString().c_str());
    if (!request.allHTTPHeaderFields.empty()) {
        SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r);
        // Replaces a header of the same name, so of two equal names in the request the last one
        // counts.
        for (auto& [k, v] : request.allHTTPHeaderFields) soup_message_headers_replace(h, k.c_str(), v.c_str());
    }
    // Queued before the engine is asked, so the policy and start signals find it there and take
    // the load for the application's.
    engine_->pending.push_back(nav);
    webkit_web_view_load_request(engine_->view, r);
    g_object_unref(r);
    return nav;
}

std::shared_ptr<WKNavigation> WKWebView::loadHTMLString(const std::string& html, const std::optional<NSURL>& baseURL) {
    std::string base = baseURL ? baseURL->absoluteString() : "";
    // Without a base the engine shows the text as about:blank, and the navigation must carry that
    // address to be matched at its start.
    auto nav = std::make_shared<WKNavigation>(base.empty() ? "about:blank" : base);
    if (!engine_) return nav;
    engine_->pending.push_back(nav);
    webkit_web_view_load_html(engine_->view, html.c_str(), base.empty() ? nullptr : base.c_str());
    return nav;
}

std::shared_ptr<WKNavigation> WKWebView::reload() {
    auto current = URL();
    // Takes the address the view has now, since the reload will start under the same one.
    auto nav = std::make_shared<WKNavigation>(current ? current->absoluteString() : "");
    if (!engine_) return nav;
    engine_->pending.push_back(nav);
    webkit_web_view_reload(engine_->view);
    return nav;
}

void WKWebView::stopLoading() {
    // A load cut short comes back through "load-failed" as cancelled, which WKLoadWasStopped()
    // recognises.
    if (engine_) webkit_web_view_stop_loading(engine_->view);
}

bool WKWebView::canGoBack() const { return engine_ && webkit_web_view_can_go_back(engine_->view); }
bool WKWebView::canGoForward() const { return engine_ && webkit_web_view_can_go_forward(engine_->view); }

namespace {
// The address of a history item, "" without one.
std::string itemAddress(WebKitBackForwardListItem* item) {
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return uri ? uri : "";
}
}  // namespace

std::shared_ptr<WKNavigation> WKWebView::goBack() {
    // canGoBack() also tests engine_, so the lines below may use it.
    if (!canGoBack()) return nullptr;
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(engine_->view);
    // The address is read before the move, while the list still stands at the current page; it
    // lets loadChanged() match this navigation.
    auto nav = std::make_shared<WKNavigation>(itemAddress(webkit_back_forward_list_get_back_item(list)));
    engine_->pending.push_back(nav);
    webkit_web_view_go_back(engine_->view);
    return nav;
}

std::shared_ptr<WKNavigation> WKWebView::goForward() {
    // As in goBack(): nullptr without an engine or a later page, and nothing is queued.
    if (!canGoForward()) return nullptr;
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(engine_->view);
    auto nav = std::make_shared<WKNavigation>(itemAddress(webkit_back_forward_list_get_forward_item(list)));
    engine_->pending.push_back(nav);
    webkit_web_view_go_forward(engine_->view);
    return nav;
}

namespace {
// The answer of one policy decision: given once, and Allow when the
// delegate drops its handler uncalled.
template <class Policy>
class PolicyAnswer {
public:
    explicit PolicyAnswer(std::function<void(Policy)> decided) : decided_(std::move(decided)) {}
    // Runs when the last copy of the delegate's handler goes, also while an exception unwinds;
    // give() catches what the callback throws, so nothing leaves the destructor.
    ~PolicyAnswer() { give(Policy::Allow); }
    void give(Policy policy) {
        // Emptied before the call, so only the first answer gets through. After give(Cancel) the
        // destructor's give(Allow) finds nothing to call, and neither does a second answer from
        // inside the callback.
        if (auto d = std::exchange(decided_, nullptr)) guarded("policy decision", [&] { d(policy); });
    }

private:
    std::function<void(Policy)> decided_;
};
}  // namespace

void WKWebView::decidePolicy(const WKNavigationAction& action, std::function<void(WKNavigationActionPolicy)> decided) {
    // Shared between this call and the handler given to the delegate. If the delegate throws or
    // forgets the handler, the last copy goes and the answer is Allow.
    auto answer = std::make_shared<PolicyAnswer<WKNavigationActionPolicy>>(std::move(decided));
    auto delegate = navigationDelegate();
    if (!delegate) {
        answer->give(WKNavigationActionPolicy::Allow);
        return;
    }
    delegate->webView_decidePolicyForNavigationAction_decisionHandler(
        *this, action, [answer](WKNavigationActionPolicy policy) { answer->give(policy); });
}

void WKWebView::decideResponsePolicy(const WKNavigationResponse& response,
                                     std::function<void(WKNavigationResponsePolicy)> decided) {
    auto answer = std::make_shared<PolicyAnswer<WKNavigationResponsePolicy>>(std::move(decided));
    auto delegate = navigationDelegate();
    // Without a delegate the response is allowed here; decideResponse() still ignores it when the
    // engine can't show its type.
    if (!delegate) return answer->give(WKNavigationResponsePolicy::Allow);
    delegate->webView_decidePolicyForNavigationResponse_decisionHandler(
        *this, response, [answer](WKNavigationResponsePolicy policy) { answer->give(policy); });
}

namespace {
// Carries the completion through the engine's C callback, which has room for one pointer.
struct EvalCall {
    WKWebView::JavaScriptCompletion completion;
};
}  // namespace

void WKWebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    // From another thread the call is made again on the main one. The strong reference keeps the
    // web view alive until then, and the completion runs on the main thread.
    if (!isMainThread()) {
        auto self = std::static_pointer_cast<WKWebView>(shared_from_this());
        DispatchQueue::main()->async([self, script, completion] { self->evaluateJavaScript(script, completion); });
        return;
    }
    if (!engine_) {
        if (completion) {
            Error e = Error::withDescription(WKErrorDomain, 1, "the web view has no engine");
            // Called before evaluateJavaScript() returns, unlike the engine's answers, which come
            // later.
            completion(Value(), &e);
        }
        return;
    }
    if (!completion) {
        // Nobody wants the result: the engine need not send it back.
        webkit_web_view_evaluate_javascript(engine_->view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        return;
    }
    auto* call = new EvalCall{std::move(completion)};
    webkit_web_view_evaluate_javascript(
        engine_->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<EvalCall*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // Converted before the script value is released, as the completion gets the plain
            // Value.
            Value out = webengine::valueOfScriptValue(value);
            if (value) g_object_unref(value);
            if (call) {
                guarded("evaluateJavaScript completion", [&] {
                    if (error) {
                        Error e = errorFromGError(error);
                        // The error lives only for this call; a completion that needs it later
                        // must copy it.
                        call->completion(Value(), &e);
                    } else {
                        call->completion(out, nullptr);
                    }
                });
                // Outside guarded(), so the call is freed even when the completion throws.
                delete call;
            }
            if (error) g_error_free(error);
        },
        call);
}

std::optional<NSURL> WKWebView::URL() const {
    if (!engine_) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(engine_->view);
    if (!uri) return std::nullopt;
    return NSURL::URLWithString(uri);
}

std::optional<NSURL> WKWebView::committedURL() const {
    // Unlike URL(), which asks the view, this names the page last committed, and gives nothing
    // before the first commit.
    if (!engine_ || engine_->committedURI.empty()) return std::nullopt;
    return NSURL::URLWithString(engine_->committedURI);
}

std::string WKWebView::title() const {
    const char* t = engine_ ? webkit_web_view_get_title(engine_->view) : nullptr;
    return t ? t : "";
}

bool WKWebView::isLoading() const { return engine_ && webkit_web_view_is_loading(engine_->view); }

// Writes the visible part of the page to path as a PNG. The picture comes later, and completion
// then gets no value for success or a text saying what failed. It doesn't move to the main thread
// as evaluateJavaScript() does, so it must be called there.
void WKWebView::takeSnapshotToPNG(const std::string& path,
                                  std::function<void(const std::optional<std::string>& failure)> completion) {
    if (!engine_) {
        if (completion) completion("the web view has no engine");
        return;
    }
    struct Call {
        std::string path;
        std::function<void(const std::optional<std::string>&)> completion;
    };
    webkit_web_view_get_snapshot(
        engine_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owns the call from here on, so it is freed on each way out.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::optional<std::string> failure;
            if (!surface) {
                // The engine may give neither a surface nor an error, and the text must not read a
                // null error.
                failure = std::string("the engine gave no snapshot: ") + (error ? error->message : "no reason given");
            } else if (cairo_status_t written = cairo_surface_write_to_png(surface, call->path.c_str());
                       written != CAIRO_STATUS_SUCCESS) {
                failure = "could not write " + call->path + ": " + cairo_status_to_string(written);
            }
            if (surface) cairo_surface_destroy(surface);
            if (error) g_error_free(error);
            // Called last, after the file is written and the surface released, so the receiver can
            // open the file at once.
            if (call->completion) guarded("snapshot completion", [&] { call->completion(failure); });
        },
        new Call{path, std::move(completion)});
}

void WKWebView::didStartProvisionalNavigation(const std::shared_ptr<WKNavigation>& navigation) {
    // Like the methods below, drops the event when there is no delegate. The local d keeps the
    // delegate alive through the call.
    if (auto d = navigationDelegate()) d->webView_didStartProvisionalNavigation(*this, navigation);
}
void WKWebView::didCommitNavigation(const std::shared_ptr<WKNavigation>& navigation) {
    if (auto d = navigationDelegate()) d->webView_didCommitNavigation(*this, navigation);
}
void WKWebView::didFinishNavigation(const std::shared_ptr<WKNavigation>& navigation) {
    if (auto d = navigationDelegate()) d->webView_didFinishNavigation(*this, navigation);
}
void WKWebView::didFailProvisionalNavigation(const std::shared_ptr<WKNavigation>& navigation, const Error& error) {
    if (auto d = navigationDelegate()) d->webView_didFailProvisionalNavigation_withError(*this, navigation, error);
}
void WKWebView::didFailNavigation(const std::shared_ptr<WKNavigation>& navigation, const Error& error) {
    if (auto d = navigationDelegate()) d->webView_didFailNavigation_withError(*this, navigation, error);
}
void WKWebView::webContentProcessDidTerminate(WKContentProcessTermination reason) {
    // The web view and its engine stay in place; nothing is loaded again here, so bringing the
    // page back is left to the delegate.
    if (auto d = navigationDelegate()) d->webViewWebContentProcessDidTerminate(*this, reason);
}
