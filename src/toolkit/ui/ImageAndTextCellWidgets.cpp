/*
 * Wraps cell models in GTK widgets: an image and label with an inline editor, a button that tells
 * clicks, drags and holds apart, and two text cells that shorten their own text. In each, m_cell
 * holds the state and arithmetic, while the code here feeds it events and sizes and applies what
 * it answers. GTK callbacks find their C++ object through a pointer stored on the box or passed as
 * user data. Text setters update the model first and then ask for a new size and a redraw, and the
 * draw functions shorten the text to the width they are given.
 */
#include "toolkit/ui/ImageAndTextCellWidgets.h"

#include "toolkit/ui/TextMeasure.h"
#include "toolkit/ui/ViewExtras.h"

#include <cmath>
#include <utility>

namespace orvane {

namespace {
// Keys under which a cell's box stores a pointer back to its C++ object.
constexpr const char* kCellKey = "orvane-image-text-cell";
constexpr const char* kTruncatingFieldKey = "orvane-truncating-field";

// Seconds on the monotonic clock, which changes to the system time do not move. Press times and
// deadlines are compared with each other, so both must come from here.
double now() { return double(g_get_monotonic_time()) / G_USEC_PER_SEC; }

GdkRGBA foregroundOf(GtkWidget* w)
{
    // Opaque black is only the starting value; the style's text colour overwrites it.
    GdkRGBA color{0, 0, 0, 1};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(w), &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return color;
}

// Draws one line of text at x, centred vertically.
void drawText(GtkWidget* w, cairo_t* cr, const std::string& text, double x, int height, double yShift)
{
    if (text.empty())
        return;
    PangoLayout* layout = gtk_widget_create_pango_layout(w, text.c_str());
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const GdkRGBA color = foregroundOf(w);
    gdk_cairo_set_source_rgba(cr, &color);
    // Rounded down to a whole pixel so the text stays sharp: height 20 and text height 15 give
    // floor(2.5) = 2, and a yShift of -1 makes that 1.
    cairo_move_to(cr, x, std::floor((height - th) / 2.0) + yShift);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

int lineHeightOf(GtkWidget* w)
{
    // A capital and a letter with a descender stand in for any text, so the height does not depend
    // on the cell's own string and an empty cell keeps its line.
    PangoLayout* layout = gtk_widget_create_pango_layout(w, "Xg");
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    g_object_unref(layout);
    return th;
}

// Whether the drag's current point lies in its widget.
bool insideOf(GtkGestureDrag* g, double dx, double dy)
{
    double x = 0, y = 0;
    gtk_gesture_drag_get_start_point(g, &x, &y);
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
    // The drag reports offsets from its start point, so both are added to get widget coordinates.
    x += dx, y += dy;
    // The right and bottom edges are outside: in a widget 50 wide, x = 49.9 is in and x = 50 is
    // out.
    return x >= 0 && y >= 0 && x < gtk_widget_get_width(w) && y < gtk_widget_get_height(w);
}

// A paintable without an intrinsic size reports 0 for that side.
Size paintableSize(GdkPaintable* p)
{
    return Size{double(gdk_paintable_get_intrinsic_width(p)), double(gdk_paintable_get_intrinsic_height(p))};
}
} // namespace

// ImageAndTextCellWidget

ImageAndTextCellWidget::ImageAndTextCellWidget()
{
    m_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    // Turns the floating reference into one the cell owns, so the box lives on even when no parent
    // holds it.
    g_object_ref_sink(m_box);
    g_object_set_data(G_OBJECT(m_box), kCellKey, this);
    // The image and the editor are made when first needed: a list of many
    // rows makes only the labels it shows.
    m_label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(m_label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(m_label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_margin_top(m_label, 1);
    // As tall as the editor (its frame is one point in at the top and bottom).
    gtk_widget_set_margin_bottom(m_label, 1);
    gtk_widget_set_hexpand(m_label, TRUE);
    gtk_box_append(GTK_BOX(m_box), m_label);
    applyGeometry();
}

ImageAndTextCellWidget::~ImageAndTextCellWidget()
{
    // Dropped first, so that nothing set off by the teardown can report an edit.
    m_editEnded = nullptr;
    // A box that the cell holds may live on in a parent, so its back pointer is cleared and
    // fromWidget() then returns null. When the box owns the cell, this destructor is run by the
    // dying box, and there is neither a reference to give back nor a key to clear.
    if (m_holdsReference) {
        g_object_set_data(G_OBJECT(m_box), kCellKey, nullptr);
        g_object_unref(m_box);
    }
}

GtkWidget* ImageAndTextCellWidget::makeOwnedByWidget()
{
    auto* cell = new ImageAndTextCellWidget();
    // Set before the box is handed out, so the destructor does not release a reference the cell no
    // longer has.
    cell->m_holdsReference = false;
    // Stores the same pointer again under the same key, now with a destroy function, so the cell
    // is deleted together with its box.
    g_object_set_data_full(G_OBJECT(cell->m_box), kCellKey, cell,
                           [](gpointer p) { delete static_cast<ImageAndTextCellWidget*>(p); });
    // Our reference becomes the floating one the parent takes.
    g_object_force_floating(G_OBJECT(cell->m_box));
    return cell->m_box;
}

ImageAndTextCellWidget* ImageAndTextCellWidget::fromWidget(GtkWidget* widget)
{
    // Only the cell's box carries the key; a label or editor inside it gives null, as does any
    // other widget.
    return widget ? static_cast<ImageAndTextCellWidget*>(g_object_get_data(G_OBJECT(widget), kCellKey)) : nullptr;
}

ImageAndTextCellWidget* ImageAndTextCellWidget::ofEditor(GtkWidget* editor)
{
    // Null once the editor left its cell's box, or the cell let go of it.
    auto* cell = fromWidget(editor ? gtk_widget_get_parent(editor) : nullptr);
    return cell && cell->m_editor == editor ? cell : nullptr;
}

void ImageAndTextCellWidget::makeEditor()
{
    // Starts hidden and without text; beginEditing() fills and shows it each time.
    m_editor = gtk_text_new();
    // The selection frame: one point lower and two shorter than the cell.
    gtk_widget_set_margin_top(m_editor, 1);
    gtk_widget_set_margin_bottom(m_editor, 1);
    gtk_widget_set_hexpand(m_editor, TRUE);
    gtk_widget_set_visible(m_editor, FALSE);
    gtk_box_append(GTK_BOX(m_box), m_editor);
    // The handlers find their cell through the editor's parent, not a pointer
    // kept here: a window being destroyed takes the focus from the editor after
    // its cell has gone (a list's cells die with their widgets).
    g_signal_connect(m_editor, "activate", G_CALLBACK(+[](GtkText* editor, gpointer) {
        if (auto* cell = ofEditor(GTK_WIDGET(editor)))
            cell->endEditing(true);
    }), nullptr);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType, gpointer) -> gboolean {
        auto* cell = ofEditor(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys)));
        // Escape is consumed only during an edit; otherwise it passes on, so a surrounding dialog
        // can still act on it.
        if (keyval != GDK_KEY_Escape || !cell || !cell->m_editing)
            return FALSE;
        cell->endEditing(false);
        return TRUE;
    }), nullptr);
    gtk_widget_add_controller(m_editor, keys);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus* focus, gpointer) {
        // Losing the focus commits, just as Enter does; only Escape and cancelEditing() discard
        // the text.
        if (auto* cell = ofEditor(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(focus))))
            cell->endEditing(true);
    }), nullptr);
    gtk_widget_add_controller(m_editor, focus);
    // The editor's start margin depends on whether there is an image, and could not be set before
    // the editor existed.
    applyGeometry();
}

