#pragma once
// A bookmark or a separator line of the bookmark tree.

#include "bookmarks/BookmarkItem.h"

namespace orvane {

class Bookmark;
// What a bookmark's desktop-search file holds; taken on the main thread so the
// files can be written elsewhere.
struct BookmarkMetadata {
    std::string uuid, title, url, description, shortcut;
};
using BookmarkPtr = std::shared_ptr<Bookmark>;

class Bookmark : public BookmarkItem {
public:
    Bookmark() = default;
    static BookmarkPtr create() { return BookmarkPtr(new Bookmark()); }
    // Empty arguments leave the defaults; a date also sets the visit count to 1.
    static BookmarkPtr bookmarkWithTitle(const std::string& title, const std::string& url,
                                         std::optional<Date> lastVisit = std::nullopt);
    static BookmarkPtr separator();
    static BookmarkPtr bookmarkWithNativeDictionary(const Value& dict);

    const std::string& url() const { return mURL; }
    const std::optional<Date>& lastVisit() const { return mLastVisit; }
    std::uint32_t visitCount() const { return mVisitCount; }
    bool isSeparator() const override { return mIsSeparator; }
    const std::string& faviconURL() const { return mFaviconURL; }

    std::string savedURL() const { return mURL; }
    std::uint32_t savedStatus() const { return mIsSeparator ? 9 : 0; }
    std::uint32_t savedVisitCount() const { return mVisitCount; }
    std::string savedFaviconURL() const { return mFaviconURL; }

    void setUrl(const std::string& url);
    void setLastVisit(const Date& date);
    void clearLastVisit();
    void setVisitCount(std::uint32_t count);
    void clearVisitHistory();
    void setIsSeparator(bool separator);
    void setFaviconURL(const std::string& url) { mFaviconURL = url; }
    // A load of its page ended at `when`: the last visit, and a visit when it succeeded.
    void notePageLoadedWithSuccess(bool success) { notePageLoadedWithSuccess(success, Date::now()); }
    void notePageLoadedWithSuccess(bool success, const Date& when);

    std::string icon() override;
    void refreshIcon() override;

    bool matchesString(const std::string& string, int fieldTag) const override;
    int compareURL(const BookmarkItem& other, bool descending) const override;
    int compareType(const BookmarkItem& other, bool descending) const override;
    int compareVisitCount(const BookmarkItem& other, bool descending) const override;
    int compareLastVisitDate(const BookmarkItem& other, bool descending) const override;

    Value writeNativeDictionary() const override;
    void writeBookmarksMetadataToPath(const std::string& folder) const override;
    void removeBookmarksMetadataFromPath(const std::string& folder) const override;
    // The file name of the desktop-search file ("a:b-c.orvanebookmark" for "a/b:c").
    static std::string metadataFileName(const std::string& title);
    // Nothing for a separator or a Bonjour entry.
    virtual std::optional<BookmarkMetadata> metadata() const;
    // Writes the file of one bookmark below the folder; a UUID that is not well
    // formed names nothing on disk.
    static bool writeMetadata(const std::string& folder, const BookmarkMetadata& metadata);

    BookmarkItemPtr copy() const override;
    std::string description() const override;

protected:
    void copyBookmarkFieldsTo(Bookmark& copy) const;

    std::string mURL;
    std::optional<Date> mLastVisit;
    bool mIsSeparator = false;
    std::uint32_t mVisitCount = 0;
    std::string mFaviconURL;
};

} // namespace orvane
