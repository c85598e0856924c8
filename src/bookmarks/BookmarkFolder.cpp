/*
 * Implements the folder of the bookmark tree: an ordered child list with its edits, sorting,
 * searches, stored form and a walk over the whole subtree. Ordinary edits run through insertChild,
 * moveChild and the delete methods, which keep parent pointers in step, register the opposite edit
 * with the shared undo manager and post add or delete notes. Undo closures call these same
 * methods, so undoing an edit registers its redo. Smart folders take a separate path without undo
 * or parent changes. Stored entries that cannot be read are kept and written back near their old
 * place.
 */
#include "bookmarks/BookmarkFolder.h"

#include "bookmarks/BookmarkManager.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "toolkit/URLExtras.h"

#include <algorithm>
#include <glib.h>
#include <cstdio>

namespace orvane {

namespace {

UndoManager* undoManager()
{
    // Without a manager there is no undo manager either; callers test for null and then edit
    // without undo.
    auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
    return manager ? manager->undoManager() : nullptr;
}

void setActionName(const char* key)
{
    if (auto* um = undoManager())
        um->setActionName(localizedString(key));
}

// "bf_add" and "bf_del" reach interface code on the main thread; from another
// thread the folder and the child are kept alive until they are delivered.
void postFolderNote(const std::string& name, const BookmarkFolderPtr& folder, const BookmarkItemPtr& child, Value info)
{
    // The child's address travels as an integer. It is cast to BookmarkItem first, because
    // childInNotification casts the number back to exactly that type. The number itself keeps
    // nothing alive.
    info.set(kBookmarkFolderChildKey, Value(static_cast<long long>(reinterpret_cast<std::intptr_t>(
                                          static_cast<const BookmarkItem*>(child.get())))));
    if (RunLoop::isMainThread()) {
        NotificationCenter::defaultCenter().post(name, folder->notificationObject(), std::move(info));
        return;
    }
    BookmarkManager::performOnMainThread([name, folder, child, info = std::move(info)]() {
        NotificationCenter::defaultCenter().post(name, folder->notificationObject(), info);
    });
}

} // namespace

BookmarkFolder::BookmarkFolder() = default;

BookmarkFolder::~BookmarkFolder()
{
    // The observer's closure holds this folder as a bare pointer, so it must be gone before the
    // folder is.
    if (mObservingDockMenu)
        NotificationCenter::defaultCenter().removeObserver(this);
    // Children can outlive the folder through other shared pointers, so their back pointer is
    // cleared. A smart folder may list items that live under another parent; those keep theirs.
    for (auto& child : mChildArray)
        if (child->parent() == this)
            child->setParent(nullptr);
}

BookmarkFolderPtr BookmarkFolder::create() { return BookmarkFolderPtr(new BookmarkFolder()); }

BookmarkFolderPtr BookmarkFolder::bookmarkFolderWithTitle(const std::string& title)
{
    auto f = create();
    f->setTitle(title);
    return f;
}

BookmarkFolderPtr BookmarkFolder::initWithIdentifier(const std::string& identifier)
{
    auto f = create();
    f->mIdentifier = identifier;
    return f;
}

BookmarkFolderPtr BookmarkFolder::addBookmarkFolder()
{
    auto f = create();
    appendChild(f);
    return f;
}

BookmarkFolderPtr BookmarkFolder::addBookmarkFolder(const std::string& title, std::size_t position, bool isGroup)
{
    auto f = bookmarkFolderWithTitle(title);
    if (isGroup)
        f->setIsGroup(true);
    // Passing false marks this as no move, so the insertion registers an undo step of its own.
    insertChild(f, position, false);
    return f;
}

BookmarkItemPtr BookmarkFolder::objectAtIndex(std::size_t index) const
{
    return index < mChildArray.size() ? mChildArray[index] : nullptr;
}

long BookmarkFolder::indexOfObject(const BookmarkItem* item) const
{
    for (std::size_t i = 0; i < mChildArray.size(); ++i)
        if (mChildArray[i].get() == item)
            return long(i);
    return -1;
}

std::vector<std::string> BookmarkFolder::childURLs() const
{
    std::vector<std::string> urls;
    // Only direct children count here; separators and subfolders give no address.
    for (const auto& child : mChildArray)
        if (auto* b = dynamic_cast<const Bookmark*>(child.get()); b && !b->isSeparator())
            urls.push_back(b->url());
    return urls;
}

std::vector<BookmarkPtr> BookmarkFolder::allChildBookmarks() const
{
    std::vector<BookmarkPtr> out;
    // Two passes put the folder's own bookmarks before those of its subfolders, whatever the order
    // on display: a folder F holding x, followed by a, gives a, x. Separators are included, since
    // only folders are left out.
    for (const auto& child : mChildArray)
        if (!child->isFolder())
            out.push_back(std::static_pointer_cast<Bookmark>(child));
    for (const auto& child : mChildArray)
        if (child->isFolder()) {
            auto sub = static_cast<const BookmarkFolder&>(*child).allChildBookmarks();
            out.insert(out.end(), sub.begin(), sub.end());
        }
    return out;
}

bool BookmarkFolder::containsChildItem(const BookmarkItem* item) const
{
    // A folder counts as containing itself, so a search for the starting folder succeeds.
    if (item == this)
        return true;
    for (const auto& child : mChildArray) {
        if (child.get() == item)
            return true;
        if (child->isFolder() && static_cast<const BookmarkFolder&>(*child).containsChildItem(item))
            return true;
    }
    return false;
}

BookmarkItemPtr BookmarkFolder::itemWithUUID(const std::string& uuid)
{
    if (hasUUID() && mUUID == uuid)
        return shared_from_this();
    for (const auto& child : mChildArray) {
        if (child->isFolder()) {
            if (auto found = static_cast<BookmarkFolder&>(*child).itemWithUUID(uuid))
                return found;
        } else if (child->hasUUID() && child->UUID() == uuid) {
            return child;
        }
    }
    return nullptr;
}

BookmarksEnumerator BookmarkFolder::objectEnumerator() { return BookmarksEnumerator(sharedFolder()); }

std::string BookmarkFolder::description() const
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    return std::string("BookmarkFolder ") + buf + ", title " + mTitle;
}

