/*
 * Gathers the graphics settings and render nodes of the machine, then decides from that record
 * whether to ask for cairo. RendererEnvironment::current() does the reading of variables and
 * directories. chooseRenderer() looks at nothing but the record it is given, so its answer can be
 * tried out with a made-up environment.
 */
#include "app/RendererChoice.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace orvane {

namespace {

std::optional<std::string> environmentValue(const char* name)
{
    if (const char* v = std::getenv(name))
        return std::string(v);
    return std::nullopt;
}

// Kernel drivers that offer a render node without a GPU behind it.
bool isSoftwareDriver(const std::string& driver)
{
    static const char* const software[] = {"vgem", "vkms", "simpledrm"};
    return std::any_of(std::begin(software), std::end(software), [&](const char* d) { return driver == d; });
}

// Mesa's software rasterisers.
bool isSoftwareGalliumDriver(const std::string& driver)
{
    return driver == "llvmpipe" || driver == "softpipe" || driver == "swrast" || driver == "lavapipe";
}

// Both "1" and "no" count as on; an empty value, "0" and "false" in any letter case count as off.
bool isTrueValue(const std::string& v) { return !v.empty() && v != "0" && g_ascii_strcasecmp(v.c_str(), "false") != 0; }

} // namespace

RendererEnvironment RendererEnvironment::current(const std::string& devDri, const std::string& sysClassDrm)
{
    RendererEnvironment e;
    e.gskRenderer = environmentValue("GSK_RENDERER");
    e.glAlwaysSoftware = environmentValue("LIBGL_ALWAYS_SOFTWARE");
    e.galliumDriver = environmentValue("GALLIUM_DRIVER");
    namespace fs = std::filesystem;
    std::error_code ec;
    // A missing or unreadable directory sets ec instead of throwing and leaves the node list
    // empty, which chooseRenderer() takes as no GPU.
    for (fs::directory_iterator it(devDri, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) != 0)
            continue;
        RenderNode node{name, {}};
        std::error_code linkError;
        // The last part of the link's target is the driver name, such as "i915". If the link
        // cannot be read, driver stays empty and the node counts as hardware.
        fs::path driver = fs::read_symlink(fs::path(sysClassDrm) / name / "device" / "driver", linkError);
        if (!linkError)
            node.driver = driver.filename().string();
        e.renderNodes.push_back(std::move(node));
    }
    std::sort(e.renderNodes.begin(), e.renderNodes.end(),
              [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
    return e;
}

std::optional<std::string> chooseRenderer(const RendererEnvironment& e)
{
    if (e.gskRenderer && !e.gskRenderer->empty())
        return std::nullopt; // the user's choice stands
    const bool softwareGL = (e.glAlwaysSoftware && isTrueValue(*e.glAlwaysSoftware)) ||
                            (e.galliumDriver && isSoftwareGalliumDriver(*e.galliumDriver));
    // One real node is enough: vgem beside i915 leaves GTK's choice, while vgem alone or an empty
    // list gives cairo.
    const bool hardwareNode = std::any_of(e.renderNodes.begin(), e.renderNodes.end(),
                                          [](const RenderNode& n) { return !isSoftwareDriver(n.driver); });
    if (softwareGL || !hardwareNode)
        return std::string("cairo");
    return std::nullopt;
}

} // namespace orvane
