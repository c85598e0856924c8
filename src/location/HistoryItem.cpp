/*
 * Implements the history's page items and folders: how they are linked into trees, ordered,
 * searched and given icons. A folder holds its children by shared pointer, while a child points
 * back to one parent by raw pointer; the folder methods set that link on adding and clear it on
 * removal only if it still names that folder. The comparators return -1, 0 or 1 and lean on the
 * case helpers, which come in a direct form and in a precomputed-key form that must give the same
 * order. Search text is folded first and then tested against the fields of a page. Icons come from
 * the registered provider and are kept on the page once found.
 */
#include "location/HistoryItem.h"

#include "location/HistoryDataSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <glib.h>

namespace orvane {

namespace {

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// A missing date counts as -1e300 seconds, so it sorts before a real date and level with another
// missing one. With a missing and b at 0 the result is -1.
int compareDates(const std::optional<Date>& a, const std::optional<Date>& b)
{
    double x = a ? a->secondsSince1970 : -1e300, y = b ? b->secondsSince1970 : -1e300;
    return x < y ? -1 : x > y ? 1 : 0;
}

bool isASCII(const std::string& s)
{
    // The bytes are read as unsigned char because a signed char never reaches 0x80, which would
    // let UTF-8 text pass as ASCII. An empty text counts as ASCII.
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

std::string folded(const std::string& s)
{
    // GLib allocates the folded copy, so it is copied into a std::string and then released with
    // g_free.
    gchar* f = g_utf8_casefold(s.c_str(), gssize(s.size()));
    std::string out = f ? f : s;
    g_free(f);
    return out;
}

std::string pointerText(const void* p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

} // namespace

int historyCompareIgnoringCase(const std::string& a, const std::string& b)
{
    // Two ASCII texts are compared in place, without building folded copies. "Ab" against "abc"
    // agrees over the first two characters, so the shorter one sorts first and the result is -1.
    if (isASCII(a) && isASCII(b)) {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            int x = g_ascii_tolower(a[i]), y = g_ascii_tolower(b[i]);
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    // One non-ASCII text is enough to send both through folding. strcmp promises only the sign of
    // its result, hence the reduction to -1, 0 or 1.
    return sign(std::strcmp(folded(a).c_str(), folded(b).c_str()));
}

// The flag records which path made the text, so that the key comparison can choose the same path
// as the direct comparison. Change the two together, or lists sorted by keys will disagree with
// single comparisons.
HistoryCaseKey historyCaseKey(const std::string& s)
{
    if (isASCII(s)) {
        std::string lower(s);
        for (char& c : lower)
            c = g_ascii_tolower(c);
        return {std::move(lower), true};
    }
    return {folded(s), false};
}

int historyCompareCaseKeys(const HistoryCaseKey& a, const HistoryCaseKey& b)
{
    if (a.ascii && b.ascii) {
        // Whole strings are compared here, length included, as in the direct ASCII comparison: a
        // text that is a prefix of the other sorts first.
        int r = a.text.compare(b.text);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    // A folded key may hold an ASCII text as it was lowered: folding an ASCII
    // text only lowers it.
    return sign(std::strcmp(a.text.c_str(), b.text.c_str()));
}

std::string historyFoldedSearchText(const std::string& text)
{
    return folded(text);
}

// ---- HistoryItem

bool HistoryItem::isDescendentOfItem(const HistoryItem* item) const
{
    // The walk starts at the parent, so an item is not its own descendant, and a null `item` gives
    // false. For a page shared by several trees, only the chain of the folder that set its parent
    // last is followed.
    for (const HistoryItem* p = mParentItem; p; p = p->parentItem())
        if (p == item)
            return true;
    return false;
}

int HistoryItem::compare(const HistoryItem&, HistorySortKey, bool) const
{
    return 0;
}

std::string HistoryItem::description() const
{
    return "<HistoryItem " + pointerText(this) + ">";
}

// ---- HistoryCategoryItem

HistoryCategoryItem::HistoryCategoryItem(HistoryDataSource* dataSource, std::string title, std::size_t childCapacity)
    : HistoryItem(dataSource)
    , mTitle(std::move(title))
{
    mChildren.reserve(childCapacity);
}

HistoryCategoryItem::~HistoryCategoryItem()
{
    // Pages are shared by several trees: leave no link to this folder behind.
    for (auto& c : mChildren)
        if (c->parentItem() == this)
            c->setParentItem(nullptr);
}

std::string HistoryCategoryItem::identifier() const
{
    // The identifier is made on the first request and kept, so later calls on this folder return
    // the same text. It is random, so it can't be used to recognise a folder that has been built
    // anew.
    if (mUUIDString.empty()) {
        gchar* u = g_uuid_string_random();
        mUUIDString = u;
        g_free(u);
    }
    return mUUIDString;
}

void HistoryCategoryItem::addChild(const HistoryItemRef& child)
{
    mChildren.push_back(child);
    // This replaces the link to an earlier parent without removing the child from that folder's
    // list, which is how trees can share a page.
    child->setParentItem(this);
}

void HistoryCategoryItem::insertChild(const HistoryItemRef& child, std::size_t index)
{
    // An index past the end is cut to the size: index 9 in a folder of three children appends at
    // position 3.
    mChildren.insert(mChildren.begin() + std::ptrdiff_t(std::min(index, mChildren.size())), child);
    child->setParentItem(this);
}

void HistoryCategoryItem::removeChild(const HistoryItem* child)
{
    for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
        if (it->get() == child) {
            // The link is cleared before the erase, since the erase may drop the last reference to
            // the child. If another folder has taken the page since, its link stays. An unknown
            // child changes nothing, and only the first match is removed.
            if ((*it)->parentItem() == this)
                (*it)->setParentItem(nullptr);
            mChildren.erase(it);
            return;
        }
    }
}

void HistoryCategoryItem::addChildren(const std::vector<HistoryItemRef>& children)
{
    for (auto& c : children)
        c->setParentItem(this);
    mChildren.insert(mChildren.end(), children.begin(), children.end());
}

void HistoryCategoryItem::removeAllChildren()
{
    for (auto& c : mChildren)
        if (c->parentItem() == this)
            c->setParentItem(nullptr);
    mChildren.clear();
}

int HistoryCategoryItem::compare(const HistoryItem& other, HistorySortKey key, bool descending) const
{
    if (!other.isCategory())
        return -1; // folders before pages, whatever the direction
    int titles = historyCompareIgnoringCase(mTitle, other.title());
    // Folders have no address of their own, so the URL key orders them by title too. Visit counts
    // leave folders level, and the remaining keys sort titles ascending in either direction.
    switch (key) {
    case HistorySortKey::URL:
    case HistorySortKey::Title:
        return descending ? -titles : titles;
    case HistorySortKey::VisitCount:
        return 0;
    default:
        return titles;
    }
}

// ---- HistorySiteCategoryItem

HistorySiteCategoryItem::HistorySiteCategoryItem(HistoryDataSource* dataSource, std::string site, std::string title,
                                                 std::size_t childCapacity)
    : HistoryCategoryItem(dataSource, std::move(title), childCapacity)
    , mSite(std::move(site))
{
}

std::string HistorySiteCategoryItem::description() const
{
    return "HistorySiteCategoryItem " + pointerText(this) + ", site " + mSite;
}

// ---- HistoryDateCategoryItem

HistoryDateCategoryItem::HistoryDateCategoryItem(HistoryDataSource* dataSource, Date startDate, int ageInDays,
                                                 std::string title, std::size_t childCapacity)
    : HistoryCategoryItem(dataSource, std::move(title), childCapacity)
    , mStartDate(startDate)
    , mAgeInDays(ageInDays)
{
}

int HistoryDateCategoryItem::startDateCompare(const HistoryItem& other, bool descending) const
{
    if (!other.isDateCategory())
        return -1;
    Date o = static_cast<const HistoryDateCategoryItem&>(other).mStartDate;
    // Start dates 100 and 200 give -1 ascending and 1 descending.
    int r = mStartDate < o ? -1 : o < mStartDate ? 1 : 0;
    return descending ? -r : r;
}

int HistoryDateCategoryItem::compare(const HistoryItem& other, HistorySortKey key, bool descending) const
{
    if (!other.isDateCategory())
        return -1;
    switch (key) {
    case HistorySortKey::LastVisit:
        return startDateCompare(other, descending); // earlier first, negated when descending
    case HistorySortKey::VisitCount:
        return 0;
    default:
        return startDateCompare(other, true); // later first, whatever the direction
    }
}

std::string HistoryDateCategoryItem::description() const
{
    return "HistoryDateCategoryItem " + pointerText(this) + ", start date " +
           std::to_string(mStartDate.secondsSince1970) + ", age " + std::to_string(mAgeInDays) + " days";
}

// ---- HistorySiteItem

HistorySiteItem::HistorySiteItem(HistoryDataSource* dataSource, std::string url, std::string title,
                                 std::optional<Date> firstVisit, std::optional<Date> lastVisit, std::uint32_t visitCount)
    : HistoryItem(dataSource)
    , mItemIdentifier(url)
    , mURL(std::move(url))
    , mTitle(std::move(title))
    , mHostname(hostnameForURL(mURL))
    , mFirstVisitDate(firstVisit)
    , mLastVisitDate(lastVisit)
    , mVisitCount(visitCount)
{
}

std::string HistorySiteItem::hostnameForURL(const std::string& url)
{
    std::string host;
    gchar* h = nullptr;
    if (g_uri_split(url.c_str(), GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr, nullptr, &h,
                    nullptr, nullptr, nullptr, nullptr, nullptr)
        && h)
        host = h;
    g_free(h);
    if (host.empty() && url.rfind("file://", 0) == 0)
        host = "local_file";
    return host;
}

bool HistorySiteItem::matchesString(const std::string& text, int fieldTag) const
{
    return matchesFoldedString(historyFoldedSearchText(text), fieldTag);
}

// The text must already be folded, because only the fields are lowered here: an unfolded "Exam"
// would not match "Example", while "exam" does.
bool HistorySiteItem::matchesFoldedString(const std::string& foldedText, int fieldTag) const
{
    // Folding an ASCII text only lowers it, so an ASCII field is searched in
    // place, lowering as it goes; a folded text ends at its first NUL.
    const std::string_view needle(foldedText.c_str());
    auto contains = [&](const std::string& hay) {
        if (!isASCII(hay))
            return folded(hay).find(needle) != std::string::npos;
        const std::string_view h(hay.c_str());
        // For an empty field the search returns the end even when the needle is empty, so the
        // extra test makes an empty text match there as well.
        return std::search(h.begin(), h.end(), needle.begin(), needle.end(),
                           [](char x, char n) { return g_ascii_tolower(x) == n; })
            != h.end() || needle.empty();
    };
    switch (fieldTag) {
    case 1: return contains(mTitle) || contains(mURL);
    case 2: return contains(mTitle);
    case 3: return contains(mURL);
    default: return false;
    }
}

// The provider's cache is asked even when loading is not allowed. A started load still returns
// null here; its icon arrives later through the list's siteIconLoaded.
HistorySiteIcon HistorySiteItem::iconAllowingLoad(bool allowLoad)
{
    if (mSiteIcon)
        return mSiteIcon;
    HistorySiteIconSource* source = HistoryDataSource::siteIconSource();
    if (source) {
        if (auto cached = source->cachedIconForPage(mURL)) {
            mSiteIcon = cached;
            return mSiteIcon;
        }
    }
    if (allowLoad && source && mDataSource && mDataSource->showSiteIcons() && !mAttemptedIconLoad) {
        // Set before the request, so that a call made while the provider is working, or after a
        // load that brought nothing, does not start another.
        mAttemptedIconLoad = true;
        source->fetchCachedIconForPage(mURL, this);
    }
    return nullptr;
}

int HistorySiteItem::compare(const HistoryItem& other, HistorySortKey key, bool descending) const
{
    int r;
    if (!other.isSiteItem()) {
        r = 1; // pages after folders
    } else {
        switch (key) {
        case HistorySortKey::URL: r = historyCompareIgnoringCase(mURL, other.url()); break;
        case HistorySortKey::Title: r = historyCompareIgnoringCase(mTitle, other.title()); break;
        // Compares the recorded first visits, not firstVisit(), which falls back to the last
        // visit. A page without a recorded one therefore sorts as having no date. The cast relies
        // on the isSiteItem() test above.
        case HistorySortKey::FirstVisit: r = compareDates(mFirstVisitDate, static_cast<const HistorySiteItem&>(other).mFirstVisitDate); break;
        case HistorySortKey::LastVisit: r = compareDates(mLastVisitDate, other.lastVisit()); break;
        // The counts are unsigned, so they are compared rather than subtracted: 2 - 5 would wrap
        // to a large positive number.
        case HistorySortKey::VisitCount: r = mVisitCount < other.visitCount() ? -1 : mVisitCount > other.visitCount() ? 1 : 0; break;
        case HistorySortKey::Hostname: r = historyCompareIgnoringCase(mHostname, other.hostname()); break;
        default: r = 0;
        }
    }
    return descending ? -r : r;
}

std::string HistorySiteItem::description() const
{
    return "<HistoryItem " + pointerText(this) + ", url '" + mURL + "', title '" + mTitle + "'>";
}

} // namespace orvane
