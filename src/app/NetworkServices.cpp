/*
 * Keeps a numbered list of the services Avahi reports and turns a chosen one into an address.
 * Avahi's callbacks run on the GLib main loop: browser events reach serviceAppeared and
 * serviceDisappeared, which edit the list and queue a change notification. attemptResolveService
 * records the waiting client and starts a resolver together with a time-out; whichever ends first
 * leads through serviceResolved or serviceNotResolved to announce, which posts the result.
 * NetworkServices holds the list and the waiting clients, Daemon the Avahi objects, so discovery
 * can be restarted without losing the numbering.
 */
#include "app/NetworkServices.h"

#include "app/ServiceDNS.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-glib/glib-malloc.h>
#include <avahi-glib/glib-watch.h>
#include <glib.h>

#include <algorithm>

namespace orvane {
namespace {

std::unique_ptr<NetworkServices>& sharedSlot()
{
    static std::unique_ptr<NetworkServices> services;
    return services;
}

NetworkServices::UserNameQuestion& userNameQuestion()
{
    static NetworkServices::UserNameQuestion question;
    return question;
}

constexpr const char* kTypes[] = {"_http._tcp", "_https._tcp", "_ftp._tcp"};

} // namespace

// Owns the Avahi objects and the time-out sources of running resolutions. Avahi's callbacks
// receive a plain pointer to it, so it must stay at one address; that is why setupNetworkBrowsers
// makes it on the heap before the client.
struct NetworkServices::Daemon {
    NetworkServices* owner = nullptr;
    AvahiGLibPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    std::vector<AvahiServiceBrowser*> browsers;
    struct Resolution {
        AvahiServiceResolver* resolver = nullptr;
        guint timeout = 0;
    };
    std::map<std::int64_t, Resolution> resolutions;

    // Browsers and resolvers go before the client they were made from, because freeing an Avahi
    // client also frees what still hangs on it and would leave these pointers dangling. The poll
    // goes last, as the client uses it.
    ~Daemon()
    {
        for (auto& [number, r] : resolutions) {
            if (r.timeout)
                g_source_remove(r.timeout);
            if (r.resolver)
                avahi_service_resolver_free(r.resolver);
        }
        stopBrowsers();
        if (client)
            avahi_client_free(client);
        if (poll)
            avahi_glib_poll_free(poll);
    }

    void stopBrowsers()
    {
        for (AvahiServiceBrowser* b : browsers)
            avahi_service_browser_free(b);
        browsers.clear();
    }

    // Ends the attempt for this number, if one runs; an unknown number is ignored. Removing the
    // time-out source also deletes the Context through its destroy function, so a callback must
    // copy what it needs from the Context before calling this.
    void endResolution(std::int64_t number)
    {
        auto it = resolutions.find(number);
        if (it == resolutions.end())
            return;
        if (it->second.timeout)
            g_source_remove(it->second.timeout);
        AvahiServiceResolver* resolver = it->second.resolver;
        resolutions.erase(it);
        if (resolver)
            avahi_service_resolver_free(resolver);
    }

    static void browse(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* name,
                       const char* type, const char* domain, AvahiLookupResultFlags, void* data)
    {
        auto* self = static_cast<Daemon*>(data);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            self->owner->serviceAppeared(name, type, domain);
            break;
        case AVAHI_BROWSER_REMOVE:
            self->owner->serviceDisappeared(name, type, domain);
            break;
        case AVAHI_BROWSER_FAILURE:
            self->owner->notifyClientsOfServicesChange();
            break;
        default:
            break;
        }
    }

    static void clientState(AvahiClient* client, AvahiClientState state, void* data)
    {
        auto* self = static_cast<Daemon*>(data);
        // Avahi calls this already from inside avahi_client_new, when self->client is still null;
        // that case is left to setupNetworkBrowsers, which calls startBrowsers itself. The check
        // for empty browsers keeps a repeated running state from adding a second set.
        if (state == AVAHI_CLIENT_S_RUNNING && self->browsers.empty() && self->client) {
            self->startBrowsers();
        } else if (state == AVAHI_CLIENT_FAILURE) {
            Log::message("Service discovery stopped: %s", avahi_strerror(avahi_client_errno(client)));
            self->stopBrowsers();
            self->owner->notifyClientsOfServicesChange();
        }
    }

    void startBrowsers()
    {
        if (!client || avahi_client_get_state(client) != AVAHI_CLIENT_S_RUNNING)
            return;
        for (const char* type : kTypes) {
            AvahiServiceBrowser* b = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type,
                                                               nullptr, AvahiLookupFlags(0), browse, this);
            if (b)
                browsers.push_back(b);
            else
                owner->notifyClientsOfServicesChange();
        }
    }
};

NetworkServices& NetworkServices::sharedNetworkServices()
{
    if (!sharedSlot())
        sharedSlot().reset(new NetworkServices());
    return *sharedSlot();
}

NetworkServices* NetworkServices::sharedNetworkServicesDontCreate() { return sharedSlot().get(); }

