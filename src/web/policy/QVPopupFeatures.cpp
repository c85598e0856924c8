/*
 * Brings the two forms in which a popup's features arrive, the window.open string and the values
 * WebKit reports, into one dictionary in which a missing key means that nothing was asked for. The
 * window's visible parts, its size and its position are then worked out from that dictionary.
 * Whether a popup may open at all is decided apart from it, by the address and by the asking
 * script's circumstances. Nothing is kept between calls.
 */
#include "web/policy/QVPopupFeatures.h"

#include "platform/GRef.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glib.h>

namespace orvane {

namespace {

std::string trimBlanks(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Expects lower-case names. Aliases share one key, so in "left=10,screenx=20" the later number
// wins and x is 20.
std::string canonicalName(const std::string& name)
{
    if (name == "innerwidth")
        return "width";
    if (name == "innerheight")
        return "height";
    if (name == "left" || name == "screenx")
        return "x";
    if (name == "top" || name == "screeny")
        return "y";
    return name;
}

std::optional<double> parseNumber(const std::string& text)
{
    std::string s = text;
    size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos)
        return std::nullopt;
    size_t e = s.find_last_not_of(" \t\r\n\f\v");
    s = s.substr(b, e - b + 1);
    char* end = nullptr;
    // This parser ignores the user's locale, so "1.5" reads the same where a comma is the decimal
    // sign.
    double v = g_ascii_strtod(s.c_str(), &end);
    // The whole text has to be a finite number: "300px", "inf" and an empty value all give
    // nothing.
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Anything else counts as true, including an empty value, so "toolbar=" turns the toolbar on.
bool isFalseWord(const std::string& v)
{
    return v == "no" || v == "false" || v == "0";
}

// The result tells whether the feature was specified, not what it says; when it is missing,
// `value` keeps the caller's default.
bool flag(const Dictionary& d, const char* key, bool& value)
{
    auto it = d.find(key);
    if (it == d.end())
        return false;
    value = it->second.asBool();
    return true;
}

} // namespace

// "Width=300,left=20,toolbar=no,menubar" gives width 300, x 20 and toolbar false; names outside
// the known set are dropped.
Dictionary QVPopupFeatures::fromString(const std::string& features)
{
    Dictionary result;
    GCharPtr lower(g_ascii_strdown(features.c_str(), -1));
    std::string text = lower.c_str();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t eq = piece.find('=');
        std::string name = canonicalName(trimBlanks(piece.substr(0, eq)));
        // A bare name means yes: "resizable" becomes true, while a bare "width" is left out
        // because "yes" is not a number.
        std::string value = "yes";
        if (eq != std::string::npos) {
            // The value ends at a second equals sign, so "width=300=5" gives 300.
            size_t second = piece.find('=', eq + 1);
            value = trimBlanks(piece.substr(eq + 1, second == std::string::npos ? std::string::npos : second - eq - 1));
        }
        if (name == "width" || name == "height" || name == "x" || name == "y") {
            if (auto n = parseNumber(value))
                result[name] = *n;
        } else if (name == "toolbar" || name == "location" || name == "status" || name == "resizable") {
            result[name] = !isFalseWord(value);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return result;
}

// These values have no entry for the location bar, so chromeMask lets it follow the toolbar.
Dictionary QVPopupFeatures::fromWindowFeatures(const WindowFeatureValues& v)
{
    Dictionary result;
    if (v.width)
        result["width"] = *v.width;
    if (v.height)
        result["height"] = *v.height;
    if (v.x)
        result["x"] = *v.x;
    if (v.y)
        result["y"] = *v.y;
    if (v.toolbarsVisible)
        result["toolbar"] = *v.toolbarsVisible;
    if (v.statusBarVisible)
        result["status"] = *v.statusBarVisible;
    if (v.allowsResizing)
        result["resizable"] = *v.allowsResizing;
    return result;
}

ChromeMask QVPopupFeatures::chromeMask(const Dictionary& features)
{
    // Starts from everything and only takes parts away, so an empty dictionary gives a full
    // window.
    ChromeMask mask = kChromeMaskAll;
    bool toolbar = true, location = true, status = true, resizable = true;
    bool hasToolbar = flag(features, "toolbar", toolbar);
    bool hasLocation = flag(features, "location", location);
    if (hasToolbar && !toolbar)
        mask &= ~(kChromeMaskToolbar | kChromeMaskBookmarkBar);
    // An unspecified location bar follows the toolbar: "toolbar=no" hides both, while
    // "toolbar=no,location=yes" keeps the location bar.
    if ((hasLocation && !location) || (!hasLocation && hasToolbar && !toolbar))
        mask &= ~kChromeMaskLocationBar;
    if (flag(features, "status", status) && !status)
        mask &= ~kChromeMaskStatusBar;
    if (flag(features, "resizable", resizable) && !resizable)
        mask &= ~kChromeMaskResizable;
    return mask;
}

bool QVPopupFeatures::hasGeometry(const Dictionary& features)
{
    // Presence counts, not the value: a width of 0 is still geometry.
    for (const char* key : {"width", "height", "x", "y"})
        if (features.count(key))
            return true;
    return false;
}

bool QVPopupFeatures::isAllowedPopupURL(const std::string& url)
{
    if (g_ascii_strcasecmp(url.c_str(), "about:blank") == 0)
        return true;
    // An address without a scheme, such as a relative one, gives null here and is refused.
    GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme)
        return false;
    GCharPtr lower(g_ascii_strdown(scheme.c_str(), -1));
    std::string s = lower.c_str();
    return s == "http" || s == "https" || s == "blob";
}

bool QVPopupFeatures::scriptWindowAllowed(std::optional<bool> blocking, bool fromPageOrigin, bool siteAllowsPopups,
                                          bool loadAllowsPopups)
{
    // Only a preference known to be off opens the window at once; an unreadable one is treated as
    // blocking on.
    if (blocking && !*blocking)
        return true;
    return fromPageOrigin && (siteAllowsPopups || loadAllowsPopups);
}

std::optional<QVPopupFeatures::Size> QVPopupFeatures::contentSize(const Dictionary& features, Size current,
                                                                  const Rect& visibleArea)
{
    Size size = current;
    bool specified = false;
    auto it = features.find("width");
    if (it != features.end()) {
        // The minimum is applied last and so wins over the screen: with a visible width of 1440, a
        // request of 5000 gives 1440 and one of 50 gives 120, but on an area 100 wide the result
        // is still 120.
        size.width = std::max(std::min(it->second.asReal(), visibleArea.width), kMinimumPopupWidth);
        specified = true;
    }
    it = features.find("height");
    if (it != features.end()) {
        size.height = std::max(std::min(it->second.asReal(), visibleArea.height), kMinimumPopupHeight);
        specified = true;
    }
    if (!specified)
        return std::nullopt;
    return size;
}

QVPopupFeatures::Rect QVPopupFeatures::placement(const Dictionary& features, const Rect& windowFrame,
                                                 const std::vector<Screen>& screens, const Rect& fallbackArea)
{
    // Requested positions count from the first screen's corner: x=20 on a first screen that starts
    // at 100 gives left 120.
    Rect first = screens.empty() ? fallbackArea : screens.front().frame;
    double left = windowFrame.x;
    double top = windowFrame.y;
    auto it = features.find("x");
    if (it != features.end())
        left = first.x + it->second.asReal();
    it = features.find("y");
    if (it != features.end())
        top = first.y + it->second.asReal();

    Rect area = fallbackArea;
    for (const auto& screen : screens) {
        // The point tested lies one unit below the window's top edge. The first screen whose full
        // frame holds it wins, and its visible part becomes the limit; when no screen holds it,
        // the fallback area stays.
        if (screen.frame.contains(left, top + 1)) {
            area = screen.visibleFrame;
            break;
        }
    }

    Rect result;
    // The size is reduced before the position is limited, so the right and bottom limits below
    // cannot fall before the area's own corner.
    result.width = std::min(windowFrame.width, area.width);
    result.height = std::min(windowFrame.height, area.height);
    // In an area from 0 to 1440, a window 400 wide asked for at 1300 moves to 1040, and one asked
    // for at -50 moves to 0.
    result.x = std::max(std::min(left, area.x + area.width - result.width), area.x);
    result.y = std::max(std::min(top, area.y + area.height - result.height), area.y);
    return result;
}

} // namespace orvane