// ---- Flags ----

void BookmarkFolder::setSpecialFlag(std::uint32_t flags)
{
    // The old flags decide which side effects run: the icon is replaced only when the group bit
    // flips, and the update note at the end goes out only when some bit changed.
    std::uint32_t old = mSpecialFlag;
    mSpecialFlag = flags;
    if ((old ^ flags) & kBookmarkFolderGroupFlag)
        setIcon((flags & kBookmarkFolderGroupFlag) ? bookmarkGroupIcon() : std::string(kFolderIcon));
    // Locking the weak pointer gives null for a folder that no shared pointer owns, where
    // shared_from_this would throw.
    auto self = std::static_pointer_cast<const BookmarkItem>(weak_from_this().lock());
    if (flags & kBookmarkFolderDockMenuFlag) {
        // The note is posted before this folder starts to observe, so on the main thread it does
        // not hear its own first announcement. For later ones, dockMenuChanged passes over notes
        // that name this folder as their object.
        postOnMainThread(kBookmarkFolderDockMenuChangeNotification, self);
        if (!mObservingDockMenu) {
            mObservingDockMenu = true;
            NotificationCenter::defaultCenter().addObserver(this, kBookmarkFolderDockMenuChangeNotification, nullptr,
                                                            [this](const Notification& n) { dockMenuChanged(n); });
        }
    } else if (old & kBookmarkFolderDockMenuFlag) {
        if (mObservingDockMenu) {
            mObservingDockMenu = false;
            NotificationCenter::defaultCenter().removeObserver(this, kBookmarkFolderDockMenuChangeNotification);
        }
        postOnMainThread(kBookmarkFolderDockMenuChangeNotification, self);
    }
    if (old != flags)
        itemUpdatedNote(kBookmarkItemFolderFlagsChangedMask);
}

// Another folder became the dock menu: this one quietly gives the flag up.
void BookmarkFolder::dockMenuChanged(const Notification& n)
{
    if (n.object == notificationObject() || !isDockMenu())
        return;
    // The bit is cleared directly because setSpecialFlag would answer this dock menu note with
    // another one.
    mSpecialFlag &= ~std::uint32_t(kBookmarkFolderDockMenuFlag);
    if (mObservingDockMenu) {
        mObservingDockMenu = false;
        NotificationCenter::defaultCenter().removeObserver(this, kBookmarkFolderDockMenuChangeNotification);
    }
}

// Changes one bit and keeps the rest: flags 5 with bit 4 off give 1, and flags 5 with bit 2 on
// give 7.
static std::uint32_t withBit(std::uint32_t flags, std::uint32_t bit, bool on) { return on ? flags | bit : flags & ~bit; }

void BookmarkFolder::setIsGroup(bool on) { setSpecialFlag(withBit(mSpecialFlag, kBookmarkFolderGroupFlag, on)); }
void BookmarkFolder::setIsToolbar(bool on) { setSpecialFlag(withBit(mSpecialFlag, kBookmarkFolderToolbarFlag, on)); }
void BookmarkFolder::setIsSmartFolder(bool on) { setSpecialFlag(withBit(mSpecialFlag, kBookmarkFolderSmartFolderFlag, on)); }

void BookmarkFolder::setIsRoot(bool on)
{
    // The root is the top of the tree, so a folder with a parent cannot become one. Giving the
    // flag up is not restricted.
    if (on && mParent)
        return;
    setSpecialFlag(withBit(mSpecialFlag, kBookmarkFolderRootFlag, on));
}

