/*
 * Keeps a row of buttons matching the children of the toolbar folder and turns clicks, menu
 * choices and drops on them into bookmark actions. The tree leads: adding, deleting or dropping
 * changes bookmarks, and the notifications that follow add, remove or refresh buttons and lay them
 * out again. Buttons reach the window through their bar, and each owns the menu it shows. A drag
 * in progress is shared by all bars through one global pointer. Delayed and asynchronous work is
 * guarded by the alive flags or cancelled in the destructor.
 */
#include "browser/bookmarkbar/ui/BookmarkToolbar.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkViewRules.h"
#include "bookmarks/ui/BookmarkInfoController.h"
#include "browser/manager/ui/BookmarkDragging.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/core/ui/BrowserWindowHost.h"
#include "location/ui/SiteIconTextures.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"
#include "platform/ui/PasteboardBridge.h"
#include "profile/AppStrings.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/URLExtras.h"
#include "toolkit/ui/ImageAndTextCellWidgets.h"
#include "toolkit/ui/ImageExtras.h"
#include "toolkit/ui/ToolTip.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The button now being dragged, whichever bar it belongs to. It is not owned, so the button's
// destructor and removeButton clear it, or a later drag motion would compare against a dead
// pointer.
BookmarkButton* gDragSource = nullptr;

// Reads the keys held at this moment, since the cell's actions carry no event. Control is reported
// as Command, so Control with Shift gives Command | Shift. A null widget falls back to the default
// display, and with no display, seat or keyboard the result is 0.
unsigned currentModifierFlags(GtkWidget* widget)
{
    GdkDisplay* display = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    GdkModifierType state = keyboard ? gdk_device_get_modifier_state(keyboard) : GdkModifierType(0);
    unsigned flags = 0;
    if (state & GDK_CONTROL_MASK)
        flags |= EventModifierFlags::Command;
    if (state & GDK_SHIFT_MASK)
        flags |= EventModifierFlags::Shift;
    if (state & GDK_ALT_MASK)
        flags |= EventModifierFlags::Option;
    return flags;
}

// The buttons' look: flat, small text, 22 points high.
void installButtonStyle()
{
    // The flag is set only once a display exists, so a call made before that does nothing and a
    // later one still installs the style. Further calls return early, and the provider is added
    // once.
    static bool installed = false;
    GdkDisplay* display = gdk_display_get_default();
    if (installed || !display)
        return;
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    const char* css =
        ".bookmark-button { min-height: 0; min-width: 0; padding: 0 4px; margin: 0; border: none;"
        " box-shadow: none; background: none; font-size: smaller; }"
        ".bookmark-button:hover, .bookmark-button.highlighted { background: alpha(currentColor, 0.12); border-radius: 4px; }"
        ".bookmark-button label { padding: 0; margin: 0; }";
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference to the provider, so the one from creation is given up
    // here.
    g_object_unref(provider);
}

} // namespace

// ---- Buttons ----

BookmarkButton::BookmarkButton(BookmarkToolbar& bar, const BookmarkItemPtr& item)
    : mBar(bar), mCell(std::make_unique<DraggableImageAndTextCellWidget>(""))
{
    GtkWidget* w = mCell->widget();
    gtk_widget_add_css_class(w, "bookmark-button");
    // Only the height is fixed; -1 leaves the width to the content, which naturalWidth measures
    // for the layout.
    gtk_widget_set_size_request(w, -1, int(BookmarkToolbarLayout::kButtonHeight));
    // Right-click: the shared context menu.
    GtkGesture* right = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(right), GDK_BUTTON_SECONDARY);
    g_signal_connect(right, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double, double, gpointer self) {
        // Claiming the press keeps the bar's own right-click gesture, which sits on the parent
        // view, from opening its menu as well.
        gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
        auto* b = static_cast<BookmarkButton*>(self);
        b->showMenu(b->contextMenu());
    }), this);
    gtk_widget_add_controller(w, GTK_EVENT_CONTROLLER(right));
    // Dragging the item away: the private type with its UUID, and a bookmark's link.
    BookmarkDragging::Source source;
    // The press point is stored here because began is given no coordinates and needs them to place
    // the drag icon. A button without an item offers an empty list.
    source.itemsAt = [this](double x, double y) {
        mDragStart = Point{x, y};
        return mItem ? BookmarkItemList{mItem} : BookmarkItemList{};
    };
    source.began = [this](GtkDragSource* s) {
        BookmarkToolbar::setCurrentDragSource(this);
        // The image and the title, at the button's left edge on its bottom edge.
        if (GRef<GdkTexture> image = dragImage()) {
            // The hot spot is the press point measured inside the image. With a button 22 high and
            // an image 16 high, top is 6, so a press at y 10 gives a hot spot at y 4 and the
            // image's bottom edge lies on the button's.
            const int top = gtk_widget_get_height(widget()) - gdk_texture_get_height(image.get());
            gtk_drag_source_set_icon(s, GDK_PAINTABLE(image.get()), int(mDragStart.x), int(mDragStart.y) - top);
        }
    };
    source.ended = [this] {
        // Cleared only if this button is still the source, so that the end of one drag can't wipe
        // out a source set by another.
        if (BookmarkToolbar::currentDragSource() == this)
            BookmarkToolbar::setCurrentDragSource(nullptr);
    };
    BookmarkDragging::attachSource(w, std::move(source));
    // No tooltip over its own menu.
    std::weak_ptr<bool> alive = mAlive;
    // The alive flag is tested first, so the members are not touched once the button is gone.
    ViewToolTips::guard(w, [this, alive] { return !alive.expired() && *alive.lock() && mMenuBridge && mMenuBridge->isOpen(); });
    setBookmarkItem(item);
}

