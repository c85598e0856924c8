/*
 * Compiles content rules through WebKit's filter store, puts the resulting filters on the
 * registered content managers that are still alive, and sets the cookie accept policy. Managers
 * are held weakly, so registering one does not prolong its life, and applied lists are recorded
 * for managers that register later. WebKit answers asynchronously, so each request carries a weak
 * pointer to mAlive and its callback checks that before it touches the installer or calls back.
 */
#include "web/policy/ui/QVContentRuleInstaller.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"

#include <webkit/webkit.h>

namespace orvane {

namespace {

// Takes over the caller's reference to the filter and releases it when the last holder of the list
// lets go.
QVContentRules::CompiledList wrap(WebKitUserContentFilter* filter)
{
    return QVContentRules::CompiledList(filter, [](void* p) {
        if (p)
            webkit_user_content_filter_unref(static_cast<WebKitUserContentFilter*>(p));
    });
}

} // namespace

QVContentRuleInstaller& QVContentRuleInstaller::shared()
{
    // The first call also makes this installer the compiler of the shared content rules; later
    // calls only return it.
    static QVContentRuleInstaller* installer = [] {
        auto* i = new QVContentRuleInstaller(Paths::join(Paths::appCacheDir(), "ContentRules"));
        QVContentRules::sharedContentRules().setCompiler(i);
        return i;
    }();
    return *installer;
}

QVContentRuleInstaller::QVContentRuleInstaller(const std::string& storeDirectory)
    : mDirectory(storeDirectory), mStore(webkit_user_content_filter_store_new(storeDirectory.c_str()))
{
}

QVContentRuleInstaller::~QVContentRuleInstaller()
{
    *mAlive = false;
    // GObject records the address of each weak reference, so it has to be cleared before its
    // memory is freed.
    for (auto& ref : mManagers)
        g_weak_ref_clear(ref.get());
    if (mCookies)
        g_object_unref(mCookies);
    if (mStore)
        g_object_unref(mStore);
}

std::vector<WebKitUserContentManager*> QVContentRuleInstaller::liveManagers()
{
    std::vector<WebKitUserContentManager*> live;
    for (auto it = mManagers.begin(); it != mManagers.end();) {
        // This hands out a strong reference, so the manager cannot go away while the caller works
        // with it. Entries whose manager is gone are removed along the way.
        if (auto* manager = static_cast<WebKitUserContentManager*>(g_weak_ref_get(it->get()))) {
            live.push_back(manager);
            ++it;
        } else {
            g_weak_ref_clear(it->get());
            it = mManagers.erase(it);
        }
    }
    return live; // each with a reference the caller drops
}

void QVContentRuleInstaller::registerUserContentManager(WebKitUserContentManager* manager)
{
    if (!manager)
        return;
    for (auto* live : liveManagers()) {
        bool same = live == manager;
        g_object_unref(live);
        if (same)
            return;
    }
    // Each weak reference has its own allocation because its address must not change once
    // initialized; held directly in the vector, it would move when the vector grows.
    auto ref = std::make_unique<GWeakRef>();
    g_weak_ref_init(ref.get(), manager);
    mManagers.push_back(std::move(ref));
    for (const auto& [identifier, list] : mInstalled)
        webkit_user_content_manager_add_filter(manager, static_cast<WebKitUserContentFilter*>(list.get()));
}

void QVContentRuleInstaller::registerCookieManager(WebKitCookieManager* cookies)
{
    if (!cookies || cookies == mCookies)
        return;
    // The installer keeps a reference of its own and drops the previous manager's. No policy is
    // set here; that takes a later applyAcceptPolicy.
    g_object_ref(cookies);
    if (mCookies)
        g_object_unref(mCookies);
    mCookies = cookies;
}

void QVContentRuleInstaller::applyAcceptPolicy(bool refuseAll, std::function<void()> applied)
{
    // Without a cookie manager there is nothing to wait for, and the callback runs before this
    // method returns.
    if (!mCookies) {
        applied();
        return;
    }
    // WebKit's own default otherwise: no cookies of third parties.
    webkit_cookie_manager_set_accept_policy(mCookies, refuseAll ? WEBKIT_COOKIE_POLICY_ACCEPT_NEVER : WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    Log::browser("cookie accept policy: %s", refuseAll ? "never" : "no third party");
    struct Request {
        std::weak_ptr<bool> alive;
        std::function<void()> applied;
    };
    // Setting the policy reports no completion, so it is read back and `applied` runs when that
    // answer arrives.
    webkit_cookie_manager_get_accept_policy(
        mCookies, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            GError* error = nullptr;
            webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(object), result, &error);
            // A failed read-back is only logged; the callback still runs, so the caller is not
            // left waiting.
            if (error) {
                Log::warning("Couldn't confirm the cookie accept policy: %s", error->message);
                g_clear_error(&error);
            }
            if (!request->alive.expired())
                request->applied();
        },
        new Request{mAlive, std::move(applied)});
}

