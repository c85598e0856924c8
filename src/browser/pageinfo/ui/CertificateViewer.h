#pragma once
// The program's own certificate viewer: a window over a parent window that
// shows a server certificate and the chain of its issuers, each with its
// subject, issuer, validity and SHA-256 and SHA-1 fingerprints.

#include "browser/pageinfo/PageInfo.h"

#include <gtk/gtk.h>

#include <vector>

namespace orvane {

class CertificateViewer {
public:
    // Shows the viewer for the certificate over the parent (nothing for none);
    // answers its window, which destroys itself when closed.
    static GtkWindow* showCertificate(GtkWindow* parent, GTlsCertificate* certificate);
    // The window for a chain as the viewer shows it (not yet shown).
    static GtkWindow* windowForChain(GtkWindow* parent, const std::vector<CertificateSummary>& chain);
    // The viewer windows open now.
    static std::vector<GtkWindow*> openViewers();
};

} // namespace orvane
