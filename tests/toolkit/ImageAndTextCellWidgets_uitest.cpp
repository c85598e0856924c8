// The image-and-text cells in real windows: the draggable button pressed with
// the real pointer through the X server (click, drag away, click-hold, middle
// click inside and outside), the tab label and the truncating text field as
// drawn at their widths, and the list cell's image, text and editing frames.

#include "platform/RunLoop.h"
#include "support/RealPointer.h"
#include "toolkit/ui/ImageAndTextCellWidgets.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

using namespace orvane;

namespace {

// Declare it after the cell it shows: locals are destroyed in reverse order, so the window lets go
// of the widget while the cell object still exists.
struct TestWindow {
    GtkWidget* window = gtk_window_new();
    explicit TestWindow(GtkWidget* child, int width = 300, int height = 120)
    {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // Start alignment keeps the child at its requested size. The default fill would stretch a
        // 120-wide button across the 300-wide window, and a pointer at x = 200 would then still be
        // inside it.
        gtk_widget_set_halign(child, GTK_ALIGN_START);
        gtk_widget_set_valign(child, GTK_ALIGN_START);
        gtk_box_append(GTK_BOX(box), child);
        gtk_window_set_child(GTK_WINDOW(window), box);
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        gtk_window_present(GTK_WINDOW(window));
        // A widget has no width before its first allocation, so pointer positions and bounds mean
        // nothing until then. The result is dropped: after 5 seconds the test goes on, and its own
        // checks fail.
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(child) && gtk_widget_get_width(child) > 0; }, 5);
    }
    ~TestWindow()
    {
        // Taking the box out first releases the child from the window; the toplevel itself has to
        // be destroyed explicitly because GTK holds a reference to it.
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
        gtk_window_destroy(GTK_WINDOW(window));
    }
};

Display* xDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Presses or releases a pointer button where the pointer is.
void button(unsigned number, bool down)
{
    // The last argument is a delay, and CurrentTime is 0, so the event is sent at once. XSync then
    // waits until the server has handled it; otherwise the request could sit in Xlib's output
    // buffer. False keeps the events already queued for GDK.
    XTestFakeButtonEvent(xDisplay(), number, down ? True : False, CurrentTime);
    XSync(xDisplay(), False);
}

// Fills all four channels of each pixel with 200 and returns a reference that the caller must
// drop. g_bytes_new copies the vector, so the pixels outlive this function; a row is w * 4 bytes,
// 64 for a width of 16.
GdkTexture* solidTexture(int w, int h)
{
    std::vector<guchar> px(std::size_t(w * h * 4), 200);
    GBytes* bytes = g_bytes_new(px.data(), px.size());
    GdkTexture* t = gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, bytes, gsize(w * 4));
    g_bytes_unref(bytes);
    return t;
}

