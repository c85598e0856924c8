/*
 * Shows the browsing history as an outline of folders and pages, and handles its menus, sorting,
 * searching, dragging and deletion. A HistoryTree holds the items; small GObject list models each
 * wrap one level of it and make row objects on demand, and a folder gets its own child model when
 * the outline asks for its rows. The first historyViewMadeVisible(true) builds the tree and fills
 * the outline. Later tree notifications lead either to a full reload or to the replacement of one
 * folder row, after which the remembered open folders are opened again. Two flags steer this:
 * mUpdatesDisabled makes notifications be ignored, and mRestoring keeps rebuilds from being
 * recorded as folders opened or closed by the user.
 */
#include "browser/manager/ui/HistoryOutlineViewDelegate.h"

#include "browser/core/ui/BrowserWindowHost.h"
#include "location/HistoryDataSource.h"
#include "location/HistoryTree.h"
#include "location/SiteIconProvider.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ui/MenuBridge.h"
#include "platform/ui/PasteboardBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/StringExtras.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/ui/ExtendedListViewWidget.h"

#include <algorithm>

namespace orvane {

// ---- the row objects: one GObject per history item shown

struct OrvaneHistoryNode {
    // The parent instance must stay the first member, because GObject casts between the two
    // pointer types rely on a shared address.
    GObject parent;
    // Held by pointer because GObject allocates the struct as raw zeroed memory and runs no C++
    // constructors or destructors. Finalize deletes it.
    HistoryItemRef* item;
};
struct OrvaneHistoryNodeClass {
    GObjectClass parent;
};

G_DEFINE_TYPE(OrvaneHistoryNode, orvane_history_node, G_TYPE_OBJECT)

static void orvane_history_node_finalize(GObject* object)
{
    delete reinterpret_cast<OrvaneHistoryNode*>(object)->item;
    // Chaining up comes last, once this type's own field has been freed.
    G_OBJECT_CLASS(orvane_history_node_parent_class)->finalize(object);
}
static void orvane_history_node_class_init(OrvaneHistoryNodeClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = orvane_history_node_finalize;
}
static void orvane_history_node_init(OrvaneHistoryNode* node) { node->item = nullptr; }

// ---- the rows of one level, made when GTK asks for them

struct OrvaneHistoryChildren {
    GObject parent;
    // A plain pointer that does not keep the tree alive. It may be used only while `alive` has not
    // expired.
    orvane::HistoryTree* tree;
    orvane::HistoryItemRef* folder; // null item: the top level
    // Expires when the delegate's shared flag is destroyed. GTK can hold a model longer than the
    // delegate lives, so tree access in this model tests it first.
    std::weak_ptr<bool>* alive;
    // The row count last announced to GTK, not a live count of the tree. The cache must have
    // exactly this many slots whenever GTK can ask for a row.
    guint count;
    // One slot per row, null until that row is first asked for. A filled slot owns one reference
    // to its node.
    std::vector<GObject*>* cache;
};
struct OrvaneHistoryChildrenClass {
    GObjectClass parent;
};

// Declared ahead because the type macro below refers to it before its definition.
static void orvane_history_children_list_model_init(GListModelInterface* iface);
G_DEFINE_TYPE_WITH_CODE(OrvaneHistoryChildren, orvane_history_children, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, orvane_history_children_list_model_init))

static void dropCache(OrvaneHistoryChildren* self)
{
    // Gives up the cache's references and leaves it empty without touching count, so a caller that
    // goes on using the model must size the cache again before any row is requested.
    for (GObject* o : *self->cache)
        if (o)
            g_object_unref(o);
    self->cache->clear();
}

static void orvane_history_children_finalize(GObject* object)
{
    auto* self = reinterpret_cast<OrvaneHistoryChildren*>(object);
    dropCache(self);
    delete self->cache;
    delete self->folder;
    delete self->alive;
    G_OBJECT_CLASS(orvane_history_children_parent_class)->finalize(object);
}
static void orvane_history_children_class_init(OrvaneHistoryChildrenClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = orvane_history_children_finalize;
}
static void orvane_history_children_init(OrvaneHistoryChildren* self)
{
    // The C++ members are created here with new, so that finalize can delete them whether or not
    // newChildrenModel has filled them in.
    self->tree = nullptr;
    self->folder = new orvane::HistoryItemRef();
    self->alive = new std::weak_ptr<bool>();
    self->count = 0;
    self->cache = new std::vector<GObject*>();
}
static GType childrenItemType(GListModel*) { return orvane_history_node_get_type(); }
static guint childrenCount(GListModel* model) { return reinterpret_cast<OrvaneHistoryChildren*>(model)->count; }
static gpointer childrenItem(GListModel* model, guint position);
static void orvane_history_children_list_model_init(GListModelInterface* iface)
{
    iface->get_item_type = childrenItemType;
    iface->get_n_items = childrenCount;
    iface->get_item = childrenItem;
}