// Gives the editor its start margin. An image brings the inset as its own margin, so the editor
// then needs none; it does nothing until the editor is made.
void ImageAndTextCellWidget::applyGeometry()
{
    // Without an image, editing still leaves a 3-point strip and the text starts at the edge.
    if (m_editor)
        gtk_widget_set_margin_start(m_editor, m_cell.imageSize() ? 0 : int(ImageAndTextCell::kImageInset));
}

void ImageAndTextCellWidget::setImage(GdkPaintable* image)
{
    // A cell that has never had an image does not get an image widget just to show nothing.
    if (!m_image && !image) {
        m_cell.setImageSize(std::nullopt);
        applyGeometry();
        return;
    }
    if (!m_image) {
        // At the image's own size, centred in the row's height.
        m_image = gtk_image_new();
        gtk_widget_set_valign(m_image, GTK_ALIGN_CENTER);
        gtk_widget_set_margin_start(m_image, int(ImageAndTextCell::kImageInset));
        // Goes first in the box, ahead of the label and any editor that are already there.
        gtk_box_prepend(GTK_BOX(m_box), m_image);
    }
    gtk_image_set_from_paintable(GTK_IMAGE(m_image), image);
    gtk_widget_set_visible(m_image, image != nullptr);
    m_cell.setImageSize(image ? std::optional<Size>(paintableSize(image)) : std::nullopt);
    // The pixel size is one number for both sides, so the larger is used: a 16 by 20 image gets
    // 20. Without it GTK would use its own icon size. The model's size was set just above and is
    // present whenever there is an image.
    if (image)
        gtk_image_set_pixel_size(GTK_IMAGE(m_image), int(std::max(m_cell.imageSize()->width, m_cell.imageSize()->height)));
    applyGeometry();
}

