#pragma once
// The one-time import of the predecessor's cookies ("cookies.sqlite" in the
// profile folder) into the web views' persistent cookie store, before the first
// page of a run loads. The marker ".orvane-cookies-imported" ends the import for
// good once the store has kept every cookie; without it the import is tried at
// every launch, and cookies already in the store are never replaced.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct QVCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    double expires = 0; // seconds since 1970
    bool secure = false;
    bool httpOnly = false;
    bool operator==(const QVCookie&) const = default;
};

class QVCookieMigration {
public:
    static constexpr const char* kLegacyFileName = "cookies.sqlite";
    static constexpr const char* kMarkerFileName = ".orvane-cookies-imported";

    // The web views' cookie store, as the web-view layer offers it.
    class CookieStore {
    public:
        virtual ~CookieStore() = default;
        // Both answer later on the main thread.
        virtual void getAllCookies(std::function<void(std::vector<QVCookie>)> completion) = 0;
        virtual void setCookie(const QVCookie& cookie, std::function<void()> completion) = 0;
    };

    // True when nothing needs to be waited for; else `completion` is kept and
    // called on the main thread once the import is over. The store must stay
    // alive until then.
    static bool prepareStore(CookieStore& store, const std::string& profilePath, std::function<void()> completion);
    // The legacy cookies that have not expired, with their expiry in seconds
    // whether the database keeps seconds (older versions) or milliseconds;
    // nothing when the table could not be read whole.
    static std::optional<std::vector<QVCookie>> cookiesFromProfile(const std::string& profilePath);

    // (lowercase domain, path, name)
    static std::string CookieIdentity(const QVCookie& cookie);

    // Forgets this run's state (tests start each case afresh).
    static void resetForTesting();
};

} // namespace orvane
