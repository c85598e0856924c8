/*
 * Decides what bookmark views show and do: the collection to open, where items are inserted,
 * pasted or dropped, the text of cells and menus, and what sorting and deleting affect. Bookmarks
 * travel over the pasteboard as a list of UUIDs, with plain URLs beside it, and are looked up in
 * the tree again on arrival. A drop is judged by a validate function and carried out by doDrop,
 * which hands over to one of the two paste functions. Changes to the tree go through the folders,
 * while the shared manager is told of additions and removals. The shared context menu and the
 * pending opening of a network service are also here.
 */
#include "bookmarks/BookmarkViewRules.h"

#include "bookmarks/KindaSmartFolderManager.h"
#include "location/HistoryCalendar.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "profile/AppStrings.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/MenuExtras.h"
#include "toolkit/StringExtras.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace orvane {

namespace {

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Null for a null item as well as for a non-folder, so callers need to test only the result.
BookmarkFolderPtr asFolder(const BookmarkItemPtr& item)
{
    return item && item->isFolder() ? std::static_pointer_cast<BookmarkFolder>(item) : nullptr;
}

// Tests the offered types only. The list may still name items that can no longer be found, so
// callers that need real items must also check itemsOnPasteboard for an empty result.
bool hasBookmarkList(Pasteboard& pb)
{
    auto types = pb.types();
    return std::find(types.begin(), types.end(), kOrvaneBookmarkListPBoardType) != types.end();
}

// Goes from the item's raw parent pointer to a shared one, which keeps the folder alive while its
// children are being changed.
BookmarkFolderPtr parentOf(const BookmarkItem& item)
{
    BookmarkFolder* p = item.parent();
    return p ? p->sharedFolder() : nullptr;
}

} // namespace

// The history address wins over the stored selection, in upper or lower case. A stored identifier
// is then preferred to a UUID, and the UUID is not tried when an identifier string is there but
// finds nothing. Whatever fails to give a folder ends at the bookmark menu.
BookmarkFolderPtr BookmarkViewRules::collectionToShow(const std::string& url, const Value& selectedContainer,
                                                      const BookmarkManager& manager)
{
    if (lower(url) == "about:history")
        return manager.historyFolder();
    BookmarkFolderPtr shown;
    if (selectedContainer.isDictionary()) {
        const Value& identifier = selectedContainer.get("identifier");
        const Value& uuid = selectedContainer.get("uuid");
        if (identifier.isString()) {
            shown = manager.rootBookmarkFolderWithIdentifier(identifier.asString());
        } else if (uuid.isString()) {
            auto item = manager.itemWithUUID(uuid.asString());
            // A UUID counts only for a folder directly below the root, so a nested folder is not
            // shown as a collection.
            if (item && manager.bookmarkRoot() && item->parent() == manager.bookmarkRoot().get())
                shown = asFolder(item);
        }
    }
    return shown ? shown : manager.bookmarkMenuFolder();
}

// Writes the dictionary that collectionToShow reads back. An empty identifier counts as none, and
// the UUID is stored in its place.
Value BookmarkViewRules::selectedContainerValue(const BookmarkFolder& collection)
{
    Dictionary d;
    if (collection.identifier() && !collection.identifier()->empty())
        d["identifier"] = Value(*collection.identifier());
    else
        d["uuid"] = Value(collection.UUID());
    return Value(std::move(d));
}

BookmarkItem::Comparator BookmarkViewRules::sortSelectorFromItemTag(long tag)
{
    // The low seven bits choose the field; arrange() takes the direction from the whole tag
    // separately. An unknown field is logged and sorts by URL, so the caller gets a usable
    // comparator in every case.
    switch (tag & 0x7F) {
    case kArrangeByURLTag: return &BookmarkItem::compareURL;
    case kArrangeByTitleTag: return &BookmarkItem::compareTitle;
    case kArrangeByKeywordTag: return &BookmarkItem::compareShortcut;
    case kArrangeByDescriptionTag: return &BookmarkItem::compareDescription;
    case kArrangeByLastVisitTag: return &BookmarkItem::compareLastVisitDate;
    case kArrangeByVisitCountTag: return &BookmarkItem::compareVisitCount;
    case kArrangeByTypeTag: return &BookmarkItem::compareType;
    default:
        Log::warning("Unknown sort tag mask");
        return &BookmarkItem::compareURL;
    }
}