namespace {

// Returns a node with one reference that belongs to the caller. The node holds its own
// HistoryItemRef, so the item outlives its removal from the tree for as long as the row object
// exists.
GObject* newNode(const HistoryItemRef& item)
{
    auto* node = static_cast<OrvaneHistoryNode*>(g_object_new(orvane_history_node_get_type(), nullptr));
    node->item = new HistoryItemRef(item);
    return G_OBJECT(node);
}

} // namespace

static gpointer childrenItem(GListModel* model, guint position)
{
    auto* self = reinterpret_cast<OrvaneHistoryChildren*>(model);
    // GListModel marks the end of a list by returning null for a position past it.
    if (position >= self->count)
        return nullptr;
    // A reference into the cache, so that assigning to slot below also stores the new node for the
    // next request.
    GObject*& slot = (*self->cache)[position];
    if (!slot) {
        HistoryItemRef child;
        // When the delegate is gone the child stays null. The row then still gets a node, and
        // nodeItem and itemForObject give null for it.
        if (!self->alive->expired() && self->tree)
            child = self->tree->childOfItem(position, self->folder->get());
        slot = newNode(child);
    }
    // get_item hands its caller a reference of its own; the cache keeps the one it already has.
    return g_object_ref(slot);
}

namespace {

// The new model has a count of 0 and shows nothing until resetChildrenModel runs. The caller owns
// the returned reference.
GListModel* newChildrenModel(HistoryTree& tree, const HistoryItemRef& folder, const std::shared_ptr<bool>& alive)
{
    auto* self = static_cast<OrvaneHistoryChildren*>(g_object_new(orvane_history_children_get_type(), nullptr));
    self->tree = &tree;
    *self->folder = folder;
    *self->alive = alive;
    return G_LIST_MODEL(self);
}

// The row at `position` is made anew (its text and its children).
void replaceRow(GListModel* model, guint position)
{
    auto* self = reinterpret_cast<OrvaneHistoryChildren*>(model);
    // The model's count can differ from the tree's, so a position it has not announced is ignored.
    if (position >= self->count)
        return;
    GObject*& slot = (*self->cache)[position];
    if (slot)
        g_object_unref(slot);
    // The slot must be empty before the change is announced, because GTK may ask for the row
    // during the signal and would otherwise get the freed node.
    slot = nullptr;
    // One row out and one row in at the same place: the count stays as it was, and listeners drop
    // what they had built for the old row.
    g_list_model_items_changed(model, position, 1, 1);
}

// Counts the level again and forgets the rows made so far.
void resetChildrenModel(GListModel* model)
{
    auto* self = reinterpret_cast<OrvaneHistoryChildren*>(model);
    // Kept because the signal below needs the number of rows that listeners still believe in.
    const guint old = self->count;
    dropCache(self);
    // A null folder item makes the tree count its top level. Without a live delegate or a tree the
    // level becomes empty.
    self->count = self->alive->expired() || !self->tree ? 0 : guint(self->tree->numberOfChildrenOfItem(self->folder->get()));
    self->cache->assign(self->count, nullptr);
    // Sent last, since listeners read the model at once and must find the new count and slots.
    // Going from 3 rows to 5 is announced as 3 removed and 5 added at position 0.
    g_list_model_items_changed(model, 0, old, self->count);
}

// Gives a borrowed pointer, valid only while the node lives. Null, objects of another type and
// nodes without an item all give null, so callers need a single test.
const HistoryItem* nodeItem(GObject* object)
{
    if (!object || !G_TYPE_CHECK_INSTANCE_TYPE(object, orvane_history_node_get_type()))
        return nullptr;
    return reinterpret_cast<OrvaneHistoryNode*>(object)->item->get();
}

// The folder icon of the desktop's theme, looked up once.
GdkPaintable* folderIcon()
{
    // The static keeps the looked-up reference for the whole run, so callers borrow the pointer
    // and must not release it.
    static GdkPaintable* icon = [] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return static_cast<GdkPaintable*>(nullptr);
        return GDK_PAINTABLE(gtk_icon_theme_lookup_icon(gtk_icon_theme_get_for_display(display), "folder", nullptr, 16, 1,
                                                        GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0)));
    }();
    return icon;
}

// Reads the keyboard's state at the moment of the call, since the double-click action passes no
// event along. A missing display, seat or keyboard counts as the key not being held.
bool commandHeld()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    return keyboard && (gdk_device_get_modifier_state(keyboard) & GDK_CONTROL_MASK);
}

