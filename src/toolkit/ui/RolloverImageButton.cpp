/*
 * Chooses which of three named images a frameless GTK button shows, from its pressed and enabled
 * state, the window's activation and the pointer's place. The signal handlers and most setters
 * record what changed and end in updateImage, which decides on hover, asks shownImage for the name
 * and touches the picture only if needed. Pointer state comes from crossing events on the button,
 * motion over the whole window and direct questions to the display, all kept in mPointerInside.
 * Window handlers exist only while the button is realized, and the destructor removes every
 * handler that carries `this`, since the widget can live on.
 */
#include "toolkit/ui/RolloverImageButton.h"

#include "toolkit/ButtonRules.h"
#include "toolkit/ui/ViewExtras.h"

namespace orvane {

RolloverImageButton::RolloverImageButton()
{
    mButton = gtk_button_new();
    // Turns the floating reference into an owned one, so the button stays valid before it is put
    // in a container and after it is taken out. The destructor gives it back.
    g_object_ref_sink(mButton);
    gtk_button_set_has_frame(GTK_BUTTON(mButton), FALSE);
    mPicture = gtk_image_new();
    gtk_button_set_child(GTK_BUTTON(mButton), mPicture);

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "enter", G_CALLBACK(+[](GtkEventControllerMotion*, double, double, gpointer self) {
        static_cast<RolloverImageButton*>(self)->pointerMoved(true);
    }), this);
    g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion*, gpointer self) {
        static_cast<RolloverImageButton*>(self)->pointerMoved(false);
    }), this);
    gtk_widget_add_controller(mButton, motion);
    // Pressed and released: the held image, then the one that suits the pointer.
    g_signal_connect(mButton, "state-flags-changed", G_CALLBACK(+[](GtkWidget*, GtkStateFlags, gpointer self) {
        static_cast<RolloverImageButton*>(self)->updateImage();
    }), this);
    // The window it lands in: follow that window's activation and the pointer in it.
    g_signal_connect(mButton, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
        auto* self = static_cast<RolloverImageButton*>(data);
        // The button has a root by the time it is realized. The pointer may already rest over it,
        // with no enter event to come, so the display is asked.
        GtkRoot* root = gtk_widget_get_root(w);
        self->watchWindow(root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
        self->mPointerInside = self->isMouseInside();
        self->updateImage();
    }), this);
    g_signal_connect(mButton, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* self = static_cast<RolloverImageButton*>(data);
        // Lets go of the window while the button is leaving it, so no handler is left there to
        // call back for a button that has moved elsewhere.
        self->watchWindow(nullptr);
        self->mPointerInside = false;
        self->updateImage();
    }), this);
}

void RolloverImageButton::watchWindow(GtkWindow* window)
{
    // The old window is always detached first, so moving between windows never leaves two sets of
    // handlers. Passing null only detaches.
    if (mWindow) {
        if (mActiveHandler)
            g_signal_handler_disconnect(mWindow, mActiveHandler);
        if (mWindowMotion)
            gtk_widget_remove_controller(GTK_WIDGET(mWindow), mWindowMotion);
    }
    mWindow = window;
    mActiveHandler = 0;
    mWindowMotion = nullptr;
    if (!window)
        return;
    mActiveHandler = g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer s) {
        static_cast<RolloverImageButton*>(s)->windowActiveChanged();
    }), this);
    // The pointer's place over the button, whatever GTK's crossing events say
    // (a button made insensitive under the pointer gets none when it comes back).
    mWindowMotion = gtk_event_controller_motion_new();
    // In the capture phase the window sees the motion before its children do, so none of them can
    // consume it first.
    gtk_event_controller_set_propagation_phase(mWindowMotion, GTK_PHASE_CAPTURE);
    g_signal_connect(mWindowMotion, "motion", G_CALLBACK(+[](GtkEventControllerMotion* m, double x, double y, gpointer s) {
        auto* self = static_cast<RolloverImageButton*>(s);
        graphene_point_t in = GRAPHENE_POINT_INIT(float(x), float(y));
        graphene_point_t out;
        GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(m));
        // The event's position is in window coordinates and is converted to the button's before
        // the test. An unmapped button counts as not under the pointer.
        bool inside = gtk_widget_get_mapped(self->mButton) && gtk_widget_compute_point(window, self->mButton, &in, &out) &&
                      gtk_widget_contains(self->mButton, out.x, out.y);
        // Motion events come in quick succession; only a change of side is passed on.
        if (inside != self->mPointerInside)
            self->pointerMoved(inside);
    }), this);
    g_signal_connect(mWindowMotion, "leave", G_CALLBACK(+[](GtkEventControllerMotion*, gpointer s) {
        auto* self = static_cast<RolloverImageButton*>(s);
        // A leave event alone is not enough: the hover ends only if the display also places the
        // pointer off the button.
        if (self->mPointerInside && !self->isMouseInside())
            self->pointerMoved(false);
    }), this);
    gtk_widget_add_controller(GTK_WIDGET(window), mWindowMotion);
}

