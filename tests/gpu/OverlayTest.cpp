/*
 * Draws known ImGui shapes through the overlay renderer and checks the pixels that come back. The
 * first two tests clear an offscreen target, record the overlay over it, copy the picture to a
 * readback buffer and compare it with a picture cleared the same way but without the overlay. The
 * last test draws one scene offscreen and again through the window's swapchain, and expects the
 * window's capture to match the offscreen bytes although an overlay covered the frame. An ImGui
 * frame's draw data must be used before the next frame begins.
 */
#include "GpuTestEnvironment.h"
#include "OverlayRenderer.h"
#include "PostProcessor.h"
#include "RenderTestScene.h"
#include "Renderer.h"
#include "ResourceManager.h"
#include "Swapchain.h"

#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The window, ImGui's display, the targets, the copy and the pixel lookup share this size, and the
// shapes' coordinates below are chosen to fit inside it.
constexpr uint32_t WIDTH = 256;
constexpr uint32_t HEIGHT = 128;

// One ImGui context for a test, its display the target's size.
struct ImGuiFrame {
    // Created by the member initialiser, so a context is already current when the constructor body
    // asks for its IO.
    ImGuiContext* imgui = ImGui::CreateContext();

    ImGuiFrame()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(float(WIDTH), float(HEIGHT));
        // A fixed step: NewFrame asserts a positive DeltaTime after the first frame, and no
        // platform backend sets one here.
        io.DeltaTime = 1.0f / 60.0f;
        // No imgui.ini is read or written, so no saved state carries over between runs.
        io.IniFilename = nullptr;
    }
    // Tests declare the frame before the overlay renderer, so the renderer, which was given this
    // context's font atlas, is destroyed first.
    ~ImGuiFrame() { ImGui::DestroyContext(imgui); }

    // Starts a frame; draw into the returned list, then call finish().
    ImDrawList& begin()
    {
        // The foreground list needs no ImGui window, so no window's padding, background or
        // clipping affects the shapes.
        ImGui::NewFrame();
        return *ImGui::GetForegroundDrawList();
    }
    const ImDrawData& finish()
    {
        // Render closes the frame and builds the draw data. The returned reference holds until the
        // next begin(), so draw with it before then.
        ImGui::Render();
        return *ImGui::GetDrawData();
    }
};