// One selected folder receives new items at its end, and one selected item of another kind gets
// them right behind it: index 2 answers 3. With no selection, several items, or an item whose
// parent does not list it, the end of the active folder is used. The folder can be null when the
// active one is.
std::pair<BookmarkFolderPtr, std::size_t> BookmarkViewRules::insertionPoint(const BookmarkItemList& selected,
                                                                            const BookmarkFolderPtr& active)
{
    if (selected.size() == 1 && selected[0]) {
        if (auto folder = asFolder(selected[0]))
            return {folder, folder->count()};
        if (auto parent = parentOf(*selected[0])) {
            long index = parent->indexOfObject(selected[0].get());
            if (index >= 0)
                return {parent, std::size_t(index) + 1};
        }
    }
    return {active, active ? active->count() : 0};
}

BookmarkPtr BookmarkViewRules::addSeparator(const BookmarkItemList& selected, const BookmarkFolderPtr& active)
{
    if (!active || active->isRoot() || active->isSmartFolder())
        return nullptr;
    auto [folder, index] = insertionPoint(selected, active);
    // The check is repeated because a selected item can lead to a folder other than the active
    // one, which was all the first check covered.
    if (!folder || folder->isRoot() || folder->isSmartFolder())
        return nullptr;
    auto separator = Bookmark::separator();
    folder->insertChild(separator, index, false);
    BookmarkManager::sharedBookmarkManager().bookmarkItemsAdded({separator});
    return separator;
}

// Works in two passes: the first picks the topmost items that have a parent, the second removes
// them folder by folder. Selecting a folder together with a bookmark inside it therefore removes
// just the folder, and the bookmark goes along inside it.
void BookmarkViewRules::deleteItems(const BookmarkItemList& items, std::vector<BookmarkPtr>* searchResults)
{
    if (items.empty())
        return;
    // An item inside another deleted item goes with it.
    BookmarkItemList doomed;
    for (const auto& item : items) {
        bool inside = std::any_of(items.begin(), items.end(), [&](const BookmarkItemPtr& other) {
            return other != item && other->isFolder() && item->isChildOfItem(other.get());
        });
        if (item && !inside && item->parent())
            doomed.push_back(item);
    }
    auto& manager = BookmarkManager::sharedBookmarkManager();
    // One undo step puts everything back.
    UndoManager* um = manager.undoManager();
    if (um)
        um->beginUndoGrouping();
    // With notifications held back, a folder losing ten children does not announce ten changes;
    // each affected parent is notified once at the end.
    BookmarkManager::startSuppressingChangeNotifications();
    // The manager hears of the removal first, while the items still hang in the tree and their
    // parents can be reached.
    manager.bookmarkItemsWillBeRemoved(doomed);
    std::vector<BookmarkFolderPtr> parents;
    for (const auto& item : doomed) {
        // Removing a folder also takes the bookmarks below it out of the search results, so the
        // list does not go on showing deleted entries.
        if (searchResults)
            searchResults->erase(std::remove_if(searchResults->begin(), searchResults->end(),
                                                [&](const BookmarkPtr& b) { return b.get() == item.get() || b->isChildOfItem(item.get()); }),
                                 searchResults->end());
        auto parent = parentOf(*item);
        if (!parent)
            continue;
        // Parents are collected without duplicates, since several deleted items often share one.
        if (std::find(parents.begin(), parents.end(), parent) == parents.end())
            parents.push_back(parent);
        parent->deleteChild(item);
    }
    BookmarkManager::stopSuppressingChangeNotifications();
    if (um)
        um->endUndoGrouping();
    // This has to follow the end of the suppression, or these notifications would be held back
    // too.
    for (const auto& parent : parents)
        parent->notifyChildrenChanged();
}

// With nothing selected the active folder itself would be sorted. A single item must be a folder,
// because its contents are what gets sorted, and several items must be siblings, because they are
// reordered among themselves.
bool BookmarkViewRules::canArrange(const BookmarkItemList& selected, const BookmarkFolder* active)
{
    if (!active || active->isRoot() || active->isSmartFolder())
        return false;
    if (selected.empty())
        return true;
    if (selected.size() == 1)
        return selected[0]->isFolder();
    return BookmarkManager::itemsShareCommonParent(selected);
}

