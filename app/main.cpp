// The game client: runs a bundle folder's game page in a window of a
// phone's size. `korvel-game --help` tells its options.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PagePicture.h"
#include "Classes/ViewController/AppDelegate.h"
#include "Classes/ViewController/MainViewController.h"
#include "Classes/ViewController/PageBackground.h"
#include "aggregator/AggregatorLoadHooks.h"
#include "aggregator/zorvia/ZorviaSDKForwarder.h"
#include "platform/device/Camera.h"
#include "platform/device/MemoryPressure.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/GtkHost.h"
#include "platform/ui/UIApplication.h"
#include "plugin/iOS/RAZ5Orered/IOSPlugin.h"
#include "plugin/iOS/RAZ5Orered/KorvelBundle/KorvelBundle.h"
#include "usercenter/screens/shell/ZVScreenRegistry.h"

#ifndef KORVEL_DEMO_BUNDLE
#define KORVEL_DEMO_BUNDLE "examples/DemoGame.app"
#endif

namespace {

struct Options {
    std::filesystem::path bundle = KORVEL_DEMO_BUNDLE;
    std::optional<std::filesystem::path> home;
    std::optional<std::string> screenshot;
    std::optional<double> exitAfter;
};

void usage(std::ostream& out) {
    out << "usage: korvel-game [--bundle PATH] [--home PATH] [--screenshot FILE.png --exit-after SECONDS]\n"
           "                   [GTK OPTION]...\n"
           "Runs a game's bundle: its page in a window of a phone's size.\n"
           "\n"
           "  --bundle PATH          the game's bundle folder, holding Info.plist and Data/\n"
           "                         (default: the demo game, " KORVEL_DEMO_BUNDLE ")\n"
           "  --home PATH            the game's home: user defaults, keychain, caches, log files\n"
           "                         (Library/Caches/Logs); default: $KORVEL_HOME, else\n"
           "                         $XDG_DATA_HOME/<the bundle's identifier>\n"
           "  --exit-after SECONDS   quit after that many seconds\n"
           "  --screenshot FILE.png  with --exit-after, write a picture of the page first; a page\n"
           "                         that has not drawn by then is waited for, at most 60 s\n"
           "                         (past that the game fails, saying why)\n"
           "  -h, --help             print this help and exit\n"
           "GTK's own options are taken too (such as --display=DISPLAY or --class=CLASS).\n"
           "GDK_SCALE=2 draws the window at twice the pixels; KORVEL_CAMERA_IMAGE names a\n"
           "picture the camera shows in place of a capture device; KORVEL_WINDOW_WAIT sets\n"
           "the seconds a first launch's window waits for the page's colour (default 3).\n";
}

// What is wrong with the command line, said before the usage.
std::nullopt_t refuse(const std::string& what) {
    std::cerr << "korvel-game: " << what << "\n";
    return std::nullopt;
}

// The game's own options, from the table scripts/run-demo reads too.
enum class ValueShape { PATH, SECONDS };
struct GameOption {
    std::string_view name;
    ValueShape value;
    std::string_view needs, why;
};
constexpr GameOption kGameOptions[] = {
#define GAME_OPTION(name, value, needs, why) {name, ValueShape::value, needs, why},
#define TOOLKIT_OPTION(name, value)
#include "GameOptions.def"
#undef GAME_OPTION
#undef TOOLKIT_OPTION
};

const GameOption* gameOption(std::string_view name) {
    for (auto& option : kGameOptions)
        if (option.name == name) return &option;
    return nullptr;
}

// A decimal number of seconds, as scripts/run-demo checks it: digits with
// at most one point among or before them ("3", "0.5", ".5", "2.").
bool isSeconds(std::string_view text) {
    size_t digits = std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    size_t points = std::count(text.begin(), text.end(), '.');
    return digits > 0 && points <= 1 && digits + points == text.size();
}

// Takes our options out of argv, then GTK's; anything left is refused.
std::optional<Options> parse(int& argc, char** argv) {
    std::map<std::string_view, std::string> given;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(std::cout);
            std::exit(0);
        }
        const GameOption* option = gameOption(a);
        if (!option) {
            rest.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) return refuse(a + " needs a value");
        std::string v = argv[++i];
        if (option->value == ValueShape::SECONDS && !isSeconds(v))
            return refuse(a + " takes a number of seconds, not \"" + v + "\"");
        given[option->name] = v;
    }
    for (auto& option : kGameOptions)
        if (!option.needs.empty() && given.count(option.name) && !given.count(option.needs))
            return refuse(std::string(option.name) + " needs " + std::string(option.needs) + ": " +
                          std::string(option.why));
    Options o;
    if (given.count("--bundle")) o.bundle = given["--bundle"];
    if (given.count("--home")) o.home = given["--home"];
    if (given.count("--screenshot")) o.screenshot = given["--screenshot"];
    if (given.count("--exit-after")) o.exitAfter = std::strtod(given["--exit-after"].c_str(), nullptr);
    int restCount = int(rest.size());
    rest.push_back(nullptr);
    char** restArgs = rest.data();
    GtkHost::takeToolkitOptions(&restCount, &restArgs);
    if (restCount > 1) {
        std::string first = restArgs[1];
        return refuse(strings::hasPrefix(first, "-") ? "unknown option " + first : "unexpected argument " + first);
    }
    argc = restCount;
    for (int i = 0; i < argc; ++i) argv[i] = restArgs[i];
    argv[argc] = nullptr;
    return o;
}

