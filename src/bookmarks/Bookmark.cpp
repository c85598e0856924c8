/*
 * Implements the leaf of the bookmark tree, a bookmark or a separator line, with its stored
 * dictionary and its desktop-search file. The setters defined here return early when nothing
 * changes and otherwise post an update note whose mask names the change. Reading builds the object
 * through those same setters, while copying assigns the fields directly. Search files take two
 * steps: metadata() makes a plain copy of the values, and the static writeMetadata() works from
 * that copy alone.
 */
#include "bookmarks/Bookmark.h"

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <cerrno>
#include <cstdio>
#include <glib/gstdio.h>

namespace orvane {

BookmarkPtr Bookmark::bookmarkWithTitle(const std::string& title, const std::string& url, std::optional<Date> lastVisit)
{
    auto b = create();
    b->setTitle(title);
    b->setUrl(url);
    if (lastVisit) {
        b->setLastVisit(*lastVisit);
        b->setVisitCount(1);
    }
    return b;
}

BookmarkPtr Bookmark::separator()
{
    auto b = create();
    b->setIsSeparator(true);
    return b;
}

// A separator is the one-key dictionary {"Status": 9}; every other key of it
// is ignored. An absent "VisitCount" reads as 0, also when a date was given.
BookmarkPtr Bookmark::bookmarkWithNativeDictionary(const Value& dict)
{
    const Value& status = dict.get(kBMStatusKey);
    if (status.isNumber() && status.asInteger() == 9)
        return separator();
    std::optional<Date> lastVisit;
    if (dict.get(kBMLastVisitKey).isDate())
        lastVisit = dict.get(kBMLastVisitKey).asDate();
    auto b = bookmarkWithTitle(dict.get(kBMTitleKey).asString(), dict.get(kBMURLKey).asString(), lastVisit);
    b->setItemDescription(dict.get(kBMDescKey).asString());
    b->setShortcut(dict.get(kBMShortcutKey).asString());
    b->setUUID(dict.get(kBMUUIDKey).asString());
    std::int64_t visits = dict.get(kBMVisitCountKey).asInteger(0);
    // Clamps the stored number to 32 bits: -3 becomes 0 and 5000000000 becomes 4294967295. This
    // also replaces the count of 1 that bookmarkWithTitle sets for a dated entry.
    b->setVisitCount(visits < 0 ? 0 : visits > 0xFFFFFFFFLL ? 0xFFFFFFFFu : std::uint32_t(visits));
    if (dict.get(kBMLinkedFaviconURLKey).isString())
        b->setFaviconURL(dict.get(kBMLinkedFaviconURLKey).asString());
    return b;
}

void Bookmark::setUrl(const std::string& url)
{
    if (url == mURL)
        return;
    mURL = url;
    // The icon belonged to the old address; once it is empty, the next icon() call looks it up
    // again.
    mIcon.clear();
    itemUpdatedNote(kBookmarkItemURLChangedMask);
}

void Bookmark::setLastVisit(const Date& date)
{
    if (mLastVisit && *mLastVisit == date)
        return;
    mLastVisit = date;
    itemUpdatedNote(kBookmarkItemLastVisitChangedMask);
}

void Bookmark::clearLastVisit()
{
    if (!mLastVisit)
        return;
    mLastVisit.reset();
    itemUpdatedNote(kBookmarkItemLastVisitChangedMask);
}

void Bookmark::setVisitCount(std::uint32_t count)
{
    if (count == mVisitCount)
        return;
    mVisitCount = count;
    itemUpdatedNote(kBookmarkItemVisitCountChangedMask);
}

void Bookmark::clearVisitHistory()
{
    setVisitCount(0);
    clearLastVisit();
}

void Bookmark::setIsSeparator(bool separator)
{
    if (separator == mIsSeparator)
        return;
    // The title is replaced only when the flag goes on; switching it off leaves this title in
    // place.
    if (separator)
        setTitle(localizedString("<Menu Spacer>"));
    mIsSeparator = separator;
    itemUpdatedNote(kBookmarkItemStatusChangedMask);
}

void Bookmark::notePageLoadedWithSuccess(bool success, const Date& when)
{
    // A failed load still moves the last visit and leaves the count alone. The count stops at its
    // maximum, since one more would wrap it to 0.
    setLastVisit(when);
    if (success && mVisitCount < 0xFFFFFFFFu)
        setVisitCount(mVisitCount + 1);
}

std::string Bookmark::icon()
{
    if (mIcon.empty()) {
        // The placeholder goes in first, so mIcon is no longer empty when the look-up finds
        // nothing at once. Later calls then return it without starting another fetch.
        setIconQuietly("smallbookmark");
        refreshIcon();
    }
    return mIcon;
}

void Bookmark::refreshIcon()
{
    if (!RunLoop::isMainThread())
        return;
    const auto& source = BookmarkManager::siteIconSource();
    // Both functions of the icon source may be unset, so each is tested before it is called.
    std::string cached = source.favoriteIconForPage ? source.favoriteIconForPage(mURL) : std::string();
    if (!cached.empty()) {
        setIcon(cached);
        return;
    }
    // Only the fetch asks whether site icons are shown; a cached icon was already taken above.
    auto* manager = BookmarkManager::sharedBookmarkManagerDontCreate();
    if (manager && manager->showSiteIcons() && source.fetchFavoriteIconForPage)
        source.fetchFavoriteIconForPage(mURL, std::string(), false, notificationObject());
}

bool Bookmark::matchesString(const std::string& s, int fieldTag) const
{
    if (fieldTag == kBookmarkSearchURL)
        return containsCaseInsensitive(mURL, s);
    if (fieldTag == kBookmarkSearchAllFields && containsCaseInsensitive(mURL, s))
        return true;
    // Other fields, and an all-fields search that missed in the address, go on to the base class.
    return BookmarkItem::matchesString(s, fieldTag);
}

static int ordered(int r, bool descending) { return descending ? -r : r; }

int Bookmark::compareURL(const BookmarkItem& other, bool descending) const
{
    auto* b = dynamic_cast<const Bookmark*>(&other);
    // An item that is no bookmark, such as a folder, ranks below this one: the result is 1
    // ascending and -1 descending.
    if (!b)
        return ordered(1, descending);
    return ordered(compareCaseInsensitive(mURL, b->mURL), descending);
}

int Bookmark::compareType(const BookmarkItem& other, bool descending) const
{
    auto* b = dynamic_cast<const Bookmark*>(&other);
    if (!b)
        return ordered(1, descending);
    return ordered(int(mIsSeparator) - int(b->mIsSeparator), descending);
}

int Bookmark::compareVisitCount(const BookmarkItem& other, bool descending) const
{
    auto* b = dynamic_cast<const Bookmark*>(&other);
    if (!b)
        return ordered(1, descending);
    // Compared rather than subtracted, because the counts are unsigned: 1 - 2 would give
    // 4294967295.
    int r = mVisitCount < b->mVisitCount ? -1 : mVisitCount > b->mVisitCount ? 1 : 0;
    return ordered(r, descending);
}

int Bookmark::compareLastVisitDate(const BookmarkItem& other, bool descending) const
{
    auto* b = dynamic_cast<const Bookmark*>(&other);
    if (!b)
        return ordered(1, descending);
    // A bookmark without a visit date ranks before one with a date, and two without dates are
    // equal.
    int r = 0;
    if (mLastVisit && b->mLastVisit)
        r = *mLastVisit < *b->mLastVisit ? -1 : *b->mLastVisit < *mLastVisit ? 1 : 0;
    else if (mLastVisit)
        r = 1;
    else if (b->mLastVisit)
        r = -1;
    return ordered(r, descending);
}

Value Bookmark::writeNativeDictionary() const
{
    Dictionary d;
    // The status alone is enough for a separator, since reading it back goes through separator(),
    // which sets the title anew in the current language.
    if (mIsSeparator) {
        d[kBMStatusKey] = Value(savedStatus());
        return Value(std::move(d));
    }
    d[kBMTitleKey] = Value(savedTitle());
    d[kBMURLKey] = Value(savedURL());
    if (mLastVisit)
        d[kBMLastVisitKey] = Value(*mLastVisit);
    // A count of 0 is left out, because the reader takes an absent key as 0.
    if (mVisitCount)
        d[kBMVisitCountKey] = Value(mVisitCount);
    if (!mDescription.empty())
        d[kBMDescKey] = Value(mDescription);
    if (!mShortcut.empty())
        d[kBMShortcutKey] = Value(mShortcut);
    if (hasUUID())
        d[kBMUUIDKey] = Value(mUUID);
    if (!mFaviconURL.empty())
        d[kBMLinkedFaviconURLKey] = Value(mFaviconURL);
    return Value(std::move(d));
}

std::string Bookmark::metadataFileName(const std::string& title)
{
    std::string name = title.empty() ? "-" : title;
    // The order of the two loops matters. The title's own colons become dashes first, and only
    // then do slashes become colons; the other way round, a slash would end up as a dash too.
    for (char& c : name)
        if (c == ':')
            c = '-';
    for (char& c : name)
        if (c == '/')
            c = ':';
    // "." and ".." would name folders; they keep a visible prefix.
    if (name == "." || name == "..")
        name = "-" + name;
    return name + ".orvanebookmark";
}

std::optional<BookmarkMetadata> Bookmark::metadata() const
{
    if (mIsSeparator)
        return std::nullopt;
    return BookmarkMetadata{UUID(), savedTitle(), savedURL(), mDescription, mShortcut};
}

bool Bookmark::writeMetadata(const std::string& folder, const BookmarkMetadata& m)
{
    // The UUID becomes a directory name below the folder, so its form is checked before the disk
    // is touched.
    if (folder.empty() || !isWellFormedUUID(m.uuid))
        return false;
    Dictionary d;
    d["Name"] = Value(m.title);
    d["URL"] = Value(m.url);
    if (!m.description.empty())
        d["Description"] = Value(m.description);
    if (!m.shortcut.empty())
        d["Shortcut"] = Value(m.shortcut);
    std::string dir = Paths::join(folder, m.uuid);
    if (!FileUtil::isDirectory(dir) && g_mkdir(dir.c_str(), 0700) != 0)
        return false;
    // Very long titles are cut so the name stays within the file-name limit.
    std::string name = metadataFileName(m.title);
    if (name.size() > 255) {
        // The suffix takes 15 bytes, which leaves 240 for the stem. A cut there can split a UTF-8
        // character, so trailing continuation bytes go first and then their lead byte. With E2 82
        // left of a three-byte character, 82 is dropped and then E2. A multi-byte character that
        // ends exactly at the cut is dropped as well.
        std::string stem = name.substr(0, 255 - 15);
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0)
            stem.pop_back();
        name = stem + ".orvanebookmark";
    }
    // A cache rebuilt when damaged: no flush to disk per file.
    return PropertyList::writeFile(Value(std::move(d)), Paths::join(dir, name), PropertyList::Format::XML, nullptr,
                                   FileUtil::Durability::Unsynced);
}

void Bookmark::writeBookmarksMetadataToPath(const std::string& folder) const
{
    if (auto m = metadata())
        writeMetadata(folder, *m);
}

void Bookmark::removeBookmarksMetadataFromPath(const std::string& folder) const
{
    if (folder.empty() || !hasUUID() || !isWellFormedUUID(mUUID))
        return;
    // The whole directory of the UUID goes, so files written under earlier titles of the bookmark
    // are removed with it.
    FileUtil::removeTree(Paths::join(folder, mUUID));
}

void Bookmark::copyBookmarkFieldsTo(Bookmark& copy) const
{
    copyBaseFieldsTo(copy);
    // These fields are assigned without their setters, so copying them posts no update notes.
    copy.mURL = mURL;
    copy.mIsSeparator = mIsSeparator;
    copy.mLastVisit = mLastVisit;
    copy.mVisitCount = mVisitCount;
}

BookmarkItemPtr Bookmark::copy() const
{
    auto b = create();
    copyBookmarkFieldsTo(*b);
    return b;
}

std::string Bookmark::description() const
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    return std::string("Bookmark ") + buf + ", url " + mURL + ", title " + mTitle;
}

} // namespace orvane
