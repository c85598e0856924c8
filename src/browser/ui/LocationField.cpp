/*
 * Wraps a GTK entry and tells typing apart from text set by the program. Both raise the entry's
 * "changed" signal, so setURI raises a flag around its own write and the handler ignores changes
 * made under it. The last address set is kept apart from the shown text, which lets revertText
 * undo typing by running setURI again.
 */
#include "browser/ui/LocationField.h"

#include "location/ui/SiteIconTextures.h"

namespace orvane {

LocationField::LocationField()
{
    mEntry = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_entry_new())));
    gtk_widget_set_hexpand(mEntry.get(), TRUE);
    gtk_widget_set_name(mEntry.get(), "location-field");
    mChanged = SignalConnection(mEntry.get(), g_signal_connect(mEntry.get(), "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
        auto* f = static_cast<LocationField*>(self);
        if (!f->mSettingText)
            f->mUserHasTyped = true;
    }), this));
    mActivate = SignalConnection(mEntry.get(), g_signal_connect(mEntry.get(), "activate", G_CALLBACK(+[](GtkEntry*, gpointer self) {
        auto* f = static_cast<LocationField*>(self);
        if (f->mAction)
            f->mAction();
    }), this));
}

LocationField::~LocationField()
{
    // Both handlers carry a raw pointer to this object, and a container may keep the entry alive
    // longer, so they are cut here.
    mChanged.disconnect();
    mActivate.disconnect();
}

std::string LocationField::text() const { return gtk_editable_get_text(GTK_EDITABLE(mEntry.get())); }

void LocationField::setURI(const std::string& text)
{
    mLastURI = text;
    // "changed" fires inside gtk_editable_set_text, so the flag must be up before the call and
    // down after it; otherwise a page load would count as typing.
    mSettingText = true;
    gtk_editable_set_text(GTK_EDITABLE(mEntry.get()), text.c_str());
    mSettingText = false;
    mUserHasTyped = false;
}

void LocationField::revertText() { setURI(mLastURI); }

void LocationField::setPlaceholder(const std::string& text)
{
    gtk_entry_set_placeholder_text(GTK_ENTRY(mEntry.get()), text.empty() ? nullptr : text.c_str());
    gtk_widget_set_tooltip_text(mEntry.get(), text.c_str());
}

void LocationField::setSecureState(int state)
{
    // State 1 shows the secure icon and 2 the insecure one; other values give null, which removes
    // the icon.
    const char* icon = state == 1 ? "channel-secure-symbolic" : state == 2 ? "channel-insecure-symbolic" : nullptr;
    gtk_entry_set_icon_from_icon_name(GTK_ENTRY(mEntry.get()), GTK_ENTRY_ICON_SECONDARY, icon);
}

void LocationField::setPageProxyIcon(const std::string& iconName)
{
    // The name is kept even when no image is found for it, so pageProxyIcon() still returns it.
    mIcon = iconName;
    if (GRef<GdkPaintable> icon = SiteIconTextures::paintableForReference(iconName)) {
        gtk_entry_set_icon_from_paintable(GTK_ENTRY(mEntry.get()), GTK_ENTRY_ICON_PRIMARY, icon);
    } else {
        gtk_entry_set_icon_from_icon_name(GTK_ENTRY(mEntry.get()), GTK_ENTRY_ICON_PRIMARY, nullptr);
    }
}

bool LocationField::hasFocus() const
{
    // The root is null until the entry sits in a window. GtkEntry hands focus to an inner text
    // widget, hence the ancestor test.
    GtkRoot* root = gtk_widget_get_root(mEntry.get());
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == mEntry.get() || gtk_widget_is_ancestor(focus, mEntry.get()));
}

void LocationField::selectAll()
{
    gtk_widget_grab_focus(mEntry.get());
    // Selecting comes after the focus grab, which can itself change the selection; -1 means the
    // end of the text.
    gtk_editable_select_region(GTK_EDITABLE(mEntry.get()), 0, -1);
}

} // namespace orvane