// The label keeps the text in all cases, even when hidden; a truncating field, if there is one,
// shows a copy. Updating only one would make text() and the screen disagree.
void ImageAndTextCellWidget::setText(const std::string& text)
{
    gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
    if (m_field)
        m_field->setStringValue(text);
}

// The first call swaps the plain label for a field that can shorten its text at a given position;
// later calls only change that position.
void ImageAndTextCellWidget::setTextTruncation(int position)
{
    if (!m_field) {
        m_field = std::make_unique<TruncatingTextFieldCellWidget>(position);
        gtk_widget_set_margin_top(m_field->widget(), 1);
        gtk_widget_set_margin_bottom(m_field->widget(), 1);
        // Takes over the label's visibility: during an edit the label is hidden, so the field must
        // start hidden too and appear when the edit ends.
        gtk_widget_set_visible(m_field->widget(), gtk_widget_get_visible(m_label));
        gtk_widget_insert_after(m_field->widget(), m_box, m_label);
        m_field->setStringValue(gtk_label_get_text(GTK_LABEL(m_label)));
        // The label stays, hidden, as the text's holder.
        gtk_widget_set_visible(m_label, FALSE);
        return;
    }
    m_field->setTruncationPosition(position);
}

// The widget that editing hides and shows again: the truncating field once there is one, else the
// label.
GtkWidget* ImageAndTextCellWidget::shownText() const { return m_field ? m_field->widget() : m_label; }

std::string ImageAndTextCellWidget::text() const { return gtk_label_get_text(GTK_LABEL(m_label)); }

void ImageAndTextCellWidget::beginEditing()
{
    // A second call during an edit must not overwrite what the user has typed.
    if (m_editing)
        return;
    if (!m_editor)
        makeEditor();
    m_editing = true;
    gtk_editable_set_text(GTK_EDITABLE(m_editor), gtk_label_get_text(GTK_LABEL(m_label)));
    gtk_widget_set_visible(shownText(), FALSE);
    gtk_widget_set_visible(m_editor, TRUE);
    // The editor has to be visible before it can take the focus. The selection comes afterwards
    // and covers the whole text (-1 means to the end), so typing replaces it.
    gtk_widget_grab_focus(m_editor);
    gtk_editable_select_region(GTK_EDITABLE(m_editor), 0, -1);
}

void ImageAndTextCellWidget::cancelEditing() { endEditing(false); }

