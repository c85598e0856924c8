#pragma once
// The modifier keys of the event being handled, as LinkPolicy's flags
// (kShiftKeyMask, kCommandKeyMask for Ctrl, kAlternateKeyMask, kControlKeyMask
// for Super).

#include <gdk/gdk.h>

#include <optional>

namespace orvane {

unsigned modifierFlagsFromGdk(GdkModifierType state);
// The flags of the key event being handled (see EventModifierScope), else the
// keyboard's current modifier state.
unsigned currentModifierFlags();

// While it lives, currentModifierFlags() answers `flags`: the window sets it
// around the handling of a key event.
class EventModifierScope {
public:
    explicit EventModifierScope(unsigned flags);
    ~EventModifierScope();
    EventModifierScope(const EventModifierScope&) = delete;
    EventModifierScope& operator=(const EventModifierScope&) = delete;

private:
    std::optional<unsigned> mSaved;
};

} // namespace orvane
