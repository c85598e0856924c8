/*
 * Lays out and paints a bubble around one view, carried by a popover attached to the parent
 * window's content. Setters store a value, clamped where it has limits, then either recompute the
 * layout or only queue a repaint. updateGeometry turns the view's size, the appearance, the point
 * and the side into mFrames, and from those sizes the canvas, places the view and positions the
 * popover. The draw callback later traces its outline from the same mFrames, so a change that
 * alters the frames has to pass through updateGeometry before the repaint. The geometry helpers
 * count y upward while GTK and cairo count it downward, so values are flipped wherever the two
 * meet.
 */
#include "toolkit/ui/RQAttachedWindow.h"

#include "platform/Menu.h"
#include "toolkit/ui/ViewExtras.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace G = AttachedWindowGeometry;

namespace {

// The popover draws nothing of its own: the bubble is ours.
void installStyle()
{
    // Padding and margin go to zero because the offsets in updateGeometry are worked out from the
    // canvas size alone; theme spacing would push the arrow's tip off the point.
    ViewExtras::addApplicationStyle(
        "popover.attached-bubble, popover.attached-bubble > contents {"
        " background: none; border: none; box-shadow: none; padding: 0; margin: 0; }");
}

// The parent's content widget, which carries the popover, and the parent's size.
GtkWidget* anchorOf(GtkWindow* window)
{
    // A window without a child carries the popover itself. updateGeometry compares this result
    // with the window to know whether the point has to be converted.
    GtkWidget* child = gtk_window_get_child(window);
    return child ? child : GTK_WIDGET(window);
}

} // namespace

std::unique_ptr<RQAttachedWindow> RQAttachedWindow::initWithView(GtkWidget* view, Point point, GtkWindow* parentWindow,
                                                                 int side, double distance)
{
    // Tested before the constructor runs, because it measures the view and reads the parent
    // without further checks.
    if (!view || !parentWindow)
        return nullptr;
    return std::unique_ptr<RQAttachedWindow>(new RQAttachedWindow(view, point, parentWindow, side, distance));
}

RQAttachedWindow::RQAttachedWindow(GtkWidget* view, Point point, GtkWindow* parentWindow, int side, double distance)
    : mView(view), mParentWindow(parentWindow), mPoint(point), mSide(side), mDistance(distance)
{
    installStyle();
    mPopover = gtk_popover_new();
    gtk_widget_add_css_class(mPopover, "attached-bubble");
    gtk_popover_set_has_arrow(GTK_POPOVER(mPopover), FALSE);
    // An autohiding popover would grab input and close on a click elsewhere. Without it the bubble
    // stays until hide() is called, and the parent keeps receiving events.
    gtk_popover_set_autohide(GTK_POPOVER(mPopover), FALSE);
    gtk_widget_set_can_focus(mPopover, FALSE);
    // Applies to the whole popover, the view included, and multiplies with the colours' own alpha:
    // the default background of 0.75 ends up at about 0.71.
    gtk_widget_set_opacity(mPopover, 0.95);
    mOverlay = gtk_overlay_new();
    mCanvas = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(mCanvas), &RQAttachedWindow::draw, this, nullptr);
    // The canvas is the overlay's main child, so its size request decides the bubble's size; the
    // view added on top does not count towards it.
    gtk_overlay_set_child(GTK_OVERLAY(mOverlay), mCanvas);
    // With start alignment the view keeps its natural size and its margins alone place it. A
    // filling view would be stretched over the border and arrow.
    gtk_widget_set_halign(mView, GTK_ALIGN_START);
    gtk_widget_set_valign(mView, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(mOverlay), mView);
    gtk_popover_set_child(GTK_POPOVER(mPopover), mOverlay);
    gtk_widget_set_parent(mPopover, anchorOf(mParentWindow));

    int minimum = 0, width = 0, height = 0;
    gtk_widget_measure(mView, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &width, nullptr, nullptr);
    // Height is asked for the natural width just found, since a wrapping view's height depends on
    // its width.
    gtk_widget_measure(mView, GTK_ORIENTATION_VERTICAL, width, &minimum, &height, nullptr, nullptr);
    mViewSize = {double(width), double(height)};
    if (mSide == G::kAutomaticSide) {
        const double pw = gtk_widget_get_width(GTK_WIDGET(mParentWindow)), ph = gtk_widget_get_height(GTK_WIDGET(mParentWindow));
        const G::Rect bounds{0, 0, pw, ph};
        // The choice is stored over the automatic value, so the geometry below works with the
        // chosen side. The parent's own rectangle serves as both bounds, and y is flipped: in a
        // parent 600 high, a point at y 100 is passed as 500.
        mSide = G::bestSide(mViewSize, mAppearance, {mPoint.x, ph - mPoint.y}, mDistance, bounds, bounds);
    }
    updateGeometry();
    updateBackground();
}

