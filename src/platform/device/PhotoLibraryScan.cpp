/*
 * Reads the library folder into plain Folder and Entry values. scan() sorts the root's subfolders
 * and has listFolder() read each one, keeping what isListed() and classify() let through.
 * entryForPath() runs a single path through the same classify(), and fileURL() and pathForURL()
 * convert between paths and URLs. The one piece of shared state is the replaceable duration
 * reader.
 */
#include "platform/device/PhotoLibraryScan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/device/GStreamer.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"

namespace photolibrary {

namespace {

std::mutex gReaderMutex;
DurationReader gReader;

// The reader is copied out and called without the lock, so a slow file does not block
// setDurationReader() or other scans.
double durationOf(const fs::path& path) {
    DurationReader reader;
    {
        std::lock_guard lock(gReaderMutex);
        reader = gReader;
    }
    return reader ? reader(path) : gstreamer::mediaDuration(path);
}

bool isHidden(const fs::path& path) { return strings::hasPrefix(path.filename().string(), "."); }

// Goes by the extension alone, in either case: "CLIP.MOV" is a video.
bool isVideoName(const fs::path& path) {
    std::string ext = strings::toLower(path.extension().string());
    return ext == ".mp4" || ext == ".mov" || ext == ".m4v";
}

// Hidden names and symlinks out of the root are no part of the library.
bool isListed(const fs::path& root, const fs::directory_entry& e) {
    if (isHidden(e.path())) return false;
    std::error_code ec;
    if (e.is_symlink(ec) && !files::isInside(root, e.path())) return false;
    return true;
}

std::optional<Entry> classify(const fs::path& path) {
    std::error_code ec;
    // is_regular_file() follows symlinks, so a link to a file passes, while folders and pipes drop
    // out before anything opens them.
    if (!fs::is_regular_file(path, ec) || ::access(path.c_str(), R_OK) != 0) return std::nullopt;
    Entry e;
    e.path = path;
    e.url = fileURL(path);
    // On failure this gives the smallest file time, so the entry sorts first and is not lost.
    e.modified = fs::last_write_time(path, ec);
    // The name is tested before the content, so a JPEG named "a.mp4" is listed as a video.
    if (isVideoName(path)) {
        e.kind = MediaKind::Video;
        e.duration = durationOf(path);
        return e;
    }
    if (!isPictureFile(path)) return std::nullopt;
    return e;
}

// The round trip through UTF-16 replaces malformed bytes. The result is for display only, since it
// may no longer name the folder on disk.
std::string shownName(const std::string& bytes) { return strings::fromUTF16(strings::toUTF16(bytes)); }

// Reads one level only, as classify() turns subfolders away. A folder that cannot be opened comes
// back with no entries and reports no error.
Folder listFolder(const fs::path& root, const fs::path& dir, uint32_t type, std::string name) {
    Folder f;
    f.name = std::move(name);
    f.path = dir;
    f.url = fileURL(dir);
    f.groupType = type;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isListed(root, *it)) continue;
        if (auto entry = classify(it->path())) f.entries.push_back(std::move(*entry));
    }
    std::sort(f.entries.begin(), f.entries.end(), [](const Entry& a, const Entry& b) {
        // Files with the same time fall back to the bytes of their names, which keeps the order
        // the same from scan to scan.
        if (a.modified != b.modified) return a.modified < b.modified;
        return a.path.filename().native() < b.path.filename().native();
    });
    return f;
}

}  // namespace

bool isPictureFile(const fs::path& path) {
    // A regular file only: the library is the player's folder, and a named
    // pipe put where a picture was would hold the thread for good.
    auto file = files::openRegular(path);
    if (!file) return false;
    uint8_t head[16] = {};
    size_t got = 0;
    // read() may return fewer bytes than asked for, so this goes on to 16 bytes, the end of the
    // file or an error. A shorter file is judged by what was read.
    while (got < sizeof head) {
        ssize_t n = ::read(file.fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    return imageio::sniff(head, got) != imageio::Format::Unknown;
}

void setDurationReader(DurationReader reader) {
    std::lock_guard lock(gReaderMutex);
    gReader = std::move(reader);
}

std::optional<std::vector<Folder>> scan(const fs::path& root, Error* error) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // Opening the iterator shows only that the root can be listed; access() also asks for the
    // right to reach the files in it.
    if (ec || ::access(root.c_str(), R_OK | X_OK) != 0) {
        if (error)
            *error = Error::withDescription(NSCocoaErrorDomain, 257, "The photo library cannot be read.");
        return std::nullopt;
    }
    std::vector<fs::path> albums;
    std::optional<fs::path> stream;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!isListed(root, *it) || !it->is_directory(kind)) continue;
        // Set aside so that it comes second whatever its place in the name order.
        if (it->path().filename() == kPhotoStreamName) stream = it->path();
        else albums.push_back(it->path());
    }
    std::sort(albums.begin(), albums.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    std::vector<Folder> out;
    out.push_back(listFolder(root, root, kGroupSavedPhotos, kSavedPhotosName));
    if (stream) out.push_back(listFolder(root, *stream, kGroupPhotoStream, kPhotoStreamName));
    for (auto& a : albums) out.push_back(listFolder(root, a, kGroupAlbum, shownName(a.filename().string())));
    return out;
}

std::optional<Entry> entryForPath(const fs::path& given, const fs::path& path) {
    fs::path root = given.lexically_normal();
    // "/a/lib/" keeps its slash when normalised, but the parent of "/a/lib/x.jpg" is "/a/lib".
    // Without the cut the comparison below would fail.
    if (!root.has_filename() && root.has_parent_path()) root = root.parent_path();
    fs::path folder = path.lexically_normal().parent_path();
    // The same depth as scan(): under /lib, /lib/a.jpg and /lib/Trip/a.jpg count,
    // /lib/Trip/Day/a.jpg does not.
    bool inLibrary = folder == root || (folder.parent_path() == root && !isHidden(folder));
    if (!inLibrary || isHidden(path) || !files::isInside(root, path)) return std::nullopt;
    return classify(path);
}

std::string fileURL(const fs::path& path) { return "file://" + strings::percentEncode(path.native(), "/"); }

std::optional<fs::path> pathForURL(const fs::path& root, const std::string& url) {
    if (!strings::hasPrefix(url, "file:///")) return std::nullopt;
    std::string decoded = strings::percentDecode(url.substr(7));
    // A "%00" would end the name early in C calls, so the path checked and the path opened would
    // differ.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    fs::path path(decoded);
    // Normalising folds ".." as text, while the system follows symlinks first, so the two could
    // reach different files.
    for (auto& part : path)
        if (part == "..") return std::nullopt;
    if (!files::isInside(root, path)) return std::nullopt;
    return path.lexically_normal();
}

}  // namespace photolibrary
