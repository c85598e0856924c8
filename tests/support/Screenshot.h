#pragma once
// Screenshots of what a test shows, written as PNG files under "screenshots/"
// in the test's working folder (the build tree).

#include <gtk/gtk.h>

#include <string>

namespace orvane::test {

// Renders `widget` (a window or anything inside one) through its window's
// renderer over an opaque background and saves it as screenshots/<name>.
// Answers the file's path, or an empty string when nothing could be rendered
// (the test fails then).
std::string saveScreenshot(GtkWidget* widget, const std::string& name);
inline std::string saveScreenshot(GtkWindow* window, const std::string& name)
{
    return saveScreenshot(GTK_WIDGET(window), name);
}

} // namespace orvane::test
