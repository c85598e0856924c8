/*
 * Runs the manager view: the collections list on one side, and on the other either the outline of
 * the chosen collection or the history outline, with a search field above. loadInterface builds
 * the widgets once, ensureBookmarks takes the root when the bookmarks are loaded, and
 * selectContainerFolder switches what is shown. reloadOutline fills the outline from the search
 * results if there are any, else from mActiveRootCollection. Change notifications lead to
 * reloadDataForItem, which refills as little as it can and puts expanded folders and selection
 * back. Paste and drop hold these reloads off with mBookmarkUpdatesDisabled and reload once at the
 * end.
 */
#include "browser/manager/ui/BookmarkViewController.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "bookmarks/KindaSmartFolderManager.h"
#include "bookmarks/RendezvousBookmark.h"
#include "bookmarks/QVContactsAccess.h"
#include "bookmarks/ui/AddBookmarkDialogController.h"
#include "bookmarks/ui/BookmarkInfoController.h"
#include "bookmarks/ui/ContactsAccessRequest.h"
#include "browser/manager/ui/BookmarkDragging.h"
#include "browser/core/ui/BrowserWindowHost.h"
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryTree.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/MenuBridge.h"
#include "platform/ui/PasteboardBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/ButtonRules.h"
#include "toolkit/StringExtras.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "toolkit/ui/PopupMenuButton.h"

#include <algorithm>

namespace orvane {

// ---- Opening ----

namespace BookmarkOpening {
namespace {
// The application's opener lives in a function-local static, so it exists whichever of
// setLoadBookmark and loadBookmark runs first. An empty function means that none was set.
LoadBookmark& registered()
{
    static LoadBookmark load;
    return load;
}
// Reads as off while there is no preference manager: sharedInstanceDontCreate() is asked first,
// and sharedInstance() is reached only when it gave one.
bool prefOn(const char* key)
{
    return PreferenceManager::sharedInstanceDontCreate() && PreferenceManager::sharedInstance().getBooleanPref(key);
}
} // namespace

void setLoadBookmark(LoadBookmark load) { registered() = std::move(load); }

// Opens an item through the registered opener, or, without one, directly in `window`. There,
// behavior 4 means tabs, 3 a new window, and 1 is settled by a preference into one of these two;
// other values load in the window itself. A null item does nothing, and neither does a null window
// when no opener is set.
void loadBookmark(const BookmarkItem* item, BrowserWindowHost* window, int behavior, bool reverse)
{
    if (!item)
        return;
    if (registered()) {
        registered()(item, window, behavior, reverse);
        return;
    }
    // Without the application: the window opens them itself.
    if (!window)
        return;
    // A folder gives the addresses of its children, a bookmark its own, and a separator none, in
    // which case nothing is opened.
    std::vector<std::string> urls;
    bool group = false;
    if (item->isFolder()) {
        urls = static_cast<const BookmarkFolder*>(item)->childURLs();
        group = static_cast<const BookmarkFolder*>(item)->isGroup();
    } else if (!item->isSeparator()) {
        urls.push_back(static_cast<const Bookmark*>(item)->url());
    }
    if (urls.empty())
        return;
    // `reverse` flips the preference. With "open in background" on, a plain open gives true !=
    // false, so background, and a reversed one gives true != true, so foreground.
    bool background = prefOn(kParunPrefOpenTabsInBackground) != reverse;
    // Must be settled before the tests below, which know only 4 and 3.
    if (behavior == 1)
        behavior = prefOn(kParunPrefOpenTabsForMiddleClick) ? 4 : 3;
    if (behavior == 4) {
        for (const auto& u : urls)
            window->openNewTabWithURL(u, std::nullopt, background, true, false);
    } else if (behavior == 3) {
        // The new window starts on the first address. With several, the whole list, the first
        // included, then replaces its tabs, so no address is opened twice or left out.
        BrowserWindowHost* opened = window->openNewWindowWithURL(urls[0], std::nullopt, background, true);
        if (opened && urls.size() > 1)
            opened->openURLArrayReplacingTabs(urls, false, true);
    } else if (urls.size() == 1 && !item->isFolder()) {
        // A folder with a single address does not come here but goes to openURLArrayReplacingTabs,
        // which is also told whether the folder is a group.
        window->loadURL(urls[0], std::nullopt, true, true);
    } else {
        window->openURLArrayReplacingTabs(urls, group, true);
    }
}
} // namespace BookmarkOpening

// ---- Rows ----

namespace {

// The object data key under which a row object holds its BookmarkItemPtr; newRowObject writes it
// and itemOf reads it.
constexpr const char* kItemKey = "orvane-bookmark-item";

// Wraps an item in a plain GObject, as GTK list models can only hold objects. The row owns a
// shared pointer of its own, so the item stays alive while a view still holds the row, even after
// it was taken out of its folder. The caller owns the returned reference.
GObject* newRowObject(const BookmarkItemPtr& item)
{
    GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_set_data_full(o, kItemKey, new BookmarkItemPtr(item),
                           [](gpointer p) { delete static_cast<BookmarkItemPtr*>(p); });
    return o;
}

// Clicking one of these buttons does not take the keyboard focus, so it stays in the list or the
// search field.
GtkWidget* newButton(const char* icon, const std::string& tip)
{
    GtkWidget* b = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(b, tip.c_str());
    gtk_widget_set_focus_on_click(b, FALSE);
    return b;
}

// What the weak reference of a child store needs to take its entry out of mChildStores. The folder
// pointer serves only as the map key there and is not dereferenced, so it may outlast its folder.
struct StoreWatch {
    BookmarkViewController* controller;
    std::map<const BookmarkFolder*, GObject*>* stores;
    const BookmarkFolder* folder;
};

} // namespace

// A list model of bookmark items whose row objects are made only when a view
// first asks for them: a collection of 100,000 bookmarks shows its first rows
// without making 100,000 objects.
struct OrvaneBookmarkList {
    // Has to be the first member: GObject treats a pointer to the instance as a pointer to its
    // parent structure.
    GObject parent;
    // Held by pointer because GObject allocates the instance as raw zeroed memory and runs no C++
    // constructors or destructors; the init and finalize functions create and delete both
    // containers.
    BookmarkItemList* items;
    // Either empty or as long as `items`. A slot is null until a view asks for that position, and
    // a filled slot holds one reference.
    std::vector<GObject*>* objects;
};
struct OrvaneBookmarkListClass {
    GObjectClass parentClass;
};
static void orvane_bookmark_list_model_init(GListModelInterface* iface);
G_DEFINE_TYPE_WITH_CODE(OrvaneBookmarkList, orvane_bookmark_list, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, orvane_bookmark_list_model_init))

static void clearObjects(OrvaneBookmarkList* list)
{
    // Gives up the list's own references only; a row that a view still holds lives on. The vector
    // ends empty, and get_item grows it again when needed.
    for (GObject* o : *list->objects)
        if (o)
            g_object_unref(o);
    list->objects->clear();
}

// GObject calls this for each new instance, before anyone can ask the model for its size, so the
// other functions need no null checks on the two pointers.
static void orvane_bookmark_list_init(OrvaneBookmarkList* list)
{
    list->items = new BookmarkItemList();
    list->objects = new std::vector<GObject*>();
}

static void orvane_bookmark_list_class_init(OrvaneBookmarkListClass* klass)
{
    // The row objects are released while their vector still exists, and the parent's finalize runs
    // last, because it ends the GObject part of the instance.
    G_OBJECT_CLASS(klass)->finalize = +[](GObject* object) {
        auto* list = reinterpret_cast<OrvaneBookmarkList*>(object);
        clearObjects(list);
        delete list->objects;
        delete list->items;
        G_OBJECT_CLASS(orvane_bookmark_list_parent_class)->finalize(object);
    };
}

static void orvane_bookmark_list_model_init(GListModelInterface* iface)
{
    iface->get_item_type = +[](GListModel*) -> GType { return G_TYPE_OBJECT; };
    iface->get_n_items = +[](GListModel* model) -> guint {
        return guint(reinterpret_cast<OrvaneBookmarkList*>(model)->items->size());
    };
    // Makes the row object on first request and keeps it, so asking again for a position gives the
    // same object until the items are replaced. With 3 items and a first request for position 2,
    // the vector grows to 3 slots, slot 2 is filled and slots 0 and 1 stay null. A position past
    // the end answers null, as GListModel asks.
    iface->get_item = +[](GListModel* model, guint position) -> gpointer {
        auto* list = reinterpret_cast<OrvaneBookmarkList*>(model);
        if (position >= list->items->size())
            return nullptr;
        if (list->objects->size() < list->items->size())
            list->objects->resize(list->items->size(), nullptr);
        GObject*& object = (*list->objects)[position];
        if (!object)
            object = newRowObject((*list->items)[position]);
        // The caller takes ownership of the returned reference, so one is added to the list's own.
        return g_object_ref(object);
    };
}

static GObject* newBookmarkList() { return G_OBJECT(g_object_new(orvane_bookmark_list_get_type(), nullptr)); }

// Replaces the whole content and reports it as a single change: going from 5 items to 3 announces
// 5 removed and 3 added at position 0. GTK therefore takes all rows as new, and their selection
// and expansion are lost; callers that want to keep them must note them first.
static void setBookmarkListItems(GObject* object, const BookmarkItemList& items)
{
    auto* list = reinterpret_cast<OrvaneBookmarkList*>(object);
    // The old count has to be read before the items are replaced, and the signal sent only
    // afterwards, because its handlers query the new content at once.
    guint removed = guint(list->items->size());
    clearObjects(list);
    *list->items = items;
    g_list_model_items_changed(G_LIST_MODEL(object), 0, removed, guint(items.size()));
}

// Gives the bookmark item behind a row object, or null for a null object or one that carries no
// item, so callers can pass on what objectAtRow returned and test only the result.
BookmarkItemPtr BookmarkViewController::itemOf(GObject* object)
{
    if (!object)
        return nullptr;
    auto* p = static_cast<BookmarkItemPtr*>(g_object_get_data(object, kItemKey));
    return p ? *p : nullptr;
}

BookmarkViewController::BookmarkViewController(BrowserWindowHost* c) : mBrowserWindowController(c) {}

// The order matters. The alive flag goes false first, so callbacks still under way give up; then
// the delayed calls, observers and signal connections go, while the widgets they belong to still
// exist. Next come the menu bridges and the views, and last the references taken on the two host
// widgets.
BookmarkViewController::~BookmarkViewController()
{
    *mAlive = false;
    RunLoop::cancelPreviousPerformRequests(this);
    mObservers.clear();
    mServiceObservers.clear();
    mConnections.clear();
    mChildStores.clear();
    mMenuBridge.reset();
    mActionMenuButton.reset();
    mHistorySortMenuBridge.reset();
    mBookmarksOutlineView.reset();
    mContainersTableView.reset();
    // The delegate was built on a reference to *mHistoryTree, so it has to go before the tree.
    mHistoryOutlineViewDelegate.reset();
    mHistoryTree.reset();
    if (mBookmarksHostView)
        g_object_unref(mBookmarksHostView);
    if (mBookmarksEditingView)
        g_object_unref(mBookmarksEditingView);
}

// May be called before the interface exists. The pointer is then only stored, and loadInterface
// hands it to the history delegate when it makes one.
void BookmarkViewController::setBrowserWindowController(BrowserWindowHost* c)
{
    mBrowserWindowController = c;
    if (mHistoryOutlineViewDelegate)
        mHistoryOutlineViewDelegate->setBrowserWindowController(c);
}

// ---- The interface ----