// The bundle the game runs: a folder whose Info.plist gives the game its
// settings and start page (without them the page would be blank). Says
// what is wrong, naming the path as given.
bool bundleUsable(const std::filesystem::path& bundle) {
    std::error_code ec;
    if (!std::filesystem::is_directory(bundle, ec)) {
        std::cerr << "korvel-game: no bundle folder at " << bundle.string() << "\n";
        return false;
    }
    if (auto problem = NSBundle::infoPlistProblem(bundle)) {
        std::cerr << "korvel-game: " << *problem << "; the game's settings and start page come from it\n";
        return false;
    }
    return true;
}

// The home given: an empty path names no folder (and has no absolute form).
bool homeUsable(const std::optional<std::filesystem::path>& home) {
    if (!home || !home->empty()) return true;
    std::cerr << "korvel-game: --home is empty: it names no folder for the game's home\n";
    return false;
}

// The window's warnings (GDK_SCALE too large for the screen) reach the log
// files as well as the platform log.
void logWindowWarningsToTheGamesLog() {
    GtkHost::setWarningLog([](const std::string& warning) { PlatformLog::toGameLog(warning); });
}

// KORVEL_CAMERA_IMAGE names a picture the camera shows, repeated, in place
// of a capture device (machines without a camera; the demo).
void useCameraPictureFromEnvironment() {
    const char* path = std::getenv("KORVEL_CAMERA_IMAGE");
    if (!path || !*path) return;
    if (auto picture = UIImage::imageWithContentsOfFile(path)) Camera::setTestImage(picture);
    else std::cerr << "KORVEL_CAMERA_IMAGE: no picture at " << path << "\n";
}

// The seconds a first launch's window waits for the page's colour:
// KORVEL_WINDOW_WAIT (0 to an hour; a slow machine may want longer), else 3.
double windowWaitSeconds() {
    constexpr double kDefault = 3, kMost = 3600;
    const char* text = std::getenv("KORVEL_WINDOW_WAIT");
    if (!text || !*text) return kDefault;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (*end || !(seconds >= 0 && seconds <= kMost)) {
        std::cerr << "KORVEL_WINDOW_WAIT: \"" << text << "\" is no number of seconds from 0 to 3600; the window waits "
                  << kDefault << " s\n";
        return kDefault;
    }
    return seconds;
}

