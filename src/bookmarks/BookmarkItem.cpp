/*
 * Implements what the nodes of the bookmark tree share: setters that announce changes, an identity
 * made on demand, and caseless matching for search and sorting. A setter stores its value and
 * passes a change bit to itemUpdatedNote, which drops it, collects it or posts it; away from the
 * main thread the post is handed to the main loop. Parents are plain pointers, followed upward by
 * the ancestry tests, and an item without one counts as detached.
 */
#include "bookmarks/BookmarkItem.h"

#include <algorithm>

#include "bookmarks/BookmarkFolder.h"
#include "bookmarks/BookmarkManager.h"
#include "platform/RunLoop.h"
#include "toolkit/StringExtras.h"

#include <glib.h>

namespace orvane {

namespace {

// The result is for comparing, not for showing. Folding can change the length: "ß" becomes "ss".
std::string casefold(const std::string& s)
{
    char* folded = g_utf8_casefold(s.c_str(), gssize(s.size()));
    std::string out = folded ? folded : s;
    g_free(folded);
    return out;
}

} // namespace

int compareCaseInsensitive(const std::string& a, const std::string& b)
{
    // Compares the bytes of the folded strings, not the order of a language: "Z" folds to "z" and
    // still sorts before "é".
    int r = casefold(a).compare(casefold(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

namespace {
bool isASCII(const std::string& s)
{
    // Read as unsigned, since plain char may be signed and bytes from 0x80 up would then look
    // negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0, n = s.size(); i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

// A search ignoring ASCII case, on raw characters (the quick search runs it
// over every field of every bookmark of a collection).
bool containsIgnoringASCIICase(const char* h, std::size_t hn, const char* n, std::size_t nn)
{
    // An empty needle is found everywhere, just as std::string::find has it on the folding path.
    if (nn == 0)
        return true;
    if (nn > hn)
        return false;
    char first = n[0] >= 'A' && n[0] <= 'Z' ? char(n[0] + 32) : n[0];
    // The first character screens the positions, and the rest is compared only where it fits. For
    // "Ox" in "fox", position 1 passes the screen and k reaches 2, the needle's length.
    for (std::size_t i = 0; i + nn <= hn; ++i) {
        char c = h[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != first)
            continue;
        std::size_t k = 1;
        for (; k < nn; ++k) {
            char a = h[i + k], b = n[k];
            if (a >= 'A' && a <= 'Z')
                a = char(a + 32);
            if (b >= 'A' && b <= 'Z')
                b = char(b + 32);
            if (a != b)
                break;
        }
        if (k == nn)
            return true;
    }
    return false;
}
} // namespace

bool containsCaseInsensitive(const std::string& haystack, const std::string& needle)
{
    // Plain ASCII (most titles and addresses) needs no case folding of its own.
    if (isASCII(needle) && isASCII(haystack))
        return containsIgnoringASCIICase(haystack.data(), haystack.size(), needle.data(), needle.size());
    // One string with other characters is enough to fold both: the Kelvin sign, for example, folds
    // to a plain k.
    return casefold(haystack).find(casefold(needle)) != std::string::npos;
}

bool equalsCaseInsensitive(const std::string& a, const std::string& b) { return compareCaseInsensitive(a, b) == 0; }

BookmarkItem::BookmarkItem() = default;
BookmarkItem::~BookmarkItem() = default;

const std::string& BookmarkItem::UUID() const
{
    // A const item can gain its identity here, as the field is mutable. Should no UUID come back,
    // the field stays empty and the next call tries again.
    if (mUUID.empty())
        mUUID = makeUUID();
    return mUUID;
}

std::string BookmarkItem::makeUUID()
{
    return StringUtils::stringWithUUID().value_or("");
}

bool BookmarkItem::isWellFormedUUID(const std::string& uuid)
{
    // Thirty-two digits and four hyphens. Groups of 8, 4, 4, 4 and 12 put the hyphens at 8, 13, 18
    // and 23; digits of either case pass.
    if (uuid.size() != 36)
        return false;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (uuid[i] != '-')
                return false;
        } else if (!g_ascii_isxdigit(uuid[i])) {
            return false;
        }
    }
    return true;
}

std::string BookmarkItem::icon() { return mIcon; }

void BookmarkItem::setTitle(const std::string& title)
{
    // Setting the value already held is no change, so nothing is announced and no save follows
    // from it.
    if (title == mTitle)
        return;
    mTitle = title;
    itemUpdatedNote(kBookmarkItemTitleChangedMask);
}

void BookmarkItem::setItemDescription(const std::string& description)
{
    if (description == mDescription)
        return;
    mDescription = description;
    itemUpdatedNote(kBookmarkItemDescriptionChangedMask);
}

void BookmarkItem::setShortcut(const std::string& shortcut)
{
    if (shortcut == mShortcut)
        return;
    mShortcut = shortcut;
    itemUpdatedNote(kBookmarkItemKeywordChangedMask);
}

// Announces also when the reference is the one already held, unlike the text setters.
void BookmarkItem::setIcon(const std::string& icon)
{
    if (icon.empty())
        return;
    mIcon = icon;
    itemUpdatedNote(kBookmarkItemIconChangedMask);
}

void BookmarkItem::setUUID(const std::string& uuid)
{
    if (!uuid.empty())
        mUUID = uuid;
}

void BookmarkItem::postOnMainThread(const std::string& name, std::shared_ptr<const BookmarkItem> object, Value userInfo)
{
    if (RunLoop::isMainThread()) {
        NotificationCenter::defaultCenter().post(name, object ? object->notificationObject() : nullptr, std::move(userInfo));
        return;
    }
    BookmarkManager::performOnMainThread([name, object, userInfo = std::move(userInfo)]() {
        NotificationCenter::defaultCenter().post(name, object ? object->notificationObject() : nullptr, userInfo);
    });
}

// Announcing a change: detached items are silent (except for children changes),
// suppressed changes are dropped, collected changes wait for the end of
// collecting, and everything else is posted at once with the pending bits.
void BookmarkItem::itemUpdatedNote(std::uint32_t flags)
{
    if (!(flags & kBookmarkItemChildrenChangedMask) && !mParent)
        return;
    if (BookmarkManager::areChangeNotificationsSuppressed())
        return;
    // While collecting, pending starts at 1; a title change (2) makes it 3, a keyword change (8)
    // makes it 11, and nothing is posted. The end of collecting passes on 10 as a single
    // notification.
    std::uint32_t pending = mPendingChangeFlags;
    mPendingChangeFlags = (flags & ~std::uint32_t(kBookmarkItemAccumulateChangesMask)) | pending;
    if (pending & kBookmarkItemAccumulateChangesMask)
        return;
    Value info = Value::dictionary({{kBookmarkItemChangedFlagsKey, Value(mPendingChangeFlags)}});
    // Cleared before the post, so an observer that changes the item again starts from fresh bits.
    mPendingChangeFlags = 0;
    if (RunLoop::isMainThread()) {
        NotificationCenter::defaultCenter().post(kBookmarkItemChangedNotification, notificationObject(), std::move(info));
        return;
    }
    // Interface code hears of changes on the main thread only.
    if (auto self = weak_from_this().lock())
        postOnMainThread(kBookmarkItemChangedNotification, std::move(self), std::move(info));
}

void BookmarkItem::setAccumulateUpdateNotifications(bool accumulate)
{
    if (accumulate) {
        mPendingChangeFlags |= kBookmarkItemAccumulateChangesMask;
        return;
    }
    std::uint32_t collected = mPendingChangeFlags & ~std::uint32_t(kBookmarkItemAccumulateChangesMask);
    // The collecting bit has to be gone before the call below, which would otherwise go on
    // collecting. With nothing collected the call carries 0, which matches no change mask.
    mPendingChangeFlags = 0;
    itemUpdatedNote(collected);
}

bool BookmarkItem::bookmarkChangedNotificationUserInfo(const Value& userInfo, std::uint32_t flags)
{
    // User info without a number counts as everything changed, so an observer updates too much
    // rather than too little.
    std::uint32_t changed = kBookmarkItemEverythingChangedMask;
    const Value& v = userInfo.get(kBookmarkItemChangedFlagsKey);
    if (v.isNumber())
        changed = std::uint32_t(v.asInteger());
    return (changed & flags) != 0;
}

bool BookmarkItem::isChildOfItem(const BookmarkItem* item) const
{
    // Starts at the parent, so an item is not its own child; hasAncestor adds that case.
    for (const BookmarkItem* p = mParent; p; p = p->mParent)
        if (p == item)
            return true;
    return false;
}

bool BookmarkItem::hasAncestor(const BookmarkItem* item) const { return item == this || isChildOfItem(item); }

bool BookmarkItem::matchesString(const std::string& s, int fieldTag) const
{
    switch (fieldTag) {
    case kBookmarkSearchAllFields:
        return containsCaseInsensitive(mTitle, s) || containsCaseInsensitive(mShortcut, s)
            || containsCaseInsensitive(mDescription, s);
    case kBookmarkSearchTitle: return containsCaseInsensitive(mTitle, s);
    case kBookmarkSearchKeyword: return containsCaseInsensitive(mShortcut, s);
    case kBookmarkSearchDescription: return containsCaseInsensitive(mDescription, s);
    // The address tag ends up here too: the base has no address to search.
    default: return false;
    }
}

static int ordered(int r, bool descending) { return descending ? -r : r; }

int BookmarkItem::compareTitle(const BookmarkItem& other, bool descending) const
{
    return ordered(compareCaseInsensitive(mTitle, other.mTitle), descending);
}

int BookmarkItem::compareShortcut(const BookmarkItem& other, bool descending) const
{
    return ordered(compareCaseInsensitive(mShortcut, other.mShortcut), descending);
}

int BookmarkItem::compareDescription(const BookmarkItem& other, bool descending) const
{
    return ordered(compareCaseInsensitive(mDescription, other.mDescription), descending);
}

// The base holds no address, type or visits, so these four call any two items equal.
int BookmarkItem::compareURL(const BookmarkItem&, bool) const { return 0; }
int BookmarkItem::compareType(const BookmarkItem&, bool) const { return 0; }
int BookmarkItem::compareVisitCount(const BookmarkItem&, bool) const { return 0; }
int BookmarkItem::compareLastVisitDate(const BookmarkItem&, bool) const { return 0; }

void BookmarkItem::copyBaseFieldsTo(BookmarkItem& copy) const
{
    // Assigned directly, so the copy announces nothing. It takes over the parent pointer without
    // being in that parent's list, and therefore does not count as detached.
    copy.mTitle = mTitle;
    copy.mDescription = mDescription;
    copy.mShortcut = mShortcut;
    copy.mParent = mParent;
    copy.mIcon = mIcon;
}

} // namespace orvane