void BookmarkFolder::setIsDockMenu(bool on)
{
    // Observation ends before setSpecialFlag posts the change note, so this folder is not called
    // back about its own change.
    if (!on && mObservingDockMenu) {
        mObservingDockMenu = false;
        NotificationCenter::defaultCenter().removeObserver(this, kBookmarkFolderDockMenuChangeNotification);
    }
    setSpecialFlag(withBit(mSpecialFlag, kBookmarkFolderDockMenuFlag, on));
}

void BookmarkFolder::toggleIsDockMenu() { setIsDockMenu(!isDockMenu()); }

std::string BookmarkFolder::icon()
{
    if (mIcon.empty())
        setIconQuietly(kFolderIcon);
    return mIcon;
}

// The interface composes this image from the folder icon and the
// "bookmark_group_badge" image.
std::string BookmarkFolder::bookmarkGroupIcon() { return "bookmark_group_icon"; }

// ---- Notes ----

void BookmarkFolder::itemAddedNote(const BookmarkItemPtr& child, std::size_t index)
{
    if (BookmarkManager::areChangeNotificationsSuppressed())
        return;
    postFolderNote(kBookmarkFolderAdditionNotification, sharedFolder(), child,
                   Value::dictionary({{kBookmarkFolderChildIndexKey, Value(index)}}));
}

void BookmarkFolder::itemRemovedNote(const BookmarkItemPtr& child)
{
    if (BookmarkManager::areChangeNotificationsSuppressed())
        return;
    postFolderNote(kBookmarkFolderDeletionNotification, sharedFolder(), child, Value(Dictionary{}));
}

void BookmarkFolder::notifyChildrenChanged() { itemUpdatedNote(kBookmarkItemChildrenChangedMask); }

BookmarkItem* BookmarkFolder::childInNotification(const Notification& n)
{
    const Value& v = n.userInfo.get(kBookmarkFolderChildKey);
    if (!v.isInteger())
        return nullptr;
    // The pointer is borrowed: the sender holds the child only while the note is delivered. A
    // receiver that needs it longer has to take a shared pointer of its own.
    return reinterpret_cast<BookmarkItem*>(static_cast<std::intptr_t>(v.asInteger()));
}

// ---- Edits ----

void BookmarkFolder::insertChild(const BookmarkItemPtr& child, std::size_t index, bool isMove)
{
    // The root holds folders only; a bookmark or separator is turned away without a note.
    if (!child || (isRoot() && !child->isFolder()))
        return;
    child->setParent(this);
    // An index past the end means append: 10 in a list of 3 becomes 3. The note below reports this
    // corrected position.
    std::size_t at = std::min(index, mChildArray.size());
    mChildArray.insert(mChildArray.begin() + std::ptrdiff_t(at), child);
    // A move registers one undo for both of its halves in moveChild, so the insertion adds none
    // here. Insertions into smart folders are not undoable.
    if (!isMove && !isSmartFolder()) {
        if (auto* um = undoManager()) {
            auto self = sharedFolder();
            // The closure holds both folder and child strongly, so they live as long as the undo
            // step. When the insertion is itself part of an undo, this registration becomes the
            // redo.
            um->registerUndo(this, [self, child]() { self->deleteChild(child); });
            if (um->isUndoing())
                child->itemUpdatedNote(kBookmarkItemEverythingChangedMask);
            else
                um->setActionName(localizedString(child->isFolder()      ? "Add Folder"
                                                  : child->isSeparator() ? "Add Separator"
                                                                         : "Add Bookmark"));
        }
    }
    itemAddedNote(child, at);
}

void BookmarkFolder::appendChild(const BookmarkItemPtr& child) { insertChild(child, mChildArray.size(), false); }

// Swaps the whole list with no undo step and no add or delete notes, so it suits only a folder
// that nothing displays or observes yet. The old children are released before the new ones are
// claimed; a child in both lists therefore ends with this folder as its parent.
void BookmarkFolder::replaceChildrenOfDetachedFolder(BookmarkItemList children)
{
    for (const auto& child : mChildArray)
        if (child->parent() == this)
            child->setParent(nullptr);
    mChildArray = std::move(children);
    for (const auto& child : mChildArray)
        child->setParent(this);
}

