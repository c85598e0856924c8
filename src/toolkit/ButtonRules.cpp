/*
 * Answers from plain values, with no state kept. Any one false condition gives the normal image,
 * and key values are compared whole, so the keypad's space and arrows need cases of their own
 * beside the main ones.
 */
#include "toolkit/ButtonRules.h"

namespace orvane {

namespace RolloverImageRules {
Image imageFor(bool enabled, bool trackingEnabled, bool windowIsActive, bool pointerInside)
{
    return enabled && trackingEnabled && windowIsActive && pointerInside ? Image::Hover : Image::Normal;
}
} // namespace RolloverImageRules

namespace PopupMenuButtonRules {
bool keyOpensMenu(unsigned int keyval)
{
    // GDK_KEY_space, GDK_KEY_KP_Space, GDK_KEY_Up, GDK_KEY_KP_Up, GDK_KEY_Down, GDK_KEY_KP_Down.
    switch (keyval) {
    case 0x020:
    case 0xff80:
    case 0xff52:
    case 0xff97:
    case 0xff54:
    case 0xff99:
        return true;
    default:
        return false;
    }
}
} // namespace PopupMenuButtonRules

} // namespace orvane
