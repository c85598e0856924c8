#pragma once
// The chrome mask of a browser window: which parts of the window's chrome a
// window made for a page keeps. 0 is a full browser window.

#include <cstdint>

namespace orvane {

using ChromeMask = std::uint32_t;

inline constexpr ChromeMask kChromeMaskResizable = 0x8;
inline constexpr ChromeMask kChromeMaskToolbar = 0x20;
inline constexpr ChromeMask kChromeMaskLocationBar = 0x40;
inline constexpr ChromeMask kChromeMaskStatusBar = 0x80;
inline constexpr ChromeMask kChromeMaskBookmarkBar = 0x100;
// Popups start from here and lose bits by their window features.
inline constexpr ChromeMask kChromeMaskAll = 4094;
// The view-source window.
inline constexpr ChromeMask kChromeMaskSourceWindow = 3742;

} // namespace orvane
