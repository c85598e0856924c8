#pragma once
// Screenshots of what a test shows, written as PNG files under
// "screenshots/<test program>/" in the test's working folder (the build tree):
// each test program has a folder of its own, so tests run in parallel never
// overwrite each other's pictures.

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace orvane::test {

// The screenshot folder of this test program (made when missing).
std::filesystem::path screenshotDir();

// Renders `widget` (a window or anything inside one) through its window's
// renderer over an opaque background: the texture (the caller's reference), or
// null when nothing could be rendered (the test fails then).
GdkTexture* renderWidget(GtkWidget* widget);

// Renders `widget` as above and saves it as <screenshotDir()>/<name>.
// Answers the file's path, or an empty string when nothing could be rendered
// (the test fails then).
std::string saveScreenshot(GtkWidget* widget, const std::string& name);
inline std::string saveScreenshot(GtkWindow* window, const std::string& name)
{
    return saveScreenshot(GTK_WIDGET(window), name);
}

} // namespace orvane::test
