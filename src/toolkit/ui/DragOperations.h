#pragma once
// The operations a drag of the program's own offers. A desktop drag's actions
// are fixed when it starts, while a source may allow less inside the program
// than outside it: the source offers the desktop what it allows outside, and
// the mask it allows inside travels with the drag, for the program's own drop
// targets to keep to (allowedActions).

#include <gtk/gtk.h>

#include <functional>
#include <initializer_list>
#include <optional>

namespace orvane {

namespace DragOperations {

// The desktop's actions for an operation mask (toolkit/DragOperation.h).
GdkDragAction actionsForMask(unsigned mask);

// Each drag `source` starts offers the actions of `maskForLocal(false)` and
// carries `maskForLocal(true)` for the program's drop targets.
void setSourceOperationMask(GtkDragSource* source, std::function<unsigned(bool local)> maskForLocal);

// The mask a drag of the program allows inside it (none: its source gave none).
std::optional<unsigned> localOperationMask(GdkDrag* drag);
// The same for a drop (none also for another program's drag).
std::optional<unsigned> localOperationMaskOfDrop(GdkDrop* drop);

// The actions a drop target of the program may choose from: those the drop
// offers, within the inside mask of a drag of the program that gave one.
GdkDragAction allowedActions(GdkDrop* drop);
// The first of `preference` among the allowed actions (0: none).
GdkDragAction chooseAction(GdkDrop* drop, std::initializer_list<GdkDragAction> preference);

} // namespace DragOperations

} // namespace orvane
