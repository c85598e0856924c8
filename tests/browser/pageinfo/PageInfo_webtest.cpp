// The page information window over real pages in a real browser window: an
// http page, an https page shown because the user accepted its test certificate
// (never shown as verified), and a verified chain; the certificate viewer with
// the chain's fields; the Page Info and Show Site Certificate commands.
#include "browser/pageinfo/PageInfo.h"
#include "browser/window/WindowCommandRules.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/pageinfo/ui/CertificateViewer.h"
#include "browser/pageinfo/ui/PageInfoWindowController.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVServerTrustHandler.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Each test gets a server and a shown browser window of its own. The server is a member, so it
// outlives TearDown and still answers while the windows are closing.
struct PageInfoWeb : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        // The Last-Modified header gives the window its modification date, checked by its year.
        // "/other" sends none, so a date left over from this page can be told from a fresh one.
        server.handle("/plain", HttpResponse{200, {{"Last-Modified", "Wed, 15 Nov 2023 12:00:00 GMT"}},
                                                    "<title>Plain page</title><p>Nothing secret here."});
        server.handle("/other", HttpResponse{200, {}, "<title>Other page</title>"});
        server.handle("/secure", HttpResponse{200, {}, "<title>Test certificate page</title><p>Served with a test certificate."});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        c = BrowserWindowController::create();
        c->showWindow();
    }

    // Closes what hangs on the browser windows first: certificate viewers, then the page
    // information window, then the browser windows themselves. A viewer left open would upset the
    // next test, which counts the open viewers.
    void TearDown() override
    {
        for (GtkWindow* v : CertificateViewer::openViewers())
            gtk_window_destroy(v);
        if (auto* info = PageInfoWindowController::visiblePageInfoWindowController())
            gtk_window_close(info->window());
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        // Closing may need turns of the run loop, so this waits up to 5 seconds for the list of
        // controllers to empty, then gives late callbacks another 0.1 second before the fixture
        // goes away.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    // The conditions must hold together in one look, since the address alone could match while the
    // page is still loading. Addresses are compared as exact strings, so a redirected page times
    // out and gives false, as does a null tab.
    static bool waitForPage(BrowserWrapper* tab, const std::string& url, double seconds = 20)
    {
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, seconds);
    }

    // Goes through the command, not the window class, so that validation and dispatch are tested
    // too. It uses EXPECT because ASSERT cannot return from a function with a result; callers must
    // therefore check for null themselves.
    PageInfoWindowController* showInfo()
    {
        EXPECT_TRUE(c->commands()->validateActionBySelector("getInfo:"));
        c->commands()->performCommand("getInfo:", nullptr);
        auto* info = PageInfoWindowController::visiblePageInfoWindowController();
        if (info)
            RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(info->window())); }, 5);
        // A mapped window need not have been drawn yet; the extra time lets it paint before a
        // screenshot is taken.
        RunLoop::runFor(0.2);
        return info;
    }

    // Walks the widget tree depth first and gathers the text of the labels below w, hidden ones
    // included. The text of w itself is not taken, even if it is a label.
    static std::vector<std::string> labelsOf(GtkWidget* w)
    {
        std::vector<std::string> out;
        for (GtkWidget* child = gtk_widget_get_first_child(w); child; child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_LABEL(child))
                out.push_back(gtk_label_get_text(GTK_LABEL(child)));
            for (auto& s : labelsOf(child))
                out.push_back(s);
        }
        return out;
    }
    // Matches part of a label, so a name is found inside a longer line. It is static so that the
    // test without this fixture can call it too.
    static bool showsText(GtkWidget* w, const std::string& text)
    {
        for (auto& s : labelsOf(w))
            if (s.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Expected texts come from the same string table as the window's, so the checks don't depend on
// the language in use.
std::string L(const char* key) { return localizedString(key); }

} // namespace

TEST_F(PageInfoWeb, HttpPageIsNotVerifiedAndTheWindowFollowsTheMainWindow)
{
    const std::string url = server.url("/plain");
    c->loadURL(url);
    ASSERT_TRUE(waitForPage(c->browserWrapper(), url));
    // The title can arrive after the load has ended, so it gets a wait of its own.
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->pageTitle() == "Plain page"; }, 10));
    // The menu item reads "Page Info" for a page.
    auto v = WindowCommandRules::validateMenuItem(c->commands()->commandState(), "getInfo:", 0);
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(v.title, L("Page Info"));
    // A page loaded over plain http has no certificate to show.
    EXPECT_FALSE(c->commands()->validateActionBySelector("showSiteCertificate:"));

    PageInfoWindowController* info = showInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pageTitleText(), "Plain page");
    EXPECT_EQ(info->pageLocationText(), server.url("/plain"));
    // The date may be missing from the first fill, so each round of this wait refills the window
    // from the view and then looks again.
    ASSERT_TRUE(RunLoop::runUntil([&] {
        info->updateFromBrowserView(c->activeBrowserView());
        return !info->pageModDateText().empty();
    }, 5));
    // Looks for the year alone, which keeps the check free of the date's layout.
    EXPECT_NE(info->pageModDateText().find("2023"), std::string::npos) << info->pageModDateText();
    EXPECT_EQ(info->siteImageName(), "security_broken");
    EXPECT_EQ(info->siteVerifiedText(), L("WebSiteNotVerified"));
    EXPECT_EQ(info->siteVerifiedDetailsText(), "");
    EXPECT_EQ(info->connectionImageName(), "security_broken");
    EXPECT_EQ(info->connectionText(), L("ConnectionNoneEncryption"));
    EXPECT_FALSE(info->certificateButtonEnabled());
    EXPECT_FALSE(saveScreenshot(GTK_WIDGET(info->window()), "pageinfo-http.png").empty());

    // A new page in the main window refills it.
    c->loadURL(server.url("/other"));
    // Nothing here asks for an update, unlike the wait for the date: the open window has to notice
    // the new page by itself.
    EXPECT_TRUE(RunLoop::runUntil([&] { return info->pageTitleText() == "Other page"; }, 15)) << info->pageTitleText();
    EXPECT_EQ(info->pageModDateText().find("2023"), std::string::npos);

    // Closed, it is forgotten; the next Page Info makes a new one.
    gtk_window_close(info->window());
    // The run loop doesn't turn between the close and this check, so the window must be forgotten
    // during the close itself. The info pointer is not to be used from here on.
    EXPECT_EQ(PageInfoWindowController::visiblePageInfoWindowController(), nullptr);
    c->loadURL(server.url("/plain"));
    ASSERT_TRUE(waitForPage(c->browserWrapper(), url));
    // Loading a page while the window is closed must not bring it back.
    EXPECT_EQ(PageInfoWindowController::visiblePageInfoWindowController(), nullptr);
    EXPECT_TRUE(showInfo());

    // Internal pages have no page information.
    c->loadURL("about:blank");
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentURI() == "about:blank"; }, 10));
    EXPECT_FALSE(WindowCommandRules::validateMenuItem(c->commands()->commandState(), "getInfo:", 0).enabled);
}

