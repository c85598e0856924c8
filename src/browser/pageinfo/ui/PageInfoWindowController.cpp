/*
 * Shows a page's title, address, date and security state in a window with a single shared
 * controller. An update first blanks the fields, then reads the browser view, lets PageInfo decide
 * the texts and icons, and writes them to the labels and images. The retained certificate alone
 * decides whether the certificate button is enabled. Closing the window saves its size,
 * unregisters the controller at once and deletes it later from an idle callback.
 */
#include "browser/pageinfo/ui/PageInfoWindowController.h"

#include "browser/pageinfo/ui/CertificateViewer.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/Geometry.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "web/view/ui/QVBrowserView.h"

#include <webkit/webkit.h>

#include <algorithm>

namespace orvane {

namespace {

// Where the window's frame is kept, as browser windows keep theirs.
constexpr const char* kFrameKey = "Window Frame PageInfoWindow";

// Returns a reference to the pointer so callers can assign it as well as read it. Null means that
// no controller is registered.
PageInfoWindowController*& sharedInstance()
{
    static PageInfoWindowController* instance = nullptr;
    return instance;
}

// Wrapping labels carry the security texts. The others stay on one line and are shortened in the
// middle, so a long address keeps both its beginning and its end in view.
GtkWidget* label(bool wrap, bool selectable)
{
    GtkWidget* l = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    gtk_widget_set_hexpand(l, TRUE);
    gtk_label_set_selectable(GTK_LABEL(l), selectable);
    // Selectable by the pointer, but not the window's first focus (which selects it all).
    gtk_widget_set_focusable(l, FALSE);
    if (wrap) {
        gtk_label_set_wrap(GTK_LABEL(l), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(l), 56);
    } else {
        gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_MIDDLE);
    }
    return l;
}

GtkWidget* caption(const char* key)
{
    GtkWidget* l = gtk_label_new(localizedString(key).c_str());
    gtk_label_set_xalign(GTK_LABEL(l), 1);
    gtk_widget_add_css_class(l, "dim-label");
    return l;
}

} // namespace

// The controller is allocated here and freed by the idle callback in windowWillClose, so callers
// must not delete it or keep the reference past the close.
PageInfoWindowController& PageInfoWindowController::sharedPageInfoWindowController()
{
    if (!sharedInstance())
        sharedInstance() = new PageInfoWindowController;
    return *sharedInstance();
}

PageInfoWindowController* PageInfoWindowController::visiblePageInfoWindowController() { return sharedInstance(); }

