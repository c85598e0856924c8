/*
 * Translates GDK modifier state into LinkPolicy's flags and answers which modifiers apply now. An
 * EventModifierScope fills one shared slot that currentModifierFlags reads first; the default
 * seat's keyboard is asked only when the slot is empty.
 */
#include "browser/core/ui/EventModifiers.h"

#include "browser/core/LinkPolicy.h"

namespace orvane {

namespace {

// The modifiers of the key event being handled, while it is handled.
std::optional<unsigned>& eventModifiers()
{
    static std::optional<unsigned> flags;
    return flags;
}

} // namespace

// Keeps the earlier value, empty or not, so that nested scopes give the outer event its flags
// back.
EventModifierScope::EventModifierScope(unsigned flags) : mSaved(eventModifiers()) { eventModifiers() = flags; }

EventModifierScope::~EventModifierScope() { eventModifiers() = mSaved; }

unsigned modifierFlagsFromGdk(GdkModifierType state)
{
    unsigned flags = 0;
    if (state & GDK_SHIFT_MASK)
        flags |= kShiftKeyMask;
    if (state & GDK_CONTROL_MASK)
        flags |= kCommandKeyMask; // the Command key is Ctrl here
    if (state & GDK_ALT_MASK)
        flags |= kAlternateKeyMask;
    if (state & GDK_SUPER_MASK)
        flags |= kControlKeyMask;
    return flags;
}

unsigned currentModifierFlags()
{
    // A stored 0 still wins over the keyboard's state.
    if (eventModifiers())
        return *eventModifiers();
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    return keyboard ? modifierFlagsFromGdk(gdk_device_get_modifier_state(keyboard)) : 0;
}

} // namespace orvane
