/*
 * Builds one row of the download list from GTK widgets and keeps it in step with its entry. Data
 * comes down from the entry through the update methods, while clicks go up to it through
 * `pressed`, and a finished file can be dragged out by its icon. Row and entry point at each
 * other: the constructor registers the row once its widgets exist, the destructor takes that back,
 * and the entry can detach first, which leaves `mController` null. Code that runs after
 * construction therefore checks that pointer before using it.
 */
#include "web/downloads/ui/ProgressView.h"

#include "platform/Resources.h"
#include "web/downloads/ui/ProgressDialog.h"

#include <gio/gio.h>

namespace orvane {

ProgressView::ProgressView(ProgressViewController* controller, ProgressDialog* dialog)
    : mController(controller)
    , mDialog(dialog)
{
    mRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    // Turns the floating reference of a new widget into one this object owns. The row then
    // outlives its removal from the column, until the destructor gives the reference back.
    g_object_ref_sink(mRow);
    gtk_widget_add_css_class(mRow, "orvane-download-row");
    gtk_widget_set_name(mRow, "download-row");
    // As wide as the column of rows.
    gtk_widget_set_hexpand(mRow, TRUE);
    mIcon = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(mIcon), 32);
    gtk_widget_set_valign(mIcon, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(mRow), mIcon);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
    gtk_widget_set_hexpand(column, TRUE);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    mName = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(mName), 0);
    gtk_label_set_ellipsize(GTK_LABEL(mName), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_add_css_class(mName, "heading");
    mProgressBar = gtk_progress_bar_new();
    mStatus = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(mStatus), 0);
    gtk_label_set_ellipsize(GTK_LABEL(mStatus), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(mStatus, "dim-label");
    mTimeLeft = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(mTimeLeft), 1);
    gtk_widget_add_css_class(mTimeLeft, "dim-label");
    GtkWidget* statusLine = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_hexpand(mStatus, TRUE);
    gtk_box_append(GTK_BOX(statusLine), mStatus);
    gtk_box_append(GTK_BOX(statusLine), mTimeLeft);
    gtk_box_append(GTK_BOX(column), mName);
    gtk_box_append(GTK_BOX(column), mProgressBar);
    gtk_box_append(GTK_BOX(column), statusLine);
    gtk_box_append(GTK_BOX(mRow), column);

    GtkGesture* click = gtk_gesture_click_new();
    // Button 0 makes the gesture report every mouse button; `pressed` sorts out primary and
    // secondary itself.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int n, double x, double y, gpointer p) {
        GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g));
        unsigned button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
        static_cast<ProgressView*>(p)->pressed(n, x, y, state, button);
    }), this);
    gtk_widget_add_controller(mRow, GTK_EVENT_CONTROLLER(click));

    // The icon of a finished download drags its file out; a move removes the entry.
    GtkDragSource* drag = gtk_drag_source_new();
    gtk_drag_source_set_actions(drag, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    // Runs before a drag starts, and a null return refuses it. The entry must be inactive and hold
    // a path to a file it believes exists.
    g_signal_connect(drag, "prepare", G_CALLBACK(+[](GtkDragSource*, double, double, gpointer p) -> GdkContentProvider* {
        auto* self = static_cast<ProgressView*>(p);
        ProgressViewController* c = self->mController;
        if (!c || c->isActive() || !c->fileExists() || c->destinationPath().empty())
            return nullptr;
        // The entry's own flag may lag behind the disk, so the path is tested once more at the
        // moment of the drag.
        if (!g_file_test(c->destinationPath().c_str(), G_FILE_TEST_EXISTS))
            return nullptr;
        GFile* file = g_file_new_for_path(c->destinationPath().c_str());
        // The provider takes its own reference to the file object, so the local one is dropped
        // right after.
        GdkContentProvider* provider = gdk_content_provider_new_typed(G_TYPE_FILE, file);
        g_object_unref(file);
        return provider;
    }), this);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkDragSource* source, GdkDrag*, gpointer p) {
        auto* self = static_cast<ProgressView*>(p);
        GdkPaintable* icon = gtk_widget_paintable_new(self->mIcon);
        gtk_drag_source_set_icon(source, icon, 0, 0);
        g_object_unref(icon);
    }), this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkDragSource*, GdkDrag*, gboolean deleteData, gpointer p) {
        auto* self = static_cast<ProgressView*>(p);
        // `deleteData` is true when the drop was a move, so a copy leaves the entry in the list.
        if (deleteData && self->mController) {
            self->mController->checkFileExists();
            // Removing the entry destroys this row: leave that to the main loop.
            std::uint32_t id = self->mController->uniqueIdentifier();
            ProgressDlgController* list = &self->mDialog->controller();
            // The idle call carries the list and the entry's number, not the entry or this row,
            // because both may be gone when it runs. It first checks that the shared controller is
            // still the same one, then looks the number up again and does nothing if it is not
            // found.
            g_idle_add_once(+[](gpointer data) {
                auto* pair = static_cast<std::pair<ProgressDlgController*, std::uint32_t>*>(data);
                if (ProgressDlgController::existingSharedDownloadController() == pair->first)
                    if (auto* entry = pair->first->downloadWithIdentifier(pair->second))
                        entry->remove();
                delete pair;
            }, new std::pair<ProgressDlgController*, std::uint32_t>(list, id));
        }
    }), this);
    gtk_widget_add_controller(mIcon, GTK_EVENT_CONTROLLER(drag));

    // Sets which parts are visible before the entry learns of the row. Registration comes last,
    // since the entry can call the update methods from then on and they need all the labels made
    // above.
    stateChanged();
    mController->setRow(this);
}

