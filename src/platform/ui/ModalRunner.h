#pragma once
// Runs a window modally: the window is made modal (over its transient parent,
// if any) and presented, and a nested main loop runs until the session is
// stopped with a result, the window is closed, hidden or destroyed, or an optional
// timeout passes. Sessions nest; stopping ends the innermost one. Alerts and
// other modal panels are built on this.

#include <gtk/gtk.h>

namespace orvane {

class ModalRunner {
public:
    // Results of a session that was not given one explicitly.
    static constexpr int kModalResponseStop = -1000;     // stopModal()
    static constexpr int kModalResponseAbort = -1001;    // abortModal(), or the window was closed, hidden or destroyed
    static constexpr int kModalResponseTimedOut = -1003; // the timeout passed

    // Runs `window` modally and answers the session's result. A timeout of 0 or
    // less means none. The window stays shown afterwards; the caller hides it.
    static int runModalForWindow(GtkWindow* window, double timeoutSeconds = 0);

    // End the innermost session (nothing when none runs).
    static void stopModal();
    static void stopModalWithCode(int code);
    static void abortModal();
    // Ends every session, and every later one as soon as it starts: the
    // application is ending, and no nested loop may keep it from returning.
    static void abortAllModalsForTermination();

    static bool isRunning();
    // The window of the innermost session, or null.
    static GtkWindow* modalWindow();
};

} // namespace orvane
