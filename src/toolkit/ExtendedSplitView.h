#pragma once
// A split view that keeps its subviews' proportions in the user defaults under
// "ExtendedSplitView Sizes <autosave name>", and can collapse a subview
// completely by putting an empty placeholder in its place, bringing it back on
// request or when the user drags the placeholder open again.
//
// This is the view's arithmetic and bookkeeping over subview handles and frame
// sizes; toolkit/ui/ExtendedSplitViewWidget lays real widgets out from it.
// Sizes are single-precision numbers, as stored.

#include "platform/Geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane {

class ExtendedSplitView {
public:
    using ViewID = std::uint64_t; // 0 is no view

    // `vertical`: subviews side by side (the relevant dimension is the width).
    // A view made in code autosaves; one loaded from a layout file does not
    // until told to.
    explicit ExtendedSplitView(bool vertical = true, double dividerThickness = 1, bool madeInCode = true);

    bool isVertical() const { return m_vertical; }
    double dividerThickness() const { return m_dividerThickness; }
    void setDividerThickness(double t) { m_dividerThickness = t; }
    Size frameSize() const { return m_frameSize; }
    void setFrameSize(Size size) { m_frameSize = size; }

    // Subviews, in order, with their frame sizes.
    void addSubview(ViewID view, Size size);
    const std::vector<ViewID>& subviews() const { return m_subviews; }
    Size sizeOfView(ViewID view) const;
    void setSizeOfView(ViewID view, Size size);
    // The first and last subview (0 when none).
    ViewID lastSubview() const { return m_subviews.empty() ? 0 : m_subviews.back(); }

    const std::string& autosaveName() const { return m_autosaveName; }
    // A new name restores the proportions stored under it at once.
    void setAutosaveName(const std::string& name);
    bool autosaveSplitterPosition() const { return m_autosave; }
    void setAutosaveSplitterPosition(bool on) { m_autosave = on; }

    float relevantDimensionForView(ViewID view) const;
    void setRelevantDimensionForView(ViewID view, float length);
    float relevantDimension(Size size) const { return float(m_vertical ? size.width : size.height); }
    std::string defaultsKey() const;

    void restoreSplitterPosition();
    void saveSplitterPosition() const;
    // The view leaves its window: proportions are saved.
    void viewWillMoveToWindow(bool hasNewWindow)
    {
        if (!hasNewWindow)
            saveSplitterPosition();
    }

    void collapseSubviewAtIndex(int index);
    void restoreSubviewAtIndex(int index);
    bool isSubviewCollapsed(ViewID view) const;
    // Subviews the platform counts collapsed (dragged shut).
    void setPlatformCollapsed(ViewID view, bool collapsed);
    // The subview a placeholder stands in for (0 when the view is no placeholder).
    ViewID collapsedSubviewFor(ViewID placeholder) const;
    bool isPlaceholder(ViewID view) const { return m_collapsed.count(view) != 0; }

    // What the divider drawing pass decided for the widgets.
    struct Reconciliation {
        std::vector<ViewID> reexpanded; // back in place of their placeholders
        std::vector<ViewID> hide;       // collapsed subviews to hide (move focus out of them)
        std::vector<ViewID> show;       // hidden subviews that are no longer collapsed
    };
    // Re-expands placeholders dragged open, then says which subviews to hide or
    // show given which are hidden now.
    Reconciliation reconcileCollapsedSubviews(const std::function<bool(ViewID)>& isHidden);

    // Lays the subviews out again: the delegate's layout when one is set, else
    // the sizes scaled so that they and the dividers fill the view.
    using ResizeDelegate = std::function<void(ExtendedSplitView&, Size oldSize)>;
    void setResizeDelegate(ResizeDelegate d) { m_resizeDelegate = std::move(d); }
    void adjustSubviews();
    void resizeSubviewsWithOldSize(Size oldSize);

    // The handle a new placeholder gets.
    ViewID makePlaceholderID();

private:
    float usableLength() const;
    int indexOf(ViewID view) const;

    bool m_vertical;
    double m_dividerThickness;
    Size m_frameSize{};
    std::vector<ViewID> m_subviews;
    std::map<ViewID, Size> m_sizes;
    std::string m_autosaveName;
    bool m_autosave;
    std::map<ViewID, ViewID> m_collapsed; // placeholder -> the subview it stands in for
    std::map<ViewID, bool> m_platformCollapsed;
    ResizeDelegate m_resizeDelegate;
};

} // namespace orvane
