#pragma once
// The tint of the enhanced toolbar's images: each pixel's brightness is mapped
// onto a slate blue (68, 85, 102), black to a tenth of it, mid grey to the colour
// itself and white to 0.9 plus a tenth of it; alpha is kept and the colour is
// stored premultiplied. Images are tinted at 48 x 48 pixels (24 points).

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::ToolbarImageTint {

inline constexpr int kPixelSize = 48;
inline constexpr int kPointSize = 24;

// One pixel: grey and alpha of a premultiplied grey-with-alpha bitmap in, RGBA
// (premultiplied) out.
std::array<std::uint8_t, 4> tintPixel(std::uint8_t grey, std::uint8_t alpha);

// A whole grey-with-alpha bitmap (pairs g, a) to RGBA quadruples.
std::vector<std::uint8_t> tintGreyAlpha(const std::vector<std::uint8_t>& greyAlpha);

// The premultiplied grey of a premultiplied RGB pixel (Rec. 709 luma).
std::uint8_t greyOfPremultipliedRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b);

} // namespace orvane::ToolbarImageTint
