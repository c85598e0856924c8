/*
 * Serves both ends of a bookmark drag through GTK. On the giving side, attachSource lets the
 * "prepare" step write the dragged items to a uniquely named pasteboard, keep it in current() and
 * hand GTK a content provider made from it; "drag-end" clears current() again. On the taking side,
 * a view asks pasteboardForJudging and sourceMaskOfDrop while the pointer moves, turns its verdict
 * into a desktop action with actionForOperation, and calls readDrop once the button is released.
 * Because both sides share current(), a bookmark drag from this program is judged by its real
 * contents before any data is transferred.
 */
#include "browser/manager/ui/BookmarkDragging.h"

#include "bookmarks/BookmarkViewRules.h"
#include "platform/GRef.h"
#include "platform/ui/PasteboardBridge.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/ui/DragOperations.h"
#include "toolkit/ui/ToolTip.h"

namespace orvane {

namespace BookmarkDragging {

namespace {
// The pasteboard of the drag given now; kept until the drag ends so drops can
// be judged while the pointer moves.
std::shared_ptr<Pasteboard>& current()
{
    static std::shared_ptr<Pasteboard> pasteboard;
    return pasteboard;
}

std::shared_ptr<Pasteboard> pasteboardForItems(const BookmarkItemList& items)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    BookmarkViewRules::writeDraggedBookmarks(items, *pb);
    pb->releaseGlobally();
    return pb;
}
} // namespace

GdkContentProvider* newContentProviderForItems(const BookmarkItemList& items)
{
    if (items.empty())
        return nullptr;
    auto pb = pasteboardForItems(items);
    if (pb->pasteboardItems().empty())
        return nullptr;
    return PasteboardBridge::newContentProviderForItems(pb->pasteboardItems());
}

GtkDragSource* attachSource(GtkWidget* widget, Source source, GtkPropagationPhase phase)
{
    GtkDragSource* drag = gtk_drag_source_new();
    gtk_drag_source_set_actions(drag, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), phase);
    // The signal handlers below get this raw pointer as their data. It belongs to the drag source
    // through the object data, so it lives exactly as long as the object whose signals use it.
    auto* held = new Source(std::move(source));
    g_object_set_data_full(G_OBJECT(drag), "orvane-bookmark-drag-source", held,
                           [](gpointer p) { delete static_cast<Source*>(p); });
    g_signal_connect(drag, "prepare", G_CALLBACK(+[](GtkDragSource*, double x, double y, gpointer data) -> GdkContentProvider* {
        auto* s = static_cast<Source*>(data);
        BookmarkItemList items = s->itemsAt ? s->itemsAt(x, y) : BookmarkItemList{};
        if (items.empty())
            return nullptr;
        auto pb = pasteboardForItems(items);
        if (pb->pasteboardItems().empty())
            return nullptr;
        // Kept from "prepare" on, so that judging finds it from the first motion of the pointer.
        current() = pb;
        return PasteboardBridge::newContentProviderForItems(pb->pasteboardItems());
    }), held);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(+[](GtkDragSource* d, GdkDrag*, gpointer data) {
        auto* s = static_cast<Source*>(data);
        // Until the drag ends (or its source goes): no tooltips.
        ViewToolTips::dragBegan();
        // The destroy notify runs when "drag-end" clears the key, or when the source is finalised
        // in mid-drag, so dragEnded() is called in both cases.
        g_object_set_data_full(G_OBJECT(d), "orvane-drag-running", GINT_TO_POINTER(1), [](gpointer) { ViewToolTips::dragEnded(); });
        if (s->began)
            s->began(d);
    }), held);
    g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkDragSource* d, GdkDrag*, gboolean, gpointer data) {
        auto* s = static_cast<Source*>(data);
        g_object_set_data(G_OBJECT(d), "orvane-drag-running", nullptr);
        current().reset();
        if (s->ended)
            s->ended();
    }), held);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(drag));
    return drag;
}

