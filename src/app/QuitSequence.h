#pragma once
// Whether the application may quit, and the saving of the profile before it
// does: website-data removal, the download window's veto, the warning about
// several windows or tabs, every tab's veto, then the save loop with Keep
// Browsing / Quit Without Saving / Retry. Ends with the record of a clean run
// that the next start reads.

#include <optional>
#include <string>

namespace orvane {

class WindowRouter;

// Terminate replies.
inline constexpr int kTerminateCancel = 0;
inline constexpr int kTerminateNow = 1;
inline constexpr int kTerminateLater = 2;

// Responses of the unsaved-profile alert.
inline constexpr int kAlertFirstButtonReturn = 1000;  // Keep Browsing
inline constexpr int kAlertSecondButtonReturn = 1001; // Quit Without Saving
inline constexpr int kAlertThirdButtonReturn = 1002;  // Retry

// The user-defaults key of a clean end.
inline constexpr const char* kPreviousSessionTerminatedNormallyKey = "PreviousSessionTerminatedNormally";

// What the quit sequence asks of the application.
class QuitHost {
public:
    virtual ~QuitHost() = default;
    virtual bool isRemovingWebsiteData() = 0;
    virtual void activateApplication() = 0;
    // The quit warning: title, informative text, the buttons "QuitButtonText"
    // and "DontQuitButtonText", and the check box
    // "DontShowWarningAgainCheckboxLabel" unchecked at first. Answers 1 for the
    // first button, 0 for the second, and the box's final state. May throw.
    struct Confirmation {
        int result = 0;
        bool dontShowAgain = false;
    };
    virtual Confirmation confirmQuit(const std::string& title, const std::string& text) = 0;
    // The alert "QuitUnsavedProfileTitle": 1000 Keep Browsing, 1001 Quit Without Saving, 1002 Retry.
    virtual int runUnsavedProfileAlert() = 0;
    virtual bool saveProfileDataForTermination(bool forTermination) = 0;
};

class QuitSequence {
public:
    QuitSequence(QuitHost& host, WindowRouter& router) : m_host(host), m_router(router) {}

    // The terminate reply (kTerminateCancel, kTerminateNow or the download window's reply).
    int applicationShouldTerminate();

    // The quit warning's title and text for a class of windows and tabs, or
    // nothing when classes 0 and 1 need none.
    struct Warning {
        std::string title;
        std::string text;
    };
    static std::optional<Warning> quitWarning(int tabsAndWindowsClass, std::size_t windows, std::size_t tabs);

    // Stores the clean-end flag: no Quit Without Saving and no profile error.
    void recordTermination();
    // The value recordTermination() stores.
    bool terminatedNormally() const;

    bool checkingQuitSaves() const { return m_checkingQuitSaves; }
    bool profileSavedForQuit() const { return m_profileSavedForQuit; }
    bool exitWithoutSaving() const { return m_exitWithoutSaving; }

private:
    bool confirmQuitIfNeeded();
    bool tabsAllowQuit();

    QuitHost& m_host;
    WindowRouter& m_router;
    bool m_checkingQuitSaves = false;
    bool m_profileSavedForQuit = false;
    bool m_exitWithoutSaving = false;
};

} // namespace orvane