BookmarkButton::~BookmarkButton()
{
    *mAlive = false;
    // Also covers a button destroyed in the middle of its drag, for example by a full rebuild of
    // the list.
    if (gDragSource == this)
        gDragSource = nullptr;
    // The bridge was built on a reference to mMenuShown, so it goes before the menu does.
    mMenuBridge.reset();
}

GtkWidget* BookmarkButton::widget() const { return mCell->widget(); }
const std::string& BookmarkButton::title() const { return mCell->title(); }

// Builds the drag picture from the cell's current image and title, so it shows what the button
// shows now.
GRef<GdkTexture> BookmarkButton::dragImage() const
{
    GRef<GdkTexture> icon = ImageExtras::textureFromPaintable(mCell->image());
    if (!icon) {
        // A button without an image still drags: its title alone.
        cairo_surface_t* clear = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        icon = ImageExtras::textureFromSurface(clear);
        cairo_surface_destroy(clear);
    }
    return ImageExtras::dragImageWithIcon(icon.get(), mCell->title().c_str());
}

// Asks GTK for the width the button wants with no limit on its height (-1). Both the layout and
// heightAtWidth rest on this number, so they agree on where the rows break.
double BookmarkButton::naturalWidth() const
{
    int minimum = 0, natural = 0;
    gtk_widget_measure(widget(), GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
    return natural;
}

void BookmarkButton::setHighlighted(bool on)
{
    mHighlighted = on;
    if (on)
        gtk_widget_add_css_class(widget(), "highlighted");
    else
        gtk_widget_remove_css_class(widget(), "highlighted");
}

// Sets up the cell for the kind of item: a separator does nothing on a click, a folder pops up its
// menu, and a group or a bookmark opens. A null item is stored but leaves the cell as it was. It
// can be called again for the same item, as bookmarkChanged does for folders.
void BookmarkButton::setBookmarkItem(const BookmarkItemPtr& item)
{
    mItem = item;
    GtkWidget* w = widget();
    if (!item)
        return;
    if (item->isSeparator()) {
        mCell->setTitle("");
        mCell->setImage(SiteIconTextures::paintableForReference("bm_separator").get());
        mCell->setAction({});
        // A separator has nothing to activate, so it is taken out of the keyboard order and gets
        // no tooltip.
        gtk_widget_set_focusable(w, FALSE);
        gtk_widget_set_tooltip_text(w, nullptr);
        return;
    }
    std::weak_ptr<bool> alive = mAlive;
    if (item->isFolder()) {
        auto* folder = static_cast<BookmarkFolder*>(item.get());
        // Holding the button shows the menu for both kinds of folder. For a group that is the left
        // button's only way to the menu, because its plain click opens the group.
        mCell->setClickHoldTimeout(0.5);
        mCell->setClickHoldAction([this, alive] { if (!alive.expired()) showFolderPopup(); });
        if (folder->isGroup())
            mCell->setAction([this, alive] { if (!alive.expired()) openBookmark(currentModifierFlags(widget())); });
        else
            mCell->setAction([this, alive] { if (!alive.expired()) showFolderPopup(); });
        gtk_widget_set_tooltip_text(w, nullptr);
    } else {
        mCell->setAction([this, alive] { if (!alive.expired()) openBookmark(currentModifierFlags(widget())); });
        std::string tip = AppStrings::formatString(
            localizedString("BookmarkButtonTooltipFormat"),
            {item->title(), URIUtils::unescapedURI(static_cast<Bookmark&>(*item).url())});
        // A tip of just two line breaks holds no text from the title or the address, so no tooltip
        // is set instead of an empty box.
        gtk_widget_set_tooltip_text(w, tip == "\n\n" ? nullptr : tip.c_str());
    }
    mCell->setMiddleClickAction([this, alive] {
        if (!alive.expired())
            openBookmarkInNewTabOrWindow(currentModifierFlags(widget()));
    });
    mCell->setTitle(item->title());
    // The reference is remembered so that bookmarkChanged can tell a new icon from the same one
    // without comparing images.
    mIcon = item->icon();
    mCell->setImage(SiteIconTextures::paintableForReference(mIcon).get());
}

// Compares the item with what the cell shows and writes only the differences. The answer is true
// only if the title or icon changed, since those can alter the button's width; separators and a
// missing item answer false.
bool BookmarkButton::bookmarkChanged()
{
    if (!mItem || mItem->isSeparator())
        return false;
    bool relayout = false;
    if (mCell->title() != mItem->title()) {
        mCell->setTitle(mItem->title());
        relayout = true;
    }
    std::string icon = mItem->icon();
    if (icon != mIcon) {
        mIcon = icon;
        mCell->setImage(SiteIconTextures::paintableForReference(mIcon).get());
        relayout = true;
    }
    // A folder may have become a group or stopped being one, which changes what a click does, so
    // its actions are set up again. The answer was worked out before this and is not affected.
    if (mItem->isFolder())
        setBookmarkItem(mItem);
    return relayout;
}

// Control selects behaviour 1 and no Control selects 0, while Shift is passed on separately.
// Control with Shift therefore calls loadBookmark with 1 and true.
void BookmarkButton::openBookmark(unsigned flags)
{
    BookmarkOpening::loadBookmark(mItem.get(), mBar.windowController(), (flags & EventModifierFlags::Command) ? 1 : 0,
                                  flags & EventModifierFlags::Shift);
}

// Behaviour 1 is fixed here, so a middle click needs no Control; of the flags only Shift counts.
void BookmarkButton::openBookmarkInNewTabOrWindow(unsigned flags)
{
    BookmarkOpening::loadBookmark(mItem.get(), mBar.windowController(), 1, flags & EventModifierFlags::Shift);
}

void BookmarkButton::showFolderPopup()
{
    if (!mItem || !mItem->isFolder())
        return;
    auto menu = std::make_unique<Menu>("");
    mFolderMenu.reset();
    auto mirror = std::make_unique<BookmarkMenu>(*menu, nullptr);
    mirror->setAppendOpenInTabs(true);
    mirror->setBookmarkFolder(static_cast<BookmarkFolder*>(mItem.get())->sharedFolder());
    // The menu must be filled before the walk below, which can only redirect items that already
    // exist.
    mirror->rebuildMenuIncludingSubmenus(false);
    // The items open in this window.
    std::function<void(Menu&)> target = [&](Menu& m) {
        for (const auto& i : m.items()) {
            if (i->action() == "openMenuBookmark:")
                i->setTarget(this);
            if (i->submenu())
                target(*i->submenu());
        }
    };
    target(*menu);
    showMenu(std::move(menu));
    // Stored only after showMenu, which clears mFolderMenu; set earlier, the mirror would be
    // destroyed just as its menu opens.
    mFolderMenu = std::move(mirror);
}

// Builds the menu for this one item with the button as its target, so the choice comes back to
// performAction. The context tells whether the window is suppressing its actions; without a window
// it keeps its default.
std::unique_ptr<Menu> BookmarkButton::contextMenu()
{
    BookmarkContextMenuContext context;
    if (BrowserWindowHost* w = mBar.windowController())
        context.sheetAttached = w->shouldSuppressWindowActions();
    return BookmarkManager::sharedBookmarkManager().contextMenuForItems({mItem}, context, this);
}

void BookmarkButton::showMenu(std::unique_ptr<Menu> menu)
{
    if (!menu)
        return;
    // The order matters: the old bridge refers to the old menu, so it goes before mMenuShown is
    // replaced. The new menu is kept as a member because it must outlive this call while it is on
    // screen.
    mMenuBridge.reset();
    mFolderMenu.reset();
    mMenuShown = std::move(menu);
    mMenuBridge = std::make_unique<MenuBridge>(*mMenuShown);
    mMenuBridge->popup(widget());
}

// Each name here has a branch in performAction. A new command needs an entry in both places.
bool BookmarkButton::respondsToAction(const std::string& a) const
{
    return a == "openBookmark:" || a == "openBookmarkInNewTab:" || a == "openBookmarkInNewWindow:" ||
           a == "openBookmarkInNewTabOrWindow:" || a == "copyURLs:" || a == "showBookmarkInfo:" ||
           a == "revealBookmark:" || a == "deleteBookmarks:" || a == "addFolder:" || a == "toggleIsDockMenu:" ||
           a == "openMenuBookmark:";
}

void BookmarkButton::performAction(const std::string& a, MenuItem& sender)
{
    // The menu goes once its item is chosen; act after this turn.
    BookmarkItemPtr item = mItem;
    if (a == "openMenuBookmark:") {
        auto target = BookmarkMenu::itemForMenuItem(sender);
        // An alternate item carries its own modifiers, so those decide. For an ordinary item the
        // keys held now are read: with Control held it opens with behaviour 1, without it with 0.
        unsigned mask = sender.isAlternate() ? sender.keyEquivalentModifierMask() : currentModifierFlags(widget());
        BookmarkOpening::loadBookmark(target.get(), mBar.windowController(), (mask & EventModifierFlags::Command) ? 1 : 0,
                                      sender.isAlternate() && (mask & EventModifierFlags::Shift));
        return;
    }
    // Shift counts here only when it is part of the chosen alternate item. Shift merely held down
    // while choosing an ordinary item leaves this false.
    const bool reverse = sender.isAlternate() && (sender.keyEquivalentModifierMask() & EventModifierFlags::Shift);
    if (a == "openBookmark:")
        openBookmark(0);
    else if (a == "openBookmarkInNewTab:")
        BookmarkOpening::loadBookmark(item.get(), mBar.windowController(), 4, reverse);
    else if (a == "openBookmarkInNewWindow:")
        BookmarkOpening::loadBookmark(item.get(), mBar.windowController(), 3, reverse);
    else if (a == "openBookmarkInNewTabOrWindow:")
        openBookmarkInNewTabOrWindow(0);
    else if (a == "copyURLs:") {
        auto urls = BookmarkManager::copyBookmarksURLs({item});
        auto pb = Pasteboard::generalPasteboard();
        pb->declareTypes({kCorePasteboardFlavorType_url}, nullptr);
        PasteboardLinks::setURLs(*pb, urls, std::nullopt);
    } else if (a == "showBookmarkInfo:") {
        auto& panel = BookmarkInfoController::sharedBookmarkInfoController();
        panel.setBookmark(item);
        panel.showWindow();
    } else if (a == "revealBookmark:") {
        if (BrowserWindowHost* w = mBar.windowController())
            w->revealBookmark(item);
    } else if (a == "deleteBookmarks:") {
        BookmarkToolbar* bar = &mBar;
        // Deleting the item makes the bar destroy this button, so it waits until the menu's call
        // into the button has returned. The lambda holds the item itself and not the button, and
        // the parent test skips an item that has left the tree meanwhile. The request is filed
        // under the bar, whose destructor cancels it.
        RunLoop::performAfterDelay(bar, 0, [item] {
            if (item->parent())
                BookmarkViewRules::deleteItems({item});
        });
    } else if (a == "addFolder:") {
        mBar.addFolder();
    } else if (a == "toggleIsDockMenu:") {
        // Works on the folder the menu item carries, not on mItem, and does nothing if there is
        // none.
        if (auto* folder = static_cast<BookmarkFolder*>(sender.representedObject()))
            folder->toggleIsDockMenu();
    }
}

// ---- The bar ----

BookmarkButton* BookmarkToolbar::currentDragSource() { return gDragSource; }
void BookmarkToolbar::setCurrentDragSource(BookmarkButton* button) { gDragSource = button; }

BookmarkToolbar::BookmarkToolbar(BrowserWindowHost* window) : mWindow(window)
{
    installButtonStyle();
    GtkWidget* view = FrameView::create(this, "bookmarkbar", GTK_ACCESSIBLE_ROLE_TOOLBAR);
    // A new widget has a floating reference. Sinking it makes it a real one, which adoptGRef then
    // takes over without adding a second.
    g_object_ref_sink(view);
    mView = adoptGRef(view);
    gtk_widget_add_css_class(view, "bookmark-bar");
    FrameView::setHeight(view, mHeight);
    gtk_widget_set_hexpand(view, TRUE);
    installDropTarget();
    // The bar's own menu (below and between the buttons).
    GtkGesture* right = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(right), GDK_BUTTON_SECONDARY);
    g_signal_connect(right, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer self) {
        auto* bar = static_cast<BookmarkToolbar*>(self);
        // The bridge from the last popup refers to the menu replaced on the next line, so it is
        // dropped first.
        bar->mMenuBridge.reset();
        bar->mMenuShown = std::make_unique<Menu>("snookums");
        MenuItem& item = bar->mMenuShown->addItem(localizedString("Create New Folder"), "addFolder:");
        item.setTarget(bar);
        item.setEnabled(!(bar->mWindow && bar->mWindow->shouldSuppressWindowActions()));
        // The enabled state was set by hand from the window's state, so automatic enabling is
        // turned off to let it stand.
        bar->mMenuShown->setAutoenablesItems(false);
        bar->mMenuBridge = std::make_unique<MenuBridge>(*bar->mMenuShown);
        GdkRectangle at;
        at.x = int(x);
        at.y = int(y);
        // A rectangle of one by one at the pointer makes the menu open where the click was, not at
        // the edge of the whole bar.
        at.width = at.height = 1;
        bar->mMenuBridge->popup(bar->mView.get(), &at);
    }), this);
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(right));

    // The observers name no particular object, so the handlers themselves check whether a
    // notification concerns the toolbar folder.
    auto observe = [this](const char* name, std::function<void(const Notification&)> fn) {
        mObservers.emplace_back(name, nullptr, std::move(fn));
    };
    observe(kBookmarkFolderAdditionNotification, [this](const Notification& n) { bookmarkAdded(n); });
    observe(kBookmarkFolderDeletionNotification, [this](const Notification& n) { bookmarkRemoved(n); });
    observe(kBookmarkItemChangedNotification, [this](const Notification& n) { bookmarkChanged(n); });
    // If the bar was created before the bookmarks were loaded, the first rebuild found nothing to
    // show. This one fills it once the manager has started.
    observe(kBookmarkManagerStartedNotification, [this](const Notification&) {
        mButtonListDirty = true;
        rebuildButtonList();
    });
    rebuildButtonList();
}

