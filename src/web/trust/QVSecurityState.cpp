/*
 * Grades a page by the first rule that applies: no https or an error page, then certificate
 * trouble, then insecure content.
 */
#include "web/trust/QVSecurityState.h"

#include "web/core/QVURL.h"

namespace orvane {

std::int32_t QVSecurityState::compute(const Page& page, const std::set<std::string>& exceptionHosts)
{
    if (asciiLower(page.scheme) != "https" || page.showingErrorPage)
        return kNotSecure;
    if (exceptionHosts.count(asciiLower(page.host)) || page.certificateHasErrors)
        return kBroken;
    return page.hasOnlySecureContent ? kSecure : kBroken;
}

} // namespace orvane