// The instance is tested first, and with no preference manager the answer is false, which makes
// openHistoryItem choose windows over tabs.
bool openTabsForMiddleClick()
{
    return PreferenceManager::sharedInstanceDontCreate() &&
           PreferenceManager::sharedInstance().getBooleanPref(kParunPrefOpenTabsForMiddleClick);
}

} // namespace

// Builds from the inside out: the root model before the outline that shows it, the sort menu
// before its bridge, the bridge before the popover, and the tree observer last, because its
// callback uses all of them.
HistoryOutlineViewDelegate::HistoryOutlineViewDelegate(HistoryTree& tree, std::function<void()> resetSearchField)
    : mTree(tree)
    , mResetSearchField(std::move(resetSearchField))
{
    mRootStore = adoptGRef(newChildrenModel(mTree, nullptr, mAlive));
    std::weak_ptr<bool> alive = mAlive;
    // The outline receives its own reference to the root model, and mRootStore keeps another for
    // later reloads.
    mOutline = std::make_unique<ExtendedListViewWidget>(
        ExtendedListViewWidget::Kind::Outline, G_LIST_MODEL(g_object_ref(mRootStore.get())),
        [this, alive](GObject* object) -> GListModel* {
            if (alive.expired())
                return nullptr;
            const HistoryItem* item = nodeItem(object);
            // A null model marks a row as having nothing to open, which is the case for pages.
            return item && item->isCategory() ? childrenModel(item) : nullptr;
        });
    auto text = [this](const char* column) {
        // Captures the bare character pointer, which is sound because the column names passed in
        // are string literals that live for the whole run.
        return [this, column](GObject* object) -> std::string {
            const HistoryItem* item = nodeItem(object);
            return item ? textForColumn(column, *item) : std::string();
        };
    };
    mOutline->addColumn({"title", localizedString("HistoryColumnTitle"), text("title"),
                         [this, alive](GObject* object) -> GdkPaintable* {
                             const HistoryItem* item = nodeItem(object);
                             if (!item || alive.expired())
                                 return nullptr;
                             // The test must come before the cast below, because only site items
                             // are HistorySiteItem objects.
                             if (item->isSiteItem()) {
                                 // Pages scrolled into view fetch their cached icons once.
                                 auto* page = static_cast<HistorySiteItem*>(const_cast<HistoryItem*>(item));
                                 return page->iconAllowingLoad(true) ? iconForPage(page->url()) : nullptr;
                             }
                             return folderIcon();
                         },
                         false});
    // Addresses are cut in their middle, dates at their end.
    mOutline->addColumn({"url", localizedString("HistoryColumnAddress"), text("url"), {}, false, kTruncateAtMiddle});
    mOutline->addColumn({"first_visit", localizedString("HistoryColumnFirstVisit"), text("first_visit"), {}, false, kTruncateAtEnd});
    mOutline->addColumn({"last_visit", localizedString("HistoryColumnLastVisit"), text("last_visit"), {}, false, kTruncateAtEnd});
    mOutline->setDoubleAction([this] { openHistoryItem(); });
    // Pages are dragged as links: to the bookmark bar, the tab strip, other programs.
    mOutline->addDragSource([this, alive](double x, double y) -> GdkContentProvider* {
        return alive.expired() ? nullptr : contentForDragAt(x, y);
    });
    // Folders come first at the top level: without one there (no grouping, a
    // search) the pages are shown as a plain list.
    mOutline->setTopLevelCanExpand([this] {
        // The destructor clears the flag before it takes the outline apart, so a question asked
        // during teardown gets false without reaching the tree.
        if (!*mAlive || mTree.numberOfChildrenOfItem(nullptr) == 0)
            return false;
        HistoryItemRef first = mTree.childOfItem(0, nullptr);
        return first && first->isCategory();
    });

    ExtendedOutlineView& outline = *mOutline->outline();
    outline.setAllowsEditing(false);
    outline.setDeleteAction([this] { deleteHistoryItems(); });
    ExtendedOutlineView::Delegate d;
    d.contextMenuForItems = [this](const std::vector<ExtendedOutlineView::Item>& items) -> std::shared_ptr<Menu> {
        std::vector<HistoryItemRef> refs;
        // The outline hands over untyped row pointers. Those without a history item behind them
        // are left out, so the menu code can use the refs without null tests.
        for (auto* i : items)
            if (HistoryItemRef r = itemForObject(G_OBJECT(const_cast<void*>(i))))
                refs.push_back(r);
        return contextMenuForItems(refs);
    };
    d.draggingSourceOperationMaskForLocal = HistoryViewRules::draggingSourceOperationMask;
    d.copy = [this] { copyURLs(); };
    d.deleteItems = [this] { deleteHistoryItems(); };
    outline.setDelegate(std::move(d));
    ExtendedOutlineView::DataSource ds;
    // Of the columns added above, the title alone was given an icon function.
    ds.columnHasIcon = [](const std::string& column) { return column == "title"; };
    ds.setSortColumnIdentifier = [this](const std::optional<std::string>& column) {
        // Setting the current column again costs no reload, and a missing column leaves the tree's
        // order alone. The menu is updated in either case.
        if (column && *column != mTree.sortColumnIdentifier()) {
            mTree.setSortColumnIdentifier(*column);
            reloadData();
        }
        updateSortMenuState();
    };
    ds.setSortDescending = [this](bool descending) {
        if (descending != mTree.sortDescending()) {
            mTree.setSortDescending(descending);
            reloadData();
        }
        updateSortMenuState();
    };
    outline.setDataSource(std::move(ds));

    mHistorySortMenu = HistoryViewRules::makeSortMenu(this);
    mSortMenuBridge = std::make_unique<MenuBridge>(*mHistorySortMenu);

    mHostView = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A new GTK widget has a floating reference. Sinking it makes the delegate an owner, so the
    // view survives being taken out of a parent; the destructor gives this reference back.
    g_object_ref_sink(mHostView);
    gtk_widget_set_name(mHostView, "history-view");
    gtk_widget_set_hexpand(mHostView, TRUE);
    gtk_widget_set_vexpand(mHostView, TRUE);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* viewButton = gtk_menu_button_new();
    gtk_widget_set_name(viewButton, "history-view-menu");
    gtk_menu_button_set_label(GTK_MENU_BUTTON(viewButton), localizedString("HistoryViewMenuButton").c_str());
    GtkWidget* popover = gtk_popover_menu_new_from_model(mSortMenuBridge->model());
    // The menu model names its actions with this prefix. Without the group inserted on the
    // popover, the items would find no action and stay disabled.
    gtk_widget_insert_action_group(popover, mSortMenuBridge->actionPrefix().c_str(), mSortMenuBridge->actionGroup());
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(viewButton), popover);
    gtk_box_append(GTK_BOX(bar), viewButton);
    gtk_box_append(GTK_BOX(mHostView), bar);
    gtk_box_append(GTK_BOX(mHostView), mOutline->widget());

    // Limited to notifications sent by this tree.
    mTreeObserver = NotificationObserver(kHistoryTreeChangedNotification, &mTree,
                                         [this](const Notification& n) { historyChanged(n); });
}

