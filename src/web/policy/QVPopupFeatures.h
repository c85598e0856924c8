#pragma once
// Popups a page opens: whether a script's window may open, the feature-string
// grammar of window.open, the features WebKit reports for the windows it asks for, the
// chrome mask of a popup window, and its size and placement on screen.
//
// A feature dictionary holds only the features that were specified:
//   "width", "height", "x", "y"           doubles (points; x and y from the
//                                         top-left corner of the first screen)
//   "toolbar", "location", "status", "resizable"   booleans

#include "platform/Value.h"
#include "web/core/ChromeMask.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

class QVPopupFeatures {
public:
    // Screen areas use top-left origins with y growing downwards.
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
        bool operator==(const Rect&) const = default;
    };
    struct Size {
        double width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Screen {
        Rect frame;
        Rect visibleFrame;
    };

    // What WebKit tells of a window a page asked for; only the given ones are set.
    struct WindowFeatureValues {
        std::optional<double> width, height, x, y;
        std::optional<bool> toolbarsVisible, statusBarVisible, allowsResizing;
    };

    static constexpr double kMinimumPopupWidth = 120;
    static constexpr double kMinimumPopupHeight = 80;

    static Dictionary fromString(const std::string& features);
    static Dictionary fromWindowFeatures(const WindowFeatureValues& values);
    static ChromeMask chromeMask(const Dictionary& features);
    static bool hasGeometry(const Dictionary& features);

    // Only "about:blank" (any case) and http, https and blob addresses may open as popups.
    static bool isAllowedPopupURL(const std::string& url);

    // Whether a window a page's script asks for opens. `blocking` is the popup
    // blocking preference, nothing when it could not be read. It opens when
    // blocking is off, or when the asking frame has the page's origin and either
    // the site's popup permission is allow or the page's load was started with
    // popups allowed. A user gesture lets nothing through by itself.
    static bool scriptWindowAllowed(std::optional<bool> blocking, bool fromPageOrigin, bool siteAllowsPopups,
                                    bool loadAllowsPopups);

    // The content size of a new popup window: the requested width and height,
    // each at most the screen's visible size and at least 120 x 80; unrequested
    // dimensions keep the current size. Nothing when neither was requested.
    static std::optional<Size> contentSize(const Dictionary& features, Size current, const Rect& visibleArea);

    // The frame a popup window takes: the requested position (else the current
    // one), on the screen that holds it (else `fallbackScreen`, the window's own
    // or the main screen), with the size reduced to that screen's visible area
    // and the window moved wholly inside it. `screens` lists the screens in
    // order, the first screen first.
    static Rect placement(const Dictionary& features, const Rect& windowFrame, const std::vector<Screen>& screens,
                          const Rect& fallbackArea);
};

} // namespace orvane