// The widget's box (without its margins) in `in`.
Rect boundsOf(GtkWidget* w, GtkWidget* in)
{
    // Without a common ancestor there are no bounds, and the origin of -1 makes a comparison with
    // an expected edge such as 3 or 19 fail.
    graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    if (!gtk_widget_compute_bounds(w, in, &r))
        return Rect(-1, -1, 0, 0);
    return Rect(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

} // namespace

// One cell goes through all the presses in turn, so the counters add up: clicks stays at 1 through
// the drag, the holds and the middle clicks, then rises to 2 by keyboard and to 3 by the last real
// click.
TEST(DraggableImageAndTextCellWidget, RealPressesClickDragAndClickHold)
{
    ASSERT_TRUE(test::RealPointer::available());
    DraggableImageAndTextCellWidget cell("Folder");
    cell.setDraggable(true);
    // Half a second is long enough for the quick presses to finish first and well inside the
    // 3-second waits of the held ones.
    cell.setClickHoldTimeout(0.5f);
    int clicks = 0, holds = 0, drags = 0, middles = 0;
    cell.setAction([&] { ++clicks; });
    cell.setDragStarted([&] { ++drags; });
    cell.setMiddleClickAction([&] { ++middles; });
    gtk_widget_set_size_request(cell.widget(), 120, 40);
    TestWindow w(cell.widget());
    GtkWidget* b = cell.widget();

    // A press released at once clicks.
    ASSERT_TRUE(test::RealPointer::moveTo(b, 20, 20));
    button(1, true);
    // Waiting for the highlight proves that the press has reached the cell before the release is
    // sent.
    EXPECT_TRUE(RunLoop::runUntil([&] { return cell.isHighlighted(); }, 2)) << "pressed";
    button(1, false);
    EXPECT_TRUE(RunLoop::runUntil([&] { return clicks == 1; }, 2));
    EXPECT_FALSE(cell.isHighlighted());
    EXPECT_FALSE(cell.lastClickHoldTimedOut());

    // A press that moves more than 4 points starts a drag and sends nothing.
    ASSERT_TRUE(test::RealPointer::moveTo(b, 20, 20));
    button(1, true);
    // The press has to be handled at x = 20 before the pointer moves, since the distance is
    // counted from there: 27 - 20 = 7, more than 4.
    RunLoop::runFor(0.05);
    ASSERT_TRUE(test::RealPointer::moveTo(b, 27, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return drags == 1; }, 2));
    button(1, false);
    // Proving that nothing was sent takes a short wait, so that a stray click would have arrived
    // before the count is checked.
    RunLoop::runFor(0.1);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(cell.lastClickHoldTimedOut());

    // Held without a click-hold action: the timeout passes, and the release sends nothing.
    ASSERT_TRUE(test::RealPointer::moveTo(b, 20, 20));
    button(1, true);
    // No click-hold action is set yet, so the flag is the one visible sign that the deadline has
    // passed.
    EXPECT_TRUE(RunLoop::runUntil([&] { return cell.lastClickHoldTimedOut(); }, 3));
    button(1, false);
    RunLoop::runFor(0.1);
    EXPECT_EQ(clicks, 1);

    // Held within 4 points with a click-hold action: it fires before any release.
    cell.setClickHoldAction([&] { ++holds; });
    ASSERT_TRUE(test::RealPointer::moveTo(b, 20, 20));
    button(1, true);
    RunLoop::runFor(0.05);
    // The offsets are 3 across and 2 down, both inside the limit, so the press goes on being
    // tracked and the first deadline still counts.
    ASSERT_TRUE(test::RealPointer::moveTo(b, 23, 22));
    // The button is still down here, so the action can only have come from the timeout.
    EXPECT_TRUE(RunLoop::runUntil([&] { return holds == 1; }, 3));
    EXPECT_TRUE(cell.lastClickHoldTimedOut());
    button(1, false);
    RunLoop::runFor(0.1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(drags, 1);

    // Middle button: released inside sends its action; dragged out and released, nothing.
    ASSERT_TRUE(test::RealPointer::moveTo(b, 20, 20));
    button(2, true);
    EXPECT_TRUE(RunLoop::runUntil([&] { return cell.isHighlighted(); }, 2));
    button(2, false);
    EXPECT_TRUE(RunLoop::runUntil([&] { return middles == 1; }, 2));
    // The pointer has not moved since the first middle click, so this press starts inside again at
    // (20, 20).
    button(2, true);
    RunLoop::runUntil([&] { return cell.isHighlighted(); }, 2);
    // The cell is 120 wide, so x = 200 lies outside it but still within the 300-wide window. The
    // held button keeps the motion coming to the cell.
    ASSERT_TRUE(test::RealPointer::moveTo(b, 200, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !cell.isHighlighted(); }, 2)) << "outside: no highlight";
    ASSERT_TRUE(test::RealPointer::moveTo(b, 30, 20));
    EXPECT_TRUE(RunLoop::runUntil([&] { return cell.isHighlighted(); }, 2)) << "back inside";
    ASSERT_TRUE(test::RealPointer::moveTo(b, 200, 20));
    RunLoop::runUntil([&] { return !cell.isHighlighted(); }, 2);
    button(2, false);
    // The release came outside, so middles must still be 1 after a moment in which a late action
    // could have run.
    RunLoop::runFor(0.2);
    EXPECT_EQ(middles, 1);
    EXPECT_EQ(clicks, 1);

    // Keyboard activation still clicks a draggable cell.
    gtk_widget_activate(b);
    EXPECT_TRUE(RunLoop::runUntil([&] { return clicks == 2; }, 2));

    // A cell that does not track presses clicks as a button does.
    cell.setDraggable(false);
    ASSERT_TRUE(test::RealPointer::click(b, 20, 20, 1));
    EXPECT_TRUE(RunLoop::runUntil([&] { return clicks == 3; }, 2));
    // The count has already reached 3; the extra wait would show a second click if both the button
    // and the cell's own tracking answered the same press.
    RunLoop::runFor(0.2);
    EXPECT_EQ(clicks, 3) << "once";
}

