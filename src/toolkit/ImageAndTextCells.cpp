/*
 * Works out where cells put image and text, what a mouse press turns into, and how a title is
 * shortened, leaving drawing and timing to the caller. A press starts with pressBegan, which hands
 * back a deadline; the first of a far enough move, a release or the deadline then ends tracking,
 * and later events answer Tracking with no further effect. For a tab label, the width from
 * layoutForFrame is meant to be passed to truncatedLabel, which caches its result.
 */
#include "toolkit/ImageAndTextCells.h"

#include <cmath>

namespace orvane {

Rect ImageAndTextCell::imageFrameForCellFrame(const Rect& cell) const
{
    if (!m_imageSize)
        return Rect();
    // Rounding up keeps the offset whole: a 16 point image in a 19 point cell starts 2 points
    // down, not 1.5. An image taller than the cell gets a zero or negative offset.
    return Rect(cell.minX() + kImageInset, cell.minY() + std::ceil((cell.height() - m_imageSize->height) * 0.5),
                m_imageSize->width, m_imageSize->height);
}

Rect ImageAndTextCell::textFrameForCellFrame(const Rect& cell) const
{
    // Without an image the drawn text takes the full width, while the edit frame still gives up
    // the 3 point inset.
    const double strip = m_imageSize ? stripWidth() : 0;
    return Rect(cell.minX() + strip, cell.minY() + 1, cell.width() - strip, cell.height() - 1);
}

Rect ImageAndTextCell::editFrameForCellFrame(const Rect& cell) const
{
    const double strip = stripWidth();
    return Rect(cell.minX() + strip, cell.minY(), cell.width() - strip, cell.height());
}

Rect ImageAndTextCell::selectFrameForCellFrame(const Rect& cell) const
{
    Rect r = editFrameForCellFrame(cell);
    return Rect(r.minX(), r.minY() + 1, r.width(), r.height() - 2);
}

Size ImageAndTextCell::cellSize(Size textSize) const { return Size{textSize.width + stripWidth(), textSize.height}; }

double DraggableImageAndTextCell::pressBegan(Point point, double now)
{
    m_lastClickHoldTimedOut = false;
    if (!m_draggable) {
        m_tracking = false;
        return now;
    }
    m_tracking = true;
    m_start = point;
    // The deadline is on the same clock as the caller's now; nothing here watches it, so the
    // caller must call deadlineReached when it passes.
    m_deadline = now + double(m_clickHoldTimeout);
    return m_deadline;
}

DraggableImageAndTextCell::Outcome DraggableImageAndTextCell::pressMoved(Point point)
{
    if (!m_tracking)
        return Outcome::Tracking;
    // Each axis is tested alone and the limit is exclusive: a move of 4 points across and 4 down
    // is still a click, 4.5 in either one is a drag.
    if (std::fabs(point.x - m_start.x) > kDragThreshold || std::fabs(point.y - m_start.y) > kDragThreshold) {
        m_tracking = false;
        return Outcome::Drag;
    }
    return Outcome::Tracking;
}

DraggableImageAndTextCell::Outcome DraggableImageAndTextCell::pressReleased()
{
    if (!m_tracking)
        return Outcome::Tracking;
    m_tracking = false;
    return Outcome::Click;
}

DraggableImageAndTextCell::Outcome DraggableImageAndTextCell::deadlineReached()
{
    if (!m_tracking)
        return Outcome::Tracking;
    m_tracking = false;
    // Set with or without a click-hold action, and kept until the next press begins.
    m_lastClickHoldTimedOut = true;
    return m_hasClickHoldAction ? Outcome::ClickHold : Outcome::TimedOut;
}

bool DraggableImageAndTextCell::highlight(bool on, const std::string& title)
{
    if (title.empty())
        return false;
    if (on && !m_hasShadow) {
        m_hasShadow = true;
        return true;
    }
    if (!on && m_hasShadow) {
        m_hasShadow = false;
        return true;
    }
    return false;
}

TruncatingTextAndImageCell::Layout TruncatingTextAndImageCell::layoutForFrame(const Rect& cell) const
{
    Layout l;
    const double side = std::max(0.0, cell.height() - 2 * double(m_imagePadding));
    l.imageStrip = Rect(cell.minX(), cell.minY(), std::min(side, cell.width()), cell.height());
    const double p = m_imagePadding;
    l.imageRect = Rect(l.imageStrip.minX() + p, l.imageStrip.minY() + p, std::max(0.0, l.imageStrip.width() - 2 * p),
                       std::max(0.0, l.imageStrip.height() - 2 * p));
    const double rest = cell.width() - l.imageStrip.width();
    const double space = std::min(double(m_imageSpace), std::max(0.0, rest));
    l.labelArea = Rect(l.imageStrip.maxX() + space, cell.minY(), std::max(0.0, rest - space), cell.height());
    // Both parts are cut to whole points before subtracting, so a label 78.9 wide with a gutter of
    // 3.7 gives 75. A gutter wider than the label makes this negative; truncatedLabel raises it to
    // 0 when measuring.
    l.availableWidth = int(std::trunc(l.labelArea.width())) - int(std::trunc(m_rightGutter));
    return l;
}

void TruncatingTextAndImageCell::setStringValue(const std::string& title)
{
    if (title == m_title)
        return;
    m_title = title;
    m_truncated.reset();
    m_labelStringWidth = -1;
}

const std::string& TruncatingTextAndImageCell::truncatedLabel(int availableWidth, const StringUtils::WidthMeasure& measure)
{
    // The optional has to be tested too: -1 marks an empty cache but can also arrive as a real
    // width.
    if (!m_truncated || availableWidth != m_labelStringWidth) {
        m_truncated = StringUtils::stringByTruncatingToWidth(m_title, std::max(0, availableWidth), kTruncateAtEnd, measure);
        m_labelStringWidth = availableWidth;
    }
    return *m_truncated;
}

Rect TruncatingTextFieldCell::textBoundsForFrame(const Rect& frame)
{
    return Rect(frame.minX() + kTextInset, frame.minY(), std::max(0.0, frame.width() - 2 * kTextInset), frame.height());
}

std::string TruncatingTextFieldCell::truncatedStringForRect(const Rect& frame, const StringUtils::WidthMeasure& measure) const
{
    return StringUtils::stringByTruncatingToWidth(m_original, textBoundsForFrame(frame).width(), m_position, measure);
}

} // namespace orvane