void BookmarkViewController::loadInterface()
{
    // provideContentViewForURL calls this for each request; the flag, set near the end, makes
    // later calls do nothing.
    if (mSetupComplete)
        return;
    mBookmarksEditingView = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Takes over the floating reference, so the view survives being taken out of a window and can
    // be handed out again. The destructor gives the reference back.
    g_object_ref_sink(mBookmarksEditingView);
    gtk_widget_add_css_class(mBookmarksEditingView, "bookmarks-editing-view");
    gtk_widget_set_hexpand(mBookmarksEditingView, TRUE);
    gtk_widget_set_vexpand(mBookmarksEditingView, TRUE);

    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(bar, 6);
    gtk_widget_set_margin_end(bar, 6);
    gtk_widget_set_margin_top(bar, 4);
    gtk_widget_set_margin_bottom(bar, 4);
    mAddCollectionButton = newButton("folder-new-symbolic", localizedString("Add Collection"));
    mAddButton = newButton("list-add-symbolic", localizedString("Create New Folder..."));
    mActionMenuButton = std::make_unique<PopupMenuButton>("");
    mActionButton = mActionMenuButton->widget();
    mActionMenuButton->setIconName("emblem-system-symbolic");
    gtk_widget_set_tooltip_text(mActionButton, localizedString("Action").c_str());
    gtk_widget_set_focus_on_click(mActionButton, FALSE);
    // The menu is built for the selection as the button announces it, then
    // shown (validated as it opens) below the button.
    mObservers.emplace_back(PopupMenuButtonRules::kPopupMenuButtonWillDisplayMenuNotification, mActionMenuButton.get(),
                            [this](const Notification&) {
                                // The bridge is built from *mMenuShown, so it is dropped before
                                // the menu is replaced. If no menu results, the bridge stays null
                                // and the presenter below shows nothing.
                                mMenuBridge.reset();
                                mMenuShown = contextMenuForSelection(true);
                                if (mMenuShown)
                                    mMenuBridge = std::make_unique<MenuBridge>(*mMenuShown);
                            });
    mActionMenuButton->setMenuPresenter([this](GtkWidget* button, const GdkRectangle& at) {
        if (mMenuBridge)
            mMenuBridge->popup(button, &at);
    });
    mSortButton = newButton("view-sort-ascending-symbolic", localizedString("Arrange Bookmarks"));
    mSearchMenuButton = newButton("edit-find-symbolic", localizedString("Search"));
    mSearchField = gtk_search_entry_new();
    gtk_widget_set_hexpand(mSearchField, TRUE);
    gtk_widget_set_halign(mSearchField, GTK_ALIGN_END);
    gtk_editable_set_width_chars(GTK_EDITABLE(mSearchField), 24);
    for (GtkWidget* w : {mAddCollectionButton, mAddButton, mActionButton, mSortButton})
        gtk_box_append(GTK_BOX(bar), w);
    gtk_box_append(GTK_BOX(bar), mSearchField);
    gtk_box_append(GTK_BOX(bar), mSearchMenuButton);
    gtk_box_append(GTK_BOX(mBookmarksEditingView), bar);

    mContainersSplit = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_shrink_start_child(GTK_PANED(mContainersSplit), FALSE);
    gtk_paned_set_resize_start_child(GTK_PANED(mContainersSplit), FALSE);
    gtk_widget_set_vexpand(mContainersSplit, TRUE);
    gtk_box_append(GTK_BOX(mBookmarksEditingView), mContainersSplit);

    // The collections list.
    mContainersStore = adoptGRef(g_list_store_new(G_TYPE_OBJECT));
    mContainersTableView = std::make_unique<ExtendedListViewWidget>(ExtendedListViewWidget::Kind::Table,
                                                                      G_LIST_MODEL(mContainersStore.get()));
    mContainersTableView->addColumn({"title", localizedString("Collections"),
                                     [](GObject* o) { auto i = itemOf(o); return i ? i->title() : std::string(); },
                                     [this](GObject* o) { auto i = itemOf(o); return i ? iconFor(*i) : nullptr; },
                                     true});
    gtk_widget_set_size_request(mContainersTableView->widget(), 150, -1);
    gtk_widget_add_css_class(mContainersTableView->widget(), "bookmark-collections");
    gtk_paned_set_start_child(GTK_PANED(mContainersSplit), mContainersTableView->widget());
    mContainersTableView->table()->setDelegate(
        {[this](long row) -> std::shared_ptr<Menu> {
             // Works on the selected collection, not on the row argument. With none selected the
             // menu is empty rather than null. The history folder gets no dock item, and only user
             // collections can be deleted.
             auto menu = std::make_shared<Menu>("notitle");
             auto collection = selectedContainerFolder();
             auto& m = BookmarkManager::sharedBookmarkManager();
             if (!collection)
                 return menu;
             if (collection != m.historyFolder()) {
                 MenuItem& dock = menu->addItem(localizedString("Use as Dock Menu"), "toggleIsDockMenuFolder:");
                 dock.setTarget(this);
                 dock.setState(collection->isDockMenu() ? ControlState::On : ControlState::Off);
             }
             if (m.isUserCollection(collection.get()))
                 menu->addItem(localizedString("Delete"), "deleteCollection:").setTarget(this);
             return menu;
         },
         {},
         [this](long, long row) {
             // A negative row is raised to 0 before the conversion, because -1 as a size_t would
             // be a huge index; the test of `row` in the return still refuses it.
             auto& m = BookmarkManager::sharedBookmarkManager();
             auto c = m.containerAtIndex(std::size_t(std::max(row, 0L)));
             return row >= 0 && m.isUserCollection(c.get());
         }});
    mContainersTableView->setRenamed([this](GObject* o, const std::string&, const std::string& text) {
        auto item = itemOf(o);
        // The same rule as for starting an edit: the title of a collection that is not the user's
        // own is not changed, whatever text arrives.
        if (item && BookmarkManager::sharedBookmarkManager().isUserCollection(static_cast<BookmarkFolder*>(item.get())))
            item->setTitle(text);
    });
    GtkSelectionModel* containerSelection = gtk_column_view_get_model(mContainersTableView->columnView());
    // Connections to `this` are kept in mConnections so that the destructor can cut them before
    // the members they use are gone.
    mConnections.emplace_back(containerSelection, g_signal_connect(containerSelection, "selection-changed",
        G_CALLBACK(+[](GtkSelectionModel*, guint, guint, gpointer self) {
            static_cast<BookmarkViewController*>(self)->collectionsSelectionChanged();
        }), this));

    // The bookmark outline.
    mOutlinerHostView = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(mOutlinerHostView, TRUE);
    gtk_paned_set_end_child(GTK_PANED(mContainersSplit), mOutlinerHostView);
    // The outline's top level uses the list that makes rows on demand, and childrenModel uses the
    // same kind for folders. The collections list is a plain GListStore; fillStore handles both.
    mOutlineStore = adoptGRef(newBookmarkList());
    mBookmarksOutlineView = std::make_unique<ExtendedListViewWidget>(
        ExtendedListViewWidget::Kind::Outline, G_LIST_MODEL(mOutlineStore.get()),
        [this](GObject* o) { return childrenModel(o); });
    auto text = [](const char* column) {
        // Each column's function keeps its own copy of the column name, as it is called long after
        // this scope has ended.
        std::string c = column;
        return [c](GObject* o) { auto i = itemOf(o); return i ? BookmarkViewRules::cellText(*i, c) : std::string(); };
    };
    mBookmarksOutlineView->addColumn({"title", localizedString("Bookmark"), text("title"),
                                      [this](GObject* o) { auto i = itemOf(o); return i ? iconFor(*i) : nullptr; }, true});
    // The text columns cut their text where it tells least: an address in
    // its middle (the host and the page's own name stay), the rest at the end.
    mBookmarksOutlineView->addColumn({"url", localizedString("Address"), text("url"), {}, true, kTruncateAtMiddle});
    mBookmarksOutlineView->addColumn({"shortcut", localizedString("Keyword"), text("shortcut"), {}, true, kTruncateAtEnd});
    mBookmarksOutlineView->addColumn({"description", localizedString("Description"), text("description"), {}, true,
                                      kTruncateAtEnd});
    GtkSelectionModel* outlineSelection = gtk_column_view_get_model(mBookmarksOutlineView->columnView());
    mConnections.emplace_back(outlineSelection, g_signal_connect(outlineSelection, "selection-changed",
        G_CALLBACK(+[](GtkSelectionModel*, guint, guint, gpointer self) {
            static_cast<BookmarkViewController*>(self)->outlineViewSelectionDidChange();
        }), this));
    mBookmarksHostView = mBookmarksOutlineView->widget();
    // The extra reference keeps the outline's widget alive while the history outline has its
    // place: selectContainerFolder takes it out of the box then, and puts the same widget back
    // later.
    g_object_ref(mBookmarksHostView);
    gtk_widget_add_css_class(mBookmarksHostView, "bookmark-outline");
    mBookmarksOutlineView->setRenamed([this](GObject* o, const std::string& column, const std::string& value) {
        // mCanEdit is false for a smart folder, whose contents are not changed from here; the
        // value is then dropped.
        if (auto item = itemOf(o); item && mCanEdit)
            BookmarkViewRules::setCellText(*item, column, value);
    });
    mBookmarksOutlineView->setDoubleAction([this] { openBookmark(nullptr, 0); });
    // Search results and a collection without folders are a plain list.
    mBookmarksOutlineView->setTopLevelCanExpand([this] {
        return !mSearchResultArray && mActiveRootCollection &&
               std::any_of(mActiveRootCollection->children().begin(), mActiveRootCollection->children().end(),
                           [](const BookmarkItemPtr& c) { return c->isFolder(); });
    });
    ExtendedOutlineView::Delegate d;
    d.tooltipStringForItem = [](ExtendedOutlineView::Item i) {
        auto item = itemOf(G_OBJECT(const_cast<void*>(i)));
        return item ? BookmarkViewRules::toolTip(*item) : std::nullopt;
    };
    // The rows passed in are not used, as contextMenuForSelection reads the selection itself.
    // False keeps the arrange items that the action button's menu leaves out.
    d.contextMenuForItems = [this](const std::vector<ExtendedOutlineView::Item>&) -> std::shared_ptr<Menu> {
        return contextMenuForSelection(false);
    };
    d.draggingSourceOperationMaskForLocal = BookmarkViewRules::draggingSourceOperationMask;
    d.copy = [this] { copy(); };
    d.paste = [this] { paste(); };
    d.deleteItems = [this] { deleteBookmarks(); };
    mBookmarksOutlineView->outline()->setDelegate(std::move(d));
    mBookmarksOutlineView->outline()->setAutosaveName("BookmarksOutlineViewV2");
    gtk_box_append(GTK_BOX(mOutlinerHostView), mBookmarksHostView);
    // The desktop's copy and paste keys act on the outline's rows (a cell being
    // renamed keeps them for its text).
    GtkEventController* editKeys = gtk_shortcut_controller_new();
    // The action gets `this` as plain data without a destroy notify, so the shortcut does not own
    // the controller.
    auto addEditKey = [&](guint keyval, GtkShortcutFunc action) {
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(editKeys),
                                             gtk_shortcut_new(gtk_keyval_trigger_new(keyval, GDK_CONTROL_MASK),
                                                              gtk_callback_action_new(action, this, nullptr)));
    };
    addEditKey(GDK_KEY_c, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
        static_cast<BookmarkViewController*>(self)->copy();
        return TRUE;
    });
    addEditKey(GDK_KEY_v, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
        static_cast<BookmarkViewController*>(self)->paste();
        return TRUE;
    });
    gtk_widget_add_controller(mBookmarksHostView, editKeys);

    // The history outline.
    mHistoryTree = std::make_unique<HistoryTree>(HistoryDataSource::sharedHistoryDataSource());
    mHistoryOutlineViewDelegate = std::make_unique<HistoryOutlineViewDelegate>(*mHistoryTree, [this] {
        // Emptying the field would otherwise run searchStringChanged. Matching by data blocks the
        // handlers on this field that were connected with this controller, and the same match
        // lifts the block again.
        g_signal_handlers_block_matched(mSearchField, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
        gtk_editable_set_text(GTK_EDITABLE(mSearchField), "");
        g_signal_handlers_unblock_matched(mSearchField, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    });
    // A sheet on the window disables the history items too.
    mHistoryOutlineViewDelegate->setSheetAttachedQuery([this] { return sheetAttached(); });
    // The window may have been set before the delegate existed, when setBrowserWindowController
    // could only store it.
    mHistoryOutlineViewDelegate->setBrowserWindowController(mBrowserWindowController);
    // The history outline keeps its sort column and direction from start to start.
    ExtendedOutlineView& historyOutline = *mHistoryOutlineViewDelegate->outlineView().outline();
    historyOutline.setAutosaveName("HistoryOutlineView");
    historyOutline.setAutosaveTableSort(true);

    // Quick-search menus: the tag of each item is its field.
    mQuickSearchMenuBookmarks = std::make_unique<Menu>("notitle");
    for (auto [key, tag] : std::vector<std::pair<const char*, int>>{
             {"All Fields", 1}, {"Title", 2}, {"Address", 3}, {"Keyword", 4}, {"Description", 5}})
        mQuickSearchMenuBookmarks->addItem(localizedString(key), "quicksearchPopupChanged:").setTag(tag);
    mQuickSearchMenuHistory = std::make_unique<Menu>("notitle");
    for (auto [key, tag] : std::vector<std::pair<const char*, int>>{{"Title or Address", 1}, {"Title", 2}, {"Address", 3}})
        mQuickSearchMenuHistory->addItem(localizedString(key), "quicksearchPopupChanged:").setTag(tag);
    // Both menus serve as templates: the search button copies their items, and setSearchFilterTag
    // moves the check mark in them and reads the placeholder text from them.
    for (Menu* m : {mQuickSearchMenuBookmarks.get(), mQuickSearchMenuHistory.get()})
        for (const auto& i : m->items())
            i->setTarget(this);

    // Buttons and the search field.
    using Action = void (*)(BookmarkViewController*);
    // A clicked button's data: the controller and what to do. The actions are plain function
    // pointers, so the lambdas passed to `clicked` cannot capture and get the controller as their
    // argument.
    struct Click {
        BookmarkViewController* controller;
        Action action;
    };
    auto clicked = [this](GtkWidget* button, Action fn) {
        GCallback cb = G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* click = static_cast<Click*>(data);
            click->action(click->controller);
        });
        // The closure owns its Click: the notify deletes it when the handler is disconnected or
        // the button goes away.
        gulong id = g_signal_connect_data(button, "clicked", cb, new Click{this, fn},
                                          [](gpointer data, GClosure*) { delete static_cast<Click*>(data); },
                                          GConnectFlags(0));
        mConnections.emplace_back(button, id);
    };
    clicked(mAddCollectionButton, [](BookmarkViewController* s) { s->addCollection(); });
    clicked(mAddButton, [](BookmarkViewController* s) { s->addBookmarkFolder(); });
    clicked(mSortButton, [](BookmarkViewController* s) {
        if (s->mHistoryShown) {
            s->popUpHistorySortMenu();
            return;
        }
        auto menu = std::make_unique<Menu>("notitle");
        {
            // The low bits of a tag choose the sort key and 0x80 makes the order decreasing, as
            // the titles show: by title is 2 increasing and 2 + 128 = 130 decreasing. By last
            // visit and by visit count exist only in the decreasing form. performAction passes the
            // tag on to arrange().
            for (auto [key, tag] : std::vector<std::pair<const char*, long>>{
                     {"Arrange Increasing by title", 2}, {"Arrange Decreasing by title", 130},
                     {"Arrange Increasing by location", 1}, {"Arrange Decreasing by location", 129},
                     {"Arrange by keyword", 4}, {"Arrange by description", 8}, {"Arrange by last visit", 16 | 0x80},
                     {"Arrange by visit count", 32 | 0x80}, {"Arrange by kind", 64}}) {
                MenuItem& i = menu->addItem(localizedString(key), "arrange:");
                i.setTag(tag);
                i.setTarget(s);
            }
        }
        s->showMenu(std::move(menu), s->mSortButton);
    });
    clicked(mSearchMenuButton, [](BookmarkViewController* s) {
        // The menu is copied afresh for each click, with the check mark on the field in
        // mSearchTag. showMenu takes ownership of the copy, while the template stays with the
        // controller.
        Menu& source = s->mHistoryShown ? *s->mQuickSearchMenuHistory : *s->mQuickSearchMenuBookmarks;
        auto menu = std::make_unique<Menu>("notitle");
        for (const auto& i : source.items()) {
            MenuItem& copy = menu->addItem(i->title(), i->action());
            copy.setTag(i->tag());
            copy.setTarget(s);
            copy.setState(i->tag() == s->mSearchTag ? ControlState::On : ControlState::Off);
        }
        s->showMenu(std::move(menu), s->mSearchMenuButton);
    });
    mConnections.emplace_back(mSearchField, g_signal_connect(mSearchField, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer self) {
        static_cast<BookmarkViewController*>(self)->searchStringChanged();
    }), this));
    // Down arrow at the end of the text opens the field menu.
    GtkEventController* keys = gtk_event_controller_key_new();
    // Opens the field menu only when the key could not move the cursor any further. Returning
    // FALSE in the other cases leaves the key to the entry.
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer self) -> gboolean {
        auto* s = static_cast<BookmarkViewController*>(self);
        if (keyval != GDK_KEY_Down)
            return FALSE;
        int start = 0;
        int end = 0;
        bool selection = gtk_editable_get_selection_bounds(GTK_EDITABLE(s->mSearchField), &start, &end);
        // Counted in characters, not bytes, because gtk_editable_get_position counts characters
        // too. For "é" the length is 1 although it takes two bytes, so the cursor after it is at
        // the end.
        int length = int(g_utf8_strlen(gtk_editable_get_text(GTK_EDITABLE(s->mSearchField)), -1));
        if (selection || gtk_editable_get_position(GTK_EDITABLE(s->mSearchField)) != length)
            return FALSE;
        g_signal_emit_by_name(s->mSearchMenuButton, "clicked");
        return TRUE;
    }), this);
    gtk_widget_add_controller(mSearchField, keys);
    // The view leaves its window: the states are written.
    mConnections.emplace_back(mBookmarksEditingView, g_signal_connect(mBookmarksEditingView, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
        static_cast<BookmarkViewController*>(self)->bookmarksViewDidMoveToWindow(false);
    }), this));

    // These observers name no sender, as the changes come from many folders and items; the
    // handlers sort out which ones matter to the view.
    auto observe = [this](const char* name, std::function<void(const Notification&)> fn) {
        mObservers.emplace_back(name, nullptr, std::move(fn));
    };
    observe(kBookmarkFolderAdditionNotification, [this](const Notification& n) { bookmarkAdded(n); });
    observe(kBookmarkFolderDeletionNotification, [this](const Notification& n) { bookmarkRemoved(n); });
    observe(kBookmarkItemChangedNotification, [this](const Notification& n) { bookmarkChanged(n); });
    observe(kBookmarkManagerStartedNotification, [this](const Notification&) { managerStarted(); });
    installDragAndDrop();
    // From here on managerStarted and saveExpandedStateDictionary do their work. If the bookmarks
    // are loaded already, ensureBookmarks fills the lists now; if not, the manager's start
    // notification brings it back.
    mSetupComplete = true;
    ensureBookmarks();
}

