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

}  // namespace