// Every end of an edit comes through here: Enter, Escape, loss of focus and cancelEditing().
void ImageAndTextCellWidget::endEditing(bool commit)
{
    if (!m_editing)
        return;
    // Cleared before anything is hidden. Hiding the editor takes its focus away, which calls this
    // again with commit true; the check above then returns. Without that order, Escape would end
    // up committing the text it should discard.
    m_editing = false;
    // Copied, since the editor's own buffer may change before the callback has used it.
    const std::string text = gtk_editable_get_text(GTK_EDITABLE(m_editor));
    if (commit)
        setText(text);
    gtk_widget_set_visible(shownText(), TRUE);
    gtk_widget_set_visible(m_editor, FALSE);
    if (commit && m_editEnded) {
        // Called through a copy, so the callback may replace m_editEnded while it runs. It is told
        // only of committed edits.
        EditEnded f = m_editEnded;
        f(text);
    }
}

// DraggableImageAndTextCellWidget

DraggableImageAndTextCellWidget::DraggableImageAndTextCellWidget(const std::string& title) : m_title(title)
{
    ViewExtras::addApplicationStyle(".orvane-title-shadow { text-shadow: 0 1px 1px rgba(0,0,0,0.6); }");
    m_button = gtk_button_new();
    g_object_ref_sink(m_button);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 3);
    m_image = gtk_picture_new();
    // Makes the image's own size the minimum, so a narrow button does not scale it down.
    gtk_picture_set_can_shrink(GTK_PICTURE(m_image), FALSE);
    gtk_widget_set_visible(m_image, FALSE);
    m_label = gtk_label_new(title.c_str());
    gtk_box_append(GTK_BOX(box), m_image);
    gtk_box_append(GTK_BOX(box), m_label);
    gtk_button_set_child(GTK_BUTTON(m_button), box);

    // The button's own clicks: every click of a cell that does not track
    // presses; for one that does, only keyboard activation (its presses are
    // tracked below).
    g_signal_connect(m_button, "activate", G_CALLBACK(+[](GtkButton*, gpointer self) {
        static_cast<DraggableImageAndTextCellWidget*>(self)->m_activatedByKey = true;
    }), this);
    g_signal_connect(m_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        auto* cell = static_cast<DraggableImageAndTextCellWidget*>(self);
        // Read and cleared in one step, so that the next mouse click is not taken for a key press.
        const bool byKey = std::exchange(cell->m_activatedByKey, false);
        // A draggable cell's mouse click has its action run by finish(), so it is skipped here and
        // would otherwise run twice.
        if ((byKey || !cell->m_cell.isDraggable()) && cell->m_action)
            cell->m_action();
    }), this);

    // The left button, before the button's own click handling.
    GtkGesture* left = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(left), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(left), GTK_PHASE_CAPTURE);
    g_signal_connect(left, "drag-begin", G_CALLBACK(+[](GtkGestureDrag* g, double x, double y, gpointer self) {
        auto* cell = static_cast<DraggableImageAndTextCellWidget*>(self);
        // Claiming the press keeps the button's own gesture from also producing a click. A cell
        // that is not draggable leaves it unclaimed, and the button works as usual.
        if (cell->m_cell.isDraggable())
            gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
        cell->press(x, y);
    }), this);
    g_signal_connect(left, "drag-update", G_CALLBACK(+[](GtkGestureDrag* g, double dx, double dy, gpointer self) {
        double x = 0;
        double y = 0;
        gtk_gesture_drag_get_start_point(g, &x, &y);
        // Start plus offset gives the pointer's place in the button: a start at 10 and an offset
        // of 4 make 14.
        static_cast<DraggableImageAndTextCellWidget*>(self)->motion(x + dx, y + dy);
    }), this);
    g_signal_connect(left, "drag-end", G_CALLBACK(+[](GtkGestureDrag*, double, double, gpointer self) {
        // Also arrives after a press that has already ended as a drag or a hold; release() acts
        // only while the model is still tracking.
        static_cast<DraggableImageAndTextCellWidget*>(self)->release();
    }), this);
    gtk_widget_add_controller(m_button, GTK_EVENT_CONTROLLER(left));

    // The middle button: highlighted while inside, the action on a release inside.
    GtkGesture* middle = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(middle), GDK_BUTTON_MIDDLE);
    g_signal_connect(middle, "drag-begin", G_CALLBACK(+[](GtkGestureDrag* g, double, double, gpointer self) {
        gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
        auto* cell = static_cast<DraggableImageAndTextCellWidget*>(self);
        cell->m_cell.otherPressBegan();
        cell->setHighlighted(true);
    }), this);
    g_signal_connect(middle, "drag-update", G_CALLBACK(+[](GtkGestureDrag* g, double dx, double dy, gpointer self) {
        auto* cell = static_cast<DraggableImageAndTextCellWidget*>(self);
        // The highlight follows the pointer, going off outside the button and on again when it
        // returns during the same press.
        cell->m_cell.otherPressMoved(insideOf(g, dx, dy));
        cell->setHighlighted(cell->m_cell.isHighlighted());
    }), this);
    g_signal_connect(middle, "drag-end", G_CALLBACK(+[](GtkGestureDrag* g, double dx, double dy, gpointer self) {
        auto* cell = static_cast<DraggableImageAndTextCellWidget*>(self);
        const bool send = cell->m_cell.otherPressReleased(insideOf(g, dx, dy));
        // Cleared whatever the outcome, and before the action, which may take time or open
        // something.
        cell->setHighlighted(false);
        if (send && cell->m_middleClickAction)
            cell->m_middleClickAction();
    }), this);
    gtk_widget_add_controller(m_button, GTK_EVENT_CONTROLLER(middle));
}

