#pragma once
// The cookie store of a WebKit network session, as the legacy cookie import uses it.

#include "platform/GRef.h"
#include "web/policy/QVCookieMigration.h"

#include <webkit/webkit.h>

namespace orvane {

class QVWebKitCookieStore final : public QVCookieMigration::CookieStore {
public:
    explicit QVWebKitCookieStore(WebKitNetworkSession* session);
    void getAllCookies(std::function<void(std::vector<QVCookie>)> completion) override;
    void setCookie(const QVCookie& cookie, std::function<void()> completion) override;

    static QVCookie cookieFromSoup(SoupCookie* cookie);
    // A new SoupCookie (the caller frees it).
    static SoupCookie* soupCookie(const QVCookie& cookie);

private:
    GRef<WebKitCookieManager> mManager;
};

} // namespace orvane
