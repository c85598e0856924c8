/*
 * Decides how wide the vertical sidebar is and when a collapsed one opens under the pointer. The
 * width shown comes from the remembered expanded width, the room left by the container and the
 * rail width, so constrainWidthToContainer has to run whenever the container's width changes.
 * Pointer events schedule delayed calls through the environment, and those end in expandForHover
 * or collapseAfterHover. State changes first, then the host is told to reload or lay out.
 */
#include "browser/tabstrip/VerticalTabSidebarModel.h"

#include "profile/PreferenceKeys.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace VerticalTabLayout {

double expandedWidthFromPreference(std::int64_t stored)
{
    // A value out of range gives the default and not the nearest limit: 150 becomes 220. So does
    // the 0 used when no preference reader is set.
    return stored >= kMinExpandedWidth && stored <= kMaxExpandedWidth ? double(stored) : kDefaultExpandedWidth;
}

double availableWidth(double containerWidth, double railWidth)
{
    // A container of 500 allows 260; one of 250 would allow 10, so the rail's width wins.
    return std::max(std::min(kMaxExpandedWidth, containerWidth - kMinTabViewWidth), railWidth);
}

std::optional<double> compactRailWidthFromBand(double bandHeight)
{
    if (bandHeight < 40 || bandHeight > 80)
        return std::nullopt;
    return std::round(bandHeight);
}

double constrainDividerPosition(double r, double x, double W)
{
    // With a rail of 56 the midpoint is 108: a position of 107 snaps to 56, while 120 moves up to
    // 160.
    if (x < (r + kMinExpandedWidth) / 2)
        return r;
    x = std::max(x, kMinExpandedWidth);
    x = std::min(x, std::min(kMaxExpandedWidth, W - (kMinTabViewWidth + 1)));
    // In a very narrow split the upper limit can fall below the rail: a width of 280 gives 39,
    // which this raises to 56.
    return std::max(x, r);
}

bool dividerWidthCollapses(double r, double w) { return (r + kMinExpandedWidth) / 2 > w; }

std::size_t rowDropTarget(std::size_t s, std::size_t d, std::size_t count)
{
    // Without this, count - 1 would wrap around to a huge unsigned value.
    if (count == 0)
        return 0;
    // Taking the row out shifts the rows below it up by one: row 1 dropped at gap 4 lands at 3,
    // but row 4 dropped at gap 1 lands at 1.
    std::size_t target = s < d ? d - 1 : d;
    return std::min(target, count - 1);
}

SidebarFrames sidebarFrames(double r, double W, double H)
{
    // Centred on the rail and not on the full width, so the buttons keep their place when the
    // sidebar widens.
    double bx = (r - 32) / 2;
    SidebarFrames f;
    f.collapseButton = Rect(bx, 6, 32, 28);
    f.scroll = Rect(0, 40, W, std::max(H - 80, 0.0));
    f.newTabButton = Rect(bx, std::max(H - 36, 40.0), 32, 28);
    return f;
}

RowFrames rowFrames(double W, double H, double rail, bool compact, bool hovered, bool busy)
{
    RowFrames f;
    double y = std::floor((H - 16) / 2);
    f.icon = Rect((rail - 16) / 2, y, 16, 16);
    // A rail narrower than 56 has no room for icon and close button side by side. The close button
    // takes the icon's place, and hovering hides both icon and spinner beneath it.
    bool narrowRail = compact && rail < kRailWidth;
    f.iconHidden = busy || (narrowRail && hovered);
    f.spinnerHidden = !busy || (narrowRail && hovered);
    if (narrowRail)
        f.closeButton = f.icon;
    else if (compact)
        f.closeButton = Rect(W - 18, y, 16, 16);
    else
        f.closeButton = Rect(std::max(W - 38, 38.0), y, 16, 16);
    // Ends 6 points before the close button: at a width of 220 that button starts at 182, so the
    // title is 132 wide.
    f.title = Rect(44, y - 1, std::max(f.closeButton.minX() - 50, 0.0), 18);
    f.titleHidden = compact;
    return f;
}

} // namespace VerticalTabLayout

using namespace VerticalTabLayout;

VerticalTabSidebarModel::VerticalTabSidebarModel(Environment env, Host* host) : m_env(std::move(env)), m_host(host)
{
    m_collapsed = m_env.boolPref ? m_env.boolPref(kOrvanePrefVerticalTabsCollapsed) : false;
    m_expandedWidth = expandedWidthFromPreference(m_env.intPref ? m_env.intPref(kOrvanePrefVerticalTabsWidth) : 0);
}

VerticalTabSidebarModel::~VerticalTabSidebarModel() { detachHost(); }

void VerticalTabSidebarModel::detachHost()
{
    // Pending calls capture this, so they must be dropped before the model goes away; the
    // destructor comes through here too.
    if (m_env.cancelDelayedCalls)
        m_env.cancelDelayedCalls();
    m_host = nullptr;
}

double VerticalTabSidebarModel::collapsedWidth() const
{
    bool compact = m_env.boolPref && m_env.boolPref(kOrvanePrefCompactToolbar);
    return compact ? m_compactRailWidth : kRailWidth;
}