bool BookmarkViewRules::arrange(const BookmarkItemList& selected, const BookmarkFolderPtr& active, long tag, bool deep)
{
    if (!active || active->isRoot() || active->isSmartFolder())
        return false;
    // An empty selection stands for the active folder, which then takes the path for a single item
    // below.
    BookmarkItemList items = selected.empty() ? BookmarkItemList{active} : selected;
    if (!BookmarkManager::itemsShareCommonParent(items))
        return false;
    auto comparator = sortSelectorFromItemTag(tag);
    bool descending = sortsDescending(tag);
    // Two or more items are reordered among themselves within their parent. The parent of the
    // first serves for all, as the check above has shown that they share it.
    if (items.size() >= 2)
        if (auto parent = parentOf(*items[0]))
            parent->arrangeChildItems(items, comparator, descending);
    // Contents are sorted for a single item, or for each selected folder when deep. Three selected
    // folders without deep change places but keep their contents as they were.
    if (items.size() == 1 || deep)
        for (const auto& item : items)
            if (auto folder = asFolder(item))
                folder->sortChildrenUsingSelector(comparator, descending, deep, true);
    return true;
}

namespace {
// Folders and separators are part of the UUID list, but folders add nothing to the URL list. The
// two vectors grow together, so title k belongs to URL k.
void writeBookmarks(const BookmarkItemList& items, Pasteboard& pb, PasteboardOwner* owner, bool oneLineTitles)
{
    pb.declareTypes({kOrvaneBookmarkListPBoardType}, owner);
    Array uuids;
    for (const auto& uuid : BookmarkManager::serializableArrayWithBookmarkItems(items))
        uuids.push_back(Value(uuid));
    pb.setPropertyList(Value(std::move(uuids)), kOrvaneBookmarkListPBoardType);
    std::vector<std::string> urls, titles;
    for (const auto& item : items) {
        if (item->isFolder())
            continue;
        const auto& b = static_cast<const Bookmark&>(*item);
        urls.push_back(b.url());
        titles.push_back(oneLineTitles ? stringByCollapsingControlCharacterRuns(b.title()) : b.title());
    }
    // A selection made up of folders leaves no URLs, and then the UUID list is all that is put on
    // the pasteboard.
    if (!urls.empty())
        PasteboardLinks::setURLs(pb, urls, titles);
}
} // namespace

void BookmarkViewRules::copyBookmarks(const BookmarkItemList& items, Pasteboard& pb, PasteboardOwner* owner)
{
    writeBookmarks(items, pb, owner, false);
}

// Drags have no pasteboard owner, and runs of control characters in titles are collapsed so that
// each title stays on one line.
void BookmarkViewRules::writeDraggedBookmarks(const BookmarkItemList& items, Pasteboard& pb)
{
    writeBookmarks(items, pb, nullptr, true);
}

bool BookmarkViewRules::canPasteFromPasteboard(Pasteboard& pb)
{
    return hasBookmarkList(pb) || PasteboardLinks::containsURLData(pb);
}

// Data that is not an array gives an empty list, and entries that are not strings are skipped, so
// the result can be shorter than the list on the pasteboard.
BookmarkItemList BookmarkViewRules::itemsOnPasteboard(Pasteboard& pb)
{
    auto plist = pb.propertyListForType(kOrvaneBookmarkListPBoardType);
    if (!plist || !plist->isArray())
        return {};
    std::vector<std::string> uuids;
    for (const auto& v : plist->asArray())
        if (v.isString())
            uuids.push_back(v.asString());
    // Looks up the tree only: an unknown UUID is logged and left out.
    return BookmarkManager::bookmarkItemsFromSerializableArray(uuids);
}

