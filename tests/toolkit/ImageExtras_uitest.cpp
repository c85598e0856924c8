/*
 * Builds small images in memory, passes them through the icon, drag image, badge, tiling and
 * rounded path helpers, and checks single pixels of the results. Sources are painted with cairo
 * and turned into textures; results are downloaded into an array of premultiplied ARGB words that
 * the checks read by coordinate. No window is opened, but GTK is initialised before each test
 * through the shared fixture. Tests that draw on a surface of their own finish the cairo context
 * before reading it and release the surface themselves.
 */
#include "toolkit/GeometryExtras.h"
#include "toolkit/ui/ImageExtras.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

using namespace orvane;

namespace {

// Holds the rows one after another without padding, so (2, 1) in a 20-wide image is word 22.
// Coordinates must lie inside the image.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> data; // premultiplied ARGB, one word per pixel
    std::uint32_t at(int x, int y) const { return data[std::size_t(y * width + x)]; }
    // Alpha is the top byte, then red, green and blue: 0xff0000ff is opaque blue, with alpha 255,
    // red 0 and blue 255. Being premultiplied, colour values shrink with the opacity.
    int alpha(int x, int y) const { return int(at(x, y) >> 24); }
    int red(int x, int y) const { return int((at(x, y) >> 16) & 0xff); }
    int blue(int x, int y) const { return int(at(x, y) & 0xff); }
};

Pixels pixelsOf(GdkTexture* t)
{
    Pixels p;
    p.width = gdk_texture_get_width(t);
    p.height = gdk_texture_get_height(t);
    p.data.resize(std::size_t(p.width * p.height));
    // The download writes cairo's ARGB32 layout in the machine's own byte order, so whole words
    // can be read without swapping bytes. The stride of width * 4 matches the packed array.
    gdk_texture_download(t, reinterpret_cast<guchar*>(p.data.data()), std::size_t(p.width) * 4);
    return p;
}

// Borrows the surface; the caller still has to destroy it.
Pixels pixelsOf(cairo_surface_t* s)
{
    auto t = ImageExtras::textureFromSurface(s);
    return pixelsOf(t);
}

// Colour and opacity run from 0 to 1, and the colour is given without premultiplying. The context
// is finished before the surface is read.
GRef<GdkTexture> solid(int w, int h, double r, double g, double b, double a = 1)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto t = ImageExtras::textureFromSurface(s);
    cairo_surface_destroy(s);
    return t;
}

struct Gtk : ::testing::Test {
    // Runs before each test; calling gtk_init() again after the first time does nothing.
    void SetUp() override { gtk_init(); }
};

} // namespace

TEST_F(Gtk, FolderIconIsSharedAndSixteenPointsSquare)
{
    GdkTexture* icon = ImageExtras::osFolderIcon();
    ASSERT_TRUE(icon);
    // The same pointer comes back, so the icon is shared and the test does not release it.
    EXPECT_EQ(ImageExtras::osFolderIcon(), icon);
    Pixels p = pixelsOf(icon);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 16);
    int opaque = 0;
    for (auto px : p.data)
        opaque += (px >> 24) > 0;
    EXPECT_GT(opaque, 50); // something was drawn
}

TEST_F(Gtk, DragImagePutsIconAndTitleSideBySideOnTheBottomEdge)
{
    // At 40 pixels the icon is meant to be taller than a line of text, so that the title's
    // vertical place can be checked.
    auto icon = solid(16, 40, 1, 0, 0);
    EXPECT_FALSE(ImageExtras::dragImageWithIcon(icon, nullptr));
    EXPECT_FALSE(ImageExtras::dragImageWithIcon(nullptr, "Title"));

    auto empty = ImageExtras::dragImageWithIcon(icon, "");
    ASSERT_TRUE(empty);
    // An empty title still gives an image, unlike a null one: 16 for the icon plus the 2-pixel
    // gap.
    EXPECT_EQ(gdk_texture_get_width(empty), 18);
    EXPECT_EQ(gdk_texture_get_height(empty), 40);

    auto image = ImageExtras::dragImageWithIcon(icon, "Bookmarks Bar");
    ASSERT_TRUE(image);
    Pixels p = pixelsOf(image);
    EXPECT_GT(p.width, 18 + 30);
    EXPECT_EQ(p.height, 40); // the taller icon sets the height
    EXPECT_NEAR(p.alpha(0, 0), 204, 2); // the icon at 0.8 opacity
    // Full red at 0.8 opacity is stored as 0.8 * 255 = 204, the same as its alpha. Row 39 shows
    // that the icon reaches the bottom edge.
    EXPECT_NEAR(p.red(8, 39), 204, 2);
    for (int y = 0; y < p.height; ++y) {
        EXPECT_EQ(p.alpha(16, y), 0) << y; // the 2-point gap
        EXPECT_EQ(p.alpha(17, y), 0) << y;
    }
    // The text sits at the bottom: the top rows right of the icon stay clear.
    int topInk = 0, bottomInk = 0;
    // The first 10 and last 15 rows are counted; those between are left out because the text's
    // height depends on the font.
    for (int x = 18; x < p.width; ++x) {
        for (int y = 0; y < 10; ++y)
            topInk += p.alpha(x, y) > 0;
        for (int y = 25; y < 40; ++y)
            bottomInk += p.alpha(x, y) > 0;
    }
    EXPECT_EQ(topInk, 0);
    EXPECT_GT(bottomInk, 20);

    // A short icon: the text's height decides.
    auto small = ImageExtras::dragImageWithIcon(solid(4, 4, 0, 0, 1), "Tall enough");
    EXPECT_GT(gdk_texture_get_height(small), 4);
}