// Decodes one sRGB byte to linear light, e.g. 63 gives about 0.05.
float toLinear(uint8_t srgb)
{
    const float c = srgb / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The inverse of toLinear, e.g. 0.05 gives 63. The clamp keeps the cast to a byte from wrapping,
// and lround picks the nearest byte instead of truncating.
uint8_t toSrgb(float linear)
{
    const float c = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
}

// The upper bounds are exclusive, so {10, 10, 60, 40} holds 50 x 30 pixels, the ones a fill from
// (10, 10) to (60, 40) covers.
struct Rect {
    int x0, y0, x1, y1; // pixels [x0, x1) x [y0, y1)
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class OverlayTest : public GpuTest {
protected:
    // A window of the pictures' small size, so that the swapchain's frames stay cheap.
    static void SetUpTestSuite() { openWindow(int(WIDTH), int(HEIGHT)); }

    // Clears the offscreen target to `clear` (linear), draws `drawData` over it unless null, and
    // returns the picture as RGBA.
    std::vector<uint8_t> drawOver(OffscreenTarget& target, OverlayRenderer* overlay, const ImDrawData* drawData,
                                  std::array<float, 4> clear)
    {
        const vk::Image image = *target.getImage();
        const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
        using Stage = vk::PipelineStageFlagBits2;
        using Access = vk::AccessFlagBits2;
        using Layout = vk::ImageLayout;
        // Every barrier covers the whole single-mip, single-layer colour image and stays on one
        // queue family; just the layouts and scopes differ.
        auto barrier = [&](vk::CommandBuffer cb, Layout from, Layout to, vk::PipelineStageFlags2 srcStage,
                           vk::AccessFlags2 srcAccess, vk::PipelineStageFlags2 dstStage, vk::AccessFlags2 dstAccess) {
            const vk::ImageMemoryBarrier2 b(srcStage, srcAccess, dstStage, dstAccess, from, to, VK_QUEUE_FAMILY_IGNORED,
                                            VK_QUEUE_FAMILY_IGNORED, image, range);
            cb.pipelineBarrier2(vk::DependencyInfo({}, {}, {}, b));
        };
        // The first barrier starts from eUndefined, which drops whatever the last call left. A
        // target can therefore be drawn again without tracking that it ended as a transfer source.
        commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
            // Cleared by a pass of its own, as the composite would have written it.
            barrier(cb, Layout::eUndefined, Layout::eColorAttachmentOptimal, Stage::eTopOfPipe, {},
                    Stage::eColorAttachmentOutput, Access::eColorAttachmentWrite);
            vk::RenderingAttachmentInfo attachment(*target.getView(), Layout::eColorAttachmentOptimal);
            // The load operation does the clearing, so the pass needs no draw between begin and
            // end.
            attachment.loadOp = vk::AttachmentLoadOp::eClear;
            attachment.storeOp = vk::AttachmentStoreOp::eStore;
            attachment.clearValue = vk::ClearColorValue(clear);
            cb.beginRendering(vk::RenderingInfo({}, vk::Rect2D({0, 0}, target.getExtent()), 1, 0, attachment));
            cb.endRendering();
            // The layout stays the same; this barrier is for ordering. Read access is included
            // because blending reads the colours the clear wrote.
            barrier(cb, Layout::eColorAttachmentOptimal, Layout::eColorAttachmentOptimal, Stage::eColorAttachmentOutput,
                    Access::eColorAttachmentWrite, Stage::eColorAttachmentOutput,
                    Access::eColorAttachmentRead | Access::eColorAttachmentWrite);
            // drawData is dereferenced whenever an overlay is given, so pass both or neither. The
            // last argument is the same in every call, so later draws meet the buffers that
            // earlier ones left.
            if (overlay != nullptr) overlay->record(cb, *drawData, target.getView(), target.getExtent(), 0);
            barrier(cb, Layout::eColorAttachmentOptimal, Layout::eTransferSrcOptimal, Stage::eColorAttachmentOutput,
                    Access::eColorAttachmentWrite, Stage::eCopy, Access::eTransferRead);
            // A row length of 0 means tightly packed rows, which at() relies on. The extent is the
            // constants' size, so the target must be at least that large.
            cb.copyImageToBuffer(
                image, Layout::eTransferSrcOptimal, *target.getReadbackBuffer(),
                vk::BufferImageCopy(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1), {},
                                    vk::Extent3D(WIDTH, HEIGHT, 1)));
        });
        return target.pixels();
    }

    // Points at a pixel's four bytes inside the caller's vector, e.g. (10, 10) is byte (10 * 256 +
    // 10) * 4 = 10280. Coordinates are not checked, and the vector must outlive the pointer.
    static const uint8_t* at(const std::vector<uint8_t>& rgba, int x, int y)
    {
        return &rgba[(size_t(y) * WIDTH + size_t(x)) * 4];
    }

    // Declaration order matters: each manager below takes the ones before it, and they are
    // destroyed in reverse.
    RunDirectory runDirectory;
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
};

