#pragma once
// The page context menu of one browser window: keeps what the tab's page
// reported about the context click until the menu closes, builds the menu
// (browser/PageContextMenu decides it) and carries its actions out on the tab
// that showed it: opening, saving and copying links and images, frames, mail
// addresses and the address book, spelling. An action whose tab has gone does nothing.

#include "browser/contextmenu/PageContextMenu.h"
#include "platform/GRef.h"
#include "platform/Menu.h"
#include "web/core/QVContextMenuInfo.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class BrowserWindowHost;
class BrowserWrapper;

class PageContextMenuController : public MenuTarget {
public:
    explicit PageContextMenuController(BrowserWindowHost& controller);
    ~PageContextMenuController() override;

    // The tab's page reports a context click; the info is kept for the menu.
    void onShowContextMenu(const QVContextMenuInfo& info, BrowserWrapper& tab);
    // The menu for the kept info (null when there is none, or the flags ask for none).
    Menu* contextMenu(BrowserWrapper& tab);
    // Forgets the info and the menu (the menu has closed).
    void clearContextMenuTarget();

    const std::optional<QVContextMenuInfo>& contextMenuInfo() const { return mInfo; }
    Menu* currentMenu() const { return mMenu.get(); }
    std::string contextMenuNodeHrefText() const;
    std::string contextMenuNodeDocumentURL() const;

    // Saving a page or a frame of it ("Save Page As…", "Save Frame As…"): the
    // tab's Save Page road unless another saver is set (null disables the items).
    using DocumentSaver = std::function<void(BrowserWrapper& tab, bool frameOnly)>;
    static void setDocumentSaver(DocumentSaver saver);

    // The spell checker's languages, in its order: identifier and title.
    static std::vector<std::pair<std::string, std::string>> spellingLanguages();

    // MenuTarget
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;
    bool validateMenuItem(MenuItem& item) override { return item.isEnabled(); }

private:
    BrowserWrapper* liveTab() const;
    void openLinkInNewWindowOrTab(bool newWindow);
    void viewOnlyThisImage(const MenuItem& sender);
    void copyURL(const std::string& url);
    void copyImage();
    // Asks for contacts access, then opens the card holding the address, or
    // adds a new card for it and opens that.
    void addToAddressBook(const std::string& address);
    void openContactCard(const std::string& path);

    BrowserWindowHost& mController;
    std::optional<QVContextMenuInfo> mInfo;
    BrowserWrapper* mTab = nullptr;
    std::weak_ptr<bool> mTabAlive;
    std::unique_ptr<Menu> mMenu;
    SignalConnection mDismissed;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
