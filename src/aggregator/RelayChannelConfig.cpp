/*
 * Finds the channel configuration file, reads it within a size cap and turns it into a dictionary.
 * The bytes are tried as a plain property list first and as an encrypted archive second, and a
 * failure of both gives an empty dictionary instead of an error. The product's code and key can
 * then be taken from the result.
 */
#include "aggregator/RelayChannelConfig.h"

#include <mutex>
#include <sys/stat.h>

#include "aggregator/Extend.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/PlatformLog.h"
#include "platform/foundation/Strings.h"

namespace RelayChannelConfig {

std::optional<std::filesystem::path> path() {
    auto& bundle = NSBundle::mainBundle();
    if (!bundle.hasResource("relayChannel", "cfg")) return std::nullopt;
    return bundle.bundlePath() / "relayChannel.cfg";
}

std::optional<Data> decrypt(const Data& bytes, const std::string& key) {
    return Extend::des128Decryptt(Extend::view(bytes), key);
}

std::optional<Value> decryptArchive(const Data& bytes) {
    auto plain = decrypt(bytes, kFileKey);
    if (!plain) return std::nullopt;
    auto root = keyedarchive::unarchive(*plain);
    if (!root || !root->isDict()) return std::nullopt;
    return root;
}

Product productOf(const Value& config, Product passed) {
    // The file's key is looked at only when the file has a code. Passed B with key K, a file
    // holding just code A gives A with K; a file holding just a key changes nothing.
    if (std::string code = config.text("product_code"); !code.empty()) {
        passed.code = code;
        if (std::string key = config.text("product_key"); !key.empty()) passed.key = key;
    }
    return passed;
}

namespace {

// The file's bytes within the cap. The game's three readers of the file
// each come here: a refusal is said once for each version of the file.
Data bytesOf(const std::filesystem::path& file) {
    // Confined to its folder, as the bundle's other files are.
    auto examined = files::examineInside(file.parent_path(), file.filename().string(), "the bundle",
                                         files::Want::file, kMaxFileSize);
    std::string why = examined.missing() ? "does not exist" : examined.why;
    if (examined.usable()) {
        auto read = files::readCapped(file, kMaxFileSize);
        if (read) return std::move(read.data);
        why = files::refusalOf(file, read, kMaxFileSize);
    }
    // Zero-initialised, so the stamp below is well defined even when stat fails on a missing file.
    struct stat st {};
    ::stat(file.c_str(), &st);
    // A change of path, reason, size or modification time makes a new stamp, and so a new log
    // line.
    std::string stamp = strings::format("%s %s %lld %lld.%09ld", file.c_str(), why.c_str(), (long long)st.st_size,
                                        (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // Guards the one remembered stamp, as readers may be on different threads.
    static std::mutex mutex;
    static auto* said = new std::string();  // guarded by mutex; never destroyed
    std::lock_guard lock(mutex);
    if (*said != stamp) {
        *said = stamp;
        PlatformLog::toGameLog(strings::format("RLLog:ignoring %s, which %s; the channel configuration is empty",
                                               NSBundle::mainBundle().shown(file).c_str(), why.c_str()));
    }
    return {};
}

}  // namespace

Value read(const std::filesystem::path& file, PlainForm plainForm) {
    Data bytes = bytesOf(file);
    if (auto plain = Value::fromPlist(bytes); plain && plain->isDict()) {
        // A plain dictionary that doesn't qualify isn't returned; the same bytes go on to the
        // archive attempt.
        bool taken = plainForm == PlainForm::AnyEntries ? !plain->empty()
                                                        : plain->has("bundleID") || plain->has("version");
        if (taken) return *plain;
    }
    auto archived = decryptArchive(bytes);
    // An archive that opens but holds no entries counts as a failed read too.
    if (!archived || archived->empty()) {
        NSLog("RLLog:参数配置文件读取失败");
        return Value::dict();
    }
    return *archived;
}

}  // namespace RelayChannelConfig