// Takes the bookmark root once, as soon as the manager has loaded one with at least one
// collection. Until then mBookmarkRoot stays null, which the rest of the class reads as "no
// bookmarks yet" and answers by doing nothing. It may be called as often as needed.
void BookmarkViewController::ensureBookmarks()
{
    if (mBookmarkRoot)
        return;
    auto& m = BookmarkManager::sharedBookmarkManager();
    if (!m.bookmarksLoaded() || !m.bookmarkRoot() || m.bookmarkRoot()->count() == 0)
        return;
    mBookmarkRoot = m.bookmarkRoot();
    // The delete actions are set only now, since there is nothing to delete before the bookmarks
    // exist.
    mContainersTableView->table()->setDeleteAction([this] { deleteCollection(); });
    mBookmarksOutlineView->outline()->setDeleteAction([this] { deleteBookmarks(); });
    reloadCollections();
    reloadOutline();
}

// Covers a view that was opened before the bookmarks were loaded. The bookmark menu is chosen only
// if nothing is shown yet, so a collection or the history already on view is not replaced.
void BookmarkViewController::managerStarted()
{
    if (!mSetupComplete)
        return;
    ensureBookmarks();
    if (mBookmarkRoot && !mActiveRootCollection && !mHistoryShown)
        selectContainerFolder(BookmarkManager::sharedBookmarkManager().bookmarkMenuFolder());
}

// Answers with the one view that this controller owns, filled for the address. The collection is
// chosen first and a pending item is revealed after it, because revealing may have to switch to
// another collection and should have the last word.
GtkWidget* BookmarkViewController::provideContentViewForURL(const std::string& url)
{
    loadInterface();
    ensureBookmarks();
    auto& m = BookmarkManager::sharedBookmarkManager();
    if (mBookmarkRoot) {
        auto shown = BookmarkViewRules::collectionToShow(
            url, UserDefaults::standard().objectForKey(BookmarkViewRules::kSelectedContainerKey), m);
        if (shown)
            selectContainerFolder(shown);
        if (mItemToReveal) {
            // Moving the pointer out empties mItemToReveal, so the item is revealed once and not
            // again at the next request.
            auto item = std::move(mItemToReveal);
            selectAndRevealItem(item, false);
        }
    }
    return mBookmarksEditingView;
}

std::string BookmarkViewController::contentViewTitle() const
{
    return localizedString(mHistoryShown ? "HistoryWindowTitle" : "BookmarksWindowTitle");
}

void BookmarkViewController::contentViewUsedForURL(GtkWidget* view, const std::string&)
{
    if (view != mBookmarksEditingView)
        return;
    // The splitter and the scrolling need the view to be in its window, so they are done here and
    // not in provideContentViewForURL. The splitter is set once, the scrolling and focus on each
    // use.
    restoreSplitters();
    scrollShownCollectionIntoViewOnceLaidOut();
    focusContentView(view);
}

void BookmarkViewController::scrollShownCollectionIntoViewOnceLaidOut()
{
    // The collection shown while the view was out of the window (the remembered
    // one, or one revealed after an import) may lie below the list's end; the
    // list scrolls only once it has a size, in a frame after this one.
    struct Pending {
        BookmarkViewController* controller;
        std::weak_ptr<bool> alive;
    };
    gtk_widget_add_tick_callback(
        GTK_WIDGET(mContainersTableView->columnView()),
        +[](GtkWidget* list, GdkFrameClock*, gpointer data) -> gboolean {
            // The flag is checked before the controller pointer is used, because the tick callback
            // belongs to the list widget and may run when the controller is going away.
            auto* pending = static_cast<Pending*>(data);
            auto alive = pending->alive.lock();
            if (!alive || !*alive)
                return G_SOURCE_REMOVE;
            // A height of 0 means that the list has not been laid out yet; the callback then stays
            // for another frame. Otherwise it scrolls once and removes itself, which also deletes
            // its Pending.
            if (gtk_widget_get_height(list) <= 0)
                return G_SOURCE_CONTINUE;
            ExtendedListViewWidget& collections = *pending->controller->mContainersTableView;
            if (std::vector<long> rows = collections.selectedRows(); !rows.empty())
                collections.scrollRowToVisible(rows.front());
            return G_SOURCE_REMOVE;
        },
        new Pending{this, mAlive}, +[](gpointer data) { delete static_cast<Pending*>(data); });
}

// With bookmarks selected the outline gets the focus, so that keys act on the rows. In the
// history, or with nothing selected, it goes to the search field.
void BookmarkViewController::focusContentView(GtkWidget* view)
{
    if (view != mBookmarksEditingView)
        return;
    if (mHistoryShown || numberOfSelectedRows() == 0)
        gtk_widget_grab_focus(mSearchField);
    else
        gtk_widget_grab_focus(GTK_WIDGET(mBookmarksOutlineView->columnView()));
}

void BookmarkViewController::focusSearchField()
{
    if (mSearchField)
        gtk_widget_grab_focus(mSearchField);
}

// Sets the saved width once per controller, kept between 150 and the view's width less 100. A
// saved 500 in a view 400 wide gives 300. In a view 200 wide the limit would be 100, and the last
// max raises it to 150 again. Without a saved value the result is 150 as well.
void BookmarkViewController::restoreSplitters()
{
    if (mSplittersRestored || !mContainersSplit)
        return;
    mSplittersRestored = true;
    double width = std::max(150.0, UserDefaults::standard().doubleForKey(BookmarkViewRules::kSplitterPositionKey));
    // The width is 0 before the first layout; the upper limit is left out then, as it would be
    // negative.
    int viewWidth = gtk_widget_get_width(mBookmarksEditingView);
    if (viewWidth > 0)
        width = std::min(width, double(viewWidth - 100));
    gtk_paned_set_position(GTK_PANED(mContainersSplit), int(std::max(width, 150.0)));
}

// Only leaving the window does something: the splitter position, the expanded folders and the
// collection are then written to the user defaults. Without the interface there is nothing to
// save.
void BookmarkViewController::bookmarksViewDidMoveToWindow(bool inWindow)
{
    if (inWindow || !mContainersSplit)
        return;
    UserDefaults::standard().setDouble(BookmarkViewRules::kSplitterPositionKey,
                                       gtk_paned_get_position(GTK_PANED(mContainersSplit)));
    saveExpandedStateDictionary();
}

// Finds an item's icon through mIcons, keyed by its icon reference, so items with the same
// reference share one lookup. What the lookup gave is kept even if it is null, so it is not tried
// again. The returned pointer is borrowed from the cache. The cast is needed because icon() is not
// const.
GdkPaintable* BookmarkViewController::iconFor(const BookmarkItem& item)
{
    std::string ref = const_cast<BookmarkItem&>(item).icon();
    if (ref.empty())
        return nullptr;
    auto it = mIcons.find(ref);
    if (it == mIcons.end())
        it = mIcons.emplace(ref, SiteIconTextures::paintableForReference(ref)).first;
    return it->second.get();
}

// ---- Collections ----

