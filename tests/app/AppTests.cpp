// The executable as a user runs it: options, and a headless run that writes
// a picture of the demo game's page.

#include <cairo.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "platform/foundation/Strings.h"
#include "platform/foundation/Value.h"
#include "support/GameProcess.h"
#include "support/PlistBombs.h"
#include "support/TestSupport.h"

namespace {

int run(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::built("app/korvel-game"));
    return testsupport::runProgram(args).status;
}

TEST(App, BadOptionsAreRefusedWithUsage) {
    EXPECT_EQ(run({"--bundle", "/nonexistent/folder"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
    // What is wrong is named, the wrong value with it, before the usage.
    for (auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--bogus", "--exit-after", "0"}, "korvel-game: unknown option --bogus\n"},
             {{"--exit-after", "1", "stray"}, "korvel-game: unexpected argument stray\n"},
             {{"--exit-after", "soon"}, "korvel-game: --exit-after takes a number of seconds, not \"soon\"\n"},
             {{"--exit-after", "1e3"}, "korvel-game: --exit-after takes a number of seconds, not \"1e3\"\n"},
             {{"--screenshot", "x.png"},
              "korvel-game: --screenshot needs --exit-after: the picture is taken as the run ends\n"}}) {
        std::vector<std::string> argv{testsupport::built("app/korvel-game")};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = testsupport::runProgram(argv);
        EXPECT_EQ(result.status, 2) << said;
        EXPECT_TRUE(result.err.starts_with(said + "usage: korvel-game")) << result.err;
    }
    // GTK takes each toolkit option of the table scripts/run-demo checks
    // the game's options with: none is refused as unknown.
    std::regex toolkit(R"re(TOOLKIT_OPTION\("([^"]+)", (VALUE|NONE)\))re");
    std::string table = testsupport::readFile(testsupport::sourceDir() / "app/GameOptions.def");
    int options = 0;
    for (std::sregex_iterator it(table.begin(), table.end(), toolkit), end; it != end; ++it, ++options) {
        std::string option = (*it)[1].str() + ((*it)[2] == "VALUE" ? "=x" : "");
        auto result = testsupport::runProgram({testsupport::built("app/korvel-game"), option, "--bundle", "/nonexistent"});
        EXPECT_NE(result.err.find("korvel-game: no bundle folder at /nonexistent"), std::string::npos)
            << option << ": " << result.err;
    }
    EXPECT_GE(options, 5);
}

// A bundle whose Info.plist gives the game no settings would run a blank
// page: the game stops at once, naming the file as given and the reason.
TEST(App, ABundleWithoutAUsableInfoPlistStopsTheGame) {
    testsupport::TempDir dir;
    auto bundle = [&](const std::string& name) {
        std::filesystem::create_directories(dir / name / "Data");
        return (dir / name).string();
    };
    std::string missing = bundle("Missing.app"), dangling = bundle("Dangling.app"), folder = bundle("Folder.app"),
                broken = bundle("Broken.app");
    std::filesystem::create_symlink("../Shared/Info.plist", dir / "Dangling.app/Info.plist");
    std::filesystem::create_directories(dir / "Folder.app/Info.plist");
    testsupport::writeFile(dir / "Broken.app/Info.plist", "<plist><array/></plist>");
    for (auto& [path, said] : std::vector<std::pair<std::string, std::string>>{
             {missing, missing + "/Info.plist does not exist"},
             {dangling, dangling + "/Info.plist is a link to ../Shared/Info.plist, which does not exist"},
             {folder, folder + "/Info.plist is a folder, not a file"},
             {broken, broken + "/Info.plist holds no dictionary"}}) {
        auto result = testsupport::runProgram({testsupport::built("app/korvel-game"), "--bundle", path, "--home",
                                               (dir / "home").string(), "--exit-after", "0"});
        EXPECT_EQ(result.status, 2) << said;
        EXPECT_TRUE(result.err.starts_with("korvel-game: " + said + ";")) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "home")) << "stopped before the game made its home";
}

struct BoundedRun {
    int status = -1;  // -1: killed at the bound, or ended by a signal
    long peakKiB = 0;
    std::string said;  // standard output and error
};

// The game on `args`, waited for at most `bound` (then killed): its exit
// status, its peak resident memory and what it said.
BoundedRun runBounded(const std::vector<std::string>& args, std::chrono::seconds bound) {
    testsupport::TempDir out;
    std::string binary = testsupport::built("app/korvel-game");
    std::string log = (out / "said").string();
    std::vector<char*> argv{binary.data()};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    BoundedRun run;
    int status = 0;
    rusage usage{};
    if (!testsupport::waitFor([&] { return wait4(pid, &status, WNOHANG, &usage) == pid; }, bound)) {
        ADD_FAILURE() << "still running after " << bound.count() << " s";
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.peakKiB = usage.ru_maxrss;
    run.said = testsupport::readFile(log);
    return run;
}

// A named pipe as Info.plist held every launch (the open waited for a
// writer); a sparse Info.plist of 2 GiB was read whole before it was
// refused (2 GB resident, seconds); an empty --home ended in an uncaught
// exception. Each now stops the game before anything starts, with status 2
// and one line, naming the file and why.
TEST(App, AnInfoPlistThatIsNoFileOrTooLargeAndAnEmptyHomeStopTheGameOnOneLine) {
    testsupport::TempDir dir;
    for (auto* name : {"Pipe.app", "Huge.app"}) std::filesystem::create_directories(dir / name / "Data");
    ASSERT_EQ(mkfifo((dir / "Pipe.app/Info.plist").c_str(), 0600), 0);
    testsupport::writeFile(dir / "Huge.app/Info.plist", "");
    std::filesystem::resize_file(dir / "Huge.app/Info.plist", uintmax_t(2) << 30);
    const std::string pipe = (dir / "Pipe.app").string(), huge = (dir / "Huge.app").string(),
                      demo = (testsupport::sourceDir() / "examples/DemoGame.app").string(),
                      home = (dir / "home").string(), settings = "; the game's settings and start page come from it\n";
    for (auto& [args, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--bundle", pipe, "--home", home}, pipe + "/Info.plist is a named pipe, not a file" + settings},
             {{"--bundle", huge, "--home", home}, huge + "/Info.plist is larger than 32 MiB" + settings},
             {{"--bundle", demo, "--home", ""}, "--home is empty: it names no folder for the game's home\n"}}) {
        args.insert(args.end(), {"--exit-after", "0"});
        auto run = runBounded(args, std::chrono::seconds(60));
        EXPECT_EQ(run.status, 2) << said;
        EXPECT_EQ(run.said, "korvel-game: " + said);
        // Stopped before the toolkit or the engine started: some tens of
        // megabytes (under 200 sanitized), where reading the file took 2 GB.
        EXPECT_LT(run.peakKiB, 512 * 1024) << said;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "home")) << "stopped before the game made its home";
}

// The run ends at once, before the page has drawn (a first launch holds
// the window until the page tells its background): the picture waits for
// the page, and is of it, in its background colour.
TEST(App, TheDemoRunsHeadlessAndWritesAPictureOfItsPage) {
    testsupport::TempDir dir;
    std::string png = (dir / "demo.png").string();
    // GL drawn by the CPU, as a virtual machine has it.
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // GTK's own options are taken (and not refused as unknown).
    auto result = testsupport::runProgram({testsupport::built("app/korvel-game"), "--bundle",
                                           (testsupport::sourceDir() / "examples/DemoGame.app").string(), "--home",
                                           (dir / "home").string(), "--class=KorvelTest", "--screenshot", png,
                                           "--exit-after", "0"});
    ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
    ASSERT_EQ(result.status, 0) << result.err.substr(0, 3000);
    cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << result.err.substr(0, 3000);
    cairo_surface_flush(picture);
    EXPECT_GT(cairo_image_surface_get_height(picture), 600);
    // Its corner, as 0xRRGGBB.
    uint32_t corner = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture))[0] & 0xffffff;
    cairo_surface_destroy(picture);
    EXPECT_EQ(corner, 0x14182bu) << "the page's background, not " << std::hex << corner;
    // The home it was given holds the application's folders.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "home/Library"));
    // The software GL is said once on standard error, and in the log files
    // too, though it comes before the log's first line of its own.
    const std::string gl = "web views draw without GL compositing";
    EXPECT_NE(result.err.find(gl), std::string::npos) << result.err.substr(0, 3000);
    EXPECT_EQ(result.err.find(gl), result.err.rfind(gl)) << "said once";
    std::string logged;
    for (auto& e : std::filesystem::directory_iterator(dir / "home/Library/Caches/Logs"))
        if (e.path().extension() == ".log") logged += testsupport::readFile(e.path());
    EXPECT_NE(logged.find(gl), std::string::npos) << logged.substr(0, 3000);
}

