#pragma once
// The items of the in-memory history: one page item per visited address, and the
// folders (host folders and day folders) that the history trees group them into.

#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class HistoryDataSource;
class HistoryItem;
using HistoryItemRef = std::shared_ptr<HistoryItem>;

// A site icon as the icon provider hands it over (its SiteIconImage);
// the history keeps it without looking inside.
using HistorySiteIcon = std::shared_ptr<void>;

// The sort keys of the history comparators.
enum class HistorySortKey { URL, Title, FirstVisit, LastVisit, VisitCount, Hostname };

class HistoryItem : public std::enable_shared_from_this<HistoryItem> {
public:
    explicit HistoryItem(HistoryDataSource* dataSource) : mDataSource(dataSource) {}
    virtual ~HistoryItem() = default;

    virtual std::string title() const { return {}; }
    virtual std::string url() const { return {}; }
    virtual std::string hostname() const { return {}; }
    virtual std::string identifier() const { return {}; }
    virtual std::optional<Date> firstVisit() const { return std::nullopt; }
    virtual std::optional<Date> lastVisit() const { return std::nullopt; }
    virtual std::uint32_t visitCount() const { return 0; }
    virtual bool isSiteItem() const { return false; }
    virtual bool isCategory() const { return false; }
    virtual bool isDateCategory() const { return false; }

    virtual const std::vector<HistoryItemRef>* children() const { return nullptr; }
    virtual std::size_t numberOfChildren() const { return 0; }
    virtual HistoryItemRef childAtIndex(std::size_t) const { return nullptr; }

    void setParentItem(HistoryItem* parent) { mParentItem = parent; }
    HistoryItem* parentItem() const { return mParentItem; }
    HistoryDataSource* dataSource() const { return mDataSource; }
    // Whether `item` is the parent or, walking up, any ancestor.
    bool isDescendentOfItem(const HistoryItem* item) const;

    // -1 when this item sorts first, 0 the same, 1 after `other`.
    int compareURL(const HistoryItem& other, bool descending) const { return compare(other, HistorySortKey::URL, descending); }
    int compareTitle(const HistoryItem& other, bool descending) const { return compare(other, HistorySortKey::Title, descending); }
    int compareFirstVisitDate(const HistoryItem& other, bool descending) const { return compare(other, HistorySortKey::FirstVisit, descending); }
    int compareLastVisitDate(const HistoryItem& other, bool descending) const { return compare(other, HistorySortKey::LastVisit, descending); }
    int compareVisitCount(const HistoryItem& other, bool descending) const { return compare(other, HistorySortKey::VisitCount, descending); }
    int compareHostname(const HistoryItem& other, bool descending) const { return compare(other, HistorySortKey::Hostname, descending); }
    virtual int compare(const HistoryItem& other, HistorySortKey key, bool descending) const;

    virtual std::string description() const;

protected:
    HistoryItem* mParentItem = nullptr;
    HistoryDataSource* mDataSource;
};

// A folder.
class HistoryCategoryItem : public HistoryItem {
public:
    HistoryCategoryItem(HistoryDataSource* dataSource, std::string title, std::size_t childCapacity = 0);
    ~HistoryCategoryItem() override;

    std::string title() const override { return mTitle; }
    std::string identifier() const override;
    std::string categoryIdentifier() const { return identifier(); }
    bool isCategory() const override { return true; }

    const std::vector<HistoryItemRef>* children() const override { return &mChildren; }
    std::vector<HistoryItemRef>& mutableChildren() { return mChildren; }
    std::size_t numberOfChildren() const override { return mChildren.size(); }
    HistoryItemRef childAtIndex(std::size_t i) const override { return i < mChildren.size() ? mChildren[i] : nullptr; }

    void addChild(const HistoryItemRef& child);
    void insertChild(const HistoryItemRef& child, std::size_t index);
    void removeChild(const HistoryItem* child);
    void addChildren(const std::vector<HistoryItemRef>& children);
    void removeAllChildren();

    int compare(const HistoryItem& other, HistorySortKey key, bool descending) const override;

protected:
    mutable std::string mUUIDString;
    std::string mTitle;
    std::vector<HistoryItemRef> mChildren;
};