void BookmarkFolder::moveChild(const BookmarkItemPtr& child, const BookmarkFolderPtr& dest, std::size_t index)
{
    if (!child || !dest)
        return;
    // Only a direct child can be moved; an item deeper in the tree has to be moved by the folder
    // that holds it.
    long found = indexOfObject(child.get());
    if (found < 0)
        return;
    std::size_t from = std::size_t(found);
    if (child->isFolder()) {
        auto& folder = static_cast<BookmarkFolder&>(*child);
        // A folder moved into itself or one of its descendants would form a cycle cut off from the
        // root.
        if (dest.get() == &folder || dest->isChildOfItem(&folder))
            return;
        // Toolbar and smart folders stay on the top level, so they can only be rearranged within a
        // root.
        if ((folder.isToolbar() || folder.isSmartFolder()) && !dest->isRoot())
            return;
    } else if (dest->isRoot()) {
        return;
    }
    auto* um = undoManager();
    if (um)
        um->beginUndoGrouping();
    std::size_t back;
    // The index counts positions before the child is taken out. In [A, B, C, D], moving A to 3
    // erases it first and inserts at 2, giving [B, C, A, D].
    if (dest.get() == this) {
        mChildArray.erase(mChildArray.begin() + std::ptrdiff_t(from));
        itemRemovedNote(child);
        insertChild(child, from < index ? index - 1 : index, true);
        // The way back is an index in that same counting. Moving D from 3 to 1 gives [A, D, B, C]
        // and a back index of 4; the undo finds D at 1, lowers 4 to 3 and restores the order.
        // After a move towards the end, the old position serves unchanged.
        back = from >= index ? from + 1 : from;
    } else {
        // Inserting first hands the parent pointer straight to the destination, and the erase
        // below leaves it alone. Observers therefore see the addition before the deletion, while a
        // move within one folder reports the deletion first.
        dest->insertChild(child, index, true);
        mChildArray.erase(mChildArray.begin() + std::ptrdiff_t(from));
        itemRemovedNote(child);
        back = from;
    }
    if (um) {
        auto self = sharedFolder();
        // The undo is a move in the other direction, called on the destination, and it registers
        // the redo by the same route.
        um->registerUndo(dest.get(), [dest, child, self, back]() { dest->moveChild(child, self, back); });
        um->endUndoGrouping();
        um->setActionName(localizedString(child->isFolder()      ? "Move Folder"
                                          : child->isSeparator() ? "Move Separator"
                                                                 : "Move Bookmark"));
    }
}

BookmarkItemPtr BookmarkFolder::copyChild(const BookmarkItemPtr& child, const BookmarkFolderPtr& dest, std::size_t index)
{
    if (!child || !dest || (dest->isRoot() && !child->isFolder()))
        return nullptr;
    // A smart folder gives no copy, and then nothing is inserted.
    auto copy = child->copy();
    if (!copy)
        return nullptr;
    dest->insertChild(copy, index, false);
    // insertChild has just named the step as an addition; this name replaces it.
    setActionName(child->isFolder() ? "Copy Folder" : "Copy Bookmark");
    return copy;
}

bool BookmarkFolder::deleteChild(const BookmarkItemPtr& child)
{
    if (!child)
        return false;
    // A direct child is deleted here, so its undo is registered with the folder that really holds
    // it. Otherwise the search goes down into the subfolder that contains the item.
    if (indexOfObject(child.get()) >= 0) {
        if (child->isFolder())
            return deleteBookmarkFolder(std::static_pointer_cast<BookmarkFolder>(child));
        return deleteBookmark(child);
    }
    for (const auto& c : mChildArray)
        if (c->isFolder() && static_cast<BookmarkFolder&>(*c).containsChildItem(child.get()))
            if (static_cast<BookmarkFolder&>(*c).deleteChild(child))
                return true;
    return false;
}

bool BookmarkFolder::deleteBookmark(const BookmarkItemPtr& child)
{
    long found = indexOfObject(child.get());
    if (found < 0)
        return false;
    // The argument may refer to the very array element erased below. This copy keeps the item
    // alive for the undo closure and the note.
    BookmarkItemPtr keep = child;
    auto* um = isSmartFolder() ? nullptr : undoManager();
    if (um) {
        auto self = sharedFolder();
        std::size_t at = std::size_t(found);
        // The position is recorded before the erase, so the undo puts the item back between its
        // old neighbours.
        um->registerUndo(this, [self, keep, at]() { self->insertChild(keep, at, false); });
    }
    keep->setParent(nullptr);
    mChildArray.erase(mChildArray.begin() + found);
    if (um && !um->isUndoing())
        um->setActionName(localizedString(keep->isSeparator() ? "Delete Separator" : "Delete Bookmark"));
    itemRemovedNote(keep);
    return true;
}

