#include "web/view/ui/QVWebConfiguration.h"
#include "web/view/ui/QVWebDownload.h"

#include "web/view/SpellChecker.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "toolkit/ui/AlertController.h"
#include "web/view/ContentDispatchChooser.h"
#include "web/policy/QVContentRules.h"
#include "web/view/QVScriptPanelPresenter.h"
#include "web/policy/QVUserAgent.h"
#include "web/policy/ui/QVContentRuleInstaller.h"
#include "web/view/ui/QVGeolocationBridge.h"
#include "web/view/ui/QVInternalSchemeHandler.h"
#include "web/view/ui/QVWebPolicyGate.h"

#include <glib/gstdio.h>

#include <cstdlib>

namespace orvane {

namespace {

std::string extensionDirectory()
{
#ifdef ORVANE_WEB_EXTENSION_BUILD_DIR
    std::string build = ORVANE_WEB_EXTENSION_BUILD_DIR;
    if (g_file_test((build + "/liborvanewebextension.so").c_str(), G_FILE_TEST_EXISTS))
        return build;
#endif
#ifdef ORVANE_WEB_EXTENSION_INSTALL_DIR
    return ORVANE_WEB_EXTENSION_INSTALL_DIR;
#else
    return {};
#endif
}

std::string gDataDir;
std::string gCacheDir;

// The scheme hand-off's questions, asked with the web layer's modal prompt.
class PromptQuestions final : public ContentDispatchChooser::Questions {
public:
    void tellNoHandler(const std::string& title, const std::string& text, void* parentWindow) override
    {
        AlertController::sharedController().alert(static_cast<GtkWindow*>(parentWindow), title, text);
    }
    int confirm(const std::string& title, const std::string& text, const std::string& button1, const std::string& button2,
                const std::string& checkMessage, bool& checked, void* parentWindow) override
    {
        return AlertController::sharedController().confirmCheckEx(static_cast<GtkWindow*>(parentWindow), title, text,
                                                                  button1, button2, std::nullopt, checkMessage, &checked);
    }
};

// The page's alert, confirmation and text prompt, asked with the same modal prompt.
class PromptScriptPanels final : public QVScriptPanelPresenter {
public:
    void alert(void* parentWindow, const std::string& title, const std::string& text) override
    {
        AlertController::sharedController().alert(static_cast<GtkWindow*>(parentWindow), title, text);
    }
    bool confirm(void* parentWindow, const std::string& title, const std::string& text) override
    {
        return AlertController::sharedController().confirm(static_cast<GtkWindow*>(parentWindow), title, text);
    }
    std::optional<std::string> prompt(void* parentWindow, const std::string& title, const std::string& text,
                                      const std::string& promptText) override
    {
        std::string edited = promptText;
        if (!AlertController::sharedController().prompt(static_cast<GtkWindow*>(parentWindow), title, text, edited, {},
                                                        nullptr, false))
            return std::nullopt;
        return edited;
    }
};

// What the process needs before its first view, done once: the load gate (cookie
// rules and the cookie import), the content-rule installer, the scheme hand-off and
// the page's script panels (unless a presenter was set already).
void setUpWebPolicies()
{
    QVWebPolicyGate::install();
    QVContentRuleInstaller::shared();
    static PromptQuestions questions;
    ContentDispatchChooser::install(&questions);
    static PromptScriptPanels panels;
    if (!QVScriptPanelPresenter::shared())
        QVScriptPanelPresenter::setShared(&panels);
}

} // namespace

WebKitWebContext* QVWebConfiguration::webContext()
{
    static WebKitWebContext* context = [] {
        WebKitWebContext* c = webkit_web_context_get_default();
        std::string dir = extensionDirectory();
        if (!dir.empty())
            webkit_web_context_set_web_process_extensions_directory(c, dir.c_str());
        else
            Log::warning("web-process extension not found; page messages will not arrive");
        QVInternalSchemeHandler::sharedHandler().registerWithContext(c);
        setUpWebPolicies();
        QVGeolocationBridge::installInContext(c);
        applySpellChecking(c);
        return c;
    }();
    return context;
}

void QVWebConfiguration::applySpellChecking(WebKitWebContext* context)
{
    const bool enabled = UserDefaults::standard().boolForKey("WebContinuousSpellCheckingEnabled");
    if (enabled) {
        const std::string& language = SpellChecker::sharedSpellChecker().language();
        if (!language.empty()) {
            const char* languages[] = {language.c_str(), nullptr};
            webkit_web_context_set_spell_checking_languages(context, languages);
        }
    }
    webkit_web_context_set_spell_checking_enabled(context, enabled);
}

WebKitNetworkSession* QVWebConfiguration::networkSession()
{
    static WebKitNetworkSession* session = [] {
        if (gDataDir.empty())
            gDataDir = Paths::join(PreferenceManager::sharedInstance().profilePath(), "WebKit");
        if (gCacheDir.empty())
            gCacheDir = Paths::join(Paths::appCacheDir(), "WebKit");
        g_mkdir_with_parents(gDataDir.c_str(), 0700);
        g_mkdir_with_parents(gCacheDir.c_str(), 0700);
        WebKitNetworkSession* s = webkit_network_session_new(gDataDir.c_str(), gCacheDir.c_str());
        WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(s);
        webkit_cookie_manager_set_persistent_storage(cookies, Paths::join(gDataDir, "cookies.db").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        // HTTP passwords are kept by the saved-logins store when the user asks, not by WebKit on its own.
        webkit_network_session_set_persistent_credential_storage_enabled(s, FALSE);
        // "Accept no cookies" holds for page scripts too: the content rules strip only
        // the HTTP headers. The rules set the accept policy with every list they
        // build, now and whenever the preference changes, and loads wait for it.
        QVContentRuleInstaller::shared().registerCookieManager(cookies);
        QVContentRules::sharedContentRules().rebuild();
        // Every download of the user's goes through the download window and its ask rule.
        QVWebDownload::installOnSession(s);
        return s;
    }();
    return session;
}

void QVWebConfiguration::useDirectories(const std::string& data, const std::string& cache)
{
    static bool chosen = false;
    if (chosen)
        return;
    chosen = true;
    gDataDir = data;
    gCacheDir = cache;
}

std::string QVWebConfiguration::websiteDataDirectory()
{
    networkSession();
    return gDataDir;
}

std::string QVWebConfiguration::websiteCacheDirectory()
{
    networkSession();
    return gCacheDir;
}

WebKitUserContentManager* QVWebConfiguration::newUserContentManager()
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto addScript = [&](const char* name, const char* world) {
        auto text = Resources::data(std::string("web/") + name + ".js");
        if (!text)
            return;
        WebKitUserScript* script = world
            ? webkit_user_script_new_for_world(text->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               world, nullptr, nullptr)
            : webkit_user_script_new(text->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                     nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    addScript("OrvanePage", kScriptWorldName);
    addScript("OrvaneFind", kScriptWorldName);
    addScript("OrvanePopupBlocker", nullptr);
    // The cookie and ad-blocking rule lists, installed now and kept current.
    QVContentRuleInstaller::shared().registerUserContentManager(manager);
    return manager;
}

WebKitUserContentManager* QVWebConfiguration::userContentManager()
{
    // Every view holds the same scripts and rule lists, so one manager serves them
    // all: its scripts and lists are kept once in this process, and the rule
    // installer keeps one manager current.
    static WebKitUserContentManager* shared = newUserContentManager();
    return shared;
}

WebKitSettings* QVWebConfiguration::newSettings()
{
    WebKitSettings* settings = webkit_settings_new();
    std::string ua = QVUserAgent::userAgent(webkit_settings_get_user_agent(settings), QVUserAgent::shortVersionString());
    webkit_settings_set_user_agent(settings, ua.c_str());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_tabs_to_links(settings, TRUE);
    webkit_settings_set_enable_fullscreen(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
    bool inspect = UserDefaults::standard().boolForKey("OrvaneAllowWebInspection");
    webkit_settings_set_enable_developer_extras(settings, inspect);
    bool success = false;
    bool scripts = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefEnableJavascript, &success);
    webkit_settings_set_enable_javascript(settings, !success || scripts);
    return settings;
}

WebKitWebView* QVWebConfiguration::newWebView(WebKitWebView* related)
{
    // A view a page opens shares the opener's web process, and also its settings (user
    // agent, popup and script switches) and its page scripts and content rules: WebKit
    // would give it fresh defaults otherwise.
    if (related)
        return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", webkit_web_view_get_settings(related),
                                            "user-content-manager", webkit_web_view_get_user_content_manager(related), nullptr));
    WebKitSettings* settings = newSettings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext(), "network-session", networkSession(),
                                              "user-content-manager", userContentManager(), "settings", settings, nullptr));
    g_object_unref(settings);
    return view;
}

gboolean QVWebConfiguration::downloadEveryResponse(WebKitWebView*, WebKitPolicyDecision* decision,
                                                  WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        webkit_policy_decision_download(decision);
    else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        webkit_policy_decision_ignore(decision);
    else
        webkit_policy_decision_use(decision);
    return TRUE;
}

} // namespace orvane
