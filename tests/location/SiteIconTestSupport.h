#pragma once
// Helpers of the site icon tests: PNG files of one colour, a settable clock for
// the icon stores and provider, and a recorder of icon notifications.

#include "location/SiteIconImage.h"
#include "location/SiteIconProvider.h"
#include "platform/NotificationCenter.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

namespace orvane::test {

// A PNG of the given size filled with one colour (0xRRGGBBAA).
inline std::string pngOf(int width, int height, guint32 rgba)
{
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(p, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(p, &buffer, &size, "png", nullptr, nullptr);
    std::string out(buffer, size);
    g_free(buffer);
    g_object_unref(p);
    return out;
}

// The icon clock, moved by hand; restored when it goes.
struct IconClock {
    Date now = Date::now();
    IconClock() { SiteIconClock::setNowForTesting([this] { return now; }); }
    ~IconClock() { SiteIconClock::setNowForTesting(nullptr); }
    void advance(double seconds) { now.secondsSince1970 += seconds; }
};

// Every kSiteIconLoadNotification, by requester.
struct IconNotifications {
    struct Item {
        const void* requester;
        std::string location;
        std::string page;
        bool network;
        std::string image; // reference; "" without an image
    };
    std::vector<Item> items;
    NotificationObserver observer{kSiteIconLoadNotification, nullptr, [this](const Notification& n) {
                                      items.push_back({n.object, n.userInfo.get(kSiteIconLoadURIKey).asString(),
                                                       n.userInfo.get(kSiteIconLoadUserDataKey).asString(),
                                                       n.userInfo.get(kSiteIconLoadUsedNetworkKey).asBool(),
                                                       n.userInfo.get(kSiteIconLoadImageKey).asString()});
                                  }};
    std::size_t countFor(const void* requester) const
    {
        std::size_t n = 0;
        for (const auto& i : items)
            n += i.requester == requester;
        return n;
    }
    const Item* lastFor(const void* requester) const
    {
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (it->requester == requester)
                return &*it;
        return nullptr;
    }
};

// The colour of a decoded icon's first pixel as 0xRRGGBBAA.
inline guint32 firstPixel(const SiteIcon& image)
{
    if (!image || image->rgba().size() < 4)
        return 0;
    const auto& p = image->rgba();
    return (guint32(p[0]) << 24) | (guint32(p[1]) << 16) | (guint32(p[2]) << 8) | p[3];
}

} // namespace orvane::test