// The demo launched on `home` for two seconds: its exit status (-1 for a
// signal) and what it logged.
testsupport::ProgramResult launch(const std::filesystem::path& home) {
    return testsupport::runProgram({testsupport::built("app/korvel-game"), "--bundle",
                                    (testsupport::sourceDir() / "examples/DemoGame.app").string(), "--home",
                                    home.string(), "--exit-after", "2"});
}

// A preferences file nested 200,000 levels behind quoted "/>" took the
// game down in a fifth of a second, at every launch. Launched twice on a
// home holding one of 150,000 (3.3 MB, within the size the preferences
// take), the game runs both times: the first launch refuses the file and
// sets it aside, saying so in the log, and the second starts from what the
// first wrote.
TEST(App, APreferencesFileThatOnceStoppedEveryLaunchIsSetAsideAndTheGameRuns) {
    testsupport::TempDir dir;
    auto prefs = dir / "home/Library/Preferences/com.korvel.demogame.plist";
    std::string xml = testsupport::deepXML(150000, testsupport::DeepXMLForm::quotedAttribute);
    testsupport::writeFile(prefs, xml);
    for (int time = 1; time <= 2; ++time) {
        auto run = launch(dir / "home");
        EXPECT_EQ(run.status, 0) << "launch " << time << ": " << run.err.substr(0, 3000);
        bool setAside = run.err.find(prefs.string() + " set aside, it is unreadable") != std::string::npos;
        EXPECT_EQ(setAside, time == 1) << "launch " << time << ": " << run.err.substr(0, 3000);
    }
    EXPECT_EQ(testsupport::readFile(prefs.string() + ".corrupt"), xml);
    EXPECT_TRUE(std::filesystem::exists(prefs));
}