void QVContentRuleInstaller::compile(const std::string& identifier, const std::string& json,
                                     std::function<void(QVContentRules::CompiledList, const std::string&)> done)
{
    compile(identifier, json, std::move(done), false);
}

void QVContentRuleInstaller::compile(const std::string& identifier, const std::string& json,
                                     std::function<void(QVContentRules::CompiledList, const std::string&)> done, bool retried)
{
    // The bytes are a copy, so the caller's text need not outlast this call.
    GBytes* source = g_bytes_new(json.data(), json.size());
    struct Request {
        std::weak_ptr<bool> alive;
        QVContentRuleInstaller* installer;
        std::string identifier, json;
        std::function<void(QVContentRules::CompiledList, const std::string&)> done;
        bool retried;
    };
    // The request holds its own identifier and JSON, because a second attempt starts long after
    // the caller's references may have ended.
    auto* request = new Request{mAlive, this, identifier, json, std::move(done), retried};
    webkit_user_content_filter_store_save(
        mStore, identifier.c_str(), source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* filter =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
            std::string message = error ? error->message : "";
            g_clear_error(&error);
            // The installer is gone, so `done` is not called, and a filter that was made is
            // released here because nobody takes it over.
            if (request->alive.expired()) {
                if (filter)
                    webkit_user_content_filter_unref(filter);
                return;
            }
            QVContentRuleInstaller* self = request->installer;
            // A failed save with the folder missing means that the store lost its directory, for
            // instance when the cache was emptied while running. The folder and the store are made
            // anew and the save is tried once more; `retried` keeps a second failure from looping.
            if (!filter && !request->retried && !g_file_test(self->mDirectory.c_str(), G_FILE_TEST_IS_DIR)) {
                Log::warning("The content rule folder %s is gone; making it again", self->mDirectory.c_str());
                g_mkdir_with_parents(self->mDirectory.c_str(), 0700);
                g_object_unref(self->mStore);
                self->mStore = webkit_user_content_filter_store_new(self->mDirectory.c_str());
                // The new request copies both strings before this one is freed at the end of the
                // callback.
                self->compile(request->identifier, request->json, std::move(request->done), true);
                return;
            }
            // On failure `done` gets a null list together with WebKit's message; on success the
            // message is empty.
            request->done(filter ? wrap(filter) : nullptr, message);
        },
        request);
    g_bytes_unref(source);
}

void QVContentRuleInstaller::apply(const std::string& identifier, const QVContentRules::CompiledList& list)
{
    for (auto* manager : liveManagers()) {
        // The old filter of this identifier goes first, so a new list replaces it; a null list
        // only removes it.
        webkit_user_content_manager_remove_filter_by_id(manager, identifier.c_str());
        if (list)
            webkit_user_content_manager_add_filter(manager, static_cast<WebKitUserContentFilter*>(list.get()));
        g_object_unref(manager);
    }
    mInstalled[identifier] = list;
}

} // namespace orvane
