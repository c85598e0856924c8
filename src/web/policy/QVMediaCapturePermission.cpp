/*
 * Builds the localized texts of the question shown when a page asks for the camera or microphone.
 * The title is put together from the page's host and the devices asked for, while both button
 * labels come from the geolocation question, so the two prompts share their answers' wording.
 */
#include "web/policy/QVMediaCapturePermission.h"

#include "platform/Localization.h"
#include "profile/AppStrings.h"
#include "web/policy/QVGeolocationPermission.h"
#include "web/policy/QVPermissionManager.h"

namespace orvane {

namespace {

constexpr const char* kTable = "Localizable";

} // namespace

std::string QVMediaCapturePermission::promptTitle(const std::string& uri, bool camera, bool microphone)
{
    std::string host = QVPermissionManager::hostOfURI(uri);
    // A URI that has no host or does not parse, such as about:blank, gets a generic phrase.
    if (host.empty())
        host = localizedString("GeolocationThisPage", kTable);
    // With neither flag set the choice also ends at the microphone title.
    const char* key = camera && microphone ? "MediaCameraAndMicrophonePromptTitle"
                      : camera             ? "MediaCameraPromptTitle"
                                           : "MediaMicrophonePromptTitle";
    return AppStrings::formatString(localizedString(key, kTable), {host});
}

std::string QVMediaCapturePermission::promptText()
{
    return localizedString("MediaCapturePromptText", kTable);
}

std::string QVMediaCapturePermission::allowButton()
{
    return QVGeolocationPermission::allowButton();
}

std::string QVMediaCapturePermission::denyButton()
{
    return QVGeolocationPermission::denyButton();
}

} // namespace orvane
