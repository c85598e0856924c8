/*
 * Carries the application from registration to exit: it owns the GtkApplication and turns its
 * signals and actions into start-up steps, windows, addresses and the quit. Three members share
 * the work: m_startup orders the launch and calls back into this class for its steps, m_router
 * opens windows and addresses, and m_quit decides whether a quit may go on. Requests that arrive
 * too early wait in m_startup or in m_pendingOpenURLs. Work that must not run inside a signal
 * handler goes through RunLoop::performAfterDelay() with this object as its key, so that it can be
 * cancelled at the end. The flags m_terminating and m_removingWebsiteData keep quits, alerts and
 * resets from running into one another.
 */
#include "app/ui/MainController.h"
#include "app/ui/JQPreferencesController.h"
#include "app/ui/ServersMenuController.h"
#include "app/DefaultBrowserCheck.h"
#include "app/NetworkServices.h"
#include "bookmarks/KindaSmartFolderManager.h"

#include "app/AppServices.h"
#include "profile/AppStrings.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "app/ProfileProblemMessage.h"
#include "app/ProfileSaver.h"
#include "app/SessionManager.h"
#include "app/SessionStartup.h"
#include "app/ui/ApplicationMenusController.h"
#include "app/ui/BrowserWindowAdapter.h"
#include "app/ui/TestHooks.h"
#include "platform/DiskActivity.h"
#include "platform/GRef.h"
#include "platform/Localization.h"
#include "toolkit/ui/AlertController.h"
#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkScriptingService.h"
#include "bookmarks/ui/BookmarkImportDlgController.h"
#include "bookmarks/ui/BookmarkInfoController.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/window/ui/WindowScriptingService.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryStore.h"
#include "location/HistoryTree.h"
#include "location/SearchEngineManager.h"
#include "location/RemoteDataProvider.h"
#include "location/SiteIconCache.h"
#include "location/SiteIconHistorySource.h"
#include "location/SiteIconProvider.h"
#include "location/ui/SiteIconDecoder.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/ui/MenuBridge.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "web/policy/QVUserAgent.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/PasteboardBridge.h"
#include "toolkit/MenuExtras.h"
#include "web/trust/QVCertificateOverrideManager.h"
#include "web/logins/LoginManager.h"
#include "web/policy/QVPermissionManager.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/ui/ProgressDialog.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <glib-unix.h>
#include <glib/gstdio.h>

#include <csignal>
#include <memory>

