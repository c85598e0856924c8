#pragma once
// The image-and-text cells on screen (their arithmetic and press tracking are
// in toolkit/ImageAndTextCells.h):
//
// - ImageAndTextCellWidget: an image and a text, the text editable in place
//   (list cells of the managers; ExtendedListViewWidget renames through it).
// - DraggableImageAndTextCellWidget: a button whose press is tracked so that it
//   can be dragged away, fire a click-hold action and a middle-click action,
//   and whose title carries a shadow while it is pressed.
// - TruncatingTextAndImageCellWidget: a tab label, a square image (or a spinner
//   in its place) and the title truncated at the end.
// - TruncatingTextFieldCellWidget: a text drawn truncated at the start, middle
//   or end, still answering the whole text.

#include "toolkit/ImageAndTextCells.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace orvane {

class TruncatingTextFieldCellWidget;

class ImageAndTextCellWidget {
public:
    ImageAndTextCellWidget();
    ~ImageAndTextCellWidget();
    ImageAndTextCellWidget(const ImageAndTextCellWidget&) = delete;
    ImageAndTextCellWidget& operator=(const ImageAndTextCellWidget&) = delete;

    GtkWidget* widget() const { return m_box; }
    // The cell a widget made here belongs to (null for any other widget).
    static ImageAndTextCellWidget* fromWidget(GtkWidget* widget);
    // A cell that lives as long as its widget (list cells): answers the widget,
    // floating, for its parent to take.
    static GtkWidget* makeOwnedByWidget();

    // The image at its own size; null: none.
    void setImage(GdkPaintable* image);
    // The text is drawn by a TruncatingTextFieldCell cut at this position
    // (kTruncateAtStart, kTruncateAtMiddle, kTruncateAtEnd) instead of a label
    // ellipsized at its end.
    void setTextTruncation(int position);
    // That field, once a truncation was set (null before).
    TruncatingTextFieldCellWidget* truncatingField() const { return m_field.get(); }
    void setText(const std::string& text);
    std::string text() const;
    const ImageAndTextCell& cell() const { return m_cell; }

    // Editing in place: the whole text selected; Return or leaving the field
    // ends it with the new text, Escape cancels.
    void beginEditing();
    void cancelEditing();
    bool isEditing() const { return m_editing; }
    using EditEnded = std::function<void(const std::string& newText)>;
    void setEditEnded(EditEnded f) { m_editEnded = std::move(f); }
    // The field, once editing has begun (null before).
    GtkWidget* editor() const { return m_editor; }

private:
    void endEditing(bool commit);
    void makeEditor();
    static ImageAndTextCellWidget* ofEditor(GtkWidget* editor);
    GtkWidget* shownText() const; // the label or the truncating field
    void applyGeometry();

    ImageAndTextCell m_cell;
    GtkWidget* m_box;
    GtkWidget* m_image = nullptr; // made for the first image
    GtkWidget* m_label;
    GtkWidget* m_editor = nullptr; // made when editing first begins
    std::unique_ptr<TruncatingTextFieldCellWidget> m_field; // shows the text in the label's place
    bool m_editing = false;
    bool m_holdsReference = true;
    EditEnded m_editEnded;
};

class DraggableImageAndTextCellWidget {
public:
    explicit DraggableImageAndTextCellWidget(const std::string& title);
    ~DraggableImageAndTextCellWidget();
    DraggableImageAndTextCellWidget(const DraggableImageAndTextCellWidget&) = delete;
    DraggableImageAndTextCellWidget& operator=(const DraggableImageAndTextCellWidget&) = delete;

    GtkWidget* widget() const { return m_button; }
    DraggableImageAndTextCell& cell() { return m_cell; }
    void setImage(GdkPaintable* image);
    // The image shown (null: none).
    GdkPaintable* image() const;
    void setTitle(const std::string& title);
    const std::string& title() const { return m_title; }

    void setClickHoldTimeout(float seconds) { m_cell.setClickHoldTimeout(seconds); }
    void setDraggable(bool draggable) { m_cell.setDraggable(draggable); }
    bool lastClickHoldTimedOut() const { return m_cell.lastClickHoldTimedOut(); }
    // The actions; an empty one is none.
    void setAction(std::function<void()> f) { m_action = std::move(f); }
    void setClickHoldAction(std::function<void()> f);
    void setMiddleClickAction(std::function<void()> f) { m_middleClickAction = std::move(f); }
    // Told when a press moved far enough to drag the button away.
    void setDragStarted(std::function<void()> f) { m_dragStarted = std::move(f); }
    bool isHighlighted() const { return m_highlighted; }

private:
    void press(double x, double y);
    void motion(double x, double y);
    void release();
    void finish(DraggableImageAndTextCell::Outcome outcome);
    void setHighlighted(bool on);

    DraggableImageAndTextCell m_cell;
    GtkWidget* m_button;
    GtkWidget* m_image;
    GtkWidget* m_label;
    std::string m_title;
    std::function<void()> m_action, m_clickHoldAction, m_middleClickAction, m_dragStarted;
    bool m_highlighted = false;
    bool m_activatedByKey = false;
    unsigned m_deadlineSource = 0;
};

class TruncatingTextAndImageCellWidget {
public:
    TruncatingTextAndImageCellWidget();
    ~TruncatingTextAndImageCellWidget();
    TruncatingTextAndImageCellWidget(const TruncatingTextAndImageCellWidget&) = delete;
    TruncatingTextAndImageCellWidget& operator=(const TruncatingTextAndImageCellWidget&) = delete;

    GtkWidget* widget() const { return m_box; }
    TruncatingTextAndImageCell& cell() { return m_cell; }
    void setImage(GdkPaintable* image);
    void setImageAlpha(float alpha);
    void setStringValue(const std::string& title);
    // A spinner takes the image's place until removed.
    void addProgressIndicator();
    void removeProgressIndicator();
    bool showsProgressIndicator() const { return m_spinner != nullptr; }
    // The label as last drawn, and the square of the image or spinner at the
    // last layout (in the widget).
    const std::string& drawnLabel() const { return m_drawn; }
    const Rect& imageFrame() const { return m_imageFrame; }
    GtkWidget* labelArea() const { return m_label; }
    // The image's widget (hidden while the spinner shows), for controllers
    // that act on the image alone.
    GtkWidget* imageWidget() const { return m_image; }

private:
    static void drawLabel(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);

    TruncatingTextAndImageCell m_cell;
    GtkWidget* m_box;
    GtkWidget* m_image;
    GtkWidget* m_spinner = nullptr;
    GtkWidget* m_label;
    std::string m_drawn;
    Rect m_imageFrame;
};

class TruncatingTextFieldCellWidget {
public:
    explicit TruncatingTextFieldCellWidget(int truncationPosition = kTruncateAtEnd);
    ~TruncatingTextFieldCellWidget();
    TruncatingTextFieldCellWidget(const TruncatingTextFieldCellWidget&) = delete;
    TruncatingTextFieldCellWidget& operator=(const TruncatingTextFieldCellWidget&) = delete;

    GtkWidget* widget() const { return m_box; }
    // Where the text is drawn (the whole widget).
    GtkWidget* drawingArea() const { return m_area; }
    void setTruncationPosition(int position);
    int truncationPosition() const { return m_cell.truncationPosition(); }
    void setStringValue(const std::string& s);
    const std::string& stringValue() const { return m_cell.stringValue(); }
    const std::string& drawnString() const { return m_drawn; }

private:
    static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self);

    TruncatingTextFieldCell m_cell;
    GtkWidget* m_box;
    GtkWidget* m_area;
    std::string m_drawn;
};

} // namespace orvane
