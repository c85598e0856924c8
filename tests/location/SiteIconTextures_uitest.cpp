// Image references as GTK images: decoded icons, bundle images (the built-in
// icons of internal pages among them) and theme icons; pictures larger than the
// box they show in are scaled down in proportion, never up.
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

    // The built-in icons of internal pages, the tab's fallback icons, and the icons of
    // bookmarks, folders, tab groups, collections and bar separators are bundle images.
    for (const char* name : {"smallDocument", "bm_favicon", "history_icon", "globe_ico", "error_page_site_icon",
                             "smallbookmark", "folder_icon", "bookmark_group_icon", "bookmarkmenu_icon",
                             "bookmarktoolbar_icon", "rendezvous_icon", "addressbook_icon", "bm_separator"}) {
        GRef<GdkPaintable> p = SiteIconTextures::paintableForReference(name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(gdk_paintable_get_intrinsic_width(p), 16) << name;
        EXPECT_TRUE(SiteIconTextures::iconForReference(name)) << name;
    }
    // A download whose file has no type yet shows a blank page, drawn at the size of file icons.
    GRef<GdkTexture> unknownFile = SiteIconTextures::textureForReference("unknown_file_icon");
    ASSERT_TRUE(unknownFile);
    EXPECT_EQ(gdk_texture_get_width(unknownFile), 32);
    EXPECT_TRUE(SiteIconTextures::paintableForReference("theme:text-x-generic"));
    GRef<GIcon> themed = SiteIconTextures::iconForReference("theme:text-x-generic");
    EXPECT_TRUE(G_IS_THEMED_ICON(themed.get()));
    for (const char* unknown : {"", "no_such_image", "siteicon:999999999", "siteicon:../x"})
        EXPECT_FALSE(SiteIconTextures::paintableForReference(unknown)) << unknown;
}

TEST(SiteIconTextures, PicturesAreScaledDownToTheirBoxInProportionOnly)
{
    ensureGtk();
    struct Case {
        int width, height, box;
        int shownWidth, shownHeight;
    };
    const Case cases[] = {
        {32, 32, 16, 16, 16}, // a stored icon of a large favicon
        {32, 16, 16, 16, 8},  // wide: the width fits, the height follows
        {10, 30, 16, 5, 16},  // tall
        {8, 8, 16, 8, 8},     // small ones stay as they are
        {16, 16, 16, 16, 16},
        {32, 32, 32, 32, 32}, // a larger box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.box));
        std::vector<std::uint8_t> rgba(std::size_t(c.width) * c.height * 4, 0xff);
        SiteIcon picture = SiteIconImage::fromPixels(c.width, c.height, rgba);
        ASSERT_TRUE(picture);
        GRef<GdkPaintable> p = SiteIconTextures::paintableForReference(picture->reference(), c.box);
        ASSERT_TRUE(p);
        EXPECT_EQ(gdk_paintable_get_intrinsic_width(p), c.shownWidth);
        EXPECT_EQ(gdk_paintable_get_intrinsic_height(p), c.shownHeight);
        // Drawn into the box it asks for: the picture's pixels, all of them.
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(p, snapshot, c.shownWidth, c.shownHeight);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        ASSERT_TRUE(node);
        graphene_rect_t bounds;
        gsk_render_node_get_bounds(node, &bounds);
        EXPECT_EQ(bounds.size.width, c.shownWidth);
        EXPECT_EQ(bounds.size.height, c.shownHeight);
        gsk_render_node_unref(node);
    }
}

} // namespace