TEST_F(OverlayTest, RectanglesLandWhereDrawnInTheirColoursWithinTheirClipAndNothingElseChanges)
{
    ImGuiFrame frame;
    OffscreenTarget target(images, buffers, {WIDTH, HEIGHT});
    OverlayRenderer overlay(*context, images, buffers, target.getImageFormat(), *ImGui::GetIO().Fonts);

    ImDrawList& list = frame.begin();
    list.AddRectFilled(ImVec2(10, 10), ImVec2(60, 40), IM_COL32(200, 100, 50, 255));
    // Drawn wider and taller than its clip: only the clip's pixels may change.
    list.PushClipRect(ImVec2(100, 10), ImVec2(130, 40));
    list.AddRectFilled(ImVec2(90, 0), ImVec2(160, 60), IM_COL32(20, 220, 90, 255));
    // Without the pop, the shapes that follow would lie outside the clip and vanish.
    list.PopClipRect();
    // Half-covering white, blended in linear light.
    list.AddRectFilled(ImVec2(170, 10), ImVec2(220, 40), IM_COL32(255, 255, 255, 128));
    list.AddText(ImVec2(10, 80), IM_COL32(255, 255, 255, 255), "Lumenvale");
    const ImDrawData& drawData = frame.finish();

    const std::array<float, 4> clear = {0.05f, 0.1f, 0.2f, 1.0f};
    // The reference is rendered, not computed, so the clear's own rounding cancels out of the
    // comparison.
    const std::vector<uint8_t> before = drawOver(target, nullptr, nullptr, clear);
    const std::vector<uint8_t> after = drawOver(target, &overlay, &drawData, clear);

    const Rect solid{10, 10, 60, 40};
    const Rect clipped{100, 10, 130, 40};
    const Rect translucent{170, 10, 220, 40};
    const Rect textBox{8, 78, 100, 100};
    int textPixels = 0;
    int wrong = 0;
    for (int y = 0; y < int(HEIGHT); ++y) {
        for (int x = 0; x < int(WIDTH); ++x) {
            const uint8_t* p = at(after, x, y);
            const uint8_t* b = at(before, x, y);
            // Outside the shapes the pixel must keep its cleared value.
            std::array<int, 4> expected = {b[0], b[1], b[2], b[3]};
            if (solid.holds(x, y)) {
                expected = {200, 100, 50, 255};
            } else if (clipped.holds(x, y)) {
                expected = {20, 220, 90, 255};
            } else if (translucent.holds(x, y)) {
                // Red is 63 before: 0.502 + 0.498 * 0.05 is about 0.527 linear, which encodes to
                // 192. Blending the encoded bytes instead would give about 159. Alpha keeps its
                // cleared value.
                const float a = 128.0f / 255.0f;
                for (int c = 0; c < 3; ++c)
                    expected[c] = toSrgb(a + (1.0f - a) * toLinear(b[c]));
            } else if (textBox.holds(x, y)) {
                // Glyph edges are antialiased, so exact values are not predicted; the pixels are
                // counted and checked for direction alone.
                const bool changed = p[0] != b[0] || p[1] != b[1] || p[2] != b[2];
                textPixels += changed;
                // White text over a dark blue: a glyph's pixel only ever moves toward white.
                if (changed && !(p[0] >= b[0] && p[1] >= b[1] && p[2] >= b[2])) ++wrong;
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                // One step of tolerance allows for rounding in the blend and the encoding.
                if (std::abs(int(p[c]) - expected[c]) > 1) {
                    // Stops the messages once five errors are counted; the total is still reported
                    // after the loop.
                    if (++wrong <= 5) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << int(p[c])
                                      << ", expected " << expected[c];
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Unchanged pixels pass inside the text box, so without this check text that never drew would
    // go unnoticed.
    EXPECT_GT(textPixels, 50) << "the text left too few pixels";
}

TEST_F(OverlayTest, GrowingDrawListsGrowTheSlotsBuffersAndAnEmptyFrameDrawsNothing)
{
    ImGuiFrame frame;
    OffscreenTarget target(images, buffers, {WIDTH, HEIGHT});
    OverlayRenderer overlay(*context, images, buffers, target.getImageFormat(), *ImGui::GetIO().Fonts);
    const std::array<float, 4> clear = {0.0f, 0.0f, 0.0f, 1.0f};

    // First a small frame, then one with far more vertices than the first buffers hold.
    frame.begin().AddRectFilled(ImVec2(0, 0), ImVec2(4, 4), IM_COL32(255, 0, 0, 255));
    drawOver(target, &overlay, &frame.finish(), clear);
    ImDrawList& list = frame.begin();
    // The 4 x 4 squares fill a 64 x 32 grid, 256 x 128 pixels, after 2048 of them; the rest go
    // over the first rows again in the same opaque blue.
    for (int i = 0; i < 4000; ++i) {
        const float x = float(i % 64) * 4.0f;
        const float y = float(i / 64 % 32) * 4.0f;
        list.AddRectFilled(ImVec2(x, y), ImVec2(x + 4, y + 4), IM_COL32(0, 0, 255, 255));
    }
    const ImDrawData& big = frame.finish();
    // Four vertices a rectangle make 16000, at 20 bytes each about 320000 bytes against 32768. The
    // check keeps the frame big enough to force growth if the loop is changed.
    ASSERT_GT(size_t(big.TotalVtxCount) * sizeof(ImDrawVert), 4096u * 8);
    const std::vector<uint8_t> covered = drawOver(target, &overlay, &big, clear);
    for (const auto& [x, y] : {std::pair{0, 0}, {255, 127}, {130, 64}}) {
        const uint8_t* p = at(covered, x, y);
        EXPECT_EQ(int(p[0]), 0) << x << ", " << y;
        EXPECT_EQ(int(p[2]), 255) << x << ", " << y;
    }

    // Nothing is added to this frame. Since drawOver clears first, any blue in the result would
    // mean the previous frame's geometry was drawn again.
    frame.begin();
    const std::vector<uint8_t> empty = drawOver(target, &overlay, &frame.finish(), clear);
    const std::vector<uint8_t> cleared = drawOver(target, nullptr, nullptr, clear);
    EXPECT_EQ(empty, cleared);
}

// The window's frame: a capture holds the picture without the overlay, byte for byte the
// picture the same scene gives offscreen, and comes out as RGBA.
TEST_F(OverlayTest, ACapturedWindowFrameIsTheOffscreenPictureWithoutTheOverlay)
{
    Scene scene;
    scene.materials.push_back(coloredMaterial({0.9f, 0.1f, 0.1f, 1}, 0.0f, 0.5f));
    scene.materials.push_back(coloredMaterial({0.1f, 0.2f, 0.9f, 1}, 0.0f, 0.5f));
    addInstance(scene, addBoxPrimitive(scene, {0.5f, 0.5f, 0.5f}, 0), {-0.8f, 0.5f, 0});
    addInstance(scene, addBoxPrimitive(scene, {0.5f, 0.5f, 0.5f}, 1), {0.8f, 0.5f, 0});
    scene.sunDirection = normalizeOr(Vec3{0.8f, 0.6f, -0.2f}, {0, 1, 0});
    scene.sunIntensity = 2.0f;
    scene.sunColor = {1, 1, 1};
    scene.camera.yfov = 0.8f;
    scene.camera.aspectRatio = float(WIDTH) / float(HEIGHT);
    scene.camera.znear = 0.1f;
    scene.camera.zfar = 100.0f;
    scene.camera.transform = lookAtCameraToWorld({0.0f, 1.5f, 4.0f}, {0, 0.5f, 0}, {0, 1, 0});

    // Filled inside a scope of its own, so the offscreen renderer and its resources are gone
    // before the window's are built.
    std::vector<uint8_t> offscreen;
    {
        OffscreenTarget target(images, buffers, {WIDTH, HEIGHT});
        ResourceManager resources(*context, commands, buffers, images);
        PostProcessor post(*context, target, images, buffers);
        Renderer renderer(*context, resources, commands, target, images, buffers, post);
        resources.uploadScene(scene, EnvironmentSettings{});
        renderer.drawOffscreenFrame(scene, 0.0f);
        offscreen = target.pixels();
    }

    Swapchain swapchain(*context, window);
    // A window system may grant another size, and the byte comparison needs equal extents.
    ASSERT_EQ(swapchain.getExtent(), vk::Extent2D(WIDTH, HEIGHT));
    ResourceManager resources(*context, commands, buffers, images);
    PostProcessor post(*context, swapchain, images, buffers);
    Renderer renderer(*context, resources, commands, swapchain, images, buffers, post);
    resources.uploadScene(scene, EnvironmentSettings{});
    ASSERT_TRUE(renderer.canCapture());
    EXPECT_FALSE(renderer.takeCapture(true).has_value()) << "nothing was asked for";

    ImGuiFrame frame;
    OverlayRenderer overlay(*context, images, buffers, swapchain.getImageFormat(), *ImGui::GetIO().Fonts);
    // An opaque green over the whole window, so any trace of the overlay in the capture would show
    // as differing bytes.
    frame.begin().AddRectFilled(ImVec2(0, 0), ImVec2(float(WIDTH), float(HEIGHT)), IM_COL32(0, 255, 0, 255));
    const ImDrawData& drawData = frame.finish();

    FrameOptions options;
    options.overlay = &overlay;
    options.overlayDrawData = &drawData;
    options.capture = true;
    renderer.drawFrame(scene, 0.0f, options);
    // A second frame that asks for no capture must neither replace the first one's picture nor add
    // another.
    renderer.drawFrame(scene, 0.0f, {.overlay = &overlay, .overlayDrawData = &drawData, .capture = false});
    const std::optional<CapturedFrame> captured = renderer.takeCapture(true);
    // Waits before the assertion, because a failed one returns at once and would destroy the
    // renderer with frames still in flight.
    context->getDevice().waitIdle();
    ASSERT_TRUE(captured.has_value());
    EXPECT_FALSE(renderer.takeCapture(true).has_value()) << "a capture is handed out once";

    EXPECT_EQ(captured->width, WIDTH);
    EXPECT_EQ(captured->height, HEIGHT);
    // The loop below indexes both pictures by one size, so a mismatch has to end the test here.
    ASSERT_EQ(captured->rgba.size(), offscreen.size());
    // Differences are counted so that a mismatch gives one message instead of one per byte.
    size_t differing = 0;
    for (size_t i = 0; i < offscreen.size(); ++i)
        differing += captured->rgba[i] != offscreen[i];
    EXPECT_EQ(differing, 0u) << "of " << offscreen.size() << " bytes";
    // The two cubes, red on the left and blue on the right: red and blue were not swapped.
    const uint8_t* left = &captured->rgba[(size_t(HEIGHT) / 2 * WIDTH + WIDTH / 2 - 40) * 4];
    // Row 64, at x = 88 for the left cube and x = 168 for the right. The byte comparison would
    // still pass if both pictures had red and blue swapped, so the colours are checked on their
    // own.
    const uint8_t* right = &captured->rgba[(size_t(HEIGHT) / 2 * WIDTH + WIDTH / 2 + 40) * 4];
    EXPECT_GT(left[0], left[2]);
    EXPECT_GT(right[2], right[0]);
}

} // namespace
