#pragma once
// The decisions of the toolkit's image-and-text cells, without a display:
//
// - ImageAndTextCell: where the image and the text of a list cell go.
// - DraggableImageAndTextCell: how a press on a button is tracked (a release
//   clicks, a move of more than 4 points starts a drag, a press held to the
//   click-hold timeout fires the click-hold action; the middle button fires a
//   third action when released inside), and when the title carries its
//   highlight shadow.
// - TruncatingTextAndImageCell: a tab label, an image square (or a progress
//   spinner in its place) and a title truncated at the end, truncated again only
//   when the whole-point width or the title changes.
// - TruncatingTextFieldCell: a text shown truncated at the start, middle or end
//   while the cell still answers the whole text.
//
// Rectangles are in the drawing widget's coordinates (y downward); the widgets
// of toolkit/ui apply them.

#include "platform/Geometry.h"
#include "toolkit/StringExtras.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

class ImageAndTextCell {
public:
    // Space left of the image, and the strip the image takes with it.
    static constexpr double kImageInset = 3;

    // The image's size, or none.
    void setImageSize(std::optional<Size> size) { m_imageSize = size; }
    std::optional<Size> imageSize() const { return m_imageSize; }

    // (x + 3, y + ceil((height - image height) / 2), image size), or the zero rectangle.
    Rect imageFrameForCellFrame(const Rect& cell) const;
    // Where the text is drawn: the frame less the image strip (nothing without an
    // image), one point lower and one point shorter.
    Rect textFrameForCellFrame(const Rect& cell) const;
    // Where the text is edited: the frame less the image strip (3 points without an image).
    Rect editFrameForCellFrame(const Rect& cell) const;
    // Where the text is selected for editing: the edit frame one point lower and two shorter.
    Rect selectFrameForCellFrame(const Rect& cell) const;
    // The text's own size widened by the strip (3 points without an image).
    Size cellSize(Size textSize) const;

private:
    double stripWidth() const { return (m_imageSize ? m_imageSize->width : 0) + kImageInset; }
    std::optional<Size> m_imageSize;
};

class DraggableImageAndTextCell {
public:
    // Movement beyond this in x or in y starts a drag.
    static constexpr double kDragThreshold = 4;
    // One day: no click-hold until a caller sets a real timeout.
    static constexpr float kDefaultClickHoldTimeout = 86400.0f;

    enum class Outcome {
        Tracking,  // the press goes on
        Click,     // released before the timeout: send the action
        Drag,      // moved away: nothing sent, the caller may drag the button
        ClickHold, // held to the timeout with a click-hold action: send it
        TimedOut,  // held to the timeout without a click-hold action: nothing sent
    };

    void setClickHoldTimeout(float seconds) { m_clickHoldTimeout = seconds; }
    float clickHoldTimeout() const { return m_clickHoldTimeout; }
    void setDraggable(bool draggable) { m_draggable = draggable; }
    bool isDraggable() const { return m_draggable; }
    void setHasClickHoldAction(bool has) { m_hasClickHoldAction = has; }
    bool lastClickHoldTimedOut() const { return m_lastClickHoldTimedOut; }

    // A left-button press at `point` at time `now` (seconds); answers the
    // deadline of the click-hold. A press that is not tracked here (the cell is
    // not draggable) only clears the timed-out flag.
    double pressBegan(Point point, double now);
    // Movement with the button held. The deadline stays: small moves do not extend it.
    Outcome pressMoved(Point point);
    Outcome pressReleased();
    // The deadline passed with the button still down.
    Outcome deadlineReached();
    bool isTracking() const { return m_tracking; }
    double deadline() const { return m_deadline; }

    // Middle button: the cell highlights while the pointer is inside and sends
    // the middle-click action only for a release inside.
    void otherPressBegan() { m_highlighted = true; }
    void otherPressMoved(bool inside) { m_highlighted = inside; }
    // Answers whether the middle-click action is sent; the highlight goes.
    bool otherPressReleased(bool inside)
    {
        m_highlighted = false;
        return inside;
    }
    bool isHighlighted() const { return m_highlighted; }

    // Highlighting puts a shadow on a non-empty title; unhighlighting takes it
    // off again. Answers whether the title's attributes change.
    bool highlight(bool on, const std::string& title);
    bool hasShadow() const { return m_hasShadow; }

private:
    float m_clickHoldTimeout = kDefaultClickHoldTimeout;
    bool m_draggable = false;
    bool m_hasClickHoldAction = false;
    bool m_lastClickHoldTimedOut = false;
    bool m_tracking = false;
    bool m_hasShadow = false;
    bool m_highlighted = false;
    Point m_start;
    double m_deadline = 0;
};

class TruncatingTextAndImageCell {
public:
    struct Layout {
        Rect imageStrip; // the square of the image or progress view
        Rect imageRect;  // the image inside it, inset by the padding
        Rect labelArea;  // the title's rectangle
        int availableWidth = 0;
    };

    void setImagePadding(float p) { m_imagePadding = p; }
    void setImageSpace(float s) { m_imageSpace = s; }
    void setRightGutter(float g) { m_rightGutter = g; }
    void setMaxImageHeight(float h) { m_maxImageHeight = h; }
    float imagePadding() const { return m_imagePadding; }
    float imageSpace() const { return m_imageSpace; }
    float rightGutter() const { return m_rightGutter; }
    float maxImageHeight() const { return m_maxImageHeight; }

    Layout layoutForFrame(const Rect& cell) const;

    // The title; a different one drops the truncated label.
    void setStringValue(const std::string& title);
    const std::string& stringValue() const { return m_title; }
    // The title truncated at the end to the layout's available width, made again
    // only when that width or the title changed since the last call.
    const std::string& truncatedLabel(int availableWidth, const StringUtils::WidthMeasure& measure);
    // The width the cached label was made for, -1 without one.
    int labelStringWidth() const { return m_labelStringWidth; }

private:
    std::string m_title;
    std::optional<std::string> m_truncated;
    int m_labelStringWidth = -1;
    float m_imagePadding = 0;
    float m_imageSpace = 2.0f;
    float m_rightGutter = 0;
    float m_maxImageHeight = 16.0f;
};

class TruncatingTextFieldCell {
public:
    // Inset of the text on the left and on the right.
    static constexpr double kTextInset = 2;

    explicit TruncatingTextFieldCell(int truncationPosition = kTruncateAtEnd) : m_position(truncationPosition) {}

    void setTruncationPosition(int position) { m_position = position; }
    int truncationPosition() const { return m_position; }
    void setStringValue(const std::string& s) { m_original = s; }
    // Always the whole text, whatever was drawn.
    const std::string& stringValue() const { return m_original; }

    static Rect textBoundsForFrame(const Rect& frame);
    // The text as drawn in `frame`, truncated to the width of its text bounds.
    std::string truncatedStringForRect(const Rect& frame, const StringUtils::WidthMeasure& measure) const;

private:
    std::string m_original;
    int m_position;
};

} // namespace orvane
