#pragma once
// The state and arithmetic of the vertical tab sidebar, free of widgets: its
// collapsed state and widths (rail, reserved, displayed, the expanded width
// kept in the preferences), the split divider's snap and limits, where a
// dragged row lands, the frames of the sidebar's controls and of a row, and the
// hover expansion of a collapsed rail with its delays. The widget
// (ui/VerticalTabSidebar) and the tab container (ui/BrowserContainerView)
// apply what it decides.

#include "platform/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvane {

namespace VerticalTabLayout {

constexpr double kRailWidth = 56;
constexpr double kCompactRailDefault = 44;
constexpr double kMinExpandedWidth = 160;
constexpr double kMaxExpandedWidth = 320;
constexpr double kDefaultExpandedWidth = 220;
constexpr double kMinTabViewWidth = 240;
constexpr double kRowHeight = 36;
constexpr double kHoverExpandDelay = 0.2;
constexpr double kHoverCollapseDelay = 0.3;

// The expanded width a stored preference gives: 160...320, else 220.
double expandedWidthFromPreference(std::int64_t stored);
// The widest the sidebar may be in a container: min(320, width - 240), at least the rail.
double availableWidth(double containerWidth, double railWidth);
// The compact rail's width from the height of the window's title-and-toolbar
// band: that height rounded when it lies within 40...80, else nothing.
std::optional<double> compactRailWidthFromBand(double bandHeight);

// The split divider: a position below (rail + 160) / 2 snaps to the rail, any
// other stays within 160...min(320, split width - 241) and never below the rail.
double constrainDividerPosition(double railWidth, double proposed, double splitWidth);
// Whether a dragged sidebar of this width collapses to the rail.
bool dividerWidthCollapses(double railWidth, double width);

// The index a row dragged from `source` takes when dropped at `dropRow` (the gap
// above that row; the tab count for below the last one).
std::size_t rowDropTarget(std::size_t source, std::size_t dropRow, std::size_t tabCount);

// The sidebar's controls (flipped, y down) for rail width r and bounds W x H.
struct SidebarFrames {
    Rect collapseButton;
    Rect scroll;
    Rect newTabButton;
};
SidebarFrames sidebarFrames(double railWidth, double width, double height);

// One row's pieces (flipped) for its bounds W x H.
struct RowFrames {
    Rect icon;          // also the spinner's
    Rect closeButton;
    Rect title;
    bool iconHidden = false;
    bool spinnerHidden = true;
    bool titleHidden = false;
};
RowFrames rowFrames(double width, double height, double railWidth, bool compact, bool hovered, bool busy);

} // namespace VerticalTabLayout

// The sidebar's state. Preferences and the delayed calls are reached through the
// environment; the widget is told what to redo through the host.
class VerticalTabSidebarModel {
public:
    struct Environment {
        std::function<bool(const char* key)> boolPref;
        std::function<std::int64_t(const char* key)> intPref;
        std::function<void(const char* key, bool)> setBoolPref;
        std::function<void(const char* key, std::int64_t)> setIntPref;
        // One pending delayed call at a time is enough: every new one and every
        // cancellation drops what was pending.
        std::function<void(double seconds, std::function<void()>)> performAfterDelay;
        std::function<void()> cancelDelayedCalls;
    };
    class Host {
    public:
        virtual ~Host() = default;
        // Shown (with its ancestors) and inside a window.
        virtual bool sidebarCanExpand() const = 0;
        // The sidebar's width on screen now (wider than reserved while a collapse animates).
        virtual double sidebarCurrentWidth() const = 0;
        virtual void sidebarRelayoutAnimated() = 0;
        virtual void sidebarReloadRows() = 0;
        virtual void sidebarHoverChanged() {}
    };

    VerticalTabSidebarModel(Environment env, Host* host);
    ~VerticalTabSidebarModel();

    bool isCollapsed() const { return m_collapsed; }
    bool isHoverExpanded() const { return m_hoverExpanded; }
    bool isResizingDivider() const { return m_resizingDivider; }
    bool isContextMenuOpen() const { return m_contextMenuOpen; }
    bool isDragging() const { return m_dragging; }
    double expandedWidth() const { return m_expandedWidth; }
    double availableWidth() const { return m_availableWidth; }

    // Widths.
    double collapsedWidth() const;
    double reservedWidth() const;
    double displayedWidth() const;
    // A measurement of the window's title-and-toolbar band (compact toolbar only).
    void measureCompactBand(std::optional<double> bandHeight);
    void constrainWidthToContainer(double containerWidth);
    // Rows show compact (icon only) while collapsed and not hover-expanded.
    bool rowsCompact() const { return m_collapsed && !m_hoverExpanded; }

    // Collapse and expand.
    void toggleCollapsed();
    void setCollapsedFromDivider(bool collapsed);
    void rememberExpandedWidth(double width);
    void beginDividerDrag();
    void endDividerDrag() { m_resizingDivider = false; }

    // Hover expansion.
    void pointerEntered();
    void pointerLeft();
    void expandForHover();
    void collapseAfterHover();
    void endHoverExpansion();
    void setContextMenuOpen(bool open) { m_contextMenuOpen = open; }
    void setDragging(bool dragging) { m_dragging = dragging; }

    // The widget goes: no delayed call may reach it.
    void detachHost();

private:
    Environment m_env;
    Host* m_host;
    bool m_collapsed = false;
    bool m_hoverExpanded = false;
    bool m_contextMenuOpen = false;
    bool m_dragging = false;
    bool m_resizingDivider = false;
    double m_expandedWidth = VerticalTabLayout::kDefaultExpandedWidth;
    double m_availableWidth = VerticalTabLayout::kMaxExpandedWidth;
    double m_compactRailWidth = VerticalTabLayout::kCompactRailDefault;
    double m_layoutRailWidth = 0;
};

} // namespace orvane