TEST_F(PageInfoWeb, PageAcceptedByExceptionIsNeverVerifiedAndShowsItsCertificate)
{
    const std::string url = server.httpsURL("/secure");
    BrowserWrapper* tab = c->browserWrapper();
    QVServerTrustHandler& trust = *tab->browserView()->serverTrustHandler();
    // Answers in place of the dialog, as nobody is there to click. It must be set before the
    // exception link is handled; the answer 1 lets the page load.
    trust.setExceptionPrompt([](GtkWindow*, const std::string&, const std::string&) { return 1; });
    c->loadURL(url);
    // The token exists once the certificate has been refused, so the first load is meant to fail.
    ASSERT_TRUE(RunLoop::runUntil([&] { return trust.certificateExceptionToken().has_value(); }, 20));
    // The error page is no page to describe.
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->isPageLoadErrorOverlayShowing(); }, 10));
    EXPECT_FALSE(WindowCommandRules::validateMenuItem(c->commands()->commandState(), "getInfo:", 0).enabled);
    // The user adds the exception from the error page.
    ASSERT_TRUE(trust.handleExceptionLink("x-orvane-about:certexception?token=" + *trust.certificateExceptionToken(), true));
    // The address alone would not show that the error page has gone; the title proves that the
    // server's own page was delivered.
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->currentURI() == url && tab->pageTitle() == "Test certificate page"; }, 20));
    ASSERT_TRUE(RunLoop::runUntil([&] { return tab->securityState() == 2; }, 10)) << tab->securityState();

    PageInfoWindowController* info = showInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->siteImageName(), "security_broken");
    EXPECT_EQ(info->siteVerifiedText(), L("WebSiteAcceptedByUser"));
    // Guards the check above: if both keys gave the same text, that check could not tell an
    // accepted page from a verified one.
    EXPECT_NE(info->siteVerifiedText(), L("WebSiteVerified"));
    EXPECT_NE(info->siteVerifiedDetailsText().find("127.0.0.1"), std::string::npos) << info->siteVerifiedDetailsText();
    EXPECT_EQ(info->connectionImageName(), "security_broken");
    EXPECT_EQ(info->connectionText(), L("ConnectionAcceptedCertificate"));
    EXPECT_TRUE(info->certificateButtonEnabled());
    EXPECT_FALSE(saveScreenshot(GTK_WIDGET(info->window()), "pageinfo-https-accepted.png").empty());

    // The certificate button shows the server's certificate in the viewer.
    g_signal_emit_by_name(info->certificateButton(), "clicked");
    ASSERT_EQ(CertificateViewer::openViewers().size(), 1u);
    GtkWindow* viewer = CertificateViewer::openViewers().front();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(viewer)); }, 5));
    RunLoop::runFor(0.2);
    // Fingerprint of the server's certificate, worked out here from its DER bytes.
    GByteArray* der = nullptr;
    // The property hands over a reference to the byte array, which is released once the checksum
    // has been taken.
    g_object_get(server.tlsCertificate(), "certificate", &der, nullptr);
    ASSERT_TRUE(der);
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
    g_byte_array_unref(der);
    std::string expected;
    // Takes two digits at a time, upper-cased, with a colon before each pair but the first: "3fa2"
    // becomes "3F:A2". SHA-256 gives 64 digits, so hex[i + 1] stays inside the string and the
    // result has 95 characters.
    for (int i = 0; hex[i]; i += 2)
        expected += std::string(expected.empty() ? "" : ":") + char(g_ascii_toupper(hex[i])) + char(g_ascii_toupper(hex[i + 1]));
    g_free(hex);
    EXPECT_TRUE(showsText(GTK_WIDGET(viewer), expected)) << expected;
    EXPECT_TRUE(showsText(GTK_WIDGET(viewer), "CN=127.0.0.1"));
    EXPECT_FALSE(saveScreenshot(GTK_WIDGET(viewer), "certificate-viewer.png").empty());
    // Destroyed so that the count of one below can only mean the viewer opened by the command.
    gtk_window_destroy(viewer);

    // Show Site Certificate: the same viewer over the browser window.
    EXPECT_TRUE(c->commands()->validateActionBySelector("showSiteCertificate:"));
    c->commands()->performCommand("showSiteCertificate:", nullptr);
    ASSERT_EQ(CertificateViewer::openViewers().size(), 1u);
    // The parent tells the two ways in apart: the command's viewer belongs to the browser window,
    // not to the page information window.
    EXPECT_EQ(gtk_window_get_transient_for(CertificateViewer::openViewers().front()), c->window());
}

