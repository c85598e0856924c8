/*
 * Runs an in-process libsoup server on loopback ports and a small blocking client, with a GnuTLS
 * generator for the certificate that HTTPS needs. A request passes from libsoup through the static
 * callback to serve, which logs it, picks a handler, fills in the response and then may pause it.
 * Paused messages wait either in the held map until their path is released or in a delayed
 * closure. Server and client both advance on the main loop, so fetch pumps that loop while it
 * waits and can talk to a server living in the same thread.
 */
#include "support/LoopbackServer.h"

#include "platform/RunLoop.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <gnutls/gnutls.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <libsoup/soup.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <strings.h>

namespace orvane::test {

// Scans in order and stops at the first match, so of two Set-Cookie fields only the earlier is
// seen. A header present with an empty value gives an empty string, which differs from nullopt for
// an absent one.
std::optional<std::string> headerValue(const HttpHeaders& headers, const std::string& name)
{
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return std::nullopt;
}

// MARK: - Certificates

namespace {

// GnuTLS reports failure as a negative code, so zero and positive results pass. The throw lets
// makeSelfSignedCertificate do its cleanup in one catch block.
void check(int rc, const char* what)
{
    if (rc < 0)
        throw std::runtime_error(std::string("certificate: ") + what + ": " + gnutls_strerror(rc));
}

// GnuTLS allocates the buffer, so the text is copied out by its size and the buffer is given back
// with gnutls_free.
std::string exportPEM(gnutls_x509_crt_t crt)
{
    gnutls_datum_t out{};
    check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &out), "export certificate");
    std::string pem(reinterpret_cast<char*>(out.data), out.size);
    gnutls_free(out.data);
    return pem;
}

// Writes unencrypted PKCS #8, with no password, so the text can be joined to the certificate and
// loaded without asking for one.
std::string exportPEM(gnutls_x509_privkey_t key)
{
    gnutls_datum_t out{};
    check(gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN, &out),
          "export key");
    std::string pem(reinterpret_cast<char*>(out.data), out.size);
    gnutls_free(out.data);
    return pem;
}

} // namespace

// The host list must not be empty, because its first entry becomes the common name. The steps
// build up one certificate object, and the signature comes last because it covers every field set
// before it.
TestCertificate makeSelfSignedCertificate(const std::vector<std::string>& hosts)
{
    if (hosts.empty())
        throw std::invalid_argument("makeSelfSignedCertificate needs a host");
    // Both handles start null so that the catch block can tell which of them were created before a
    // step failed.
    gnutls_x509_privkey_t key = nullptr;
    gnutls_x509_crt_t crt = nullptr;
    TestCertificate result;
    try {
        check(gnutls_x509_privkey_init(&key), "key init");
        check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
              "generate key");
        check(gnutls_x509_crt_init(&crt), "init");
        check(gnutls_x509_crt_set_version(crt, 3), "version");
        unsigned char serial[16];
        check(gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial), "serial");
        // The serial is a signed big-endian integer, so a set top bit would make it negative: a
        // first byte of 0xFF becomes 0x7F.
        serial[0] &= 0x7f; // positive
        check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "serial");
        std::time_t now = std::time(nullptr);
        // Validity starts an hour back, so a peer whose clock is slightly behind still finds the
        // certificate active.
        check(gnutls_x509_crt_set_activation_time(crt, now - 3600), "activation");
        check(gnutls_x509_crt_set_expiration_time(crt, now + 7 * 24 * 3600), "expiration");
        check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, hosts[0].data(), hosts[0].size()),
              "common name");
        check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_ORGANIZATION_NAME, 0, "Orvane tests", 12),
              "organisation");
        for (const auto& host : hosts) {
            unsigned char ip4[4];
            unsigned char ip6[16];
            if (inet_pton(AF_INET, host.c_str(), ip4) == 1)
                check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, ip4, 4, GNUTLS_FSAN_APPEND), "ip");
            else if (inet_pton(AF_INET6, host.c_str(), ip6) == 1)
                check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, ip6, 16, GNUTLS_FSAN_APPEND), "ip");
            else
                check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, host.data(), host.size(),
                                                           GNUTLS_FSAN_APPEND),
                      "dns name");
        }
        // Marks the certificate as not a CA; -1 leaves out the path length limit.
        check(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "basic constraints");
        check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage");
        check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "key purpose");
        check(gnutls_x509_crt_set_key(crt, key), "set key");
        // The certificate is passed as its own issuer, which is what makes it self-signed.
        check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "sign");
        result.certificatePEM = exportPEM(crt);
        result.privateKeyPEM = exportPEM(key);
    } catch (...) {
        if (crt)
            gnutls_x509_crt_deinit(crt);
        if (key)
            gnutls_x509_privkey_deinit(key);
        throw;
    }
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return result;
}