// The folder of one host.
class HistorySiteCategoryItem : public HistoryCategoryItem {
public:
    HistorySiteCategoryItem(HistoryDataSource* dataSource, std::string site, std::string title,
                            std::size_t childCapacity = 0);
    std::string identifier() const override { return "site:" + mSite; }
    const std::string& site() const { return mSite; }
    std::string description() const override;

private:
    std::string mSite;
};

// The folder of one day, or of all older pages (age -1).
class HistoryDateCategoryItem : public HistoryCategoryItem {
public:
    HistoryDateCategoryItem(HistoryDataSource* dataSource, Date startDate, int ageInDays, std::string title,
                            std::size_t childCapacity = 0);
    std::string identifier() const override { return "age_in_days:" + std::to_string(mAgeInDays); }
    Date startDate() const { return mStartDate; }
    int ageInDays() const { return mAgeInDays; }
    bool isTodayCategory() const { return mAgeInDays == 0; }
    bool isDateCategory() const override { return true; }
    int startDateCompare(const HistoryItem& other, bool descending) const;
    int compare(const HistoryItem& other, HistorySortKey key, bool descending) const override;
    std::string description() const override;

private:
    Date mStartDate;
    int mAgeInDays;
};

// One visited address.
class HistorySiteItem : public HistoryItem {
public:
    HistorySiteItem(HistoryDataSource* dataSource, std::string url, std::string title,
                    std::optional<Date> firstVisit, std::optional<Date> lastVisit, std::uint32_t visitCount);

    std::string title() const override { return mTitle; }
    std::string url() const override { return mURL; }
    std::string hostname() const override { return mHostname; }
    std::string identifier() const override { return mItemIdentifier; }
    std::optional<Date> firstVisit() const override { return mFirstVisitDate ? mFirstVisitDate : mLastVisitDate; }
    std::optional<Date> lastVisit() const override { return mLastVisitDate; }
    // The first visit as recorded (firstVisit() falls back to the last one).
    std::optional<Date> recordedFirstVisit() const { return mFirstVisitDate; }
    std::uint32_t visitCount() const override { return mVisitCount; }
    bool isSiteItem() const override { return true; }

    void setTitle(std::string title) { mTitle = std::move(title); }
    void setLastVisitDate(std::optional<Date> date) { mLastVisitDate = date; }
    void setVisitCount(std::uint32_t count) { mVisitCount = count; }
    void setSiteIcon(HistorySiteIcon icon) { mSiteIcon = std::move(icon); }

    // Field tags: 1 title or address, 2 title, 3 address. Ignores case.
    bool matchesString(const std::string& text, int fieldTag) const;
    // The same for a text already passed through historyFoldedSearchText, so
    // that a search over many pages folds it once.
    bool matchesFoldedString(const std::string& foldedText, int fieldTag) const;

    // The page's icon: the one held, else the provider's cached one; may start one
    // cache-only load (once per item) when loading is allowed. Null means the
    // stand-by globe icon.
    HistorySiteIcon iconAllowingLoad(bool allowLoad);
    HistorySiteIcon icon() { return iconAllowingLoad(false); }
    bool attemptedIconLoad() const { return mAttemptedIconLoad; }

    int compare(const HistoryItem& other, HistorySortKey key, bool descending) const override;
    std::string description() const override;

    // The host name used for grouping: the URL's host, or "local_file" for a
    // "file://" address without one.
    static std::string hostnameForURL(const std::string& url);

private:
    std::string mItemIdentifier;
    std::string mURL;
    std::string mTitle;
    std::string mHostname;
    std::optional<Date> mFirstVisitDate;
    std::optional<Date> mLastVisitDate;
    std::uint32_t mVisitCount;
    HistorySiteIcon mSiteIcon;
    bool mAttemptedIconLoad = false;
};

// Compares texts ignoring case: -1, 0 or 1.
int historyCompareIgnoringCase(const std::string& a, const std::string& b);

// A text made once so that many comparisons ignoring case need no more work:
// historyCompareCaseKeys(historyCaseKey(a), historyCaseKey(b)) answers
// historyCompareIgnoringCase(a, b).
struct HistoryCaseKey {
    std::string text; // lower-cased when ASCII, else case-folded
    bool ascii = true;
};
HistoryCaseKey historyCaseKey(const std::string& s);
int historyCompareCaseKeys(const HistoryCaseKey& a, const HistoryCaseKey& b);

// The search text as matchesFoldedString wants it.
std::string historyFoldedSearchText(const std::string& text);

} // namespace orvane
