/*
 * Sizes views to their content: a text field to its text, a container to its subviews plus
 * padding, a stack to its rows. The container is the only part with state. Its padding is measured
 * once from the existing layout and then reused, so later size changes come from the subviews
 * alone; setting the padding by hand turns measuring off for good.
 */
#include "toolkit/LayoutViews.h"

#include <algorithm>

namespace orvane {

double AutoSizingTextField::heightForText(double needed, float ascender, float descender)
{
    // An empty text would collapse the field, so 0 is replaced by one font line.
    if (needed == 0)
        return double(float(ascender - descender));
    return needed;
}

Rect AutoSizingTextField::frameForRequestedFrame(const Rect& requested, double height, bool superviewIsFlipped)
{
    Rect r(requested.origin, Size{requested.width(), height});
    if (!superviewIsFlipped)
        r.origin.y = requested.minY() - (height - requested.height());
    return r;
}

void QVShrinkWrapView::setIntrinsicPadding(float padding, int edge)
{
    // An edge out of range is ignored entirely and does not count as setting the padding by hand.
    if (edge < 0 || edge > 3)
        return;
    m_padding[std::size_t(edge)] = padding;
    m_setManually = true;
}

void QVShrinkWrapView::setNoIntrinsicPadding()
{
    m_padding = {0, 0, 0, 0};
    m_setManually = true;
}

float QVShrinkWrapView::paddingForEdge(int edge) const
{
    if (edge < 0 || edge > 3)
        return 0;
    return m_padding[std::size_t(edge)];
}

Rect QVShrinkWrapView::unionOfFrames(const std::vector<Rect>& frames)
{
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const Rect& f : frames) {
        if (f.isEmpty())
            continue;
        // The first frame with a size seeds the bounds; starting from the zeros would stretch the
        // union to the origin.
        if (!any) {
            minX = f.minX(), minY = f.minY(), maxX = f.maxX(), maxY = f.maxY();
            any = true;
            continue;
        }
        minX = std::min(minX, f.minX());
        minY = std::min(minY, f.minY());
        maxX = std::max(maxX, f.maxX());
        maxY = std::max(maxY, f.maxY());
    }
    return any ? Rect(minX, minY, maxX - minX, maxY - minY) : Rect();
}

void QVShrinkWrapView::recalcPadding(Size bounds, const std::vector<Rect>& subviewFrames)
{
    if (m_setManually || m_fetched)
        return;
    const Rect u = unionOfFrames(subviewFrames);
    // Bounds of 200 by 100 around a union from (10, 5) to (190, 90) give left 10, bottom 5, right
    // 10, top 10.
    m_padding = {float(u.minX()), float(u.minY()), float(bounds.width - u.maxX()), float(bounds.height - u.maxY())};
    m_fetched = true;
}

std::optional<Size> QVShrinkWrapView::adaptToSubviews(Size current, const std::vector<Rect>& subviewFrames, bool widthSizable,
                                                      bool heightSizable)
{
    // Must come before the new size is computed. Just after measuring, padding plus union adds up
    // to the current size again, apart from float rounding, so the view changes only once its
    // subviews do.
    recalcPadding(current, subviewFrames);
    const Rect u = unionOfFrames(subviewFrames);
    Size size = current;
    if (!widthSizable)
        size.width = double(m_padding[0]) + u.width() + double(m_padding[2]);
    if (!heightSizable)
        size.height = double(m_padding[1]) + u.height() + double(m_padding[3]);
    if (size == current)
        return std::nullopt;
    return size;
}

QVStackLayout::Result QVStackLayout::layout(Size stack, const std::vector<Row>& rows, bool separators)
{
    Result result;
    const double w = stack.width;
    float total = 0;
    result.rows.reserve(rows.size());
    for (const Row& row : rows) {
        Rect frame = row.frame;
        if (row.widthSizable && frame.width() != w)
            frame.size.width = w;
        result.rows.push_back(frame);
        total += float(frame.height());
        if (separators)
            total += 1;
    }
    result.size = Size{w, double(total)};
    // Placing needs the full height, hence the second pass. Rows of 20 and 30 with separators
    // total 52: the first row lands at y 32, its line at 31, the second row at 1 and its line at
    // 0.
    double y = total;
    for (Rect& frame : result.rows) {
        y -= frame.height();
        frame.origin.y = y;
        if (separators) {
            y -= 1;
            result.separators.push_back(Rect(frame.minX(), y, frame.width(), 1));
        }
    }
    return result;
}

} // namespace orvane
