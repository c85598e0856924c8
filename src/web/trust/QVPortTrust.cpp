/*
 * Remembers hosts and checked ports in two sets. After example.com is allowed on 8443, that port
 * needs no check, but the same host on 443 does until noteChecked() records it.
 */
#include "web/trust/QVPortTrust.h"

#include "web/core/QVErrorPage.h"

#include <glib.h>

namespace orvane {

namespace {
std::string lower(const std::string& s)
{
    gchar* l = g_ascii_strdown(s.c_str(), -1);
    std::string r = l;
    g_free(l);
    return r;
}
} // namespace

QVPortTrust& QVPortTrust::shared()
{
    static QVPortTrust trust;
    return trust;
}

void QVPortTrust::noteHostAllowed(const std::string& host, std::int32_t checkedPort)
{
    mHosts.insert(lower(host));
    noteChecked(host, checkedPort);
}

void QVPortTrust::noteChecked(const std::string& host, std::int32_t port)
{
    mChecked.insert({lower(host), port});
}

void QVPortTrust::forgetAll()
{
    mHosts.clear();
    mChecked.clear();
}

bool QVPortTrust::needsCheck(const std::string& url) const
{
    auto endpoint = QVErrorPage::endpoint(url);
    // The sets hold lower-case hosts, so endpoint() must give the host in lower case too.
    if (!endpoint || endpoint->scheme != "https" || !mHosts.count(endpoint->host))
        return false;
    return !mChecked.count({endpoint->host, endpoint->port});
}

} // namespace orvane