// Places items as insertionPoint does, at a folder's end or right behind another item, but judges
// by the first item alone and has a further fallback.
std::pair<BookmarkFolderPtr, std::size_t> BookmarkViewRules::pasteTarget(const BookmarkItemPtr& first,
                                                                         const BookmarkFolderPtr& active,
                                                                         const BookmarkManager& manager)
{
    if (first) {
        if (auto folder = asFolder(first))
            return {folder, folder->count()};
        if (auto parent = parentOf(*first)) {
            long index = parent->indexOfObject(first.get());
            if (index >= 0)
                return {parent, std::size_t(index) + 1};
        }
    }
    // Without a usable item the active folder is taken, unless it is missing or smart; the
    // bookmark menu then stands in for it.
    BookmarkFolderPtr folder = active && !active->isSmartFolder() ? active : manager.bookmarkMenuFolder();
    return {folder, folder ? folder->count() : 0};
}

// Places the listed items one after another from index on and returns those that arrived. The
// variable i is the slot for the next item and advances only when the last one took up a new place
// before it.
BookmarkItemList BookmarkViewRules::pasteBookmarks(Pasteboard& pb, const BookmarkFolderPtr& folder, std::size_t index,
                                                   bool copying)
{
    BookmarkItemList placed;
    if (!folder)
        return placed;
    std::size_t i = index;
    for (const auto& item : itemsOnPasteboard(pb)) {
        // Copying and moving both go through the item's parent, so an item without one, such as
        // the root, is passed over.
        auto parent = parentOf(*item);
        if (!parent)
            continue;
        if (copying) {
            if (auto copy = parent->copyChild(item, folder, i)) {
                placed.push_back(copy);
                ++i;
            }
            continue;
        }
        long from = parent->indexOfObject(item.get());
        // This must be worked out before the move, which changes the item's index.
        bool sameFolderBefore = parent == folder && from >= 0 && std::size_t(from) < i;
        // Items are checked one at a time, so a refused item is skipped and the others still move.
        if (!BookmarkManager::sharedBookmarkManager().isDropValid({item}, folder.get()))
            continue;
        parent->moveChild(item, folder, i);
        if (item->parent() != folder.get())
            continue; // the folder refused it
        placed.push_back(item);
        // Moving A to slot 3 of A B C D gives B C A D: taking A out shifted the rest down, so slot
        // 3 is already right behind it. An item from another folder pushes D along instead, and
        // the next slot is 4.
        if (!sameFolderBefore)
            ++i;
    }
    // Moved items were in the tree before, so only copies are reported as added.
    if (copying && !placed.empty())
        BookmarkManager::sharedBookmarkManager().bookmarkItemsAdded(placed);
    return placed;
}

// Makes a new bookmark for each URL, in pasteboard order: three URLs at index 4 land at 4, 5 and
// 6. The root is refused, in line with validateOutlineDrop, which turns plain URLs away from it.
BookmarkItemList BookmarkViewRules::pasteBookmarksFromURLsAndTitles(Pasteboard& pb, const BookmarkFolderPtr& folder,
                                                                    std::size_t index)
{
    BookmarkItemList placed;
    if (!folder || folder->isRoot())
        return placed;
    std::vector<std::string> urls, titles;
    PasteboardLinks::getURLs(pb, urls, titles);
    for (std::size_t k = 0; k < urls.size(); ++k) {
        // The list of titles may be shorter than the list of URLs or hold empty entries; the URL
        // then serves as the title.
        const std::string& title = k < titles.size() && !titles[k].empty() ? titles[k] : urls[k];
        auto bookmark = Bookmark::bookmarkWithTitle(title, urls[k]);
        folder->insertChild(bookmark, index + k, false);
        placed.push_back(bookmark);
    }
    if (!placed.empty())
        BookmarkManager::sharedBookmarkManager().bookmarkItemsAdded(placed);
    return placed;
}

// Move wins whenever it is offered. Copy is chosen only when it is the sole bit, so Copy with
// Generic answers Generic, and no mask at all answers Copy.
unsigned BookmarkViewRules::preferredDragOperation(std::optional<unsigned> sourceMask)
{
    using namespace BookmarkDragOperation;
    if (!sourceMask)
        return Copy;
    if (*sourceMask & Move)
        return Move;
    if (*sourceMask == Copy)
        return Copy;
    if (*sourceMask & Generic)
        return Generic;
    return None;
}

