#pragma once
// Images of the browser toolbar by name: theme icons named in the resource
// "ToolbarImages.plist", drawn at 24 points (48 pixels); in the enhanced mode
// tinted (browser/ToolbarImageTint) and cached for the life of the process;
// and the progress frames "throbber-00" (idle) to "throbber-12", drawn here.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace orvane::ToolbarImages {

inline constexpr int kThrobberFrameCount = 12;

// A new reference, or null when the name gives no image.
GdkTexture* toolbarImageNamed(const std::string& name, bool enhanced, bool dark);
// The theme icon behind an image name (empty when none).
std::string iconNameFor(const std::string& name);
// "throbber-01" onward until the first missing frame, at most 63 (new references).
std::vector<GdkTexture*> throbberImages(bool enhanced, bool dark);

} // namespace orvane::ToolbarImages
