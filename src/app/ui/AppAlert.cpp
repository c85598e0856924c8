/*
 * Builds a modal alert window from an AppAlertRequest, blocks the caller until someone answers it,
 * and returns the response together with the check box state. Buttons and the Escape shortcut
 * don't return anything themselves: they stop the modal run with a code, which then comes back out
 * of ModalRunner::runModalForWindow. The per-button codes live in a local vector of run(), so they
 * are valid just as long as the window is. A prepared test answer short-circuits all of this
 * before any widget is made.
 */
#include "app/ui/AppAlert.h"

#include "app/ui/TestHooks.h"
#include "platform/ui/ModalRunner.h"
#include "toolkit/MenuExtras.h"

#include <gtk/gtk.h>

namespace orvane::AppAlert {
namespace {

// The code a button answers with. The button holds a plain pointer to it, with no destroy
// function, so the storage in run() must outlive the button's last click.
struct ButtonData {
    int response;
};

void buttonClicked(GtkButton* button, gpointer)
{
    auto* data = static_cast<ButtonData*>(g_object_get_data(G_OBJECT(button), "orvane-alert-response"));
    if (data)
        ModalRunner::stopModalWithCode(data->response);
}

gboolean escapePressed(GtkWidget*, GVariant*, gpointer user)
{
    // The response is packed into the user pointer itself, so there is nothing to allocate or
    // free. Returning TRUE marks Escape as handled.
    ModalRunner::stopModalWithCode(GPOINTER_TO_INT(user));
    return TRUE;
}

} // namespace

AppAlertResult run(const AppAlertRequest& request)
{
    MenuExtras::cancelAllTracking();
    // A prepared answer is already a full response code and goes back unchanged, with the check
    // box reported as unchecked.
    if (auto answer = TestHooks::alertAnswer(request.messageKey)) {
        TestHooks::signal("alert " + request.messageKey + " answered " + std::to_string(*answer));
        return {*answer, false};
    }
    TestHooks::signal("alert " + request.messageKey);

    GtkWidget* window = gtk_window_new();
    // Takes a reference of our own beside the toolkit's, so the pointer stays valid through the
    // modal run and the explicit destroy, up to the unref at the end.
    g_object_ref_sink(window);
    gtk_window_set_title(GTK_WINDOW(window), "");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (GApplication* app = g_application_get_default(); app && GTK_IS_APPLICATION(app)) {
        if (GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(app)))
            gtk_window_set_transient_for(GTK_WINDOW(window), active);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 20);
    gtk_widget_set_margin_bottom(box, 20);
    gtk_widget_set_margin_start(box, 20);
    gtk_widget_set_margin_end(box, 20);
    gtk_window_set_child(GTK_WINDOW(window), box);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_box_append(GTK_BOX(box), content);
    const char* icon = request.style == AppAlertRequest::Style::Critical ? "dialog-error"
                       : request.style == AppAlertRequest::Style::Warning ? "dialog-warning"
                                                                          : "dialog-information";
    GtkWidget* image = gtk_image_new_from_icon_name(icon);
    gtk_image_set_pixel_size(GTK_IMAGE(image), 48);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(content), image);

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_box_append(GTK_BOX(content), texts);
    GtkWidget* message = gtk_label_new(request.message.c_str());
    gtk_widget_add_css_class(message, "heading");
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 50);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_box_append(GTK_BOX(texts), message);
    if (!request.informativeText.empty()) {
        GtkWidget* info = gtk_label_new(request.informativeText.c_str());
        gtk_label_set_wrap(GTK_LABEL(info), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(info), 50);
        gtk_label_set_xalign(GTK_LABEL(info), 0);
        gtk_box_append(GTK_BOX(texts), info);
    }
    GtkWidget* check = nullptr;
    if (request.checkBox) {
        check = gtk_check_button_new_with_label(request.checkBox->c_str());
        gtk_box_append(GTK_BOX(texts), check);
    }

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(box), buttons);
    // Sized once before the loop and not grown afterwards, because each button keeps the address
    // of its element.
    std::vector<ButtonData> data(request.buttons.size());
    GtkWidget* defaultButton = nullptr;
    // The first button is rightmost.
    for (std::size_t i = request.buttons.size(); i-- > 0;) {
        // With the buttons {"OK", "Cancel"} the loop runs i = 1, then 0: Cancel is appended first
        // with code 1001, and OK lands to its right with code 1000 as the default.
        data[i].response = 1000 + int(i);
        GtkWidget* b = gtk_button_new_with_label(request.buttons[i].c_str());
        g_object_set_data(G_OBJECT(b), "orvane-alert-response", &data[i]);
        g_signal_connect(b, "clicked", G_CALLBACK(buttonClicked), nullptr);
        gtk_box_append(GTK_BOX(buttons), b);
        if (i == 0) {
            gtk_widget_add_css_class(b, "suggested-action");
            defaultButton = b;
        }
    }
    if (defaultButton)
        gtk_window_set_default_widget(GTK_WINDOW(window), defaultButton);
    // The default of -1, or an index past the last button, adds no Escape shortcut at all.
    if (request.escapeButton >= 0 && std::size_t(request.escapeButton) < request.buttons.size()) {
        GtkEventController* shortcuts = gtk_shortcut_controller_new();
        // Ownership passes along the chain: the shortcut takes the trigger and the action, the
        // controller takes the shortcut, and the window takes the controller. Nothing here needs
        // an unref.
        GtkShortcutAction* action =
            gtk_callback_action_new(escapePressed, GINT_TO_POINTER(1000 + request.escapeButton), nullptr);
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts),
                                             gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)), action));
        gtk_widget_add_controller(window, shortcuts);
    }

    const int response = ModalRunner::runModalForWindow(GTK_WINDOW(window));
    // The check box belongs to the window, so it is read before the window is destroyed. Without a
    // check box the result is false.
    AppAlertResult result{response, check && gtk_check_button_get_active(GTK_CHECK_BUTTON(check))};
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(window);
    return result;
}

} // namespace orvane::AppAlert
