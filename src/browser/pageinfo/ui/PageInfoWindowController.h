#pragma once
// The one page information window: the front tab's title, readable address and
// modification date, whether the site's identity was verified (and by whom),
// how the connection is protected, and a button that shows the server's
// certificate chain. Made on the first Show Page Info, refilled while it exists
// when the main window's page changes, and forgotten when it closes.

#include "browser/pageinfo/PageInfo.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <string>

namespace orvane {

class QVBrowserView;

class PageInfoWindowController {
public:
    // The shared controller, made when none exists.
    static PageInfoWindowController& sharedPageInfoWindowController();
    // The shared controller when it exists (never makes one).
    static PageInfoWindowController* visiblePageInfoWindowController();

    GtkWindow* window() const { return GTK_WINDOW(mWindow.get()); }
    void showWindow();

    void updateFromBrowserView(QVBrowserView* view);
    void updateGeneralInfoFromBrowserView(QVBrowserView& view);
    void updateSecurityInfoFromBrowserView(QVBrowserView& view);
    void clearInfo();
    // Shows the security rows decided for a page and keeps its certificate when they say so.
    void showSecurityInfo(const PageSecurityInfo& info, GTlsCertificate* trust);
    void showGeneralInfo(const std::string& title, const std::string& address, const std::optional<Date>& modified);
    // The certificate the button shows (null: none; the button is disabled).
    void setServerTrust(GTlsCertificate* trust);
    void viewCertificate();

    // The texts shown, for tests.
    std::string pageTitleText() const { return text(mPageTitleField); }
    std::string pageLocationText() const { return text(mPageLocationField); }
    std::string pageModDateText() const { return text(mPageModDateField); }
    std::string siteVerifiedText() const { return text(mSiteVerifiedTextField); }
    std::string siteVerifiedDetailsText() const { return text(mSiteVerifiedDetailsField); }
    std::string connectionText() const { return text(mConnectionTextField); }
    std::string connectionDetailsText() const { return text(mConnectionDetailsField); }
    const std::string& siteImageName() const { return mSiteImageName; }
    const std::string& connectionImageName() const { return mConnectionImageName; }
    bool certificateButtonEnabled() const { return gtk_widget_get_sensitive(mShowCertificateButton); }
    GtkWidget* certificateButton() const { return mShowCertificateButton; }
    GTlsCertificate* serverTrust() const { return mServerTrust.get(); }

private:
    PageInfoWindowController();
    ~PageInfoWindowController();
    void windowWillClose();
    void enableButtons();
    void setImage(GtkWidget* image, std::string& name, const std::string& newName);
    static std::string text(GtkWidget* label);

    GRef<GtkWidget> mWindow;
    GtkWidget* mPageTitleField = nullptr;
    GtkWidget* mPageLocationField = nullptr;
    GtkWidget* mPageModDateField = nullptr;
    GtkWidget* mSiteVerifiedImageView = nullptr;
    GtkWidget* mSiteVerifiedTextField = nullptr;
    GtkWidget* mSiteVerifiedDetailsField = nullptr;
    GtkWidget* mShowCertificateButton = nullptr;
    GtkWidget* mConnectionImageView = nullptr;
    GtkWidget* mConnectionTextField = nullptr;
    GtkWidget* mConnectionDetailsField = nullptr;
    GRef<GTlsCertificate> mServerTrust;
    std::string mSiteImageName;
    std::string mConnectionImageName;
};

} // namespace orvane
