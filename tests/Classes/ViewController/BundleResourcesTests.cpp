// What the start-up log says a bundle lacks beside Info.plist.
#include <gtest/gtest.h>

#include "Classes/ViewController/BundleResources.h"
#include "platform/foundation/NSBundle.h"
#include "support/TestSupport.h"

namespace {

std::vector<std::string> lackedNames() {
    std::vector<std::string> names;
    for (auto& lack : bundleresources::lacking(NSBundle::mainBundle())) names.push_back(lack.what);
    return names;
}

// The demo carries everything, so the log of a complete bundle stays quiet;
// a bundle of Info.plist alone lacks each piece, and a piece present but
// hollow (an empty SDK bundle, a resource bundle without its texts, a CA
// file Info.plist names but the bundle has not) is still missing.
TEST(BundleResources, EachMissingPieceIsNamedAndACompleteBundleHasNone) {
    auto demo = NSBundle::bundleWithPath(testsupport::sourceDir() / "examples/DemoGame.app");
    ASSERT_TRUE(demo);
    EXPECT_TRUE(bundleresources::lacking(*demo).empty());

    testsupport::TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.test"},
                                                {"KorvelExtraCAFile", "certs/ca.pem"}}));
    EXPECT_EQ(lackedNames(), (std::vector<std::string>{"ZVSDK.bundle", "Korvel.bundle", "ZV.plist",
                                                       "relayPlugins.cfg", "Data/nativefiles.json",
                                                       "certs/ca.pem (KorvelExtraCAFile)"}));
    std::filesystem::create_directories(bundle.path() / "ZVSDK.bundle");
    bundle.writeFile("Korvel.bundle/MuteChecker.caf", "sound");
    bundle.writeFile("relayPlugins.cfg", "<plist><array/></plist>");
    bundle.writeFile("Data/nativefiles.json", "{}");
    bundle.writeFile("certs/ca.pem", "pem");
    EXPECT_EQ(lackedNames(), (std::vector<std::string>{"ZVSDK.bundle", "Korvel.bundle/Base.lproj/PKImagePicker.strings",
                                                       "ZV.plist"}));
    // ZV.plist may lie in the SDK's bundle, which then holds something.
    bundle.writeFile("ZVSDK.bundle/ZV.plist", "<plist><dict/></plist>");
    bundle.writeFile("Korvel.bundle/Base.lproj/PKImagePicker.strings", "<plist><dict/></plist>");
    EXPECT_TRUE(lackedNames().empty());
}

// What is there but cannot be used is named with why, as its reader judges
// it: once a folder, a link to nothing or a loop was "missing", or "a link
// out of" its folder, and an image of the SDK's that could not be used was
// named by no line.
TEST(BundleResources, EachUnusablePieceIsNamedWithWhy) {
    namespace fs = std::filesystem;
    testsupport::TempDir outside;
    testsupport::TempBundle bundle(Value::dict({{"CFBundleIdentifier", "com.example.test"},
                                                {"KorvelExtraCAFile", "certs"}}));
    const fs::path dir = bundle.path();
    fs::create_directories(dir / "Data");
    bundle.writeFile("ZVSDK.bundle/zv_user_box@2x.png", "png");
    fs::create_directories(dir / "ZVSDK.bundle/ZV_float@2x.png");
    fs::create_symlink("gone.png", dir / "ZVSDK.bundle/zv_tab_noPic@2x.png");
    testsupport::makePipe(dir / "ZVSDK.bundle/ZV_nav_back@2x.png");
    fs::create_directories(dir / "certs");
    fs::create_symlink(outside / "gone", dir / "ZV.plist");
    bundle.writeFile("Korvel.bundle/Base.lproj/PKImagePicker.strings/inside", "");
    testsupport::writeFile(outside / "relayPlugins.cfg", "<plist><array/></plist>");
    fs::create_symlink(outside / "relayPlugins.cfg", dir / "relayPlugins.cfg");
    fs::create_symlink("nativefiles.json", dir / "Data/nativefiles.json");
    std::vector<std::pair<std::string, std::string>> expected{
        {"ZVSDK.bundle/ZV_float@2x.png", "is a folder, not a file"},
        {"ZVSDK.bundle/ZV_nav_back@2x.png", "is a named pipe, not a file"},
        {"ZVSDK.bundle/zv_tab_noPic@2x.png", "is a link to nothing"},
        {"Korvel.bundle/Base.lproj/PKImagePicker.strings", "is a folder, not a file"},
        {"ZV.plist", "is a link to nothing"},
        {"relayPlugins.cfg", "is a link out of the bundle"},
        {"Data/nativefiles.json", "is a loop of links"},
        {"certs (KorvelExtraCAFile)", "is a folder, not a file"}};
    auto said = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& lack : bundleresources::lacking(NSBundle::mainBundle())) out.emplace_back(lack.what, lack.problem);
        return out;
    };
    EXPECT_EQ(said(), expected);

    // Resource bundles that are no folder, or lead nowhere.
    fs::remove_all(dir / "Korvel.bundle");
    fs::create_symlink(outside / "Korvel.bundle", dir / "Korvel.bundle");
    fs::remove_all(dir / "ZVSDK.bundle");
    bundle.writeFile("ZVSDK.bundle", "a file");
    auto lacks = said();
    ASSERT_GE(lacks.size(), 2u);
    EXPECT_EQ(lacks[0], (std::pair<std::string, std::string>{"ZVSDK.bundle", "is a file, not a folder"}));
    EXPECT_EQ(lacks[1], (std::pair<std::string, std::string>{"Korvel.bundle", "is a link to nothing"}));
}

}  // namespace