DraggableImageAndTextCellWidget::~DraggableImageAndTextCellWidget()
{
    // The timer holds a bare pointer to this cell and must not fire after it has gone.
    if (m_deadlineSource)
        g_source_remove(m_deadlineSource);
    g_object_unref(m_button);
}

void DraggableImageAndTextCellWidget::setImage(GdkPaintable* image)
{
    gtk_picture_set_paintable(GTK_PICTURE(m_image), image);
    gtk_widget_set_visible(m_image, image != nullptr);
}

GdkPaintable* DraggableImageAndTextCellWidget::image() const
{
    // Reads the picture's own visibility flag, so the image is reported even when the window
    // around it is hidden.
    return gtk_widget_get_visible(m_image) ? gtk_picture_get_paintable(GTK_PICTURE(m_image)) : nullptr;
}

void DraggableImageAndTextCellWidget::setTitle(const std::string& title)
{
    m_title = title;
    gtk_label_set_text(GTK_LABEL(m_label), title.c_str());
}

void DraggableImageAndTextCellWidget::setClickHoldAction(std::function<void()> f)
{
    m_clickHoldAction = std::move(f);
    // Tests the member, because f has been moved from by now.
    m_cell.setHasClickHoldAction(bool(m_clickHoldAction));
}

// Starts a press. The model decides whether it is tracked; if so, the button is highlighted and a
// timer waits for the model's deadline. Then pointer movement, release or the timer, whichever
// settles it first, goes through finish().
void DraggableImageAndTextCellWidget::press(double x, double y)
{
    m_cell.pressBegan(Point{x, y}, now());
    if (!m_cell.isTracking())
        return;
    setHighlighted(true);
    // A deadline already past gives 0, not a negative wait; one 0.4 seconds ahead becomes a 400 ms
    // timer.
    const double wait = std::max(0.0, m_cell.deadline() - now());
    // A day-long timeout never fires in practice; keep the source's interval in range.
    const guint ms = guint(std::min(wait * 1000.0, double(G_MAXINT)));
    m_deadlineSource = g_timeout_add(ms, +[](gpointer self) -> gboolean {
        auto* cell = static_cast<DraggableImageAndTextCellWidget*>(self);
        // The source ends through the return value below. Its id is forgotten first, so that
        // neither finish() nor the destructor tries to remove it again.
        cell->m_deadlineSource = 0;
        cell->finish(cell->m_cell.deadlineReached());
        return G_SOURCE_REMOVE;
    }, this);
}

