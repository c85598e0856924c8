/*
 * Makes immutable icon images of three kinds, bundle, theme and pixels, and gives each a text
 * reference that forReference resolves. Pixel images are listed in a mutex-guarded registry under
 * a serial number, while bundle and theme references carry the name itself. Pixel images can also
 * be packed into bytes for a file and unpacked again, which goes back through fromPixels. The
 * clock at the end supplies the time for expiry checks.
 */
#include "location/SiteIconImage.h"

#include <cstring>
#include <map>
#include <mutex>

namespace orvane {

namespace {

constexpr char kArchiveMagic[8] = {'O', 'R', 'V', 'I', 'C', 'O', 'N', '1'};
// 8 bytes of magic, then width and height at 4 bytes each: 16 bytes before the pixels.
constexpr std::size_t kArchiveHeader = sizeof(kArchiveMagic) + 8;

// Weak pointers let a picture die when its last user drops it. Serials start at 1 because the
// destructor takes 0 to mean an image that was never registered.
struct Registry {
    std::mutex mutex;
    std::uint64_t nextSerial = 1;
    std::map<std::uint64_t, std::weak_ptr<const SiteIconImage>> pictures;
};
Registry& registry()
{
    static Registry r;
    return r;
}

constexpr const char* kThemePrefix = "theme:";
constexpr const char* kPicturePrefix = "siteicon:";

void putLE32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}
std::uint32_t getLE32(std::string_view s, std::size_t at)
{
    std::uint32_t v = 0;
    // Each byte goes through uint8_t first: a signed char of 0x80 or more would otherwise spread
    // its sign over the higher bits. The caller ensures four bytes exist from `at`.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(s[at + i])) << (8 * i);
    return v;
}

std::function<Date()>& clockSlot()
{
    static std::function<Date()> clock;
    return clock;
}

} // namespace

SiteIcon SiteIconImage::named(const std::string& bundleImageName)
{
    if (bundleImageName.empty())
        return nullptr;
    std::shared_ptr<SiteIconImage> image(new SiteIconImage);
    image->mKind = Kind::Bundle;
    image->mName = bundleImageName;
    image->mReference = bundleImageName;
    return image;
}

SiteIcon SiteIconImage::themed(const std::string& themeIconName)
{
    if (themeIconName.empty())
        return nullptr;
    std::shared_ptr<SiteIconImage> image(new SiteIconImage);
    image->mKind = Kind::Theme;
    image->mName = themeIconName;
    image->mReference = kThemePrefix + themeIconName;
    return image;
}

SiteIcon SiteIconImage::fromPixels(int width, int height, std::vector<std::uint8_t> rgba)
{
    // The buffer must hold exactly four bytes per pixel, so a 16 by 16 icon needs 1024. Other
    // sizes give null.
    if (width < 1 || height < 1 || width > kMaxStoredSide || height > kMaxStoredSide ||
        rgba.size() != std::size_t(width) * std::size_t(height) * 4)
        return nullptr;
    std::shared_ptr<SiteIconImage> image(new SiteIconImage);
    image->mKind = Kind::Pixels;
    image->mWidth = width;
    image->mHeight = height;
    image->mRGBA = std::move(rgba);
    auto& r = registry();
    // One lock covers taking the serial and listing the image, so pictures made on different
    // threads get distinct references.
    std::lock_guard lock(r.mutex);
    image->mSerial = r.nextSerial++;
    image->mReference = kPicturePrefix + std::to_string(image->mSerial);
    r.pictures[image->mSerial] = image;
    return image;
}

SiteIconImage::~SiteIconImage()
{
    if (!mSerial)
        return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.pictures.find(mSerial);
    // The last owner is gone by now, so the weak pointer has expired; erasing it keeps the
    // registry from growing with dead entries.
    if (it != r.pictures.end() && it->second.expired())
        r.pictures.erase(it);
}

SiteIcon SiteIconImage::forReference(const std::string& reference)
{
    if (reference.rfind(kPicturePrefix, 0) == 0) {
        std::string digits = reference.substr(std::strlen(kPicturePrefix));
        // At most 19 digits: the largest such number, just under 10^19, fits in 64 bits, so
        // std::stoull can't throw for overflow.
        if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
            return nullptr;
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.pictures.find(std::stoull(digits));
        // Taking a strong pointer keeps the picture alive for the caller; a picture already
        // released gives null.
        return it == r.pictures.end() ? nullptr : it->second.lock();
    }
    if (reference.rfind(kThemePrefix, 0) == 0)
        return themed(reference.substr(std::strlen(kThemePrefix)));
    return named(reference);
}

std::optional<std::string> SiteIconImage::archivedData() const
{
    // Bundle and theme images hold no pixels here, so they have nothing to archive.
    if (mKind != Kind::Pixels)
        return std::nullopt;
    std::string out(kArchiveMagic, sizeof(kArchiveMagic));
    putLE32(out, std::uint32_t(mWidth));
    putLE32(out, std::uint32_t(mHeight));
    out.append(reinterpret_cast<const char*>(mRGBA.data()), mRGBA.size());
    return out;
}

SiteIcon SiteIconImage::unarchive(std::string_view bytes)
{
    if (bytes.size() < kArchiveHeader || std::memcmp(bytes.data(), kArchiveMagic, sizeof(kArchiveMagic)) != 0)
        return nullptr;
    std::uint32_t w = getLE32(bytes, 8), h = getLE32(bytes, 12);
    // The sides are bounded before they are multiplied, and the size must match exactly: 16 by 16
    // means 16 + 1024 = 1040 bytes, so truncated or padded data is refused.
    if (w < 1 || h < 1 || w > kMaxStoredSide || h > kMaxStoredSide || bytes.size() != kArchiveHeader + std::size_t(w) * h * 4)
        return nullptr;
    std::vector<std::uint8_t> rgba(bytes.begin() + kArchiveHeader, bytes.end());
    // The image gets a new serial, so a picture's reference does not carry over from the run that
    // archived it.
    return fromPixels(int(w), int(h), std::move(rgba));
}

Date SiteIconClock::now()
{
    auto& clock = clockSlot();
    return clock ? clock() : Date::now();
}

// Passing an empty function brings back the real time, as now() tests for one.
void SiteIconClock::setNowForTesting(std::function<Date()> now) { clockSlot() = std::move(now); }

} // namespace orvane