void BookmarkViewController::reloadCollections()
{
    // Refills the collections list and puts the selection back on what is shown.
    if (!mContainersStore || !mBookmarkRoot)
        return;
    // Replacing the rows changes the selection, and that signal would reach selectContainerFolder,
    // which resets the search and reloads the outline. The flag makes collectionsSelectionChanged
    // ignore changes made from here.
    mSelectingContainer = true;
    fillStore(G_OBJECT(mContainersStore.get()), mBookmarkRoot->children());
    mSelectingContainer = false;
    BookmarkFolderPtr shown = mHistoryShown ? BookmarkManager::sharedBookmarkManager().historyFolder() : mActiveRootCollection;
    // The index is -1 when the shown collection has just been removed, and no row is selected
    // then.
    long row = shown ? mBookmarkRoot->indexOfObject(shown.get()) : -1;
    if (row >= 0) {
        mSelectingContainer = true;
        mContainersTableView->selectRowExclusively(row);
        mSelectingContainer = false;
    }
}

std::size_t BookmarkViewController::containerCount() const { return mBookmarkRoot ? mBookmarkRoot->count() : 0; }

// The folder of the first selected row, or null before the interface exists, with no selection, or
// for a row without a folder. The cast to BookmarkFolder depends on the isFolder() test before it.
BookmarkFolderPtr BookmarkViewController::selectedContainerFolder() const
{
    if (!mContainersTableView)
        return nullptr;
    auto rows = mContainersTableView->selectedRows();
    if (rows.empty())
        return nullptr;
    auto item = itemOf(mContainersTableView->objectAtRow(rows[0]));
    return item && item->isFolder() ? std::static_pointer_cast<BookmarkFolder>(item) : nullptr;
}

void BookmarkViewController::selectLastContainer()
{
    if (mBookmarkRoot && mBookmarkRoot->count() > 0)
        selectContainerFolder(std::static_pointer_cast<BookmarkFolder>(mBookmarkRoot->objectAtIndex(mBookmarkRoot->count() - 1)));
}

// Reacts to the user's choice only; code that selects a row itself raises mSelectingContainer
// around it. Without that, selectContainerFolder would call itself again through this signal.
void BookmarkViewController::collectionsSelectionChanged()
{
    if (mSelectingContainer)
        return;
    if (auto c = selectedContainerFolder())
        selectContainerFolder(c);
}

// The box holds one host at a time, the bookmark outline or the history outline, since swapHost
// removes the old one before it adds the new one. The first child is therefore the one on view.
GtkWidget* BookmarkViewController::activeHostView() const
{
    return mOutlinerHostView ? gtk_widget_get_first_child(mOutlinerHostView) : nullptr;
}

GtkWidget* BookmarkViewController::historyHostView() const
{
    return mHistoryOutlineViewDelegate ? mHistoryOutlineViewDelegate->hostView() : nullptr;
}

// Shows a collection, or the history when given its folder. Anything that is not a direct child of
// the root is ignored. It selects the row, ends the search, swaps the outline if needed, and then
// sets editing, the search menu and the title for the new content, in that order, as later steps
// read what earlier ones set.
void BookmarkViewController::selectContainerFolder(const BookmarkFolderPtr& collection)
{
    if (!collection || !mBookmarkRoot)
        return;
    long index = mBookmarkRoot->indexOfObject(collection.get());
    if (index < 0)
        return;
    mSelectingContainer = true;
    mContainersTableView->selectRowExclusively(index);
    mSelectingContainer = false;
    // A collection shown by a command (an import, Reveal) may be far down the list.
    mContainersTableView->scrollRowToVisible(index);
    resetSearchField();
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto swapHost = [this](GtkWidget* host) {
        GtkWidget* current = gtk_widget_get_first_child(mOutlinerHostView);
        // Leaves a host that is already in place alone, since taking it out and putting it back
        // would unrealize it for nothing.
        if (current == host)
            return;
        if (current)
            gtk_box_remove(GTK_BOX(mOutlinerHostView), current);
        gtk_box_append(GTK_BOX(mOutlinerHostView), host);
    };
    if (collection == m.historyFolder()) {
        // Set before setSearchFilterTag, which picks the history or the bookmark search menu by
        // it. mActiveRootCollection is not touched in this branch, so the last bookmark collection
        // is still known while the history is shown, and is the one saved.
        mHistoryShown = true;
        swapHost(mHistoryOutlineViewDelegate->hostView());
        mHistoryOutlineViewDelegate->clearSearchResults();
        mHistoryOutlineViewDelegate->historyViewMadeVisible(true);
        gtk_widget_set_sensitive(mAddButton, FALSE);
        gtk_widget_set_sensitive(mSortButton, TRUE);
        setSearchFilterTag(1);
        contentViewTitleChanged();
        return;
    }
    bool wasHistory = mHistoryShown;
    mHistoryShown = false;
    swapHost(mBookmarksHostView);
    if (wasHistory)
        mHistoryOutlineViewDelegate->historyViewMadeVisible(false);
    // Has to come before setActiveCollection: captureExpandedStates looks at mActiveRootCollection
    // and at rows that have not been replaced yet.
    if (mActiveRootCollection && mActiveRootCollection != collection)
        captureExpandedStates();
    setActiveCollection(collection);
    mSearchResultArray.reset();
    setCanEditSelectedContainerContents(!collection->isSmartFolder());
    // For a smart folder an empty function takes the delete action away, in line with mCanEdit set
    // just before; another collection gets it back.
    mBookmarksOutlineView->outline()->setDeleteAction(collection->isSmartFolder() ? std::function<void()>()
                                                                                    : [this] { deleteBookmarks(); });
    setSearchFilterTag(1);
    contentViewTitleChanged();
    // Comes last, because it reads the active collection and the search results set above.
    reloadOutline();
}

// Makes a collection the one the outline is filled from. The address book is filled later, once
// the access question has been answered, so it may be empty at first.
void BookmarkViewController::setActiveCollection(const BookmarkFolderPtr& collection)
{
    mActiveRootCollection = collection;
    auto& m = BookmarkManager::sharedBookmarkManager();
    if (collection && collection == m.addressBookFolder()) {
        // The contacts question; whatever the answer, the collection is filled.
        GtkWindow* window = mBrowserWindowController && mBrowserWindowController->isWindowLoaded()
                                ? mBrowserWindowController->window() : nullptr;
        std::weak_ptr<bool> alive = mAlive;
        requestContactsAccessForWindow(window, [this, alive](bool) {
            // The answer can come long after the question: the controller may be gone by then, and
            // the user may have moved on to another collection. The contacts are loaded in any
            // case, but the outline is refilled only if it still shows them.
            if (alive.expired())
                return;
            auto& manager = BookmarkManager::sharedBookmarkManager();
            manager.loadAddressBookWithPermission();
            if (mActiveRootCollection == manager.addressBookFolder())
                reloadOutline();
        });
    }
}

// Keeps the flag, the outline's cell editing and two buttons in step. The null checks allow a call
// before the interface is built. The history does not come through here: it turns the add button
// off and leaves the sort button on.
void BookmarkViewController::setCanEditSelectedContainerContents(bool canEdit)
{
    mCanEdit = canEdit;
    if (mBookmarksOutlineView)
        mBookmarksOutlineView->outline()->setAllowsEditing(canEdit);
    if (mAddButton)
        gtk_widget_set_sensitive(mAddButton, canEdit);
    if (mSortButton)
        gtk_widget_set_sensitive(mSortButton, canEdit);
}

void BookmarkViewController::addCollection()
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto root = m.bookmarkRoot();
    if (!root)
        return;
    auto folder = root->addBookmarkFolder();
    folder->setTitle(localizedString("NewBookmarkFolder"));
    // Shown first, so that the row to be renamed is selected and scrolled into view before the
    // edit starts.
    selectContainerFolder(folder);
    long row = root->indexOfObject(folder.get());
    // Column 0 is the title. The folder already has its default title, so it has a name even if
    // the user types nothing.
    if (row >= 0)
        mContainersTableView->editColumn(0, row);
}

// Deletes the selected collection if it belongs to the user. The manager is told before the folder
// leaves the root, and the shared pointer held here keeps the folder alive until the method ends.
void BookmarkViewController::deleteCollection()
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto collection = selectedContainerFolder();
    if (!collection || !m.isUserCollection(collection.get()))
        return;
    long row = m.indexOfContainer(collection.get());
    // The collection above is shown before the deletion, so the outline does not go on showing a
    // removed folder. Deleting row 3 selects row 2; row 0 has no row above it, and the selection
    // is left as it is.
    if (row > 0)
        selectContainerFolder(m.containerAtIndex(std::size_t(row - 1)));
    m.bookmarkItemsWillBeRemoved({collection});
    m.bookmarkRoot()->deleteChild(collection);
}

void BookmarkViewController::toggleIsDockMenuFolder()
{
    if (auto c = selectedContainerFolder())
        c->toggleIsDockMenu();
}

// ---- The outline's data ----

void BookmarkViewController::fillStore(GObject* store, const BookmarkItemList& items)
{
    // The lazy list takes the items as they are. A GListStore needs finished row objects, which
    // are made below for all items at once; that suits the short collections list.
    if (G_TYPE_CHECK_INSTANCE_TYPE(store, orvane_bookmark_list_get_type())) {
        setBookmarkListItems(store, items);
        return;
    }
    std::vector<GObject*> objects;
    objects.reserve(items.size());
    for (const auto& item : items)
        objects.push_back(newRowObject(item));
    // One splice replaces the whole content, so views see a single change and not one for each
    // row. The store takes references of its own, which is why the ones made here are released
    // afterwards.
    g_list_store_splice(G_LIST_STORE(store), 0, g_list_model_get_n_items(G_LIST_MODEL(store)),
                        reinterpret_cast<gpointer*>(objects.data()), guint(objects.size()));
    for (GObject* o : objects)
        g_object_unref(o);
}

// Gives the outline the children of a row, or null when the row cannot be opened: for anything but
// a folder, and during a search, whose results are a flat list. The caller takes over the
// reference to the new model.
GListModel* BookmarkViewController::childrenModel(GObject* object)
{
    auto item = itemOf(object);
    if (!item || !item->isFolder() || mSearchResultArray)
        return nullptr;
    auto* folder = static_cast<BookmarkFolder*>(item.get());
    GObject* store = newBookmarkList();
    fillStore(store, folder->children());
    // The map does not own the store. It lets reloadDataForItem find the list behind a folder that
    // is on view, and the weak reference below removes the entry when the store is finalised.
    mChildStores[folder] = store;
    auto* watch = new StoreWatch{this, &mChildStores, folder};
    g_object_weak_ref(G_OBJECT(store), +[](gpointer data, GObject* gone) {
        auto* w = static_cast<StoreWatch*>(data);
        auto it = w->stores->find(w->folder);
        // The outline may have asked for the same folder again before the old store was finalised.
        // The entry then belongs to the newer store and must stay, so the pointers are compared
        // before erasing.
        if (it != w->stores->end() && G_OBJECT(it->second) == gone)
            w->stores->erase(it);
        delete w;
    }, watch);
    return G_LIST_MODEL(store);
}

// Fills the outline's top level from the current state. While mBookmarkUpdatesDisabled is set it
// does nothing, so whoever sets that flag has to clear it before calling this. Search results get
// no expanded folders back, because they have no children in the outline.
void BookmarkViewController::reloadOutline()
{
    if (!mOutlineStore || mBookmarkUpdatesDisabled)
        return;
    if (mSearchResultArray) {
        BookmarkItemList items(mSearchResultArray->begin(), mSearchResultArray->end());
        fillStore(mOutlineStore.get(), items);
        return;
    }
    fillStore(mOutlineStore.get(), mActiveRootCollection ? mActiveRootCollection->children() : BookmarkItemList{});
    restoreFolderExpandedStates();
}

// Brings the outline up to date after a change to one item. If the change lies in a subfolder on
// view, only that folder's store is refilled; if it lies at the top level, during a search, or
// with a null item, the whole outline is reloaded. Both ways note the expanded folders before and
// the selected items around the refill, since replaced rows lose both.
void BookmarkViewController::reloadDataForItem(const BookmarkItem* item, bool reloadChildren)
{
    if (mBookmarkUpdatesDisabled || !mOutlineStore)
        return;
    // The selection stays on the items that are still shown.
    BookmarkItemList selected = selectedItems();
    // Selects by item and not by row number, as the rows may have moved. The loop stops once as
    // many rows were found as had been selected; items that are gone just do not turn up. FALSE
    // adds to the selection without clearing it.
    auto reselect = [&] {
        if (selected.empty())
            return;
        mBookmarksOutlineView->showAllRows();
        GtkSelectionModel* sel = gtk_column_view_get_model(mBookmarksOutlineView->columnView());
        std::size_t found = 0;
        for (long row = 0; row < outlineRowCount() && found < selected.size(); ++row)
            if (std::find(selected.begin(), selected.end(), itemAtOutlineRow(row)) != selected.end()) {
                gtk_selection_model_select_item(sel, guint(row), FALSE);
                ++found;
            }
    };
    if (item && item != mActiveRootCollection.get() && !mSearchResultArray) {
        // The list to refill is the item's own if its children changed, else the one the item
        // stands in. A new title for a bookmark in folder F refills F; a bookmark added to F
        // arrives with F as the item and refills F too.
        const BookmarkFolder* folder = reloadChildren && item->isFolder() ? static_cast<const BookmarkFolder*>(item)
                                                                            : item->parent();
        if (folder && folder != mActiveRootCollection.get()) {
            // A folder without a store has not been opened in the outline, so there are no rows to
            // renew; its children are read when it is opened.
            auto it = mChildStores.find(folder);
            if (it == mChildStores.end())
                return; // not shown
            captureExpandedStates();
            fillStore(it->second, folder->children());
            restoreFolderExpandedStates();
            reselect();
            return;
        }
    }
    captureExpandedStates();
    reloadOutline();
    reselect();
}

