/*
 * Turns the user info of a profile problem into the title, text and buttons of an alert. One of
 * three cases is chosen by the recovered and read flags and by whether the save error still
 * stands.
 */
#include "app/ProfileProblemMessage.h"

#include "profile/AppStrings.h"
#include "profile/ProfilePersistence.h"

namespace orvane {

std::optional<ProfileProblemMessage> ProfileProblemMessage::forProblem(const Value& info, bool saveErrorStillRecorded)
{
    const std::string path = info.get(kProfilePersistencePathKey).asString();
    const bool recovered = info.get(kProfilePersistenceRecoveredKey).asBool();
    const bool read = info.get(kProfilePersistenceReadKey).asBool();
    const Value& copy = info.get(kProfilePersistenceDamagedCopyKey);

    ProfileProblemMessage m;
    // The order decides: recovered wins even if the read flag is also set, and a save failure is
    // considered only when neither is.
    if (recovered) {
        m.messageKey = "ProfileRecoveredTitle";
        // The damaged copy's path is optional; when it isn't a string, a text that takes only the
        // profile's path is used.
        m.informativeText = copy.isString() ? AppStrings::format("ProfileRecoveredCopyMessage", {path, copy.asString()})
                                            : AppStrings::format("ProfileRecoveredMessage", {path});
        m.buttons = {AppStrings::text("OKButtonText")};
    } else if (read) {
        m.messageKey = "ProfileReadFailedTitle";
        m.informativeText = copy.isString() ? AppStrings::format("ProfileReadFailedMessage", {path, copy.asString()})
                                            : AppStrings::format("ProfileReadFailedNoCopyMessage", {path});
        m.buttons = {AppStrings::text("OKButtonText")};
    } else if (saveErrorStillRecorded) {
        m.messageKey = "ProfileSaveFailedTitle";
        m.informativeText = AppStrings::format("ProfileSaveFailedMessage", {path});
        // Retry must stay first, since offersRetry refers to the first button.
        m.buttons = {AppStrings::text("RetryProfileSave"), AppStrings::text("KeepBrowsing")};
        m.offersRetry = true;
    } else {
        return std::nullopt;
    }
    m.message = AppStrings::text(m.messageKey);
    return m;
}

} // namespace orvane
