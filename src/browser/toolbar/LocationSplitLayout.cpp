/*
 * Pure arithmetic for the address/search split, with no widget or stored state: layout sets the
 * widths, dragPosition limits a drag and preferredWidthAfterResize decides what to remember.
 */
#include "browser/toolbar/LocationSplitLayout.h"

#include <algorithm>
#include <cmath>

namespace orvane::LocationSplitLayout {

Layout layout(double width, double dividerThickness, bool enhanced, bool searchCollapsed, double preferredSearchWidth)
{
    Layout l;
    if (enhanced || searchCollapsed) {
        l.addressWidth = std::max(width, 0.0);
        l.searchX = l.addressWidth;
        return l;
    }
    const double d = std::min(dividerThickness, width);
    const double available = std::max(width - d, 0.0);
    // The address field's 128 is served first. At width 300 with a divider of 1 and a preference
    // of 192, 299 remain, so search gets 171 and address 128; at width 100 search gets 0.
    l.searchWidth = std::min(preferredSearchWidth, std::max(available - kMinimumSideWidth, 0.0));
    l.addressWidth = available - l.searchWidth;
    l.dividerThickness = d;
    l.searchX = l.addressWidth + d;
    return l;
}

double constrainSplitPosition(bool enhanced, double proposed, double splitWidth)
{
    return enhanced ? splitWidth : proposed;
}

double dragPosition(bool enhanced, double proposed, double splitWidth)
{
    if (enhanced)
        return constrainSplitPosition(true, proposed, splitWidth);
    const double low = constrainMinCoordinate(proposed), high = constrainMaxCoordinate(splitWidth);
    // Below a width of 256 the limits cross, and std::clamp needs low <= high, so the lower limit
    // wins.
    return high < low ? low : std::clamp(proposed, low, high);
}

double preferredWidthAfterResize(double searchWidth, double laidOutWidth, double preferredWidth)
{
    return std::fabs(searchWidth - laidOutWidth) > 0.001 ? searchWidth : preferredWidth;
}

} // namespace orvane::LocationSplitLayout
