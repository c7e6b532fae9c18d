// The media layer: how the photo library's folder reads as albums, the
// pictures made of its files, its change notices, and the camera's test
// source, on a test clock where time matters.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/device/ALAssetsLibrary.h"
#include "platform/device/Camera.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/GStreamer.h"
#include "platform/device/HardwareFacts.h"
#include "platform/device/SoundPlayer.h"
#include "platform/foundation/Strings.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/ImageIO.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Fills a w × h picture with one colour and encodes it by extension: ".jpg" as JPEG at 0.95,
// everything else as PNG. The age, in seconds, sets the modification time back, so a larger age
// sorts earlier in a scan.
void writePicture(const fs::path& path, RGBA8 colour, int w = 8, int h = 8, int age = 0) {
    auto bitmap = CGImage::create(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bitmap->setPixel(x, y, colour);
    auto data = path.extension() == ".jpg" ? imageio::encodeJPEG(*bitmap, 0.95) : imageio::encodePNG(*bitmap);
    testsupport::writeFile(path, std::string(data->begin(), data->end()));
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
}

// Keeps the entries' own order, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> names(const photolibrary::Folder& f) {
    std::vector<std::string> out;
    for (auto& e : f.entries) out.push_back(e.path.filename().string());
    return out;
}

// The tree holds one decoy for each rule of the scan: a text file, a false picture, dot names, and
// links that lead out of the root. A single scan must drop them all and still find the links and
// odd names that do count.
TEST(PhotoLibraryScan, FoldersBecomeAlbumsAndOnlyTheirPicturesAndFilmsAssets) {
    testsupport::TempDir dir, outside;
    fs::path root = dir.path() / "Pictures";
    EXPECT_FALSE(photolibrary::scan(root)) << "no folder, no library";
    EXPECT_FALSE(fs::exists(root)) << "reading creates nothing";
    // The ages 300, 100 and 10 seconds give the expected order old, the two "same" files, new. The
    // order of writing differs from it on purpose, so it cannot produce the result by chance.
    writePicture(root / "old.png", {255, 0, 0, 255}, 8, 8, 300);
    writePicture(root / "new.jpg", {0, 255, 0, 255}, 8, 8, 10);
    writePicture(root / "b-same.png", {0, 0, 255, 255}, 8, 8, 100);
    writePicture(root / "a-same.png", {0, 0, 255, 255}, 8, 8, 100);
    // Each writePicture call reads the clock for itself, so two files of age 100 still differ
    // slightly. Copying the time makes a true tie, which only the name can settle: a-same.png
    // before b-same.png, though it was written later.
    fs::last_write_time(root / "a-same.png", fs::last_write_time(root / "b-same.png"));
    // Written without setting its time back, so it is the newest file and comes last, at index 5.
    // The upper-case extension must still count as a film, and the content is not looked at here.
    testsupport::writeFile(root / "clip.MP4", "film");
    testsupport::writeFile(root / "notes.txt", "words");
    // A picture's extension is not enough: this file is absent from the expected names because its
    // content is no picture.
    testsupport::writeFile(root / "fake.jpg", "not a picture at all");
    writePicture(root / ".hidden.png", {1, 1, 1, 255});
    writePicture(outside / "far.png", {1, 1, 1, 255});
    fs::create_symlink(outside / "far.png", root / "link-out.png");
    // Takes the time of old.png through the link, so the two tie and "link-in.png" goes first by
    // name.
    fs::create_symlink(root / "old.png", root / "link-in.png");
    writePicture(root / "Photo Stream/s.png", {9, 9, 9, 255});
    writePicture(root / "Zoo/z.png", {9, 9, 9, 255});
    // The byte 0xFF is never valid in UTF-8. The album's name shows U+FFFD in its place, while the
    // path and the URL must keep the real byte, or the file could not be found again.
    writePicture(root / "Album \xff/x.png", {9, 9, 9, 255});
    writePicture(root / ".secret/y.png", {9, 9, 9, 255});
    fs::create_directories(outside / "Far");
    fs::create_directory_symlink(outside / "Far", root / "Far");
    // A fixed answer stands in for reading the film, since clip.MP4 holds only the word "film". It
    // is taken out again right after the scan.
    photolibrary::setDurationReader([](const fs::path&) { return 12.5; });

    auto folders = photolibrary::scan(root);
    photolibrary::setDurationReader(nullptr);
    ASSERT_TRUE(folders);
    std::vector<std::pair<std::string, uint32_t>> albums;
    for (auto& f : *folders) albums.emplace_back(f.name, f.groupType);
    // The root's own files come first with type 16, then the folder named Photo Stream with 32,
    // then the other folders with 2, by name: "Album" precedes "Zoo" although it was made later.
    // The dot folder and the linked folder Far give no album.
    EXPECT_EQ(albums, (std::vector<std::pair<std::string, uint32_t>>{
                          {"相机胶卷", 16}, {"Photo Stream", 32}, {"Album \uFFFD", 2}, {"Zoo", 2}}));
    // Oldest first, then by name (a link inside has its target's time).
    EXPECT_EQ(names((*folders)[0]), (std::vector<std::string>{"link-in.png", "old.png", "a-same.png", "b-same.png",
                                                              "new.jpg", "clip.MP4"}));
    auto& clip = (*folders)[0].entries[5];
    EXPECT_EQ(clip.kind, photolibrary::MediaKind::Video);
    EXPECT_DOUBLE_EQ(clip.duration, 12.5);

    // URLs are percent-encoded and lead back only inside the root.
    auto& odd = (*folders)[2].entries[0];
    // Passing "/" keeps the separators of the root unescaped. In the album's name the space
    // becomes %20 and the raw byte %FF, not the encoding of U+FFFD.
    EXPECT_EQ(odd.url, "file://" + strings::percentEncode(root.string(), "/") + "/Album%20%FF/x.png");
    EXPECT_EQ(photolibrary::pathForURL(root, odd.url), odd.path);
    // Four ways out of the root, each refused: a plain path elsewhere, a climb through "..", a
    // scheme other than file, and a link whose own name is inside but whose target is not.
    for (auto url : {"file://" + outside.path().string() + "/far.png", "file://" + root.string() + "/../x.png",
                     std::string("http://example.com/a.png"), "file://" + root.string() + "/link-out.png"})
        EXPECT_FALSE(photolibrary::pathForURL(root, url)) << url;
    // A single path is judged by the same rules as a scan: a picture in an album passes, one in a
    // dot folder or a text file does not.
    EXPECT_TRUE(photolibrary::entryForPath(root, root / "Zoo/z.png"));
    EXPECT_FALSE(photolibrary::entryForPath(root, root / ".secret/y.png"));
    EXPECT_FALSE(photolibrary::entryForPath(root, root / "notes.txt"));

    // A named pipe where a picture was (after its path was judged): no
    // picture, and no thread waits on it for a writer.
    testsupport::makePipe(root / "pipe.png");
    // -1 means no answer yet. The bool result is stored as 0 or 1, so a false answer can be told
    // from a missing one.
    std::atomic<int> picture{-1};
    // Opening a pipe for reading can block until a writer comes, so the call gets its own thread
    // and the test can time it.
    std::thread sniff([&] { picture = photolibrary::isPictureFile(root / "pipe.png"); });
    bool answered = testsupport::waitFor([&] { return picture >= 0; }, std::chrono::seconds(10));
    // Must come before the join: if the thread is stuck in the pipe, this lets it go, and the join
    // can return instead of hanging the test.
    EXPECT_FALSE(testsupport::releasePipeReaders(root / "pipe.png")) << "it waited for a writer";
    sniff.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(picture, 0);
}