BookmarkToolbar::~BookmarkToolbar()
{
    *mAlive = false;
    // Stops the delayed calls filed under this bar, such as the end of a highlight, which would
    // otherwise use a destroyed object. The observers go next so that no notification starts a
    // rebuild during the teardown.
    RunLoop::cancelPreviousPerformRequests(this);
    mObservers.clear();
    mMenuBridge.reset();
    // The view can outlive the bar if something else holds a reference, so it must stop calling
    // back for layout and drawing. The child widgets are then taken out while their buttons still
    // exist.
    FrameView::detachOwner(mView.get());
    for (auto& b : mButtons)
        FrameView::removeChild(mView.get(), b->widget());
    mButtons.clear();
}

bool BookmarkToolbar::isVisible() const { return gtk_widget_get_visible(mView.get()); }

void BookmarkToolbar::setVisible(bool visible)
{
    gtk_widget_set_visible(mView.get(), visible);
    // Layout is skipped while the bar is hidden, so changes made in that time are caught up here.
    if (visible)
        reflowButtons();
}

// Matches by identity, not by title or address, so two equal bookmarks keep separate buttons. Null
// when the item has no button in this bar.
BookmarkButton* BookmarkToolbar::buttonForItem(const BookmarkItem* item) const
{
    for (const auto& b : mButtons)
        if (b->bookmarkItem().get() == item)
            return b.get();
    return nullptr;
}

