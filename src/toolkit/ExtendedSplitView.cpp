/*
 * Keeps the order and sizes of a split view's subviews as handles and numbers, and stores the
 * split as fractions of the length left once the dividers are taken off. Collapsing swaps a
 * subview's handle in m_subviews for a zero-sized placeholder, and m_collapsed remembers which
 * subview it stands for; reconcileCollapsedSubviews swaps it back once the placeholder has gained
 * length. Restoring the saved split and collapsing both end in adjustSubviews, which hands over to
 * the resize delegate or scales the sizes to fill the frame. The subviews and the frame size must
 * be set before a restore, which depends on both.
 */
#include "toolkit/ExtendedSplitView.h"

#include <cmath>

#include "platform/UserDefaults.h"

#include <algorithm>
#include <atomic>

namespace orvane {

namespace {
// Placeholder handles come from the top of the range so that they never meet
// the owner's handles.
std::atomic<std::uint64_t> gNextPlaceholder{0xFFFF'0000'0000'0000ull};
} // namespace

ExtendedSplitView::ExtendedSplitView(bool vertical, double dividerThickness, bool madeInCode)
    : m_vertical(vertical), m_dividerThickness(dividerThickness), m_autosave(madeInCode)
{
}

void ExtendedSplitView::addSubview(ViewID view, Size size)
{
    m_subviews.push_back(view);
    m_sizes[view] = size;
}

Size ExtendedSplitView::sizeOfView(ViewID view) const
{
    auto it = m_sizes.find(view);
    return it == m_sizes.end() ? Size{} : it->second;
}

void ExtendedSplitView::setSizeOfView(ViewID view, Size size) { m_sizes[view] = size; }

int ExtendedSplitView::indexOf(ViewID view) const
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    return it == m_subviews.end() ? -1 : int(it - m_subviews.begin());
}

void ExtendedSplitView::setAutosaveName(const std::string& name)
{
    // Setting the same name again must not reload the stored split over the current sizes.
    if (name == m_autosaveName)
        return;
    m_autosaveName = name;
    restoreSplitterPosition();
}

float ExtendedSplitView::relevantDimensionForView(ViewID view) const
{
    if (!view)
        return 0;
    return relevantDimension(sizeOfView(view));
}

void ExtendedSplitView::setRelevantDimensionForView(ViewID view, float length)
{
    if (!view)
        return;
    Size s = sizeOfView(view);
    if (m_vertical)
        s.width = length;
    else
        s.height = length;
    m_sizes[view] = s;
}

std::string ExtendedSplitView::defaultsKey() const { return "ExtendedSplitView Sizes " + m_autosaveName; }

float ExtendedSplitView::usableLength() const
{
    const double count = double(m_subviews.size());
    return float(relevantDimension(m_frameSize) - (count - 1) * m_dividerThickness);
}

void ExtendedSplitView::saveSplitterPosition() const
{
    if (!m_autosave || m_autosaveName.empty())
        return;
    const float usable = usableLength();
    // Before the first layout there is no length to take proportions of: keep
    // what is stored rather than writing NaN or infinity over it.
    if (!(usable > 0))
        return;
    Array sizes;
    // The last subview's share is not stored, since it is whatever remains. With a width of 602,
    // two dividers of 1 and widths 150, 300 and 150, the usable length is 600 and the array is
    // 0.25, 0.5.
    for (std::size_t i = 0; i + 1 < m_subviews.size(); ++i) {
        const double proportion = double(relevantDimensionForView(m_subviews[i]) / usable);
        if (!std::isfinite(proportion))
            return;
        sizes.emplace_back(proportion);
    }
    UserDefaults::standard().setObject(defaultsKey(), Value(std::move(sizes)));
}

void ExtendedSplitView::restoreSplitterPosition()
{
    if (!m_autosave || m_autosaveName.empty())
        return;
    Value stored = UserDefaults::standard().objectForKey(defaultsKey());
    // The stored split only fits the same number of subviews. The empty check comes before the
    // subtraction because size() is unsigned and 0 - 1 would wrap.
    if (!stored.isArray() || m_subviews.empty() || stored.asArray().size() != m_subviews.size() - 1)
        return;
    const Array& proportions = stored.asArray();
    const float usable = usableLength();
    float sum = 0;
    for (std::size_t i = 0; i + 1 < m_subviews.size(); ++i) {
        const Value& v = proportions[i];
        // The first entry that is no number ends the loop: the subviews from there on keep their
        // sizes, except the last.
        if (!v.isNumber() || v.isBool())
            break;
        const float length = float(v.asReal()) * usable;
        setRelevantDimensionForView(m_subviews[i], length);
        sum += length;
    }
    // The last subview takes the rest. Stored 0.25 and 0.5 over a usable length of 300 give 75 and
    // 150, which leaves 75 here.
    setRelevantDimensionForView(lastSubview(), usable - sum);
    adjustSubviews();
}

ExtendedSplitView::ViewID ExtendedSplitView::makePlaceholderID() { return gNextPlaceholder++; }

// The subview's own entry in m_sizes stays, so it still has its old size when it is put back. The
// placeholder counts as a subview, so its divider still takes up room.
void ExtendedSplitView::collapseSubviewAtIndex(int index)
{
    if (index < 0 || std::size_t(index) >= m_subviews.size())
        return;
    ViewID subview = m_subviews[std::size_t(index)];
    ViewID placeholder = makePlaceholderID();
    m_collapsed[placeholder] = subview;
    m_subviews[std::size_t(index)] = placeholder;
    m_sizes[placeholder] = Size{};
    adjustSubviews();
}

// Does nothing unless a placeholder stands at the index. No layout runs here, unlike on
// collapsing; the subview returns with the size m_sizes holds for it.
void ExtendedSplitView::restoreSubviewAtIndex(int index)
{
    if (index < 0 || std::size_t(index) >= m_subviews.size())
        return;
    ViewID placeholder = m_subviews[std::size_t(index)];
    auto it = m_collapsed.find(placeholder);
    if (it == m_collapsed.end())
        return;
    m_subviews[std::size_t(index)] = it->second;
    m_sizes.erase(placeholder);
    m_collapsed.erase(it);
}

// A subview counts as collapsed either by the platform's flag or by standing behind a placeholder.
// m_collapsed is keyed by placeholder, so finding the original means searching its values.
bool ExtendedSplitView::isSubviewCollapsed(ViewID view) const
{
    auto p = m_platformCollapsed.find(view);
    if (p != m_platformCollapsed.end() && p->second)
        return true;
    for (const auto& [placeholder, original] : m_collapsed)
        if (original == view)
            return true;
    return false;
}

void ExtendedSplitView::setPlatformCollapsed(ViewID view, bool collapsed) { m_platformCollapsed[view] = collapsed; }

ExtendedSplitView::ViewID ExtendedSplitView::collapsedSubviewFor(ViewID placeholder) const
{
    auto it = m_collapsed.find(placeholder);
    return it == m_collapsed.end() ? 0 : it->second;
}

ExtendedSplitView::Reconciliation
ExtendedSplitView::reconcileCollapsedSubviews(const std::function<bool(ViewID)>& isHidden)
{
    Reconciliation r;
    // Erasing from m_collapsed inside the loop over it would invalidate the iterator in use, so
    // finished placeholders are gathered here and removed afterwards.
    std::vector<ViewID> done;
    for (const auto& [placeholder, original] : m_collapsed) {
        if (relevantDimensionForView(placeholder) <= 0)
            continue;
        // The subview takes over the length the placeholder was dragged to, not the one it had
        // before collapsing.
        m_sizes[original] = sizeOfView(placeholder);
        int index = indexOf(placeholder);
        if (index >= 0)
            m_subviews[std::size_t(index)] = original;
        done.push_back(placeholder);
        r.reexpanded.push_back(original);
    }
    for (ViewID placeholder : done) {
        m_collapsed.erase(placeholder);
        m_sizes.erase(placeholder);
    }
    if (!done.empty())
        adjustSubviews();
    for (ViewID view : m_subviews) {
        // Without an isHidden function every view counts as visible, so nothing can be listed in
        // show.
        const bool hidden = isHidden ? isHidden(view) : false;
        if (isSubviewCollapsed(view) && !hidden)
            r.hide.push_back(view);
        else if (!isSubviewCollapsed(view) && hidden && !isPlaceholder(view))
            r.show.push_back(view);
    }
    return r;
}

void ExtendedSplitView::adjustSubviews() { resizeSubviewsWithOldSize(m_frameSize); }

// Only the delegate uses oldSize. A delegate replaces the scaling below entirely and must not call
// adjustSubviews, which would call it again.
void ExtendedSplitView::resizeSubviewsWithOldSize(Size oldSize)
{
    if (m_resizeDelegate) {
        m_resizeDelegate(*this, oldSize);
        return;
    }
    if (m_subviews.empty())
        return;
    const double usable = std::max(0.0, double(usableLength()));
    double total = 0;
    for (ViewID v : m_subviews)
        total += std::max(0.0f, relevantDimensionForView(v));
    for (ViewID v : m_subviews) {
        // Lengths of 100 and 300 in a usable 200 become 50 and 150. A placeholder of length 0
        // stays at 0 as long as some subview has length; when none has, all get equal shares,
        // which also avoids dividing by zero.
        double length = total > 0 ? std::max(0.0f, relevantDimensionForView(v)) * usable / total
                                  : usable / double(m_subviews.size());
        Size s = sizeOfView(v);
        if (m_vertical) {
            s.width = length;
            s.height = m_frameSize.height;
        } else {
            s.height = length;
            s.width = m_frameSize.width;
        }
        m_sizes[v] = s;
    }
}

} // namespace orvane
