#pragma once
// The arithmetic of a browser window's content: bookmark bar at the top, status
// bar at the bottom, the tab container (optionally split with the reading-list
// pane) in between, and the tab overview grid. Coordinates are unflipped: y grows
// upwards from the bottom edge.

#include "platform/Geometry.h"

#include <optional>

namespace orvane::ContentLayout {

constexpr const char* kReadingListWidthDefaultsKey = "OrvaneReadingListWidth";
constexpr double kReadingListMinWidth = 240;
constexpr double kReadingListMaxWidth = 480;
constexpr double kReadingListDefaultWidth = 300;
constexpr double kTabContainerMinWidth = 280;
constexpr double kMinimumContentHeight = 100;

struct Bar {
    bool exists = false;
    bool hidden = false;
    Rect frame;
};

struct Input {
    Rect bounds;                 // the content view's bounds
    Size oldSize;                // its size before the resize
    Bar bookmarkBar;             // frame after its own autoresizing
    Bar statusBar;
    double windowContentHeight = 0;
    bool hasOverviewGrid = false;
};

struct Output {
    std::optional<Rect> bookmarkBarFrame; // moved so its top meets the view's top
    std::optional<Rect> statusBarFrame;   // full width at the bottom, when shown
    Rect contentFrame;                    // the tab container, or the reading-list split
    std::optional<Rect> overviewFrame;
    double minimumContentHeight = 0;      // the window's new minimum content height
    std::optional<double> grownContentHeight; // set when the window must grow to it
};

Output layout(const Input& in);

// The remembered pane width from the stored value: used only within 240...480, else 300.
double readingListWidthFromStored(std::optional<double> stored);

struct SplitFrames {
    Rect tabContainer;
    Rect readingPane;
};
// The split's rule: the pane never wider than 480 and leaving the tab container at least 280.
SplitFrames splitFrames(double splitWidth, double splitHeight, double dividerThickness, double preferredWidth);

// The divider's allowed positions, and the preferred width a dragged position gives.
struct DividerRange { double min; double max; };
DividerRange dividerRange(double splitWidth);
double preferredWidthForDividerPosition(double position, double splitWidth, double dividerThickness);

} // namespace orvane::ContentLayout