// Follows one cell through an edit that is committed without an image and one that is cancelled
// with an image, comparing real widget positions with the frames the cell computes.
TEST(ImageAndTextCellWidget, ImageTextAndEditingFrames)
{
    ImageAndTextCellWidget cell;
    cell.setText("Bookmarks Bar");
    gtk_widget_set_size_request(cell.widget(), 200, 24);
    TestWindow w(cell.widget());
    // Without an image the text starts at the left edge; editing keeps a 3-point strip.
    RunLoop::runUntil([&] { return gtk_widget_get_width(cell.widget()) == 200; }, 3);
    cell.beginEditing();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(cell.editor()) && gtk_widget_get_width(cell.editor()) > 0; }, 3));
    // The editor can be mapped before it reaches its final place. This wait lets it settle, and
    // the checks below report the actual number if it does not.
    RunLoop::runUntil([&] { return boundsOf(cell.editor(), cell.widget()).minX() == 3; }, 2);
    EXPECT_EQ(boundsOf(cell.editor(), cell.widget()).minX(), 3);
    EXPECT_EQ(boundsOf(cell.editor(), cell.widget()).minY(), 1) << "one point lower";
    int start = -1, end = -1;
    // The bounds count characters: "Bookmarks Bar" has 9 + 1 + 3 = 13, so 0 to 13 is all of it.
    gtk_editable_get_selection_bounds(GTK_EDITABLE(cell.editor()), &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 13) << "the whole text selected";
    std::string ended;
    cell.setEditEnded([&](const std::string& t) { ended = t; });
    gtk_editable_set_text(GTK_EDITABLE(cell.editor()), "Favourites");
    // Emits the signal that Enter would cause. Emission is synchronous, so the callback has run
    // and the text is stored when the next line checks them.
    g_signal_emit_by_name(cell.editor(), "activate");
    EXPECT_EQ(ended, "Favourites");
    EXPECT_EQ(cell.text(), "Favourites");
    EXPECT_FALSE(cell.isEditing());

    // With a 16-point image: the image 3 points in, the editor after it.
    GdkTexture* image = solidTexture(16, 16);
    cell.setImage(GDK_PAINTABLE(image));
    g_object_unref(image);
    cell.beginEditing();
    // The editor begins after the 3-point strip and the image: 3 + 16 = 19.
    RunLoop::runUntil([&] { return boundsOf(cell.editor(), cell.widget()).minX() == 19; }, 3);
    GtkWidget* picture = gtk_widget_get_first_child(cell.widget());
    // Compares the picture's real place with the model's answer for the same 200 by 24 frame: 3
    // across, (24 - 16) / 2 = 4 down, 16 square.
    EXPECT_EQ(boundsOf(picture, cell.widget()), cell.cell().imageFrameForCellFrame(Rect(0, 0, 200, 24)));
    EXPECT_EQ(boundsOf(cell.editor(), cell.widget()).minX(), 19);
    cell.cancelEditing();
    EXPECT_EQ(cell.text(), "Favourites");
}