double VerticalTabSidebarModel::reservedWidth() const
{
    // A hover expansion does not change the reserved width, so the sidebar then covers the tab
    // content without pushing it aside.
    return m_collapsed ? collapsedWidth() : std::min(m_expandedWidth, m_availableWidth);
}

double VerticalTabSidebarModel::displayedWidth() const
{
    return m_hoverExpanded ? std::min(m_expandedWidth, m_availableWidth) : reservedWidth();
}

void VerticalTabSidebarModel::measureCompactBand(std::optional<double> bandHeight)
{
    if (!bandHeight)
        return;
    // A height out of range keeps the last good rail width.
    if (auto w = compactRailWidthFromBand(*bandHeight))
        m_compactRailWidth = *w;
}

void VerticalTabSidebarModel::constrainWidthToContainer(double containerWidth)
{
    double rail = collapsedWidth();
    m_availableWidth = VerticalTabLayout::availableWidth(containerWidth, rail);
    // Row frames depend on the rail width, so a change means new rows. The stored width starts at
    // 0, which makes the first call reload as well.
    if (rail != m_layoutRailWidth) {
        m_layoutRailWidth = rail;
        if (m_host)
            m_host->sidebarReloadRows();
    }
    if (!(m_env.boolPref && m_env.boolPref(kOrvanePrefVerticalTabsHover)))
        endHoverExpansion();
}

void VerticalTabSidebarModel::toggleCollapsed()
{
    // The button pins a hover-expanded sidebar open.
    m_collapsed = m_hoverExpanded ? false : !m_collapsed;
    // Comes after the new state is chosen, because it clears the hover flag read there.
    endHoverExpansion();
    if (m_env.setBoolPref)
        m_env.setBoolPref(kOrvanePrefVerticalTabsCollapsed, m_collapsed);
    if (m_host)
        m_host->sidebarRelayoutAnimated();
}

void VerticalTabSidebarModel::setCollapsedFromDivider(bool collapsed)
{
    // A divider drag calls this for each move; stopping here avoids writing the preference and
    // reloading rows each time.
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    endHoverExpansion();
    if (m_env.setBoolPref)
        m_env.setBoolPref(kOrvanePrefVerticalTabsCollapsed, m_collapsed);
    if (m_host)
        m_host->sidebarReloadRows();
}

void VerticalTabSidebarModel::rememberExpandedWidth(double width)
{
    // The rail's width must not replace the width to return to on expanding.
    if (m_collapsed)
        return;
    m_expandedWidth = std::clamp(width, kMinExpandedWidth, kMaxExpandedWidth);
    if (m_env.setIntPref)
        m_env.setIntPref(kOrvanePrefVerticalTabsWidth, std::int64_t(std::lround(m_expandedWidth)));
}

void VerticalTabSidebarModel::beginDividerDrag()
{
    endHoverExpansion();
    m_resizingDivider = true;
}

void VerticalTabSidebarModel::pointerEntered()
{
    // Coming back in time cancels a pending collapse, so a short trip outside leaves the sidebar
    // open.
    if (m_env.cancelDelayedCalls)
        m_env.cancelDelayedCalls();
    if (!m_collapsed || m_hoverExpanded)
        return;
    // Still wider than the rail: the collapse is animating, so expand at once.
    if (m_host && m_host->sidebarCurrentWidth() > reservedWidth() + 0.5)
        expandForHover();
    else if (m_env.performAfterDelay)
        m_env.performAfterDelay(kHoverExpandDelay, [this] { expandForHover(); });
}

void VerticalTabSidebarModel::pointerLeft()
{
    if (m_env.cancelDelayedCalls)
        m_env.cancelDelayedCalls();
    if (m_hoverExpanded && m_env.performAfterDelay)
        m_env.performAfterDelay(kHoverCollapseDelay, [this] { collapseAfterHover(); });
}

void VerticalTabSidebarModel::expandForHover()
{
    // Checked again because the sidebar may have been hidden, expanded or grabbed by its divider
    // during the delay.
    if (!m_host || !m_host->sidebarCanExpand() || !m_collapsed || m_resizingDivider)
        return;
    if (!(m_env.boolPref && m_env.boolPref(kOrvanePrefVerticalTabsHover)))
        return;
    // Set before the host is told, so that widths and rowsCompact already give the expanded state
    // when it asks.
    m_hoverExpanded = true;
    m_host->sidebarHoverChanged();
    m_host->sidebarRelayoutAnimated();
}

void VerticalTabSidebarModel::collapseAfterHover()
{
    // The sidebar stays open under a menu or a drag; the check repeats every 0.3 seconds until
    // both are over or the call is cancelled.
    if (m_contextMenuOpen || m_dragging) {
        if (m_env.performAfterDelay)
            m_env.performAfterDelay(kHoverCollapseDelay, [this] { collapseAfterHover(); });
        return;
    }
    endHoverExpansion();
    if (m_host)
        m_host->sidebarRelayoutAnimated();
}

void VerticalTabSidebarModel::endHoverExpansion()
{
    // Also drops an expansion that is scheduled but has not begun.
    if (m_env.cancelDelayedCalls)
        m_env.cancelDelayedCalls();
    bool was = m_hoverExpanded;
    m_hoverExpanded = false;
    if (was && m_host)
        m_host->sidebarHoverChanged();
}

} // namespace orvane
