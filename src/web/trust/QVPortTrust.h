#pragma once
// WebKit accepts a certificate for a whole host once it was told to, whatever the
// port. This keeps, for the process, the hosts WebKit was told so and the host and
// port pairs whose certificate was checked since: a page of such a host on a port
// not checked yet must have its certificate checked before any of its content is
// used.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace orvane {

class QVPortTrust {
public:
    static QVPortTrust& shared();

    // WebKit was told to accept a certificate for `host` (the port it was for is checked).
    void noteHostAllowed(const std::string& host, std::int32_t checkedPort);
    // The certificate of `host`:`port` passed its check (valid, or the user's exception).
    void noteChecked(const std::string& host, std::int32_t port);
    // WebKit forgot every accepted certificate: nothing is accepted for a host any more.
    void forgetAll();

    // Whether the main page at `url` must have its certificate checked first: an https
    // address of a host WebKit accepts a certificate for, on a port not checked.
    bool needsCheck(const std::string& url) const;

private:
    std::set<std::string> mHosts;
    std::set<std::pair<std::string, std::int32_t>> mChecked;
};

} // namespace orvane
