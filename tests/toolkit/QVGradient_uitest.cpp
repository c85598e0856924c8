// The gradient drawn into an image: the direction of each angle, an even fill
// for equal colours, and nothing outside the rectangle.

#include "toolkit/ui/QVGradient.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Red channel (0-255) at a pixel of an ARGB32 surface.
int redAt(cairo_surface_t* s, int x, int y)
{
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return int((pixel >> 16) & 0xff);
}
int alphaAt(cairo_surface_t* s, int x, int y)
{
    const unsigned char* data = cairo_image_surface_get_data(s);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
    return int(pixel >> 24);
}

} // namespace

TEST(QVGradient, DirectionsEvenFillAndClip)
{
    const GdkRGBA black{0, 0, 0, 1}, red{1, 0, 0, 1};
    struct Case {
        double angle;
        // Where the start colour (black, red 0) and the end colour (red 255) lie.
        int startX, startY, endX, endY;
    } cases[] = {
        {0, 11, 40, 108, 40},   // left to right
        {90, 50, 68, 50, 21},   // upward: the start at the bottom
        {180, 108, 40, 11, 40}, // right to left
        {270, 50, 21, 50, 68},  // downward
    };
    for (const Case& c : cases) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 130, 90);
        cairo_t* cr = cairo_create(surface);
        QVGradient(black, red).drawInRect(cr, GRAPHENE_RECT_INIT(10, 20, 100, 50), c.angle);
        cairo_destroy(cr);
        EXPECT_LT(redAt(surface, c.startX, c.startY), 20) << c.angle;
        EXPECT_GT(redAt(surface, c.endX, c.endY), 235) << c.angle;
        // Nothing outside the rectangle.
        EXPECT_EQ(alphaAt(surface, 5, 5), 0);
        EXPECT_EQ(alphaAt(surface, 120, 80), 0);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 130, 90);
    cairo_t* cr = cairo_create(surface);
    QVGradient(red, red).drawInRect(cr, GRAPHENE_RECT_INIT(10, 20, 100, 50), 0);
    cairo_destroy(cr);
    EXPECT_EQ(redAt(surface, 11, 21), 255);
    EXPECT_EQ(redAt(surface, 108, 68), 255);
    cairo_surface_destroy(surface);
}