bool BookmarkFolder::deleteBookmarkFolder(const BookmarkFolderPtr& folder)
{
    // Special folders cannot be deleted, neither directly nor while an enclosing folder is being
    // emptied.
    if (!folder || folder->isSpecial())
        return false;
    long found = indexOfObject(folder.get());
    if (found < 0)
        return false;
    auto* um = undoManager();
    // The deletion of each child and of the folder itself share one group, so a single undo
    // restores them all.
    if (um)
        um->beginUndoGrouping();
    // Children go from the back. Undo runs in reverse: for a folder [A, B] the empty folder
    // returns first, then A at 0, then B at 1, so each index is valid when it is used.
    while (folder->count() > 0) {
        BookmarkItemPtr last = folder->mChildArray.back();
        // A special subfolder refuses to go, and without the break the loop would never end. The
        // folder is then removed with whatever it still holds.
        if (!folder->deleteChild(last))
            break;
    }
    if (um) {
        auto self = sharedFolder();
        std::size_t at = std::size_t(found);
        um->registerUndo(this, [self, folder, at]() { self->insertChild(folder, at, false); });
        um->endUndoGrouping();
    }
    // Giving up the dock menu role stops the observation and announces the change; a deleted
    // folder kept alive by its undo step would otherwise still claim it.
    if (folder->isDockMenu())
        folder->setIsDockMenu(false);
    folder->setParent(nullptr);
    // The index is looked up again because observers of the notes sent in between may have changed
    // this list.
    found = indexOfObject(folder.get());
    if (found >= 0)
        mChildArray.erase(mChildArray.begin() + found);
    if (um && !um->isUndoing())
        um->setActionName(localizedString("Delete Folder"));
    itemRemovedNote(folder);
    return true;
}

void BookmarkFolder::insertIntoSmartFolderChild(const BookmarkItemPtr& child)
{
    insertIntoSmartFolderChild(child, mChildArray.size());
}

void BookmarkFolder::insertIntoSmartFolderChild(const BookmarkItemPtr& child, std::size_t index)
{
    // Unlike insertChild, this leaves the child's parent alone and registers no undo, so the item
    // still belongs to the folder it lives in. An index past the end is refused rather than
    // corrected.
    if (!isSmartFolder() || !child || index > mChildArray.size())
        return;
    mChildArray.insert(mChildArray.begin() + std::ptrdiff_t(index), child);
    itemAddedNote(child, index);
}

void BookmarkFolder::deleteFromSmartFolderChildAtIndex(std::size_t index)
{
    if (!isSmartFolder() || index >= mChildArray.size())
        return;
    // Holds the child through the erase, since the note still needs it.
    BookmarkItemPtr child = mChildArray[index];
    mChildArray.erase(mChildArray.begin() + std::ptrdiff_t(index));
    itemRemovedNote(child);
}

// ---- Sorting ----

void BookmarkFolder::sortChildren(const std::function<bool(const BookmarkItemPtr&, const BookmarkItemPtr&)>& less,
                                  const std::function<void(BookmarkFolder&)>& deep, bool undoable)
{
    auto* um = undoable ? undoManager() : nullptr;
    if (um) {
        um->beginUndoGrouping();
        auto self = sharedFolder();
        // The order is saved before the sort. Undoable sorts of subfolders, started by the deep
        // step, fall into the same group, so one undo takes back the whole arrangement.
        BookmarkItemList order = mChildArray;
        um->registerUndo(this, [self, order]() { self->arrangeChildrenWithOrder(order); });
    }
    // A stable sort leaves items that compare equal in their present order.
    std::stable_sort(mChildArray.begin(), mChildArray.end(), less);
    notifyChildrenChanged();
    // The loop runs over a copy of the list, so an observer that edits the folder during a
    // subfolder's sort cannot invalidate it.
    if (deep)
        for (const auto& child : BookmarkItemList(mChildArray))
            if (child->isFolder())
                deep(static_cast<BookmarkFolder&>(*child));
    if (um) {
        um->endUndoGrouping();
        um->setActionName(localizedString("Arrange Bookmarks"));
    }
}

void BookmarkFolder::sortChildrenUsingSelector(BookmarkItem::Comparator k, bool reverse, bool sortDeep, bool undoable)
{
    // The comparator receives the direction and turns its own result round. Ties stay 0 in both
    // directions, so reversing the sort does not reverse equal items.
    auto less = [k, reverse](const BookmarkItemPtr& a, const BookmarkItemPtr& b) { return ((*a).*k)(*b, reverse) < 0; };
    std::function<void(BookmarkFolder&)> deep;
    if (sortDeep)
        deep = [k, reverse, undoable](BookmarkFolder& f) { f.sortChildrenUsingSelector(k, reverse, true, undoable); };
    sortChildren(less, deep, undoable);
}

void BookmarkFolder::sortChildrenUsingDescriptors(const std::vector<SortDescriptor>& descriptors, bool sortDeep, bool undoable)
{
    // The first descriptor that tells two items apart decides; later ones only break ties. If none
    // does, the items count as equal and keep their order.
    auto less = [descriptors](const BookmarkItemPtr& a, const BookmarkItemPtr& b) {
        for (const auto& [k, descending] : descriptors) {
            int r = ((*a).*k)(*b, descending);
            if (r != 0)
                return r < 0;
        }
        return false;
    };
    std::function<void(BookmarkFolder&)> deep;
    if (sortDeep)
        deep = [descriptors, undoable](BookmarkFolder& f) { f.sortChildrenUsingDescriptors(descriptors, true, undoable); };
    sortChildren(less, deep, undoable);
}