void DraggableImageAndTextCellWidget::motion(double x, double y)
{
    if (m_cell.isTracking())
        finish(m_cell.pressMoved(Point{x, y}));
}

void DraggableImageAndTextCellWidget::release()
{
    if (m_cell.isTracking())
        finish(m_cell.pressReleased());
}

// Acts on the model's verdict for a press. Once that is settled it stops the timer, drops the
// highlight and runs the action that belongs to the outcome.
void DraggableImageAndTextCellWidget::finish(DraggableImageAndTextCell::Outcome outcome)
{
    using O = DraggableImageAndTextCell::Outcome;
    // Not decided yet: the timer and the highlight stay as they are.
    if (outcome == O::Tracking)
        return;
    if (m_deadlineSource) {
        g_source_remove(m_deadlineSource);
        m_deadlineSource = 0;
    }
    setHighlighted(false);
    // Stays null for an outcome that has no action, in which case the press just ends.
    const std::function<void()>* action = nullptr;
    if (outcome == O::Click)
        action = &m_action;
    else if (outcome == O::Drag)
        action = &m_dragStarted;
    else if (outcome == O::ClickHold)
        action = &m_clickHoldAction;
    if (action && *action) {
        // Runs a copy, so an action that sets a new handler does not destroy the function being
        // executed.
        std::function<void()> f = *action;
        f();
    }
}

void DraggableImageAndTextCellWidget::setHighlighted(bool on)
{
    m_highlighted = on;
    // The model answers whether the shadow needs updating for this title, and the style class is
    // touched only then.
    if (m_cell.highlight(on, m_title)) {
        if (m_cell.hasShadow())
            gtk_widget_add_css_class(m_label, "orvane-title-shadow");
        else
            gtk_widget_remove_css_class(m_label, "orvane-title-shadow");
    }
    // Gives the button its pressed look by hand, since a claimed press never reaches the button's
    // own gesture. FALSE leaves its other state flags alone.
    if (on)
        gtk_widget_set_state_flags(m_button, GTK_STATE_FLAG_ACTIVE, FALSE);
    else
        gtk_widget_unset_state_flags(m_button, GTK_STATE_FLAG_ACTIVE);
}

// TruncatingTextAndImageCellWidget

namespace {
// The custom layout's callbacks take no user data, so they reach the cell through the box.
TruncatingTextAndImageCellWidget* labelCellOf(GtkWidget* w)
{
    return static_cast<TruncatingTextAndImageCellWidget*>(g_object_get_data(G_OBJECT(w), "orvane-tab-label"));
}
} // namespace