// The order here matters: the state is saved first, then the sources of callbacks are cut off, and
// the widgets go afterwards.
HistoryOutlineViewDelegate::~HistoryOutlineViewDelegate()
{
    *mAlive = false;
    // Must run before the outline is destroyed, so that what is saved is the state the user left
    // and nothing that teardown could change.
    saveExpandedStateDictionary();
    mTreeObserver.reset();
    // The models' weak callbacks can still run while the outline is reset, since the alive flag
    // has not expired yet. With the map empty they find no entry and record no folder as closed.
    mChildStores.clear();
    mOutline.reset();
    mSortMenuBridge.reset();
    g_object_unref(mHostView);
}

GtkWidget* HistoryOutlineViewDelegate::outlineWidget() const { return GTK_WIDGET(mOutline->columnView()); }

void HistoryOutlineViewDelegate::fillStore(GListModel* model, const HistoryItem*)
{
    resetChildrenModel(model);
}

namespace {
// Data for a C callback that cannot capture anything. `self` is a plain pointer and may be used
// only after `alive` has been tested.
struct StoreWatch {
    HistoryOutlineViewDelegate* self;
    const HistoryItem* folder;
    std::weak_ptr<bool> alive;
};
} // namespace

// Makes the model for a folder's rows and records the folder as open, unless a rebuild is what
// caused the call. The returned reference goes to the outline.
GListModel* HistoryOutlineViewDelegate::childrenModel(const HistoryItem* folder)
{
    GListModel* store = newChildrenModel(mTree, const_cast<HistoryItem*>(folder)->shared_from_this(), mAlive);
    fillStore(store, folder);
    // A lookup entry, not an owner: if the map kept the model alive, the callback below would not
    // run when the row collapses.
    mChildStores[folder] = store;
    if (!mRestoring)
        mExpandedStates.setExpanded(folder->identifier(), true);
    // The model goes when its row collapses (or leaves the outline).
    auto* watch = new StoreWatch{this, folder, mAlive};
    // The leading plus turns the captureless lambda into the plain function pointer GLib expects.
    // The callback runs once, when the model is disposed of, and the unique_ptr then frees the
    // watch.
    g_object_weak_ref(G_OBJECT(store), +[](gpointer data, GObject* gone) {
        std::unique_ptr<StoreWatch> w(static_cast<StoreWatch*>(data));
        if (w->alive.expired())
            return;
        auto it = w->self->mChildStores.find(w->folder);
        // A newer model for the same folder may already have taken the entry. The passing of the
        // old one must then neither remove that entry nor mark the folder as closed.
        if (it == w->self->mChildStores.end() || G_OBJECT(it->second) != gone)
            return;
        w->self->mChildStores.erase(it);
        // The folder is still valid here, because weak callbacks run at dispose and the model
        // drops its own reference to the folder later, in finalize.
        if (!w->self->mRestoring)
            w->self->mExpandedStates.setExpanded(w->folder->identifier(), false);
    }, watch);
    return store;
}

