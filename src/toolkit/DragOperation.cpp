/*
 * Tests each operation bit by itself, so Copy with Generic (5) becomes copy with move (3), and
 * Delete alone becomes 0.
 */
#include "toolkit/DragOperation.h"

namespace orvane {

unsigned desktopActionsForOperationMask(unsigned mask)
{
    unsigned actions = 0;
    if (mask & DragOperation::Copy)
        actions |= DesktopDragAction::Copy;
    // Link is 2 in the mask but 4 on the desktop, so a mask can't be passed on unchanged.
    if (mask & DragOperation::Link)
        actions |= DesktopDragAction::Link;
    if (mask & (DragOperation::Move | DragOperation::Generic))
        actions |= DesktopDragAction::Move;
    return actions;
}

} // namespace orvane