// The source is three bands of 100 × 100. Filling a square of 150 scales it by 1.5 to 450 × 150,
// and cutting 150 from each side leaves just the green band, even at x = 2.
TEST(AssetImageLoader, ThumbnailsFillTheSquareAndFullScreenImagesFitWithoutGrowing) {
    auto wide = CGImage::create(300, 100, false);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            wide->setPixel(x, y, x < 100 ? RGBA8{255, 0, 0, 255} : x < 200 ? RGBA8{0, 255, 0, 255} : RGBA8{0, 0, 255, 255});
    auto thumb = AssetImageLoader::makeImage(*UIImage::imageWithCGImage(wide), AssetImageLoader::Kind::Thumbnail);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), CGSize(150, 150));
    EXPECT_EQ(thumb->CGImage()->pixelAt(75, 75), (RGBA8{0, 255, 0, 255})) << "the middle third fills the square";
    EXPECT_EQ(thumb->CGImage()->pixelAt(2, 75), (RGBA8{0, 255, 0, 255})) << "the sides are cut off";

    struct Case {
        int w, h;
        CGSize shown;
    };
    // The first case is bound by width: 3000 to 750 is a quarter, so 1000 becomes 250. The second
    // is bound by height: 4002 to 1334 is a third, so 1000 becomes 333. The last already fits and
    // keeps its size.
    for (auto c : {Case{3000, 1000, {750, 250}}, Case{1000, 4002, {333, 1334}}, Case{100, 50, {100, 50}}}) {
        auto image = UIImage::imageWithCGImage(CGImage::create(c.w, c.h, false));
        EXPECT_EQ(AssetImageLoader::makeImage(*image, AssetImageLoader::Kind::FullScreen)->size(), c.shown) << c.w;
    }
}