void BookmarkToolbar::rebuildButtonList()
{
    auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
    BookmarkFolderPtr bar = manager && manager->bookmarksLoaded() ? manager->toolbarFolder() : nullptr;
    // Before the bookmarks are loaded this leaves the dirty flag set, so a later call still does
    // the work. With a clean list it costs nothing.
    if (!mButtonListDirty || !bar)
        return;
    // The widgets leave the view before clear() destroys the buttons that own their cells.
    for (auto& b : mButtons)
        FrameView::removeChild(mView.get(), b->widget());
    mButtons.clear();
    for (const auto& child : bar->children()) {
        auto button = std::make_unique<BookmarkButton>(*this, child);
        FrameView::addChild(mView.get(), button->widget());
        mButtons.push_back(std::move(button));
    }
    mButtonListDirty = false;
    reflowButtons();
}

void BookmarkToolbar::addButton(const BookmarkItemPtr& item, std::size_t index)
{
    auto button = std::make_unique<BookmarkButton>(*this, item);
    FrameView::addChild(mView.get(), button->widget());
    // The index is limited to the end of the list: index 9 with four buttons inserts at 4 and
    // doesn't run past the vector.
    mButtons.insert(mButtons.begin() + std::ptrdiff_t(std::min(index, mButtons.size())), std::move(button));
    reflowButtonsStartingAtIndex(index);
}