void BookmarkFolder::arrangeChildItems(const BookmarkItemList& items, BookmarkItem::Comparator k, bool reverse)
{
    if (items.empty())
        return;
    // The sorted items end up together, at the place where the first one passed in stood. In [A,
    // D, C, B], arranging D and B by title leaves [A, C] and puts [B, D] at index 1, giving [A, B,
    // D, C].
    long first = indexOfObject(items.front().get());
    if (first < 0)
        return;
    BookmarkItemList sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [k, reverse](const BookmarkItemPtr& a, const BookmarkItemPtr& b) { return ((*a).*k)(*b, reverse) < 0; });
    BookmarkItemList order = mChildArray;
    std::erase_if(order, [&](const BookmarkItemPtr& c) {
        return std::find(items.begin(), items.end(), c) != items.end();
    });
    // Taking the items out shortens the list, so the old index may lie past its end: index 3 of
    // four children, with two taken out, is cut to 2.
    std::size_t at = std::min(std::size_t(first), order.size());
    order.insert(order.begin() + std::ptrdiff_t(at), sorted.begin(), sorted.end());
    arrangeChildrenWithOrder(order);
}

void BookmarkFolder::arrangeChildrenWithOrder(const BookmarkItemList& order)
{
    if (auto* um = undoManager()) {
        auto self = sharedFolder();
        BookmarkItemList current = mChildArray;
        um->registerUndo(this, [self, current]() { self->arrangeChildrenWithOrder(current); });
    }
    // Only the lengths are compared, so callers must pass the present children in a new order; a
    // different set of the same size would be taken as it is.
    if (order.size() != mChildArray.size()) {
        Log::warning("arrangeChildrenWithOrder: unmatched child array sizes");
        return;
    }
    mChildArray = order;
    notifyChildrenChanged();
    setActionName("Arrange Bookmarks");
}

// ---- Keywords and search ----

std::optional<std::vector<std::string>> BookmarkFolder::resolveShortcut(const std::string& keyword, const std::string& args) const
{
    // An empty keyword names nothing (every item without a keyword would match).
    if (keyword.empty())
        return std::nullopt;
    // A folder's keyword stands for all its direct bookmarks at once. The result may be an empty
    // list, which still counts as a match, unlike nullopt.
    if (equalsCaseInsensitive(mShortcut, keyword)) {
        std::vector<std::string> urls = childURLs();
        for (auto& u : urls)
            u = expandURL(u, args);
        return urls;
    }
    // Children are tried in order and each subfolder is searched to the bottom before the next
    // sibling, so the first match in tree order wins.
    for (const auto& child : mChildArray) {
        if (child->isFolder()) {
            if (auto r = static_cast<const BookmarkFolder&>(*child).resolveShortcut(keyword, args))
                return r;
        } else if (equalsCaseInsensitive(child->shortcut(), keyword)) {
            return std::vector<std::string>{expandURL(static_cast<const Bookmark&>(*child).url(), args)};
        }
    }
    return std::nullopt;
}

std::string BookmarkFolder::encodeURLParameter(const std::string& text)
{
    return URIUtils::stringByEncodingURLParameter(text);
}

std::string BookmarkFolder::expandURL(const std::string& url, const std::string& argument)
{
    // Only the first "%s" is replaced: "q=%s&r=%s" with "cat" becomes "q=cat&r=%s". An address
    // without one is returned unchanged and the argument is dropped.
    auto pos = url.find("%s");
    if (pos == std::string::npos)
        return url;
    return url.substr(0, pos) + encodeURLParameter(argument) + url.substr(pos + 2);
}

std::vector<BookmarkPtr> BookmarkFolder::bookmarksWithString(const std::string& s, int fieldTag) const
{
    std::vector<BookmarkPtr> out;
    // Folders are searched through but never returned themselves, and the results follow tree
    // order.
    for (const auto& child : mChildArray) {
        if (child->isFolder()) {
            auto sub = static_cast<const BookmarkFolder&>(*child).bookmarksWithString(s, fieldTag);
            out.insert(out.end(), sub.begin(), sub.end());
        } else if (child->matchesString(s, fieldTag)) {
            out.push_back(std::static_pointer_cast<Bookmark>(child));
        }
    }
    return out;
}