void NetworkServices::shutdownNetworkServices() { sharedSlot().reset(); }

void NetworkServices::setUserNameQuestion(UserNameQuestion question) { userNameQuestion() = std::move(question); }

NetworkServices::NetworkServices() { setupNetworkBrowsers(); }

NetworkServices::~NetworkServices()
{
    // Withdraws what could still reach this object later: the delayed failure from
    // attemptResolveService, the Avahi callbacks and the queued change notification.
    RunLoop::cancelPreviousPerformRequests(this);
    stopServices();
    NotificationQueue::defaultQueue().dequeueMatching(kNetworkServicesAvailableServicesChanged, this);
}

void NetworkServices::setupNetworkBrowsers()
{
    if (g_getenv("ORVANE_NO_SERVICE_DISCOVERY"))
        return;
    auto daemon = std::make_unique<Daemon>();
    daemon->owner = this;
    // Set before the poll and the client are made, so that memory Avahi hands out is obtained and
    // released by the same allocator.
    avahi_set_allocator(avahi_glib_allocator());
    daemon->poll = avahi_glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
    int error = 0;
    // Without the daemon the client waits for it to appear.
    daemon->client = avahi_client_new(avahi_glib_poll_get(daemon->poll), AVAHI_CLIENT_NO_FAIL, Daemon::clientState,
                                      daemon.get(), &error);
    // The local pointer still owns the Daemon here, so returning frees the poll and leaves mDaemon
    // null, which attemptResolveService takes as having no daemon.
    if (!daemon->client) {
        Log::message("Service discovery is not available: %s", avahi_strerror(error));
        return;
    }
    daemon->startBrowsers();
    mDaemon = std::move(daemon);
}

// Starts again from an empty list. mCurServiceID is left alone: after services 1 to 3 the next one
// found gets 4, so an old number held by a client cannot name a different service. Clients still
// waiting are dropped without an answer.
void NetworkServices::startServices()
{
    stopServices();
    mNetworkServices.clear();
    mClients.clear();
    setupNetworkBrowsers();
    notifyClientsOfServicesChange();
}

void NetworkServices::stopServices() { mDaemon.reset(); }

std::vector<std::int64_t> NetworkServices::serviceNumbers() const
{
    std::vector<std::int64_t> numbers;
    for (const auto& [number, service] : mNetworkServices)
        numbers.push_back(number);
    return numbers;
}

std::optional<std::string> NetworkServices::serviceName(std::int64_t number) const
{
    auto it = mNetworkServices.find(number);
    return it == mNetworkServices.end() ? std::nullopt : std::optional<std::string>(it->second.name);
}

std::optional<std::string> NetworkServices::serviceProtocol(std::int64_t number) const
{
    auto it = mNetworkServices.find(number);
    if (it == mNetworkServices.end())
        return std::nullopt;
    std::string type = it->second.type;
    if (!type.empty() && type.back() != '.')
        type += '.';
    return type;
}

// The same service can be reported several times, so an equal name, type and domain only raise the
// count: seen over IPv4 and IPv6 on one interface, it keeps one number with appearances 2, and
// only the first report announces a change.
std::int64_t NetworkServices::serviceAppeared(const std::string& name, const std::string& type,
                                              const std::string& domain)
{
    for (auto& [number, service] : mNetworkServices)
        if (service.name == name && service.type == type && service.domain == domain) {
            ++service.appearances;
            return number;
        }
    std::int64_t number = ++mCurServiceID;
    mNetworkServices[number] = Service{name, type, domain, 1};
    notifyClientsOfServicesChange();
    return number;
}

void NetworkServices::serviceDisappeared(const std::string& name, const std::string& type, const std::string& domain)
{
    for (auto it = mNetworkServices.begin(); it != mNetworkServices.end(); ++it) {
        Service& s = it->second;
        if (s.name == name && s.type == type && s.domain == domain) {
            // With appearances 2, the first removal leaves 1 and the service stays listed; the
            // second reaches 0 and removes it. Its waiting client is dropped too, so a late
            // resolver answer finds nobody to tell. The key is read before the iterator is erased,
            // and the return keeps the loop from advancing an invalid iterator.
            if (--s.appearances <= 0) {
                mClients.erase(it->first);
                mNetworkServices.erase(it);
                notifyClientsOfServicesChange();
            }
            return;
        }
    }
}

void NetworkServices::notifyClientsOfServicesChange()
{
    NotificationQueue::defaultQueue().enqueue(Notification{kNetworkServicesAvailableServicesChanged, this, {}},
                                              NotificationQueue::Coalescing::OnName);
}

