/*
 * Turns chrome masks, stored settings, sizes and key events into plain answers, keeping no state
 * between calls, so the functions can be called in any order. The functions that take a mask treat
 * 0 as a window without restrictions and test for it apart from the bits, since a zero mask has
 * none of them set. Geometry and colours are only computed and returned; applying them is left to
 * the caller.
 */
#include "browser/core/BrowserWindowRules.h"

#include "browser/core/LinkPolicy.h"
#include "toolkit/URLExtras.h"

#include <algorithm>
#include <cmath>

namespace orvane::BrowserWindowRules {

bool hasFullBrowserChrome(std::uint32_t mask)
{
    // All three bits must be present: 0xA8 passes, while 0xA0 lacks the resizable bit and fails.
    const std::uint32_t full = kChromeMaskToolbar | kChromeMaskStatusBar | kChromeMaskResizable;
    return mask == 0 || (mask & full) == full;
}

bool initialStatusBarHidden(std::uint32_t mask, bool hideStatusBarDefault)
{
    if (mask == 0 || (mask & kChromeMaskResizable))
        return false;
    return !(mask & kChromeMaskStatusBar) || hideStatusBarDefault;
}

bool bookmarkBarHidden(std::uint32_t mask, std::int64_t hidePersonalToolbarDefault)
{
    if (mask != 0 && !(mask & kChromeMaskBookmarkBar))
        return true;
    // Only the exact value 1 hides the bar; any other stored number leaves it shown.
    return hidePersonalToolbarDefault == 1;
}

bool followsTabBarSetting(std::uint32_t mask)
{
    return mask == 0 || ((mask & kChromeMaskStatusBar) && (mask & kChromeMaskBookmarkBar));
}

double preferredSearchBarWidth(std::optional<double> stored)
{
    double w = stored.value_or(0);
    // The negated test also catches NaN, which fails every comparison. An unset, zero or negative
    // width becomes 192, while a stored 100 is kept here and then raised to 128.
    if (!(w >= 0.001))
        w = 192;
    return std::max(w, 128.0);
}

Rect defaultWindowFrame(const Rect& visible)
{
    // The height is never capped, so a 1280x900 area at the origin gives a frame at (4, 4) of
    // 800x892. Clamping at 0 keeps tiny areas from producing negative sizes.
    Rect r(visible.minX() + 4, visible.minY() + 4, std::max(visible.width() - 8, 0.0), std::max(visible.height() - 8, 0.0));
    if (r.size.width > 800)
        r.size.width = 800;
    return r;
}

Size windowSizeForBrowserSize(Size windowSize, Size requested, Size current)
{
    // The difference between window and content is kept: an 800x700 window with 800x600 content,
    // asked for 500x400, becomes 500x500.
    return Size{windowSize.width + (requested.width - current.width), windowSize.height + (requested.height - current.height)};
}

Rect chromeGradientRect(Size windowSize, double contentLayoutTop, std::optional<double> visibleTabViewTop, bool unified)
{
    double b = contentLayoutTop;
    if (unified && visibleTabViewTop)
        b = *visibleTabViewTop;
    return Rect(0, b, windowSize.width, std::max(std::ceil(windowSize.height) - b, 1.0));
}

ChromeColors chromeColors(bool dark) { return dark ? ChromeColors{0.2, 0.3} : ChromeColors{0.73, 0.93}; }

bool isDarkAppearance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.5; }

ChromeSlice chromeSlice(bool dark, double bandBottom, double viewTop, double viewHeight)
{
    ChromeColors colors = chromeColors(dark);
    // Keeps the division below valid when bandBottom is 0 or negative.
    double span = std::max(bandBottom, 1.0);
    auto whiteAt = [&](double y) {
        // Here y grows downward, so t is 0 at bandBottom and 1 at the window's top. Views reaching
        // below the band are clamped to startWhite.
        double t = std::clamp((bandBottom - y) / span, 0.0, 1.0);
        return colors.startWhite + (colors.endWhite - colors.startWhite) * t;
    };
    return {whiteAt(viewTop), whiteAt(viewTop + viewHeight)};
}

bool showsToolbar(std::uint32_t mask)
{
    return mask == 0 || (mask & (kChromeMaskToolbar | kChromeMaskLocationBar)) != 0;
}

KeyRoute routeKeyEquivalent(char32_t key, char32_t withModifiers, unsigned flags, bool fullZoom)
{
    KeyRoute r;
    r.shift = flags & kShiftKeyMask;
    if (key == 0)
        return r;
    bool command = flags & kCommandKeyMask;
    bool commandOnly = command && !(flags & (kShiftKeyMask | kControlKeyMask | kAlternateKeyMask));
    if (key == U'+') {
        if (command) {
            r.action = KeyEquivalent::Zoom;
            bool option = flags & kAlternateKeyMask;
            // Option flips the preference: with fullZoom true, plain Command-plus zooms the page
            // and Command-Option-plus the text.
            r.zoomPage = fullZoom != option;
        }
        return r;
    }
    if (key == U'\r' || key == 3) {
        // Plain Return belongs to the focused field; only a modified one comes here.
        if (command)
            r.action = KeyEquivalent::CommandReturn;
        return r;
    }
    if (key >= U'1' && key <= U'9') {
        if (commandOnly) {
            r.action = KeyEquivalent::BookmarkBarIndex;
            r.bookmarkIndex = int(key - U'1');
        }
        return r;
    }
    // Shift is already ruled out by commandOnly, so the capital covers a D that arrives without
    // the Shift flag.
    if ((withModifiers == U'd' || withModifiers == U'D') && commandOnly)
        r.action = KeyEquivalent::AddBookmark;
    return r;
}

std::size_t nextTabIndex(std::size_t selected, std::size_t count)
{
    // An empty list also answers 0, so callers must check the count before using the index.
    if (count == 0)
        return 0;
    return selected + 1 >= count ? 0 : selected + 1;
}

std::size_t previousTabIndex(std::size_t selected, std::size_t count)
{
    if (count == 0)
        return 0;
    // A selection past the end goes to the last tab, as does stepping back from 0.
    return selected == 0 || selected >= count ? count - 1 : selected - 1;
}

std::string addressFieldText(const std::string& url)
{
    if (url == "about:blank")
        return {};
    return URIUtils::unescapedURI(url);
}

bool shouldWarnBeforeClosing(bool warnPref, std::size_t tabCount, bool closesQuietly)
{
    return !closesQuietly && warnPref && tabCount > 1;
}

} // namespace orvane::BrowserWindowRules