void BookmarkFolder::buildFlatFolderList(std::vector<std::pair<BookmarkFolderPtr, int>>& out, int depth)
{
    for (const auto& child : mChildArray) {
        if (!child->isFolder())
            continue;
        auto folder = std::static_pointer_cast<BookmarkFolder>(child);
        if (folder->isSmartFolder())
            continue;
        // A folder is listed ahead of its subfolders: A holding B, followed by C, gives (A, 0),
        // (B, 1), (C, 0) when the depth starts at 0. A smart folder is left out with everything
        // below it.
        out.emplace_back(folder, depth);
        folder->buildFlatFolderList(out, depth + 1);
    }
}

// ---- Native form ----

bool BookmarkFolder::folderDictionaryIsReadable(const Value& dict)
{
    // A missing type means a plain folder; a type that is present but no number makes the
    // dictionary unreadable.
    const Value& type = dict.get(kBMFolderTypeKey);
    return type.isNull() || type.isNumber();
}

bool BookmarkFolder::readNativeDictionary(const Value& dict)
{
    if (!dict.isDictionary() || !folderDictionaryIsReadable(dict))
        return false;
    // Whether this is the root is taken before the flags are replaced, because the stored flags
    // may lack the root bit or lose it below. Being root before or after is enough to keep loose
    // bookmarks out.
    bool receiverIsRoot = isRoot();
    if (dict.get(kBMTitleKey).isString())
        setTitle(dict.get(kBMTitleKey).asString());
    if (dict.get(kBMFolderDescKey).isString())
        setItemDescription(dict.get(kBMFolderDescKey).asString());
    if (dict.get(kBMFolderShortcutKey).isString())
        setShortcut(dict.get(kBMFolderShortcutKey).asString());
    if (dict.get(kBMUUIDKey).isString())
        setUUID(dict.get(kBMUUIDKey).asString());
    // Only the manager's own collections are smart, and none of them is stored: a
    // folder read from a file is a plain folder that keeps its children.
    std::uint32_t flags = std::uint32_t(dict.get(kBMFolderTypeKey).asInteger(0)) & ~std::uint32_t(kBookmarkFolderSmartFolderFlag);
    // Once the bookmarks are loaded, a dictionary read later cannot bring in a second root or
    // toolbar.
    auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
    if (manager && manager->bookmarksLoaded())
        flags &= ~std::uint32_t(kBookmarkFolderRootFlag | kBookmarkFolderToolbarFlag | kBookmarkFolderSmartFolderFlag);
    setSpecialFlag(flags);
    receiverIsRoot = receiverIsRoot || isRoot();

    bool allRead = true;
    for (const Value& entry : dict.get(kBMChildrenKey).asArray()) {
        bool read;
        // The children key tells the two kinds apart: an entry that has it is a folder, even an
        // empty one, and any other dictionary is a bookmark or separator.
        if (!entry.isDictionary())
            read = false;
        else if (entry.has(kBMChildrenKey))
            read = folderDictionaryIsReadable(entry) && addBookmarkFolderFromNativeDict(entry);
        else
            read = !receiverIsRoot && addBookmarkFromNativeDict(entry);
        if (read)
            continue;
        // addBookmarkFolderFromNativeDict appends the folder before reading it, so false can also
        // mean a folder that is present but incomplete. Keeping its entry here as well would write
        // the folder twice.
        if (entry.isDictionary() && entry.has(kBMChildrenKey) && folderDictionaryIsReadable(entry)) {
            // The folder was taken; something below it was kept unread.
            allRead = false;
            continue;
        }
        // The entry remembers the child read just before it, or that it came before any child, so
        // that writing can put it back there.
        UnreadEntry kept;
        kept.atStart = mChildArray.empty();
        if (!kept.atStart)
            kept.after = mChildArray.back();
        kept.dict = entry;
        mUnreadEntries.push_back(std::move(kept));
        allRead = false;
    }
    return allRead;
}

bool BookmarkFolder::addBookmarkFromNativeDict(const Value& dict)
{
    if (isRoot())
        return false;
    auto b = Bookmark::bookmarkWithNativeDictionary(dict);
    appendChild(b);
    return true;
}

bool BookmarkFolder::addBookmarkFolderFromNativeDict(const Value& dict)
{
    auto f = addBookmarkFolder();
    return f->readNativeDictionary(dict);
}

