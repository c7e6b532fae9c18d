// The executable while its page has a hostile picture made into a
// thumbnail: a progressive JPEG of 8192 × 8192 pixels that repeats one
// scan 2,000 times (under 1 MiB; such a file once held the main thread for 25 s). The
// main thread is never held for a second while the thumbnails are made,
// the bridge answers throughout, the file gives no thumbnail, and a
// thumbnail asked for after it is made.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/Strings.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageIO.h"
#include "support/GameProcess.h"
#include "support/JPEGScanBomb.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The page asks for both thumbnails once, then goes on asking the bridge
// for a value, keeping the slowest answer after the first, until the second
// thumbnail is there; then it reports the answers, the slowest and whether
// the first one was written.
const char* kPage = R"HTML(<html><body><script>
  var worst = 0, answers = 0, asked = false;
  function thumbnail(docs, name) {
    KL_IOS.SaveThumbnail({sourcePath: docs + '/' + name + '.jpg', savePath: docs + '/' + name + '-thumb.jpg',
                          width: 64, height: 64});
  }
  function ping() {
    // The first answer also waits for the bridge to start up; only those
    // asked for while the thumbnails are made count.
    var t0 = performance.now(), counts = asked;
    KL_IOS.GetDocumentPath(function (docs) {
      if (counts) worst = Math.max(worst, performance.now() - t0);
      ++answers;
      if (!asked) {
        asked = true;
        KL_IOS.Error('asking');
        thumbnail(docs, 'bomb');
        thumbnail(docs, 'fine');
      }
      KL_IOS.IsExistAtPath(docs + '/fine-thumb.jpg', function (done) {
        if (!done) return setTimeout(ping, 5);
        KL_IOS.IsExistAtPath(docs + '/bomb-thumb.jpg', function (bomb) {
          KL_IOS.Error('done ' + answers + ' ' + worst.toFixed(1) + ' ' + bomb);
        });
      });
    });
  }
  ping();
</script></body></html>)HTML";

TEST(HostileFile, TheBridgeAnswersWhileAScanBombIsMadeIntoAThumbnail) {
    testsupport::TempDir dir;
    fs::copy(testsupport::sourceDir() / "examples/DemoGame.app", dir / "Game.app", fs::copy_options::recursive);
    testsupport::writeFile(dir / "Game.app/Data/index.html", kPage);
    auto bomb = testsupport::progressiveJPEG(8192, 2000);
    ASSERT_LT(bomb.size(), 1u << 20);
    testsupport::writeFile(dir / "home/Documents/bomb.jpg", std::string(bomb.begin(), bomb.end()));
    auto fine = imageio::encodeJPEG(*CGImage::create(200, 100, false), 0.9);
    testsupport::writeFile(dir / "home/Documents/fine.jpg", std::string(fine->begin(), fine->end()));

    testsupport::GameProcess game(dir / "Game.app", dir / "home", dir / "game.log");
    std::vector<std::string> done;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            for (auto& r : game.reports())
                if (strings::hasPrefix(r, "done ")) done = strings::split(r, " ");
            return done.size() == 4 || !game.running();
        },
        std::chrono::seconds(90)))
        << game.log();
    ASSERT_EQ(done.size(), 4u) << game.log();
    // Thumbnails made on the main thread (or waited for there) are done
    // before the page's next question, which then finds them at once.
    EXPECT_GT(std::stoi(done[1]), 1) << "the page's questions waited for the thumbnails";
    // The main thread is judged by the turns of its loop that the game logs
    // (half a second or more, RunLoop::reportStalls), each by its own time:
    // the turn's time less what the thread waited for a processor, so that
    // work, a sleep or a wait counts whole and a busy machine adds hardly
    // anything. A turn of a second is a hold: a 2 s sleep there shows as
    // 2,000 ms, decoding the bomb there as 3,900 ms (sanitized), while the
    // slowest answer missed the sleep. The longest turn while the
    // thumbnails are made took 25 to 175 ms (sanitized) on two cores of an
    // 8-core machine with every core busy (load 30 to 38).
    size_t asked = game.log().find("js_error: asking");
    ASSERT_NE(asked, std::string::npos) << game.log();
    auto stalls = game.stalls(asked);
    EXPECT_LT(stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end()), 1000)
        << "the longest turn of the main loop, ms\n" << game.log();
    // Holds elsewhere (the page's process, the engine's) still show as a
    // slow answer; the speed itself is the bridge benchmark's.
    EXPECT_LT(std::stod(done[2]), 5000.0) << "the slowest bridge answer, ms";
    EXPECT_EQ(done[3], "false") << "the bomb gave a thumbnail";
    EXPECT_TRUE(fs::exists(dir / "home/Documents/fine-thumb.jpg"));
    EXPECT_TRUE(game.running());
}

}  // namespace