void BookmarkToolbar::removeButton(const BookmarkItem* item)
{
    for (auto it = mButtons.begin(); it != mButtons.end(); ++it)
        if ((*it)->bookmarkItem().get() == item) {
            // Worked out before the erase, which invalidates the iterator.
            std::size_t index = std::size_t(it - mButtons.begin());
            FrameView::removeChild(mView.get(), (*it)->widget());
            // A button being dragged stays until its drag ends.
            if (gDragSource == it->get())
                gDragSource = nullptr;
            mButtons.erase(it);
            reflowButtonsStartingAtIndex(index);
            return;
        }
}

void BookmarkToolbar::updateButton(const BookmarkItem* item)
{
    for (std::size_t i = 0; i < mButtons.size(); ++i)
        if (mButtons[i]->bookmarkItem().get() == item) {
            // A new layout is needed only when the title or icon changed, but the bar is redrawn
            // either way.
            if (mButtons[i]->bookmarkChanged())
                reflowButtonsStartingAtIndex(i);
            gtk_widget_queue_draw(mView.get());
            return;
        }
}

// The index is not used: all buttons are laid out again, whichever one changed.
void BookmarkToolbar::reflowButtonsStartingAtIndex(std::size_t)
{
    if (!isVisible())
        return;
    mLaidOutWidth = -1; // lay out at the next allocation
    gtk_widget_queue_allocate(mView.get());
    int width = gtk_widget_get_width(mView.get());
    // Laying out at once keeps the button frames current for drop positions and drawing before
    // GTK's next allocation. A width of 0 means the view has no size yet, so only the queued
    // allocation applies.
    if (width > 0)
        frameViewLayout(width, mHeight);
}