// Works like nodeItem but returns a counted reference, so the caller can keep the item while the
// tree is rebuilt or the row goes away.
HistoryItemRef HistoryOutlineViewDelegate::itemForObject(GObject* object) const
{
    if (!object || !G_TYPE_CHECK_INSTANCE_TYPE(object, orvane_history_node_get_type()))
        return nullptr;
    return *reinterpret_cast<OrvaneHistoryNode*>(object)->item;
}

// Visit dates go through the date formatter; in the other columns integers become decimal text,
// strings pass unchanged, and a value of another kind gives an empty cell.
std::string HistoryOutlineViewDelegate::textForColumn(const std::string& column, const HistoryItem& item) const
{
    Value v = mTree.objectValueForColumn(column, &item);
    if (column == "first_visit" || column == "last_visit")
        return mDateFormatter.stringForObjectValue(v);
    if (v.isInteger())
        return std::to_string(v.asInteger());
    return v.isString() ? v.asString() : std::string();
}

// Hiding only stops the handling of notifications. No change is lost by that, because showing the
// view again always ends in a full reload.
void HistoryOutlineViewDelegate::historyViewMadeVisible(bool visible)
{
    if (!visible) {
        mUpdatesDisabled = true;
        return;
    }
    if (!mHistoryLoaded) {
        // A new grouping builds the tree itself: it is built once either way.
        // The outline is filled once, below, not again for the tree's news.
        Value view = UserDefaults::standard().objectForKey(HistoryViewRules::kHistoryViewDefaultsKey);
        mUpdatesDisabled = true;
        if (view.isString() && view.asString() != mTree.historyView())
            mTree.setHistoryView(view.asString());
        else
            mTree.buildTree();
        ExtendedOutlineView& outline = *mOutline->outline();
        // A sort column the outline already has is kept. Otherwise the latest visits come first.
        if (!outline.sortColumnIdentifier()) {
            outline.setSortColumnIdentifier(std::string("last_visit"));
            outline.setSortDescending(true);
        }
        mHistoryLoaded = true;
    }
    mUpdatesDisabled = false;
    reloadData();
    updateSortMenuState();
}

// Recounts the top level and opens the remembered folders again. Clearing the map under mRestoring
// means the old child models vanish without their folders being recorded as closed.
void HistoryOutlineViewDelegate::reloadData()
{
    ++mReloadCount;
    mRestoring = true;
    mChildStores.clear();
    fillStore(mRootStore.get(), nullptr);
    mRestoring = false;
    restoreFolderExpandedStates();
}

void HistoryOutlineViewDelegate::restoreFolderExpandedStates()
{
    // Folders sit at the top level, before any page: walk them by the tree,
    // counting the rows an open folder shows, so that a long list of pages is
    // not visited row by row.
    mRestoring = true;
    const std::size_t top = mTree.numberOfChildrenOfItem(nullptr);
    long row = 0;
    // The number of rows is read anew on each pass, because expanding a folder in the body makes
    // the outline longer.
    for (std::size_t i = 0; i < top && row < mOutline->numberOfRows(); ++i) {
        HistoryItemRef item = mTree.childOfItem(i, nullptr);
        // Ends the walk at the first page. For a flat list that is already the first item, so just
        // one row is looked at.
        if (!item || !item->isCategory())
            break;
        if (mExpandedStates.isExpanded(item->identifier()))
            mOutline->expandRow(row, false);
        else if (mOutline->isExpanded(row))
            mOutline->collapseRow(row, false);
        // Moves to the next folder's row. With folder A at row 0, open and holding 3 pages, the
        // next folder B is at 0 + 1 + 3 = 4; if B is closed, the one after it is at 5.
        row += 1 + (mOutline->isExpanded(row) ? long(mTree.numberOfChildrenOfItem(item.get())) : 0);
    }
    mRestoring = false;
}