// GIO can read the certificate and the private key from one PEM text, so the two are simply
// concatenated. The caller owns the returned reference.
GTlsCertificate* TestCertificate::makeTlsCertificate() const
{
    std::string both = certificatePEM + privateKeyPEM;
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(both.c_str(), -1, &error);
    if (!cert) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("GTlsCertificate: " + message);
    }
    return cert;
}

// MARK: - Server

struct LoopbackServer::Private {
    // libsoup takes a plain function with a user pointer; being nested in the class, this one can
    // reach the private serve.
    static void callback(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self)
    {
        static_cast<LoopbackServer*>(self)->serve(msg, path);
    }
};

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}

LoopbackServer::LoopbackServer(const Options& options)
{
    if (options.https) {
        // Passing in another server's certificate lets two servers share one identity; otherwise a
        // fresh one is made for each server.
        m_certificate = options.certificate ? *options.certificate : makeSelfSignedCertificate(options.certificateHosts);
        m_tlsCertificate = m_certificate.makeTlsCertificate();
    }
    // The property is null when HTTPS is off. The server object takes its own reference, so the
    // destructor still has to drop m_tlsCertificate.
    m_server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", m_tlsCertificate, nullptr));
    // The null path makes this the handler for every path, leaving the matching to findHandler. It
    // keeps a raw pointer to this object, which therefore has to stay at one address.
    soup_server_add_handler(m_server, nullptr, Private::callback, this, nullptr);

    auto listen = [this](SoupServerListenOptions extra) {
        GError* error = nullptr;
        // Port 0 lets the system choose a free port, so parallel test runs do not collide.
        if (!soup_server_listen_local(m_server, 0, SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | extra),
                                      &error)) {
            std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("LoopbackServer cannot listen: " + message);
        }
    };
    // The chosen port is known only after listening, so it is read back from the server's URIs by
    // scheme. A result of 0 means that no listener matched and counts as failure.
    auto portOf = [this](const char* scheme) -> std::uint16_t {
        std::uint16_t port = 0;
        GSList* uris = soup_server_get_uris(m_server);
        for (GSList* l = uris; l; l = l->next) {
            auto* uri = static_cast<GUri*>(l->data);
            if (g_strcmp0(g_uri_get_scheme(uri), scheme) == 0)
                port = std::uint16_t(g_uri_get_port(uri));
        }
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        if (!port)
            throw std::runtime_error(std::string("LoopbackServer: no ") + scheme + " port after listening");
        return port;
    };
    // A listener that is switched off keeps port 0, and the address methods then give URLs with
    // port 0.
    if (options.http) {
        listen(SoupServerListenOptions(0));
        m_httpPort = portOf("http");
    }
    if (options.https) {
        listen(SOUP_SERVER_LISTEN_HTTPS);
        m_httpsPort = portOf("https");
    }
}

// Clearing the flag first makes pending delayed answers skip their unpause once the server is
// gone; their closures still drop their own message reference. Messages still held are released
// here without being answered.
LoopbackServer::~LoopbackServer()
{
    *m_alive = false;
    soup_server_disconnect(m_server);
    for (auto& [path, messages] : m_held)
        for (void* msg : messages)
            g_object_unref(msg);
    g_object_unref(m_server);
    if (m_tlsCertificate)
        g_object_unref(m_tlsCertificate);
}

void LoopbackServer::handle(const std::string& path, HttpResponse response)
{
    // The fixed response is captured once and copied for each request, so both kinds of
    // registration end up as a Handler in the same map.
    handle(path, Handler([response = std::move(response)](const HttpRequest&) { return response; }));
}

void LoopbackServer::handle(const std::string& path, Handler handler) { m_handlers[path] = std::move(handler); }

void LoopbackServer::remove(const std::string& path) { m_handlers.erase(path); }

// Holding a path that is already held keeps its waiting messages. The path is compared exactly
// with the request path, so "*" is no wildcard here.
void LoopbackServer::hold(const std::string& path) { m_held.try_emplace(path); }

