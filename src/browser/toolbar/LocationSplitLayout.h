#pragma once
// The split of the toolbar's location item between the address field (left)
// and the search field (right): its layout, the divider's limits, collapsing,
// and how a divider drag changes the preferred search-field width.

namespace orvane::LocationSplitLayout {

inline constexpr double kMinimumSideWidth = 128;
inline constexpr double kDefaultSearchWidth = 192;
inline constexpr double kLocationItemMinimumWidth = 265;

struct Layout {
    double addressWidth = 0;
    double searchX = 0;      // where the search field starts
    double searchWidth = 0;
    double dividerThickness = 0; // room given to the divider
};

// The whole width goes to the address field in the enhanced mode or while the
// search field is collapsed; otherwise the search field gets its preferred width
// while the address field keeps at least 128.
Layout layout(double width, double dividerThickness, bool enhanced, bool searchCollapsed, double preferredSearchWidth);

// Divider drags: in the enhanced mode the divider stays at the full width;
// otherwise between 128 and the proposed maximum less 128.
double constrainSplitPosition(bool enhanced, double proposed, double splitWidth);
inline double constrainMinCoordinate(double /*proposed*/) { return kMinimumSideWidth; }
inline double constrainMaxCoordinate(double proposed) { return proposed - kMinimumSideWidth; }
inline bool shouldHideDivider(bool enhanced) { return enhanced; }
inline bool canCollapseSubview(int index) { return index == 1; }
inline bool shouldCollapseForDoubleClick(int index, bool enhanced) { return index == 1 && !enhanced; }
// Where a divider drag lands: each side keeps at least 128 (the address field
// keeps the whole width in the enhanced mode).
double dragPosition(bool enhanced, double proposed, double splitWidth);

// After a resize: the preferred width the user's drag leaves (unchanged unless
// the search field's width moved by more than 0.001 from the laid-out one).
double preferredWidthAfterResize(double searchWidth, double laidOutWidth, double preferredWidth);

} // namespace orvane::LocationSplitLayout
