/*
 * Adapts the cookie manager of a WebKit network session to the callback interface of the cookie
 * migration. Both operations are asynchronous: each puts its completion on the heap, passes it
 * through WebKit's C callback as user data, and runs it once the result arrives. Two static
 * converters translate between SoupCookie and QVCookie on the way.
 */
#include "web/policy/ui/QVWebKitCookieStore.h"

#include <libsoup/soup.h>

namespace orvane {

QVWebKitCookieStore::QVWebKitCookieStore(WebKitNetworkSession* session)
    : mManager(retainGRef(webkit_network_session_get_cookie_manager(session)))
{
}

QVCookie QVWebKitCookieStore::cookieFromSoup(SoupCookie* c)
{
    QVCookie cookie;
    // libsoup may return null for these strings, and building a std::string from null is
    // undefined, so null becomes empty text.
    cookie.name = soup_cookie_get_name(c) ? soup_cookie_get_name(c) : "";
    cookie.value = soup_cookie_get_value(c) ? soup_cookie_get_value(c) : "";
    cookie.domain = soup_cookie_get_domain(c) ? soup_cookie_get_domain(c) : "";
    cookie.path = soup_cookie_get_path(c) ? soup_cookie_get_path(c) : "";
    if (GDateTime* expires = soup_cookie_get_expires(c))
        cookie.expires = double(g_date_time_to_unix(expires));
    cookie.secure = soup_cookie_get_secure(c);
    cookie.httpOnly = soup_cookie_get_http_only(c);
    return cookie;
}

SoupCookie* QVWebKitCookieStore::soupCookie(const QVCookie& cookie)
{
    // A maximum age of -1 makes a session cookie, which it stays if GLib can't represent the
    // expiry time and returns null below.
    SoupCookie* c = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                    cookie.path.c_str(), -1);
    GDateTime* expires = g_date_time_new_from_unix_utc(gint64(cookie.expires));
    if (expires) {
        soup_cookie_set_expires(c, expires);
        g_date_time_unref(expires);
    }
    soup_cookie_set_secure(c, cookie.secure);
    soup_cookie_set_http_only(c, cookie.httpOnly);
    return c;
}

void QVWebKitCookieStore::getAllCookies(std::function<void(std::vector<QVCookie>)> completion)
{
    auto* data = new std::function<void(std::vector<QVCookie>)>(std::move(completion));
    webkit_cookie_manager_get_all_cookies(
        mManager.get(), nullptr,
        [](GObject* object, GAsyncResult* result, gpointer user) {
            // Takes back the heap copy made before the call, so it is freed when the callback
            // ends.
            std::unique_ptr<std::function<void(std::vector<QVCookie>)>> done(
                static_cast<std::function<void(std::vector<QVCookie>)>*>(user));
            // A failed fetch gives a null list, so the completion still runs, with an empty
            // vector.
            GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(object), result, nullptr);
            std::vector<QVCookie> cookies;
            for (GList* l = list; l; l = l->next)
                cookies.push_back(cookieFromSoup(static_cast<SoupCookie*>(l->data)));
            g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            (*done)(std::move(cookies));
        },
        data);
}

void QVWebKitCookieStore::setCookie(const QVCookie& cookie, std::function<void()> completion)
{
    // The converter hands over a cookie that this method owns and frees at the end; the callback
    // needs only the completion.
    SoupCookie* c = soupCookie(cookie);
    auto* data = new std::function<void()>(std::move(completion));
    webkit_cookie_manager_add_cookie(
        mManager.get(), c, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer user) {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(user));
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(object), result, nullptr);
            (*done)();
        },
        data);
    soup_cookie_free(c);
}

} // namespace orvane