bool RolloverImageButton::isMouseInside() const
{
    GtkNative* native = gtk_widget_get_native(mButton);
    // Without a mapped button, a surface or a pointer device there is no position to ask for, and
    // the answer is false.
    if (!native || !gtk_widget_get_mapped(mButton))
        return false;
    GdkSurface* surface = gtk_native_get_surface(native);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(mButton));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0, y = 0;
    if (!surface || !pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr))
        return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    // The device position counts from the surface's corner, which can lie outside the widget's, by
    // the width of a shadow for example. With x 150 and an offset of 20, the widget coordinate is
    // 130.
    graphene_point_t in{float(x - sx), float(y - sy)}, out{};
    return gtk_widget_compute_point(GTK_WIDGET(native), mButton, &in, &out) && gtk_widget_contains(mButton, out.x, out.y);
}

RolloverImageButton::~RolloverImageButton()
{
    // Goes first because the window's handlers hold `this` and would otherwise outlive the object.
    watchWindow(nullptr);
    // Reaches only handlers connected to the button itself; those on its motion controller belong
    // to another object and need the separate call below.
    g_signal_handlers_disconnect_by_data(mButton, this);
    // The widget may outlive the button in its container.
    ViewExtras::disconnectControllerHandlers(mButton, this);
    g_object_unref(mButton);
}

void RolloverImageButton::setImage(const std::string& iconName)
{
    if (iconName == mImage)
        return;
    mImage = iconName;
    updateImage();
}

void RolloverImageButton::setHoverImage(const std::string& iconName)
{
    if (iconName == mHoverImage)
        return;
    mHoverImage = iconName;
    updateImage();
}

void RolloverImageButton::setImageResolver(ImageResolver resolver)
{
    mResolver = std::move(resolver);
    // Forgetting the shown name makes updateImage fetch the picture again even though the name is
    // the same, now through the new resolver.
    mShownName.clear();
    updateImage();
}

void RolloverImageButton::setPressedImage(const std::string& name)
{
    if (name == mPressedImage)
        return;
    mPressedImage = name;
    updateImage();
}

const std::string& RolloverImageButton::shownImage() const
{
    // The pressed image wins over hover, but only on an enabled button that has one. Otherwise the
    // answer rests on mShowingHover, so updateImage sets that before calling here.
    if (!mPressedImage.empty() && gtk_widget_get_sensitive(mButton) && (gtk_widget_get_state_flags(mButton) & GTK_STATE_FLAG_ACTIVE))
        return mPressedImage;
    return mShowingHover ? mHoverImage : mImage;
}

void RolloverImageButton::setEnabled(bool enabled)
{
    // Changing the sensitivity can run the state handler at once, still with the old pointer
    // state; the pointer is then looked up anew and the image settled.
    gtk_widget_set_sensitive(mButton, enabled);
    mPointerInside = isMouseInside();
    updateImage();
}

void RolloverImageButton::setTrackingEnabled(bool enabled)
{
    mTrackingEnabled = enabled;
    updateImage();
}

void RolloverImageButton::pointerMoved(bool inside)
{

    mPointerInside = inside;
    updateImage();
}

void RolloverImageButton::windowActiveChanged()
{
    // The pointer may have moved while the window was inactive, so the last recorded state is not
    // relied on.
    mPointerInside = isMouseInside();
    updateImage();
}

bool RolloverImageButton::windowIsActive() const { return mWindow && gtk_window_is_active(mWindow); }

void RolloverImageButton::updateImage()
{
    // Hover needs an image of its own: without one the flag stays false and the normal image is
    // shown.
    mShowingHover = RolloverImageRules::imageFor(gtk_widget_get_sensitive(mButton), mTrackingEnabled, windowIsActive(),
                                                 mPointerInside) == RolloverImageRules::Image::Hover &&
                    !mHoverImage.empty();
    const std::string& name = shownImage();
    // An empty name is never skipped. After setImageResolver has cleared mShownName the two would
    // match, and the old picture would stay.
    if (name == mShownName && !name.empty())
        return;
    mShownName = name;
    if (mResolver && !name.empty()) {
        GdkPaintable* picture = mResolver(name);
        gtk_image_set_from_paintable(GTK_IMAGE(mPicture), picture);
        // The resolver hands over a reference and the image widget takes its own, so this one is
        // released. A null picture empties the button.
        if (picture)
            g_object_unref(picture);
        return;
    }
    gtk_image_set_from_icon_name(GTK_IMAGE(mPicture), name.empty() ? nullptr : name.c_str());
}

} // namespace orvane
