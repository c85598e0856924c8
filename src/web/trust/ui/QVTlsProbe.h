#pragma once
// Connects to a host and port with TLS, only to learn the server's certificate and
// what is wrong with it, and closes again. Used where WebKit does not tell the
// certificate before a page's content would run.

#include <gio/gio.h>

#include <functional>
#include <string>

namespace orvane {

class QVTlsProbe {
public:
    // `done` gets the peer certificate (null when no handshake happened) and its
    // errors, on the main loop.
    using Completion = std::function<void(GTlsCertificate* certificate, GTlsCertificateFlags errors, const std::string& failure)>;
    static void probe(const std::string& host, std::int32_t port, Completion done);
};

} // namespace orvane