// Runs without the fixture, so no TearDown cleans up: the viewer, the window and the certificate
// are released by hand.
TEST(PageInfoWindow, VerifiedChainNamesItsIssuerAndTheViewerShowsTheChain)
{
    ensureGtk();
    // A server certificate signed by a test root: what the window shows for a
    // verified page and for mixed content on it. (The web process here trusts only
    // the system's roots, so such a page cannot be loaded from a loopback server.)
    std::string pem = readFile(dataPath("browser/chain-two.pem"));
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr);
    ASSERT_TRUE(cert);
    // Entry 0 is the server's own certificate; its fingerprints are looked for in the viewer
    // further down.
    auto chain = PageInfo::chainOfCertificate(cert);
    PageSecurityInput in;
    in.status = 1;
    in.strength = 3;
    in.hasServerTrust = true;
    in.host = "shop.example.test";
    in.issuerSummary = PageInfo::issuerSummaryForChain(chain);
    // This is the shared window, so it is cleared before being filled by hand without any browser
    // view.
    auto& info = PageInfoWindowController::sharedPageInfoWindowController();
    info.clearInfo();
    info.showGeneralInfo("Shop", "https://shop.example.test/caf%C3%A9", Date{1700000000});
    info.showSecurityInfo(PageInfo::securityInfo(in), cert);
    info.showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(info.window())); }, 5));
    RunLoop::runFor(0.2);
    // The location is shown decoded: the escaped bytes C3 A9 are the UTF-8 form of é.
    EXPECT_EQ(info.pageLocationText(), "https://shop.example.test/café");
    EXPECT_EQ(info.siteImageName(), "security_lock");
    EXPECT_EQ(info.siteVerifiedText(), L("WebSiteVerified"));
    EXPECT_NE(info.siteVerifiedDetailsText().find("Orvane Test Root CA"), std::string::npos);
    EXPECT_EQ(info.connectionImageName(), "security_lock");
    EXPECT_TRUE(info.certificateButtonEnabled());
    EXPECT_FALSE(saveScreenshot(GTK_WIDGET(info.window()), "pageinfo-https-verified.png").empty());

    g_signal_emit_by_name(info.certificateButton(), "clicked");
    ASSERT_EQ(CertificateViewer::openViewers().size(), 1u);
    GtkWindow* viewer = CertificateViewer::openViewers().front();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(viewer)); }, 5));
    RunLoop::runFor(0.2);
    EXPECT_TRUE(PageInfoWeb::showsText(GTK_WIDGET(viewer), "shop.example.test"));
    EXPECT_TRUE(PageInfoWeb::showsText(GTK_WIDGET(viewer), "Orvane Test Root CA"));
    EXPECT_TRUE(PageInfoWeb::showsText(GTK_WIDGET(viewer), chain[0].sha256));
    EXPECT_TRUE(PageInfoWeb::showsText(GTK_WIDGET(viewer), chain[0].sha1));
    EXPECT_FALSE(saveScreenshot(GTK_WIDGET(viewer), "certificate-viewer-chain.png").empty());
    gtk_window_destroy(viewer);

    // Mixed content on the same valid chain keeps the verified site row.
    in.status = 2;
    // Host, issuer and trust stay as they were, so any change in the rows comes from status and
    // strength alone.
    in.strength = 0;
    info.clearInfo();
    info.showSecurityInfo(PageInfo::securityInfo(in), cert);
    EXPECT_EQ(info.siteImageName(), "security_lock");
    EXPECT_EQ(info.siteVerifiedText(), L("WebSiteVerifiedMixed"));
    EXPECT_EQ(info.connectionText(), L("ConnectionMixedContent"));
    EXPECT_TRUE(info.certificateButtonEnabled());
    // Cleared: nothing shown, no certificate.
    info.updateFromBrowserView(nullptr);
    EXPECT_EQ(info.siteVerifiedText(), "");
    EXPECT_EQ(info.pageTitleText(), "");
    EXPECT_FALSE(info.certificateButtonEnabled());
    gtk_window_close(info.window());
    // Released last, after the window that was given the certificate has been cleared and closed.
    g_object_unref(cert);
}
