/*
 * Turns a primary press or a menu key on a GTK button into mouseDown, which posts the notification
 * and then shows either the owner's presenter or the built-in popover. The notification goes first
 * so that an observer can still call setMenu. Both controllers hold a plain pointer to this
 * object, so the destructor disconnects them before anything else.
 */
#include "toolkit/ui/PopupMenuButton.h"

#include "platform/NotificationCenter.h"
#include "toolkit/ButtonRules.h"
#include "toolkit/ui/ViewExtras.h"

namespace orvane {

PopupMenuButton::PopupMenuButton(const std::string& label)
{
    mButton = gtk_button_new_with_label(label.c_str());
    g_object_ref_sink(mButton);
    // The menu opens on the press itself (the button's own click waits for the
    // release); a right-click shows nothing.
    GtkGesture* press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    g_signal_connect(press, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer self) {
        // Claiming the sequence keeps the button's own click gesture from acting on the same
        // press.
        gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
        static_cast<PopupMenuButton*>(self)->mouseDown();
    }), this);
    gtk_widget_add_controller(mButton, GTK_EVENT_CONTROLLER(press));
    // Before the button's own Space binding, which would click it as well.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer self) -> gboolean {
        return static_cast<PopupMenuButton*>(self)->keyDown(keyval);
    }), this);
    gtk_widget_add_controller(mButton, keys);
    mPopover = gtk_popover_menu_new_from_model(nullptr);
    // Parented by hand, so the destructor has to unparent it as well.
    gtk_widget_set_parent(mPopover, mButton);
    gtk_popover_set_position(GTK_POPOVER(mPopover), GTK_POS_BOTTOM);
    gtk_popover_set_has_arrow(GTK_POPOVER(mPopover), FALSE);
}

void PopupMenuButton::setIconName(const std::string& iconName) { gtk_button_set_icon_name(GTK_BUTTON(mButton), iconName.c_str()); }

PopupMenuButton::~PopupMenuButton()
{
    // The widget may outlive the button in its container.
    ViewExtras::disconnectControllerHandlers(mButton, this);
    gtk_widget_unparent(mPopover);
    g_object_unref(mButton);
}

void PopupMenuButton::setMenu(GMenuModel* menu) { gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(mPopover), menu); }

void PopupMenuButton::mouseDown()
{
    if (!PopupMenuButtonRules::opensMenu(gtk_widget_get_sensitive(mButton)))
        return;
    NotificationCenter::defaultCenter().post(PopupMenuButtonRules::kPopupMenuButtonWillDisplayMenuNotification, this);
    // Just below the button's left edge.
    const GdkRectangle at{0, gtk_widget_get_height(mButton), 1, 1};
    // A presenter replaces the popover entirely. For a button 30 pixels high both get a rectangle
    // at 0, 30.
    if (mPresenter) {
        mPresenter(mButton, at);
        return;
    }
    gtk_popover_set_pointing_to(GTK_POPOVER(mPopover), &at);
    gtk_popover_popup(GTK_POPOVER(mPopover));
}

bool PopupMenuButton::keyDown(guint keyval)
{
    // False lets the key travel on to other handlers.
    if (!PopupMenuButtonRules::keyOpensMenu(keyval))
        return false;
    // An insensitive button opens nothing but still takes the key, so the button's own binding
    // does not see it.
    if (gtk_widget_get_sensitive(mButton))
        mouseDown();
    return true;
}

} // namespace orvane