// Only records the state; the outline follows the next time restoreFolderExpandedStates runs.
void HistoryOutlineViewDelegate::setStateOfItem(const HistoryItem& item, bool expanded)
{
    mExpandedStates.setExpanded(item.identifier(), expanded);
}

// Textures are stored by icon reference, not by page address, so pages that share an icon share
// one texture. The map owns it and the caller gets a borrowed pointer.
GdkPaintable* HistoryOutlineViewDelegate::iconForPage(const std::string& url)
{
    std::optional<std::string> reference = SiteIconProvider::sharedFavoriteIconProvider().favoriteIconForPage(url);
    if (!reference || reference->empty())
        return nullptr;
    auto it = mIcons.find(*reference);
    if (it == mIcons.end())
        it = mIcons.emplace(*reference, SiteIconTextures::paintableForReference(*reference)).first;
    return it->second.get();
}

void HistoryOutlineViewDelegate::historyChanged(const Notification& n)
{
    // Whoever sets this flag reloads after clearing it, so a skipped notification needs no record.
    if (mUpdatesDisabled)
        return;
    HistoryItem* changed = HistoryTree::changeRootInNotification(n);
    // These cases cannot be narrowed to one folder row: no item is named, the top level itself
    // changed, or the rows are search results.
    if (!changed || changed == mTree.rootItem() || mTree.isSearchActive()) {
        reloadData();
        return;
    }
    const bool children = n.userInfo.get(kHistoryTreeChangedChildrenKey).asBool();
    if (!children)
        return; // a page's icon: its row redraws when it is next bound
    // The folder's row (its count) and its pages are shown anew: the row is
    // replaced in place, and opened again when it was open.
    GListModel* root = mRootStore.get();
    const guint shown = g_list_model_get_n_items(root);
    // Both limits are needed, because the model still has its old count while the tree may already
    // have gained or lost folders.
    for (guint i = 0; i < shown && i < mTree.numberOfChildrenOfItem(nullptr); ++i) {
        if (mTree.childOfItem(i, nullptr).get() != changed)
            continue;
        mRestoring = true;
        // Removed before the row is replaced, so that the old child model's callback finds no
        // entry. The folder stays recorded as open and is opened again below.
        mChildStores.erase(changed);
        replaceRow(root, i);
        mRestoring = false;
        restoreFolderExpandedStates();
        return;
    }
    // Reached when the changed item is not among the shown top-level rows, for example a folder
    // that has just been added past the old count.
    reloadData();
}

// Reads the state from the tree, then syncs the bridge, since the popover shows the bridge's model
// and not the Menu object itself.
void HistoryOutlineViewDelegate::updateSortMenuState()
{
    HistoryViewRules::updateSortMenuState(*mHistorySortMenu, mTree.historyView(), mTree.sortColumnIdentifier(),
                                          mTree.sortDescending());
    mSortMenuBridge->sync();
}

void HistoryOutlineViewDelegate::saveViewToPrefs()
{
    UserDefaults::standard().setString(HistoryViewRules::kHistoryViewDefaultsKey, mTree.historyView());
}

void HistoryOutlineViewDelegate::searchFor(const std::string& text, int fieldTag)
{
    mTree.searchFor(text, fieldTag);
    reloadData();
}

// The field is reset through a callback that may be unset. The tree must drop its search before
// the reload, or the old results would be counted again.
void HistoryOutlineViewDelegate::clearSearchResults()
{
    if (mResetSearchField)
        mResetSearchField();
    mTree.clearSearchResults();
    reloadData();
}

HistoryItemRef HistoryOutlineViewDelegate::itemAtRow(long row) const
{
    return itemForObject(mOutline->objectAtRow(row));
}

// The refs keep the items alive while callers change the tree, which deletion depends on. Rows
// without an item are skipped, so no entry is null.
std::vector<HistoryItemRef> HistoryOutlineViewDelegate::selectedItems() const
{
    std::vector<HistoryItemRef> out;
    for (long row : mOutline->selectedRows())
        if (HistoryItemRef item = itemForObject(mOutline->objectAtRow(row)))
            out.push_back(item);
    return out;
}

bool HistoryOutlineViewDelegate::anyHistorySiteItemsSelected() const
{
    for (const auto& item : selectedItems())
        if (item->isSiteItem())
            return true;
    return false;
}

// Selected folders are passed over and do not stand for the pages inside them.
std::vector<std::string> HistoryOutlineViewDelegate::selectedPageURLs() const
{
    std::vector<std::string> urls;
    for (const auto& item : selectedItems())
        if (item->isSiteItem())
            urls.push_back(item->url());
    return urls;
}

