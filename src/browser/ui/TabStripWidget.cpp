/*
 * Shows the tab list as a row of buttons that belong to the tab items. Additions, closings,
 * structure changes and selection changes all lead to rebuild(), which empties the row and refills
 * it from the list, so no position is tracked here. The strip borrows the buttons' widgets, and
 * the tab view must outlive it.
 */
#include "browser/ui/TabStripWidget.h"

#include "browser/ui/TabButtonWidget.h"
#include "platform/NotificationCenter.h"

namespace orvane {

TabStripWidget::TabStripWidget(BrowserTabView& tabView) : mTabView(tabView)
{
    mBox = adoptGRef(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0))));
    gtk_widget_add_css_class(mBox.get(), "tab-strip");
    mButtons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    // Homogeneous layout gives every tab the same width, whatever its label.
    gtk_box_set_homogeneous(GTK_BOX(mButtons), TRUE);
    gtk_widget_set_hexpand(mButtons, TRUE);
    gtk_box_append(GTK_BOX(mBox.get()), mButtons);
    gtk_widget_set_visible(mBox.get(), FALSE);

    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int count, double x, double y, gpointer self) {
        auto* strip = static_cast<TabStripWidget*>(self);
        // The coordinates are relative to mBox, where the gesture is attached. Picking finds the
        // deepest widget there, so a double click on a tab or its close box is not taken for the
        // background.
        GtkWidget* hit = gtk_widget_pick(strip->mBox.get(), x, y, GTK_PICK_DEFAULT);
        if (count == 2 && (hit == strip->mBox.get() || hit == strip->mButtons))
            NotificationCenter::defaultCenter().post(kTabBarBackgroundDoubleClickedNotification, &strip->mTabView);
        (void)g;
    }), this);
    gtk_widget_add_controller(mBox.get(), GTK_EVENT_CONTROLLER(click));
}

TabStripWidget::~TabStripWidget()
{
    // Buttons belong to their items; take them out of the strip.
    GtkWidget* child = gtk_widget_get_first_child(mButtons);
    while (child) {
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        gtk_box_remove(GTK_BOX(mButtons), child);
        child = next;
    }
}

bool TabStripWidget::isVisible() const { return gtk_widget_get_visible(mBox.get()); }
void TabStripWidget::setVisible(bool visible) { gtk_widget_set_visible(mBox.get(), visible); }

void TabStripWidget::tabViewAddedTabViewItem(BrowserTabViewItem&) { rebuild(); }
// The index isn't needed, but the closed item must already be out of tabViewItems(), or rebuild()
// appends its button again.
void TabStripWidget::tabViewClosedTabViewItem(BrowserTabViewItem&, std::size_t) { rebuild(); }

void TabStripWidget::rebuild()
{
    GtkWidget* child = gtk_widget_get_first_child(mButtons);
    while (child) {
        // The next sibling is read first because removal unlinks the child. Emptying the row also
        // leaves the buttons without a parent, as gtk_box_append requires.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        gtk_box_remove(GTK_BOX(mButtons), child);
        child = next;
    }
    for (BrowserTabViewItem* item : mTabView.tabViewItems()) {
        auto* button = dynamic_cast<TabButtonWidget*>(item->buttonView());
        // Items with no button, or with another kind of button, are left out of the row.
        if (!button)
            continue;
        button->setSelected(item == mTabView.selectedTabViewItem());
        gtk_box_append(GTK_BOX(mButtons), button->widget());
    }
}

} // namespace orvane
