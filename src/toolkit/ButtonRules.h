#pragma once
// The decisions of the toolkit's two buttons, without a display: which image a
// rollover button shows, and which keys open a pop-up menu button's menu.

namespace orvane {

namespace RolloverImageRules {
enum class Image { Normal, Hover };
// The hover image shows only on an enabled button that tracks the pointer, with
// the pointer inside it, in the active window.
Image imageFor(bool enabled, bool trackingEnabled, bool windowIsActive, bool pointerInside);
} // namespace RolloverImageRules

namespace PopupMenuButtonRules {
// "PopupMenuButtonWillDisplayMenu", posted with the button as object before its menu shows.
inline constexpr const char* kPopupMenuButtonWillDisplayMenuNotification = "PopupMenuButtonWillDisplayMenu";
// Space, Up arrow and Down arrow open the menu (GDK key values); other keys go on.
bool keyOpensMenu(unsigned int keyval);
// A press or key opens the menu only on an enabled button.
inline bool opensMenu(bool enabled) { return enabled; }
} // namespace PopupMenuButtonRules

} // namespace orvane