long BookmarkViewController::outlineRowCount() const
{
    return mBookmarksOutlineView ? mBookmarksOutlineView->numberOfRows() : 0;
}

BookmarkItemPtr BookmarkViewController::itemAtOutlineRow(long row) const
{
    return mBookmarksOutlineView ? itemOf(mBookmarksOutlineView->objectAtRow(row)) : nullptr;
}

// ---- Expanded folders ----

namespace {
// Only folders have states: a list without any is not walked.
bool holdsFolders(const BookmarkFolderPtr& collection)
{
    return collection && std::any_of(collection->children().begin(), collection->children().end(),
                                     [](const BookmarkItemPtr& c) { return c->isFolder(); });
}
} // namespace

// Notes for each folder row on view whether it is open. A folder inside a closed one has no row
// and keeps the state noted earlier, so it opens again with its parent. During a search the rows
// are results and say nothing about the collection, so nothing is noted.
void BookmarkViewController::captureExpandedStates()
{
    if (!mBookmarksOutlineView || mSearchResultArray || !holdsFolders(mActiveRootCollection))
        return;
    for (long row = 0; row < mBookmarksOutlineView->numberOfRows(); ++row)
        if (auto item = itemAtOutlineRow(row); item && item->isFolder())
            setStateOfItem(*item, mBookmarksOutlineView->isExpanded(row));
}

// Whether a folder should be open. The saved states are read on the first call; until then
// mExpandedStates is empty, which differs from read but without entries. An unknown folder counts
// as closed.
bool BookmarkViewController::hasExpandedState(const BookmarkItem& item)
{
    if (!mExpandedStates) {
        Dictionary saved = UserDefaults::standard().dictionaryForKey(BookmarkViewRules::kExpandStateKey);
        mExpandedStates = saved;
    }
    auto it = mExpandedStates->find(item.UUID());
    return it != mExpandedStates->end() && it->second.asBool();
}

// Records a folder's state in memory; saveExpandedStateDictionary writes it out.
void BookmarkViewController::setStateOfItem(const BookmarkItem& item, bool expanded)
{
    // Called for its side effect: it reads the saved states if that has not happened yet. Without
    // it the optional below could be empty, and dereferencing it would be undefined.
    hasExpandedState(item);
    if (expanded)
        (*mExpandedStates)[item.UUID()] = Value(true);
    else
        mExpandedStates->erase(item.UUID());
}

// Opens and closes rows until they match the noted states, in one pass from the top.
void BookmarkViewController::restoreFolderExpandedStates()
{
    if (!mBookmarksOutlineView || mSearchResultArray || !holdsFolders(mActiveRootCollection))
        return;
    // The row count is read again on each turn, because opening a folder inserts its children
    // right below it. From rows A and B, opening A gives A, A1, B, and the next turn looks at A1,
    // so nested folders are restored in the same pass.
    for (long row = 0; row < mBookmarksOutlineView->numberOfRows(); ++row) {
        auto item = itemAtOutlineRow(row);
        if (!item || !item->isFolder())
            continue;
        bool want = hasExpandedState(*item);
        if (want != mBookmarksOutlineView->isExpanded(row)) {
            if (want)
                mBookmarksOutlineView->expandRow(row, false);
            else
                mBookmarksOutlineView->collapseRow(row, false);
        }
    }
}

// Writes the expanded folders and the collection to show next time. The rows are noted first, so
// changes the user made in the outline since the last reload are included.
void BookmarkViewController::saveExpandedStateDictionary()
{
    if (!mSetupComplete)
        return;
    captureExpandedStates();
    // Still empty if no state was read or set in this session; the saved dictionary is then left
    // as it is and not overwritten with nothing.
    if (mExpandedStates)
        UserDefaults::standard().setObject(BookmarkViewRules::kExpandStateKey, Value(*mExpandedStates));
    if (mActiveRootCollection)
        UserDefaults::standard().setObject(BookmarkViewRules::kSelectedContainerKey,
                                           BookmarkViewRules::selectedContainerValue(*mActiveRootCollection));
}

// ---- Quick search ----

void BookmarkViewController::searchStringChanged()
{
    // Runs when the text of the search field or the chosen field changes, and either searches or
    // goes back to the collection.
    std::string text = mSearchField ? gtk_editable_get_text(GTK_EDITABLE(mSearchField)) : "";
    auto& m = BookmarkManager::sharedBookmarkManager();
    if (!text.empty()) {
        // Only at the first letter of a search: the rows still show the collection then. It must
        // come before searchFor, because captureExpandedStates refuses once there are results.
        if (!mSearchResultArray && !mHistoryShown)
            captureExpandedStates();
        searchFor(text, mSearchTag);
        if (!mHistoryShown)
            reloadOutline();
        m.setSearchActive(true);
    } else {
        // Read before the results are cleared. If no results were shown, the outline already holds
        // the collection and is not reloaded.
        bool was = mSearchResultArray.has_value();
        clearSearchResults();
        if (!mHistoryShown && was)
            reloadOutline();
        m.setSearchActive(false);
    }
}

// Searches the history or the active collection. For bookmarks, mSearchResultArray has three
// states: no value means no search, an empty list means a search without hits and shows an empty
// outline, and otherwise it holds the hits. Showing them is left to the caller, through
// reloadOutline.
void BookmarkViewController::searchFor(const std::string& text, int fieldTag)
{
    if (mHistoryShown) {
        mHistoryOutlineViewDelegate->searchFor(text, fieldTag);
        return;
    }
    if (text.empty()) {
        mSearchResultArray.reset();
        return;
    }
    mSearchResultArray = BookmarkViewRules::search(mActiveRootCollection, text, fieldTag);
}

void BookmarkViewController::clearSearchResults()
{
    if (mHistoryShown && mHistoryOutlineViewDelegate)
        mHistoryOutlineViewDelegate->clearSearchResults();
    else
        mSearchResultArray.reset();
}

// Chooses the field to search in, checks it in the menu and shows its title as the placeholder.
// The menu depends on mHistoryShown, so that must be set first. It does not search again by
// itself.
void BookmarkViewController::setSearchFilterTag(int tag)
{
    mSearchTag = tag;
    Menu& menu = mHistoryShown ? *mQuickSearchMenuHistory : *mQuickSearchMenuBookmarks;
    MenuExtras::checkItemWithTag(menu, tag, true);
    if (MenuItem* item = menu.itemWithTag(tag))
        g_object_set(mSearchField, "placeholder-text", item->title().c_str(), nullptr);
}

