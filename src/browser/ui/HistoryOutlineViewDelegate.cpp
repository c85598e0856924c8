/*
 * Wraps a scrolled window as the history host view and passes searches on to the history tree,
 * which is held by reference and so must outlive this object.
 */
#include "browser/ui/HistoryOutlineViewDelegate.h"

#include "location/HistoryTree.h"

namespace orvane {

HistoryOutlineViewDelegate::HistoryOutlineViewDelegate(HistoryTree& tree, std::function<void()> resetSearchField)
    : mTree(tree)
    , mResetSearchField(std::move(resetSearchField))
{
    mHostView = gtk_scrolled_window_new();
    // Sinking the floating reference gives this object its own, released in the destructor, so the
    // view survives being taken out of a container.
    g_object_ref_sink(mHostView);
    gtk_widget_set_hexpand(mHostView, TRUE);
    gtk_widget_set_vexpand(mHostView, TRUE);
}

HistoryOutlineViewDelegate::~HistoryOutlineViewDelegate()
{
    g_object_unref(mHostView);
}

void HistoryOutlineViewDelegate::historyViewMadeVisible(bool) {}

void HistoryOutlineViewDelegate::searchFor(const std::string& text, int fieldTag)
{
    mTree.searchFor(text, fieldTag);
}

void HistoryOutlineViewDelegate::clearSearchResults()
{
    if (mResetSearchField)
        mResetSearchField();
    mTree.clearSearchResults();
}

} // namespace orvane