namespace orvane {
namespace {

// Once made, the object must stay for the run: signal handlers, actions and stored lambdas hold
// its bare pointer.
MainController* gShared = nullptr;


std::string text(const char* key) { return AppStrings::text(key); }

} // namespace

MainController& MainController::sharedInstance()
{
    if (!gShared)
        gShared = new MainController();
    return *gShared;
}

// Null until sharedInstance() has been called once.
MainController* MainController::sharedInstanceDontCreate() { return gShared; }

namespace {
// The shell's view of the download window: it exists only once something made it.
class DownloadWindowService final : public DownloadService {
public:
    bool exists() override { return ProgressDlgController::existingSharedDownloadController() != nullptr; }
    // With no download controller nothing can hold up the quit, so the answer is 1.
    int allowTerminate() override
    {
        auto* c = ProgressDlgController::existingSharedDownloadController();
        return c ? c->allowTerminate() : 1;
    }
    // No controller means no list to write, which counts as saved and not as a failure.
    bool saveDownloadList() override
    {
        auto* c = ProgressDlgController::existingSharedDownloadController();
        return !c || c->saveDownloadList();
    }
    bool saveDownloadListForTermination() override
    {
        auto* c = ProgressDlgController::existingSharedDownloadController();
        return !c || c->saveDownloadListForTermination();
    }
    // Unlike the calls above, this one makes the controller when there is none yet.
    void clearAllDownloads() override { ProgressDlgController::sharedDownloadController().clearAllDownloads(); }
};
} // namespace

// The router gets a function and not the flag's value, so it sees m_removingWebsiteData as it is
// at the moment it asks. m_quit takes m_router by reference, so the router has to be constructed
// first.
MainController::MainController()
    : m_router([this] { return m_removingWebsiteData; })
    , m_quit(*this, m_router)
    , m_startup(*this)
{
    // The "url" user default: an address for the first new window.
    if (auto url = UserDefaults::standard().optionalStringForKey("url"); url && !url->empty())
        m_router.setStartURL(*url);
    // The observers capture this, so they are kept in m_observers for as long as the controller
    // lives.
    m_observers.emplace_back(ProfilePersistenceProblemNotification, nullptr,
                             [this](const Notification& n) { profileProblem(n); });
    m_observers.emplace_back(kURLLoadNotification, nullptr, [this](const Notification& n) { urlLoaded(n); });
    if (TestHooks::enabled())
        m_observers.emplace_back(kBrowserWindowDidLoadNotification, nullptr,
                                 [](const Notification&) { TestHooks::signal("browser window opened"); });
    // Search engine files rewritten because of what loading found wait until the
    // first page is on the screen (or half a minute when no page loads).
    SearchEngineManager::holdLoadRewrites();
    // This is the fallback for a run in which no page loads. firstPageShown() releases the
    // rewrites earlier but does not cancel this request, so the release can be called twice. The
    // key and the name let a quit drop it.
    RunLoop::performAfterDelay(this, 30, [] { SearchEngineManager::releaseLoadRewrites(); }, "load rewrites");
    registerProfileStores();
    // Static, so that the pointer handed to AppServices stays valid for the life of the process.
    static DownloadWindowService downloads;
    AppServices::setDownloads(&downloads);
    ProgressDialog::install();
    TestHooks::installAlertAnswers();
}

// Delayed requests and observers refer to this object, so they are withdrawn before it goes. The
// preference manager is asked for without making one.
MainController::~MainController()
{
    RunLoop::cancelPreviousPerformRequests(this);
    if (auto* prefs = PreferenceManager::sharedInstanceDontCreate())
        prefs->removeObserver(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Gives the saver one entry for each kind of profile data. An entry returns true when its data is
// written or when there is nothing to write, so a part of the program that was never used does not
// look like a failed save. The flag tells whether the save belongs to a quit; only the download
// list acts on it.
void MainController::registerProfileStores()
{
    ProfileSaver::setStores({
        {"bookmarks",
         [](bool) {
             // Only an existing manager is asked; saving must not create one and with it a load of
             // the bookmarks.
             BookmarkManager* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
             return !manager || manager->saveChangedBookmarks();
         }},
        {"site permissions", [](bool) { return QVPermissionManager::permissionManager().savePendingPermissions(); }},
        {"certificate exceptions",
         [](bool) { return QVCertificateOverrideManager::certificateOverrideManager().savePendingOverrides(); }},
        {"history", [](bool) { return HistoryStore::sharedHistoryStore().flushPendingWrites(); }},
        {"never-save list",
         [](bool) {
             KeychainDenyList* list = KeychainDenyList::instanceIfMade();
             // One entry covers two lists, and true needs both; a keychain list that was never
             // made counts as saved.
             return (!list || list->saveDenyList()) && AppServices::loginDenyList().saveDenyList();
         }},
        {"search engines", [](bool) { return SearchEngineManager::sharedSearchEngineManager().saveSearchEngines(); }},
        {"download list",
         [](bool forTermination) {
             DownloadService& downloads = AppServices::downloads();
             if (!downloads.exists())
                 return true;
             return forTermination ? downloads.saveDownloadListForTermination() : downloads.saveDownloadList();
         }},
    });
}

// ---- the application object

int MainController::run(const std::string& programName, const LaunchArguments& arguments)
{
    // With HANDLES_OPEN, GApplication emits "open" when there are addresses on the command line
    // and "activate" when there are none. Either of them can finish the launch.
    m_application = gtk_application_new(kApplicationID, G_APPLICATION_HANDLES_OPEN);
    // The desktop's end of session saves like a quit (query-end).
    g_object_set(m_application, "register-session", TRUE, nullptr);
    // The handlers are connected and the actions installed before g_application_register(),
    // because registering emits "startup" at once in the primary instance.
    g_signal_connect(m_application, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(m_application, "query-end", G_CALLBACK(onQueryEnd), this);
    g_signal_connect(m_application, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(m_application, "open", G_CALLBACK(onOpen), this);
    g_signal_connect(m_application, "window-removed", G_CALLBACK(onWindowRemoved), this);
    installActions();

    // The command line is put together anew: program name, application options, then "--" and the
    // addresses. With the option --x and the address a.html it becomes "orvane --x -- a.html" for
    // a program named orvane. The "--" keeps an address that begins with a dash from being read as
    // an option.
    std::vector<std::string> argv{programName};
    argv.insert(argv.end(), arguments.applicationOptions.begin(), arguments.applicationOptions.end());
    std::vector<std::string> opens = arguments.openArguments;

    GError* error = nullptr;
    // Registering here, and not inside g_application_run(), tells whether another instance is
    // running while the arguments can still be changed. A failure is logged and the run is tried
    // all the same.
    if (!g_application_register(G_APPLICATION(m_application), nullptr, &error)) {
        Log::warning("The application could not register: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    } else if (g_application_get_is_remote(G_APPLICATION(m_application))) {
        // The running instance takes the "url" argument as an address to open.
        const std::string url = arguments.defaultsValue("url");
        if (!url.empty())
            opens.push_back(url);
    }
    if (!opens.empty()) {
        argv.push_back("--");
        argv.insert(argv.end(), opens.begin(), opens.end());
    }

    // The pointers lead into the strings of argv, so argv must not change from here on. The
    // closing null is not counted: three arguments make four entries, and 3 is passed.
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const int status = g_application_run(G_APPLICATION(m_application), int(cargv.size() - 1), cargv.data());
    g_object_unref(m_application);
    // Cleared because the quit paths and the check after the last window test m_application before
    // they use it.
    m_application = nullptr;
    // No thread of the bookmarks still runs when the process's static objects go
    // away: a load or rebuild under way stops early and is waited for.
    if (BookmarkManager* bookmarks = BookmarkManager::sharedBookmarkManagerDontCreate())
        bookmarks->stopBackgroundWork();
    return status;
}

// Adds the application's actions. Their handlers capture nothing, so they convert to plain
// function pointers, and the controller reaches them as user data.
void MainController::installActions()
{
    // A null parameter type marks an action that takes no argument.
    struct Entry {
        const char* name;
        const GVariantType* parameter;
        void (*handler)(GSimpleAction*, GVariant*, gpointer);
    };
    static const Entry entries[] = {
        // The request is answered at once; the quit itself may ask the user first.
        {"quit", nullptr,
         [](GSimpleAction*, GVariant*, gpointer self) {
             auto* c = static_cast<MainController*>(self);
             RunLoop::performAfterDelay(c, 0.0, [c] { c->terminate(); }, "terminate");
         }},
        {"new-window", nullptr,
         [](GSimpleAction*, GVariant*, gpointer self) {
             auto* c = static_cast<MainController*>(self);
             // A new window asked for before start-up is complete is dropped, unlike an address,
             // which openURLCommand() keeps for later.
             if (c->isInitialized())
                 RunLoop::performAfterDelay(c, 0.0, [c] { c->newWindow(); }, "newWindow");
         }},
        {"open-url", G_VARIANT_TYPE_STRING,
         [](GSimpleAction*, GVariant* parameter, gpointer self) {
             static_cast<MainController*>(self)->openURLCommand(g_variant_get_string(parameter, nullptr));
         }},
    };
    for (const Entry& e : entries) {
        GSimpleAction* action = g_simple_action_new(e.name, e.parameter);
        g_signal_connect(action, "activate", G_CALLBACK(e.handler), this);
        g_action_map_add_action(G_ACTION_MAP(m_application), G_ACTION(action));
        // The action map holds a reference of its own, so the one from g_simple_action_new() is
        // given back.
        g_object_unref(action);
    }
}

// Runs once, in the primary instance, during the registration in run(). It sets up what has to
// exist before the first activate or open: signal handling, the clipboard, scripting, the menus
// and the hooks.
void MainController::onStartup(GApplication* app, gpointer self)
{
    // The process stays while it has no window (the quit sequence ends it).
    g_application_hold(app);
    // Termination signals end the program as a quit does, from the main loop. A
    // second signal of the same kind meets the default action.
    static const struct {
        int number;
        const char* name;
    } signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& s : signals) {
        // Each signal source owns one Context, which the destroy function deletes when the source
        // is removed.
        struct Context {
            MainController* controller;
            const char* name;
        };
        g_unix_signal_add_full(
            G_PRIORITY_HIGH, s.number,
            [](gpointer user) -> gboolean {
                auto* ctx = static_cast<Context*>(user);
                ctx->controller->terminateWithoutAsking(ctx->name);
                // Removing the source takes GLib's watch off this signal, which is what leaves a
                // second one to the default action.
                return G_SOURCE_REMOVE;
            },
            new Context{static_cast<MainController*>(self), s.name}, [](gpointer user) { delete static_cast<Context*>(user); });
    }
    PasteboardBridge::attachGeneralPasteboard();
    // Scripts reach the bookmarks and the windows below the application's object path.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
        // Without a bus connection the program runs on, but without the scripting services.
        BookmarkScriptingService::registerOnConnection(bus, g_application_get_dbus_object_path(app));
        WindowScriptingService::registerOnConnection(bus, g_application_get_dbus_object_path(app));
    }
    // Every browser window added to the application gets the application menus.
    ApplicationMenusController::install(GTK_APPLICATION(app));
    // applicationWillTerminate() calls this hook and the one for the bookmark information window,
    // so both have to be set before a quit can begin.
    AppServices::hooks().clearPreferencesController = [] { JQPreferencesController::clearSharedInstance(); };
    JQPreferencesController::registerAsPreferencesOpener();
    AppServices::hooks().closeBookmarkInfoController = [] { BookmarkInfoController::closeBookmarkInfoController(); };
    AppServices::hooks().checkDefaultBrowser = [] {
        // The first function asks the user and hands back the state of the checkbox; the second
        // shows the reason when the change failed. DefaultBrowserCheck decides whether either is
        // called.
        bool asked = DefaultBrowserCheck::checkDefaultBrowser([](bool* checked) {
            AlertController::Identifier question("DefaultBrowserTitle");
            return AlertController::sharedController().confirmCheckEx(
                nullptr, localizedString("DefaultBrowserTitle"), localizedString("DefaultBrowserMessage"),
                localizedString("DefaultBrowserAcceptButton"), localizedString("DefaultBrowserDenyButton"),
                std::nullopt, localizedString("DefaultBrowserChecboxTitle"), checked);
        }, [](const std::string& reason) {
            AlertController::Identifier failure("DefaultBrowserFailedTitle");
            AlertController::sharedController().alert(nullptr, localizedString("DefaultBrowserFailedTitle"),
                                                      AppStrings::format("DefaultBrowserFailedFormat", {reason}));
        });
        TestHooks::signal(std::string("default browser check asked=") + (asked ? "1" : "0"));
    };
}

// Does nothing while there are no application menus.
void MainController::observePreferences()
{
    if (auto* menus = ApplicationMenusController::shared())
        menus->observePreferences();
}

// A start of the program (this process's own, or another one handing over to
// it) without addresses. While start-up asks whether to restore the session,
// another start waits for the answer.
void MainController::onActivate(GApplication*, gpointer self)
{
    auto* c = static_cast<MainController*>(self);
    // Whether the launch is finished is tested inside the function, because the request may wait
    // and the launch may end meanwhile. The first activation completes the launch; a later one
    // reopens.
    c->m_startup.performOutsideRequest([c] {
        if (!c->m_startup.launchFinished())
            c->applicationDidFinishLaunching();
        else
            c->reopen();
    });
    TestHooks::signal("request activate");
}

// Addresses and files to open, from this process's command line or another start's.
void MainController::onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer self)
{
    auto* c = static_cast<MainController*>(self);
    std::vector<GRef<GFile>> opened;
    // GApplication lends the files only for the length of the signal, while the request may run
    // later, so each one is retained.
    for (gint i = 0; i < count; ++i)
        opened.push_back(GRef<GFile>::retain(files[i]));
    // The addresses are opened before the launch is finished, so a window made for them can
    // already be there when the last launch steps look for one.
    c->m_startup.performOutsideRequest([c, opened] {
        for (const GRef<GFile>& file : opened)
            c->openGFile(file.get());
        if (!c->m_startup.launchFinished())
            c->applicationDidFinishLaunching();
    });
    if (TestHooks::enabled())
        for (gint i = 0; i < count; ++i) {
            gchar* uri = g_file_get_uri(files[i]);
            TestHooks::signal(std::string("request open ") + (uri ? uri : ""));
            g_free(uri);
        }
}

void MainController::onWindowRemoved(GtkApplication*, GtkWindow*, gpointer self)
{
    auto* c = static_cast<MainController*>(self);
    // Without a dock to bring it back, the program ends with its last window.
    RunLoop::performAfterDelay(c, 0.0, [c] {
        // Looked at on a later turn of the main loop, when a replacing window has had time to
        // appear. A reset closes the windows and opens a new one only after the website data is
        // gone; m_removingWebsiteData keeps that gap from ending the program, and a running modal
        // holds it off in the same way.
        if (c->m_terminating || !c->m_startup.launchFinished() || c->m_removingWebsiteData || ModalRunner::isRunning())
            return;
        // Both lists have to be empty: GTK's covers any window added to the application, the other
        // the browser windows.
        if (c->m_application && !gtk_application_get_windows(c->m_application) &&
            BrowserWindowController::allControllers().empty())
            c->terminate();
    }, "lastWindowClosed");
}

void MainController::onQueryEnd(GtkApplication*, gpointer self)
{
    static_cast<MainController*>(self)->terminateWithoutAsking("end of session");
}

// Files on disk go through openFile(), which completes start-up itself; any other address has that
// done here before showURL().
void MainController::openGFile(GFile* file)
{
    if (g_file_has_uri_scheme(file, "file")) {
        // A file address can lack a local path, in which case nothing is opened.
        gchar* path = g_file_get_path(file);
        if (path && !openFile(path))
            Log::message("An opened file gave no address to show");
        g_free(path);
        return;
    }
    gchar* uri = g_file_get_uri(file);
    if (uri) {
        ensureInitializationCompleted();
        showURL(uri);
    }
    g_free(uri);
}

// ---- start-up

void MainController::ensureCoreServicesInitted()
{
    // Guards against a second run, since more than one path can lead here.
    if (m_coreServicesInitted)
        return;
    // Called to have the manager made; the returned reference is not needed.
    PreferenceManager::sharedInstance();
    // The program's version is the default of the version preference, so that
    // the once-per-version checks (new-version page, add-on warning) run.
    Dictionary version;
    version[kParunPrefUserAgentAppVersion] = Value(QVUserAgent::shortVersionString());
    UserDefaults::standard().registerDefaults(version);
    m_coreServicesInitted = true;
}

void MainController::ensureInitializationCompleted()
{
    m_startup.ensureInitializationCompleted();
}

// ---- the steps of start-up

void MainController::setUpMenuTrackingWatch()
{
    BrowserWindowAdapterSystem::install();
    MenuExtras::setUpMenuTrackingWatch();
}

// The menus are looked up when the notification arrives and not here, because they may not exist
// yet.
void MainController::observeBookmarkNotifications()
{
    // The bookmark and dock menus follow these once the menus exist.
    m_observers.emplace_back(kBookmarkManagerStartedNotification, nullptr, [](const Notification&) {
        if (auto* menus = ApplicationMenusController::shared())
            menus->menus().bookmarkLoadingCompleted();
        TestHooks::signal("bookmarks loaded");
    });
    m_observers.emplace_back(kBookmarkFolderDockMenuChangeNotification, nullptr, [](const Notification&) {});
}

void MainController::startBookmarkLoad()
{
    // After an import, a new window shows the bookmarks with the new collection
    // selected: revealed as soon as its manager shows, or at once if it already does.
    BookmarkImportDlgController::setSuccessHandler([this](const BookmarkFolderPtr& imported) {
        BrowserWindowController* window =
            openBrowserWindowWithURL(std::string("about:bookmarks"), std::nullopt, nullptr, false);
        // The window, its commands or the manager may be missing. The import itself is done by
        // then, so only the revealing is given up.
        BookmarkViewController* manager =
            window && window->commands() ? window->commands()->bookmarkViewControllerForCurrentTab() : nullptr;
        if (!manager || !imported)
            return;
        GtkWidget* view = manager->bookmarksEditingView();
        // A view with a parent is already in a window, so the folder can be selected now; without
        // one the manager keeps it until it loads.
        if (view && gtk_widget_get_parent(view))
            manager->selectAndRevealItem(imported, false);
        else
            manager->setItemToRevealOnLoad(imported);
    });
    // The bookmarks' local-servers collection reads the same discovery as the
    // servers menu (none with Bonjour off); registered before the bookmarks load.
    KindaSmartFolderManager::setNetworkServicesProvider([]() -> NetworkServiceSource* {
        if (PreferenceManager::sharedInstance().getBooleanPref(kParunPrefDisableBonjour))
            return nullptr;
        struct Source final : NetworkServiceSource {
            std::vector<std::int32_t> serviceEnumerator() const override
            {
                std::vector<std::int32_t> numbers;
                // The discovery counts services in 64 bits and the bookmarks in 32. Numbers
                // outside 0 to 2147483647 are left out, because cutting one down could make it
                // name a different service.
                for (std::int64_t n : NetworkServices::sharedNetworkServices().serviceNumbers())
                    if (n >= 0 && n <= INT32_MAX)
                        numbers.push_back(std::int32_t(n));
                return numbers;
            }
            std::string serviceName(std::int32_t service) const override
            {
                // This interface has no way to say "unknown", so a service that is gone gives an
                // empty name.
                return NetworkServices::sharedNetworkServices().serviceName(service).value_or("");
            }
            std::string serviceProtocol(std::int32_t service) const override
            {
                return NetworkServices::sharedNetworkServices().serviceProtocol(service).value_or("");
            }
            void attemptResolveService(std::int32_t service, const void* client) override
            {
                NetworkServices::sharedNetworkServices().attemptResolveService(service, client);
            }
        };
        // Static, so that the returned pointer stays valid after the call.
        static Source source;
        return &source;
    });
    // Comes last, after the handlers and providers the load may need. False asks for a load that
    // does not hold up start-up; the observer of kBookmarkManagerStartedNotification hears when
    // the bookmarks are there.
    BookmarkManager::sharedBookmarkManager().loadBookmarksLoadingSynchronously(false);
}

void MainController::registerBuiltInSiteIcons()
{
    registerSiteIconServices();
    // Bookmarks opened from the manager, the bar and the menus go through the router.
    BookmarkOpening::setLoadBookmark([this](const BookmarkItem* item, BrowserWindowHost* window, int behavior,
                                            bool reverse) {
        // The bookmarks know their window only as a BrowserWindowHost. If it is not a browser
        // window controller, the cast gives null, and adapterFor() passes null on.
        loadBookmark(item, dynamic_cast<BrowserWindowController*>(window), behavior, reverse);
    });
}

// Connects the one icon provider with the menus, the history and the bookmarks, each through the
// kind of interface it expects.
void MainController::registerSiteIconServices()
{
    SiteIconProvider::setDefaultImageDecoder(std::make_shared<SiteIconDecoder>());
    MenuBridge::setImageResolver([](const std::string& image) { return SiteIconTextures::iconForReference(image); });
    SiteIconProvider& icons = SiteIconProvider::sharedFavoriteIconProvider();
    // Static, because HistoryDataSource is given its address.
    static SiteIconHistorySource historyIcons(icons);
    HistoryDataSource::setSiteIconSource(&historyIcons);
    // The bookmarks receive functions and not the provider itself; each function looks the shared
    // provider up when it is called.
    BookmarkSiteIconSource bookmarkIcons;
    bookmarkIcons.favoriteIconForPage = [](const std::string& page) {
        return SiteIconProvider::sharedFavoriteIconProvider().favoriteIconForPage(page).value_or("");
    };
    bookmarkIcons.fetchFavoriteIconForPage = [](const std::string& page, const std::string& location, bool allowNetwork,
                                                const void* client) {
        // An empty location means that none is known, which the provider expects as nullopt and
        // not as an empty address.
        SiteIconProvider::sharedFavoriteIconProvider().fetchFavoriteIconForPage(
            page, location.empty() ? std::nullopt : std::optional<std::string>(location), allowNetwork, client);
    };
    bookmarkIcons.defaultFaviconLocationStringFromURI = [](const std::string& page) {
        return SiteIconProvider::defaultFaviconLocationStringFromURI(page);
    };
    BookmarkManager::setSiteIconSource(std::move(bookmarkIcons));
    // The program's own about: addresses are given built-in images by name.
    icons.registerFaviconImage("smallDocument", "about:blank");
    icons.registerFaviconImage("smallDocument", "about:local_file");
    icons.registerFaviconImage("bm_favicon", "about:bookmarks");
    icons.registerFaviconImage("history_icon", "about:history");
}

void MainController::setUpRendezvous()
{
    AppServices::call(AppServices::hooks().setUpRendezvous);
    // The preference is read once: with Bonjour off its menu items go for the run.
    bool off = PreferenceManager::sharedInstance().getBooleanPref(kParunPrefDisableBonjour);
    if (auto* menus = ApplicationMenusController::shared())
        menus->menus().setUpRendezvous(off);
    if (off)
        return;
    // The servers menu is built into the application menus, so without them none is made. The main
    // window is looked up each time it is needed, since it changes while the program runs.
    if (auto* menus = ApplicationMenusController::shared())
        m_serversMenu = std::make_unique<ServersMenuController>(
            menus->menus(), this, [this](const std::string& url) { showURL(url); },
            [this]() -> GtkWindow* {
                BrowserWindowController* main = mainWindowBrowserController();
                return main ? main->window() : nullptr;
            });
    // Set only on this path, so a run with Bonjour off gets no shutdown from here.
    AppServices::hooks().shutdownNetworkServices = [] { NetworkServices::shutdownNetworkServices(); };
}

// A missing or malformed list leaves m_charsets as it was.
void MainController::readCharsets()
{
    if (auto charsets = Resources::propertyList("Charset.dict"); charsets && charsets->isDictionary())
        m_charsets = *charsets;
}

void MainController::runSessionDecision()
{
    // The session keeper sees the browser windows, and hears of their changes, from here on.
    SessionManager::setWindowSource(&BrowserWindowController::sessionWindowSource());
    BrowserWindowController::setSessionObserver(&SessionManager::sharedInstance());
    // The hooks let SessionStartup put its question and find a window without knowing this class.
    SessionStartup::Hooks hooks;
    hooks.askRestoreAfterCrash = [this] { return askRestoreAfterCrash(); };
    hooks.frontmostBrowserWindow = [this] { return m_router.frontmostBrowserWindow(); };
    const SessionStartupAction action = SessionStartup::run(hooks);
    TestHooks::signal(std::string("session ") +
                      (action == SessionStartupAction::Restore ? "restored"
                       : action == SessionStartupAction::Clear ? "cleared"
                                                               : "kept"));
}

void MainController::didInitialize()
{
    setInitialized(true);
}

bool MainController::hasFrontmostBrowserWindow()
{
    return m_router.frontmostBrowserWindow() != nullptr;
}

// Keyed to this object, so that a quit before the time is up also drops the question.
void MainController::scheduleDefaultBrowserCheck(double seconds)
{
    RunLoop::performAfterDelay(this, seconds, [] { AppServices::call(AppServices::hooks().checkDefaultBrowser); },
                               "checkDefaultBrowser");
    TestHooks::signal("default browser check scheduled");
}

// A delay of 0.0 still means a later turn of the main loop, never a call from inside this one.
void MainController::performSoon(std::function<void()> work)
{
    RunLoop::performAfterDelay(this, 0.0, std::move(work), "outside requests");
}

bool MainController::askRestoreAfterCrash()
{
    // Only the first button, which answers 1, restores; any other answer means no.
    AlertController::Identifier question("RestoreAfterCrashTitle");
    return AlertController::sharedController().confirmEx(nullptr, text("RestoreAfterCrashTitle"), text("RestoreAfterCrashMessage"),
                                                         text("RestoreAfterCrashActionButton"),
                                                         text("RestoreAfterCrashCancelButton"), std::nullopt) == 1;
}

// Acts on the first true only; false and repeated calls change nothing.
void MainController::setInitialized(bool initialized)
{
    if (!initialized || m_initializedSignalled)
        return;
    m_initializedSignalled = true;
    TestHooks::signal("initialized");
    // Open-address requests that waited for start-up.
    auto pending = std::move(m_pendingOpenURLs);
    // The list is emptied before the loop, because openURLCommand() appends to it again whenever
    // it finds start-up incomplete. clear() gives the moved-from list a definite state.
    m_pendingOpenURLs.clear();
    for (const std::string& url : pending)
        openURLCommand(url);
}

void MainController::applicationDidFinishLaunching()
{
    // Both activate and open can lead here, and the launch steps must run once.
    if (m_startup.launchFinished())
        return;
    m_startup.applicationDidFinishLaunching();
    if (auto* menus = ApplicationMenusController::shared())
        menus->menus().historyMenu().appLaunchFinished();
    TestHooks::signal("launched");
}

// The function is told whether a start address is already set; a page it returns replaces that
// address.
void MainController::setUpStartpage()
{
    if (auto page = SessionStartup::newVersionStartPage(m_router.startURL().has_value()))
        m_router.setStartURL(*page);
}

void MainController::checkForProblemAddOns()
{
    SessionStartup::checkForProblemAddOns(SessionStartup::preferencePaneFolders(),
                                          [this](const std::vector<std::string>& found, const std::string& version) {
        // Each further name goes on an indented line of its own: "A" and "B" become "A", a line
        // break, a tab and "B".
        std::string names;
        for (const std::string& name : found)
            names += (names.empty() ? "" : "\n\t") + name;
        AlertController::Identifier question("ProblematicAddOnWarningTitle");
        AlertController::sharedController().alert(nullptr, text("ProblematicAddOnWarningTitle"),
                                                  AppStrings::format("ProblematicAddOnWarningMessage", {names, version}));
        // A quit while it showed ended it: not seen through.
        return !m_terminating;
    });
}

// ---- quitting

int MainController::applicationShouldTerminate()
{
    return m_quit.applicationShouldTerminate();
}

// Asks first, then ends. The guard drops a second request while a quit is running or its saves are
// being checked. A reply other than kTerminateNow leaves the program running for now.
void MainController::terminate()
{
    if (m_terminating || m_quit.checkingQuitSaves())
        return;
    const int reply = applicationShouldTerminate();
    if (reply == kTerminateNow)
        replyToApplicationShouldTerminate(true);
}

// The common end of every quit that has something to save. False means the quit was given up, and
// nothing changes.
void MainController::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (!shouldTerminate || m_terminating)
        return;
    // Set before the closing work, so that another quit, the check after the last window or a
    // waiting alert started by that work returns at once.
    m_terminating = true;
    applicationWillTerminate();
    if (m_application)
        g_application_quit(G_APPLICATION(m_application));
    // An alert or panel open at this point would keep its nested loop, and the
    // process, running.
    ModalRunner::abortAllModalsForTermination();
}

// Goes past applicationShouldTerminate(), so neither the quit question nor the alert about an
// unsaved profile can hold up a signal or the end of the session.
void MainController::terminateWithoutAsking(const std::string& reason)
{
    if (m_terminating)
        return;
    TestHooks::signal("terminating: " + reason);
    if (!isInitialized()) {
        // Start-up has not finished (it may be asking whether to restore the
        // session): nothing to save, and the next start decides again.
        m_terminating = true;
        if (m_application)
            g_application_quit(G_APPLICATION(m_application));
        ModalRunner::abortAllModalsForTermination();
        return;
    }
    replyToApplicationShouldTerminate(true);
}

bool MainController::saveProfileDataForTermination(bool forTermination)
{
    return ProfileSaver::saveProfileDataForTermination(forTermination);
}

// Saves first, while the stores and windows still exist, then stops the services, closes the
// remaining panels and releases the history. Code added here must not use a service after the step
// that ends it.
void MainController::applicationWillTerminate()
{
    // A quit that went through m_quit may have saved already. One that came by signal or end of
    // session has not, and is saved here.
    if (!m_quit.profileSavedForQuit() && PreferenceManager::sharedInstanceDontCreate())
        saveProfileDataForTermination(true);
    AppHooks& hooks = AppServices::hooks();
    AppServices::call(hooks.shutdownNetworkServices);
    AppServices::call(hooks.closeBookmarkInfoController);
    // The frame is stored while the main window can still be found.
    if (AppBrowserWindow* main = m_router.mainWindowBrowserController())
        main->autosaveWindowFrame();
    m_quit.recordTermination();
    AppServices::call(hooks.cancelOutstandingRequests);
    RemoteDataProvider::sharedRemoteDataProvider().cancelOutstandingRequests();
    // Asks for the cache only if it was made, so that quitting does not create one just to shut it
    // down.
    if (SiteIconCache* icons = SiteIconCache::sharedSiteIconCacheIfMade())
        icons->shutdownNotification();
    // Closing an open preferences window also stores its selected pane.
    AppServices::call(hooks.clearPreferencesController);
    HistoryTreeOwner::sharedHistoryTreeOwner().appWillTerminate();
    HistoryDataSource::releaseSharedHistoryDataSource();
    // Drops what is still waiting under this object, such as the default browser question or a
    // profile alert; it would run against services already shut down.
    RunLoop::cancelPreviousPerformRequests(this);
    TestHooks::signal(std::string("terminated normally=") + (m_quit.terminatedNormally() ? "1" : "0"));
}

void MainController::activateApplication()
{
    if (AppBrowserWindow* front = m_router.frontmostBrowserWindow())
        front->makeKeyAndOrderFront();
}

QuitHost::Confirmation MainController::confirmQuit(const std::string& title, const std::string& informative)
{
    AlertController::Identifier question("QuitConfirmation");
    bool dontShowAgain = false;
    const int answer = AlertController::sharedController().confirmCheckEx(
        nullptr, title, informative, text("QuitButtonText"), text("DontQuitButtonText"), std::nullopt,
        text("DontShowWarningAgainCheckboxLabel"), &dontShowAgain);
    // Any answer but the first button counts as "do not quit". The checkbox is passed on in either
    // case.
    return {answer == 1 ? 1 : 0, dontShowAgain};
}

// Translates the button numbers for the quit sequence: 1, Keep Browsing, becomes the first button;
// 0, Quit Without Saving, the second; any other, Retry, the third.
int MainController::runUnsavedProfileAlert()
{
    AlertController::Identifier question("QuitUnsavedProfileTitle");
    const int answer = AlertController::sharedController().confirmEx(nullptr, text("QuitUnsavedProfileTitle"),
                                                                     text("QuitUnsavedProfileMessage"), text("KeepBrowsing"),
                                                                     text("QuitWithoutSaving"), text("RetryProfileSave"));
    return answer == 1 ? kAlertFirstButtonReturn : answer == 0 ? kAlertSecondButtonReturn : kAlertThirdButtonReturn;
}

// ---- profile problems while running

void MainController::profileProblem(const Notification& notification)
{
    // The problem is only queued here; the alert comes from the main loop, not from inside
    // whatever posted the notification. While an alert is open nothing is scheduled, since
    // showProfileProblem() looks at the queue again when it closes.
    m_profileProblems.push_back(notification.userInfo);
    if (!m_showingProfileProblem)
        RunLoop::performAfterDelay(this, 0.0, [this] { showProfileProblem(); }, "showProfileProblem");
}

// Shows one problem for each call, so that alerts do not pile up.
void MainController::showProfileProblem()
{
    if (m_terminating || m_showingProfileProblem || m_profileProblems.empty())
        return;
    // At a bad moment the problem stays in the queue and is tried again after a second. The
    // waiting request is cancelled first, so several problems do not each keep a timer of their
    // own.
    if (!isInitialized() || m_removingWebsiteData || m_quit.checkingQuitSaves()) {
        RunLoop::cancelPreviousPerformRequests(this, "showProfileProblem");
        RunLoop::performAfterDelay(this, 1.0, [this] { showProfileProblem(); }, "showProfileProblem");
        return;
    }
    // Copied and taken off the queue before the alert, whose nested loop can add further problems.
    const Value problem = m_profileProblems.front();
    m_profileProblems.pop_front();
    const std::string path = problem.get(kProfilePersistencePathKey).isString()
                                 ? problem.get(kProfilePersistencePathKey).asString()
                                 : std::string();
    // Whether the path still has an error is asked now and not when the problem was queued,
    // because it may have been solved meanwhile. Without a message there is no alert.
    if (auto m = ProfileProblemMessage::forProblem(problem, ProfilePersistence::errorAtPath(path).has_value())) {
        m_showingProfileProblem = true;
        AlertController::Identifier question(m->messageKey);
        const int answer = AlertController::sharedController().confirmEx(
            nullptr, m->message, m->informativeText, m->buttons.empty() ? std::string() : m->buttons[0],
            m->buttons.size() > 1 ? AlertController::Title(m->buttons[1]) : std::nullopt,
            m->buttons.size() > 2 ? AlertController::Title(m->buttons[2]) : std::nullopt);
        m_showingProfileProblem = false;
        // The retry is an ordinary save, as the program goes on running.
        if (m->offersRetry && answer == 1)
            saveProfileDataForTermination(false);
    }
    // The next problem gets its own turn of the main loop and not a nested call.
    if (!m_profileProblems.empty())
        RunLoop::performAfterDelay(this, 0.0, [this] { showProfileProblem(); }, "showProfileProblem");
}

// ---- website data

void MainController::removeWebsiteDataOfTypes(WebKitWebsiteDataTypes types)
{
    // Shows a small panel and holds the caller until WebKit has cleared the data, while the main
    // loop keeps running underneath. The flag stays set for that whole time; the router, the check
    // after the last window and the profile alerts all read it.
    m_removingWebsiteData = true;

    GtkWidget* panel = gtk_window_new();
    // This reference keeps the panel valid to the end of the function, even if the window is
    // destroyed during the nested loop.
    g_object_ref_sink(panel);
    gtk_window_set_title(GTK_WINDOW(panel), text("ClearingWebsiteData").c_str());
    gtk_window_set_default_size(GTK_WINDOW(panel), 360, 100);
    gtk_window_set_resizable(GTK_WINDOW(panel), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(panel), FALSE);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 24);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_widget_set_margin_start(box, 24);
    gtk_widget_set_margin_end(box, 24);
    GtkWidget* label = gtk_label_new(text("ClearingWebsiteDataMessage").c_str());
    GtkWidget* spinner = gtk_spinner_new();
    gtk_widget_set_size_request(spinner, 24, 24);
    gtk_spinner_start(GTK_SPINNER(spinner));
    gtk_box_append(GTK_BOX(box), label);
    gtk_box_append(GTK_BOX(box), spinner);
    gtk_window_set_child(GTK_WINDOW(panel), box);

    // done tells that WebKit has finished; modal tells that the nested loop is running and has to
    // be stopped.
    struct Removal {
        bool done = false;
        bool modal = false;
    };
    auto removal = std::make_shared<Removal>();
    // The callback gets a shared pointer of its own on the heap. If the wait below gives up after
    // 60 seconds, the flags still exist when the callback comes.
    auto* holder = new std::shared_ptr<Removal>(removal);
    WebKitWebsiteDataManager* manager =
        webkit_network_session_get_website_data_manager(QVWebConfiguration::networkSession());
    webkit_website_data_manager_clear(
        manager, types, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
            std::unique_ptr<std::shared_ptr<Removal>> r(static_cast<std::shared_ptr<Removal>*>(user));
            GError* error = nullptr;
            // A failure is logged and still counts as done; otherwise the panel would go on
            // waiting.
            if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
                Log::warning("Website data could not be removed: %s", error ? error->message : "unknown error");
                g_clear_error(&error);
            }
            (*r)->done = true;
            // Stops the loop only while this panel's own is running, so that no other modal is
            // ended by mistake.
            if ((*r)->modal)
                ModalRunner::stopModal();
        },
        holder);
    // The panel appears only if the clearing is not already over.
    if (!removal->done) {
        removal->modal = true;
        ModalRunner::runModalForWindow(GTK_WINDOW(panel));
        removal->modal = false;
        // A panel closed some other way: wait for the removal to finish all the same.
        RunLoop::runUntil([&] { return removal->done; }, 60.0);
    }
    gtk_window_destroy(GTK_WINDOW(panel));
    g_object_unref(panel);
    m_removingWebsiteData = false;
}

