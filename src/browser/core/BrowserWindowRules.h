#pragma once
// The decisions of a browser window that need no widgets: which bars a window
// of a given chrome starts with, its default frame, the unified chrome band,
// the key equivalents the window takes before the menus, tab cycling and the
// text the address field shows. Frames are computed here; GTK applies only
// their sizes.

#include "platform/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::BrowserWindowRules {

// Chrome mask bits a window reads.
constexpr std::uint32_t kChromeMaskResizable = 0x8;
constexpr std::uint32_t kChromeMaskToolbar = 0x20;
constexpr std::uint32_t kChromeMaskLocationBar = 0x40;
constexpr std::uint32_t kChromeMaskStatusBar = 0x80;
constexpr std::uint32_t kChromeMaskBookmarkBar = 0x100;

// User-defaults keys of browser windows.
constexpr const char* kWindowFrameAutosaveName = "NavigatorWindow";
constexpr const char* kSearchBarWidthKey = "SearchBarWidth";
constexpr const char* kSearchBarHiddenKey = "SearchBarHidden";
constexpr const char* kHideStatusBarKey = "Hide Status Bar";
constexpr const char* kHidePersonalToolbarKey = "Hide Personal Toolbar";

// A full browser window: mask 0, or toolbar, status bar and resizable all set.
bool hasFullBrowserChrome(std::uint32_t mask);
// Whether a window of this chrome mask shows its toolbar (and so saves the
// toolbar's configuration): mask 0, or one with the toolbar or location-bar bit.
bool showsToolbar(std::uint32_t mask);
// The status bar a window starts with is hidden only for a non-resizable window
// that lacks the status-bar bit or whose user hid the status bar.
bool initialStatusBarHidden(std::uint32_t mask, bool hideStatusBarDefault);
// Popups without the bookmark-bar bit, and every window while the user hid it.
bool bookmarkBarHidden(std::uint32_t mask, std::int64_t hidePersonalToolbarDefault);
// Whether the "always show the tab bar" setting applies to a window.
bool followsTabBarSetting(std::uint32_t mask);
// The search field's preferred width from the stored value: 192 when unset, at least 128.
double preferredSearchBarWidth(std::optional<double> stored);

// The frame of a window without a saved frame: the visible screen area inset by
// 4 on every side, cut to 800 wide (keeping its left and top edges). Unflipped.
Rect defaultWindowFrame(const Rect& visibleFrame);
// The window size a page asking for a content size gets.
Size windowSizeForBrowserSize(Size windowSize, Size requested, Size currentBrowserSize);

// The unified chrome band (window coordinates, origin bottom left): from the top of
// the content layout, or the top of the tab view when the band is in use and the
// tab view shows, to the top of the window; at least 1 high.
Rect chromeGradientRect(Size windowSize, double contentLayoutTop, std::optional<double> visibleTabViewTop, bool unified);
struct ChromeColors {
    double startWhite; // the band's bottom
    double endWhite;   // its top
};
ChromeColors chromeColors(bool dark);
// The appearance is dark when the theme's text colour is light (its luminance above one half).
bool isDarkAppearance(double textRed, double textGreen, double textBlue);
// The whites at the top and the bottom edge of one view's slice of the band. Flipped
// window coordinates: the band runs from the window's top down to bandBottom.
struct ChromeSlice {
    double topWhite;
    double bottomWhite;
};
ChromeSlice chromeSlice(bool dark, double bandBottom, double viewTop, double viewHeight);

// Key equivalents the window takes before the menus.
enum class KeyEquivalent {
    PassOn,           // the platform decides
    Zoom,             // Command-plus
    CommandReturn,    // Return: the controller may open in a new tab or window
    BookmarkBarIndex, // Command-1...9 (only after the menus declined)
    AddBookmark,      // Command-D when the controller allows it
};
struct KeyRoute {
    KeyEquivalent action = KeyEquivalent::PassOn;
    int bookmarkIndex = -1;     // for BookmarkBarIndex
    bool zoomPage = false;      // for Zoom: the page rather than the text
    bool shift = false;
};
// key: the first character ignoring modifiers (0 when none); charWithModifiers: the
// first character with them; flags: modifier flags (kShiftKeyMask...).
KeyRoute routeKeyEquivalent(char32_t key, char32_t charWithModifiers, unsigned flags, bool fullContentZoomPref);

// Tab cycling with wrap-around.
std::size_t nextTabIndex(std::size_t selected, std::size_t count);
std::size_t previousTabIndex(std::size_t selected, std::size_t count);

// The text the address field shows for an address: unescaped, empty for "about:blank".
std::string addressFieldText(const std::string& url);
// Whether closing a window asks first.
bool shouldWarnBeforeClosing(bool warnPref, std::size_t tabCount, bool closesQuietly);

} // namespace orvane::BrowserWindowRules
