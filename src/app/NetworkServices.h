#pragma once
// Discovery of web and file servers on the local network through the Avahi
// daemon: browses "_http._tcp", "_https._tcp" and "_ftp._tcp" in the default
// domain, numbers every service found (numbers are never reused, also not after
// a restart), tells its clients when the list changes (one notification per
// burst, posted when the main loop is idle), and resolves a chosen service into
// an address within 30 seconds.
//
// The address comes from the peer's records, so it is built with care: the
// TXT "path" counts only when it starts with "/" and is percent-encoded, and
// the address is built with GUri (ServiceDNS::serviceURL); an FTP service asks
// for a user name first, which is encoded too.

#include "platform/NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* kNetworkServicesAvailableServicesChanged = "netserv_asc";
inline constexpr const char* kNetworkServicesResolutionSuccess = "netserv_resok";
inline constexpr const char* kNetworkServicesResolutionFailure = "netserv_resbad";
inline constexpr const char* kNetworkServicesClientKey = "netserv_clikey";
inline constexpr const char* kNetworkServicesResolvedURLKey = "netserv_urlkey";
inline constexpr const char* kNetworkServicesServiceKey = "netserv_srvkey";

class NetworkServices {
public:
    static constexpr double kResolveTimeout = 30.0;

    static NetworkServices& sharedNetworkServices();
    static NetworkServices* sharedNetworkServicesDontCreate();
    static void shutdownNetworkServices();

    // The FTP user-name question (the window layer's prompt); nothing when cancelled.
    using UserNameQuestion = std::function<std::optional<std::string>(const std::string& host)>;
    static void setUserNameQuestion(UserNameQuestion question);

    void startServices();
    void stopServices();
    std::vector<std::int64_t> serviceNumbers() const;
    std::optional<std::string> serviceName(std::int64_t number) const;
    std::optional<std::string> serviceProtocol(std::int64_t number) const; // "_http._tcp." and so on
    // The client is named in the answer's user info (as an integer of its address).
    void attemptResolveService(std::int64_t number, const void* client);

    // The steps the daemon's reports drive (also used by tests).
    std::int64_t serviceAppeared(const std::string& name, const std::string& type, const std::string& domain);
    void serviceDisappeared(const std::string& name, const std::string& type, const std::string& domain);
    // A resolution: host and port of the service's SRV record and its TXT "path".
    void serviceResolved(std::int64_t number, const std::string& host, std::uint16_t port, const std::string& txtPath);
    void serviceNotResolved(std::int64_t number);

    ~NetworkServices();
    NetworkServices(const NetworkServices&) = delete;
    NetworkServices& operator=(const NetworkServices&) = delete;

    struct Daemon; // the Avahi client and its browsers

private:
    NetworkServices();
    void setupNetworkBrowsers();
    void notifyClientsOfServicesChange();
    void announce(std::int64_t number, const std::optional<std::string>& url);

    struct Service {
        std::string name, type, domain;
        int appearances = 0; // one per interface and address family
    };
    std::int64_t mCurServiceID = 0;
    std::map<std::int64_t, Service> mNetworkServices;
    std::map<std::int64_t, const void*> mClients;
    std::unique_ptr<Daemon> mDaemon;
};

} // namespace orvane