// Starts one attempt for a listed service; an unknown number or a null client is ignored. One
// client per number is kept, so a second attempt replaces the first client and, through
// endResolution, starts the 30 seconds anew.
void NetworkServices::attemptResolveService(std::int64_t number, const void* client)
{
    auto it = mNetworkServices.find(number);
    if (it == mNetworkServices.end() || !client)
        return;
    mClients[number] = client;
    if (!mDaemon || !mDaemon->client) {
        // No daemon: the attempt fails, announced from the main loop as a daemon's answer would be.
        RunLoop::performAfterDelay(this, 0, [this, number] { serviceNotResolved(number); }, "resolve");
        return;
    }
    mDaemon->endResolution(number);
    struct Context {
        NetworkServices* owner;
        std::int64_t number;
    };
    // Both callbacks share this object. The time-out source deletes it when it is destroyed; until
    // that source exists, the error path below has to.
    auto* context = new Context{this, number};
    AvahiServiceResolver* resolver = avahi_service_resolver_new(
        mDaemon->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, it->second.name.c_str(), it->second.type.c_str(),
        it->second.domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
        [](AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*, const char*,
           const char*, const char* host, const AvahiAddress*, uint16_t port, AvahiStringList* txt,
           AvahiLookupResultFlags, void* data) {
            auto* ctx = static_cast<Context*>(data);
            // Owner and number are copied out first, because endResolution deletes ctx and frees
            // the resolver. The host and the TXT path are copied into strings for the same reason.
            NetworkServices* self = ctx->owner;
            std::int64_t number = ctx->number;
            if (event == AVAHI_RESOLVER_FOUND && host) {
                std::string path;
                if (AvahiStringList* entry = avahi_string_list_find(txt, "path")) {
                    char* key = nullptr;
                    char* value = nullptr;
                    size_t size = 0;
                    // An entry without "=" gives a null value. The length is passed on because a
                    // TXT value may contain zero bytes.
                    if (avahi_string_list_get_pair(entry, &key, &value, &size) == 0 && value)
                        path = ServiceDNS::pathFromTXT(std::string(value, size));
                    avahi_free(key);
                    avahi_free(value);
                }
                // The host name as an SRV target reads: with its final dot.
                std::string target = host;
                if (!target.empty() && target.back() != '.')
                    target += '.';
                // One attempt gives one announcement: the resolution ends first.
                self->mDaemon->endResolution(number);
                self->serviceResolved(number, target, port, path);
            } else {
                self->mDaemon->endResolution(number);
                self->serviceNotResolved(number);
            }
        },
        context);
    if (!resolver) {
        delete context;
        serviceNotResolved(number);
        return;
    }
    Daemon::Resolution& r = mDaemon->resolutions[number];
    r.resolver = resolver;
    // The context lives as long as the time-out source.
    r.timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(kResolveTimeout * 1000), [](gpointer data) -> gboolean {
        auto* ctx = static_cast<Context*>(data);
        NetworkServices* self = ctx->owner;
        std::int64_t number = ctx->number;
        // With the id cleared, endResolution does not call g_source_remove on the source that is
        // running now; ctx then stays valid until this function returns.
        if (auto it = self->mDaemon->resolutions.find(number); it != self->mDaemon->resolutions.end())
            it->second.timeout = 0; // this source ends by returning
        self->mDaemon->endResolution(number);
        self->serviceNotResolved(number);
        return G_SOURCE_REMOVE;
    }, context, [](gpointer data) { delete static_cast<Context*>(data); });
}

void NetworkServices::serviceResolved(std::int64_t number, const std::string& host, std::uint16_t port,
                                      const std::string& txtPath)
{
    auto it = mNetworkServices.find(number);
    if (it == mNetworkServices.end())
        return;
    if (!mClients.count(number))
        return; // nobody waits for this answer
    std::string scheme = ServiceDNS::schemeForType(it->second.type);
    std::optional<std::string> user;
    if (scheme == "ftp:") {
        if (!userNameQuestion())
            return;
        user = userNameQuestion()(host);
        if (!user) {
            mClients.erase(number); // cancelled: nothing is announced
            return;
        }
    }
    announce(number, ServiceDNS::serviceURL(scheme, host, port, txtPath, user));
}

void NetworkServices::serviceNotResolved(std::int64_t number) { announce(number, std::nullopt); }

void NetworkServices::announce(std::int64_t number, const std::optional<std::string>& url)
{
    auto client = mClients.find(number);
    auto service = mNetworkServices.find(number);
    if (client == mClients.end() || service == mNetworkServices.end())
        return;
    Value info = Value::dictionary({{kNetworkServicesClientKey, Value(std::int64_t(reinterpret_cast<intptr_t>(client->second)))},
                                    {kNetworkServicesServiceKey, Value(service->second.name)}});
    // Forgotten before posting: an observer that starts a new attempt for this number from its
    // handler would otherwise have its fresh entry erased. info already holds the client's address
    // as an integer.
    mClients.erase(client);
    if (url) {
        info.set(kNetworkServicesResolvedURLKey, Value(*url));
        NotificationCenter::defaultCenter().post(kNetworkServicesResolutionSuccess, this, info);
    } else {
        NotificationCenter::defaultCenter().post(kNetworkServicesResolutionFailure, this, info);
    }
}

} // namespace orvane
