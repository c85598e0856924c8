#pragma once
// What the find bar shows after a search: its status line and whether the search
// text takes the failure look (red text and status).

#include <cstdint>
#include <string>

namespace orvane {

struct FindBarStatus {
    std::string text;    // the status line (localized), empty for none
    bool failed = false; // the failure look

    // A text that was emptied: no search, no status, no failure.
    static FindBarStatus forEmptyText() { return {}; }
    // The next or previous match: "SearchWrapped" when it was found only by
    // wrapping, nothing when found ahead, "TextNotFound" when not found.
    static FindBarStatus forFind(bool found, bool wrapped);
    // Every match: the "FindMatchCount" format with the count, or "TextNotFound".
    static FindBarStatus forFindAll(std::uint64_t count);

    bool operator==(const FindBarStatus&) const = default;
};

// The blocked-popup bar's arithmetic: the message keeps its right margin and at
// least 70 points; the bar is as high as the message plus its padding above and
// below; every part is centred vertically.
struct PopupBlockedBarLayout {
    static double messageWidth(double barWidth, double messageX, double rightStrut);
    static double barHeight(double verticalPadding, double messageHeight);
    static int centredY(double barHeight, double subviewHeight);
};

} // namespace orvane