unsigned BookmarkViewRules::validateOutlineDrop(Pasteboard& pb, std::optional<unsigned> sourceMask,
                                                const BookmarkFolderPtr& target, long childIndex, bool searchShown)
{
    if (childIndex < 0 || searchShown || !target || target->isSmartFolder())
        return BookmarkDragOperation::None;
    // The bookmark list is looked at before URLs because writeBookmarks puts both on the
    // pasteboard. In the other order, a drag of bookmarks would be judged as plain URLs and skip
    // the check against the target.
    if (hasBookmarkList(pb)) {
        auto items = itemsOnPasteboard(pb);
        if (items.empty() || !BookmarkManager::sharedBookmarkManager().isDropValid(items, target.get()))
            return BookmarkDragOperation::None;
    } else if (!PasteboardLinks::containsURLData(pb) || target->isRoot()) {
        return BookmarkDragOperation::None;
    }
    return preferredDragOperation(sourceMask);
}

unsigned BookmarkViewRules::validateCollectionsDrop(Pasteboard& pb, std::optional<unsigned> sourceMask, long row,
                                                    bool onto, const BookmarkManager& manager)
{
    auto root = manager.bookmarkRoot();
    if (!root)
        return BookmarkDragOperation::None;
    BookmarkFolderPtr target;
    if (onto) {
        // The row is raised to 0 before the cast, since a negative value would become a huge
        // index; the next test still refuses the negative row.
        target = manager.containerAtIndex(std::size_t(std::max(row, 0L)));
        if (!target || target->isSmartFolder() || row < 0)
            return BookmarkDragOperation::None;
    } else {
        // The fixed collections keep the top rows.
        long addressBook = manager.addressBookFolder() ? manager.indexOfContainer(manager.addressBookFolder().get()) : -1;
        // With the address book at index 3 the first row accepted is 4. Without an address book
        // the limit is -1, so row 0 is allowed.
        if (row <= addressBook)
            return BookmarkDragOperation::None;
        target = root;
    }
    if (hasBookmarkList(pb)) {
        auto items = itemsOnPasteboard(pb);
        if (items.empty() || !manager.isDropValid(items, target.get()))
            return BookmarkDragOperation::None;
    } else if (!onto || !PasteboardLinks::containsURLData(pb)) {
        return BookmarkDragOperation::None;
    }
    return preferredDragOperation(sourceMask);
}

BookmarkViewRules::OutlineDropPoint BookmarkViewRules::outlineDropPoint(const BookmarkItemPtr& rowItem,
                                                                         bool expandedFolder, double fraction,
                                                                         const BookmarkFolderPtr& topLevel)
{
    // The depth of a folder's items below the top level.
    auto levelOf = [&topLevel](const BookmarkFolder* folder) {
        int level = 0;
        for (const BookmarkFolder* f = folder; f && f != topLevel.get(); f = f->parent())
            ++level;
        return level;
    };
    // Below the last row the drop goes to the end of the top level, or to index -1 when there is
    // no top level.
    if (!rowItem)
        return {topLevel, topLevel ? long(topLevel->count()) : -1, true, 0};
    const bool lowerHalf = fraction >= 0.5;
    // The row under an expanded folder is its first child, so a drop on the lower half goes to
    // index 0 inside the folder rather than behind it.
    if (lowerHalf && expandedFolder && rowItem->isFolder()) {
        auto* folder = static_cast<BookmarkFolder*>(rowItem.get());
        return {folder->sharedFolder(), 0, true, levelOf(folder)};
    }
    BookmarkFolderPtr parent = parentOf(*rowItem);
    long at = parent ? parent->indexOfObject(rowItem.get()) : -1;
    if (at < 0)
        return {};
    // For a row at index 4 the upper half answers 4 and the lower half 5, both in the row's own
    // parent.
    return {parent, lowerHalf ? at + 1 : at, lowerHalf, levelOf(parent.get())};
}

// The top quarter of a row means before it, the bottom quarter after it and the middle half onto
// it. For row 2, a fraction of 0.1 gives slot 2, 0.8 gives slot 3 and 0.5 gives row 2 itself. A
// row out of range gives the slot after the last.
BookmarkViewRules::CollectionsDropPoint BookmarkViewRules::collectionsDropPoint(long row, long rowCount,
                                                                               double fraction)
{
    if (row < 0 || row >= rowCount)
        return {rowCount, false};
    if (fraction < 0.25)
        return {row, false};
    if (fraction >= 0.75)
        return {row + 1, false};
    return {row, true};
}

