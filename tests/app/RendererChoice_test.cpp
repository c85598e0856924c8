/*
 * Checks when chooseRenderer asks for "cairo" in place of the default renderer, and how
 * RendererEnvironment::current collects render nodes and driver names from two directories. The
 * first test passes ready-made environments; the second builds a small directory tree and reads
 * it.
 */
#include "app/RendererChoice.h"

#include "platform/FileUtil.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>

using namespace orvane;

namespace {

TEST(RendererChoice, CairoOnlyWithoutHardwareGLAndNeverOverTheUsersChoice)
{
    const RenderNode gpu{"renderD128", "i915"};
    const RenderNode gpuUnknownDriver{"renderD128", ""};
    const RenderNode virtualGem{"renderD128", "vgem"};
    struct Case {
        const char* what;
        // The initialisers give, in order, the user's renderer, the software GL switch, the
        // Gallium driver name and the render nodes.
        RendererEnvironment environment;
        // Empty means that nothing is overridden, which is also the answer when the user already
        // asked for cairo.
        std::optional<std::string> renderer;
    };
    const Case cases[] = {
        {"no render node", {}, "cairo"},
        {"a GPU", {std::nullopt, std::nullopt, std::nullopt, {gpu}}, std::nullopt},
        {"a node whose driver is not known", {std::nullopt, std::nullopt, std::nullopt, {gpuUnknownDriver}}, std::nullopt},
        {"only a virtual node", {std::nullopt, std::nullopt, std::nullopt, {virtualGem}}, "cairo"},
        {"a virtual node beside a GPU", {std::nullopt, std::nullopt, std::nullopt, {virtualGem, gpu}}, std::nullopt},
        {"software GL asked for", {std::nullopt, "1", std::nullopt, {gpu}}, "cairo"},
        {"software GL turned off", {std::nullopt, "0", std::nullopt, {gpu}}, std::nullopt},
        {"Mesa's software driver", {std::nullopt, std::nullopt, "llvmpipe", {gpu}}, "cairo"},
        {"a hardware Gallium driver", {std::nullopt, std::nullopt, "iris", {gpu}}, std::nullopt},
        {"the user's renderer without a GPU", {"gl", std::nullopt, std::nullopt, {}}, std::nullopt},
        {"the user's cairo with a GPU", {"cairo", std::nullopt, std::nullopt, {gpu}}, std::nullopt},
        {"an empty GSK_RENDERER counts as unset", {"", std::nullopt, std::nullopt, {}}, "cairo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseRenderer(c.environment), c.renderer) << c.what;
}

TEST(RendererChoice, ReadsRenderNodesAndTheirDrivers)
{
    namespace fs = std::filesystem;
    // The random suffix keeps runs that share the temporary directory apart.
    const fs::path root = fs::path(g_get_tmp_dir()) / ("renderer-" + std::to_string(g_random_int()));
    fs::create_directories(root / "dri");
    fs::create_directories(root / "drm/renderD129/device");
    fs::create_directories(root / "drivers/amdgpu");
    // card0 is not a render node and must be skipped. renderD128 gets no driver link, so its
    // driver name stays empty.
    for (const char* name : {"card0", "renderD128", "renderD129"})
        FileUtil::writeFileAtomically((root / "dri" / name).string(), "");
    // The driver name is the last part of the link's target, here "amdgpu".
    fs::create_directory_symlink(root / "drivers/amdgpu", root / "drm/renderD129/device/driver");

    RendererEnvironment e = RendererEnvironment::current((root / "dri").string(), (root / "drm").string());
    ASSERT_EQ(e.renderNodes.size(), 2u);
    EXPECT_EQ(e.renderNodes[0].name, "renderD128");
    EXPECT_EQ(e.renderNodes[0].driver, "");
    EXPECT_EQ(e.renderNodes[1].name, "renderD129");
    EXPECT_EQ(e.renderNodes[1].driver, "amdgpu");

    // A missing directory gives an empty list, not an error.
    EXPECT_TRUE(RendererEnvironment::current((root / "missing").string()).renderNodes.empty());
    fs::remove_all(root);
}

} // namespace