TruncatingTextAndImageCellWidget::TruncatingTextAndImageCellWidget()
{
    m_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    g_object_ref_sink(m_box);
    g_object_set_data(G_OBJECT(m_box), "orvane-tab-label", this);
    m_image = gtk_picture_new();
    gtk_picture_set_can_shrink(GTK_PICTURE(m_image), TRUE);
    // The image is fully transparent until setImageAlpha() raises it, yet it still takes up its
    // place.
    gtk_widget_set_opacity(m_image, 0);
    gtk_box_append(GTK_BOX(m_box), m_image);
    m_label = gtk_drawing_area_new();
    gtk_widget_set_hexpand(m_label, TRUE);
    // The draw function gets the cell itself as its data.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(m_label), drawLabel, this, nullptr);
    gtk_box_append(GTK_BOX(m_box), m_label);

    // The cell's own arithmetic places the image square and the label.
    GtkLayoutManager* layout = gtk_custom_layout_new(
        nullptr,
        [](GtkWidget* w, GtkOrientation o, int, int* min, int* nat, int*, int*) {
            TruncatingTextAndImageCellWidget* self = labelCellOf(w);
            const int line = lineHeightOf(w);
            // Tall enough for the text line and for a 16-pixel image with padding above and below:
            // with padding 2 and a line of 17 the height is max(17, 20) = 20.
            const int height = std::max(line, int(std::ceil(16 + 2 * self->m_cell.imagePadding())));
            if (o == GTK_ORIENTATION_VERTICAL) {
                *min = *nat = height;
                return;
            }
            const double text = TextMeasure::measureForWidget(w)(self->m_cell.stringValue());
            // The image area is square, so its side is the height less the padding: 20 - 4 = 16 in
            // the same example. The minimum width covers only this and the space beside it, as the
            // text can be shortened; the natural width adds the whole text and the gutter.
            const double strip = std::max(0.0, height - 2.0 * self->m_cell.imagePadding());
            *min = int(std::ceil(strip + self->m_cell.imageSpace()));
            *nat = int(std::ceil(strip + self->m_cell.imageSpace() + text + self->m_cell.rightGutter()));
        },
        [](GtkWidget* w, int width, int height, int) {
            TruncatingTextAndImageCellWidget* self = labelCellOf(w);
            const TruncatingTextAndImageCell::Layout l = self->m_cell.layoutForFrame(Rect(0, 0, width, height));
            auto place = [](GtkWidget* child, const Rect& r) {
                // Skips the spinner while there is none, and the image while the spinner has
                // replaced it.
                if (!child || !gtk_widget_get_visible(child))
                    return;
                int m = 0, n = 0;
                // The results are not used; GTK expects a widget to be measured before it is given
                // a size and warns otherwise.
                gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
                gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &m, &n, nullptr, nullptr);
                // Fractions are cut off, because GTK allocations are whole pixels.
                const GtkAllocation a{int(r.minX()), int(r.minY()), int(r.width()), int(r.height())};
                gtk_widget_size_allocate(child, &a, -1);
            };
            self->m_imageFrame = l.imageStrip;
            place(self->m_image, l.imageRect);
            place(self->m_spinner, l.imageStrip);
            place(self->m_label, l.labelArea);
        });
    gtk_widget_set_layout_manager(m_box, layout);
}

TruncatingTextAndImageCellWidget::~TruncatingTextAndImageCellWidget()
{
    removeProgressIndicator();
    g_object_set_data(G_OBJECT(m_box), "orvane-tab-label", nullptr);
    g_object_unref(m_box);
}

void TruncatingTextAndImageCellWidget::setImage(GdkPaintable* image) { gtk_picture_set_paintable(GTK_PICTURE(m_image), image); }

void TruncatingTextAndImageCellWidget::setImageAlpha(float alpha) { gtk_widget_set_opacity(m_image, alpha); }

void TruncatingTextAndImageCellWidget::setStringValue(const std::string& title)
{
    // An unchanged title costs neither a layout pass nor a redraw.
    if (title == m_cell.stringValue())
        return;
    m_cell.setStringValue(title);
    // The natural width follows the text, so a new size is requested. The redraw is asked for as
    // well, because the size may turn out the same.
    gtk_widget_queue_resize(m_box);
    gtk_widget_queue_draw(m_label);
}

void TruncatingTextAndImageCellWidget::addProgressIndicator()
{
    // Calling this twice replaces the spinner, so there is one at most.
    removeProgressIndicator();
    m_spinner = gtk_spinner_new();
    gtk_spinner_start(GTK_SPINNER(m_spinner));
    gtk_widget_insert_after(m_spinner, m_box, m_image);
    // The spinner takes the image's place: the layout passes over hidden children.
    gtk_widget_set_visible(m_image, FALSE);
}

void TruncatingTextAndImageCellWidget::removeProgressIndicator()
{
    if (!m_spinner)
        return;
    // Leaving the box drops the reference that keeps the spinner alive, so the pointer is cleared
    // at once; the layout reads it.
    gtk_widget_unparent(m_spinner);
    m_spinner = nullptr;
    gtk_widget_set_visible(m_image, TRUE);
}

void TruncatingTextAndImageCellWidget::drawLabel(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data)
{
    auto* self = static_cast<TruncatingTextAndImageCellWidget*>(data);
    // The drawing area is the label area: the available width drops the fraction and the gutter.
    const int available = width - int(std::trunc(self->m_cell.rightGutter()));
    // Measured with the drawing area's own font, so the shortened text matches what is drawn. The
    // result is kept in m_drawn.
    self->m_drawn = self->m_cell.truncatedLabel(available, TextMeasure::measureForWidget(GTK_WIDGET(area)));
    drawText(GTK_WIDGET(area), cr, self->m_drawn, 0, height, -1);
}