// Ends a search without reloading: field tag 1, an empty text and no results. The caller refills
// the outline, as selectContainerFolder does.
void BookmarkViewController::resetSearchField()
{
    if (!mSearchField)
        return;
    mSearchTag = 1;
    // With the handlers blocked, emptying the text does not run searchStringChanged, which could
    // reload the outline while the collection is being switched.
    g_signal_handlers_block_matched(mSearchField, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_editable_set_text(GTK_EDITABLE(mSearchField), "");
    g_signal_handlers_unblock_matched(mSearchField, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    mSearchResultArray.reset();
    BookmarkManager::sharedBookmarkManager().setSearchActive(false);
}

// ---- Change notifications ----

void BookmarkViewController::bookmarkAdded(const Notification& n)
{
    // The notification's object is the folder that was added to, not the new item.
    auto* folder = BookmarkItem::fromNotificationObject(n.object);
    if (!folder || !mBookmarkRoot)
        return;
    if (folder == mBookmarkRoot.get()) {
        reloadCollections();
        // A collection added to the root is shown at once. The notification carries a raw pointer,
        // and sharedFolder() gives the owning one that selectContainerFolder needs.
        if (auto* child = BookmarkFolder::childInNotification(n); child && child->isFolder())
            selectContainerFolder(static_cast<BookmarkFolder*>(child)->sharedFolder());
        return;
    }
    reloadDataForItem(folder, true);
}

void BookmarkViewController::bookmarkRemoved(const Notification& n)
{
    auto* folder = BookmarkItem::fromNotificationObject(n.object);
    if (!folder || !mBookmarkRoot)
        return;
    // The item waiting to be revealed is gone, so the wish is dropped; otherwise the next
    // provideContentViewForURL would look for a removed item.
    if (mItemToReveal && mItemToReveal.get() == BookmarkFolder::childInNotification(n))
        mItemToReveal.reset();
    if (folder == mBookmarkRoot.get()) {
        reloadCollections();
        return;
    }
    reloadDataForItem(folder, true);
}

void BookmarkViewController::bookmarkChanged(const Notification& n)
{
    auto* item = BookmarkItem::fromNotificationObject(n.object);
    if (!item || !mBookmarkRoot)
        return;
    // Changes that set none of these bits do not show in the outline's rows, and the reload is
    // spared.
    if (!BookmarkItem::bookmarkChangedNotificationUserInfo(n.userInfo, 254 | kBookmarkItemChildrenChangedMask))
        return;
    if (item->parent() == mBookmarkRoot.get() && mContainersTableView) {
        // A collection's title or icon.
        if (BookmarkItem::bookmarkChangedNotificationUserInfo(n.userInfo, kBookmarkItemTitleChangedMask |
                                                                              kBookmarkItemIconChangedMask))
            reloadCollections();
    }
    // The children are refilled only if they changed; for other changes it is the list that the
    // item stands in. A collection that is not on view has no store, so the call ends there.
    reloadDataForItem(item, BookmarkItem::bookmarkChangedNotificationUserInfo(n.userInfo, kBookmarkItemChildrenChangedMask));
}

// ---- Selection ----

BookmarkItemList BookmarkViewController::selectedItems() const
{
    // The selected bookmark items from top to bottom. The list is empty while the history is
    // shown, even if the hidden outline still has a selection, so that commands such as delete or
    // copy cannot act on rows the user does not see.
    BookmarkItemList out;
    if (!mBookmarksOutlineView || mHistoryShown)
        return out;
    for (long row : mBookmarksOutlineView->selectedRows())
        if (auto item = itemAtOutlineRow(row))
            out.push_back(item);
    return out;
}

BookmarkItemPtr BookmarkViewController::selectedBookmarkItem() const
{
    auto items = selectedItems();
    return items.empty() ? nullptr : items.front();
}

std::size_t BookmarkViewController::numberOfSelectedRows() const
{
    return mBookmarksOutlineView && !mHistoryShown ? mBookmarksOutlineView->selectedRows().size() : 0;
}

// Opens the folders around an item so that it gets a row. The walk ends at the active collection,
// which is the outline's root and has no row.
void BookmarkViewController::expandAllParentsOfItem(const BookmarkItem& item)
{
    std::vector<const BookmarkItem*> chain;
    for (const BookmarkItem* p = item.parent(); p && p != mActiveRootCollection.get(); p = p->parent())
        chain.push_back(p);
    // The chain was gathered from the inside out and is opened from the outside in, as a folder
    // has a row only once its parent is open. For an item in B in A the chain is B, A; A is opened
    // first, then B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (long row = 0; row < outlineRowCount(); ++row)
            if (itemAtOutlineRow(row).get() == *it) {
                if (!mBookmarksOutlineView->isExpanded(row))
                    mBookmarksOutlineView->expandRow(row, false);
                // Noted as open too, so the next reload does not close the folder again.
                setStateOfItem(**it, true);
                break;
            }
}

// Shows an item wherever it is: finds its collection, switches to it, opens its parents, then
// selects its row and scrolls to it. With `extend` the row is added to the selection. If the item
// has no row in the end, nothing is selected or scrolled.
void BookmarkViewController::selectAndRevealItem(const BookmarkItemPtr& item, bool extend)
{
    if (!item || !mBookmarkRoot)
        return;
    auto& m = BookmarkManager::sharedBookmarkManager();
    BookmarkFolderPtr collection;
    if (auto menu = m.bookmarkMenuFolder(); menu && item->hasAncestor(menu.get()))
        collection = menu;
    else if (auto bar = m.toolbarFolder(); bar && item->hasAncestor(bar.get()))
        collection = bar;
    else
        for (BookmarkItem* p = item.get(); p; p = p->parent())
            if (p->parent() == mBookmarkRoot.get() && p->isFolder())
                collection = static_cast<BookmarkFolder*>(p)->sharedFolder();
    // A switch is also needed when the right collection is active but hidden behind the history or
    // search results. selectContainerFolder clears both, so that the item can have a row.
    if (collection && (collection != mActiveRootCollection || mHistoryShown || mSearchResultArray))
        selectContainerFolder(collection);
    expandAllParentsOfItem(*item);
    for (long row = 0; row < outlineRowCount(); ++row)
        if (itemAtOutlineRow(row) == item) {
            if (extend) {
                mBookmarksOutlineView->showAllRows();
                GtkSelectionModel* sel = gtk_column_view_get_model(mBookmarksOutlineView->columnView());
                gtk_selection_model_select_item(sel, guint(row), FALSE);
            } else {
                mBookmarksOutlineView->selectRowExclusively(row);
            }
            mBookmarksOutlineView->scrollRowToVisible(row);
            break;
        }
}

// Replaces the selection by these items. It is cleared once at the start and then extended item by
// item; an empty list leaves nothing selected.
void BookmarkViewController::selectItems(const BookmarkItemList& items)
{
    if (mBookmarksOutlineView)
        mBookmarksOutlineView->deselectAll();
    for (const auto& item : items)
        selectAndRevealItem(item, true);
}

// ---- Commands ----

void BookmarkViewController::openItems(const BookmarkItemList& items, int behavior, bool reverse, int pendingFlag)
{
    // Separators have nothing to open. An entry whose service has no address yet is left to
    // waitForServiceResolution, which remembers it with `pendingFlag` and opens it later.
    for (const auto& item : items) {
        if (item->isSeparator() || waitForServiceResolution(item, pendingFlag))
            continue;
        BookmarkOpening::loadBookmark(item.get(), mBrowserWindowController, behavior, reverse);
    }
}

// True means "do not open this now". That holds for an unresolved service entry, for which a
// resolution is requested here; anything else, or an entry already resolved, gives false and can
// be opened at once. The answer is true even if there is no service source to ask.
bool BookmarkViewController::waitForServiceResolution(const BookmarkItemPtr& item, int openAction)
{
    auto entry = std::dynamic_pointer_cast<RendezvousBookmark>(item);
    if (!entry || entry->resolved())
        return false;
    // The observers are added at the first unresolved entry and then kept, so later requests do
    // not add a second pair.
    if (mServiceObservers.empty()) {
        mServiceObservers.emplace_back(NetworkServiceSource::kServiceResolvedNotification, nullptr,
                                       [this](const Notification& n) { serviceResolved(n); });
        mServiceObservers.emplace_back(NetworkServiceSource::kServiceResolutionFailedNotification, nullptr,
                                       [this](const Notification& n) {
                                           mPendingServiceOpen.serviceResolutionFailed(n.userInfo);
                                           mOpenActionFlag = mPendingServiceOpen.openAction();
                                       });
    }
    mPendingServiceOpen.request(entry, openAction, [](const RendezvousBookmark& e) {
        NetworkServiceSource* source = KindaSmartFolderManager::networkServiceSource();
        if (!source)
            return false;
        source->attemptResolveService(e.serviceID(), e.notificationObject());
        return true;
    });
    mOpenActionFlag = mPendingServiceOpen.openAction();
    return true;
}

void BookmarkViewController::serviceResolved(const Notification& n)
{
    // Empty when the resolved service is not the one being waited for; mOpenActionFlag is brought
    // up to date in either case.
    auto open = mPendingServiceOpen.serviceResolved(n.userInfo);
    mOpenActionFlag = mPendingServiceOpen.openAction();
    if (!open)
        return;
    // On the next turn, once the entry has taken its address.
    std::weak_ptr<bool> alive = mAlive;
    // The closure holds a shared pointer to the item, so it outlives the wait. The numbers are the
    // pending flags passed by the open commands: 1 from openBookmark, 2 from openBookmarkInNewTab
    // and 3 from openBookmarkInNewWindow.
    RunLoop::performAfterDelay(this, 0, [this, alive, item = open->first, action = open->second] {
        if (alive.expired() || !*alive.lock())
            return;
        if (action == 1)
            openBookmark(item);
        else if (action == 2)
            openBookmarkInNewTab(item);
        else if (action == 3)
            openBookmarkInNewWindow(item);
    }, "serviceResolved");
}

// Opens the sender, or the selection when there is none. Plain folders are opened or closed in the
// outline, while groups, which open as a set of tabs, go on to openItems with the bookmarks.
void BookmarkViewController::openBookmark(const BookmarkItemPtr& sender, unsigned modifierFlags)
{
    BookmarkItemList items = sender ? BookmarkItemList{sender} : selectedItems();
    BookmarkItemList toOpen;
    for (const auto& item : items) {
        if (item->isFolder() && !static_cast<BookmarkFolder&>(*item).isGroup()) {
            // A plain folder opens or closes in the outline.
            for (long row = 0; row < outlineRowCount(); ++row)
                if (itemAtOutlineRow(row) == item) {
                    bool expanded = mBookmarksOutlineView->isExpanded(row);
                    if (expanded)
                        mBookmarksOutlineView->collapseRow(row, false);
                    else
                        mBookmarksOutlineView->expandRow(row, false);
                    // `expanded` is the state before the switch, so its opposite is noted.
                    setStateOfItem(*item, !expanded);
                    break;
                }
            continue;
        }
        toOpen.push_back(item);
    }
    // Command gives behavior 1, which loadBookmark's own path settles into a tab or a window by
    // preference, and Shift reverses the background preference. Command and Shift together
    // therefore open in the new place with the foreground choice flipped.
    openItems(toOpen, (modifierFlags & EventModifierFlags::Command) ? 1 : 0,
              (modifierFlags & EventModifierFlags::Shift) != 0, 1);
}

void BookmarkViewController::openBookmarkInNewTab(const BookmarkItemPtr& sender, bool reverse)
{
    // 4 is the behavior for tabs in loadBookmark, and 2 the action that serviceResolved repeats
    // for an entry that had to wait.
    openItems(sender ? BookmarkItemList{sender} : selectedItems(), 4, reverse, 2);
}

void BookmarkViewController::openBookmarkInNewWindow(const BookmarkItemPtr& sender, bool reverse)
{
    // 3 stands for a new window in loadBookmark, and the second 3 for the matching action in
    // serviceResolved.
    openItems(sender ? BookmarkItemList{sender} : selectedItems(), 3, reverse, 3);
}

// Gathers the addresses of the whole selection into one list, folders giving those of their
// children, and opens them together in a single new window. Entries waiting for their service are
// left out of the list and open in a tab once resolved, because flag 2 is passed for them.
void BookmarkViewController::openBookmarksInTabsInNewWindow()
{
    std::vector<std::string> urls;
    for (const auto& item : selectedItems()) {
        if (waitForServiceResolution(item, 2))
            continue;
        if (item->isFolder())
            for (const auto& u : static_cast<BookmarkFolder&>(*item).childURLs())
                urls.push_back(u);
        else if (!item->isSeparator())
            urls.push_back(static_cast<Bookmark&>(*item).url());
    }
    if (urls.empty() || !mBrowserWindowController)
        return;
    // As in loadBookmark, the window starts on the first address and the full list then replaces
    // its tabs, so the first is part of that list too.
    BrowserWindowHost* opened = mBrowserWindowController->openNewWindowWithURL(urls[0], std::nullopt, false, false);
    if (opened && urls.size() > 1)
        opened->openURLArrayReplacingTabs(urls, false, false);
}

BookmarkPtr BookmarkViewController::addBookmarkSeparator()
{
    auto separator = BookmarkViewRules::addSeparator(selectedItems(), mActiveRootCollection);
    // Null when no separator could be added, and the selection then stays as it was.
    if (separator)
        selectAndRevealItem(separator, false);
    return separator;
}

void BookmarkViewController::addBookmarkFolder()
{
    // The history and smart folders take no new items, and without a collection there is no place
    // to put one.
    if (!mActiveRootCollection || mActiveRootCollection->isSmartFolder() || mHistoryShown)
        return;
    auto [folder, index] = BookmarkViewRules::insertionPoint(selectedItems(), mActiveRootCollection);
    if (!folder)
        return;
    // The new-folder sheet, preset to the insertion point; the folder made is revealed here.
    auto* sheet = AddBookmarkDialogController::controller();
    sheet->setDefaultParentFolder(folder, long(index));
    // The handler may run after this controller is gone, since the user can leave the sheet open;
    // the weak flag is tested before `this` is used.
    std::weak_ptr<bool> alive = mAlive;
    sheet->setRevealHandler([this, alive](const BookmarkItemPtr& made) {
        if (!alive.expired())
            selectAndRevealItem(made, false);
    });
    GtkWindow* window = mBrowserWindowController && mBrowserWindowController->isWindowLoaded()
                            ? mBrowserWindowController->window() : nullptr;
    sheet->showDialogWithLocationsAndTitles({}, true, window);
}

// Deletes the selected items, then selects a row near the place where they were, so that the key
// can be pressed again. Nothing happens in the history, in a smart folder or without a selection.
void BookmarkViewController::deleteBookmarks()
{
    if (!mBookmarksOutlineView || mHistoryShown)
        return;
    auto rows = mBookmarksOutlineView->selectedRows();
    if (rows.empty() || (mActiveRootCollection && mActiveRootCollection->isSmartFolder()))
        return;
    // Read before the deletion, while the row numbers still hold.
    long first = rows.front();
    auto items = selectedItems();
    // During a search the results are a list of their own beside the folders, so it is handed over
    // too and the outline is refilled from it afterwards.
    std::vector<BookmarkPtr>* results = mSearchResultArray ? &*mSearchResultArray : nullptr;
    BookmarkViewRules::deleteItems(items, results);
    if (results)
        reloadOutline();
    long count = outlineRowCount();
    // The row that moved up into the gap is selected, or the last row if the gap was at the end.
    // With 6 rows, deleting rows 3 and 4 leaves 4, and min(3, 3) picks row 3; deleting only row 5
    // leaves 5, and min(5, 4) picks row 4.
    if (count > 0)
        mBookmarksOutlineView->selectRowExclusively(std::min(first, count - 1));
    else
        mBookmarksOutlineView->deselectAll();
}

void BookmarkViewController::arrange(long tag, bool deep)
{
    // Taken before sorting, as the reload after it moves the rows; the same items are selected
    // again when something was arranged.
    auto items = selectedItems();
    if (BookmarkViewRules::arrange(items, mActiveRootCollection, tag, deep))
        selectItems(items);
}

void BookmarkViewController::revealBookmark()
{
    if (auto item = selectedBookmarkItem())
        selectAndRevealItem(item, false);
}

void BookmarkViewController::showBookmarkInfo()
{
    auto item = selectedBookmarkItem();
    if (!item)
        return;
    auto& panel = BookmarkInfoController::sharedBookmarkInfoController();
    panel.setBookmark(item);
    panel.showWindow();
}

void BookmarkViewController::outlineViewSelectionDidChange()
{
    // A visible info panel follows a single selection; several rows or none blank it.
    auto* panel = BookmarkInfoController::existingSharedBookmarkInfoController();
    if (!panel || !panel->isVisible() || mHistoryShown)
        return;
    auto items = selectedItems();
    panel->setBookmark(items.size() == 1 ? items.front() : nullptr);
}

void BookmarkViewController::copy()
{
    auto items = selectedItems();
    // With nothing selected the general pasteboard keeps what it holds.
    if (!items.empty())
        BookmarkViewRules::copyBookmarks(items, *Pasteboard::generalPasteboard());
}

void BookmarkViewController::copyURLs()
{
    auto urls = BookmarkManager::copyBookmarksURLs(selectedItems());
    if (urls.empty())
        return;
    auto pb = Pasteboard::generalPasteboard();
    // The type is declared before the links are written, because declaring starts a new content on
    // the pasteboard.
    pb->declareTypes({kCorePasteboardFlavorType_url}, nullptr);
    PasteboardLinks::setURLs(*pb, urls, std::nullopt);
}

void BookmarkViewController::paste()
{
    // What another program copied reaches the general pasteboard once the
    // clipboard has been read, which answers from the main loop.
    std::weak_ptr<bool> alive = mAlive;
    PasteboardBridge::fetchGeneralPasteboard([this, alive](Pasteboard& pb) {
        // Tested when the data arrives and not when paste was asked for: by then the controller
        // may be gone or the user may have switched to the history.
        if (alive.lock() && !mHistoryShown)
            pasteFromPasteboard(pb);
    });
}

// Pastes next to the selected item or into the active collection, as pasteTarget decides, and
// selects what was placed. The target is found before anything changes, since it depends on the
// selection.
void BookmarkViewController::pasteFromPasteboard(Pasteboard& pb)
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto [folder, index] = BookmarkViewRules::pasteTarget(selectedBookmarkItem(), mActiveRootCollection, m);
    // Each new item sends a notification that would reload the outline. The flag holds these back,
    // and has to be cleared before reloadOutline, which would otherwise return at once.
    mBookmarkUpdatesDisabled = true;
    BookmarkItemList placed;
    auto types = pb.types();
    // Our own bookmarks' identifiers only name existing items to copy; links
    // (ours or another program's) become new bookmarks.
    if (std::find(types.begin(), types.end(), kOrvaneBookmarkListPBoardType) != types.end())
        placed = BookmarkViewRules::pasteBookmarks(pb, folder, index, true);
    else if (PasteboardLinks::containsURLData(pb))
        placed = BookmarkViewRules::pasteBookmarksFromURLsAndTitles(pb, folder, index);
    mBookmarkUpdatesDisabled = false;
    reloadOutline();
    // What went into a collection other than the shown one is not selected: selectItems would
    // reveal it and so switch the view away from where the user is.
    if (folder && folder->parent() == mBookmarkRoot.get() && folder != mActiveRootCollection)
        mBookmarksOutlineView->deselectAll();
    else
        selectItems(placed);
}

// Builds the menu for the selected items. Without a selection it offers to create a folder or
// separator if the collection can take one, and otherwise comes out empty, not null.
std::unique_ptr<Menu> BookmarkViewController::contextMenuForSelection(bool forActionButton)
{
    auto items = selectedItems();
    auto& m = BookmarkManager::sharedBookmarkManager();
    if (items.empty()) {
        auto menu = std::make_unique<Menu>("notitle");
        if (!mHistoryShown && mActiveRootCollection && !mActiveRootCollection->isSmartFolder()) {
            menu->addItem(localizedString("Create New Folder..."), "addBookmarkFolder:").setTarget(this);
            menu->addItem(localizedString("Add Separator"), "addBookmarkSeparator:").setTarget(this);
        }
        return menu;
    }
    BookmarkContextMenuContext context;
    context.hasView = true;
    context.targetIsManager = true;
    context.activeCollection = mActiveRootCollection.get();
    context.searchActive = mSearchResultArray.has_value();
    context.sheetAttached = sheetAttached();
    auto menu = m.contextMenuForItems(items, context, this);
    if (menu && forActionButton) {
        // For the action button the menu ends before the arrange separator; the tag finds it
        // wherever the items above have put it, and a menu without one stays whole.
        int at = menu->indexOfItemWithTag(kBookmarksContextMenuArrangeSeparatorTag);
        if (at >= 0)
            MenuExtras::removeItemsFromIndex(*menu, at);
    }
    return menu;
}

void BookmarkViewController::showMenu(std::unique_ptr<Menu> menu, GtkWidget* under)
{
    if (!menu)
        return;
    // The bridge goes before the menu it was built from. Both are members and stay until the next
    // menu is shown, so that a choice made after popup() has returned still finds them.
    mMenuBridge.reset();
    mMenuShown = std::move(menu);
    mMenuBridge = std::make_unique<MenuBridge>(*mMenuShown);
    mMenuBridge->popup(under);
}

void BookmarkViewController::popUpHistorySortMenu()
{
    if (!mHistoryOutlineViewDelegate || !mSortButton)
        return;
    // The history controller's own sort menu, its check marks brought up to date.
    mHistoryOutlineViewDelegate->updateSortMenuState();
    // The sort menu belongs to the history delegate and stays the same object, so one bridge is
    // enough. sync() carries the check marks, updated just before, over to the shown menu.
    if (!mHistorySortMenuBridge)
        mHistorySortMenuBridge = std::make_unique<MenuBridge>(mHistoryOutlineViewDelegate->sortMenu());
    mHistorySortMenuBridge->sync();
    mHistorySortMenuBridge->popup(mSortButton);
}

// False without a window or while it is not loaded, so window() is asked only when there is one.
bool BookmarkViewController::sheetAttached() const
{
    return mBrowserWindowController && mBrowserWindowController->isWindowLoaded() &&
           AddBookmarkDialogController::sheetOnWindow(mBrowserWindowController->window());
}

bool BookmarkViewController::respondsToAction(const std::string& a) const
{
    static const std::vector<std::string> actions = {
        "openBookmark:", "openBookmarkInNewTab:", "openBookmarkInNewWindow:", "openBookmarksInTabsInNewWindow:",
        "addBookmarkSeparator:", "addBookmarkFolder:", "deleteBookmarks:", "delete:", "arrange:", "revealBookmark:",
        "showBookmarkInfo:", "copy:", "paste:", "copyURLs:", "toggleIsDockMenu:", "toggleIsDockMenuFolder:",
        "deleteCollection:", "addCollection:", "quicksearchPopupChanged:", "getInfo:", "manageHistory:", "addBookmark:"};
    return std::find(actions.begin(), actions.end(), a) != actions.end();
}

void BookmarkViewController::performAction(const std::string& a, MenuItem& sender)
{
    // An alternate item is the variant of a menu item shown while a modifier is held. If that
    // modifier includes Shift, the open commands reverse the background preference.
    const bool shiftAlternate = sender.isAlternate() && (sender.keyEquivalentModifierMask() & EventModifierFlags::Shift);
    if (a == "openBookmark:")
        openBookmark(nullptr, 0);
    else if (a == "openBookmarkInNewTab:")
        openBookmarkInNewTab(nullptr, shiftAlternate);
    else if (a == "openBookmarkInNewWindow:")
        openBookmarkInNewWindow(nullptr, shiftAlternate);
    else if (a == "openBookmarksInTabsInNewWindow:")
        openBookmarksInTabsInNewWindow();
    else if (a == "addBookmarkSeparator:")
        addBookmarkSeparator();
    else if (a == "addBookmarkFolder:")
        addBookmarkFolder();
    else if (a == "deleteBookmarks:" || a == "delete:")
        deleteBookmarks();
    else if (a == "arrange:")
        arrange(sender.tag(), false);
    else if (a == "revealBookmark:")
        revealBookmark();
    else if (a == "showBookmarkInfo:" || a == "getInfo:")
        showBookmarkInfo();
    else if (a == "copy:")
        copy();
    else if (a == "paste:")
        paste();
    else if (a == "copyURLs:")
        copyURLs();
    else if (a == "toggleIsDockMenu:") {
        // The menu item must carry a BookmarkFolder here, as the cast does not check it. Null is
        // allowed and does nothing.
        if (auto* folder = static_cast<BookmarkFolder*>(sender.representedObject()))
            folder->toggleIsDockMenu();
    } else if (a == "toggleIsDockMenuFolder:")
        toggleIsDockMenuFolder();
    else if (a == "deleteCollection:")
        deleteCollection();
    else if (a == "addCollection:")
        addCollection();
    else if (a == "quicksearchPopupChanged:") {
        // The field is set first and the search run again after it, so results already shown
        // change to the new field. With an empty search text only the menu and the placeholder
        // change.
        setSearchFilterTag(int(sender.tag()));
        searchStringChanged();
    }
}

bool BookmarkViewController::validateActionBySelector(const std::string& a)
{
    // The history cannot be asked for while it is already on view.
    if (a == "manageHistory:")
        return !mHistoryShown;
    return true;
}

bool BookmarkViewController::validateToolbarItem(const std::string& action)
{
    return validateActionBySelector(action);
}

bool BookmarkViewController::validateMenuItem(MenuItem& item)
{
    const std::string& a = item.action();
    // The tests go from the widest to the narrowest: a sheet disables everything, then the history
    // turns off the items that only make sense for bookmarks, and only then do the collection and
    // the selection count.
    if (sheetAttached())
        return false;
    if (mHistoryShown)
        return !(a == "addBookmark:" || a == "addBookmarkFolder:" || a == "addBookmarkSeparator:" || a == "getInfo:" ||
                 a == "manageHistory:");
    // No collection at all counts like one that cannot be changed, so the pointer can be used
    // without a further check in the same expression.
    const bool smartOrRoot = !mActiveRootCollection || mActiveRootCollection->isRoot() || mActiveRootCollection->isSmartFolder();
    if (a == "addBookmarkSeparator:")
        return !smartOrRoot;
    if (a == "openBookmark:" || a == "openBookmarkInNewTab:" || a == "openBookmarkInNewWindow:" ||
        a == "deleteBookmarks:" || a == "showBookmarkInfo:")
        return haveSelectedRow();
    if (a == "getInfo:") {
        // This is the selected bookmark item and hides the menu item of the same name within the
        // block.
        auto item = selectedBookmarkItem();
        return item && !item->isSeparator();
    }
    if (a == "arrange:")
        return BookmarkViewRules::canArrange(selectedItems(), mActiveRootCollection.get());
    return true;
}

// ---- Drag and drop ----

namespace {
// Names the delayed call, so that autoExpandWhenHovered and collapseAutoExpandedFolders can cancel
// it without touching this object's other delayed calls.
constexpr const char* kAutoExpandKey = "autoExpandHoveredFolder";
constexpr double kAutoExpandDelay = 0.7;
} // namespace

void BookmarkViewController::installDragAndDrop()
{
    // Rows are dragged from the list widgets themselves (the row under the
    // pointer is picked), before the rows' own gestures see the press.
    BookmarkDragging::Source outlineSource;
    std::weak_ptr<bool> alive = mAlive;
    outlineSource.itemsAt = [this, alive](double x, double y) {
        return alive.expired() ? BookmarkItemList{} : outlineItemsToDrag(x, y);
    };
    // The outline's source goes through offerDelegateDragOperations, so it offers what the
    // delegate's mask allows. The collections source below keeps the copy, move and link set by
    // attachSource.
    mBookmarksOutlineView->offerDelegateDragOperations(BookmarkDragging::attachSource(
        GTK_WIDGET(mBookmarksOutlineView->columnView()), std::move(outlineSource), GTK_PHASE_CAPTURE));
    BookmarkDragging::Source collectionsSource;
    collectionsSource.itemsAt = [this, alive](double x, double y) {
        return alive.expired() ? BookmarkItemList{} : collectionsToDrag(x, y);
    };
    BookmarkDragging::attachSource(GTK_WIDGET(mContainersTableView->columnView()), std::move(collectionsSource),
                                   GTK_PHASE_CAPTURE);

    const auto actions = GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
    // Both lists mark where a drop goes: the outline with a line in the gap
    // between rows, the collections list also by highlighting a collection.
    mBookmarksOutlineView->marksDropsItself();
    mContainersTableView->marksDropsItself();
    // The outline: drops between rows.
    GtkDropTargetAsync* outlineDrop = gtk_drop_target_async_new(PasteboardBridge::newDropFormats(), actions);
    // Serves both entering and moving. The answer tells the desktop which action the drop would
    // have at this point, and 0 shows that it would be refused.
    auto outlineMotion = +[](GtkDropTargetAsync*, GdkDrop* d, double x, double y, gpointer self) -> GdkDragAction {
        auto* c = static_cast<BookmarkViewController*>(self);
        return BookmarkDragging::actionForOperation(c->judgeOutlineDrop(d, x, y), d);
    };
    mConnections.emplace_back(outlineDrop, g_signal_connect(outlineDrop, "drag-enter", G_CALLBACK(outlineMotion), this));
    mConnections.emplace_back(outlineDrop, g_signal_connect(outlineDrop, "drag-motion", G_CALLBACK(outlineMotion), this));
    mConnections.emplace_back(outlineDrop, g_signal_connect(outlineDrop, "drag-leave", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, gpointer self) {
        // mOutlineDropPoint is left alone here: judgeOutlineDrop resets it at the next motion, and
        // the drop handler uses it up.
        auto* c = static_cast<BookmarkViewController*>(self);
        c->mBookmarksOutlineView->setDropIndicator({});
        c->collapseAutoExpandedFolders();
    }), this));
    mConnections.emplace_back(outlineDrop, g_signal_connect(outlineDrop, "drop", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* d, double x, double y, gpointer self) -> gboolean {
        auto* c = static_cast<BookmarkViewController*>(self);
        // The point judged last (folders opened by hovering close before the data arrives).
        auto point = c->mOutlineDropPoint ? *c->mOutlineDropPoint : c->outlineDropPointAt(x, y);
        c->mOutlineDropPoint.reset();
        c->mBookmarksOutlineView->setDropIndicator({});
        c->collapseAutoExpandedFolders();
        // FALSE refuses the drop before any data is read. A negative index has to stop here as
        // well, because it is converted to size_t further down.
        if (!point.folder || point.childIndex < 0)
            return FALSE;
        const bool searchShown = c->mSearchResultArray.has_value();
        // The point and the search state are captured as they were when the button was released,
        // because the data arrives later. `c` can be used in the callback since readDrop calls it
        // only while mAlive is still true.
        BookmarkDragging::readDrop(d, c->mAlive, [c, point, searchShown](Pasteboard& pb, std::optional<unsigned> mask) {
            // Judged again with what the drop really holds.
            unsigned op = BookmarkViewRules::validateOutlineDrop(pb, mask, point.folder, point.childIndex, searchShown);
            // The history may have been opened while the data was on its way, and then there is no
            // outline on view to drop into.
            if (op == BookmarkDragOperation::None || c->mHistoryShown)
                return BookmarkDragOperation::None;
            return c->doDrop(pb, mask, point.folder, std::size_t(point.childIndex)) ? op : BookmarkDragOperation::None;
        });
        return TRUE;
    }), this));
    gtk_widget_add_controller(GTK_WIDGET(mBookmarksOutlineView->columnView()), GTK_EVENT_CONTROLLER(outlineDrop));

    // The collections list: onto a collection, or between collections (a new collection).
    GtkDropTargetAsync* listDrop = gtk_drop_target_async_new(PasteboardBridge::newDropFormats(), actions);
    auto listMotion = +[](GtkDropTargetAsync*, GdkDrop* d, double x, double y, gpointer self) -> GdkDragAction {
        auto* c = static_cast<BookmarkViewController*>(self);
        // The null pointers ask for a judgement and the drop mark only; the drop handler below
        // passes real ones to learn the target.
        return BookmarkDragging::actionForOperation(c->judgeCollectionsDrop(d, x, y, nullptr, nullptr), d);
    };
    mConnections.emplace_back(listDrop, g_signal_connect(listDrop, "drag-enter", G_CALLBACK(listMotion), this));
    mConnections.emplace_back(listDrop, g_signal_connect(listDrop, "drag-motion", G_CALLBACK(listMotion), this));
    mConnections.emplace_back(listDrop, g_signal_connect(listDrop, "drag-leave", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, gpointer self) {
        static_cast<BookmarkViewController*>(self)->mContainersTableView->setDropIndicator({});
    }), this));
    mConnections.emplace_back(listDrop, g_signal_connect(listDrop, "drop", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* d, double x, double y, gpointer self) -> gboolean {
        auto* c = static_cast<BookmarkViewController*>(self);
        c->mContainersTableView->setDropIndicator({});
        BookmarkFolderPtr folder;
        std::size_t index = 0;
        if (c->judgeCollectionsDrop(d, x, y, &folder, &index) == BookmarkDragOperation::None || !folder)
            return FALSE;
        // The place is worked out again from the same coordinates, because judgeCollectionsDrop
        // gives back only the folder and index, while the second validation needs the row and
        // whether the drop goes onto it.
        const long row = c->mContainersTableView->rowAtPoint(x, y);
        const auto at = BookmarkViewRules::collectionsDropPoint(row, c->mContainersTableView->numberOfRows(),
                                                                c->fractionOfRow(*c->mContainersTableView, row, y));
        BookmarkDragging::readDrop(d, c->mAlive, [c, folder, index, at](Pasteboard& pb, std::optional<unsigned> mask) {
            auto& m = BookmarkManager::sharedBookmarkManager();
            unsigned op = BookmarkViewRules::validateCollectionsDrop(pb, mask, at.row, at.onto, m);
            if (op == BookmarkDragOperation::None)
                return BookmarkDragOperation::None;
            return c->doDrop(pb, mask, folder, index) ? op : BookmarkDragOperation::None;
        });
        return TRUE;
    }), this));
    gtk_widget_add_controller(GTK_WIDGET(mContainersTableView->columnView()), GTK_EVENT_CONTROLLER(listDrop));
}

