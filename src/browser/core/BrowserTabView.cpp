/*
 * Owns a window's tabs in display order and passes each change on to the window, the strip and
 * whoever observes the notifications. Tabs belong to the list through m_items; the selection, the
 * jump-back tab and a tab's link to its list are plain pointers, so they must be cleared or moved
 * before a tab goes. Adding or removing runs in a fixed order: change m_items, settle the
 * selection, tell the delegate, decide whether the strip shows, post the change. A tab chosen with
 * selectTab() first announces itself, which cancels a pending jump-back; selectTabViewItem() skips
 * that announcement.
 */
#include "browser/core/BrowserTabView.h"

#include "bookmarks/BookmarkManager.h"
#include "browser/core/LinkPolicy.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/StringExtras.h"

#include <algorithm>

namespace orvane {

namespace {

// One counter for the whole process: the first tab ever made has tag 1 and no
// tag is given twice.
std::int64_t nextTabTag()
{
    static std::int64_t counter = 1;
    return counter++;
}

// Limits the all-tabs menu title only; the button gets the whole label.
constexpr std::size_t kMenuTitleLength = 60;

} // namespace

// ---- BrowserTabViewItem ----

BrowserTabViewItem::BrowserTabViewItem(std::string identifier)
    : m_identifier(std::move(identifier)), m_tag(nextTabTag()), m_menuItem(std::make_unique<MenuItem>())
{
    // The menu entry carries a plain pointer to its tab, which holds because the tab owns the
    // entry.
    m_menuItem->setAction("selectTab:");
    m_menuItem->setRepresentedObject(this);
}

BrowserTabViewItem::~BrowserTabViewItem()
{
    // A tab removed from a list has already had this call from willBeRemoved(), so a button must
    // bear getting it twice.
    if (m_button)
        m_button->removeFromSuperview();
}

void BrowserTabViewItem::setButtonView(std::unique_ptr<TabButton> button)
{
    m_button = std::move(button);
    // The setters reach only a button that exists at the time, so one given later is brought up to
    // date here from the stored label, icon and drag flag.
    if (m_button) {
        m_button->setLabel(m_label);
        m_button->setIcon(m_icon, m_draggable);
    }
}

void BrowserTabViewItem::setLabel(const std::string& label)
{
    m_label = label;
    m_menuItem->setTitle(StringUtils::stringByTruncatingTo(label, kMenuTitleLength, 1));
    if (m_button)
        m_button->setLabel(label);
    if (m_tabView)
        m_tabView->tabsDidChange();
}

void BrowserTabViewItem::setTabIcon(const std::string& icon, bool draggable)
{
    m_draggable = draggable;
    m_icon = icon;
    m_menuItem->setImage(icon);
    if (m_button)
        m_button->setIcon(icon, draggable);
    if (m_tabView)
        m_tabView->tabsDidChange();
}

void BrowserTabViewItem::startLoadAnimation()
{
    if (m_button)
        m_button->startLoadAnimation();
    if (m_tabView)
        m_tabView->tabsDidChange();
}

void BrowserTabViewItem::stopLoadAnimation()
{
    if (m_button)
        m_button->stopLoadAnimation();
    if (m_tabView)
        m_tabView->tabsDidChange();
}

// The check mark in the menu follows these two calls and not baseSelect(), which tells only the
// delegate.
void BrowserTabViewItem::willSelect() { m_menuItem->setState(ControlState::On); }
void BrowserTabViewItem::willDeselect() { m_menuItem->setState(ControlState::Off); }

void BrowserTabViewItem::selectTab()
{
    // Must come before the selection: tabWillChange() compares this tab with m_selected, which has
    // to be the old tab still. Posted afterwards, the two would match and the jump-back tab would
    // wrongly survive.
    NotificationCenter::defaultCenter().post(kTabWillChangeNotification, this);
    if (m_tabView)
        m_tabView->selectTabViewItem(this);
}

void BrowserTabViewItem::closeTab()
{
    // The content may refuse, and then nothing has changed. Once it agrees, it hears of the
    // closing while the tab is still in the list. The removal drops the returned owner, so no
    // member may be touched after it. A tab without a list only tells its content and lives on.
    if (m_view && !m_view->browserShouldClose())
        return;
    if (m_view)
        m_view->browserClosed();
    if (m_tabView)
        m_tabView->removeTabViewItem(this); // this item is destroyed here
}

void BrowserTabViewItem::willBeRemoved()
{
    if (m_button)
        m_button->removeFromSuperview();
}

bool BrowserTabViewItem::shouldAcceptDrag(const TabLinkDrop& drop) const
{
    // A drag begun in this program may name either the tab or its button as its source, so both
    // are compared. A null source came from elsewhere and passes.
    if (drop.source && (drop.source == this || drop.source == m_button.get()))
        return false;
    if (!m_tabView)
        return false;
    if (drop.source && m_tabView->m_delegate && drop.source == m_tabView->m_delegate->tabViewProxyIconSource())
        return false;
    return m_tabView->shouldAcceptDrag(drop);
}

bool BrowserTabViewItem::handleDrop(const TabLinkDrop& drop)
{
    return m_tabView && shouldAcceptDrag(drop) && m_tabView->handleDrop(drop, this);
}

// ---- BrowserTabView ----

BrowserTabView::BrowserTabView(Environment env) : m_env(std::move(env))
{
    m_tabWillChangeObserver = NotificationObserver(kTabWillChangeNotification, nullptr,
                                                   [this](const Notification& n) { tabWillChange(n); });
}

BrowserTabView::~BrowserTabView()
{
    m_tabWillChangeObserver.reset();
    // m_items is destroyed after this body. With the link cleared, a tab that changes its label or
    // icon while being torn down no longer calls into a half-destroyed list.
    for (auto& item : m_items)
        item->m_tabView = nullptr;
}

std::unique_ptr<BrowserTabViewItem> BrowserTabView::makeNewTabItem() { return std::make_unique<BrowserTabViewItem>(); }

bool BrowserTabView::boolPref(const char* key) const
{
    if (m_env.boolPref)
        return m_env.boolPref(key);
    return PreferenceManager::sharedInstance().getBooleanPref(key);
}

BrowserTabViewItem* BrowserTabView::tabViewItemAtIndex(std::size_t index) const
{
    // kTabNotFound is the largest size_t, so passing it in gives null like any index past the end.
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

std::size_t BrowserTabView::indexOfTabViewItem(const BrowserTabViewItem* item) const
{
    // Compares addresses only. Null matches no tab and gives kTabNotFound, which
    // selectTabViewItem() and removeTabViewItem() rely on to ignore it.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return i;
    return kTabNotFound;
}

std::vector<BrowserTabViewItem*> BrowserTabView::tabViewItems() const
{
    std::vector<BrowserTabViewItem*> v;
    for (const auto& i : m_items)
        v.push_back(i.get());
    return v;
}

void BrowserTabView::baseSelect(BrowserTabViewItem* item, bool tellDelegate)
{
    // Selecting the current tab again tells the delegate nothing. Otherwise its "will" call still
    // sees the old selection and its "did" call the new one. The item is null when the last tab
    // has gone. Posting the change is left to the callers.
    if (item == m_selected)
        return;
    if (tellDelegate && m_delegate)
        m_delegate->tabViewWillSelectTabViewItem(*this, item);
    m_selected = item;
    if (tellDelegate && m_delegate)
        m_delegate->tabViewDidSelectTabViewItem(*this, item);
}

BrowserTabViewItem& BrowserTabView::addTabViewItem(std::unique_ptr<BrowserTabViewItem> item)
{
    // Adding a tab forgets the jump-back tab, so a caller that wants one must call
    // setJumpbackTab() after this.
    m_jumpbackTab = nullptr;
    BrowserTabViewItem& ref = *item;
    ref.m_tabView = this;
    m_items.push_back(std::move(item));
    // A list's first tab becomes its selection.
    if (!m_selected)
        baseSelect(&ref);
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(*this);
    if (m_tabBar)
        m_tabBar->tabViewAddedTabViewItem(ref);
    if (m_delegate)
        m_delegate->windowStateChanged();
    showOrHideTabsAsAppropriate();
    tabsDidChange();
    return ref;
}

BrowserTabViewItem& BrowserTabView::insertTabViewItem(std::unique_ptr<BrowserTabViewItem> item, std::size_t index)
{
    m_jumpbackTab = nullptr;
    BrowserTabViewItem& ref = *item;
    ref.m_tabView = this;
    // An index past the end appends: 9 in a list of three becomes 3.
    index = std::min(index, m_items.size());
    m_items.insert(m_items.begin() + std::ptrdiff_t(index), std::move(item));
    if (!m_selected)
        baseSelect(&ref);
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(*this);
    showOrHideTabsAsAppropriate();
    if (m_delegate)
        m_delegate->windowStateChanged();
    tabsDidChange();
    return ref;
}

std::unique_ptr<BrowserTabViewItem> BrowserTabView::removeTabViewItem(BrowserTabViewItem* item)
{
    std::size_t index = indexOfTabViewItem(item);
    if (index == kTabNotFound)
        return nullptr;
    item->willBeRemoved();

    // The selection moves while the tab is still in the list, since the next tab is found from its
    // position. With A, B, C and B selected, C is chosen. With C selected there is no next tab,
    // and the choice is made after the erase. Jumping back goes through selectTab(), which clears
    // m_jumpbackTab on the way.
    if (item == m_selected) {
        if (boolPref(kParunPrefEnableTabJumpback) && m_jumpbackTab && m_jumpbackTab != item)
            m_jumpbackTab->selectTab();
        else
            selectNextTabViewItem();
    }

    // Keeps the tab alive to the end, as the delegate and the strip are still told about it and
    // m_selected may still point to it. If C at index 2 was selected, two tabs remain and min(2,
    // 1) picks B; with none left the selection becomes null.
    std::unique_ptr<BrowserTabViewItem> owned = std::move(m_items[index]);
    m_items.erase(m_items.begin() + std::ptrdiff_t(index));
    owned->m_tabView = nullptr;
    // The removed tab was still selected (it was the last one): pick the one before it.
    if (m_selected == item)
        baseSelect(m_items.empty() ? nullptr : m_items[std::min(index, m_items.size() - 1)].get());
    m_jumpbackTab = nullptr;
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfTabViewItems(*this);
    if (m_tabBar)
        m_tabBar->tabViewClosedTabViewItem(*owned, index);
    showOrHideTabsAsAppropriate();
    if (m_delegate)
        m_delegate->windowStateChanged();
    tabsDidChange();
    return owned;
}

void BrowserTabView::moveTabViewItem(BrowserTabViewItem* item, std::ptrdiff_t index)
{
    std::size_t from = indexOfTabViewItem(item);
    // Unlike insertTabViewItem(), an index out of range is ignored, not clamped. The sign is
    // tested before the cast, which would turn -1 into a huge number.
    if (from == kTabNotFound || index < 0 || std::size_t(index) == from || std::size_t(index) >= m_items.size())
        return;
    BrowserTabViewItem* selected = m_selected;
    auto owned = std::move(m_items[from]);
    m_items.erase(m_items.begin() + std::ptrdiff_t(from));
    // The index is the tab's final place, counted after the erase: moving A to 2 in A, B, C, D
    // leaves B, C, D and then gives B, C, A, D.
    m_items.insert(m_items.begin() + index, std::move(owned));
    m_selected = selected;
    m_jumpbackTab = nullptr;
    numberOfTabsChanged();
    if (m_delegate)
        m_delegate->windowStateChanged();
}

void BrowserTabView::selectTabViewItem(BrowserTabViewItem* item)
{
    if (indexOfTabViewItem(item) == kTabNotFound)
        return;
    baseSelect(item);
    if (!usesVerticalTabs() && m_tabBar)
        m_tabBar->scrollTabIndexToVisible(indexOfTabViewItem(item));
    // Posted even when the tab was already selected and baseSelect() did nothing.
    tabsDidChange();
}

void BrowserTabView::selectTabViewItemAtIndex(std::size_t index)
{
    if (auto* item = tabViewItemAtIndex(index))
        selectTabViewItem(item);
}

void BrowserTabView::selectNextTabViewItem()
{
    std::size_t i = indexOfTabViewItem(m_selected);
    // Stops at the last tab without wrapping round, which removeTabViewItem() counts on. The first
    // test matters with no selection: kTabNotFound + 1 overflows to 0 and would select the first
    // tab.
    if (i != kTabNotFound && i + 1 < m_items.size())
        selectTabViewItem(m_items[i + 1].get());
}

void BrowserTabView::selectPreviousTabViewItem()
{
    std::size_t i = indexOfTabViewItem(m_selected);
    // With no selection, i is kTabNotFound and passes i > 0, so the first test keeps the index
    // inside the list.
    if (i != kTabNotFound && i > 0)
        selectTabViewItem(m_items[i - 1].get());
}

BrowserTabViewItem* BrowserTabView::itemWithTag(std::int64_t tag) const
{
    // setTag() can give two tabs the same tag; the first in list order is then answered.
    for (const auto& item : m_items)
        if (item->isPlainTabItem() && item->tag() == tag)
            return item.get();
    return nullptr;
}

std::size_t BrowserTabView::numberOfBookmarkableTabViewItems() const
{
    return std::size_t(std::count_if(m_items.begin(), m_items.end(),
                                     [](const auto& i) { return i->view() && i->view()->isBookmarkable(); }));
}

std::size_t BrowserTabView::indexOfTabViewItemWithURL(const std::string& url) const
{
    // The selected tab wins when several show the address: if tabs 0 and 2 both do and 2 is
    // selected, the answer is 2. Addresses are compared as exact strings.
    if (m_selected && m_selected->view() && m_selected->view()->currentURI() == url)
        return indexOfTabViewItem(m_selected);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->view() && m_items[i]->view()->currentURI() == url)
            return i;
    return kTabNotFound;
}

void BrowserTabView::setBarAlwaysVisible(bool on)
{
    bool changed = on != m_barAlwaysVisible;
    m_barAlwaysVisible = on;
    if (changed)
        showOrHideTabsAsAppropriate();
    tabsDidChange();
}

void BrowserTabView::numberOfTabsChanged()
{
    tabsDidChange();
    if (m_tabBar && m_tabBar->isVisible())
        m_tabBar->tabStructureChanged();
}

void BrowserTabView::selectedTabChanged()
{
    tabsDidChange();
    if (m_tabBar && m_tabBar->isVisible())
        m_tabBar->tabSelectionChanged();
}

bool BrowserTabView::usesVerticalTabs() const
{
    // A reduced window says no whatever the preferences are; a list without a delegate counts as a
    // full window.
    if (m_delegate && !m_delegate->hasFullBrowserChrome())
        return false;
    bool enhanced = m_env.enhancedModeEnabled ? m_env.enhancedModeEnabled()
                                              : PreferenceManager::sharedInstance().enhancedModeEnabled();
    return enhanced && boolPref(kOrvanePrefVerticalTabs);
}

void BrowserTabView::showOrHideTabsAsAppropriate()
{
    if (usesVerticalTabs()) {
        if (m_tabBar)
            m_tabBar->setVisible(false);
        if (m_delegate)
            m_delegate->relayoutTabContainer();
        return;
    }
    // A strip in the middle of a drag is neither shown nor hidden, and a list set invisible leaves
    // it alone.
    if (!m_visible || !m_tabBar || m_tabBar->tabIsCurrentlyDragging())
        return;
    // One tab gives a hidden strip normally (1 < 2) and a shown one when the bar is always visible
    // (1 < 1 is false). An empty list hides it in both cases.
    std::size_t threshold = m_barAlwaysVisible ? 1 : 2;
    bool mustHide = m_items.size() < threshold;
    bool changed = false;
    if (m_tabBar->isVisible() && mustHide) {
        m_tabBar->setVisible(false);
        changed = true;
    } else if (!m_tabBar->isVisible() && !mustHide) {
        m_tabBar->setVisible(true);
        changed = true;
    }
    // A lone tab in an always visible bar has its close button disabled; the front tab gets it
    // back once there are two.
    if (m_tabBar->isVisible() && m_barAlwaysVisible && !m_items.empty()) {
        if (auto* button = m_items.front()->buttonView())
            button->setCloseButtonEnabled(m_items.size() >= 2);
    }
    if (changed && m_delegate)
        m_delegate->relayoutTabContainer();
}

bool BrowserTabView::tabsVisible() const
{
    // The strip is kept hidden with vertical tabs, so its own state says nothing here.
    if (usesVerticalTabs())
        return m_visible;
    return m_tabBar && m_tabBar->isVisible();
}

void BrowserTabView::setVisible(bool visible)
{
    m_visible = visible;
    // A showing strip is hidden directly, because showOrHideTabsAsAppropriate() returns early for
    // horizontal tabs once m_visible is false.
    if (!m_tabBar || !m_tabBar->isVisible() || visible)
        showOrHideTabsAsAppropriate();
    else
        m_tabBar->setVisible(false);
    tabsDidChange();
}

void BrowserTabView::tabsDidChange() { NotificationCenter::defaultCenter().post(kBrowserTabsChangedNotification, this); }

bool BrowserTabView::windowShouldClose()
{
    // Asks in list order and stops at the first refusal, so later tabs are not asked. Nothing is
    // closed here; windowClosed() does that. The content must not add or remove tabs while
    // answering, as this walks m_items itself.
    for (const auto& item : m_items)
        if (item->view() && !item->view()->browserShouldClose())
            return false;
    return true;
}

void BrowserTabView::windowClosed()
{
    setVisible(false);
    // The tabs are told but stay in the list until it is destroyed.
    for (const auto& item : m_items)
        if (item->view())
            item->view()->browserClosed();
}

std::vector<std::string> BrowserTabView::urlsFromPasteboard(Pasteboard& pasteboard)
{
    std::vector<std::string> urls;
    // Our bookmarks win over links: when their type is offered, links on the same pasteboard are
    // not read, even if the bookmarks give no address. Entries that aren't strings are skipped.
    // The filter below covers both sources.
    if (pasteboard.availableTypeFromArray({kOrvaneBookmarkListPBoardType})) {
        std::vector<std::string> uuids;
        if (auto list = pasteboard.propertyListForType(kOrvaneBookmarkListPBoardType); list && list->isArray())
            for (const Value& v : list->asArray())
                if (v.isString())
                    uuids.push_back(v.asString());
        urls = BookmarkManager::bookmarkURLsFromSerializableArray(uuids);
    } else if (PasteboardLinks::containsURLData(pasteboard)) {
        std::vector<std::string> titles;
        PasteboardLinks::getURLs(pasteboard, urls, titles);
    }
    // A dropped link never runs script in a page or opens inline data.
    std::erase_if(urls, [](const std::string& url) { return !isSafeDroppedURL(url); });
    return urls;
}

bool BrowserTabView::mayAcceptDragTypes(const std::vector<std::string>& types)
{
    // Looser than shouldAcceptDrag(): plain text counts although it may hold no link. Such a drop
    // is turned down later, when handleDrop() finds no address.
    for (const std::string& t : types)
        if (t == kOrvaneBookmarkListPBoardType || t == kWebURLsWithTitlesPboardType || t == kPasteboardTypeURL ||
            t == kPasteboardTypeFileURL || t == kPasteboardTypeString || t == kCorePasteboardFlavorType_url)
            return true;
    return false;
}

bool BrowserTabView::shouldAcceptDrag(const TabLinkDrop& drop) const
{
    if (!drop.pasteboard)
        return false;
    return drop.pasteboard->availableTypeFromArray({kOrvaneBookmarkListPBoardType}) ||
           PasteboardLinks::containsURLData(*drop.pasteboard);
}

bool BrowserTabView::handleDrop(const TabLinkDrop& drop, BrowserTabViewItem* onTab)
{
    if (!drop.pasteboard || !m_delegate)
        return false;
    // Without a tab to drop on, new tabs are the only choice, so onTab is not null wherever this
    // is false.
    bool toNewTabs = !onTab || drop.commandHeld;
    std::vector<std::string> urls = urlsFromPasteboard(*drop.pasteboard);
    if (urls.empty())
        return false;
    // Three links dropped on a tab start from that policy's reuse, while on the strip or with
    // Command held they are appended.
    if (urls.size() > 1) {
        m_delegate->tabViewOpenURLArray(urls, toNewTabs ? kTabOpenPolicyAppend : kTabOpenPolicyReuseFromFirst);
        return true;
    }
    bool background = m_delegate->tabViewLoadsNewTabsInBackground();
    if (toNewTabs) {
        addTabForURL(urls.front(), background);
        return true;
    }
    m_delegate->tabViewLoadURLInTab(*onTab, urls.front());
    // The delegate may have removed the tab while loading, so its place is looked up again before
    // selecting it.
    if (!background && indexOfTabViewItem(onTab) != kTabNotFound)
        selectTabViewItem(onTab);
    return true;
}

void BrowserTabView::addTabForURL(const std::string& url, bool inBackground)
{
    if (m_delegate)
        m_delegate->tabViewAddTabForURL(url, inBackground);
}

void BrowserTabView::tabWillChange(const Notification& n)
{
    // With B selected and A to jump back to, announcing B keeps A, while announcing C forgets it:
    // closing C later then moves to its neighbour.
    if (!n.object || n.object != m_selected)
        m_jumpbackTab = nullptr;
}

} // namespace orvane
