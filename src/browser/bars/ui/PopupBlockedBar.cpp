/*
 * Builds the blocked-popup bar and routes its four buttons to the caller's commands. The
 * constructor numbers the buttons 0 to 3, and one shared click handler reads that number back to
 * choose the command. The base class owns the bar's widget, so the buttons are still there when
 * this class's destructor disconnects them.
 */
#include "browser/bars/ui/PopupBlockedBar.h"

#include "location/ui/SiteIconTextures.h"
#include "platform/Localization.h"
#include "toolkit/ui/RolloverImageButton.h"

namespace orvane {

PopupBlockedBar::PopupBlockedBar(const std::string& message, Commands commands)
    : TransientBar("popup-blocked-bar"), mCommands(std::move(commands))
{
    GtkWidget* bar = widget();
    if (GRef<GdkPaintable> icon = SiteIconTextures::paintableForReference("popup_blocked_icon")) {
        GtkWidget* image = gtk_picture_new_for_paintable(icon.get());
        gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(bar), image);
    }
    mMessage = gtk_label_new(message.c_str());
    gtk_widget_add_css_class(mMessage, "popup-message");
    gtk_label_set_xalign(GTK_LABEL(mMessage), 0);
    // Ellipsizing lets the label shrink below its full text width; the size request then sets the
    // lower limit.
    gtk_label_set_ellipsize(GTK_LABEL(mMessage), PANGO_ELLIPSIZE_END);
    gtk_widget_set_size_request(mMessage, 70, -1); // the message keeps at least 70 points
    gtk_widget_set_hexpand(mMessage, TRUE);
    gtk_widget_set_valign(mMessage, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(bar), mMessage);

    // The order must match the indexes tested in the click handler: 0 shows, 1 allows, 2 is never,
    // and the close button takes 3.
    const char* titles[3] = {"PopupBarShow", "PopupBarAllowAlways", "PopupBarNever"};
    for (int i = 0; i < 3; ++i) {
        mButtons[i] = gtk_button_new_with_label(localizedString(titles[i]).c_str());
        gtk_widget_set_valign(mButtons[i], GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(bar), mButtons[i]);
    }
    mCloseButton = newCloseButton();
    mButtons[3] = mCloseButton->widget();
    gtk_widget_add_css_class(mButtons[3], "close-box");
    gtk_widget_set_tooltip_text(mButtons[3], localizedString("PopupBarClose").c_str());
    gtk_box_append(GTK_BOX(bar), mButtons[3]);
    setLastKeySubview(mButtons[3]);

    for (int i = 0; i < 4; ++i) {
        g_object_set_data(G_OBJECT(mButtons[i]), "orvane-command", GINT_TO_POINTER(i));
        g_signal_connect(mButtons[i], "clicked", G_CALLBACK(+[](GtkButton* button, gpointer self) {
            auto* bar = static_cast<PopupBlockedBar*>(self);
            int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "orvane-command"));
            // The command may remove and release this bar: take a copy first.
            std::function<void()> command = index == 0   ? bar->mCommands.showPopups
                                            : index == 1 ? bar->mCommands.unblockPopups
                                            : index == 2 ? bar->mCommands.blacklistPopups
                                                         : bar->mCommands.hideBlockedPopupView;
            // A command left empty makes its button do nothing. After the call the bar may no
            // longer exist, so nothing of it is used.
            if (command)
                command();
        }), this);
    }
}

PopupBlockedBar::~PopupBlockedBar()
{
    // The commands are destroyed before the base class lets go of the widget, so the handlers,
    // which hold this, are removed first.
    for (GtkWidget* b : mButtons)
        g_signal_handlers_disconnect_by_data(b, this);
}

// The text is set as plain text, not markup, so characters such as & or < appear as they are.
void PopupBlockedBar::setMessage(const std::string& message) { gtk_label_set_text(GTK_LABEL(mMessage), message.c_str()); }

std::string PopupBlockedBar::message() const { return gtk_label_get_text(GTK_LABEL(mMessage)); }

} // namespace orvane