// A single selected folder is opened or closed, which works without a browser window. In any other
// selection the folders are ignored and the pages are loaded.
void HistoryOutlineViewDelegate::openHistoryItem()
{
    auto rows = mOutline->selectedRows();
    if (rows.empty())
        return;
    if (rows.size() == 1) {
        HistoryItemRef item = itemForObject(mOutline->objectAtRow(rows[0]));
        if (item && item->isCategory()) {
            if (mOutline->isExpanded(rows[0]))
                mOutline->collapseRow(rows[0], false);
            else
                mOutline->expandRow(rows[0], false);
            return;
        }
    }
    if (!mBrowserWindowController)
        return;
    const bool tabs = openTabsForMiddleClick();
    const bool background = BrowserWindowHost::shouldLoadInBackgroundForDestination(tabs ? 1 : 0);
    // Read once before the loop, so that letting go of Control midway cannot send some pages to
    // tabs and the rest elsewhere.
    const bool command = commandHeld();
    for (const std::string& url : selectedPageURLs()) {
        if (!command)
            mBrowserWindowController->loadURL(url, std::nullopt, true, false);
        else if (tabs)
            mBrowserWindowController->openNewTabWithURL(url, std::nullopt, background, false, true);
        else
            mBrowserWindowController->openNewWindowWithURL(url, std::nullopt, background, false);
    }
}

void HistoryOutlineViewDelegate::openHistoryItemInNewWindow(const MenuItem* sender)
{
    if (!mBrowserWindowController)
        return;
    const bool background = BrowserWindowHost::shouldLoadInBackgroundForDestination(0, sender);
    for (const std::string& url : selectedPageURLs())
        mBrowserWindowController->openNewWindowWithURL(url, std::nullopt, background, false);
}

void HistoryOutlineViewDelegate::openHistoryItemInNewTab(const MenuItem* sender)
{
    if (!mBrowserWindowController)
        return;
    const bool background = BrowserWindowHost::shouldLoadInBackgroundForDestination(1, sender);
    for (const std::string& url : selectedPageURLs())
        mBrowserWindowController->openNewTabWithURL(url, std::nullopt, background, false, true);
}

void HistoryOutlineViewDelegate::openHistoryItemsInTabsInNewWindow(const MenuItem* sender)
{
    const std::vector<std::string> urls = selectedPageURLs();
    // The test for an empty list must come before urls[0] is read below.
    if (urls.empty() || !mBrowserWindowController)
        return;
    const bool background = BrowserWindowHost::shouldLoadInBackgroundForDestination(0, sender);
    // The first page makes the window, the others become its tabs.
    BrowserWindowHost* window = mBrowserWindowController->openNewWindowWithURL(urls[0], std::nullopt, background, false);
    if (window && urls.size() > 1)
        window->openURLArray(std::vector<std::string>(urls.begin() + 1, urls.end()), 0, false);
}

void HistoryOutlineViewDelegate::copyURLs()
{
    copyHistoryURLs(selectedItems(), *Pasteboard::generalPasteboard());
}

// Puts the addresses of pages on the pasteboard and skips folders. The types are declared even
// when there are no pages.
void HistoryOutlineViewDelegate::copyHistoryURLs(const std::vector<HistoryItemRef>& items, Pasteboard& pasteboard)
{
    std::vector<std::string> urls;
    for (const auto& item : items)
        if (item->isSiteItem())
            urls.push_back(item->url());
    pasteboard.declareTypes({"CorePasteboardFlavorType 0x75726C20"}, this);
    PasteboardLinks::setURLs(pasteboard, urls, std::nullopt);
}

// Returning null means that no drag starts: during editing, where there is no row, or when the
// tree writes nothing for the selection.
GdkContentProvider* HistoryOutlineViewDelegate::contentForDragAt(double x, double y)
{
    if (mOutline->isEditing())
        return nullptr;
    const long row = mOutline->rowAtPoint(x, y);
    if (row < 0)
        return nullptr;
    // A row outside the selection is dragged alone, and becomes the selection.
    std::vector<long> rows = mOutline->selectedRows();
    // Must happen before selectedItems() is called below, since the dragged content is taken from
    // the selection and not from the row.
    if (std::find(rows.begin(), rows.end(), row) == rows.end())
        mOutline->selectRowExclusively(row);
    // A temporary pasteboard leaves the user's copied content untouched. It is released only after
    // the content provider has been made from its items.
    auto pasteboard = Pasteboard::pasteboardWithUniqueName();
    GdkContentProvider* content = nullptr;
    if (HistoryTree::writeDraggedItems(selectedItems(), *pasteboard))
        content = PasteboardBridge::newContentProviderForItems(pasteboard->pasteboardItems());
    pasteboard->releaseGlobally();
    return content;
}