// Runs the same computation as frameViewLayout but throws the frames away, so asking for a height
// moves no button and leaves mHeight alone.
double BookmarkToolbar::heightAtWidth(double width) const
{
    std::vector<double> widths;
    widths.reserve(mButtons.size());
    for (const auto& b : mButtons)
        widths.push_back(b->naturalWidth());
    std::vector<Rect> frames;
    return BookmarkToolbarLayout::computeHeight(width, 0, widths, frames);
}

void BookmarkToolbar::frameViewLayout(double width, double)
{
    std::vector<double> widths;
    widths.reserve(mButtons.size());
    for (const auto& b : mButtons)
        widths.push_back(b->naturalWidth());
    std::vector<Rect> frames;
    // Fills one frame per button, in the order of mButtons, and returns the height of all the rows
    // together.
    double height = BookmarkToolbarLayout::computeHeight(width, 0, widths, frames);
    for (std::size_t i = 0; i < mButtons.size(); ++i)
        FrameView::place(mButtons[i]->widget(), frames[i]);
    mLaidOutWidth = width;
    // The view's height is requested only when it differs, for example when a narrower window adds
    // a row. A layout that keeps the height therefore asks for no further one.
    if (height != mHeight) {
        mHeight = height;
        FrameView::setHeight(mView.get(), height);
    }
}

void BookmarkToolbar::frameViewDrawOver(GtkSnapshot* snapshot, double width, double height)
{
    // The bottom border.
    GdkRGBA line{0, 0, 0, 0.18f};
    graphene_rect_t border = GRAPHENE_RECT_INIT(0, float(height - 1), float(width), 1);
    gtk_snapshot_append_color(snapshot, &line, &border);
    if (mDrop.position == BookmarkToolbarLayout::kNowhere)
        return;
    // The anchor is an index remembered from the last drag motion, and buttons may have been
    // removed since. One that is out of range gives an empty rectangle instead of reading past the
    // list.
    Rect anchor = mDrop.anchor >= 0 && std::size_t(mDrop.anchor) < mButtons.size()
                      ? FrameView::frameOf(mButtons[std::size_t(mDrop.anchor)]->widget())
                      : Rect();
    Rect r = BookmarkToolbarLayout::insertionHiliteRect(mDrop.anchor >= 0 ? &anchor : nullptr, mDrop.position);
    GdkRGBA blue{0.12f, 0.36f, 0.81f, 1};
    if (mDrop.position == BookmarkToolbarLayout::kOnto) {
        GskRoundedRect rounded;
        // The frame is drawn inside the button: a rectangle of 100 by 22 at 0, 0 gives one of 96
        // by 16 at 2, 3.
        graphene_rect_t inner = GRAPHENE_RECT_INIT(float(r.minX() + 2), float(r.minY() + 3), float(r.width() - 4),
                                                   float(r.height() - 6));
        gsk_rounded_rect_init_from_rect(&rounded, &inner, 3);
        float widths[4] = {2, 2, 2, 2};
        GdkRGBA colors[4] = {blue, blue, blue, blue};
        gtk_snapshot_append_border(snapshot, &rounded, widths, colors);
        GdkRGBA fill{0.21f, 0.52f, 0.89f, 0.5f};
        gtk_snapshot_push_rounded_clip(snapshot, &rounded);
        gtk_snapshot_append_color(snapshot, &fill, &rounded.bounds);
        gtk_snapshot_pop(snapshot);
        return;
    }
    // The mark is a stem with a short bar at each end. Rounding down keeps it on whole units: for
    // x 50 and width 5 the centre 52.5 becomes 52, the stem covers 51 to 53 and the end bars 49 to
    // 55.
    double c = std::floor(r.minX() + r.width() / 2);
    graphene_rect_t bar = GRAPHENE_RECT_INIT(float(c - 1), float(r.minY() + 2), 2, float(r.height() - 4));
    gtk_snapshot_append_color(snapshot, &blue, &bar);
    graphene_rect_t top = GRAPHENE_RECT_INIT(float(c - 3), float(r.minY() + 2), 6, 2);
    graphene_rect_t bottom = GRAPHENE_RECT_INIT(float(c - 3), float(r.maxY() - 4), 6, 2);
    gtk_snapshot_append_color(snapshot, &blue, &top);
    gtk_snapshot_append_color(snapshot, &blue, &bottom);
}