TEST_F(Gtk, BadgeGoesToTheBottomRightCorner)
{
    auto image = solid(20, 20, 1, 0, 0);
    // With no badge there is nothing to draw, and the input texture itself is returned rather than
    // a copy.
    auto same = ImageExtras::imageByApplyingBadge(image, nullptr, 1, 0.5);
    EXPECT_EQ(same.get(), image.get());

    auto badge = solid(7, 7, 0, 0, 1);
    // Unscaled, the 7-pixel badge would begin at 13. Blue at (12, 12) shows that it was enlarged
    // to half the image, 20 * 0.5 = 10, and red at (9, 9) that it goes no further.
    auto badged = ImageExtras::imageByApplyingBadge(image, badge, 1.0, 0.5);
    Pixels p = pixelsOf(badged);
    ASSERT_EQ(p.width, 20);
    ASSERT_EQ(p.height, 20);
    EXPECT_EQ(p.at(2, 2), 0xffff0000u);
    EXPECT_EQ(p.at(9, 9), 0xffff0000u);
    EXPECT_EQ(p.at(12, 12), 0xff0000ffu);
    EXPECT_EQ(p.at(19, 19), 0xff0000ffu);
    EXPECT_EQ(p.at(12, 2), 0xffff0000u);

    // At half opacity red and blue mix evenly, about 255 / 2 = 128 each.
    Pixels half = pixelsOf(ImageExtras::imageByApplyingBadge(image, badge, 0.5, 0.5));
    EXPECT_NEAR(half.red(15, 15), 128, 2);
    EXPECT_NEAR(half.blue(15, 15), 128, 2);
    // The original is untouched.
    EXPECT_EQ(pixelsOf(image).at(15, 15), 0xffff0000u);
}

TEST_F(Gtk, TilesStartAtTheOriginAndLeaveTheContextAsItWas)
{
    // A 2x2 tile: one red pixel at (0,0), the rest transparent.
    cairo_surface_t* tileSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    cairo_t* tc = cairo_create(tileSurface);
    cairo_set_source_rgba(tc, 1, 0, 0, 1);
    cairo_rectangle(tc, 0, 0, 1, 1);
    cairo_fill(tc);
    cairo_destroy(tc);
    auto tile = ImageExtras::textureFromSurface(tileSurface);
    cairo_surface_destroy(tileSurface);

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_paint(cr);
    // An operator different from the one passed in makes a failure to restore it visible.
    cairo_set_operator(cr, CAIRO_OPERATOR_XOR);
    // With SOURCE, the tile's transparent pixels replace the blue with 0; painting over it would
    // leave the blue showing.
    ImageExtras::drawTiledInRect(cr, tile, Rect(1, 1, 8, 8), Point{1, 0}, CAIRO_OPERATOR_SOURCE);
    EXPECT_EQ(cairo_get_operator(cr), CAIRO_OPERATOR_XOR);
    cairo_destroy(cr);

    Pixels p = pixelsOf(target);
    EXPECT_EQ(p.at(0, 0), 0xff0000ffu); // outside the rectangle
    EXPECT_EQ(p.at(9, 9), 0xff0000ffu);
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 9; ++x) {
            // The pattern is anchored at the context's origin plus the phase (1, 0), not at the
            // rectangle's corner. Red falls on odd columns and even rows, so (1, 2) is red while
            // the corner (1, 1) is clear.
            bool red = (x - 1) % 2 == 0 && y % 2 == 0;
            EXPECT_EQ(p.at(x, y), red ? 0xffff0000u : 0u) << x << "," << y;
        }
    cairo_surface_destroy(target);
}

TEST_F(Gtk, RoundedRectanglePathDrawsWithCairo)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    cairo_t* cr = cairo_create(target);
    // This adds the path alone; colour and fill come from the caller. With radius 8 the top edge
    // is straight from 8 to 32 and the left edge from 8 to 12, which is where the border pixels
    // are checked.
    BezierPathExtras::addToCairo(cr, BezierPathExtras::bezierPathWithRoundCorneredRect(Rect(0, 0, 40, 20), 8));
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    Pixels p = pixelsOf(target);
    EXPECT_EQ(p.alpha(0, 0), 0);     // corners are cut
    EXPECT_EQ(p.alpha(39, 19), 0);
    EXPECT_EQ(p.alpha(20, 10), 255); // the middle is filled
    EXPECT_EQ(p.alpha(20, 0), 255);  // the straight edges reach the border
    EXPECT_EQ(p.alpha(0, 10), 255);
    cairo_surface_destroy(target);
}