ProgressView::~ProgressView()
{
    // Clears the link only if the entry still points here; if another row has already registered
    // with it, that newer link must stay.
    if (mController && mController->row() == this)
        mController->setRow(nullptr);
    if (gtk_widget_get_parent(mRow))
        gtk_widget_unparent(mRow);
    g_object_unref(mRow);
}

void ProgressView::pressed(int count, double x, double y, GdkModifierType state, unsigned button)
{
    if (!mController)
        return;
    if (button == GDK_BUTTON_SECONDARY) {
        // The menu acts on the row under the pointer.
        if (!mController->isSelected())
            mController->updateSelectionWithBehavior(0);
        mDialog->showContextMenu(this, x, y);
        return;
    }
    if (button != GDK_BUTTON_PRIMARY)
        return;
    // Behaviour 0 is a plain click, 1 goes with Control and 2 with Shift. Control wins when both
    // are held.
    int behavior = (state & GDK_CONTROL_MASK) ? 1 : (state & GDK_SHIFT_MASK) ? 2 : 0;
    ProgressViewController* controller = mController; // the row may go while it acts
    controller->updateSelectionWithBehavior(behavior);
    // Exactly two, so a third quick click does not open the files again. The selection was updated
    // just above, so the opening acts on the new selection.
    if (count == 2)
        controller->openSelectedDownloads();
}

void ProgressView::updateFilename(const std::string& text)
{
    if (text != gtk_label_get_text(GTK_LABEL(mName)))
        gtk_label_set_text(GTK_LABEL(mName), text.c_str());
}

void ProgressView::updateStatus(const std::string& text)
{
    if (text != gtk_label_get_text(GTK_LABEL(mStatus)))
        gtk_label_set_text(GTK_LABEL(mStatus), text.c_str());
}

void ProgressView::updateTimeRemaining(const std::string& text)
{
    if (text != gtk_label_get_text(GTK_LABEL(mTimeLeft)))
        gtk_label_set_text(GTK_LABEL(mTimeLeft), text.c_str());
}

void ProgressView::updateFileIcon(const std::string& path)
{
    // `mIconSet` tells the first call from a repeated one: `mIconPath` starts out empty, so
    // without the flag a first call with an empty path would leave the row with no icon.
    if (mIconSet && path == mIconPath)
        return;
    mIconSet = true;
    mIconPath = path;
    if (path.empty()) {
        if (auto resource = Resources::resourcePath("unknown_file_icon.png"))
            gtk_image_set_from_resource(GTK_IMAGE(mIcon), resource->c_str());
        return;
    }
    // Only the name is given, no file contents, so the icon can be chosen before the file exists
    // on disk.
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    GIcon* icon = g_content_type_get_icon(type);
    gtk_image_set_from_gicon(GTK_IMAGE(mIcon), icon);
    g_object_unref(icon);
    g_free(type);
}

void ProgressView::updateProgress(std::int64_t value, std::int64_t maximum)
{
    // With no known size there is no fraction to show, so each call moves the bar's pulse one
    // step.
    if (maximum < 1) {
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(mProgressBar));
        return;
    }
    // Clamped to 0..1: 50 of 200 gives 0.25, a value of -5 gives 0, and 150 of 100 gives 1.0.
    double fraction = double(std::max<std::int64_t>(0, value)) / double(maximum);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(mProgressBar), std::min(1.0, fraction));
}

void ProgressView::updateToolTip(const std::string& text) { gtk_widget_set_tooltip_text(mRow, text.empty() ? nullptr : text.c_str()); }

void ProgressView::selectionChanged()
{
    if (mController && mController->isSelected())
        gtk_widget_add_css_class(mRow, "selected");
    else
        gtk_widget_remove_css_class(mRow, "selected");
}

// A paused or finished entry hides both the bar and the time left, as does a detached row. The
// selection mark is refreshed as well, so one call brings a new row fully up to date.
void ProgressView::stateChanged()
{
    bool running = mController && mController->isActive() && !mController->isPaused();
    gtk_widget_set_visible(mProgressBar, running);
    gtk_widget_set_visible(mTimeLeft, running);
    selectionChanged();
}

std::string ProgressView::statusLabelText() const { return gtk_label_get_text(GTK_LABEL(mStatus)); }

// Reads the bar's own visible flag, so it answers the same while the window is hidden.
bool ProgressView::showsProgressBar() const { return gtk_widget_get_visible(mProgressBar); }

double ProgressView::progressFraction() const { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(mProgressBar)); }

} // namespace orvane
