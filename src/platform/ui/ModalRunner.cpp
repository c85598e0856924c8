/*
 * Blocks the caller in a nested main loop and answers a result once something marks its session as
 * ended. Each running call keeps its session in its own stack frame and lists a pointer to it,
 * innermost last. Signal handlers and the stop methods set a session's flag and result, and the
 * loop notices the flag, so sessions unwind from the inside out.
 */
#include "platform/ui/ModalRunner.h"

#include "platform/GRef.h"
#include "platform/RunLoop.h"

#include <vector>

namespace orvane {

namespace {

struct Session {
    GtkWindow* window;
    bool ended = false;
    int result = ModalRunner::kModalResponseAbort;
};

std::vector<Session*>& sessions()
{
    static std::vector<Session*> list;
    return list;
}

bool gTerminating = false;

void endSession(Session* s, int result)
{
    // The first ending wins: after stopModalWithCode(5), a hide that follows cannot replace 5 with
    // the abort code.
    if (s->ended)
        return;
    s->ended = true;
    s->result = result;
}

} // namespace

int ModalRunner::runModalForWindow(GtkWindow* window, double timeoutSeconds)
{
    if (!window)
        return kModalResponseAbort;
    // The reference keeps the window usable for the cleanup below even if it is destroyed during
    // the loop.
    GRef<GtkWindow> keep = retainGRef(window);
    Session session{window};
    sessions().push_back(&session);

    // Closing the window ends the session; the window itself stays for the
    // caller to dispose of. Hiding or destroying it ends the session as well (a
    // hidden modal window could never be answered).
    SignalConnection closeRequest(window, g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer d) -> gboolean {
        endSession(static_cast<Session*>(d), kModalResponseAbort);
        // TRUE stops GTK's default handling, which would destroy the window.
        return TRUE;
    }), &session));
    SignalConnection destroyed(window, g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
        endSession(static_cast<Session*>(d), kModalResponseAbort);
    }), &session));
    SignalConnection hidden(window, g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer d) {
        endSession(static_cast<Session*>(d), kModalResponseAbort);
    }), &session));
    SignalConnection unmapped(window, g_signal_connect(window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer d) {
        endSession(static_cast<Session*>(d), kModalResponseAbort);
    }), &session));

    bool wasModal = gtk_window_get_modal(window);
    gtk_window_set_modal(window, TRUE);
    if (gTerminating)
        endSession(&session, kModalResponseAbort);
    else
        gtk_window_present(window);

    auto ended = [&] { return session.ended; };
    if (timeoutSeconds > 0) {
        if (!RunLoop::runUntil(ended, timeoutSeconds))
            endSession(&session, kModalResponseTimedOut);
    } else {
        while (!RunLoop::runUntil(ended, 3600)) {
        }
    }

    // The handlers hold a pointer to the local session, so they must be gone before this frame
    // returns.
    closeRequest.disconnect();
    destroyed.disconnect();
    hidden.disconnect();
    unmapped.disconnect();
    gtk_window_set_modal(window, wasModal);
    std::erase(sessions(), &session);
    return session.result;
}

void ModalRunner::stopModal() { stopModalWithCode(kModalResponseStop); }

void ModalRunner::stopModalWithCode(int code)
{
    // Sessions that have ended but not yet returned are skipped, so two stops in a row end the two
    // innermost.
    for (auto it = sessions().rbegin(); it != sessions().rend(); ++it)
        if (!(*it)->ended) {
            endSession(*it, code);
            return;
        }
}

void ModalRunner::abortModal() { stopModalWithCode(kModalResponseAbort); }

void ModalRunner::abortAllModalsForTermination()
{
    gTerminating = true;
    for (Session* s : sessions())
        endSession(s, kModalResponseAbort);
}

bool ModalRunner::isRunning() { return !sessions().empty(); }

GtkWindow* ModalRunner::modalWindow()
{
    return sessions().empty() ? nullptr : sessions().back()->window;
}

} // namespace orvane