// Walks down to the pages and removes each from its data source; a page without one is passed
// over. Folders are not removed here themselves.
void HistoryOutlineViewDelegate::recursiveDeleteItem(const HistoryItemRef& item)
{
    if (item->isSiteItem()) {
        if (HistoryDataSource* list = item->dataSource())
            list->removeItem(static_cast<const HistorySiteItem&>(*item));
        return;
    }
    if (const auto* children = item->children()) {
        // A copy, because removing a page can change the folder's child list during the loop. Its
        // refs also keep the children alive until they have been handled.
        const std::vector<HistoryItemRef> copy = *children;
        for (const auto& child : copy)
            recursiveDeleteItem(child);
    }
}

void HistoryOutlineViewDelegate::deleteHistoryItems()
{
    const std::vector<HistoryItemRef> items = selectedItems();
    if (items.empty())
        return;
    // Each removal may send a notification. Ignoring them replaces one reload per page with the
    // single reload at the end.
    mUpdatesDisabled = true;
    for (const auto& item : items)
        recursiveDeleteItem(item);
    if (items.size() > 1)
        mOutline->deselectAll();
    mUpdatesDisabled = false;
    reloadData();
}

// The search is cleared first, so the new grouping applies to the whole history. The reload inside
// that call comes before the switch; the rows of the new grouping follow from the tree's change
// notification.
void HistoryOutlineViewDelegate::setGrouping(const std::string& grouping)
{
    clearSearchResults();
    mTree.setHistoryView(grouping);
    updateSortMenuState();
    // Stored so that historyViewMadeVisible can bring the same grouping back when it first builds
    // the tree.
    saveViewToPrefs();
}

// Goes through the outline rather than straight to the tree, so the outline's own sort column and
// the tree's order stay in step. The data source callback passes the change on.
void HistoryOutlineViewDelegate::sortBy(const std::string& column)
{
    mOutline->outline()->setSortColumnIdentifier(column);
    updateSortMenuState();
}

void HistoryOutlineViewDelegate::setSortDescending(bool descending)
{
    mOutline->outline()->setSortDescending(descending);
    updateSortMenuState();
}

// The menu depends on the number of pages alone: two pages and a folder give a count of 2, and a
// selection of folders gives 0.
std::shared_ptr<Menu> HistoryOutlineViewDelegate::contextMenuForItems(const std::vector<HistoryItemRef>& items)
{
    int pages = 0;
    for (const auto& item : items)
        if (item->isSiteItem())
            ++pages;
    return HistoryViewRules::contextMenuForPageCount(pages, this);
}

// Must be kept in step with the branches of performAction, so that an action accepted here is also
// carried out there.
bool HistoryOutlineViewDelegate::respondsToAction(const std::string& a) const
{
    return HistoryViewRules::needsSelectedPage(a) || a == "groupByDate:" || a == "groupBySite:" ||
           a == "setNoGrouping:" || a == "sortBy:" || a == "sortAscending:" || a == "sortDescending:";
}

// Maps action names to methods, and a name that matches no branch does nothing. For "sortBy:" the
// column comes from the sender's tag, once the mask that marks sort items has been taken off.
void HistoryOutlineViewDelegate::performAction(const std::string& a, MenuItem& sender)
{
    if (a == "openHistoryItem:")
        openHistoryItem();
    else if (a == "openHistoryItemInNewWindow:")
        openHistoryItemInNewWindow(&sender);
    else if (a == "openHistoryItemInNewTab:")
        openHistoryItemInNewTab(&sender);
    else if (a == "openHistoryItemsInTabsInNewWindow:")
        openHistoryItemsInTabsInNewWindow(&sender);
    else if (a == "copyURLs:")
        copyURLs();
    else if (a == "deleteHistoryItems:")
        deleteHistoryItems();
    else if (a == "groupByDate:")
        setGrouping(kHistoryViewByDate);
    else if (a == "groupBySite:")
        setGrouping(kHistoryViewBySite);
    else if (a == "setNoGrouping:")
        setGrouping(kHistoryViewFlat);
    else if (a == "sortBy:")
        sortBy(HistoryViewRules::sortColumnIdentifierForTag(MenuItemExtras::tagRemovingMask(sender, HistoryViewRules::kSortColumnMask)));
    else if (a == "sortAscending:")
        setSortDescending(false);
    else if (a == "sortDescending:")
        setSortDescending(true);
}

bool HistoryOutlineViewDelegate::validateMenuItem(MenuItem& item)
{
    // An unset mSheetAttached function counts as no sheet being attached.
    return HistoryViewRules::validateAction(item.action(), mSheetAttached && mSheetAttached(),
                                            anyHistorySiteItemsSelected());
}

} // namespace orvane
