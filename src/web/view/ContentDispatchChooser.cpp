/*
 * Opens an address in the desktop's application for its scheme, subject to a confirmation that the
 * user can switch off per scheme. openExternalURL() first looks up an application, then the
 * remembered schemes, then asks through Questions, and launches through Applications. Both are
 * interfaces, so the decision itself does not depend on GIO or on a real dialog; install() wires
 * in the GIO version and registers the chooser.
 */
#include "web/view/ContentDispatchChooser.h"

#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <gio/gio.h>

namespace orvane {

namespace {

// Copies the text and swaps each placeholder for the next argument: with "a" and "b", "%@ in %@"
// becomes "a in b". Other percent signs, and placeholders left once the arguments run out, are
// copied unchanged.
std::string format(const std::string& key, std::initializer_list<std::string> args)
{
    // Localised formats take their arguments as "%@" in order.
    std::string text = localizedString(key);
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '@' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Lower case, so that differently written forms of a scheme match the same remembered entry.
std::string schemeOf(const std::string& url)
{
    GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    GCharPtr lower(g_ascii_strdown(scheme.c_str(), -1));
    return lower.c_str();
}

class GioApplications final : public ContentDispatchChooser::Applications {
public:
    std::optional<std::string> applicationNameForURL(const std::string& url) override
    {
        std::string scheme = schemeOf(url);
        if (scheme.empty())
            return std::nullopt;
        GAppInfo* app = g_app_info_get_default_for_uri_scheme(scheme.c_str());
        if (!app)
            return std::nullopt;
        const char* name = g_app_info_get_display_name(app);
        std::string result = name ? FileUtil::deletingExtension(name) : "";
        // The name belongs to app, so it has to be copied into result before this release.
        g_object_unref(app);
        return result;
    }
    bool openURL(const std::string& url) override
    {
        GError* error = nullptr;
        bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
        if (error) {
            Log::warning("Couldn't open an address of scheme %s: %s", schemeOf(url).c_str(), error->message);
            g_error_free(error);
        }
        return ok;
    }
};

} // namespace

ContentDispatchChooser::Applications& ContentDispatchChooser::desktopApplications()
{
    static GioApplications applications;
    return applications;
}

void ContentDispatchChooser::install(Questions* questions)
{
    static ContentDispatchChooser* chooser = nullptr;
    // A second call replaces the earlier chooser, which must not be in use any more.
    delete chooser;
    chooser = new ContentDispatchChooser(desktopApplications(), questions);
    QVSchemeHandoff::setShared(chooser);
}

ContentDispatchChooser::ContentDispatchChooser(Applications& applications, Questions* questions)
    : mApplications(applications), mQuestions(questions)
{
}

// Without Questions, a remembered scheme is still opened, but a new one is not, and a missing
// application goes unreported.
void ContentDispatchChooser::openExternalURL(const std::string& url, void* parentWindow)
{
    std::string scheme = schemeOf(url);
    auto name = mApplications.applicationNameForURL(url);
    if (!name) {
        if (mQuestions)
            mQuestions->tellNoHandler(localizedString("NoExternalHandlerTitle"), format("NoExternalHandlerText", {scheme}),
                                      parentWindow);
        return;
    }
    auto& defaults = UserDefaults::standard();
    for (const auto& remembered : defaults.arrayForKey(kOpenedWithoutAskingKey)) {
        if (remembered.asString() == scheme) {
            mApplications.openURL(url);
            return;
        }
    }
    if (!mQuestions)
        return;
    std::string appName = name->empty() ? localizedString("UnknownContentHandler") : *name;
    bool remember = false;
    int answer = mQuestions->confirm(format("OpenExternalHandlerTitle", {appName}),
                                     format("OpenExternalHandlerText", {scheme, appName}),
                                     format("OpenExternalHandlerOpenButon", {appName}),
                                     localizedString("OpenExternalHandlerCancelButton"),
                                     format("OpenExternalHandlerRemember", {scheme}), remember, parentWindow);
    if (answer != 1)
        return;
    // The tick counts only together with the first button. The list is read afresh after the
    // question, so entries stored in the meantime survive.
    if (remember) {
        Array schemes = defaults.arrayForKey(kOpenedWithoutAskingKey);
        schemes.push_back(Value(scheme));
        defaults.setObject(kOpenedWithoutAskingKey, Value(std::move(schemes)));
    }
    mApplications.openURL(url);
}

} // namespace orvane