// The answers are gathered without a lock, which relies on the callbacks arriving on the test's
// thread while waitFor runs. Files that cannot be shown still get their answer, a null image, in
// their turn.
TEST(AssetImageLoader, FilesAreAnsweredInOrderUprightOrNotAtAll) {
    testsupport::TempDir dir;
    // A JPEG stored sideways (EXIF 6): 40 × 20 as stored (red left, blue
    // right), 20 × 40 as shown.
    auto stored = testsupport::quadrants(40, 20, false, {255, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255},
                                         {0, 0, 255, 255});
    auto jpeg = testsupport::jpegWithOrientation(*stored, 6);
    testsupport::writeFile(dir / "sideways.jpg", std::string(jpeg.begin(), jpeg.end()));
    auto broken = jpeg;
    // The first third still begins like a JPEG, so the failure comes from the missing data and not
    // from an unknown format.
    broken.resize(broken.size() / 3);
    testsupport::writeFile(dir / "broken.jpg", std::string(broken.begin(), broken.end()));
    testsupport::writeFile(dir / "film.mp4", "not a picture");

    std::vector<std::pair<std::string, std::shared_ptr<UIImage>>> answers;
    for (auto name : {"sideways.jpg", "broken.jpg", "film.mp4", "sideways.jpg"})
        AssetImageLoader::shared().request(dir / name, AssetImageLoader::Kind::FullScreen,
                                           [&answers, name](std::shared_ptr<UIImage> image) {
                                               answers.emplace_back(name, image);
                                           });
    // An ASSERT, because the lines below index all four answers.
    ASSERT_TRUE(testsupport::waitFor([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers[0].first, "sideways.jpg");
    EXPECT_EQ(answers[1].first, "broken.jpg");
    EXPECT_EQ(answers[2].first, "film.mp4");
    ASSERT_TRUE(answers[0].second);
    EXPECT_EQ(answers[0].second->size(), CGSize(20, 40));
    EXPECT_EQ(answers[0].second->imageOrientation(), UIImageOrientation::Up);
    // The red half covers rows 0 to 19 of the 40 shown, so (10, 5) is well inside it. JPEG is
    // lossy, hence a threshold and not an exact colour.
    RGBA8 top = answers[0].second->CGImage()->pixelAt(10, 5);
    EXPECT_GT(top.r, 200) << "rotated a quarter turn clockwise: the red half is on top";
    EXPECT_FALSE(answers[1].second);
    EXPECT_FALSE(answers[2].second);
    // Compares pointers: the second request for the same file and kind must get the very same
    // image object.
    EXPECT_EQ(answers[3].second, answers[0].second) << "kept, not decoded again";
}

// One picture that takes long (held here in the decode observer) delays no
// other thumbnail; full-screen images still come in the order asked.
TEST(AssetImageLoader, ASlowFileHoldsUpNoOtherThumbnail) {
    testsupport::TempDir dir;
    auto jpeg = testsupport::jpegWithOrientation(*testsupport::quadrants(40, 20), 1);
    for (auto name : {"slow.jpg", "a.jpg", "b.jpg", "c.jpg"})
        testsupport::writeFile(dir / name, std::string(jpeg.begin(), jpeg.end()));
    // The loader is shared by the whole process. A picture it had kept would be answered without a
    // decode and would never reach the observer.
    AssetImageLoader::shared().clearCache();
    std::mutex m;
    std::condition_variable cv;
    bool release = false, slowStarted = false;
    // Blocks the thread that decodes slow.jpg until release is set, and lets the other files
    // through at once.
    AssetImageLoader::shared().setDecodeObserver([&](const fs::path& path, AssetImageLoader::Kind) {
        if (path.filename() != "slow.jpg") return;
        std::unique_lock lock(m);
        slowStarted = true;
        cv.wait(lock, [&] { return release; });
    });
    std::vector<std::string> answered;
    for (auto name : {"slow.jpg", "a.jpg", "b.jpg", "c.jpg"})
        AssetImageLoader::shared().request(dir / name, AssetImageLoader::Kind::Thumbnail,
                                           [&answered, name](std::shared_ptr<UIImage> image) {
                                               if (image) answered.push_back(name);
                                           });
    // The result is kept and asserted only after the release. Returning from the test here would
    // leave a decode waiting on a mutex and a condition variable that no longer exist.
    bool othersDone = testsupport::waitFor([&] { return answered.size() == 3; });
    {
        // Setting release under the mutex keeps the waiting observer from missing the change
        // between its check and its sleep.
        std::lock_guard lock(m);
        EXPECT_TRUE(slowStarted);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(othersDone) << answered.size();
    EXPECT_EQ(std::count(answered.begin(), answered.end(), "slow.jpg"), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return answered.size() == 4; }));
    EXPECT_EQ(answered.back(), "slow.jpg");
    // The observer refers to locals of this test, and the shared loader outlives them.
    AssetImageLoader::shared().setDecodeObserver(nullptr);
}

// File events arrive in real time, while the delay that gathers them into one notice runs on the
// test clock, so the test has to move both along.
TEST(PhotoLibraryMonitor, ChangesPostTheGroupsThatChanged) {
    ScopedTestClock clock;
    testsupport::TempDir dir;
    writePicture(dir / "a.png", {1, 2, 3, 255});
    // The album exists before watching starts, so the pictures added later change its content
    // only.
    fs::create_directories(dir / "Trip");
    PhotoLibrary::setFolder(dir.path());
    std::vector<Value> notices;
    auto token = NSNotificationCenter::defaultCenter().addObserver(
        ALAssetsLibraryChangedNotification, [&](const NSNotification& n) { notices.push_back(n.userInfo); });
    {
        // Watching lasts as long as somebody holds a library, so the end of this scope ends it.
        auto library = std::make_shared<ALAssetsLibrary>();
        writePicture(dir / "Trip/b.png", {4, 5, 6, 255});
        writePicture(dir / "Trip/c.png", {4, 5, 6, 255});
        ASSERT_TRUE(testsupport::waitFor([&] {
            // Each poll moves the test clock by 100 ms, until the gathering delay has run out,
            // however late the file events come.
            clock->advance(std::chrono::milliseconds(100));
            return !notices.empty();
        }));
        EXPECT_EQ(notices.size(), 1u) << "changes close together make one notice";
        // Two new files in one album give one URL, and the root's own group, which did not change,
        // is not named.
        EXPECT_EQ(notices[0][ALAssetLibraryUpdatedAssetGroupsKey],
                  Value::array({photolibrary::fileURL(dir / "Trip")}));
    }
    // Nobody holds a library: nothing is watched.
    notices.clear();
    writePicture(dir / "d.png", {1, 2, 3, 255});
    // Real time first, so that an event could arrive if something still watched; then a second of
    // test time for a gathering delay, and a drain for what that queued. Without all three the
    // empty list would prove little.
    RunLoop::runFor(std::chrono::milliseconds(200));
    clock->advance(std::chrono::seconds(1));
    RunLoop::drain();
    EXPECT_TRUE(notices.empty());
    NSNotificationCenter::defaultCenter().removeObserver(token);
    PhotoLibrary::setFolder("");
}

// The top half is red and the bottom half blue, so a frame turned upside down fails both colour
// checks.
TEST(Camera, TheTestSourceDeliversUprightFramesUntilStopped) {
    auto picture = CGImage::create(64, 48, false);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture->setPixel(x, y, y < 24 ? RGBA8{250, 10, 10, 255} : RGBA8{10, 10, 250, 255});
    Camera::setTestImage(UIImage::imageWithCGImage(picture));
    EXPECT_TRUE(Camera::isAvailable());
    int frames = 0;
    std::shared_ptr<CGImage> last;
    auto camera = Camera::create(
        [&](const std::shared_ptr<CGImage>& f) {
            ++frames;
            last = f;
        },
        [](const std::string& reason) { ADD_FAILURE() << reason; });
    ASSERT_TRUE(camera->start());
    // Three frames from one still picture show that the source repeats it and does not deliver it
    // just once.
    ASSERT_TRUE(testsupport::waitFor([&] { return frames >= 3; }));
    EXPECT_EQ(last->width(), 64);
    EXPECT_EQ(last->height(), 48);
    EXPECT_GT(last->pixelAt(32, 5).r, 200);
    EXPECT_GT(last->pixelAt(32, 40).b, 200);
    camera->stop();
    // The count is taken after stop and compared 300 ms later, with the loop running so that a
    // late frame would be delivered.
    int stopped = frames;
    RunLoop::runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(frames, stopped) << "nothing after stop";
    Camera::setTestImage(nullptr);
}

// A temporary folder takes the place of the system's root, so the machine's real cameras play no
// part. Adding first the sys entry and then the dev node leads through Unavailable, Denied and
// Available.
TEST(Camera, AMissingOrClosedDeviceIsReportedAtOnce) {
    testsupport::TempDir facts;
    device::setFactsRoot(facts.path());
    EXPECT_EQ(device::cameraAccess(), device::CameraAccess::Unavailable);
    EXPECT_FALSE(Camera::isAvailable());
    std::vector<std::string> failures;
    auto camera = Camera::create([](const auto&) { ADD_FAILURE() << "no frames without a camera"; },
                                 [&](const std::string& reason) { failures.push_back(reason); });
    EXPECT_FALSE(camera->start());
    // The reason comes through the callback and not from start, which returns just false, so the
    // loop must run to receive it.
    ASSERT_TRUE(testsupport::waitFor([&] { return !failures.empty(); }));
    // Present but not openable: denied.
    fs::create_directories(facts / "sys/class/video4linux/video0");
    EXPECT_EQ(device::cameraAccess(), device::CameraAccess::Denied);
    // A node that opens but is no capture device fails when started.
    testsupport::writeFile(facts / "dev/video0", "");
    EXPECT_EQ(device::cameraAccess(), device::CameraAccess::Available);
    // Emptied so that the next wait is met by the second camera's reason and not by the first
    // one's.
    failures.clear();
    auto broken = Camera::create([](const auto&) {}, [&](const std::string& reason) { failures.push_back(reason); });
    broken->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return !failures.empty(); }));
    EXPECT_FALSE(broken->isRunning());
    // The root is a process-wide setting, so later tests need it put back.
    device::setFactsRoot("/");
}

}  // namespace

namespace {

// The extension does not decide: text in a .caf file is refused, and its duration reads as 0
// instead of raising an error.
TEST(SoundPlayer, TheDemosProbeSoundLoadsAndOtherFilesDoNot) {
    GStreamerSoundPlayer player;
    EXPECT_TRUE(player.load(testsupport::sourceDir() / "examples/DemoGame.app/Korvel.bundle/MuteChecker.caf"));
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "noise.caf", "not a sound");
    EXPECT_FALSE(GStreamerSoundPlayer().load(dir / "noise.caf"));
    EXPECT_DOUBLE_EQ(gstreamer::mediaDuration(dir / "noise.caf"), 0);
    EXPECT_NEAR(gstreamer::mediaDuration(testsupport::sourceDir() / "examples/DemoGame.app/Korvel.bundle/MuteChecker.caf"),
                0.25, 0.01);
}

}  // namespace
