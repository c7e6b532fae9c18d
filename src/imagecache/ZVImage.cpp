/*
 * Turns bundle names, files, raw bytes and archives into images whose frames a view can step
 * through. The ZVImage factories all end in imageWithData, which decodes the first frame as the
 * visible bitmap and holds on to the decoder only when there are more frames to fetch later. The
 * frame-list class keeps paths or bytes and decodes them again on request, while the sprite sheet
 * hands out itself and tells frames apart by rectangle. Only the preloaded frames of ZVImage and
 * their flag change after construction, and a mutex guards them.
 */
#include "imagecache/ZVImage.h"

#include <cmath>
#include <limits>

#include "imagecache/ZVImageCoder.h"
#include "imagecache/ZVImageDecoder.h"
#include "imagecache/ZVImageScale.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/ImageSource.h"

namespace {

// Writer and reader of the archive share these keys, so changing the data key makes archives
// already stored come back as nullptr.
constexpr const char* kScaleKey = "ZVImageScale";
constexpr const char* kDataKey = "ZVImageData";

// The screen's scale first, then the nearer others.
std::vector<double> preferredScales() {
    // On a screen of scale 2 the order is 2, 3, 1: the larger variant is tried before the smaller
    // one.
    double s = kMainScreenScale;
    if (s <= 1) return {1, 2, 3};
    if (s <= 2) return {2, 3, 1};
    return {3, 2, 1};
}

// Scale outranks extension: every extension is tried at one scale before the next scale. On a 2x
// screen "icon" looks for icon@2x with each extension in turn, then icon@3x, then plain icon. The
// scale is written only on a match, so the caller's value survives a miss.
std::optional<std::filesystem::path> findNamedResource(const std::string& name, double* scale) {
    std::string base(ZVPathDeletingExtension(name));
    std::string ext(ZVPathExtension(name));
    std::vector<std::string> exts = ext.empty() ? std::vector<std::string>{"", "png", "jpeg", "jpg", "gif", "webp", "apng"}
                                                : std::vector<std::string>{ext};
    for (double s : preferredScales()) {
        // Scale 1 carries no suffix, and neither does a base that is empty or ends in a slash, as
        // there is no file name to attach it to.
        bool plain = std::fabs(s - 1) < std::numeric_limits<float>::epsilon() || base.empty() || base.back() == '/';
        std::string resource = plain ? base : base + "@" + strings::formatNumber(s) + "x";
        for (const auto& e : exts) {
            if (auto path = NSBundle::mainBundle().pathForResource(resource, e)) {
                *scale = s;
                return path;
            }
        }
    }
    return std::nullopt;
}

// Dividing first detects the overflow without causing it. With a = 2^63 and b = 2, max / 2 is 2^63
// - 1, which a exceeds, so the result is the maximum. A zero b skips the division and gives 0.
uint64_t saturatingProduct(uint64_t a, uint64_t b) {
    return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

}  // namespace

ZVImage::ZVImage(std::shared_ptr<::CGImage> image, double scale, UIImageOrientation orientation)
    : UIImage(std::move(image), scale, orientation) {}

std::shared_ptr<ZVImage> ZVImage::imageNamed(const std::string& name) {
    if (name.empty() || name.back() == '/') return nullptr;
    double scale = 1;
    auto path = findNamedResource(name, &scale);
    if (!path) return nullptr;
    auto bytes = UIImage::readFile(*path);
    if (!bytes || bytes->empty()) return nullptr;
    // The scale comes from the variant that was found, not from the screen: an icon@3x picked on a
    // 2x screen is an image of scale 3.
    return imageWithData(*bytes, scale);
}

std::shared_ptr<ZVImage> ZVImage::imageWithContentsOfFile(const std::string& path) {
    auto bytes = UIImage::readFile(path);
    if (!bytes) return nullptr;
    return imageWithData(*bytes, ZVImageScaleFromPath(path));
}

std::shared_ptr<ZVImage> ZVImage::imageWithData(const Data& data, double scale) {
    if (data.empty()) return nullptr;
    // This test must come before the next one: NaN fails every comparison and would slip past it,
    // and negative infinity would get the screen's scale instead of 1.
    if (!std::isfinite(scale)) scale = 1;
    if (scale <= 0) scale = kMainScreenScale;
    auto decoder = ZVImageDecoder::decoderWithData(data, scale);
    if (!decoder) return nullptr;
    auto frame = decoder->frameAtIndex(0, true);
    if (!frame || !frame->image) return nullptr;
    const UIImage& first = *frame->image;
    auto image = std::make_shared<ZVImage>(first.CGImage(), decoder->scale(), first.imageOrientation());
    image->type_ = decoder->type();
    // A still image lets its decoder go on return. That is why the accessors below test decoder_
    // and report no data and zero frames for it.
    if (decoder->frameCount() > 1) {
        const auto& bitmap = first.CGImage();
        image->bytesPerFrame_ = size_t(bitmap->bytesPerRow()) * size_t(bitmap->height());
        image->memorySize_ = saturatingProduct(image->bytesPerFrame_, decoder->frameCount());
        // Moved last, because the type, scale and frame count above are still read through the
        // local pointer.
        image->decoder_ = std::move(decoder);
    }
    image->setDecodedForDisplay(true);
    return image;
}

Data ZVImage::archivedData() const {
    auto data = animatedImageData();
    // Animated images store their source bytes, so all frames survive; a still image is encoded
    // anew from its bitmap. If that encoding fails, the archive holds empty data and
    // imageWithArchivedData answers nullptr for it.
    Data bytes = data && !data->empty() ? *data : ZVImageCoder::ZV_imageDataRepresentation(*this).value_or(Data());
    return keyedarchive::archive(Value::dict({{kScaleKey, scale()}, {kDataKey, std::move(bytes)}}));
}

std::shared_ptr<ZVImage> ZVImage::imageWithArchivedData(const Data& archive) {
    auto root = keyedarchive::unarchive(archive);
    if (!root) return nullptr;
    const Data* bytes = (*root)[kDataKey].getData();
    if (!bytes || bytes->empty()) return nullptr;
    return imageWithData(*bytes, (*root)[kScaleKey].doubleValue());
}

std::shared_ptr<const Data> ZVImage::animatedImageData() const { return decoder_ ? decoder_->data() : nullptr; }

size_t ZVImage::animatedImageFrameCount() const { return decoder_ ? decoder_->frameCount() : 0; }

size_t ZVImage::animatedImageLoopCount() const { return decoder_ ? decoder_->loopCount() : 0; }

bool ZVImage::preloadAllAnimatedImageFrames() const {
    std::lock_guard lock(preloadMutex_);
    return preload_;
}

// The flag is set first and the frames are stored last, under separate locks. A repeated call with
// the same value therefore returns at once, even while the first is still decoding.
void ZVImage::setPreloadAllAnimatedImageFrames(bool preload) {
    {
        std::lock_guard lock(preloadMutex_);
        if (preload == preload_) return;
        preload_ = preload;
    }
    std::optional<std::vector<std::shared_ptr<UIImage>>> frames;
    // Decoding runs without the mutex, so readers are not held up; until the frames are stored,
    // animatedImageFrameAtIndex goes to the decoder. When preloading is turned off, frames stays
    // empty and the final assignment releases the stored ones.
    if (preload && decoder_ && decoder_->frameCount() > 0) {
        frames.emplace();
        for (size_t i = 0; i < decoder_->frameCount(); ++i) {
            auto frame = decoder_->frameAtIndex(i, true);
            // A failed frame still takes its place, so that positions in the vector match frame
            // indexes.
            frames->push_back(frame ? frame->image : nullptr);
        }
    }
    std::lock_guard lock(preloadMutex_);
    // A call that turned preloading off meanwhile wins.
    if (preload_ == preload) preloaded_ = std::move(frames);
}

std::shared_ptr<UIImage> ZVImage::animatedImageFrameAtIndex(size_t index) const {
    // A still image counts zero frames, so this also guarantees that decoder_ is set further down.
    if (index >= animatedImageFrameCount()) return nullptr;
    {
        std::lock_guard lock(preloadMutex_);
        // A preloaded null is returned as it is; a frame that failed is not decoded again while
        // preloading stays on.
        if (preloaded_ && index < preloaded_->size()) return (*preloaded_)[index];
    }
    auto frame = decoder_->frameAtIndex(index, true);
    return frame ? frame->image : nullptr;
}

double ZVImage::animatedImageDurationAtIndex(size_t index) const {
    if (!decoder_ || index >= decoder_->frameCount()) return 0;
    return imageio::frameDisplayDelay(decoder_->frameDurationAtIndex(index));
}

// ---- ZVFrameImage

namespace {

// A frame from a file or data: decoded, turned upright and made ready for display.
std::shared_ptr<UIImage> decodedFrame(const Data& bytes, double scale) {
    // Read at scale 1 because the real scale is applied only to the final upright image.
    auto image = UIImage::imageWithData(bytes, 1);
    if (!image) return nullptr;
    const auto& bitmap = image->CGImage();
    // The rotation goes into the pixels, so callers can pair the bitmap with orientation Up, as
    // the ZVFrameImage constructor does.
    auto upright = ZVCopyCGImageWithOrientation(bitmap, image->imageOrientation(), bitmap->bitmapInfo());
    if (!upright) return nullptr;
    return ZVImageCoder::ZV_imageByDecoded(std::make_shared<UIImage>(upright, scale, UIImageOrientation::Up));
}

std::shared_ptr<UIImage> frameFromPath(const std::string& path) {
    auto bytes = UIImage::readFile(path);
    return bytes ? decodedFrame(*bytes, ZVImageScaleFromPath(path)) : nullptr;
}

}  // namespace

ZVFrameImage::ZVFrameImage(std::shared_ptr<::CGImage> image, double scale)
    : UIImage(std::move(image), scale, UIImageOrientation::Up) {}

std::shared_ptr<ZVFrameImage> ZVFrameImage::imageWithImagePaths(const std::vector<std::string>& paths,
                                                                const std::vector<double>& durations,
                                                                size_t loopCount) {
    if (paths.empty() || paths.size() != durations.size()) return nullptr;
    // Only the first file is decoded here. A later one that cannot be read shows up as a null
    // frame when it is asked for.
    auto first = frameFromPath(paths.front());
    if (!first) return nullptr;
    auto image = std::make_shared<ZVFrameImage>(first->CGImage(), first->scale());
    image->paths_ = paths, image->durations_ = durations, image->loopCount_ = loopCount;
    // Measured on the first frame and reported for all of them, whatever their own sizes.
    image->oneFrameBytes_ = size_t(first->CGImage()->bytesPerRow()) * size_t(first->CGImage()->height());
    return image;
}

std::shared_ptr<ZVFrameImage> ZVFrameImage::imageWithImagePaths(const std::vector<std::string>& paths,
                                                                double oneFrameDuration, size_t loopCount) {
    return imageWithImagePaths(paths, std::vector<double>(paths.size(), oneFrameDuration), loopCount);
}

std::shared_ptr<ZVFrameImage> ZVFrameImage::imageWithImageDataArray(const std::vector<Data>& datas,
                                                                    const std::vector<double>& durations,
                                                                    size_t loopCount) {
    if (datas.empty() || datas.size() != durations.size()) return nullptr;
    auto first = decodedFrame(datas.front(), kMainScreenScale);
    if (!first) return nullptr;
    auto image = std::make_shared<ZVFrameImage>(first->CGImage(), first->scale());
    image->datas_ = datas, image->durations_ = durations, image->loopCount_ = loopCount;
    image->oneFrameBytes_ = size_t(first->CGImage()->bytesPerRow()) * size_t(first->CGImage()->height());
    return image;
}

std::shared_ptr<ZVFrameImage> ZVFrameImage::imageWithImageDataArray(const std::vector<Data>& datas,
                                                                    double oneFrameDuration, size_t loopCount) {
    return imageWithImageDataArray(datas, std::vector<double>(datas.size(), oneFrameDuration), loopCount);
}

size_t ZVFrameImage::animatedImageFrameCount() const {
    // Each factory fills just one of the two lists. An object built directly by the constructor
    // has neither and counts as a single frame.
    return !paths_.empty() ? paths_.size() : !datas_.empty() ? datas_.size() : 1;
}

std::shared_ptr<UIImage> ZVFrameImage::animatedImageFrameAtIndex(size_t index) const {
    if (!paths_.empty()) return index < paths_.size() ? frameFromPath(paths_[index]) : nullptr;
    return index < datas_.size() ? decodedFrame(datas_[index], kMainScreenScale) : nullptr;
}

double ZVFrameImage::animatedImageDurationAtIndex(size_t index) const {
    return index < durations_.size() ? durations_[index] : 0;
}

// ---- ZVSpriteSheetImage

ZVSpriteSheetImage::ZVSpriteSheetImage(std::shared_ptr<::CGImage> image, double scale, UIImageOrientation orientation)
    : UIImage(std::move(image), scale, orientation) {}

std::shared_ptr<ZVSpriteSheetImage> ZVSpriteSheetImage::imageWithSpriteSheetImage(
    const UIImage& sheet, const std::vector<CGRect>& rects, const std::vector<double>& durations, size_t loopCount) {
    if (!sheet.CGImage() || rects.empty() || durations.empty() || rects.size() != durations.size()) return nullptr;
    auto image = std::make_shared<ZVSpriteSheetImage>(sheet.CGImage(), sheet.scale(), sheet.imageOrientation());
    image->rects_ = rects, image->durations_ = durations, image->loopCount_ = loopCount;
    return image;
}

// Divides by the sheet's size in points. On a 200 x 100 sheet, the rectangle (50, 0, 50, 50)
// becomes (0.25, 0, 0.25, 0.5).
CGRect ZVSpriteSheetImage::contentsRectForCALayerAtIndex(size_t index) const {
    const CGRect unit(0, 0, 1, 1);
    CGSize s = size();
    // Written as negated comparisons so that a NaN size also yields the unit rectangle.
    if (index >= rects_.size() || !(s.width > 0.01) || !(s.height > 0.01)) return unit;
    const CGRect& r = rects_[index];
    CGRect scaled(r.minX() / s.width, r.minY() / s.height, r.width() / s.width, r.height() / s.height);
    // A rectangle reaching over the edge is cut: x 0.75 with width 0.5 keeps width 0.25.
    CGRect clipped = scaled.intersection(unit);
    return clipped.isEmpty() ? unit : clipped;
}

std::shared_ptr<UIImage> ZVSpriteSheetImage::animatedImageFrameAtIndex(size_t) const {
    // Needs an object owned by a shared_ptr, as the factory makes it; shared_from_this throws
    // otherwise. The index is ignored because the contents rectangle selects the frame.
    return std::const_pointer_cast<ZVSpriteSheetImage>(shared_from_this());
}

double ZVSpriteSheetImage::animatedImageDurationAtIndex(size_t index) const {
    return index < durations_.size() ? durations_[index] : 0;
}

// Gives the rectangle in the sheet's own coordinates, not the unit space of
// contentsRectForCALayerAtIndex. Out of range the optional still holds a value, a default
// rectangle.
std::optional<CGRect> ZVSpriteSheetImage::animatedImageContentsRectAtIndex(size_t index) const {
    return index < rects_.size() ? rects_[index] : CGRect();
}
