/*
 * Recolours premultiplied grey-with-alpha pixels: tintPixel does the colour arithmetic and
 * tintGreyAlpha applies it to a whole bitmap.
 */
#include "browser/toolbar/ToolbarImageTint.h"

#include <algorithm>
#include <cmath>

namespace orvane::ToolbarImageTint {

std::array<std::uint8_t, 4> tintPixel(std::uint8_t grey, std::uint8_t alpha)
{
    static constexpr double kBase[3] = {68.0 / 255.0, 85.0 / 255.0, 102.0 / 255.0};
    const double g = grey / 255.0;
    const double a = alpha / 255.0;
    // Undoes the premultiplication so that the curve sees the real brightness; zero alpha would
    // divide by zero, and grey above alpha is capped at 1.
    const double u = alpha != 0 ? std::min(1.0, g / a) : 0.0;
    std::array<std::uint8_t, 4> out{};
    for (int c = 0; c < 3; ++c) {
        const double b = kBase[c];
        // Both halves meet at the base colour when u is 0.5. For opaque red, u of 0, 0.5 and 1
        // gives 7, 68 and 236.
        const double channel = u <= 0.5 ? 0.9 * b * 2.0 * u + 0.1 * b : b + (0.9 - 0.9 * b) * (2.0 * u - 1.0);
        out[std::size_t(c)] = std::uint8_t(std::lround(std::clamp(channel * a, 0.0, 1.0) * 255.0));
    }
    out[3] = alpha;
    return out;
}

std::vector<std::uint8_t> tintGreyAlpha(const std::vector<std::uint8_t>& greyAlpha)
{
    std::vector<std::uint8_t> out;
    out.reserve(greyAlpha.size() * 2);
    // Testing i + 1 leaves out an unpaired last byte.
    for (std::size_t i = 0; i + 1 < greyAlpha.size(); i += 2) {
        auto p = tintPixel(greyAlpha[i], greyAlpha[i + 1]);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::uint8_t greyOfPremultipliedRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return std::uint8_t(std::lround(std::clamp(0.2126 * r + 0.7152 * g + 0.0722 * b, 0.0, 255.0)));
}

} // namespace orvane::ToolbarImageTint
