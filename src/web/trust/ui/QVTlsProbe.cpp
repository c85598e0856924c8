/*
 * Makes one asynchronous TLS connection to learn a server's certificate. A heap record travels as
 * user data through the callbacks: the client's event signal hooks the TLS connection, the
 * certificate signal fills the record, and the connect callback reports it and frees it.
 */
#include "web/trust/ui/QVTlsProbe.h"

#include "platform/GRef.h"

#include <memory>

namespace orvane {

namespace {

struct Probe {
    QVTlsProbe::Completion done;
    GRef<GTlsCertificate> certificate;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
};

} // namespace

void QVTlsProbe::probe(const std::string& host, std::int32_t port, Completion done)
{
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    g_socket_client_set_timeout(client, 15);
    // Owned by the connect callback below, which also runs on failure or timeout and is the one
    // place that frees it.
    auto* probe = new Probe{std::move(done), {}, GTlsCertificateFlags(0)};
    // Every certificate is taken for the handshake; its errors are what the probe reports.
    g_signal_connect(client, "event", G_CALLBACK(+[](GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection, Probe* p) {
        // The signal fires for several stages. At this one the TLS connection exists but its
        // handshake has not begun, so the handler is attached in time.
        if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CLIENT_CONNECTION(connection))
            return;
        g_signal_connect(connection, "accept-certificate", G_CALLBACK(+[](GTlsConnection*, GTlsCertificate* certificate, GTlsCertificateFlags errors, Probe* p) -> gboolean {
            p->certificate = retainGRef(certificate);
            p->errors = errors;
            return TRUE;
        }), p);
    }), probe);
    g_socket_client_connect_to_host_async(client, host.c_str(), guint16(port), nullptr, [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Probe> p(static_cast<Probe*>(data));
        GError* error = nullptr;
        GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &error);
        std::string failure = error ? error->message : "";
        g_clear_error(&error);
        if (connection) {
            if (!p->certificate && G_IS_TLS_CONNECTION(connection)) {
                // Accepted without asking: the certificate is valid.
                if (GTlsCertificate* peer = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(connection)))
                    p->certificate = retainGRef(peer);
                p->errors = GTlsCertificateFlags(0);
            }
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        g_object_unref(source);
        // The certificate is lent: the record drops its reference when this callback returns, so a
        // receiver that keeps it must take its own. The failure text is empty on success.
        p->done(p->certificate.get(), p->errors, failure);
    }, probe);
}

} // namespace orvane