// Sets accepted as soon as there is a folder and the pasteboard holds a usable type, before
// anything is placed. It can therefore be true while the returned list is empty, for instance when
// every item was refused.
BookmarkItemList BookmarkViewRules::doDrop(Pasteboard& pb, std::optional<unsigned> sourceMask,
                                           const BookmarkFolderPtr& folder, std::size_t index, bool* accepted)
{
    if (accepted)
        *accepted = false;
    if (!folder)
        return {};
    const bool bookmarks = hasBookmarkList(pb);
    if (!bookmarks && !PasteboardLinks::containsURLData(pb))
        return {};
    if (accepted)
        *accepted = true;
    // Everything one drop does goes back with one undo.
    UndoManager* um = BookmarkManager::sharedBookmarkManager().undoManager();
    if (um)
        um->beginUndoGrouping();
    BookmarkItemList placed;
    if (bookmarks) {
        // Copy must be the only bit; offered together with Move it moves the bookmarks, as
        // preferredDragOperation would choose.
        bool copying = sourceMask && *sourceMask == BookmarkDragOperation::Copy;
        placed = pasteBookmarks(pb, folder, index, copying);
    } else {
        placed = pasteBookmarksFromURLsAndTitles(pb, folder, index);
    }
    if (um)
        um->endUndoGrouping();
    return placed;
}

// A folder has no address, so its url column tells how many items it contains. An unknown column
// gives an empty text.
std::string BookmarkViewRules::cellText(const BookmarkItem& item, const std::string& column)
{
    if (column == "title")
        return item.isSeparator() ? std::string() : item.title();
    if (column == "url") {
        if (item.isFolder()) {
            const auto count = static_cast<const BookmarkFolder&>(item).count();
            if (count == 1) // "1 items" reads wrongly
                return localizedString("Contains One Item");
            return AppStrings::formatString(localizedString("Contains Items"), {std::to_string(count)});
        }
        return static_cast<const Bookmark&>(item).url();
    }
    if (column == "shortcut")
        return item.shortcut();
    if (column == "description")
        return item.itemDescription();
    return {};
}

// The test at the top also protects the cast to Bookmark further down, because it refuses the url
// column of a folder. The shortcut loses its spaces and tabs, so the stored text can differ from
// the text typed.
bool BookmarkViewRules::setCellText(BookmarkItem& item, const std::string& column, const std::string& text)
{
    if (!canEditCell(item, column))
        return false;
    if (column == "title")
        item.setTitle(text);
    else if (column == "url")
        static_cast<Bookmark&>(item).setUrl(text);
    else if (column == "shortcut")
        item.setShortcut(shortcutWithoutWhitespace(text));
    else if (column == "description")
        item.setItemDescription(text);
    else
        return false;
    return true;
}

// Does not check that the column exists; setCellText refuses unknown names itself.
bool BookmarkViewRules::canEditCell(const BookmarkItem& item, const std::string& column)
{
    if (item.isSeparator())
        return false;
    if (item.isFolder() && column == "url")
        return false;
    return true;
}

// A folder shows its description, or its title when it has none. A bookmark shows its URL, with a
// description on a second line.
std::optional<std::string> BookmarkViewRules::toolTip(const BookmarkItem& item)
{
    if (item.isSeparator())
        return std::nullopt;
    if (item.isFolder())
        return item.itemDescription().empty() ? item.title() : item.itemDescription();
    const auto& b = static_cast<const Bookmark&>(item);
    if (!b.itemDescription().empty())
        return b.url() + "\n" + b.itemDescription();
    return b.url();
}

// A column 200 wide at level 2 with 16 per level gives 200 - 19 - 32 = 149. In a column of 40 the
// result would be negative, so 16 is used.
double BookmarkViewRules::separatorImageWidth(double columnWidth, int level, double indentationPerLevel)
{
    return std::max(16.0, columnWidth - 19 - level * indentationPerLevel);
}

std::vector<BookmarkPtr> BookmarkViewRules::search(const BookmarkFolderPtr& collection, const std::string& text,
                                                   int fieldTag)
{
    // An empty search text finds nothing instead of everything.
    if (!collection || text.empty())
        return {};
    return collection->bookmarksWithString(text, fieldTag);
}