// A named pipe as the preferences file held every launch before its
// reading marker was written, so that no launch ever got past it. It is
// set aside, as a damaged file is, and the game runs and writes a file of
// its own.
TEST(App, APreferencesFileThatIsANamedPipeIsSetAsideAndTheGameRuns) {
    testsupport::TempDir dir;
    auto prefs = dir / "home/Library/Preferences/com.korvel.demogame.plist";
    std::filesystem::create_directories(prefs.parent_path());
    ASSERT_EQ(mkfifo(prefs.c_str(), 0600), 0);
    auto run = runBounded({"--bundle", (testsupport::sourceDir() / "examples/DemoGame.app").string(), "--home",
                           (dir / "home").string(), "--exit-after", "2"},
                          std::chrono::seconds(120));
    EXPECT_EQ(run.status, 0) << run.said.substr(0, 3000);
    EXPECT_NE(run.said.find(prefs.string() + " set aside, it is a named pipe, not a file: moved to .corrupt"),
              std::string::npos)
        << run.said.substr(0, 3000);
    EXPECT_TRUE(std::filesystem::is_fifo(prefs.string() + ".corrupt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(prefs));
}

// A launch that ended while it read the preferences (its marker is left,
// naming a process that is gone) makes the next one set the file aside
// unread, rather than be taken down by it again.
TEST(App, APreferencesFileWhoseReadingWasCutIsSetAsideUnread) {
    testsupport::TempDir dir;
    auto prefs = dir / "home/Library/Preferences/com.korvel.demogame.plist";
    Data settings = Value::dict({{"volume", 7}}).toBinaryPlist();
    testsupport::writeFile(prefs, std::string(settings.begin(), settings.end()));
    testsupport::writeFile(prefs.string() + ".reading", std::to_string(testsupport::goneProcessId()));
    auto run = launch(dir / "home");
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 3000);
    EXPECT_NE(run.err.find(prefs.string() + " set aside, the last launch ended while reading it"), std::string::npos)
        << run.err.substr(0, 3000);
    EXPECT_EQ(testsupport::readFile(prefs.string() + ".corrupt"), std::string(settings.begin(), settings.end()));
    EXPECT_FALSE(std::filesystem::exists(prefs.string() + ".reading"));
}

// A bundle of Info.plist and Data/ alone, as a bundle was once described,
// with a ZV.plist that is a folder, a nativefiles.json that is a named pipe,
// a Korvel.bundle that is a link to nothing, an SDK bundle whose floating
// button is a folder and whose back arrow is a named pipe, and a server
// setting missing: the game runs, and its log (standard error and the log
// files) says once what each missing or unusable resource costs, and why
// it is unusable (an unusable file was said twice, as missing or as a lack
// and by its reader; an unusable image was not said at all), the channel
// used for want of relayChannel.cfg among them, naming the bundle as
// KORVEL_BUNDLE_SHOWN_AS gives it (run-demo runs a copy).
TEST(App, ABundleWithoutTheSDKsResourcesSaysWhatItLacksOnce) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    auto demo = testsupport::sourceDir() / "examples/DemoGame.app";
    auto bundle = dir / "Bare.app";
    fs::create_directories(bundle / "ZV.plist");
    Value info = *Value::fromPlist(testsupport::readFile(demo / "Info.plist"));
    info.remove("RELAY_CONFIG_HOST_URL");
    auto xml = info.toXMLPlist();
    testsupport::writeFile(bundle / "Info.plist", std::string(xml.begin(), xml.end()));
    fs::copy(demo / "Data", bundle / "Data", fs::copy_options::recursive);
    fs::remove(bundle / "Data/nativefiles.json");
    ASSERT_EQ(mkfifo((bundle / "Data/nativefiles.json").c_str(), 0600), 0);
    fs::create_symlink("../Shared/Korvel.bundle", bundle / "Korvel.bundle");
    fs::create_directories(bundle / "ZVSDK.bundle/ZV_float@2x.png");
    ASSERT_EQ(mkfifo((bundle / "ZVSDK.bundle/ZV_nav_back@2x.png").c_str(), 0600), 0);
    fs::copy_file(demo / "ZVSDK.bundle/zv_user_box@2x.png", bundle / "ZVSDK.bundle/zv_user_box@2x.png");
    const std::string shown = "/home/dev/Games/Bare.app";
    const std::string channel =
        "RLLog:没有找到渠道配置文件relayChannel.cfg，使用默认渠道类型977，产品代码P100（Info.plist的RELAY_PRODUCT_CODE）";
    const std::string lacks = "the bundle " + shown + " has no ", unusable = "the bundle " + shown + " has an unusable ";
    const std::vector<std::string> said{
        channel,
        "RLLog:the bundle setting RELAY_CONFIG_HOST_URL is missing",
        unusable + "ZVSDK.bundle/ZV_float@2x.png, which is a folder, not a file: the floating button is a plain blue "
                   "disc",
        unusable + "ZVSDK.bundle/ZV_nav_back@2x.png, which is a named pipe, not a file: the user-centre and agreement "
                   "pages draw no \"<\" back arrow",
        unusable + "Korvel.bundle, which is a link to nothing: the photo picker shows its texts' keys (its title reads "
                   "\"title\")",
        unusable + "ZV.plist, which is a folder, not a file: the user centre sends empty game keys",
        lacks + "relayPlugins.cfg: the aggregator loads no plug-ins",
        unusable + "Data/nativefiles.json, which is a named pipe, not a file: local:// answers each file with the MIME "
                   "type of its extension"};

    testsupport::GameProcess game({bundle, dir / "home", dir / "game.log", {{"KORVEL_BUNDLE_SHOWN_AS", shown}}});
    ASSERT_TRUE(testsupport::waitFor([&] { return game.logged(said.back()); }, std::chrono::seconds(60)))
        << game.log();
    ASSERT_TRUE(testsupport::waitFor([&] { return game.logged(said[1]); }, std::chrono::seconds(60))) << game.log();
    ASSERT_TRUE(game.stop());
    std::string files;
    for (auto& f : fs::directory_iterator(dir / "home/Library/Caches/Logs")) files += testsupport::readFile(f.path());
    for (auto& line : said) {
        EXPECT_EQ(strings::split(game.log(), line).size(), 2u) << line << "\n" << game.log();
        EXPECT_EQ(strings::split(files, line).size(), 2u) << line << "\n" << files;
    }
    // Said once in all: no reader says it again, none calls it missing.
    for (std::string unusableFile : {"ZV.plist, which", "nativefiles.json, which", "ZV_float@2x.png, which",
                                     "ZV_nav_back@2x.png, which", "Korvel.bundle, which"})
        EXPECT_EQ(strings::split(game.log(), unusableFile).size(), 2u) << unusableFile << "\n" << game.log();
    EXPECT_EQ(game.log().find(lacks + "Korvel.bundle"), std::string::npos) << game.log();
    EXPECT_EQ(files.find(bundle.string()), std::string::npos) << "the copy is not named";
}

}  // namespace