// Checks a long title, then the spinner in place of the image, then a short title, all on one
// label whose width stays at 150.
TEST(TruncatingTextAndImageCellWidget, TabLabelTruncatesToItsWidthAndShowsASpinner)
{
    TruncatingTextAndImageCellWidget label;
    label.setStringValue("A page title far too long for the little tab that shows it");
    GdkTexture* icon = solidTexture(16, 16);
    label.setImage(GDK_PAINTABLE(icon));
    label.setImageAlpha(1);
    g_object_unref(icon);
    gtk_widget_set_size_request(label.widget(), 150, -1);
    gtk_widget_set_hexpand(label.widget(), FALSE);
    TestWindow w(label.widget(), 150);
    // The label is cut to a width known only after layout, so there is nothing to inspect until a
    // drawn string appears.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !label.drawnLabel().empty(); }, 5));
    const std::string drawn = label.drawnLabel();
    ASSERT_FALSE(drawn.empty());
    // The ellipsis takes 3 bytes in UTF-8, so it is the last 3 bytes of the string, not the last
    // one.
    EXPECT_EQ(drawn.substr(drawn.size() - 3), "\u2026") << drawn;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(drawn.rfind("A page", 0), 0u) << "truncated at the end";
    // The cell remembers the width it last truncated for; it has to be the width the label area
    // really received.
    const int width = label.cell().labelStringWidth();
    EXPECT_EQ(width, gtk_widget_get_width(label.labelArea()));
    // The image square is as high as the label, at its left.
    const Rect image = label.imageFrame();
    EXPECT_EQ(image.minX(), 0);
    EXPECT_EQ(image.width(), gtk_widget_get_height(label.widget()));
    EXPECT_EQ(boundsOf(label.labelArea(), label.widget()).minX(), image.width() + 2) << "2 points between image and label";

    label.addProgressIndicator();
    ASSERT_TRUE(label.showsProgressIndicator());
    // The spinner is expected directly after the first child. A change in the order of the
    // children breaks this lookup.
    GtkWidget* spinner = gtk_widget_get_next_sibling(gtk_widget_get_first_child(label.widget()));
    ASSERT_TRUE(GTK_IS_SPINNER(spinner));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_width(spinner) > 0; }, 5));
    EXPECT_EQ(gtk_widget_get_width(spinner), int(image.width())) << "the spinner takes the image's place";
    // Showing the spinner must not move the image's frame or shorten the title, as both share one
    // layout.
    EXPECT_EQ(label.imageFrame(), image);
    EXPECT_EQ(label.drawnLabel(), drawn);
    label.removeProgressIndicator();
    EXPECT_FALSE(label.showsProgressIndicator());

    label.setStringValue("News");
    EXPECT_TRUE(RunLoop::runUntil([&] { return label.drawnLabel() == "News"; }, 5)) << label.drawnLabel();
}

// Draws the same path with the ellipsis at the start (0), in the middle (1) and at the end (2),
// using a new field and window for each position.
TEST(TruncatingTextFieldCellWidget, DrawsTruncatedAndAnswersTheWholeText)
{
    const std::string text = "/home/someone/Downloads/a-file-with-a-rather-long-name.tar.gz";
    for (int position : {0, 1, 2}) {
        SCOPED_TRACE(position);
        TruncatingTextFieldCellWidget field(position);
        field.setStringValue(text);
        gtk_widget_set_size_request(field.widget(), 140, -1);
        TestWindow w(field.widget(), 140);
        ASSERT_TRUE(RunLoop::runUntil([&] { return !field.drawnString().empty(); }, 5));
        const std::string drawn = field.drawnString();
        // This is a byte offset: 0 when the start is cut, size - 3 when the end is cut, and
        // something between the two for the middle.
        const std::size_t ellipsis = drawn.find("\u2026");
        ASSERT_NE(ellipsis, std::string::npos) << drawn;
        if (position == 0)
            EXPECT_EQ(ellipsis, 0u);
        else if (position == 2)
            EXPECT_EQ(ellipsis, drawn.size() - 3);
        else
            EXPECT_TRUE(ellipsis > 0 && ellipsis < drawn.size() - 3) << drawn;
        // Truncation affects the drawing alone; the stored string keeps its full length.
        EXPECT_EQ(field.stringValue(), text);
    }
}