// TruncatingTextFieldCellWidget

TruncatingTextFieldCellWidget::TruncatingTextFieldCellWidget(int truncationPosition) : m_cell(truncationPosition)
{
    m_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    g_object_ref_sink(m_box);
    g_object_set_data(G_OBJECT(m_box), kTruncatingFieldKey, this);
    m_area = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(m_area), draw, this, nullptr);
    gtk_box_append(GTK_BOX(m_box), m_area);
    // As wide as its parent gives it (the text is truncated to that); it asks
    // for its whole text's width, as a label would, and for an ellipsis at least.
    gtk_widget_set_hexpand(m_box, TRUE);
    // Sizes the box itself so that it can become narrower than its text. The height is one line.
    GtkLayoutManager* layout = gtk_custom_layout_new(
        nullptr,
        [](GtkWidget* w, GtkOrientation o, int, int* min, int* nat, int*, int*) {
            // Null once the cell has gone while its box lives on; the natural width then falls
            // back to the minimum.
            auto* self = static_cast<TruncatingTextFieldCellWidget*>(g_object_get_data(G_OBJECT(w), kTruncatingFieldKey));
            if (o == GTK_ORIENTATION_VERTICAL) {
                *min = *nat = lineHeightOf(w);
                return;
            }
            const StringUtils::WidthMeasure measure = TextMeasure::measureForWidget(w);
            // Counted on both sides. With an inset total of 4, an ellipsis of 10 and a text of 80,
            // the minimum is 14 and the natural width 84; an empty text still asks for 14, because
            // the natural width may not be below the minimum.
            const double inset = 2 * TruncatingTextFieldCell::kTextInset;
            *min = int(std::ceil(measure("\u2026") + inset));
            *nat = std::max(*min, self ? int(std::ceil(measure(self->m_cell.stringValue()) + inset)) : 0);
        },
        [](GtkWidget* w, int width, int height, int) {
            // The drawing area is the only child and fills the whole box.
            if (GtkWidget* area = gtk_widget_get_first_child(w)) {
                int m = 0, n = 0;
                gtk_widget_measure(area, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
                const GtkAllocation a{0, 0, width, height};
                gtk_widget_size_allocate(area, &a, -1);
            }
        });
    gtk_widget_set_layout_manager(m_box, layout);
}

TruncatingTextFieldCellWidget::~TruncatingTextFieldCellWidget()
{
    // The box may stay in its parent after the cell has gone, so the draw function, which holds a
    // pointer to this cell, has to be taken away first.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(m_area), nullptr, nullptr, nullptr);
    g_object_set_data(G_OBJECT(m_box), kTruncatingFieldKey, nullptr);
    g_object_unref(m_box);
}

void TruncatingTextFieldCellWidget::setTruncationPosition(int position)
{
    m_cell.setTruncationPosition(position);
    // The requested width does not depend on where the text is cut, so a redraw is enough.
    gtk_widget_queue_draw(m_area);
}

void TruncatingTextFieldCellWidget::setStringValue(const std::string& s)
{
    if (s == m_cell.stringValue())
        return;
    m_cell.setStringValue(s);
    gtk_widget_queue_resize(m_box);
    gtk_widget_queue_draw(m_area);
}

void TruncatingTextFieldCellWidget::draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data)
{
    auto* self = static_cast<TruncatingTextFieldCellWidget*>(data);
    // Shortens the text anew at each draw, for the width of the moment, so widening the cell
    // brings back more of it without a call from outside.
    self->m_drawn = self->m_cell.truncatedStringForRect(Rect(0, 0, width, height), TextMeasure::measureForWidget(GTK_WIDGET(area)));
    drawText(GTK_WIDGET(area), cr, self->m_drawn, TruncatingTextFieldCell::kTextInset, height, 0);
}

} // namespace orvane
