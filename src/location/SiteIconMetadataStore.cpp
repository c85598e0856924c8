/*
 * Keeps two dictionaries of dated entries: icon locations marked as missing, and the icon location
 * remembered for a page. Setters change them in memory and schedule one delayed write through the
 * run loop. Lookups compare the stored date with SiteIconClock and treat a lapsed entry as absent,
 * while save() is what removes lapsed entries from memory and file.
 */
#include "location/SiteIconMetadataStore.h"

#include "location/SiteIconImage.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"

#include <glib.h>

namespace orvane {

namespace {
Date after(double seconds) { return Date{SiteIconClock::now().secondsSince1970 + seconds}; }
} // namespace

SiteIconMetadataStore::SiteIconMetadataStore(std::optional<std::string> path) : mPath(path ? *path : storePath())
{
    // A missing file, or a part that is not a dictionary, ends as an empty dictionary, so save()
    // can call asDictionary() on both members without checking.
    auto stored = PropertyList::readFile(mPath);
    Value file = stored && stored->isDictionary() ? *stored : Value(Dictionary{});
    mMissingIcons = file.get("MissingIcons").isDictionary() ? file.get("MissingIcons") : Value(Dictionary{});
    mIconLocations = file.get("IconLocations").isDictionary() ? file.get("IconLocations") : Value(Dictionary{});
}

// The delayed save captures this object's address, so it must be cancelled here; a change still
// waiting is not written.
SiteIconMetadataStore::~SiteIconMetadataStore() { RunLoop::cancelPreviousPerformRequests(this); }

std::string SiteIconMetadataStore::storePath()
{
    std::string dir = Paths::appCacheDir();
    FileUtil::createDirectories(dir);
    return Paths::join(dir, kFileName);
}

std::string SiteIconMetadataStore::canonicalPageURI(const std::string& pageURI)
{
    // Visits that differ only in query or fragment share one entry: "/a?x=1#top" and "/a?x=2" both
    // end in "/a".
    GUri* uri = g_uri_parse(pageURI.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri)
        return pageURI;
    GUri* bare = g_uri_build(G_URI_FLAGS_ENCODED, g_uri_get_scheme(uri), g_uri_get_userinfo(uri), g_uri_get_host(uri),
                             g_uri_get_port(uri), g_uri_get_path(uri), nullptr, nullptr);
    char* s = g_uri_to_string(bare);
    std::string result = s ? s : pageURI;
    g_free(s);
    g_uri_unref(bare);
    g_uri_unref(uri);
    return result;
}

bool SiteIconMetadataStore::faviconForURIIsMissing(const std::string& iconLocation) const
{
    // An unknown location yields no date and so is not missing; a mark stops counting at the exact
    // moment it names.
    const Value& until = mMissingIcons.get(iconLocation);
    return until.isDate() && until.asDate() > SiteIconClock::now();
}

void SiteIconMetadataStore::setFaviconForURIIsMissing(const std::string& iconLocation, double expirationSeconds)
{
    mMissingIcons.set(iconLocation, after(expirationSeconds));
    scheduleSave();
}

void SiteIconMetadataStore::saveFaviconLocation(const std::string& iconLocation, const std::string& pageURI,
                                                double expirationSeconds)
{
    mIconLocations.set(canonicalPageURI(pageURI),
                       Value::dictionary({{"uri", iconLocation}, {"expires", after(expirationSeconds)}}));
    scheduleSave();
}

std::optional<std::string> SiteIconMetadataStore::faviconLocationForPageURI(const std::string& pageURI) const
{
    const Value& entry = mIconLocations.get(canonicalPageURI(pageURI));
    if (!entry.get("expires").isDate() || !(entry.get("expires").asDate() > SiteIconClock::now()) ||
        !entry.get("uri").isString())
        return std::nullopt;
    return entry.get("uri").asString();
}

void SiteIconMetadataStore::scheduleSave()
{
    if (mSavePending)
        return;
    mSavePending = true;
    // Later changes do not push the write back: changes at 0 and 4 seconds are both written at 5.
    RunLoop::performAfterDelay(this, kSaveDelaySeconds, [this] { save(); });
}

void SiteIconMetadataStore::save()
{
    mSavePending = false;
    // save() can also be called directly; cancelling the waiting call avoids a second write.
    RunLoop::cancelPreviousPerformRequests(this);
    Date now = SiteIconClock::now();
    Dictionary missing, locations;
    for (const auto& [k, v] : mMissingIcons.asDictionary())
        if (v.isDate() && !(v.asDate() < now))
            missing.emplace(k, v);
    for (const auto& [k, v] : mIconLocations.asDictionary())
        if (v.get("expires").isDate() && !(v.get("expires").asDate() < now))
            locations.emplace(k, v);
    mMissingIcons = Value(std::move(missing));
    mIconLocations = Value(std::move(locations));
    PropertyList::writeFile(Value::dictionary({{"MissingIcons", mMissingIcons}, {"IconLocations", mIconLocations}}), mPath);
}

} // namespace orvane
