/*
 * Stacks the parts of a window's content in a vertical box around a split that stays in place. The
 * bars go above and below it through replaceChild, while the tabs and the reading list fill the
 * split's two sides. The part pointers are borrowed; only the root is held by a reference.
 */
#include "browser/ui/BrowserContentView.h"

namespace orvane {

BrowserContentView::BrowserContentView()
{
    mRoot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Takes over the floating reference, so the box outlives its removal from a window until the
    // destructor releases it.
    g_object_ref_sink(mRoot);
    gtk_widget_set_vexpand(mRoot, TRUE);
    mSplit = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_resize_start_child(GTK_PANED(mSplit), TRUE);
    gtk_paned_set_shrink_start_child(GTK_PANED(mSplit), FALSE);
    gtk_paned_set_resize_end_child(GTK_PANED(mSplit), FALSE);
    gtk_paned_set_shrink_end_child(GTK_PANED(mSplit), FALSE);
    gtk_widget_set_vexpand(mSplit, TRUE);
    gtk_box_append(GTK_BOX(mRoot), mSplit);
}

BrowserContentView::~BrowserContentView()
{
    g_object_unref(mRoot);
}

void BrowserContentView::replaceChild(GtkWidget*& slot, GtkWidget* widget, GtkWidget* parent, GtkWidget* after)
{
    // Removing a widget only to insert it again could drop its last reference.
    if (slot == widget)
        return;
    if (slot)
        gtk_box_remove(GTK_BOX(parent), slot);
    slot = widget;
    if (widget)
        gtk_box_insert_child_after(GTK_BOX(parent), widget, after);
}

void BrowserContentView::setTabContainer(GtkWidget* container)
{
    mTabContainer = container;
    gtk_paned_set_start_child(GTK_PANED(mSplit), container);
}

void BrowserContentView::setBookmarkBar(GtkWidget* bar)
{
    replaceChild(mBookmarkBar, bar, mRoot, nullptr);
}

void BrowserContentView::setStatusBar(GtkWidget* bar)
{
    replaceChild(mStatusBar, bar, mRoot, mSplit);
}

void BrowserContentView::setReadingListView(GtkWidget* view)
{
    if (mReadingListView == view)
        return;
    mReadingListView = view;
    gtk_paned_set_end_child(GTK_PANED(mSplit), view);
}

} // namespace orvane