void BookmarkToolbar::momentarilyHighlightButtonAtIndex(std::size_t index)
{
    if (index >= mButtons.size())
        return;
    BookmarkButton* button = mButtons[index].get();
    button->setHighlighted(true);
    BookmarkItemPtr item = button->bookmarkItem();
    // The button may be gone or rebuilt after 0.2 seconds, so it is looked up again by its item.
    // Holding the item also keeps its address from being reused by another one in the meantime.
    RunLoop::performAfterDelay(this, 0.2, [this, item] {
        if (BookmarkButton* b = buttonForItem(item.get()))
            b->setHighlighted(false);
    });
}

// Changes only the tree. The button comes from bookmarkAdded when the new folder is announced, and
// without a toolbar folder nothing happens.
void BookmarkToolbar::addFolder()
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    if (auto bar = m.toolbarFolder()) {
        auto folder = bar->addBookmarkFolder();
        folder->setTitle(localizedString("NewBookmarkFolder"));
    }
}

void BookmarkToolbar::performAction(const std::string& action, MenuItem&)
{
    if (action == "addFolder:")
        addFolder();
}

// Frames and folder flags are gathered in the order of mButtons, so the anchor's index can be used
// on that list directly. The source index stays -1 when the drag comes from another bar or from
// outside.
BookmarkToolbarLayout::DropAnchor BookmarkToolbar::dropAnchorAtPoint(const Point& p, const BookmarkButton* source) const
{
    std::vector<Rect> frames;
    std::vector<bool> folders;
    long sourceIndex = -1;
    for (std::size_t i = 0; i < mButtons.size(); ++i) {
        frames.push_back(FrameView::frameOf(mButtons[i]->widget()));
        const auto& item = mButtons[i]->bookmarkItem();
        folders.push_back(item && item->isFolder());
        if (mButtons[i].get() == source)
            sourceIndex = long(i);
    }
    Size size{double(gtk_widget_get_width(mView.get())), mHeight};
    return BookmarkToolbarLayout::findDropAnchor(p, frames, folders, size, sourceIndex);
}

void BookmarkToolbar::setDropAnchor(const BookmarkToolbarLayout::DropAnchor& anchor)
{
    // Motion events arrive far more often than the anchor changes, so an equal anchor causes no
    // redraw.
    if (anchor == mDrop)
        return;
    mDrop = anchor;
    gtk_widget_queue_draw(mView.get());
}

bool BookmarkToolbar::performDrop(Pasteboard& pb, const BookmarkToolbarLayout::DropAnchor& anchor, bool copy)
{
    auto& m = BookmarkManager::sharedBookmarkManager();
    auto bar = m.toolbarFolder();
    if (!bar || anchor.position == BookmarkToolbarLayout::kNowhere)
        return false;
    BookmarkFolderPtr target = bar;
    // The end of the bar is the default, used when no button is near enough to anchor the drop.
    std::size_t index = bar->count();
    const BookmarkItemPtr anchorItem =
        anchor.anchor >= 0 && std::size_t(anchor.anchor) < mButtons.size() ? mButtons[std::size_t(anchor.anchor)]->bookmarkItem()
                                                                           : nullptr;
    if (anchor.position == BookmarkToolbarLayout::kOnto && anchorItem && anchorItem->isFolder()) {
        target = static_cast<BookmarkFolder*>(anchorItem.get())->sharedFolder();
        index = target->count();
    } else if (anchorItem) {
        // The place is taken from the tree, not from the button's index. For an item at 2, kAfter
        // gives 3 and other positions give 2; an item no longer in the bar leaves the index at the
        // end.
        long at = bar->indexOfObject(anchorItem.get());
        if (at >= 0)
            index = std::size_t(at) + (anchor.position == BookmarkToolbarLayout::kAfter ? 1 : 0);
    }
    auto types = pb.types();
    bool bookmarks = std::find(types.begin(), types.end(), kOrvaneBookmarkListPBoardType) != types.end();
    if (bookmarks) {
        auto items = BookmarkViewRules::itemsOnPasteboard(pb);
        // Dragged bookmarks are checked against the target folder before anything is changed.
        // Other content, such as links, skips this check.
        if (items.empty() || !anchorItem || !m.isDropValid(items, target.get()))
            return false;
    }
    bool accepted = false;
    // A copy allows only the copy operation, while otherwise the mask for local drags is passed.
    // doDrop reports through accepted, which stays false if it takes nothing.
    std::optional<unsigned> mask = copy ? std::optional<unsigned>(BookmarkDragOperation::Copy)
                                        : std::optional<unsigned>(BookmarkDragOperation::kLocalSourceMask);
    BookmarkViewRules::doDrop(pb, mask, target, index, &accepted);
    return accepted;
}