// Asks, closes the windows, clears each store and ends with one new window. The guard refuses a
// second reset while website data is still being removed.
void MainController::resetBrowser()
{
    if (m_removingWebsiteData)
        return;
    auto* prefs = PreferenceManager::sharedInstanceDontCreate();
    AlertController::Identifier question("Reset Orvane Title");
    if (AlertController::sharedController().confirmEx(
            nullptr, text("Reset Orvane Title"),
            text(prefs && prefs->readingListEnabled() ? "Reset Warning Message ReadingList" : "Reset Warning Message"),
            text("Reset Orvane"), text("DontResetButtonText"), std::nullopt) != 1)
        return;

    // The windows go before the data, because a page still open could add history or website data
    // again after it was cleared.
    for (AppBrowserWindow* window : m_router.allBrowserWindows()) {
        if (window->isExactBrowserWindowController())
            window->setWindowClosesQuietly(true);
        // A window that is neither visible nor minimized is left alone.
        if (window->isVisible() || window->isMiniaturized())
            window->performClose();
    }
    SessionManager::sharedInstance().clearSavedState();
    QVPermissionManager::permissionManager().removeAllPermissions();
    QVCertificateOverrideManager::certificateOverrideManager().removeAllOverrides();
    HistoryDataSource::sharedHistoryDataSource().removeAllItems();
    AppServices::downloads().clearAllDownloads();
    BookmarkManager::sharedBookmarkManager().clearAllVisits();
    // Waits for the removal, so the new window starts with the data gone.
    removeWebsiteDataOfTypes(WEBKIT_WEBSITE_DATA_ALL);
    newWindow();
}

