/*
 * Builds one tab's widget: a box holding a frameless select button, with icon, spinner and label
 * inside, and a separate close button beside it. Clicks go out through the tab item or the close
 * callback; this class doesn't change its own selected look in response, but waits for
 * setSelected. The item is a raw pointer and must stay valid while clicks can arrive.
 */
#include "browser/ui/TabButtonWidget.h"

#include "location/ui/SiteIconTextures.h"

namespace orvane {

TabButtonWidget::TabButtonWidget(BrowserTabViewItem* item, std::function<void(BrowserTabViewItem*)> onClose)
    : mItem(item), mOnClose(std::move(onClose))
{
    // This is the one owned widget reference. The other widget pointers are borrowed from the tree
    // under the box and stay valid as long as it holds them.
    mBox = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2))));
    gtk_widget_add_css_class(mBox.get(), "tab-button");
    gtk_widget_set_hexpand(mBox.get(), TRUE);

    mSelectButton = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(mSelectButton), FALSE);
    gtk_widget_set_hexpand(mSelectButton, TRUE);
    GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    mIcon = gtk_image_new();
    gtk_image_set_pixel_size(GTK_IMAGE(mIcon), 16);
    mSpinner = gtk_spinner_new();
    // Icon and spinner share one place in the row: one is hidden whenever the other shows,
    // starting with the icon.
    gtk_widget_set_visible(mSpinner, FALSE);
    mLabel = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(mLabel), PANGO_ELLIPSIZE_END);
    // The label asks for room for 8 characters and a natural width of at most 24; text that
    // doesn't fit ends in an ellipsis.
    gtk_label_set_width_chars(GTK_LABEL(mLabel), 8);
    gtk_label_set_max_width_chars(GTK_LABEL(mLabel), 24);
    gtk_widget_set_hexpand(mLabel, TRUE);
    gtk_box_append(GTK_BOX(inner), mIcon);
    gtk_box_append(GTK_BOX(inner), mSpinner);
    gtk_box_append(GTK_BOX(inner), mLabel);
    gtk_button_set_child(GTK_BUTTON(mSelectButton), inner);
    g_signal_connect(mSelectButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        // A click is a tab switch the user asked for.
        static_cast<TabButtonWidget*>(self)->mItem->selectTab();
    }), this);

    mClose = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(mClose), FALSE);
    gtk_widget_add_css_class(mClose, "tab-close");
    if (GRef<GdkPaintable> p = SiteIconTextures::paintableForReference("tab_close")) {
        gtk_button_set_child(GTK_BUTTON(mClose), gtk_image_new_from_paintable(p));
    } else {
        gtk_button_set_icon_name(GTK_BUTTON(mClose), "window-close-symbolic");
    }
    g_signal_connect(mClose, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
        auto* b = static_cast<TabButtonWidget*>(self);
        if (b->mOnClose)
            b->mOnClose(b->mItem);
    }), this);

    gtk_box_append(GTK_BOX(mBox.get()), mSelectButton);
    gtk_box_append(GTK_BOX(mBox.get()), mClose);
}

TabButtonWidget::~TabButtonWidget()
{
    // The buttons' handlers point at this object.
    g_signal_handlers_disconnect_by_data(mSelectButton, this);
    g_signal_handlers_disconnect_by_data(mClose, this);
    // The box is still held here, since members are destroyed after this body, so it can be taken
    // out of its parent first.
    removeFromSuperview();
}

void TabButtonWidget::setSelected(bool selected)
{
    if (selected)
        gtk_widget_add_css_class(mBox.get(), "selected");
    else
        gtk_widget_remove_css_class(mBox.get(), "selected");
}

void TabButtonWidget::setLabel(const std::string& label)
{
    mLabelText = label;
    gtk_label_set_text(GTK_LABEL(mLabel), label.c_str());
    // The tooltip carries the full text because the label may be cut short.
    gtk_widget_set_tooltip_text(mSelectButton, label.c_str());
}

void TabButtonWidget::setIcon(const std::string& iconName, bool draggable)
{
    // A reference with no image clears the old icon, so a previous page's icon doesn't linger.
    // During loading this changes the hidden image, which appears once stopLoadAnimation runs.
    if (GRef<GdkPaintable> p = SiteIconTextures::paintableForReference(iconName)) {
        gtk_image_set_from_paintable(GTK_IMAGE(mIcon), p);
    } else {
        gtk_image_clear(GTK_IMAGE(mIcon));
    }
    (void)draggable;
}

void TabButtonWidget::setCloseButtonEnabled(bool enabled) { gtk_widget_set_sensitive(mClose, enabled); }
// Reads the button's own flag, not whether a disabled parent also blocks it.
bool TabButtonWidget::closeButtonEnabled() const { return gtk_widget_get_sensitive(mClose); }

void TabButtonWidget::startLoadAnimation()
{
    mLoading = true;
    gtk_widget_set_visible(mIcon, FALSE);
    gtk_widget_set_visible(mSpinner, TRUE);
    gtk_spinner_start(GTK_SPINNER(mSpinner));
}

void TabButtonWidget::stopLoadAnimation()
{
    mLoading = false;
    gtk_spinner_stop(GTK_SPINNER(mSpinner));
    gtk_widget_set_visible(mSpinner, FALSE);
    gtk_widget_set_visible(mIcon, TRUE);
}

void TabButtonWidget::removeFromSuperview()
{
    // The parent must be a GtkBox, as the strip's button row is. Without a parent nothing happens,
    // so repeated calls do no harm, and the box outlives removal through mBox.
    if (GtkWidget* parent = gtk_widget_get_parent(mBox.get()))
        gtk_box_remove(GTK_BOX(parent), mBox.get());
}

} // namespace orvane