// Decides what a press in the outline would drag. The history, smart folders and a cell being
// edited give nothing, and neither does the empty space below the rows.
BookmarkItemList BookmarkViewController::outlineItemsToDrag(double x, double y)
{
    if (mHistoryShown || !mActiveRootCollection || mActiveRootCollection->isSmartFolder() ||
        mBookmarksOutlineView->isEditing())
        return {};
    const long row = mBookmarksOutlineView->rowAtPoint(x, y);
    if (row < 0)
        return {};
    auto rows = mBookmarksOutlineView->selectedRows();
    // A press on a selected row drags the whole selection, so several items can be moved at once.
    if (std::find(rows.begin(), rows.end(), row) != rows.end())
        return selectedItems();
    // A row outside the selection is dragged alone, and becomes the selection.
    mBookmarksOutlineView->selectRowExclusively(row);
    auto item = itemAtOutlineRow(row);
    return item ? BookmarkItemList{item} : BookmarkItemList{};
}

BookmarkItemList BookmarkViewController::collectionsToDrag(double x, double y)
{
    if (mContainersTableView->isEditing())
        return {};
    // Only user collections leave the list; the fixed ones stay.
    auto item = itemOf(mContainersTableView->objectAtRow(mContainersTableView->rowAtPoint(x, y)));
    auto& m = BookmarkManager::sharedBookmarkManager();
    if (!item || !item->isFolder() || !m.isUserCollection(static_cast<BookmarkFolder*>(item.get())))
        return {};
    return {item};
}