std::shared_ptr<Pasteboard> currentDragPasteboard() { return current(); }

std::shared_ptr<Pasteboard> pasteboardForJudging(GdkDrop* drop)
{
    if (!drop)
        return nullptr;
    // GDK knows the drag object only for a drag that started in this program; current() then tells
    // a bookmark drag from another local one.
    if (gdk_drop_get_drag(drop) && current())
        return current();
    GdkContentFormats* formats = gdk_drop_get_formats(drop);
    bool links = false;
    for (const char* mime : {PasteboardBridge::kItemsMimeType, PasteboardBridge::kURIListMimeType,
                             PasteboardBridge::kTextMimeType, "text/plain"})
        links = links || gdk_content_formats_contain_mime_type(formats, mime);
    if (!links)
        return nullptr;
    // Made once and shared by later judgements. The address only makes the pasteboard count as
    // holding a link.
    static std::shared_ptr<Pasteboard> standIn = [] {
        auto pb = Pasteboard::pasteboardWithUniqueName();
        pb->releaseGlobally();
        pb->declareTypes({}, nullptr);
        PasteboardLinks::setURLs(*pb, {"about:blank"}, std::nullopt);
        return pb;
    }();
    return standIn;
}

std::optional<unsigned> sourceMaskOfDrop(GdkDrop* drop)
{
    if (!drop || !gdk_drop_get_drag(drop))
        return std::nullopt;
    // What the source allows inside the program (the outlines' delegates say);
    // a bookmark source that does not say allows what bookmark sources do.
    std::optional<unsigned> mask = DragOperations::localOperationMaskOfDrop(drop);
    if (!mask && current())
        mask = BookmarkDragOperation::kLocalSourceMask;
    if (!mask)
        return std::nullopt;
    // GDK narrows the actions to exactly COPY when the user holds the copy key. A mask of Copy and
    // Move then becomes Copy alone, while a mask without Copy is returned whole.
    if (gdk_drop_get_actions(drop) == GDK_ACTION_COPY && (*mask & BookmarkDragOperation::Copy))
        return BookmarkDragOperation::Copy;
    return mask;
}

GdkDragAction actionForOperation(unsigned operation, GdkDrop* drop)
{
    using namespace BookmarkDragOperation;
    const GdkDragAction offered =
        drop ? DragOperations::allowedActions(drop) : GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE);
    GdkDragAction wanted = GdkDragAction(0);
    if (operation & Move || operation & Generic)
        wanted = GDK_ACTION_MOVE;
    else if (operation & Copy)
        wanted = GDK_ACTION_COPY;
    else if (operation & Link)
        wanted = GDK_ACTION_LINK;
    else
        return GdkDragAction(0);
    // If the drop does not offer the wanted action, the first offered of copy, link and move
    // stands in: Move on a drop that offers only COPY gives COPY.
    if (offered & wanted)
        return wanted;
    for (GdkDragAction a : {GDK_ACTION_COPY, GDK_ACTION_LINK, GDK_ACTION_MOVE})
        if (offered & a)
            return a;
    return GdkDragAction(0);
}

void readDrop(GdkDrop* drop, std::weak_ptr<bool> alive, Perform perform)
{
    // The mask is taken now and the drop is kept referenced, because the data arrives later and
    // the drop must still be finished then.
    const std::optional<unsigned> mask = sourceMaskOfDrop(drop);
    GRef<GdkDrop> held = retainGRef(drop);
    PasteboardBridge::readDrop(drop, [alive, held, mask, perform = std::move(perform)](std::shared_ptr<Pasteboard> pb) {
        unsigned done = BookmarkDragOperation::None;
        if (auto a = alive.lock(); a && *a)
            done = perform(*pb, mask);
        // With None as the operation the action is 0, which tells the source that the drop was
        // refused.
        gdk_drop_finish(held.get(), actionForOperation(done, held.get()));
        pb->releaseGlobally();
    });
}

} // namespace BookmarkDragging

} // namespace orvane
