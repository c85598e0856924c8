#include "browser/bars/ui/TransientBar.h"

#include "location/ui/SiteIconTextures.h"
#include "toolkit/ui/RolloverImageButton.h"
#include "toolkit/ui/ViewExtras.h"

namespace orvane {

TransientBar::TransientBar(const char* cssClass)
{
    // The find bar: a light gradient with a line along its top; the popup bar: a
    // dark two-part gradient with light text.
    ViewExtras::addApplicationStyle(
        ".find-bar { background-image: linear-gradient(to bottom, rgb(233,233,233), rgb(207,207,207));"
        " border-top: 1px solid rgb(160,160,160); padding: 3px 6px; color: black; }"
        ".find-bar .find-status { color: rgb(110,110,110); }"
        ".find-bar .find-status.failed, .find-bar entry.failed text { color: rgb(255,59,48); }"
        ".popup-blocked-bar { background-image: linear-gradient(to bottom, rgb(93,93,93) 0%, rgb(76,76,76) 50%,"
        " rgb(53,53,53) 50%, rgb(74,74,74) 100%); padding: 4px 8px; }"
        ".popup-blocked-bar label.popup-message, .popup-blocked-bar button.close-box { color: rgb(230,230,230); }");
    mWidget = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6))));
    gtk_widget_add_css_class(mWidget.get(), cssClass);
    gtk_widget_set_hexpand(mWidget.get(), TRUE);
}

TransientBar::~TransientBar()
{
    mLastKeySubview = nullptr;
    if (GtkWidget* parent = mWidget ? gtk_widget_get_parent(mWidget.get()) : nullptr)
        if (GTK_IS_BOX(parent))
            gtk_box_remove(GTK_BOX(parent), mWidget.get());
}

bool TransientBar::containsFocus() const
{
    GtkRoot* root = mWidget ? gtk_widget_get_root(mWidget.get()) : nullptr;
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == mWidget.get() || gtk_widget_is_ancestor(focus, mWidget.get()));
}

std::unique_ptr<RolloverImageButton> TransientBar::newCloseButton()
{
    auto button = std::make_unique<RolloverImageButton>();
    gtk_widget_set_focus_on_click(button->widget(), FALSE);
    gtk_widget_set_valign(button->widget(), GTK_ALIGN_CENTER);
    if (!SiteIconTextures::paintableForReference("tab_close")) {
        button->setImage("window-close-symbolic");
        return button;
    }
    button->setImageResolver([](const std::string& name) -> GdkPaintable* {
        return SiteIconTextures::paintableForReference(name).release();
    });
    button->setImage("tab_close");
    button->setHoverImage("tab_close_hover");
    button->setPressedImage("tab_close_pressed");
    return button;
}

} // namespace orvane