void MainController::emptyCache()
{
    if (m_removingWebsiteData)
        return;
    auto* prefs = PreferenceManager::sharedInstanceDontCreate();
    AlertController::Identifier question("EmptyCacheTitle");
    if (AlertController::sharedController().confirmEx(
            nullptr, text("EmptyCacheTitle"),
            text(prefs && prefs->readingListEnabled() ? "EmptyCacheMessage ReadingList" : "EmptyCacheMessage"),
            text("EmptyCacheButtonText"), text("DontEmptyButtonText"), std::nullopt) != 1)
        return;
    // Only the two caches are named, so cookies and site storage stay. Joining the two values
    // gives an integer, hence the cast back.
    removeWebsiteDataOfTypes(WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE));
}

// ---- windows and addresses

BrowserWindowController* MainController::frontmostBrowserWindow()
{
    // The router deals in adapters; controllerOf() leads back to the controller, or to null when
    // there is no window.
    return BrowserWindowAdapterSystem::controllerOf(m_router.frontmostBrowserWindow());
}

BrowserWindowController* MainController::mainWindowBrowserController()
{
    return BrowserWindowAdapterSystem::controllerOf(m_router.mainWindowBrowserController());
}

BrowserWindowController* MainController::openBrowserWindowWithURL(const std::optional<std::string>& url,
                                                                  const std::optional<std::string>& referrer,
                                                                  BrowserWindowController* behind, bool allowPopups)
{
    // install() also serves to fetch the one window system. A null behind is passed through by
    // adapterFor() as null.
    BrowserWindowAdapterSystem& system = BrowserWindowAdapterSystem::install();
    return BrowserWindowAdapterSystem::controllerOf(
        m_router.openBrowserWindowWithURL(url, referrer, system.adapterFor(behind), allowPopups));
}

