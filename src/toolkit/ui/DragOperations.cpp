/*
 * Gives the desktop one set of drag actions and keeps a second, inner mask on the GdkDrag object
 * for drops within the program. The press stores the inner mask on the gesture, drag-begin copies
 * it to the drag, and allowedActions finds it again through the drop and narrows the offered
 * actions with it.
 */
#include "toolkit/ui/DragOperations.h"

#include "toolkit/DragOperation.h"

#include <memory>

namespace orvane {

namespace DragOperations {

// actionsForMask casts the desktop bits straight to GdkDragAction, which holds only while these
// values agree.
static_assert(unsigned(GDK_ACTION_COPY) == DesktopDragAction::Copy && unsigned(GDK_ACTION_MOVE) == DesktopDragAction::Move &&
              unsigned(GDK_ACTION_LINK) == DesktopDragAction::Link);

namespace {
constexpr const char* kMaskKey = "orvane-local-operation-mask";
constexpr const char* kPendingKey = "orvane-pending-local-operation-mask";
using MaskForLocal = std::function<unsigned(bool)>;
} // namespace

GdkDragAction actionsForMask(unsigned mask) { return GdkDragAction(desktopActionsForOperationMask(mask)); }

void setSourceOperationMask(GtkDragSource* source, std::function<unsigned(bool local)> maskForLocal)
{
    auto* held = new MaskForLocal(std::move(maskForLocal));
    g_object_set_data_full(G_OBJECT(source), "orvane-operation-mask", held,
                           [](gpointer p) { delete static_cast<MaskForLocal*>(p); });
    // Asked when the press begins: the drag is made with the actions the source
    // holds by then.
    g_signal_connect(source, "begin", G_CALLBACK(+[](GtkGesture* gesture, GdkEventSequence*, gpointer data) {
        auto* mask = static_cast<MaskForLocal*>(data);
        gtk_drag_source_set_actions(GTK_DRAG_SOURCE(gesture), actionsForMask((*mask)(false)));
        // One is added so that a mask of 0 differs from no mask: 0 is stored as 1 and read back as
        // 0, while an unset key reads as 0 and gives nullopt.
        g_object_set_data(G_OBJECT(gesture), kPendingKey, GUINT_TO_POINTER((*mask)(true) + 1));
    }), held);
    g_signal_connect(source, "drag-begin", G_CALLBACK(+[](GtkDragSource* s, GdkDrag* drag, gpointer) {
        g_object_set_data(G_OBJECT(drag), kMaskKey, g_object_get_data(G_OBJECT(s), kPendingKey));
    }), nullptr);
}

std::optional<unsigned> localOperationMask(GdkDrag* drag)
{
    const auto stored = drag ? GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(drag), kMaskKey)) : 0u;
    if (!stored)
        return std::nullopt;
    return stored - 1;
}

std::optional<unsigned> localOperationMaskOfDrop(GdkDrop* drop)
{
    return drop ? localOperationMask(gdk_drop_get_drag(drop)) : std::nullopt;
}

GdkDragAction allowedActions(GdkDrop* drop)
{
    if (!drop)
        return GdkDragAction(0);
    GdkDragAction offered = gdk_drop_get_actions(drop);
    // A drag from another program has no GdkDrag here, so its offer stays whole.
    if (std::optional<unsigned> mask = localOperationMaskOfDrop(drop))
        offered = GdkDragAction(offered & actionsForMask(*mask));
    return offered;
}

// The order of the list decides, not the order of the action bits; an empty list gives 0.
GdkDragAction chooseAction(GdkDrop* drop, std::initializer_list<GdkDragAction> preference)
{
    const GdkDragAction allowed = allowedActions(drop);
    for (GdkDragAction a : preference)
        if (allowed & a)
            return a;
    return GdkDragAction(0);
}

} // namespace DragOperations

} // namespace orvane
