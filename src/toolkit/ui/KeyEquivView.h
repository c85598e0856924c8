#pragma once
// An invisible view that turns one key press into an action: the key's
// characters (ignoring modifiers) and exactly its modifier mask must match.
// Alert panels use it for Escape in destructive questions. It has no size and
// draws nothing; the window that holds it offers it every key press first.

#include "toolkit/AlertLayout.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace orvane {

class KeyEquivView {
public:
    // Sent to the target with the view as argument.
    using Action = void (*)(GtkWidget* target, KeyEquivView& sender);

    static std::unique_ptr<KeyEquivView> kevWithKeyEquivalent(std::string keyEquivalent, unsigned long long keyEquivalentModifierMask,
                                                              GtkWidget* target, Action action);
    KeyEquivView(std::string keyEquivalent, unsigned long long keyEquivalentModifierMask, GtkWidget* target, Action action);

    const std::string& keyEquivalent() const { return mKeyEquivalent; }
    void setKeyEquivalent(std::string keyEquivalent) { mKeyEquivalent = std::move(keyEquivalent); }
    unsigned long long keyEquivalentModifierMask() const { return mKeyEquivalentModifierMask; }
    void setKeyEquivalentModifierMask(unsigned long long mask) { mKeyEquivalentModifierMask = mask; }
    GtkWidget* target() const { return mTarget; }
    void setTarget(GtkWidget* target) { mTarget = target; }
    Action action() const { return mAction; }
    void setAction(Action action) { mAction = action; }

    // True when the key press was taken (and the action sent).
    bool performKeyEquivalent(guint keyval, GdkModifierType state);

    // A key press as the view compares it: its characters without modifiers
    // ("\r" for Return, "\033" for Escape) and device-independent modifier flags.
    static std::string charactersIgnoringModifiers(guint keyval);
    static unsigned long long modifierFlags(GdkModifierType state);

    // The usual action: a click on the target button.
    static void performClick(GtkWidget* target, KeyEquivView& sender);

private:
    std::string mKeyEquivalent;
    unsigned long long mKeyEquivalentModifierMask = 0;
    GtkWidget* mTarget = nullptr; // not owned
    Action mAction = nullptr;
};

} // namespace orvane