BrowserWindowController* MainController::openBrowserWindowWithURLs(const std::vector<std::string>& urls,
                                                                   BrowserWindowController* behind, bool allowPopups)
{
    BrowserWindowAdapterSystem& system = BrowserWindowAdapterSystem::install();
    return BrowserWindowAdapterSystem::controllerOf(
        m_router.openBrowserWindowWithURLs(urls, system.adapterFor(behind), allowPopups));
}

// Reduces the item to the addresses the router needs. Anything that is neither a bookmark nor a
// folder, null included, is passed on as an empty BookmarkOpenItem.
void MainController::loadBookmark(const BookmarkItem* item, BrowserWindowController* bwc, int openBehavior,
                                  bool reverseBgToggle)
{
    BookmarkOpenItem open;
    if (auto* bookmark = dynamic_cast<const Bookmark*>(item)) {
        open.kind = BookmarkOpenItem::Kind::Bookmark;
        open.url = bookmark->url();
    } else if (auto* folder = dynamic_cast<const BookmarkFolder*>(item)) {
        open.kind = BookmarkOpenItem::Kind::Folder;
        open.childURLs = folder->childURLs();
        open.isGroup = folder->isGroup();
    }
    m_router.loadBookmark(open, BrowserWindowAdapterSystem::install().adapterFor(bwc), openBehavior, reverseBgToggle);
}

