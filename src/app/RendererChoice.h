#pragma once
// Which of GTK's renderers draws the windows. On a machine without a GPU, GTK's
// GL renderer runs as software GL: compiling its shaders takes most of start-up
// and it costs about 100 MB more than the cairo renderer, which draws the same
// windows. So without hardware GL the cairo renderer is chosen; with a GPU, GTK
// keeps its own choice; a renderer the user named in GSK_RENDERER always wins.
// The decision looks at the kernel's render nodes and the GL environment only:
// no GL context is made on the way to the first window.

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct RenderNode {
    std::string name;   // "renderD128"
    std::string driver; // the kernel driver behind it ("i915", "amdgpu", "vgem"), or empty
};

struct RendererEnvironment {
    std::optional<std::string> gskRenderer;        // GSK_RENDERER
    std::optional<std::string> glAlwaysSoftware;   // LIBGL_ALWAYS_SOFTWARE
    std::optional<std::string> galliumDriver;      // GALLIUM_DRIVER
    std::vector<RenderNode> renderNodes;

    // The environment of this process and the render nodes under /dev/dri
    // (drivers read from `sysClassDrm`).
    static RendererEnvironment current(const std::string& devDri = "/dev/dri",
                                       const std::string& sysClassDrm = "/sys/class/drm");
};

// The renderer to ask GTK for ("cairo"), or nothing to leave GTK's choice.
std::optional<std::string> chooseRenderer(const RendererEnvironment& environment);

} // namespace orvane
