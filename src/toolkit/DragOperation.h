#pragma once
// Drag operations as the list views' delegates answer them (see
// ExtendedOutlineView::Delegate::draggingSourceOperationMaskForLocal): a mask
// of Copy 1, Link 2, Generic 4, Move 16 and Delete 32. The desktop knows
// copy, move and link only: Generic (the destination decides) is offered as
// move, and Delete (a drop on a trash) has no desktop action.

namespace orvane {

namespace DragOperation {
inline constexpr unsigned None = 0;
inline constexpr unsigned Copy = 1;
inline constexpr unsigned Link = 2;
inline constexpr unsigned Generic = 4;
inline constexpr unsigned Move = 16;
inline constexpr unsigned Delete = 32;
} // namespace DragOperation

// The desktop's drag actions, as bits (the values of GDK's).
namespace DesktopDragAction {
inline constexpr unsigned Copy = 1;
inline constexpr unsigned Move = 2;
inline constexpr unsigned Link = 4;
} // namespace DesktopDragAction

// The desktop actions that carry out the operations of a mask.
unsigned desktopActionsForOperationMask(unsigned mask);

} // namespace orvane