bool MainController::openFile(const std::string& path)
{
    // A file can be the very first thing the process is asked for, so start-up is completed before
    // the router is used.
    ensureInitializationCompleted();
    return m_router.openFile(path);
}

void MainController::openFile()
{
    BrowserWindowController* main = mainWindowBrowserController();
    if (!main)
        MenuExtras::cancelAllTracking();
    GtkFileChooserNative* panel = gtk_file_chooser_native_new(
        text("OpenFilePanelTitle").c_str(), main ? main->window() : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    // Each extension is added as listed and in capitals: "html" would also be added as "HTML".
    for (const std::string& ext : WindowRouter::openableExtensions()) {
        gtk_file_filter_add_suffix(filter, ext.c_str());
        std::string upper = ext;
        for (char& c : upper)
            c = g_ascii_toupper(c);
        gtk_file_filter_add_suffix(filter, upper.c_str());
    }
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(panel), filter);
    // The chooser keeps its own reference to the filter.
    g_object_unref(filter);

    // The window it was opened for, if it is still there when the panel ends.
    struct Context {
        MainController* controller;
        BrowserWindowController* window;
    };
    // Runs after the panel has ended and takes over the Context, which is freed on every way out.
    // Any response but accept leaves urls empty, and nothing is opened.
    auto onResponse = +[](GtkNativeDialog* dialog, int response, gpointer user) {
                         std::unique_ptr<Context> ctx(static_cast<Context*>(user));
                         std::vector<std::string> urls;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                             for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
                                 // The list model returns a new reference for each file, given
                                 // back at the end of the round.
                                 auto* file = G_FILE(g_list_model_get_item(files, i));
                                 gchar* uri = g_file_get_uri(file);
                                 if (uri)
                                     urls.push_back(uri);
                                 g_free(uri);
                                 g_object_unref(file);
                             }
                             g_object_unref(files);
                         }
                         // Gives back the reference from gtk_file_chooser_native_new(); the dialog
                         // is not used after this.
                         g_object_unref(dialog);
                         if (urls.empty())
                             return;
                         BrowserWindowController* window =
                             BrowserWindowController::isLive(ctx->window) ? ctx->window : nullptr;
                         ctx->controller->m_router.openPanelDidEnd(
                             urls, BrowserWindowAdapterSystem::install().adapterFor(window), [](const std::string& uri) {
                                 gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri.c_str());
                             });
    };
    g_signal_connect(panel, "response", G_CALLBACK(onResponse), (new Context{this, main}));
    // Returns at once while the panel stays open, which is why the Context lives on the heap.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
}