void LoopbackServer::release(const std::string& path)
{
    auto it = m_held.find(path);
    if (it == m_held.end())
        return;
    // The entry is taken out of the map before anything resumes, so later requests to this path
    // are answered at once unless it is held again. The waiting ones resume in the order they
    // arrived, and each loses the reference serve took.
    std::vector<void*> messages = std::move(it->second);
    m_held.erase(it);
    for (void* msg : messages) {
        soup_server_message_unpause(static_cast<SoupServerMessage*>(msg));
        g_object_unref(msg);
    }
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + pathAndQuery;
}

std::string LoopbackServer::httpsURL(const std::string& pathAndQuery) const
{
    return "https://127.0.0.1:" + std::to_string(m_httpsPort) + pathAndQuery;
}

std::string LoopbackServer::localhostURL(const std::string& pathAndQuery) const
{
    return "http://localhost:" + std::to_string(m_httpPort) + pathAndQuery;
}

std::string LoopbackServer::hostAndPort() const { return "127.0.0.1:" + std::to_string(m_httpPort); }

// Compares the whole path without the query, so a request for "/a?x=1" is found under "/a". A
// pattern such as "/a*" is not expanded.
std::vector<HttpRequest> LoopbackServer::requestsFor(const std::string& path) const
{
    std::vector<HttpRequest> out;
    for (const auto& r : m_log) {
        if (r.path == path)
            out.push_back(r);
    }
    return out;
}

std::size_t LoopbackServer::requestCount(const std::string& path) const { return requestsFor(path).size(); }

// The result points into m_handlers, so it is valid only until that entry is removed or replaced.
const LoopbackServer::Handler* LoopbackServer::findHandler(const std::string& path) const
{
    if (auto it = m_handlers.find(path); it != m_handlers.end())
        return &it->second;
    const Handler* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [key, handler] : m_handlers) {
        if (key.empty() || key.back() != '*')
            continue;
        std::string prefix = key.substr(0, key.size() - 1);
        if (path.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() > bestLength)) {
            best = &handler;
            bestLength = prefix.size();
        }
    }
    return best;
}

void LoopbackServer::serve(void* message, const char* path)
{
    auto* msg = static_cast<SoupServerMessage*>(message);
    HttpRequest request;
    request.method = soup_server_message_get_method(msg);
    request.path = path ? path : "/";
    GUri* uri = soup_server_message_get_uri(msg);
    if (const char* query = g_uri_get_query(uri))
        request.query = query;
    request.https = g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
    const char* name;
    const char* value;
    // Repeated headers stay separate entries, in the order they came.
    while (soup_message_headers_iter_next(&iter, &name, &value))
        request.headers.emplace_back(name, value);
    if (GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg))) {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
        request.body.assign(data ? data : "", size);
        g_bytes_unref(body);
    }
    // Logging comes before the handler runs, so held and delayed requests are counted on arrival
    // and a handler already finds its own request in the log.
    m_log.push_back(request);

    // This answer stands only when no handler matches; a handler's response replaces it whole,
    // content type included.
    HttpResponse response{404, {}, "Not found"};
    response.contentType = "text/plain; charset=utf-8";
    if (const Handler* handler = findHandler(request.path))
        response = (*handler)(request);

    soup_server_message_set_status(msg, guint(response.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    // Appending keeps repeated names, so a response can set several cookies.
    for (const auto& [key, val] : response.headers)
        soup_message_headers_append(headers, key.c_str(), val.c_str());
    std::string contentType = headerValue(response.headers, "Content-Type").value_or(response.contentType);
    if (!headerValue(response.headers, "Content-Type"))
        soup_message_headers_replace(headers, "Content-Type", contentType.c_str());
    // The bytes are copied because the response is a local that is gone before libsoup sends the
    // body.
    if (request.method != "HEAD" && !response.body.empty())
        soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, response.body.data(),
                                 response.body.size());

    // libsoup sends the answer after this function returns unless the message is paused here. The
    // extra reference keeps the message alive until release or the destructor. Holding wins over a
    // delay: a held response with delaySeconds of 2 goes out on release, with no further wait.
    if (auto heldPath = m_held.find(request.path); heldPath != m_held.end()) {
        soup_server_message_pause(msg);
        heldPath->second.push_back(g_object_ref(msg));
    } else if (response.delaySeconds > 0) {
        soup_server_message_pause(msg);
        auto* held = static_cast<SoupServerMessage*>(g_object_ref(msg));
        // The copied shared pointer outlives the server, so the closure can check the flag without
        // touching a destroyed object.
        auto alive = m_alive;
        RunLoop::performAfterDelay(m_alive.get(), response.delaySeconds, [held, alive] {
            if (*alive)
                soup_server_message_unpause(held);
            g_object_unref(held);
        });
    }
}