// The field pointers set here are plain pointers to widgets owned by the window's widget tree; the
// controller holds a counted reference for the window alone. They must not be used once the window
// has been destroyed.
PageInfoWindowController::PageInfoWindowController()
{
    GtkWidget* window = gtk_window_new();
    mWindow = retainGRef(window);
    gtk_window_set_title(GTK_WINDOW(window), localizedString("PageInfoWindowTitle").c_str());
    // The size it had when it last closed (GTK places windows itself).
    std::string saved = UserDefaults::standard().stringForKey(kFrameKey);
    Rect frame = saved.empty() ? Rect() : rectFromString(saved);
    // Both sides must be positive; otherwise the window is 480 wide and -1 lets GTK choose the
    // height from the content.
    if (frame.size.width > 0 && frame.size.height > 0)
        gtk_window_set_default_size(GTK_WINDOW(window), int(frame.size.width), int(frame.size.height));
    else
        gtk_window_set_default_size(GTK_WINDOW(window), 480, -1);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
    gtk_widget_set_margin_start(grid, 16);
    gtk_widget_set_margin_end(grid, 16);
    gtk_widget_set_margin_top(grid, 16);
    gtk_widget_set_margin_bottom(grid, 16);
    // Shared by reference with both lambdas below. The general fields take rows 0 to 2, the
    // heading 3, the site row 4, the button 5 and the connection row 6.
    int row = 0;
    auto general = [&](const char* key, GtkWidget*& field) {
        field = label(false, true);
        gtk_grid_attach(GTK_GRID(grid), caption(key), 0, row, 1, 1);
        // Spans columns 1 and 2, which leaves column 2 free for the certificate button to sit at
        // the right edge further down.
        gtk_grid_attach(GTK_GRID(grid), field, 1, row, 2, 1);
        ++row;
    };
    general("PageInfoTitleLabel", mPageTitleField);
    general("PageInfoAddressLabel", mPageLocationField);
    general("PageInfoModifiedLabel", mPageModDateField);

    GtkWidget* heading = gtk_label_new(localizedString("PageInfoSecurity").c_str());
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_widget_add_css_class(heading, "heading");
    gtk_widget_set_margin_top(heading, 10);
    gtk_grid_attach(GTK_GRID(grid), heading, 0, row++, 3, 1);

    // Creates the three widgets and hands them back through the reference parameters, so the same
    // layout serves the site row and the connection row.
    auto securityRow = [&](GtkWidget*& image, GtkWidget*& headline, GtkWidget*& details) {
        image = gtk_image_new();
        gtk_image_set_pixel_size(GTK_IMAGE(image), 32);
        gtk_widget_set_size_request(image, 32, 32);
        gtk_widget_set_valign(image, GTK_ALIGN_START);
        headline = label(true, false);
        gtk_widget_add_css_class(headline, "heading");
        details = label(true, false);
        GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_box_append(GTK_BOX(texts), headline);
        gtk_box_append(GTK_BOX(texts), details);
        gtk_grid_attach(GTK_GRID(grid), image, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), texts, 1, row, 2, 1);
        ++row;
    };
    securityRow(mSiteVerifiedImageView, mSiteVerifiedTextField, mSiteVerifiedDetailsField);
    mShowCertificateButton = gtk_button_new_with_label(localizedString("Show Certificate").c_str());
    gtk_widget_set_halign(mShowCertificateButton, GTK_ALIGN_END);
    g_signal_connect_swapped(mShowCertificateButton, "clicked", G_CALLBACK(+[](PageInfoWindowController* self) {
        self->viewCertificate();
    }), this);
    gtk_grid_attach(GTK_GRID(grid), mShowCertificateButton, 2, row++, 1, 1);
    securityRow(mConnectionImageView, mConnectionTextField, mConnectionDetailsField);
    gtk_window_set_child(GTK_WINDOW(window), grid);

    g_signal_connect_swapped(window, "close-request", G_CALLBACK(+[](PageInfoWindowController* self) -> gboolean {
        self->windowWillClose();
        // FALSE lets GTK go on with its default handling, which destroys the window. TRUE would
        // keep it open with a controller that is about to be deleted.
        return FALSE;
    }), this);
    // Has to come last, since it writes to every label and image and to the button made above. It
    // also leaves the button disabled until a certificate is set.
    clearInfo();
}

PageInfoWindowController::~PageInfoWindowController()
{
    // When the idle callback runs, a new controller may already be registered. The comparison
    // keeps this one from unregistering it.
    if (sharedInstance() == this)
        sharedInstance() = nullptr;
}

void PageInfoWindowController::showWindow() { gtk_window_present(window()); }

// Runs inside the window's "close-request" signal, while the widgets still exist, so the size can
// be read and the fields cleared. Deleting the controller here would pull it away from under the
// running handler, hence the idle callback.
void PageInfoWindowController::windowWillClose()
{
    int w = 0, h = 0;
    // In GTK 4 the default size follows the user's resizing, so this reads the current size. A
    // side that is still -1 fails the test below and the previously saved frame is kept.
    gtk_window_get_default_size(window(), &w, &h);
    if (w > 0 && h > 0)
        UserDefaults::standard().setString(kFrameKey, stringFromRect(Rect(0, 0, w, h)));
    clearInfo();
    // Unregistered now and not just in the destructor, so that a request arriving before the idle
    // callback makes a new controller instead of getting this closing one.
    if (sharedInstance() == this)
        sharedInstance() = nullptr;
    // The window goes with the close; the controller after this turn.
    g_idle_add_once([](gpointer data) { delete static_cast<PageInfoWindowController*>(data); }, this);
}

std::string PageInfoWindowController::text(GtkWidget* label)
{
    const char* t = label ? gtk_label_get_text(GTK_LABEL(label)) : nullptr;
    return t ? t : "";
}

// The name is recorded beside the image because a GtkImage cannot report it; siteImageName and
// connectionImageName answer from it. An empty name clears both.
void PageInfoWindowController::setImage(GtkWidget* image, std::string& name, const std::string& newName)
{
    name = newName;
    if (newName.empty()) {
        gtk_image_clear(GTK_IMAGE(image));
        return;
    }
    GRef<GdkPaintable> paintable = SiteIconTextures::paintableForReference(newName, 32);
    gtk_image_set_from_paintable(GTK_IMAGE(image), paintable.get());
}

// Brings the window to the state of no page. Dropping the certificate through setServerTrust also
// disables the button, so the two cannot disagree.
void PageInfoWindowController::clearInfo()
{
    for (GtkWidget* l : {mPageTitleField, mPageLocationField, mPageModDateField, mSiteVerifiedTextField,
                         mSiteVerifiedDetailsField, mConnectionTextField, mConnectionDetailsField})
        gtk_label_set_text(GTK_LABEL(l), "");
    setImage(mSiteVerifiedImageView, mSiteImageName, {});
    setImage(mConnectionImageView, mConnectionImageName, {});
    setServerTrust(nullptr);
}