// A title is shortened in the middle, which keeps both its ends readable, while a URL standing in
// for it loses its end. An untitled folder gives an empty text.
std::string BookmarkViewRules::menuTitle(const BookmarkItem& item)
{
    if (!item.title().empty())
        return StringUtils::stringByTruncatingTo(item.title(), 60, kTruncateAtMiddle);
    if (!item.isFolder() && !static_cast<const Bookmark&>(item).url().empty())
        return StringUtils::stringByTruncatingTo(static_cast<const Bookmark&>(item).url(), 60, kTruncateAtEnd);
    return {};
}

std::string BookmarkViewRules::lastVisitText(const std::optional<Date>& lastVisit)
{
    if (!lastVisit)
        return localizedString("BookmarkVisitedNever");
    return HistoryCalendar::format(lastVisit->secondsSince1970, localizedString("BookmarkLastVisitFormat"));
}

// Takes out spaces and tabs wherever they are, so "my key" becomes "mykey"; other characters stay,
// line breaks included.
std::string BookmarkViewRules::shortcutWithoutWhitespace(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t')
            out.push_back(c);
    return out;
}

// ---- The shared context menu ----

std::unique_ptr<Menu> BookmarkManager::contextMenuForItems(const BookmarkItemList& items,
                                                           const BookmarkContextMenuContext& c, MenuTarget* target) const
{
    // Callers must be ready for a null menu.
    if (items.empty())
        return nullptr;
    const std::size_t n = items.size();
    // One folder among the items is enough to set this, so wordings for a single folder or
    // bookmark also test n.
    const bool folder = std::any_of(items.begin(), items.end(), [](const BookmarkItemPtr& i) { return i->isFolder(); });
    // False only when all the items are separators, which leaves out the commands for opening,
    // copying and information.
    const bool openable =
        std::any_of(items.begin(), items.end(), [](const BookmarkItemPtr& i) { return !i->isSeparator(); });
    const BookmarkFolder* active = c.activeCollection;
    const bool activeSmart = active && active->isSmartFolder();
    const bool activeIsHistory = active && active->identifier() && *active->identifier() == kBookmarksHistoryFolderIdentifier;
    const bool activeIsTop10 = active && active == mTop10Container.get();

    auto menu = std::make_unique<Menu>("notitle");
    auto add = [&](Menu& m, const std::string& key, const std::string& action) -> MenuItem& {
        MenuItem& item = m.addItem(localizedString(key), action);
        item.setKeyEquivalentModifierMask(0);
        item.setTarget(target);
        return item;
    };
    // The second item has the same title and action as the first, so the Shift key alone tells
    // them apart.
    auto addWithAlternate = [&](const std::string& key, const std::string& action) {
        add(*menu, key, action);
        menu->addItem(MenuItemExtras::alternateMenuItemWithTitle(localizedString(key), action, target,
                                                                 EventModifierFlags::Shift));
    };
    if (openable) {
        addWithAlternate(n >= 2 ? "Open in New Windows" : folder ? "Open Tabs in New Window" : "Open in New Window",
                         "openBookmarkInNewWindow:");
        if (n >= 2)
            addWithAlternate("Open in Tabs in New Window", "openBookmarksInTabsInNewWindow:");
        addWithAlternate(n == 1 && !folder ? "Open in New Tab" : "Open in New Tabs", "openBookmarkInNewTab:");
    }
    // Revealing is offered outside a view, and inside one for a single item shown away from its
    // own folder: a search result, except in the history, or an entry of the top ten collection.
    if (!c.hasView || (n == 1 && ((c.searchActive && !activeIsHistory) || activeIsTop10)))
        add(*menu, "Reveal in Bookmark Manager", "revealBookmark:");
    if (openable) {
        menu->addItem(MenuItem::separatorItem());
        if (!(c.hasView && n >= 2))
            add(*menu, "Bookmark Info", "showBookmarkInfo:");
        add(*menu, n == 1 && !folder ? "Copy URL to Clipboard" : "Copy URLs to Clipboard", "copyURLs:");
    }
    if (n == 1 && folder) {
        auto& f = static_cast<BookmarkFolder&>(*items[0]);
        // The item carries the folder for its action, and the check mark shows the folder's state
        // at the moment the menu is built.
        MenuItem& dock = add(*menu, "Use as Dock Menu", "toggleIsDockMenu:");
        dock.setRepresentedObject(&f);
        dock.setState(f.isDockMenu() ? ControlState::On : ControlState::Off);
    }
    // Inside a view, entries of smart collections cannot be deleted here, with the history as the
    // exception.
    if (!c.hasView || !activeSmart || activeIsHistory) {
        // When only separators are selected the menu can still be empty here, and a dividing line
        // must not come first.
        if (menu->numberOfItems() > 0)
            menu->addItem(MenuItem::separatorItem());
        add(*menu, "Delete", "deleteBookmarks:");
    }
    if (c.targetIsManager && !activeSmart) {
        menu->addItem(MenuItem::separatorItem());
        add(*menu, "Create New Folder...", "addBookmarkFolder:");
    }
    if (c.targetIsManager && !activeSmart && openable && (folder || n >= 2)) {
        menu->addItem(MenuItem::separatorItem()).setTag(kBookmarksContextMenuArrangeSeparatorTag);
        MenuItem& arrange = add(*menu, "Arrange Bookmarks", "");
        auto sub = std::make_unique<Menu>("notitle");
        // The tag carries both field and direction, which arrange() takes apart again, so one
        // action serves all four items.
        add(*sub, "Arrange Increasing by title", "arrange:").setTag(kArrangeByTitleTag);
        add(*sub, "Arrange Decreasing by title", "arrange:").setTag(kArrangeByTitleTag | kArrangeDescendingTagBit);
        sub->addItem(MenuItem::separatorItem());
        add(*sub, "Arrange Increasing by location", "arrange:").setTag(kArrangeByURLTag);
        add(*sub, "Arrange Decreasing by location", "arrange:").setTag(kArrangeByURLTag | kArrangeDescendingTagBit);
        arrange.setSubmenu(std::move(sub));
    }
    if (c.sheetAttached) {
        // Automatic enabling has to go off first, or the menu could switch the items on again when
        // it opens.
        menu->setAutoenablesItems(false);
        for (const auto& item : menu->items())
            item->setEnabled(false);
    }
    return menu;
}