// MARK: - Client

FetchResult fetch(const std::string& url, const FetchOptions& options)
{
    FetchResult result;
    SoupSession* session = soup_session_new();
    SoupMessage* msg = soup_message_new(options.method.c_str(), url.c_str());
    if (!msg) {
        g_object_unref(session);
        result.error = "invalid URL";
        return result;
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
    for (const auto& [key, val] : options.headers)
        soup_message_headers_append(headers, key.c_str(), val.c_str());
    // POST and PUT send a body and its content type even when the body is empty; other methods do
    // so only when there is something to send.
    if (!options.body.empty() || options.method == "POST" || options.method == "PUT") {
        GBytes* bytes = g_bytes_new(options.body.data(), options.body.size());
        soup_message_set_request_body_from_bytes(msg, options.contentType.c_str(), bytes);
        g_bytes_unref(bytes);
    }

    GTlsCertificate* trusted = nullptr;
    if (!options.trustedCertificatePEM.empty())
        trusted = g_tls_certificate_new_from_pem(options.trustedCertificatePEM.c_str(), -1, nullptr);
    if (trusted) {
        // The signal comes when normal verification has rejected the certificate. Returning true
        // accepts it, and that happens only for the very certificate supplied, whatever the reason
        // for the rejection, including a host name that does not match.
        g_signal_connect(msg, "accept-certificate",
                         G_CALLBACK(+[](SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer data) -> gboolean {
                             return g_tls_certificate_is_same(peer, static_cast<GTlsCertificate*>(data));
                         }),
                         trusted);
    }

    // The state outlives this call when the request does not end in time.
    struct State {
        bool done = false;
        // Decides who frees the state: fetch does while this is false, the callback once it is
        // true.
        bool abandoned = false;
        GBytes* body = nullptr;
        GError* error = nullptr;
    };
    auto* statePtr = new State;
    State& state = *statePtr;
    GCancellable* cancellable = g_cancellable_new();
    // The callback runs from the main loop, so nothing completes until runUntil below pumps it.
    soup_session_send_and_read_async(
        session, msg, G_PRIORITY_DEFAULT, cancellable,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
            auto* s = static_cast<State*>(data);
            s->body = soup_session_send_and_read_finish(SOUP_SESSION(source), res, &s->error);
            s->done = true;
            if (s->abandoned) {
                if (s->body)
                    g_bytes_unref(s->body);
                g_clear_error(&s->error);
                delete s;
            }
        },
        statePtr);
    // Cancelling still ends in the callback, so the loop is pumped for up to 5 more seconds to
    // collect it. With the default of 10 seconds a call can thus take about 15, and a cancelled
    // request usually reports the cancellation message as its error.
    if (!RunLoop::runUntil([&] { return state.done; }, options.seconds)) {
        g_cancellable_cancel(cancellable);
        RunLoop::runUntil([&] { return state.done; }, 5);
    }
    if (!state.done) {
        // The callback may still come and write to the state, so it must not be deleted here.
        state.abandoned = true;
        result.error = "timed out";
        g_object_unref(cancellable);
        g_object_unref(msg);
        g_object_unref(session);
        if (trusted)
            g_object_unref(trusted);
        return result;
    }
    // A body means the exchange completed, so a 404 or 500 also counts as ok; callers check the
    // status themselves.
    if (state.body) {
        result.ok = true;
        result.status = int(soup_message_get_status(msg));
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(state.body, &size));
        result.body.assign(data ? data : "", size);
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_message_get_response_headers(msg));
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            result.headers.emplace_back(name, value);
        g_bytes_unref(state.body);
    }
    if (state.error) {
        result.error = state.error->message;
        // Either sign is enough: an error from the TLS domain, or certificate errors recorded on
        // the message when the failure is reported under another domain.
        result.tlsError = state.error->domain == G_TLS_ERROR || soup_message_get_tls_peer_certificate_errors(msg) != 0;
        g_error_free(state.error);
    }
    if (state.error == nullptr && !result.ok)
        result.error = "timed out";
    delete statePtr;
    g_object_unref(cancellable);
    g_object_unref(msg);
    g_object_unref(session);
    if (trusted)
        g_object_unref(trusted);
    return result;
}

} // namespace orvane::test