RQAttachedWindow::~RQAttachedWindow()
{
    // A widget attached with gtk_widget_set_parent has to be detached by hand. This drops the
    // parent's reference, and the overlay and canvas go with the popover.
    if (mPopover)
        gtk_widget_unparent(mPopover);
}

void RQAttachedWindow::show() { gtk_popover_popup(GTK_POPOVER(mPopover)); }

void RQAttachedWindow::hide() { gtk_popover_popdown(GTK_POPOVER(mPopover)); }

bool RQAttachedWindow::isVisible() const { return gtk_widget_get_visible(mPopover); }

void RQAttachedWindow::setPoint(Point point, int side)
{
    // Both values are stored before the layout runs, as updateGeometry reads them from the
    // members.
    mPoint = point;
    mSide = side;
    updateGeometry();
    updateBackground();
}

void RQAttachedWindow::viewSizeChanged()
{
    int minimum = 0, width = 0, height = 0;
    gtk_widget_measure(mView, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &width, nullptr, nullptr);
    gtk_widget_measure(mView, GTK_ORIENTATION_VERTICAL, width, &minimum, &height, nullptr, nullptr);
    mViewSize = {double(width), double(height)};
    redisplay();
}

void RQAttachedWindow::updateGeometry()
{
    // Read anew on each call, because flipping the point depends on the parent's current height.
    const double ph = gtk_widget_get_height(GTK_WIDGET(mParentWindow));
    mFrames = G::frames(mViewSize, mAppearance, {mPoint.x, ph - mPoint.y}, mSide, mDistance);
    const double w = mFrames.window.width, h = mFrames.window.height;
    // Rounded up so that a fractional size such as 100.4 gets 101 pixels and the outline's far
    // edge is not cut off.
    gtk_widget_set_size_request(mCanvas, int(std::ceil(w)), int(std::ceil(h)));
    // The view's place, measured from the top-left.
    gtk_widget_set_margin_start(mView, int(mFrames.view.x));
    // The view's y counts from the bubble's bottom, the margin from its top. With a bubble 120
    // high and a view at y 10 that is 80 high, the margin is 120 - 10 - 80 = 30.
    gtk_widget_set_margin_top(mView, int(h - mFrames.view.y - mFrames.view.height));

    // Where the popover goes: on the side's edge of the point, shifted along that
    // edge for the variants so that the arrow's tip meets the point.
    double x = mPoint.x, y = mPoint.y;
    if (GtkWidget* anchor = anchorOf(mParentWindow); anchor != GTK_WIDGET(mParentWindow)) {
        // The popover reads its target rectangle in the coordinates of the widget it is attached
        // to, which may sit lower than the window's top, below a title bar for instance. If the
        // conversion fails, the window coordinates are used as they are.
        graphene_point_t in{float(mPoint.x), float(mPoint.y)}, out;
        if (gtk_widget_compute_point(GTK_WIDGET(mParentWindow), anchor, &in, &out)) {
            x = out.x;
            y = out.y;
        }
    }
    const GdkRectangle at{int(x), int(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(mPopover), &at);
    const double i = G::arrowInset(mAppearance), d = mDistance;
    GtkPositionType position = GTK_POS_BOTTOM;
    int dx = 0, dy = 0;
    // GTK centres the popover on the point along the chosen edge, so the plain sides only need the
    // distance. The variants also shift by half the length less the arrow's inset: with h 100 and
    // inset 20, side 4 moves up by 30, which leaves the point 20 above the bubble's bottom edge,
    // and side 5 moves down by 30, which leaves it 20 below the top.
    switch (mSide) {
    case 0: position = GTK_POS_LEFT; dx = int(-d); break;
    case 4: position = GTK_POS_LEFT; dx = int(-d); dy = int(-(h / 2 - i)); break;
    case 5: position = GTK_POS_LEFT; dx = int(-d); dy = int(h / 2 - i); break;
    case 2: position = GTK_POS_RIGHT; dx = int(d); break;
    case 6: position = GTK_POS_RIGHT; dx = int(d); dy = int(-(h / 2 - i)); break;
    case 7: position = GTK_POS_RIGHT; dx = int(d); dy = int(h / 2 - i); break;
    case 3: position = GTK_POS_TOP; dy = int(-d); break;
    case 8: position = GTK_POS_TOP; dy = int(-d); dx = int(-(w / 2 - i)); break;
    case 9: position = GTK_POS_TOP; dy = int(-d); dx = int(w / 2 - i); break;
    case 1: position = GTK_POS_BOTTOM; dy = int(d); break;
    case 10: position = GTK_POS_BOTTOM; dy = int(d); dx = int(-(w / 2 - i)); break;
    case 11: position = GTK_POS_BOTTOM; dy = int(d); dx = int(w / 2 - i); break;
    default: break;
    }
    gtk_popover_set_position(GTK_POPOVER(mPopover), position);
    gtk_popover_set_offset(GTK_POPOVER(mPopover), dx, dy);
}

// Only marks the canvas; the drawing happens with a later frame, so several setters in a row cost
// one repaint.
void RQAttachedWindow::updateBackground() { gtk_widget_queue_draw(mCanvas); }

void RQAttachedWindow::redisplay()
{
    // A call that arrives while a layout is under way returns at once instead of starting a nested
    // one.
    if (mResizing)
        return;
    mResizing = true;
    updateGeometry();
    updateBackground();
    mResizing = false;
}

void RQAttachedWindow::draw(GtkDrawingArea*, cairo_t* cr, int, int height, gpointer data)
{
    auto* self = static_cast<RQAttachedWindow*>(data);
    const double h = height;
    // The outline is stated with y upward; the canvas has it downward.
    auto flip = [h](const G::Point& p) { return G::Point{p.x, h - p.y}; };
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    G::Point current;
    // Each operation starts where the last one ended, so `current` must follow the path; the arc
    // case takes the direction of its incoming edge from it.
    for (const G::PathOp& op : G::outline(self->mFrames.view, self->mAppearance, self->mSide)) {
        const G::Point p = flip(op.point);
        switch (op.kind) {
        case G::PathOp::Move:
            cairo_move_to(cr, p.x, p.y);
            current = p;
            break;
        case G::PathOp::Line:
            cairo_line_to(cr, p.x, p.y);
            current = p;
            break;
        case G::PathOp::ArcTo: {
            // A tangent arc of the radius through the corner, between its two edges.
            const G::Point towards = flip(op.towards);
            // A zero-length edge yields a zero vector, since dividing by its length would put NaN
            // into the path.
            auto unit = [](double dx, double dy) {
                const double l = std::hypot(dx, dy);
                return l > 0 ? G::Point{dx / l, dy / l} : G::Point{0, 0};
            };
            const G::Point in = unit(current.x - p.x, current.y - p.y), out = unit(towards.x - p.x, towards.y - p.y);
            const double r = op.radius;
            // This centre fits edges that meet at a right angle. For a corner at (0,0) reached
            // from (0,50) and leaving towards (50,0) with radius 10, the centre is (10,10) and the
            // arc runs from (0,10) to (10,0).
            const G::Point centre{p.x + (in.x + out.x) * r, p.y + (in.y + out.y) * r};
            const G::Point start{p.x + in.x * r, p.y + in.y * r}, end{p.x + out.x * r, p.y + out.y * r};
            cairo_line_to(cr, start.x, start.y);
            const double a1 = std::atan2(start.y - centre.y, start.x - centre.x);
            const double a2 = std::atan2(end.y - centre.y, end.x - centre.x);
            // cairo_arc runs through increasing angles, so the end must not be below the start. In
            // the example above a1 is pi and a2 is -pi/2, which becomes 3pi/2: a quarter turn.
            cairo_arc(cr, centre.x, centre.y, r, a1, a2 < a1 ? a2 + 2 * M_PI : a2);
            current = end;
            break;
        }
        case G::PathOp::Close:
            cairo_close_path(cr);
            break;
        }
    }
    cairo_save(cr);
    // The path is kept because the fill and the border stroke below use it again.
    cairo_clip_preserve(cr);
    cairo_surface_t* image = nullptr;
    if (GdkTexture* texture = self->mBackgroundImage.get()) {
        const int tw = gdk_texture_get_width(texture), th = gdk_texture_get_height(texture);
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
        cairo_surface_flush(image);
        // The texture's default download format has the same pixel layout as cairo's ARGB32, so
        // the pixels go straight into the surface. Cairo has to be flushed before its memory is
        // written directly and told afterwards that it changed.
        gdk_texture_download(texture, cairo_image_surface_get_data(image), gsize(cairo_image_surface_get_stride(image)));
        cairo_surface_mark_dirty(image);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
    } else {
        gdk_cairo_set_source_rgba(cr, &self->mBackground);
    }
    cairo_fill_preserve(cr);
    // Gives up only this function's reference; the pattern set as source holds its own until the
    // source is replaced.
    if (image)
        cairo_surface_destroy(image);
    if (self->mAppearance.borderWidth > 0) {
        // Twice the width, half of it outside the clip.
        cairo_set_line_width(cr, 2 * self->mAppearance.borderWidth);
        gdk_cairo_set_source_rgba(cr, &self->mBorderColor);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // cairo_restore brings back the clip and source but not the path, which is therefore cleared
    // separately.
    cairo_new_path(cr);
}

void RQAttachedWindow::setBackgroundColor(const GdkRGBA& color)
{
    if (gdk_rgba_equal(&color, &mBackground))
        return;
    mBackground = color;
    updateBackground();
}

void RQAttachedWindow::setBorderColor(const GdkRGBA& color)
{
    if (gdk_rgba_equal(&color, &mBorderColor))
        return;
    mBorderColor = color;
    updateBackground();
}

void RQAttachedWindow::setBorderWidth(double width)
{
    if (width == mAppearance.borderWidth)
        return;
    // The limit depends on the view margin in force now. As the test above compares the unclamped
    // argument, repeating an out-of-range width clamps and repaints again.
    mAppearance.borderWidth = G::clampBorderWidth(width, mAppearance.viewMargin);
    updateBackground();
}

void RQAttachedWindow::setViewMargin(double margin)
{
    if (margin == mAppearance.viewMargin)
        return;
    mAppearance.viewMargin = G::clampViewMargin(margin);
    // The radius limit depends on the margin, so the present radius is clamped again. That call
    // goes on to the arrow's base and ends in redisplay, which lays out the new margin.
    setCornerRadius(mAppearance.cornerRadius);
}

void RQAttachedWindow::setCornerRadius(double radius)
{
    // No test for an equal value here: setViewMargin passes the present radius on purpose, to have
    // it fitted to a new margin. The arrow's base follows because its limit depends on the radius.
    mAppearance.cornerRadius = G::clampCornerRadius(radius, mAppearance.viewMargin, mViewSize, mAppearance.arrowBaseWidth);
    setArrowBaseWidth(mAppearance.arrowBaseWidth);
}

void RQAttachedWindow::setArrowBaseWidth(double width)
{
    mAppearance.arrowBaseWidth = G::clampArrowBaseWidth(width, mAppearance.viewMargin, mViewSize, mAppearance.cornerRadius,
                                                        mAppearance.drawsRoundCornerBesideArrow);
    redisplay();
}

void RQAttachedWindow::setArrowHeight(double height)
{
    if (height == mAppearance.arrowHeight)
        return;
    mAppearance.arrowHeight = height;
    redisplay();
}

void RQAttachedWindow::setHasArrow(float hasArrow)
{
    // The fraction is cut off before the test, so 0.9 counts as no and 1.0 or 2.5 as yes.
    const bool value = int(hasArrow) != 0;
    if (value == mAppearance.hasArrow)
        return;
    mAppearance.hasArrow = value;
    updateBackground();
}

void RQAttachedWindow::setDrawsRoundCornerBesideArrow(float draws)
{
    const bool value = int(draws) != 0;
    if (value == mAppearance.drawsRoundCornerBesideArrow)
        return;
    mAppearance.drawsRoundCornerBesideArrow = value;
    redisplay();
}

void RQAttachedWindow::setBackgroundImage(GdkTexture* image)
{
    if (!image)
        return;
    mBackgroundImage = retainGRef(image);
    updateBackground();
}

bool RQAttachedWindow::validateMenuItem(MenuItem& item) const
{
    MenuTarget* target = ResponderChain::targetForAction(item.action());
    // An item whose action finds no target is reported as valid.
    return target ? target->validateMenuItem(item) : true;
}

void RQAttachedWindow::performClose()
{
    // Closes the parent window, not just the bubble; hide() is the call that takes only the bubble
    // away.
    if (mParentWindow)
        gtk_window_close(mParentWindow);
}

} // namespace orvane
