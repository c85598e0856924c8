#pragma once
// Keeps the browser session in the profile file "WindowState.plist": the open
// browser windows front-most first (frame, bars, tabs, selected tab) and the
// download manager window's state. Windows report every change through
// windowStateChanged(); a burst of changes is saved once, 2 seconds after its
// first change. Every loaded file passes a sanitiser that bounds its size and
// admits only tab addresses that are safe to reopen. The last browser window to
// close stays the session until another window opens: closing it ends the
// program, and it is what the next start restores.

#include "browser/core/SessionWindowSource.h"
#include "profile/ProfileFileWriter.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane {

class SessionManager final : public SessionStateObserver {
public:
    static constexpr const char* kSessionFileName = "WindowState.plist";
    static constexpr std::size_t kMaxWindows = 50;
    static constexpr std::size_t kMaxTabsPerWindow = 500;
    static constexpr std::size_t kMaxURLLength = 65536; // UTF-16 code units
    static constexpr double kPersistDelay = 2.0;
    // Window notifications that mean a browser window moved, resized, was
    // miniaturised or restored, became main or is closing (object: the window).
    static constexpr const char* kWindowNotifications[] = {
        "NSWindowDidMoveNotification",        "NSWindowDidResizeNotification",
        "NSWindowDidMiniaturizeNotification", "NSWindowDidDeminiaturizeNotification",
        "NSWindowDidBecomeMainNotification",  "NSWindowWillCloseNotification",
    };

    static SessionManager& sharedInstance();
    // The browser windows, handed over by the shell at start-up (null: no windows).
    static void setWindowSource(SessionWindowSource* source);
    static SessionWindowSource* windowSource();

    void windowStateChanged() override;
    void browserWindowChanged(const Notification& notification);
    bool hasSavedState();
    void restoreWindowState();
    // Writes the session now on this thread, after the background save under way.
    bool saveWindowState();
    // What the delayed save does: takes the state here and writes it on the
    // writer's thread; a failed write makes the state dirty again.
    void saveWindowStateInBackground();
    void waitForBackgroundSave();
    bool clearSavedState();
    void setWindowStateIsDirty(bool dirty);
    void performDelayedPersist();

    Value dictionaryForCurrentWindowState();
    Value serializationForBrowserWindow(const SessionBrowserWindow& window);
    void setWindowStateFromDictionary(const Value& state);
    void createBrowserWindowFromSerialization(const Value& windowState);

    // The sanitised copy of a session, or nothing when it is unusable.
    static std::optional<Value> sanitizedWindowState(const Value& state);
    static bool isRestorableSessionURL(const Value& url);
    static bool isRestorableSessionURL(const std::string& url);

    // Frames as text, "{{x, y}, {w, h}}".
    static std::string stringFromRect(const Rect& r);
    // Reads the numbers of the text in order; missing ones count as 0.
    static Rect rectFromString(const std::string& s);
    // Places a frame on the screen it overlaps most (else `preferred`) and fits
    // it into that screen's visible area.
    static Rect fittedFrame(const Rect& frame, const std::optional<Rect>& preferred, const std::vector<Rect>& screens);

    const std::string& sessionStatePath() const { return m_sessionStatePath; }
    bool isDirty() const { return m_dirty; }
    bool hasPendingPersist() const { return m_delayedPersistTimer && m_delayedPersistTimer->isValid(); }

    // Drops the shared manager (tests give every case its own profile folder).
    static void resetSharedInstanceForTesting();

    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;
    ~SessionManager();

private:
    SessionManager();
    Value boundedForSaving(Value state, bool& wasBounded) const;
    // The current state, bounded, with an oversized session reported once.
    Value stateForSaving();

    std::string m_sessionStatePath;
    std::unique_ptr<RunLoop::Timer> m_delayedPersistTimer;
    bool m_dirty = false;
    bool m_restoring = false;
    bool m_pendingClear = false;
    bool m_reportedOversize = false;
    // The windows part of the state taken as the last browser window closed.
    std::optional<Value> m_lastClosedWindows;
    std::vector<NotificationObserver> m_windowObservers;
    // Declared last: it finishes its write before anything else goes.
    std::unique_ptr<ProfileFileWriter> m_writer;
};

} // namespace orvane
