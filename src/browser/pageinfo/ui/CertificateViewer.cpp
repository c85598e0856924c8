/*
 * Builds a window that lists a certificate chain, one expander per certificate with a grid of its
 * fields inside. showCertificate turns a GIO certificate into summaries through PageInfo, hands
 * them to windowForChain and presents the result; windowForChain can also be called alone with
 * ready summaries. Windows are recorded in one static list when they are built, before they are
 * shown, and a destroy handler takes them out again.
 */
#include "browser/pageinfo/ui/CertificateViewer.h"

#include "platform/Localization.h"

#include <algorithm>

namespace orvane {

namespace {

// The list holds plain pointers and owns no window. It stays valid because windowForChain pairs
// its push_back with a "destroy" handler that erases the entry, so a new way of adding windows
// needs the same pairing.
std::vector<GtkWindow*>& viewers()
{
    static std::vector<GtkWindow*> list;
    return list;
}

GtkWidget* fieldLabel(const std::string& text, bool title)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), title ? 1.0f : 0.0f);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    if (title) {
        gtk_widget_add_css_class(label, "dim-label");
    } else {
        gtk_label_set_selectable(GTK_LABEL(label), TRUE);
        // This has to follow the selectable call, because making a GTK label selectable also makes
        // it focusable.
        gtk_widget_set_focusable(label, FALSE);
        gtk_label_set_wrap(GTK_LABEL(label), TRUE);
        // Breaking inside words matters for fingerprints: a SHA-256 one is 32 hex pairs with 31
        // colons, 95 characters without a space, against a limit of 60.
        gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
        gtk_widget_set_hexpand(label, TRUE);
    }
    return label;
}

GtkWidget* certificateView(const CertificateSummary& c)
{
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_widget_set_margin_start(grid, 18);
    gtk_widget_set_margin_top(grid, 6);
    gtk_widget_set_margin_bottom(grid, 6);
    int row = 0;
    // Captures row by reference, so the order of the calls below is the order of the rows.
    auto add = [&](const char* key, const std::string& value) {
        gtk_grid_attach(GTK_GRID(grid), fieldLabel(localizedString(key), true), 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), fieldLabel(value, false), 1, row, 1, 1);
        ++row;
    };
    add("CertificateSubject", c.subject);
    add("CertificateIssuer", c.issuer);
    add("CertificateNotBefore", PageInfo::modificationDateText(c.notValidBefore));
    add("CertificateNotAfter", PageInfo::modificationDateText(c.notValidAfter));
    add("CertificateSHA256", c.sha256);
    add("CertificateSHA1", c.sha1);
    return grid;
}

} // namespace

// An empty chain still gives a window, with the heading alone. The caller has to present it.
GtkWindow* CertificateViewer::windowForChain(GtkWindow* parent, const std::vector<CertificateSummary>& chain)
{
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), localizedString("CertificateViewerTitle").c_str());
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_default_size(GTK_WINDOW(window), 560, 420);
    // Closing the parent also closes this viewer, so one opened from the page information window
    // goes with that window.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    GtkWidget* heading = gtk_label_new(localizedString("CertificateChain").c_str());
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_widget_add_css_class(heading, "heading");
    gtk_box_append(GTK_BOX(box), heading);
    // The chain from the server's certificate up, each issuer indented under the
    // certificate it signed; the server's certificate is open.
    int depth = 0;
    for (const CertificateSummary& c : chain) {
        std::string title = c.subjectSummary.empty() ? c.subject : c.subjectSummary;
        GtkWidget* expander = gtk_expander_new(title.c_str());
        gtk_expander_set_child(GTK_EXPANDER(expander), certificateView(c));
        gtk_expander_set_expanded(GTK_EXPANDER(expander), depth == 0);
        // Depth counts from 0 at the first certificate, so the third one is indented by 24 pixels.
        gtk_widget_set_margin_start(expander, 12 * depth);
        gtk_box_append(GTK_BOX(box), expander);
        ++depth;
    }
    GtkWidget* scroller = gtk_scrolled_window_new();
    // There is no horizontal scroll bar, so long values have to wrap, as fieldLabel arranges.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), box);
    gtk_window_set_child(GTK_WINDOW(window), scroller);

    viewers().push_back(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
        auto& list = viewers();
        list.erase(std::remove(list.begin(), list.end(), GTK_WINDOW(w)), list.end());
    }), nullptr);
    return GTK_WINDOW(window);
}

// Each call with a certificate builds a new window; an open viewer for the same one is not reused.
GtkWindow* CertificateViewer::showCertificate(GtkWindow* parent, GTlsCertificate* certificate)
{
    if (!certificate)
        return nullptr;
    GtkWindow* window = windowForChain(parent, PageInfo::chainOfCertificate(certificate));
    gtk_window_present(window);
    return window;
}

// Returns a copy, so a caller may destroy windows while looping over it although that changes the
// list itself.
std::vector<GtkWindow*> CertificateViewer::openViewers() { return viewers(); }

} // namespace orvane
