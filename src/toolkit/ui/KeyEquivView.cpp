/*
 * Compares a key press with a stored key string and modifier mask, and runs an action on a match.
 * A press enters through performKeyEquivalent, which turns the GDK key value into text and the GDK
 * state into AlertKeys flags before AlertKeys compares them with the stored pair. The action is
 * then called with the stored target and this object; performClick has the form of such an action.
 */
#include "toolkit/ui/KeyEquivView.h"

namespace orvane {

std::unique_ptr<KeyEquivView> KeyEquivView::kevWithKeyEquivalent(std::string keyEquivalent,
                                                                 unsigned long long keyEquivalentModifierMask,
                                                                 GtkWidget* target, Action action)
{
    return std::make_unique<KeyEquivView>(std::move(keyEquivalent), keyEquivalentModifierMask, target, action);
}

KeyEquivView::KeyEquivView(std::string keyEquivalent, unsigned long long keyEquivalentModifierMask, GtkWidget* target,
                           Action action)
    : mKeyEquivalent(std::move(keyEquivalent)), mKeyEquivalentModifierMask(keyEquivalentModifierMask), mTarget(target),
      mAction(action)
{
}

// Return and both Enter keys give the same string, as do Tab and the key value Shift+Tab produces.
// Other keys are lowercased, so A and a both give "a", but a shifted symbol such as ! stays as it
// is. Keys without a character, such as the arrows, give an empty string.
std::string KeyEquivView::charactersIgnoringModifiers(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return "\r";
    case GDK_KEY_Escape:
        return "\033";
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return "\t";
    default:
        break;
    }
    const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    if (!c)
        return {};
    char buffer[8] = {};
    const int n = g_unichar_to_utf8(c, buffer);
    // The UTF-8 conversion does not terminate its output, so the length comes from its result.
    return std::string(buffer, std::size_t(n));
}

unsigned long long KeyEquivView::modifierFlags(GdkModifierType state)
{
    unsigned long long flags = 0;
    if (state & GDK_LOCK_MASK)
        flags |= AlertKeys::kCapsLockMask;
    if (state & GDK_SHIFT_MASK)
        flags |= AlertKeys::kShiftMask;
    if (state & GDK_CONTROL_MASK)
        flags |= AlertKeys::kControlMask;
    if (state & GDK_ALT_MASK)
        flags |= AlertKeys::kAlternateMask;
    // Super and Meta both count as Command. State bits not tested here, such as pressed mouse
    // buttons, are dropped.
    if (state & (GDK_SUPER_MASK | GDK_META_MASK))
        flags |= AlertKeys::kCommandMask;
    return flags;
}

bool KeyEquivView::performKeyEquivalent(guint keyval, GdkModifierType state)
{
    if (!AlertKeys::matches({mKeyEquivalent, mKeyEquivalentModifierMask}, charactersIgnoringModifiers(keyval),
                            modifierFlags(state)))
        return false;
    // A match without an action still answers true.
    if (mAction)
        mAction(mTarget, *this);
    return true;
}

void KeyEquivView::performClick(GtkWidget* target, KeyEquivView&)
{
    if (target && GTK_IS_BUTTON(target))
        g_signal_emit_by_name(target, "clicked");
}

} // namespace orvane
