#pragma once
// A real HTTP and HTTPS server on 127.0.0.1 for tests (libsoup), listening on
// ephemeral ports. Responses are registered per path; every request is logged.
// HTTPS uses a self-signed certificate made when the server starts, valid for
// 127.0.0.1 and localhost, so tests can check how certificate errors are handled.
//
// The server runs on the main context: pump it (RunLoop::runUntil) while waiting
// for a client. WebKit's network process is another process, so web tests just
// wait for their loads as usual.
//
//   test::LoopbackServer server;
//   server.handle("/page", {200, {}, "<title>Hi</title>"});
//   server.handle("/echo", [](const test::HttpRequest& r) { return test::HttpResponse{200, {}, r.body}; });
//   view.loadAndWait(server.url("/page"));          // http://127.0.0.1:PORT/page
//   view.loadAndWait(server.httpsURL("/page"));     // https://127.0.0.1:PORT/page (self-signed)

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _SoupServer SoupServer;
typedef struct _GTlsCertificate GTlsCertificate;

namespace orvane::test {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// First value of a header by case-insensitive name, if present.
std::optional<std::string> headerValue(const HttpHeaders& headers, const std::string& name);

struct HttpRequest {
    std::string method;
    std::string path;   // decoded path, without the query
    std::string query;  // raw query string, without "?"
    HttpHeaders headers;
    std::string body;
    bool https = false;
    std::optional<std::string> header(const std::string& name) const { return headerValue(headers, name); }
};

struct HttpResponse {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    // Sent as Content-Type unless headers already hold one.
    std::string contentType = "text/html; charset=utf-8";
    // Holds the response back this long (for slow loads, stop and timeouts).
    double delaySeconds = 0;

    static HttpResponse redirect(const std::string& location, int status = 302)
    {
        return HttpResponse{status, {{"Location", location}}, {}};
    }
};

// A self-signed certificate and its private key, both PEM.
struct TestCertificate {
    std::string certificatePEM;
    std::string privateKeyPEM;
    // A GTlsCertificate holding both (new reference).
    GTlsCertificate* makeTlsCertificate() const;
};
// Makes a certificate for the given hosts (IP addresses or DNS names); the first
// is also its common name. Throws std::runtime_error on failure.
TestCertificate makeSelfSignedCertificate(const std::vector<std::string>& hosts = {"127.0.0.1", "localhost"});

class LoopbackServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    struct Options {
        bool http = true;
        bool https = true;
        std::vector<std::string> certificateHosts = {"127.0.0.1", "localhost"};
        // The HTTPS certificate to serve (e.g. another server's); else a new one for certificateHosts.
        std::optional<TestCertificate> certificate;
    };

    LoopbackServer();
    explicit LoopbackServer(const Options& options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Registers the response of a path ("/a/b"). A path ending in "*" matches every
    // path that starts with what comes before it; an exact match wins, then the
    // longest prefix. Unregistered paths answer 404. Registering again replaces.
    void handle(const std::string& path, HttpResponse response);
    void handle(const std::string& path, Handler handler);
    void remove(const std::string& path);

    // Holds the answers to a path back: its requests are logged as they come and
    // answered (with the response made for each then) once the path is released.
    void hold(const std::string& path);
    void release(const std::string& path);

    // Addresses of the two listeners ("/x" -> "http://127.0.0.1:PORT/x").
    std::string url(const std::string& pathAndQuery = "/") const;
    std::string httpsURL(const std::string& pathAndQuery = "/") const;
    // The same with "localhost" as host (another origin than 127.0.0.1).
    std::string localhostURL(const std::string& pathAndQuery = "/") const;
    std::uint16_t port() const { return m_httpPort; }
    std::uint16_t httpsPort() const { return m_httpsPort; }
    // "127.0.0.1:PORT", as in a Host header or an origin.
    std::string hostAndPort() const;

    // Every request served so far, oldest first.
    const std::vector<HttpRequest>& requests() const { return m_log; }
    std::vector<HttpRequest> requestsFor(const std::string& path) const;
    std::size_t requestCount(const std::string& path) const;
    void clearLog() { m_log.clear(); }

    // The HTTPS certificate (PEM) and as a GTlsCertificate owned by the server.
    const std::string& certificatePEM() const { return m_certificate.certificatePEM; }
    const TestCertificate& certificate() const { return m_certificate; }
    GTlsCertificate* tlsCertificate() const { return m_tlsCertificate; }

    // For special needs (authentication domains, streaming).
    SoupServer* soupServer() const { return m_server; }

private:
    struct Private;
    void serve(void* message, const char* path);
    const Handler* findHandler(const std::string& path) const;

    SoupServer* m_server = nullptr;
    GTlsCertificate* m_tlsCertificate = nullptr;
    TestCertificate m_certificate;
    std::uint16_t m_httpPort = 0;
    std::uint16_t m_httpsPort = 0;
    std::map<std::string, Handler> m_handlers;
    std::vector<HttpRequest> m_log;
    std::map<std::string, std::vector<void*>> m_held; // held path -> its paused messages
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A small libsoup client for tests that talk to a LoopbackServer without WebKit.
// Pumps the main loop until the answer comes (or `seconds` pass).
struct FetchResult {
    bool ok = false;         // a response arrived (any status)
    int status = 0;
    std::string body;
    HttpHeaders headers;
    std::string error;       // transport or TLS error message when !ok
    bool tlsError = false;   // the server's certificate was refused
    std::optional<std::string> header(const std::string& name) const { return headerValue(headers, name); }
};
struct FetchOptions {
    std::string method = "GET";
    std::string body;
    std::string contentType = "application/octet-stream";
    HttpHeaders headers;
    // PEM of a certificate to trust for this request (e.g. the server's own).
    std::string trustedCertificatePEM;
    double seconds = 10;
};
FetchResult fetch(const std::string& url, const FetchOptions& options = {});

} // namespace orvane::test
