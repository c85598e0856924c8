#pragma once
// Drags of bookmarks on the desktop, shared by every view that gives or takes
// them (the bookmark bar and its buttons, the manager's outline and its
// collections list): what a drag of bookmarks carries ("OrvaneBookmarkType"
// with the items' UUIDs beside their links, so other programs and the tab
// strip get plain links), whether a drop comes from one of our own bookmark
// drags, and the operation a drop's source allows.

#include "bookmarks/BookmarkItem.h"
#include "platform/Pasteboard.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

namespace BookmarkDragging {

struct Source {
    // The items dragged from a point of the widget (none: no drag starts there).
    std::function<BookmarkItemList(double x, double y)> itemsAt;
    // Told when the drag has begun (the icon may be set then) and when it ended.
    std::function<void(GtkDragSource*)> began;
    std::function<void()> ended;
};
// Makes the widget the source of drags of bookmarks, offering copy, move and link
// (an outline offers what its delegate answers instead, ExtendedListViewWidget).
GtkDragSource* attachSource(GtkWidget* widget, Source source, GtkPropagationPhase phase = GTK_PHASE_BUBBLE);

// A content provider with what a drag of the items carries.
GdkContentProvider* newContentProviderForItems(const BookmarkItemList& items);

// The pasteboard of the bookmark drag this program gives now (null when none).
std::shared_ptr<Pasteboard> currentDragPasteboard();

// A pasteboard to judge a drop by while the pointer moves, before its data is
// read: our own bookmark drag's; for any other drop that offers links or text,
// a stand-in holding one link (what it really holds is judged again on the
// drop); null when the drop offers neither.
std::shared_ptr<Pasteboard> pasteboardForJudging(GdkDrop* drop);

// What the source of a drop allows: nothing known (another program's drag, or
// one of ours that carries no bookmarks and says nothing); Copy alone when the
// user asked for a copy and the source allows it; else what the source allows
// inside the program (its own mask, or a bookmark source's).
std::optional<unsigned> sourceMaskOfDrop(GdkDrop* drop);

// The desktop's action for a drag operation, among those the drop offers
// within what its source allows inside the program (0: none).
GdkDragAction actionForOperation(unsigned operation, GdkDrop* drop);

// Reads the drop, lets `perform` carry it out with the pasteboard and the
// source's mask (it answers the operation done; None refuses), and finishes
// the drop. `alive` going away before the data arrives refuses it.
using Perform = std::function<unsigned(Pasteboard&, std::optional<unsigned> sourceMask)>;
void readDrop(GdkDrop* drop, std::weak_ptr<bool> alive, Perform perform);

} // namespace BookmarkDragging

} // namespace orvane
