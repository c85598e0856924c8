/*
 * Decides how the application answers a request to terminate and keeps the outcome for the next
 * start. applicationShouldTerminate() runs checks that can each refuse, then repeats the save
 * until it succeeds or the user settles the matter; QuitHost supplies the dialogs and the save
 * itself. The loop sets m_exitWithoutSaving, which terminatedNormally() reads, so
 * recordTermination() belongs after the reply.
 */
#include "app/QuitSequence.h"

#include "app/AppServices.h"
#include "profile/AppStrings.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "app/WindowRouter.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <exception>

namespace orvane {

// The class comes from WindowRouter::tabsAndWindows(). Class 4 shares its title with class 2, but
// its text gets both counts: 3 windows and 12 tabs are passed as "3" and "12".
std::optional<QuitSequence::Warning> QuitSequence::quitWarning(int cls, std::size_t windows, std::size_t tabs)
{
    const std::string w = std::to_string(windows);
    const std::string t = std::to_string(tabs);
    switch (cls) {
    case 2:
        return Warning{AppStrings::text("QuitWithMultipleWindowsMsg"), AppStrings::format("QuitWithMultipleWindowsExpl", {w})};
    case 4:
        return Warning{AppStrings::text("QuitWithMultipleWindowsMsg"),
                       AppStrings::format("QuitWithMultipleWindowsAndTabsExpl", {w, t})};
    case 3:
        return Warning{AppStrings::text("QuitWithMultipleTabsMsg"), AppStrings::format("QuitWithMultipleTabsExpl", {t})};
    default:
        return std::nullopt;
    }
}

bool QuitSequence::confirmQuitIfNeeded()
{
    PreferenceManager* prefs = PreferenceManager::sharedInstanceDontCreate();
    if (!prefs || !prefs->getBooleanPref(kParunPrefWarnWhenClosingWindows))
        return true;
    const std::size_t windows = m_router.browserWindows().size();
    const std::size_t tabs = m_router.totalTabCount();
    auto warning = quitWarning(WindowRouter::tabsAndWindows(windows, tabs), windows, tabs);
    if (!warning)
        return true;

    m_host.activateApplication();
    // A throw leaves these defaults (0, false) in place, so a failed warning counts as a refusal
    // and the preference stays on.
    QuitHost::Confirmation answer;
    bool failed = false;
    try {
        answer = m_host.confirmQuit(warning->title, warning->text);
    } catch (const std::exception& e) {
        Log::warning("The quit warning failed: %s", e.what());
        failed = true;
    } catch (...) {
        Log::warning("The quit warning failed");
        failed = true;
    }
    // The check box is honoured even when the user decides not to quit.
    if (answer.dontShowAgain)
        prefs->setPref(kParunPrefWarnWhenClosingWindows, false);
    return !failed && answer.result == 1;
}

bool QuitSequence::tabsAllowQuit()
{
    for (AppBrowserWindow* window : m_router.allBrowserWindows()) {
        // The first refusal ends the round, so later windows are not asked.
        if (window->isExactBrowserWindowController() && !window->tabsAllowClose())
            return false;
    }
    return true;
}

int QuitSequence::applicationShouldTerminate()
{
    if (m_host.isRemovingWebsiteData())
        return kTerminateCancel;

    DownloadService& downloads = AppServices::downloads();
    if (downloads.exists()) {
        // A reply other than kTerminateNow, such as kTerminateLater, goes back unchanged before
        // anything is saved.
        const int reply = downloads.allowTerminate();
        if (reply != kTerminateNow)
            return reply;
    }

    // Start-up never ran: nothing to save.
    if (!PreferenceManager::sharedInstanceDontCreate())
        return kTerminateNow;

    if (!confirmQuitIfNeeded())
        return kTerminateCancel;
    if (!tabsAllowQuit())
        return kTerminateCancel;

    m_checkingQuitSaves = true;
    // Forget a Quit Without Saving chosen in an earlier attempt, or it would spoil the record of
    // this one.
    m_exitWithoutSaving = false;
    for (;;) {
        if (m_host.saveProfileDataForTermination(true)) {
            m_profileSavedForQuit = true;
            m_checkingQuitSaves = false;
            return kTerminateNow;
        }
        const int response = m_host.runUnsavedProfileAlert();
        if (response == kAlertThirdButtonReturn)
            continue;
        if (response == kAlertSecondButtonReturn) {
            m_exitWithoutSaving = true;
            // Set although the save failed: the flag tells that the question of saving is settled.
            m_profileSavedForQuit = true;
            m_checkingQuitSaves = false;
            return kTerminateNow;
        }
        // Other responses, Keep Browsing included, call off the quit.
        m_checkingQuitSaves = false;
        return kTerminateCancel;
    }
}

bool QuitSequence::terminatedNormally() const
{
    return !m_exitWithoutSaving && !ProfilePersistence::hasErrors();
}

void QuitSequence::recordTermination()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setBool(kPreviousSessionTerminatedNormallyKey, terminatedNormally());
    if (!defaults.synchronize())
        Log::warning("The record of a clean end could not be written");
}

} // namespace orvane