void BookmarkToolbar::installDropTarget()
{
    GtkDropTargetAsync* drop = gtk_drop_target_async_new(PasteboardBridge::newDropFormats(),
                                                         GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    // One handler serves both entering and moving, so the highlight appears at once and not only
    // after the first movement. Returning no action where there is no anchor tells GTK that a drop
    // is not possible there.
    auto motion = +[](GtkDropTargetAsync*, GdkDrop* d, double x, double y, gpointer self) -> GdkDragAction {
        auto* bar = static_cast<BookmarkToolbar*>(self);
        auto anchor = bar->dropAnchorAtPoint(Point{x, y}, gDragSource);
        bar->setDropAnchor(anchor);
        if (anchor.position == BookmarkToolbarLayout::kNowhere)
            return GdkDragAction(0);
        return BookmarkDragging::actionForOperation(
            BookmarkViewRules::preferredDragOperation(BookmarkDragging::sourceMaskOfDrop(d)), d);
    };
    g_signal_connect(drop, "drag-enter", G_CALLBACK(motion), this);
    g_signal_connect(drop, "drag-motion", G_CALLBACK(motion), this);
    g_signal_connect(drop, "drag-leave", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, gpointer self) {
        static_cast<BookmarkToolbar*>(self)->setDropAnchor({});
    }), this);
    g_signal_connect(drop, "drop", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* d, double x, double y, gpointer self) -> gboolean {
        auto* bar = static_cast<BookmarkToolbar*>(self);
        // Worked out afresh from the drop point. The highlight is cleared right away, so the
        // lambda below needs its own copy of the anchor and can't read mDrop.
        auto anchor = bar->dropAnchorAtPoint(Point{x, y}, gDragSource);
        bar->setDropAnchor({});
        if (anchor.position == BookmarkToolbarLayout::kNowhere)
            return FALSE;
        // The data arrives later, and the bar may have been destroyed by then, so its alive flag
        // goes along with the request.
        BookmarkDragging::readDrop(d, bar->mAlive, [bar, anchor](Pasteboard& pb, std::optional<unsigned> mask) {
            // Bookmarks from our own drags move unless a copy was asked for; anything else is copied.
            const bool copy = !mask || *mask == BookmarkDragOperation::Copy;
            return bar->performDrop(pb, anchor, copy) ? BookmarkViewRules::preferredDragOperation(mask)
                                                      : BookmarkDragOperation::None;
        });
        return TRUE;
    }), this);
    gtk_widget_add_controller(mView.get(), GTK_EVENT_CONTROLLER(drop));
}

// ---- Keeping in step ----

void BookmarkToolbar::bookmarkAdded(const Notification& n)
{
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    auto* folder = BookmarkItem::fromNotificationObject(n.object);
    // While a full rebuild is pending, the child is left to it: it reads the whole folder, and the
    // index given here need not fit the buttons present now.
    if (!m || !folder || folder != m->toolbarFolder().get() || mButtonListDirty)
        return;
    auto* child = BookmarkFolder::childInNotification(n);
    if (!child)
        return;
    // The notification gives a plain pointer, so a shared one is obtained for the button to keep
    // the item alive.
    addButton(child->shared_from_this(), std::size_t(n.userInfo.get(kBookmarkFolderChildIndexKey).asInteger()));
}

void BookmarkToolbar::bookmarkRemoved(const Notification& n)
{
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    auto* folder = BookmarkItem::fromNotificationObject(n.object);
    // Deletions in other folders are ignored. No test for a pending rebuild is needed, since
    // removeButton does nothing when it finds no match.
    if (!m || !folder || folder != m->toolbarFolder().get())
        return;
    removeButton(BookmarkFolder::childInNotification(n));
}

void BookmarkToolbar::bookmarkChanged(const Notification& n)
{
    auto* m = BookmarkManager::sharedBookmarkManagerDontCreate();
    auto* item = BookmarkItem::fromNotificationObject(n.object);
    if (!m || !item)
        return;
    auto bar = m->toolbarFolder();
    if (!bar)
        return;
    if (item == bar.get()) {
        if (BookmarkItem::bookmarkChangedNotificationUserInfo(n.userInfo, 642)) {
            // A change to the folder itself names no single child, so the whole list is rebuilt.
            // The flag must be set first, or rebuildButtonList returns at once.
            mButtonListDirty = true;
            rebuildButtonList();
        }
    } else if (item->parent() == bar.get() && BookmarkItem::bookmarkChangedNotificationUserInfo(n.userInfo, 658)) {
        // Reached only for direct children of the toolbar folder; items deeper in the tree have no
        // button here.
        updateButton(item);
    }
}

} // namespace orvane
