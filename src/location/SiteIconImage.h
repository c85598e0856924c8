#pragma once
// Site icon images as the icon cache and provider hand them around, without any
// GTK type: a bundle image by name, an icon of the icon theme by name, or a small
// decoded picture (RGBA, eight bits a channel, not premultiplied).
//
// Everything outside the cache refers to an image by its reference string: the
// bundle image's name, "theme:" and the theme icon's name, or "siteicon:" and a
// number for a decoded picture. Notifications, tabs, menus and bookmarks carry
// references; the UI side turns them into textures (location/ui/SiteIconTextures.h).

#include "platform/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class SiteIconImage;
using SiteIcon = std::shared_ptr<const SiteIconImage>;

class SiteIconImage {
public:
    enum class Kind { Bundle, Theme, Pixels };

    // Largest decoded picture kept, per side (an icon shows at 16 by 16 points,
    // 32 pixels on a double-density screen).
    static constexpr int kMaxStoredSide = 64;

    static SiteIcon named(const std::string& bundleImageName);
    static SiteIcon themed(const std::string& themeIconName);
    // Null unless 1 <= width, height <= kMaxStoredSide and rgba holds width * height * 4 bytes.
    static SiteIcon fromPixels(int width, int height, std::vector<std::uint8_t> rgba);

    // The image a reference names, while something still holds it; bundle and
    // theme references always answer an image.
    static SiteIcon forReference(const std::string& reference);

    Kind kind() const { return mKind; }
    const std::string& name() const { return mName; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    const std::vector<std::uint8_t>& rgba() const { return mRGBA; }
    const std::string& reference() const { return mReference; }

    // The file form of a decoded picture (a short header and the pixels); nothing
    // for bundle and theme images, which are never written.
    std::optional<std::string> archivedData() const;
    // Reads the file form back; null for anything that is not exactly one.
    static SiteIcon unarchive(std::string_view bytes);

    ~SiteIconImage();

private:
    SiteIconImage() = default;
    Kind mKind = Kind::Bundle;
    std::string mName;
    int mWidth = 0;
    int mHeight = 0;
    std::vector<std::uint8_t> mRGBA;
    std::string mReference;
    std::uint64_t mSerial = 0;
};

// Turns downloaded bytes into a picture. The UI side provides the decoder
// (location/ui/SiteIconDecoder.h); it answers on the main thread, null when the
// bytes are not an image it accepts.
class SiteIconImageDecoder {
public:
    virtual ~SiteIconImageDecoder() = default;
    virtual void decode(std::string bytes, std::function<void(SiteIcon)> done) = 0;
};

// The clock of the icon stores and the provider (tests move it instead of waiting).
namespace SiteIconClock {
Date now();
// Null restores the real clock.
void setNowForTesting(std::function<Date()> now);
} // namespace SiteIconClock

} // namespace orvane
