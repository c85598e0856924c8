#pragma once
// A two-pane extended split view on screen: a GtkPaned whose panes follow the
// ExtendedSplitView model (saved proportions, collapsing a pane behind an empty
// placeholder and bringing it back, re-expansion when the user drags the
// placeholder open). An owner may take over the layout: it is asked for the
// start pane's width whenever the split's size changes, and told when the user
// moved the divider.

#include "platform/GRef.h"
#include "toolkit/ExtendedSplitView.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace orvane {

class ExtendedSplitViewWidget {
public:
    // `vertical`: panes side by side.
    explicit ExtendedSplitViewWidget(bool vertical = true);
    ~ExtendedSplitViewWidget();
    ExtendedSplitViewWidget(const ExtendedSplitViewWidget&) = delete;
    ExtendedSplitViewWidget& operator=(const ExtendedSplitViewWidget&) = delete;

    GtkWidget* widget() const { return m_paned; }
    ExtendedSplitView& model() { return m_model; }

    // The two panes (subviews 0 and 1).
    void setSubviews(GtkWidget* start, GtkWidget* end);
    GtkWidget* subviewAtIndex(int index) const;

    void setAutosaveName(const std::string& name);
    void setAutosaveSplitterPosition(bool on) { m_model.setAutosaveSplitterPosition(on); }

    void collapseSubviewAtIndex(int index);
    void restoreSubviewAtIndex(int index);
    bool isSubviewCollapsed(int index) const;

    // Layout taken over by the owner: given the split's width (or height),
    // answers the start pane's length.
    using Layout = std::function<double(double length)>;
    void setLayout(Layout layout) { m_layout = std::move(layout); relayout(); }
    // Told the end pane's new length after the user dragged the divider.
    using DidResize = std::function<void(double endLength)>;
    void setDidResize(DidResize f) { m_didResize = std::move(f); }
    void setDividerHidden(bool hidden);
    void relayout();
    // Limits a divider drag: given the proposed start-pane length and the
    // split's whole length, answers the length to use.
    using ConstrainPosition = std::function<double(double proposed, double length)>;
    void setConstrainPosition(ConstrainPosition f) { m_constrain = std::move(f); }
    // Whether a double-click on the divider collapses subview `index` (1).
    using CollapseForDoubleClick = std::function<bool(int index)>;
    void setCollapseForDoubleClick(CollapseForDoubleClick f) { m_collapseForDoubleClick = std::move(f); }
    // A double-click on the divider (from its own gesture, or a test).
    void dividerDoubleClicked();

private:
    void positionChanged();
    void sizeChanged();
    void applyRestoredProportions();
    ExtendedSplitView::ViewID idOf(GtkWidget* w) const;
    GtkWidget* widgetOf(ExtendedSplitView::ViewID id) const;

    bool m_vertical;
    GtkWidget* m_paned; // owned (a reference is held)
    GtkWidget* m_start = nullptr;
    GtkWidget* m_end = nullptr;
    GtkWidget* m_placeholder = nullptr;
    GtkWidget* m_collapsed = nullptr; // the pane a placeholder stands in for (held)
    ExtendedSplitView m_model;
    Layout m_layout;
    DidResize m_didResize;
    ConstrainPosition m_constrain;
    CollapseForDoubleClick m_collapseForDoubleClick;
    bool m_settingPosition = false;
    bool m_restorePending = false;
    std::vector<SignalConnection> m_connections;
};

} // namespace orvane