// A turn of the main loop that holds the main thread for half a second or
// more (the window does not redraw, the page's calls wait) is said in the
// game's log: its own time, and apart what a busy machine added to it.
void logMainLoopStalls() {
    RunLoop::reportStalls(std::chrono::milliseconds(500), [](const RunLoop::Stall& s) {
        using std::chrono::milliseconds;
        PlatformLog::toGameLog(strings::format(
            "RunLoop: one turn of the main loop held the main thread for %lld ms (and %lld ms more waiting for a "
            "processor)",
            (long long)std::chrono::duration_cast<milliseconds>(s.own).count(),
            (long long)std::chrono::duration_cast<milliseconds>(s.waitedForAProcessor).count()));
    });
}

int gExitStatus = 0;

void quit(int status) {
    gExitStatus = status;
    UIApplication::sharedApplication().willTerminate();
    RunLoop::quit();
}

// Why the page cannot be pictured yet: the host window is not on screen
// (a first launch holds it until the page tells its background), or the
// page has not drawn.
std::optional<std::string> pageNotReady() {
    if (!GtkHost::windowShown()) return std::string("the window is not on screen yet");
    auto controller = std::dynamic_pointer_cast<MainViewController>(IOSPlugin::GetRootController());
    if (controller && !controller->pageShown()) return std::string("the page has not drawn yet");
    return std::nullopt;
}

// --screenshot: the picture of the page as the run ends, waited for (within
// pagepicture::kMostWait) when the page has not drawn by then.
void writePictureAndQuit(const std::string& path) {
    auto webView = IOSPlugin::GetWebView();
    if (!webView) {
        std::cerr << "korvel-game: no web view to take a picture of\n";
        return quit(1);
    }
    pagepicture::write(webView, path, pageNotReady, pagepicture::kMostWait,
                       [path](const std::optional<std::string>& failure) {
                           if (failure) std::cerr << "korvel-game: " << path << " not written: " << *failure << "\n";
                           quit(failure ? 1 : 0);
                       });
}

}  // namespace

int main(int argc, char** argv) {
    // What the program writes is the user's alone. Our own code sets its
    // modes itself; this covers what the engine and the toolkit write into
    // the home (the engine's processes inherit it).
    ::umask(077);
    auto options = parse(argc, argv);
    if (!options) {
        usage(std::cerr);
        return 2;
    }
    if (!bundleUsable(options->bundle) || !homeUsable(options->home)) return 2;
    // KORVEL_BUNDLE_SHOWN_AS: the bundle the log names, where the game runs
    // from a copy of it (run-demo); it changes nothing else.
    const char* shownAs = std::getenv("KORVEL_BUNDLE_SHOWN_AS");
    NSBundle::setMainBundlePath(std::filesystem::absolute(options->bundle),
                                shownAs && *shownAs ? std::filesystem::path(shownAs) : std::filesystem::path());
    if (options->home) AppHome::setRoot(std::filesystem::absolute(*options->home));
    // Before the application delegate runs, once the bundle and the home
    // are known: the aggregator's start-up hooks, and its channel's road to
    // the user-centre SDK.
    runAggregatorLoadHooks();
    installZorviaSDKForwarder();
    ZVLinkUserCentreScreens();
    // The platform's memory warnings come from the kernel's pressure reports.
    MemoryPressureMonitor::shared().start();
    // The layouts of the "Korvel" resource bundle (the system plug-in's
    // screens), and the demo's stand-in for a camera.
    KorvelBundle::link();
    useCameraPictureFromEnvironment();
    logWindowWarningsToTheGamesLog();
    logMainLoopStalls();

    if (options->exitAfter) {
        auto seconds = std::chrono::duration<double>(*options->exitAfter);
        DispatchQueue::main()->asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(seconds),
                                          [screenshot = options->screenshot] {
                                              if (screenshot) writePictureAndQuit(*screenshot);
                                              else quit(0);
                                          });
    }
    // On a first launch the window waits for the start page's background
    // (3 s unless set) rather than appear empty, and a page slower than that
    // finds it up in white (pagebackground::beforeThePage); later launches
    // know the colour and show the window at once.
    if (!pagebackground::remembered()) GtkHost::holdWindow(windowWaitSeconds());
    int status = UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
    return status ? status : gExitStatus;
}