// Remembers one entry and its open action until the service is resolved or fails; a new request
// takes the place of an earlier one. False means that nothing is left pending.
bool PendingServiceOpen::request(const std::shared_ptr<RendezvousBookmark>& entry, int openAction,
                                 const std::function<bool(const RendezvousBookmark&)>& resolve)
{
    if (!entry || !resolve)
        return false;
    // Both are stored before resolve runs, so an answer that arrives during the call already finds
    // its request.
    mEntry = entry;
    mOpenAction = openAction;
    if (resolve(*entry))
        return true;
    mEntry.reset();
    mOpenAction = 0;
    return false;
}

bool PendingServiceOpen::isClient(const Value& userInfo) const
{
    // The entry is held weakly: once it is gone, no message matches any more. Otherwise the
    // message must carry the address of the entry's notification object as an integer.
    auto entry = mEntry.lock();
    const Value& client = userInfo.get(NetworkServiceSource::kServiceClientKey);
    return entry && client.isInteger() &&
           client.asInteger() == std::int64_t(reinterpret_cast<std::intptr_t>(entry->notificationObject()));
}

// Hands out the pending bookmark and action once; a second message for the same service finds
// action 0 and gets nothing.
std::optional<std::pair<BookmarkPtr, int>> PendingServiceOpen::serviceResolved(const Value& userInfo)
{
    if (openAction() == 0 || !isClient(userInfo))
        return std::nullopt;
    // The entry is locked into the result before the reset, which would otherwise lose it.
    std::pair<BookmarkPtr, int> open{mEntry.lock(), mOpenAction};
    mEntry.reset();
    mOpenAction = 0;
    return open;
}

void PendingServiceOpen::serviceResolutionFailed(const Value& userInfo)
{
    // A failure reported for another service leaves the pending request as it is.
    if (isClient(userInfo)) {
        mEntry.reset();
        mOpenAction = 0;
    }
}

} // namespace orvane
