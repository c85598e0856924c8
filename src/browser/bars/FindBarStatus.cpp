/*
 * Turns search results into find bar statuses and computes the blocked-popup bar's measures, with
 * no shared state.
 */
#include "browser/bars/FindBarStatus.h"

#include "platform/Localization.h"
#include "profile/AppStrings.h"

#include <algorithm>

namespace orvane {

FindBarStatus FindBarStatus::forFind(bool found, bool wrapped)
{
    // The wrapped flag counts only for a match that was found.
    if (!found)
        return {localizedString("TextNotFound"), true};
    return {wrapped ? localizedString("SearchWrapped") : std::string(), false};
}

FindBarStatus FindBarStatus::forFindAll(std::uint64_t count)
{
    if (count == 0)
        return {localizedString("TextNotFound"), true};
    return {AppStrings::format("FindMatchCount", {std::to_string(count)}), false};
}

double PopupBlockedBarLayout::messageWidth(double barWidth, double messageX, double rightStrut)
{
    // A bar of 380 with messageX 30 and strut 300 leaves 50, so 70 is returned.
    return std::max(70.0, barWidth - messageX - rightStrut);
}

double PopupBlockedBarLayout::barHeight(double verticalPadding, double messageHeight)
{
    return 2 * verticalPadding + messageHeight;
}

int PopupBlockedBarLayout::centredY(double barHeight, double subviewHeight)
{
    // The cast drops the fraction: (25 - 20) / 2 = 2.5 gives 2.
    return int((barHeight - subviewHeight) / 2);
}

} // namespace orvane