// Before start-up is complete the text is kept, and setInitialized() sends it through here again.
// Text that yields no address is ignored.
void MainController::openURLCommand(const std::string& text)
{
    if (!isInitialized()) {
        m_pendingOpenURLs.push_back(text);
        return;
    }
    if (auto address = WindowRouter::addressForOpenURLCommand(text))
        showURL(*address);
}

void MainController::reopen()
{
    m_router.reopen(isInitialized());
}

// ---- test signals

void MainController::urlLoaded(const Notification& notification)
{
    // The notification's object is a pointer to the address and may be null.
    const auto* url = static_cast<const std::string*>(notification.object);
    // A missing value or one that is not a boolean counts as a failed load.
    const bool success = notification.userInfo.get(kURLLoadSuccessKey).isBool() &&
                         notification.userInfo.get(kURLLoadSuccessKey).asBool();
    // A failed load does not count as the first page, so the held rewrites wait for a successful
    // one or for the timer.
    if (success && !m_firstPageLoaded) {
        m_firstPageLoaded = true;
        firstPageShown();
    }
    if (!TestHooks::enabled())
        return;
    TestHooks::signal(std::string("url_load ") + (success ? "1 " : "0 ") + (url ? *url : std::string()));
    // The timer is made once, at the first successful load, and then ticks every half second.
    if (success && !m_screenshotTimer && TestHooks::screenshotPath()) {
        // The page paints some time after it has loaded, as late as the machine's
        // load makes it: every new frame of the window is shot, as long as the
        // program runs, so that the test sees the page whenever it comes.
        m_screenshotTimer = RunLoop::Timer::scheduled(0.5, true, [this] { takeScreenshotOfNewFrame(); });
    }
}