Value BookmarkFolder::writeNativeDictionary() const
{
    if (isSmartFolder())
        return Value();
    Array children;
    std::vector<bool> placed(mUnreadEntries.size(), false);
    // Writes the unread entries that belong behind one child, or at the start for a null anchor. A
    // stored list X, A, Y, B with X and Y unreadable comes out in that order again: X is marked as
    // at the start and Y as after A. Entries with the same neighbour keep their sequence.
    auto emitAfter = [&](const BookmarkItem* anchor) {
        for (std::size_t i = 0; i < mUnreadEntries.size(); ++i) {
            const auto& e = mUnreadEntries[i];
            if (placed[i])
                continue;
            // If the neighbour no longer exists, the lock gives null and matches no child.
            bool match = anchor ? (!e.atStart && e.after.lock().get() == anchor) : e.atStart;
            if (match) {
                children.push_back(e.dict);
                placed[i] = true;
            }
        }
    };
    emitAfter(nullptr);
    for (const auto& child : mChildArray) {
        Value d = child->writeNativeDictionary();
        // A smart folder writes a null value, which is left out of the list.
        if (!d.isNull())
            children.push_back(std::move(d));
        emitAfter(child.get());
    }
    // Entries whose neighbour was deleted or moved elsewhere go to the end, so they are not lost.
    for (std::size_t i = 0; i < mUnreadEntries.size(); ++i)
        if (!placed[i])
            children.push_back(mUnreadEntries[i].dict);
    Dictionary d;
    d[kBMChildrenKey] = Value(std::move(children));
    d[kBMTitleKey] = Value(savedTitle());
    if (mSpecialFlag)
        d[kBMFolderTypeKey] = Value(mSpecialFlag);
    if (hasUUID())
        d[kBMUUIDKey] = Value(mUUID);
    if (!mDescription.empty())
        d[kBMFolderDescKey] = Value(mDescription);
    if (!mShortcut.empty())
        d[kBMFolderShortcutKey] = Value(mShortcut);
    return Value(std::move(d));
}

std::size_t BookmarkFolder::unreadEntryCount() const
{
    // Counts the whole subtree, since each folder keeps only the entries it could not read itself.
    std::size_t n = mUnreadEntries.size();
    for (const auto& child : mChildArray)
        if (child->isFolder())
            n += static_cast<const BookmarkFolder&>(*child).unreadEntryCount();
    return n;
}

void BookmarkFolder::writeBookmarksMetadataToPath(const std::string& folder) const
{
    if (isSmartFolder())
        return;
    for (const auto& child : mChildArray)
        child->writeBookmarksMetadataToPath(folder);
}

void BookmarkFolder::removeBookmarksMetadataFromPath(const std::string& folder) const
{
    if (isSmartFolder())
        return;
    for (const auto& child : mChildArray)
        child->removeBookmarksMetadataFromPath(folder);
}

BookmarkItemPtr BookmarkFolder::copy() const
{
    if (isSmartFolder())
        return nullptr;
    auto f = create();
    copyBaseFieldsTo(*f);
    // Only one folder at a time is the dock menu, so the copy does not take over that flag.
    f->mSpecialFlag = mSpecialFlag & ~std::uint32_t(kBookmarkFolderDockMenuFlag);
    // Filling the copy is not an edit of the user's tree. Without this, each appended child would
    // register its own undo step beside the one for inserting the finished copy.
    auto* um = undoManager();
    if (um)
        um->disableUndoRegistration();
    for (const auto& child : mChildArray)
        if (auto c = child->copy())
            f->appendChild(c);
    if (um)
        um->enableUndoRegistration();
    return f;
}

// ---- Enumerator ----

BookmarksEnumerator::BookmarksEnumerator(BookmarkFolderPtr root) : mRootFolder(std::move(root)), mCurFolder(mRootFolder) {}

BookmarkItemPtr BookmarksEnumerator::nextObject()
{
    if (mDone || !mRootFolder)
        return nullptr;
    // A negative index marks a walk that has not begun; the root itself is the first item
    // returned.
    if (mCurChildIndex < 0) {
        mCurChildIndex = 0;
        mCurFolder = mRootFolder;
        return mRootFolder;
    }
    for (;;) {
        if (std::size_t(mCurChildIndex) < mCurFolder->count()) {
            BookmarkItemPtr child = mCurFolder->objectAtIndex(std::size_t(mCurChildIndex));
            // A folder is returned before its contents, and the walk enters it at once. The place
            // in the parent is not stored, but found again on the way up.
            if (child->isFolder()) {
                mCurFolder = std::static_pointer_cast<BookmarkFolder>(child);
                mCurChildIndex = 0;
            } else {
                ++mCurChildIndex;
            }
            return child;
        }
        BookmarkFolder* parent = mCurFolder->parent();
        // The walk ends at its own root even if that folder has a parent; otherwise a walk over a
        // subfolder would run on into its siblings.
        if (mCurFolder == mRootFolder || !parent) {
            mDone = true;
            return nullptr;
        }
        // The next item is the sibling after the folder just finished, at its present index in the
        // parent.
        mCurChildIndex = parent->indexOfObject(mCurFolder.get()) + 1;
        mCurFolder = parent->sharedFolder();
    }
}

BookmarkItemList BookmarksEnumerator::allObjects() const
{
    // A fresh enumerator starts from the root, so the result holds the whole tree and this walk
    // keeps its position.
    BookmarksEnumerator walk(mRootFolder);
    BookmarkItemList out;
    while (auto item = walk.nextObject())
        out.push_back(item);
    return out;
}

} // namespace orvane
