#pragma once
// What the site icon provider has learnt about icon locations, with expiry dates:
// locations known to be missing, and the icon location each page declared.
// Kept in "SiteIconMetadata.plist" in the application's cache folder, saved five
// seconds after a change (there is no save at quit).

#include "platform/Value.h"

#include <optional>
#include <string>

namespace orvane {

class SiteIconMetadataStore {
public:
    static constexpr const char* kFileName = "SiteIconMetadata.plist";
    static constexpr double kSaveDelaySeconds = 5;

    // A store over the file at `path`; none: storePath().
    explicit SiteIconMetadataStore(std::optional<std::string> path = std::nullopt);
    ~SiteIconMetadataStore();
    SiteIconMetadataStore(const SiteIconMetadataStore&) = delete;
    SiteIconMetadataStore& operator=(const SiteIconMetadataStore&) = delete;

    bool faviconForURIIsMissing(const std::string& iconLocation) const;
    void setFaviconForURIIsMissing(const std::string& iconLocation, double expirationSeconds);
    void saveFaviconLocation(const std::string& iconLocation, const std::string& pageURI, double expirationSeconds);
    std::optional<std::string> faviconLocationForPageURI(const std::string& pageURI) const;

    // The file in the application's cache folder (made when missing).
    static std::string storePath();
    // The page address without its query and fragment; an address that does not
    // parse is used as it is.
    static std::string canonicalPageURI(const std::string& pageURI);

    void save();
    void scheduleSave();
    bool savePending() const { return mSavePending; }

private:
    Value mMissingIcons;
    Value mIconLocations;
    bool mSavePending = false;
    std::string mPath;
};

} // namespace orvane
