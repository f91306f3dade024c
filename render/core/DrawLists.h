#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FrustumCulling.h"
#include "Scene.h"
#include "SceneMath.h"
#include "constants.h"

// One indexed indirect draw, byte for byte the layout the GPU reads from an indirect
// buffer (five 32-bit words, 20 bytes).
struct DrawIndexedIndirectCommand {
    uint32_t indexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t firstIndex = 0;
    int32_t vertexOffset = 0;
    uint32_t firstInstance = 0; // the MeshInstance index: the shaders' instance index
};
static_assert(sizeof(DrawIndexedIndirectCommand) == 20);
static_assert(offsetof(DrawIndexedIndirectCommand, indexCount) == 0);
static_assert(offsetof(DrawIndexedIndirectCommand, instanceCount) == 4);
static_assert(offsetof(DrawIndexedIndirectCommand, firstIndex) == 8);
static_assert(offsetof(DrawIndexedIndirectCommand, vertexOffset) == 12);
static_assert(offsetof(DrawIndexedIndirectCommand, firstInstance) == 16);

// What a slot's list holds: `opaque` commands first (OPAQUE and MASK materials), then
// `blended` ones; `total` is their sum. The last `layered` of the opaque commands have
// materials with extension layers, which the main pass draws with its layered shader. The
// first `transmissive` of the blended commands transmit light and are not alpha blended: they
// are drawn before the others and as the opaque ones are, depth first, since each shows what
// lies behind it by tracing it.
struct DrawCounts {
    uint32_t opaque = 0;
    uint32_t blended = 0;
    uint32_t total = 0;
    uint32_t layered = 0;
    uint32_t transmissive = 0;
};

// Whether a material goes to the blended list: alpha blending, or transmission, whose
// surfaces show what lies behind them by tracing it and are drawn with the blended ones.
bool drawsBlended(const Material& material);

// Whether a material needs the main pass's layered shader (any extension bit).
bool drawsLayered(const Material& material);

// Largest view-projection element change that keeps a slot's list (strictly greater
// rebuilds): small camera turns do not cost a rebuild.
constexpr float CULL_REBUILD_TOLERANCE = 0.01f;

// An opaque command with where it sorts: nearer surfaces first.
struct SortedDraw {
    bool enclosesEye = false; // the bounding sphere holds the eye (a sky, a floor, a room)
    float key = 0.0f;         // nearest distance from the eye, or the radius when enclosing
    DrawIndexedIndirectCommand command{};
};

// Culls every instance of `scene` against `planes` and writes the visible ones to `dst`
// (room for scene.instances.size() commands): opaque and masked commands from dst[0], then
// at most min(instance count, MAX_BLENDED_DRAWS) blended ones behind them, in instance order,
// the transmissive ones that are not alpha blended first. The opaque commands are sorted front to back, plain materials
// before layered ones, so that depth testing rejects hidden
// fragments before they are shaded: by the distance from `eye` to the nearest point of each
// bounding sphere, and those whose sphere encloses the eye last, smaller before larger. The
// sort is stable: equally placed instances keep their instance order. Instances whose
// primitive or material index is out of range, and primitives without a material, are never
// drawn. The scratch lists are working memory, kept by the caller so a frame allocates nothing.
DrawCounts cullDrawCommands(const Scene& scene, const FrustumPlanes& planes, Vec3 eye, DrawIndexedIndirectCommand* dst,
                            std::vector<SortedDraw>& opaqueScratch,
                            std::vector<DrawIndexedIndirectCommand>& blendedScratch);

// The draw lists of the frame slots: decides when a slot's list is rebuilt and keeps each
// slot's counts, which the renderer reads for the slot it draws. One per renderer.
class DrawLists {
public:
    // Every slot's counts to 0 opaque, 0 blended and `instanceCount` in all: the state
    // right after the indirect buffers are created, before their first build.
    void reset(uint32_t instanceCount);

    // Brings the list of `slot` (< MAX_FRAMES_IN_FLIGHT) up to date in `dst`, the slot's
    // mapped indirect buffer with room for scene.instances.size() commands. Does nothing
    // when `dst` is null (no buffer yet) or the scene has no instance. The list is rebuilt
    // when the camera's view-projection differs from the slot's last camera-driven build by
    // more than CULL_REBUILD_TOLERANCE in any element (always on the slot's first build),
    // or when some instance is animated; only the first of these reasons refreshes the
    // stored view-projection. Returns whether the list was rewritten.
    bool buildDrawCommands(const Scene& scene, uint32_t slot, DrawIndexedIndirectCommand* dst);

    // Counts of the slot's last build; what the renderer draws for that slot.
    const DrawCounts& counts(uint32_t slot) const;

private:
    enum DrawKind : uint32_t { DRAW_NEVER, DRAW_OPAQUE, DRAW_BLENDED }; // opaque takes masked too
    // A primitive as the cull reads it: its local sphere, its command and how it is drawn.
    struct PrimitiveDraw {
        std::array<float, 4> sphere{}; // centre x, y, z and radius, in one 16-byte load
        uint32_t indexCount = 0;
        uint32_t firstIndex = 0;
        int32_t vertexOffset = 0;
        DrawKind kind = DRAW_NEVER;
        bool layered = false;
    };
    // A visible opaque instance, in instance order.
    struct OpaqueDraw {
        uint32_t instance = 0;
        uint32_t primitive = 0;
    };

    // cullDrawCommands' result, with the opaque order found by a radix sort of integer keys;
    // falls back on cullDrawCommands itself when some sort key is not a non-negative number.
    DrawCounts cull(const Scene& scene, const FrustumPlanes& planes, Vec3 eye, DrawIndexedIndirectCommand* dst);

    std::array<DrawCounts, MAX_FRAMES_IN_FLIGHT> slotCounts{};
    std::array<Mat4, MAX_FRAMES_IN_FLIGHT> cullViewProj{};
    std::array<bool, MAX_FRAMES_IN_FLIGHT> cullViewProjValid{};
    // Working memory of the builds, kept so that a frame allocates nothing.
    std::vector<SortedDraw> opaqueScratch;
    std::vector<DrawIndexedIndirectCommand> blendedScratch;
    std::vector<PrimitiveDraw> primitiveDraws;
    std::vector<OpaqueDraw> opaqueDraws;
    std::vector<uint64_t> sortKeys, sortSpare; // (order << 32) | index in opaqueDraws
};

// Whether any instance of the scene is marked animated.
bool hasAnimatedInstances(const Scene& scene);