// Takes its own reference, so the certificate stays usable for the button after the tab has moved
// to another page. Change mServerTrust through this method, or the button's state falls behind.
void PageInfoWindowController::setServerTrust(GTlsCertificate* trust)
{
    mServerTrust = trust ? retainGRef(trust) : GRef<GTlsCertificate>();
    enableButtons();
}

void PageInfoWindowController::enableButtons() { gtk_widget_set_sensitive(mShowCertificateButton, mServerTrust.get() != nullptr); }

void PageInfoWindowController::viewCertificate()
{
    if (mServerTrust)
        CertificateViewer::showCertificate(window(), mServerTrust.get());
}

// Clearing comes first because showSecurityInfo leaves the rows alone when there is nothing to
// show; without it the previous page's security state would stay beside the new title. A null view
// leaves the window blank.
void PageInfoWindowController::updateFromBrowserView(QVBrowserView* view)
{
    clearInfo();
    if (!view)
        return;
    updateGeneralInfoFromBrowserView(*view);
    updateSecurityInfoFromBrowserView(*view);
}

void PageInfoWindowController::updateGeneralInfoFromBrowserView(QVBrowserView& view)
{
    showGeneralInfo(view.pageTitle(), view.currentURI(), view.pageLastModifiedDate());
}

void PageInfoWindowController::showGeneralInfo(const std::string& title, const std::string& address,
                                               const std::optional<Date>& modified)
{
    gtk_label_set_text(GTK_LABEL(mPageTitleField), title.c_str());
    gtk_label_set_text(GTK_LABEL(mPageLocationField), PageInfo::readableAddress(address).c_str());
    gtk_label_set_text(GTK_LABEL(mPageModDateField), PageInfo::modificationDateText(modified).c_str());
}

// Gathers what the view knows into a PageSecurityInput and leaves the judgement to
// PageInfo::securityInfo. The certificate is passed on separately, since the result only says
// whether to keep it.
void PageInfoWindowController::updateSecurityInfoFromBrowserView(QVBrowserView& view)
{
    PageSecurityInput in;
    in.status = view.securityStatus();
    in.strength = view.securityStrength();
    GTlsCertificate* trust = view.serverTrust();
    in.hasServerTrust = trust != nullptr;
    in.host = view.pageLocationHost();
    in.issuerSummary = PageInfo::issuerSummaryForChain(PageInfo::chainOfCertificate(trust));
    in.cipherName = view.cipherName();
    in.secretKeyLength = view.secretKeyLength();
    GTlsCertificate* cert = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    // The web view is tested first because it can be null. WebKit answers false for a page without
    // TLS, and then the error flags do not count.
    const bool withErrors = view.webView() && webkit_web_view_get_tls_info(view.webView(), &cert, &errors) && errors != 0;
    std::string host = in.host;
    // Lower-cases a copy for the lookup among the exception hosts, so in.host keeps its spelling
    // for display. The unsigned char parameter keeps bytes above 127 from reaching tolower as
    // negative values.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Either sign is enough: certificate errors on the loaded page, or a host on the view's
    // exception list.
    in.certificateAcceptedByUser = withErrors || view.exceptionHosts().count(host) != 0;

    showSecurityInfo(PageInfo::securityInfo(in), trust);
}

// An unfilled info changes nothing, and without keepTrust the certificate already held stays.
// Callers that switch pages must therefore call clearInfo first, as updateFromBrowserView does.
void PageInfoWindowController::showSecurityInfo(const PageSecurityInfo& info, GTlsCertificate* trust)
{
    if (!info.filled)
        return;
    setImage(mSiteVerifiedImageView, mSiteImageName, info.siteImage);
    gtk_label_set_text(GTK_LABEL(mSiteVerifiedTextField), info.siteHeadline.c_str());
    gtk_label_set_text(GTK_LABEL(mSiteVerifiedDetailsField), info.siteDetails.c_str());
    setImage(mConnectionImageView, mConnectionImageName, info.connectionImage);
    gtk_label_set_text(GTK_LABEL(mConnectionTextField), info.connectionHeadline.c_str());
    gtk_label_set_text(GTK_LABEL(mConnectionDetailsField), info.connectionDetails.c_str());
    if (info.keepTrust)
        setServerTrust(trust);
}

} // namespace orvane
