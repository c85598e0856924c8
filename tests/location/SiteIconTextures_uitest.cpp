// Image references as GTK images: decoded icons, bundle images (the built-in
// icons of internal pages among them) and theme icons.
#include "location/ui/SiteIconTextures.h"

#include "location/SiteIconImage.h"
#include "platform/ui/MenuBridge.h"
#include "support/WebTestUtil.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

TEST(SiteIconTextures, ReferencesBecomeTexturesAndMenuIcons)
{
    ensureGtk();
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 4 * 2; ++i)
        rgba.insert(rgba.end(), {0x20, 0x40, 0x80, 0xff});
    SiteIcon picture = SiteIconImage::fromPixels(4, 2, rgba);
    ASSERT_TRUE(picture);
    GRef<GdkTexture> texture = SiteIconTextures::textureForReference(picture->reference());
    ASSERT_TRUE(texture);
    EXPECT_EQ(gdk_texture_get_width(texture), 4);
    EXPECT_EQ(gdk_texture_get_height(texture), 2);
    guchar pixel[4 * 4 * 2];
    gdk_texture_download(texture, pixel, 16);
    EXPECT_EQ(pixel[0], 0x80); // B G R A in memory
    EXPECT_EQ(pixel[2], 0x20);
    GRef<GIcon> icon = SiteIconTextures::iconForReference(picture->reference());
    ASSERT_TRUE(icon);
    EXPECT_TRUE(G_IS_BYTES_ICON(icon.get()));

    // The built-in icons of internal pages and the tab's fallback icons are bundle images.
    for (const char* name : {"smallDocument", "bm_favicon", "history_icon", "globe_ico", "error_page_site_icon"}) {
        GRef<GdkPaintable> p = SiteIconTextures::paintableForReference(name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(gdk_paintable_get_intrinsic_width(p), 16) << name;
        EXPECT_TRUE(SiteIconTextures::iconForReference(name)) << name;
    }
    EXPECT_TRUE(SiteIconTextures::paintableForReference("theme:text-x-generic"));
    GRef<GIcon> themed = SiteIconTextures::iconForReference("theme:text-x-generic");
    EXPECT_TRUE(G_IS_THEMED_ICON(themed.get()));
    for (const char* unknown : {"", "no_such_image", "siteicon:999999999", "siteicon:../x"})
        EXPECT_FALSE(SiteIconTextures::paintableForReference(unknown)) << unknown;
}

} // namespace