// Where a point lies within a row, from 0 at the top to just under 1 at the bottom. With the row's
// top at 40 and a height of 20, y = 55 gives 15 / 20 = 0.75. Without a row or a usable frame the
// answer is the middle, 0.5. The cap at 0.999 keeps the lower edge within this row.
double BookmarkViewController::fractionOfRow(ExtendedListViewWidget& list, long row, double y) const
{
    std::optional<Rect> frame = row >= 0 ? list.frameOfCell(0, row) : std::nullopt;
    if (!frame || frame->height() <= 0)
        return 0.5;
    return std::clamp((y - frame->minY()) / frame->height(), 0.0, 0.999);
}

// Turns a pointer position into a folder, a child index and a line to draw. Below the last row the
// item is null, and the rules then work from the active collection alone.
BookmarkViewRules::OutlineDropPoint BookmarkViewController::outlineDropPointAt(double x, double y)
{
    const long row = mBookmarksOutlineView->rowAtPoint(x, y);
    const bool expanded = row >= 0 && mBookmarksOutlineView->isExpanded(row);
    return BookmarkViewRules::outlineDropPoint(row >= 0 ? itemAtOutlineRow(row) : nullptr, expanded,
                                               fractionOfRow(*mBookmarksOutlineView, row, y), mActiveRootCollection);
}

// Judges a drop on the outline at each motion, marks its gap and remembers the point for the drop
// handler. The old point and mark are cleared first, so a refused position leaves neither behind.
unsigned BookmarkViewController::judgeOutlineDrop(GdkDrop* drop, double x, double y)
{
    mOutlineDropPoint.reset();
    mBookmarksOutlineView->setDropIndicator({});
    if (mHistoryShown || !mActiveRootCollection)
        return BookmarkDragOperation::None;
    const long row = mBookmarksOutlineView->rowAtPoint(x, y);
    // Runs before the drop is judged, so a closed folder also opens under the pointer when the
    // drop would be refused at its own row.
    autoExpandWhenHovered(row);
    auto pb = BookmarkDragging::pasteboardForJudging(drop);
    if (!pb)
        return BookmarkDragOperation::None;
    auto point = outlineDropPointAt(x, y);
    unsigned op = BookmarkViewRules::validateOutlineDrop(*pb, BookmarkDragging::sourceMaskOfDrop(drop), point.folder,
                                                         point.childIndex, mSearchResultArray.has_value());
    if (op == BookmarkDragOperation::None)
        return op;
    mOutlineDropPoint = point;
    // The gap the drop goes into: over the row or under it; below the last row without one.
    const long gap = row < 0 ? outlineRowCount() : row + (point.lineBelowRow ? 1 : 0);
    mBookmarksOutlineView->setDropIndicator(ListDropIndicator::gap(gap, point.lineLevel));
    return op;
}

unsigned BookmarkViewController::judgeCollectionsDrop(GdkDrop* drop, double x, double y, BookmarkFolderPtr* folder,
                                                      std::size_t* index)
{
    // Works in two modes. With null pointers it judges and draws the mark; with `folder` given it
    // leaves the mark alone and, if the drop is allowed, reports the target.
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto pb = BookmarkDragging::pasteboardForJudging(drop);
    if (!pb || !mBookmarkRoot)
        return BookmarkDragOperation::None;
    const long row = mContainersTableView->rowAtPoint(x, y);
    const auto at = BookmarkViewRules::collectionsDropPoint(row, mContainersTableView->numberOfRows(),
                                                            fractionOfRow(*mContainersTableView, row, y));
    unsigned op = BookmarkViewRules::validateCollectionsDrop(*pb, BookmarkDragging::sourceMaskOfDrop(drop), at.row,
                                                             at.onto, m);
    // While the drag moves (the drop itself asks for its target): the
    // collection it would go onto, or the gap it would go into.
    if (!folder)
        mContainersTableView->setDropIndicator(op == BookmarkDragOperation::None ? ListDropIndicator{}
                                               : at.onto ? ListDropIndicator::onto(at.row)
                                                         : ListDropIndicator::gap(at.row));
    if (op != BookmarkDragOperation::None && folder && index) {
        // Onto a collection means at its end: with 4 children the index is 4. Between collections
        // the target is the root itself, at the gap's row, so the items become collections of
        // their own.
        if (at.onto) {
            *folder = m.containerAtIndex(std::size_t(at.row));
            *index = *folder ? (*folder)->count() : 0;
        } else {
            *folder = m.bookmarkRoot();
            *index = std::size_t(at.row);
        }
    }
    return op;
}

void BookmarkViewController::autoExpandWhenHovered(long row)
{
    // A closed folder held under the pointer for a moment opens.
    BookmarkItemPtr item = row >= 0 && mBookmarksOutlineView->isExpandable(row) && !mBookmarksOutlineView->isExpanded(row)
                               ? itemAtOutlineRow(row) : nullptr;
    // While the pointer stays on the same folder the running delay is kept; restarting it at each
    // motion would mean that a trembling hand never opens the folder.
    if (item == mHoveredFolder)
        return;
    mHoveredFolder = item;
    // The pointer has moved to another row, so the delay for the previous folder ends here, even
    // if no new one starts.
    RunLoop::cancelPreviousPerformRequests(this, kAutoExpandKey);
    if (!item)
        return;
    RunLoop::performAfterDelay(this, kAutoExpandDelay, [this] {
        // The row is looked up again by item, since rows may have moved during the delay.
        for (long r = 0; mHoveredFolder && r < outlineRowCount(); ++r)
            if (itemAtOutlineRow(r) == mHoveredFolder) {
                if (!mBookmarksOutlineView->isExpanded(r)) {
                    mBookmarksOutlineView->expandRow(r, false);
                    // Only folders that this call opened are listed, so those the user had open
                    // before the drag are not closed after it.
                    mAutoExpandedFolders.push_back(mHoveredFolder);
                }
                break;
            }
        mHoveredFolder = nullptr;
    }, kAutoExpandKey);
}

// Goes backwards because a nested folder was opened after its parent; closing the parent first
// would take the inner row away, and it could not be found. The drop handler calls this before the
// data is read, so doDrop does not note these folders as open.
void BookmarkViewController::collapseAutoExpandedFolders()
{
    RunLoop::cancelPreviousPerformRequests(this, kAutoExpandKey);
    mHoveredFolder = nullptr;
    // Folders opened by hovering close again, the innermost first.
    for (auto it = mAutoExpandedFolders.rbegin(); it != mAutoExpandedFolders.rend(); ++it)
        for (long r = 0; r < outlineRowCount(); ++r)
            if (itemAtOutlineRow(r) == *it) {
                mBookmarksOutlineView->collapseRow(r, false);
                break;
            }
    mAutoExpandedFolders.clear();
}

// Places the dropped items in the folder and reports whether any arrived; the drop handlers turn
// false into None, which refuses the drop towards its source.
bool BookmarkViewController::doDrop(Pasteboard& pb, std::optional<unsigned> sourceMask, const BookmarkFolderPtr& folder,
                                    std::size_t index)
{
    if (!folder)
        return false;
    // Noted before the reloads are held back and the outline is refilled, so that the folders open
    // now are open again afterwards.
    captureExpandedStates();
    mBookmarkUpdatesDisabled = true;
    bool accepted = false;
    BookmarkItemList placed = BookmarkViewRules::doDrop(pb, sourceMask, folder, index, &accepted);
    mBookmarkUpdatesDisabled = false;
    reloadOutline();
    // Items dropped onto another collection are not selected, since revealing them would switch
    // the view to that collection.
    if (mBookmarkRoot && folder->parent() == mBookmarkRoot.get() && folder != mActiveRootCollection)
        mBookmarksOutlineView->deselectAll();
    else
        selectItems(placed);
    return accepted && !placed.empty();
}

} // namespace orvane