// After the frame that follows the first page's load: the held rewrites may go,
// and the tests learn what the window's thread wrote until then.
void MainController::firstPageShown()
{
    // Static, so that the paint handler can use it without a capture; a lambda with captures could
    // not become a C callback.
    static const auto shown = [] {
        if (TestHooks::enabled())
            TestHooks::signal("disk activity at first page: " + DiskActivity::summary());
        SearchEngineManager::releaseLoadRewrites();
    };
    BrowserWindowController* front = frontmostBrowserWindow();
    // A window that is not realized has no frame clock. There is then no paint to wait for, and
    // the release happens at once.
    GdkFrameClock* clock = front ? gtk_widget_get_frame_clock(GTK_WIDGET(front->window())) : nullptr;
    if (!clock) {
        shown();
        return;
    }
    // The handler's number is known only after connecting, so it lives on the heap, where the
    // callback reads it to disconnect itself after one frame. The closure's destroy function frees
    // it.
    auto* handler = new gulong(0);
    *handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer data) {
            g_signal_handler_disconnect(c, *static_cast<gulong*>(data));
            shown();
        }),
        handler, [](gpointer data, GClosure*) { delete static_cast<gulong*>(data); }, GConnectFlags(0));
    // Asks for a redraw, because a page at rest might not paint again and the handler would then
    // keep waiting.
    gtk_widget_queue_draw(GTK_WIDGET(front->window()));
}

void MainController::takeScreenshotOfNewFrame()
{
    BrowserWindowController* front = frontmostBrowserWindow();
    auto path = TestHooks::screenshotPath();
    if (!front || !path)
        return;
    // Only a frame not shot yet (a window's frame clock counts its frames).
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(front->window()));
    if (!clock)
        return;
    // The clock belongs to the key because each clock counts for itself: frame 10 of one window is
    // not frame 10 of another.
    const std::pair<const void*, gint64> frame{clock, gdk_frame_clock_get_frame_counter(clock)};
    if (m_lastShotFrame == frame)
        return;
    GtkWidget* window = GTK_WIDGET(front->window());
    const int width = gtk_widget_get_width(window);
    const int height = gtk_widget_get_height(window);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    // A window with no size or no renderer yet is skipped without a mark, so the next tick tries
    // again.
    if (width <= 0 || height <= 0 || !renderer)
        return;
    GdkPaintable* paintable = gtk_widget_paintable_new(window);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool saved = false;
    if (node) {
        // The frame is marked once there is something to render, even if writing the file then
        // fails; a later frame brings the next try.
        m_lastShotFrame = frame;
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
        // The picture is written under a second name and then renamed, so that a reader waiting
        // for the path never meets a half-written file.
        const std::string partial = *path + ".partial";
        saved = texture && gdk_texture_save_to_png(texture, partial.c_str()) &&
                g_rename(partial.c_str(), path->c_str()) == 0;
        if (texture)
            g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    TestHooks::signal(std::string("screenshot ") + (saved ? *path : std::string("failed")));
}

} // namespace orvane
