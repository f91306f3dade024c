/*
 * Turns a scene and a camera into indirect draw commands: instances outside the frustum are
 * dropped, opaque ones are ordered front to back, and blended ones follow them. buildDrawCommands
 * decides whether a frame slot needs a new list and leaves the work to cull, which fills kept
 * working buffers, sorts integer keys and writes to the caller's buffer. cullDrawCommands computes
 * the same list in a plainer way and takes over when a key cannot be sorted as an integer. Both
 * finish with writeBlended and return the counts that are stored per slot.
 */
#include "DrawLists.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <utility>

#include "CameraMatrices.h"
#include "MaterialExtensions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Looks at single elements, not at a summed distance, so one element over the tolerance is enough;
// a difference of exactly the tolerance still counts as no change.
bool differsBeyondTolerance(const Mat4& a, const Mat4& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > CULL_REBUILD_TOLERANCE) {
            return true;
        }
    }
    return false;
}

// Set in an opaque draw's order key when its sphere encloses the eye: those sort last.
constexpr uint32_t ENCLOSES_EYE_BIT = 0x80000000u;

// Stable LSD radix sort of `count` keys by their upper 32 bits, 11 bits a pass; a pass whose
// digit is the same in every key is skipped. Returns whichever buffer holds the result.
uint64_t* radixSortByUpperHalf(uint64_t* keys, uint64_t* spare, size_t count)
{
    constexpr int DIGIT_BITS = 11;
    // Three digits of 11 bits cover 33 bits, enough for the 32-bit order; the last digit has only
    // 10 bits left to read.
    constexpr int PASSES = 3;
    constexpr uint32_t DIGIT_MASK = (1u << DIGIT_BITS) - 1;
    if (count < 2) {
        return keys;
    }
    // One read of the keys fills all three histograms, since reordering the keys does not change
    // how often a digit occurs.
    std::array<std::array<uint32_t, DIGIT_MASK + 1>, PASSES> histograms{};
    for (size_t i = 0; i < count; ++i) {
        const auto order = static_cast<uint32_t>(keys[i] >> 32);
        for (int pass = 0; pass < PASSES; ++pass) {
            ++histograms[pass][(order >> (pass * DIGIT_BITS)) & DIGIT_MASK];
        }
    }
    for (int pass = 0; pass < PASSES; ++pass) {
        const int shift = 32 + pass * DIGIT_BITS;
        std::array<uint32_t, DIGIT_MASK + 1>& offsets = histograms[pass];
        // If the first key's digit has the full count, every key shares it and the pass would only
        // copy. Skipping it also skips the swap, so the buffer holding the result depends on the
        // data and callers must use the returned pointer.
        if (offsets[(keys[0] >> shift) & DIGIT_MASK] == count) {
            continue;
        }
        // Turns counts into start positions in place: counts 3, 0, 2 become offsets 0, 3, 3.
        uint32_t sum = 0;
        for (uint32_t& offset : offsets) {
            const uint32_t n = offset;
            offset = sum;
            sum += n;
        }
        // Walking forward and advancing the offset after each write keeps keys with equal digits
        // in their earlier order. The later passes rely on that to preserve what the lower digits
        // sorted.
        for (size_t i = 0; i < count; ++i) {
            spare[offsets[(keys[i] >> shift) & DIGIT_MASK]++] = keys[i];
        }
        std::swap(keys, spare);
    }
    return keys;
}

} // namespace

bool drawsBlended(const Material& material)
{
    return material.alphaMode == ALPHA_MODE_BLEND || transmitsLight(material);
}

bool drawsLayered(const Material& material) { return material.extensions != 0; }

namespace {

// Writes `blended` to `dst`, first the commands whose surfaces transmit light and are not alpha
// blended, then the others, each run in its order; returns how many the first run holds.
// Alpha-blended transmissive surfaces stay behind: what shows through them must still be
// drawn. Two passes rather than a partition, so that a frame allocates nothing.
uint32_t writeBlended(const Scene& scene, const std::vector<DrawIndexedIndirectCommand>& blended,
                      DrawIndexedIndirectCommand* dst)
{
    // firstInstance is the index of the instance, so it leads back to the material. Commands enter
    // the blended list only after their primitive and material indices were found in range, hence
    // no checks here.
    const auto transmits = [&](const DrawIndexedIndirectCommand& command) {
        const MeshInstance& instance = scene.instances[command.firstInstance];
        const Material& material = scene.materials[scene.primitives[instance.primitiveIndex].materialIndex];
        return material.alphaMode != ALPHA_MODE_BLEND && transmitsLight(material);
    };
    uint32_t written = 0;
    for (const DrawIndexedIndirectCommand& command : blended) {
        if (transmits(command)) dst[written++] = command;
    }
    const uint32_t transmissive = written;
    // The same test negated, so each command lands in exactly one run: alpha A, transmissive T,
    // alpha B, transmissive U come out as T, U, A, B with 2 returned.
    for (const DrawIndexedIndirectCommand& command : blended) {
        if (!transmits(command)) dst[written++] = command;
    }
    return transmissive;
}

} // namespace

bool hasAnimatedInstances(const Scene& scene)
{
    // Stops at the first animated instance; a scene without one is scanned to the end, and an
    // empty scene gives false.
    return std::any_of(scene.instances.begin(), scene.instances.end(),
                       [](const MeshInstance& instance) { return instance.animated != 0; });
}

DrawCounts cullDrawCommands(const Scene& scene, const FrustumPlanes& planes, Vec3 eye, DrawIndexedIndirectCommand* dst,
                            std::vector<SortedDraw>& opaqueScratch,
                            std::vector<DrawIndexedIndirectCommand>& blendedScratch)
{
    const size_t instanceCount = scene.instances.size();
    // Blended draws past this limit are dropped in instance order, so the later instances are the
    // ones that go missing.
    const size_t blendedLimit = std::min<size_t>(instanceCount, MAX_BLENDED_DRAWS);
    blendedScratch.clear();
    opaqueScratch.clear();

    for (size_t i = 0; i < instanceCount; ++i) {
        const MeshInstance& instance = scene.instances[i];
        if (instance.primitiveIndex >= scene.primitives.size()) {
            continue;
        }
        const MeshPrimitive& primitive = scene.primitives[instance.primitiveIndex];
        if (primitive.materialIndex < 0 || static_cast<size_t>(primitive.materialIndex) >= scene.materials.size()) {
            continue;
        }
        BoundingSphere sphere = worldBoundingSphere(localBoundingSphere(primitive), instance.model);
        if (!sphereInFrustum(planes, sphere)) {
            continue;
        }
        // The instance index goes into firstInstance, which also lets the sorting steps below find
        // the material again.
        DrawIndexedIndirectCommand command{primitive.indexCount, 1, primitive.firstIndex, primitive.vertexOffset,
                                           static_cast<uint32_t>(i)};
        if (drawsBlended(scene.materials[primitive.materialIndex])) {
            if (blendedScratch.size() < blendedLimit) {
                blendedScratch.push_back(command);
            }
        } else {
            const Vec3 d = sphere.center - eye;
            const float distance = std::sqrt(dot(d, d));
            const bool encloses = distance < sphere.radius;
            // A sphere of radius 3 whose centre is 10 away gets key 7, its nearest point. With
            // radius 5 and the centre 2 away the eye is inside, so the radius 5 itself becomes the
            // key.
            opaqueScratch.push_back({encloses, encloses ? sphere.radius : distance - sphere.radius, command});
        }
    }

    std::stable_sort(opaqueScratch.begin(), opaqueScratch.end(), [](const SortedDraw& a, const SortedDraw& b) {
        // When only one of the two encloses the eye, a goes first exactly if b is the enclosing
        // one; otherwise the smaller key wins.
        return a.enclosesEye != b.enclosesEye ? b.enclosesEye : a.key < b.key;
    });
    const auto isLayered = [&](const SortedDraw& draw) {
        const MeshInstance& instance = scene.instances[draw.command.firstInstance];
        return drawsLayered(scene.materials[scene.primitives[instance.primitiveIndex].materialIndex]);
    };
    // Plain materials first, then the layered ones, each run still front to back.
    const auto opaque = static_cast<uint32_t>(opaqueScratch.size());
    uint32_t plain = 0;
    for (const SortedDraw& draw : opaqueScratch) {
        if (!isLayered(draw)) dst[plain++] = draw.command;
    }
    uint32_t written = plain;
    for (const SortedDraw& draw : opaqueScratch) {
        if (isLayered(draw)) dst[written++] = draw.command;
    }
    const uint32_t layered = opaque - plain;
    // The blended commands start right behind the last opaque one. Each instance yields at most
    // one command, so both parts together fit in room for the instance count.
    const uint32_t transmissive = writeBlended(scene, blendedScratch, dst + opaque);
    auto blended = static_cast<uint32_t>(blendedScratch.size());
    return {opaque, blended, opaque + blended, layered, transmissive};
}

// Works in three steps: flatten the primitives into compact records, cull the instances into
// opaqueDraws and sortKeys (blended ones into blendedScratch), then sort the keys and write the
// commands. dst is not touched before the last step.
DrawCounts DrawLists::cull(const Scene& scene, const FrustumPlanes& planes, Vec3 eye, DrawIndexedIndirectCommand* dst)
{
    // One entry past the primitives, never drawn: where an out-of-range index points.
    const size_t primitiveCount = scene.primitives.size();
    primitiveDraws.resize(primitiveCount + 1);
    bool anyLayered = false;
    for (size_t p = 0; p < primitiveCount; ++p) {
        const MeshPrimitive& primitive = scene.primitives[p];
        const BoundingSphere local = localBoundingSphere(primitive);
        DrawKind kind = DRAW_NEVER;
        bool layered = false;
        if (primitive.materialIndex >= 0 && static_cast<size_t>(primitive.materialIndex) < scene.materials.size()) {
            const Material& material = scene.materials[primitive.materialIndex];
            kind = drawsBlended(material) ? DRAW_BLENDED : DRAW_OPAQUE;
            layered = drawsLayered(material);
            // Only opaque primitives count here, because the split into plain and layered runs
            // applies to the opaque part of the list alone.
            anyLayered |= layered && kind == DRAW_OPAQUE;
        }
        primitiveDraws[p] = {{local.center.x, local.center.y, local.center.z, local.radius},
                             primitive.indexCount,
                             primitive.firstIndex,
                             primitive.vertexOffset,
                             kind,
                             layered};
    }
    // Written on every call because resize keeps old contents: after the primitive count shrinks,
    // this place could still hold a former primitive that would then be drawn.
    primitiveDraws[primitiveCount] = {};

    const size_t instanceCount = scene.instances.size();
    const size_t blendedLimit = std::min<size_t>(instanceCount, MAX_BLENDED_DRAWS);
    // The three buffers are resized together, so the size of one speaks for all. They only grow,
    // and their contents need no clearing since only the first `opaque` entries are read.
    if (sortKeys.size() < instanceCount) {
        opaqueDraws.resize(instanceCount);
        sortKeys.resize(instanceCount);
        sortSpare.resize(instanceCount);
    }
    blendedScratch.clear();
    const PrimitiveDraw* draws = primitiveDraws.data();
    const MeshInstance* instances = scene.instances.data();
    OpaqueDraw* opaqueOut = opaqueDraws.data();
    uint64_t* keysOut = sortKeys.data();
    uint32_t opaque = 0;
    bool sortable = true;

    // Files a visible instance. Anything not blended is written past the end of the opaque
    // list and counted only when it is opaque: a lane that is never drawn costs no branch.
    auto addVisible = [&](size_t i, uint32_t primitive, const PrimitiveDraw& draw, uint32_t order, bool orderValid) {
        if (draw.kind == DRAW_BLENDED) {
            if (blendedScratch.size() < blendedLimit) {
                blendedScratch.push_back(
                    {draw.indexCount, 1, draw.firstIndex, draw.vertexOffset, static_cast<uint32_t>(i)});
            }
            return;
        }
        const bool isOpaque = draw.kind == DRAW_OPAQUE;
        // An entry that is not counted is overwritten by the next visible instance. At most one
        // entry is counted per instance, so even an uncounted write stays within the instance
        // count.
        opaqueOut[opaque] = {static_cast<uint32_t>(i), primitive};
        // The low half is the position in opaqueDraws. Order 0x40000000 (key 2.0) at position 5
        // gives 0x4000000000000005, and the sort moves only these eight bytes per draw.
        keysOut[opaque] = (static_cast<uint64_t>(order) << 32) | opaque;
        // An invalid key matters only for an instance that is drawn, so never-drawn ones cannot
        // force the fallback.
        sortable &= orderValid || !isOpaque;
        opaque += isOpaque ? 1 : 0;
    };

    // The cull and the order key take the operations of worldBoundingSphere, sphereInFrustum
    // and cullDrawCommands in their order, so that every result is the same to the bit. The
    // key is cullDrawCommands' sort key: non-negative floats order as their bit patterns do
    // once -0 is made +0, which leaves the sign bit free for the enclosing flag.
    size_t i = 0;
#if defined(__SSE2__)
    // Four instances at a time, one to a lane.
    {
        __m128 planeX[CULLING_PLANE_COUNT], planeY[CULLING_PLANE_COUNT], planeZ[CULLING_PLANE_COUNT],
            planeW[CULLING_PLANE_COUNT];
        // Each plane component is spread over all four lanes once, before the loop, as the planes
        // are the same for every block.
        for (int k = 0; k < CULLING_PLANE_COUNT; ++k) {
            planeX[k] = _mm_set1_ps(planes[k].x);
            planeY[k] = _mm_set1_ps(planes[k].y);
            planeZ[k] = _mm_set1_ps(planes[k].z);
            planeW[k] = _mm_set1_ps(planes[k].w);
        }
        const __m128 eyeX = _mm_set1_ps(eye.x);
        const __m128 eyeY = _mm_set1_ps(eye.y);
        const __m128 eyeZ = _mm_set1_ps(eye.z);
        const __m128 zero = _mm_setzero_ps();
        const __m128 signBit = _mm_set1_ps(-0.0f);
        for (; i + 4 <= instanceCount; i += 4) {
            const MeshInstance* block = instances + i;
            uint32_t primitive[4];
            const PrimitiveDraw* draw[4];
            for (int j = 0; j < 4; ++j) {
                primitive[j] = block[j].primitiveIndex;
                // An index past the end is clamped to the extra entry, whose kind is DRAW_NEVER.
                // The lane can then be computed like the others and is dropped in addVisible.
                draw[j] = draws + std::min<size_t>(primitive[j], primitiveCount);
            }
            // Lane j of mC_R is element [C * 4 + R] of instance j's model.
            __m128 m00 = _mm_loadu_ps(&block[0].model[0]), m01 = _mm_loadu_ps(&block[1].model[0]),
                   m02 = _mm_loadu_ps(&block[2].model[0]), m03 = _mm_loadu_ps(&block[3].model[0]);
            __m128 m10 = _mm_loadu_ps(&block[0].model[4]), m11 = _mm_loadu_ps(&block[1].model[4]),
                   m12 = _mm_loadu_ps(&block[2].model[4]), m13 = _mm_loadu_ps(&block[3].model[4]);
            __m128 m20 = _mm_loadu_ps(&block[0].model[8]), m21 = _mm_loadu_ps(&block[1].model[8]),
                   m22 = _mm_loadu_ps(&block[2].model[8]), m23 = _mm_loadu_ps(&block[3].model[8]);
            __m128 m30 = _mm_loadu_ps(&block[0].model[12]), m31 = _mm_loadu_ps(&block[1].model[12]),
                   m32 = _mm_loadu_ps(&block[2].model[12]), m33 = _mm_loadu_ps(&block[3].model[12]);
            _MM_TRANSPOSE4_PS(m00, m01, m02, m03);
            _MM_TRANSPOSE4_PS(m10, m11, m12, m13);
            _MM_TRANSPOSE4_PS(m20, m21, m22, m23);
            _MM_TRANSPOSE4_PS(m30, m31, m32, m33);
            // Lanes of the local spheres: centre x, y, z and radius.
            __m128 cx = _mm_loadu_ps(draw[0]->sphere.data()), cy = _mm_loadu_ps(draw[1]->sphere.data()),
                   cz = _mm_loadu_ps(draw[2]->sphere.data()), r = _mm_loadu_ps(draw[3]->sphere.data());
            _MM_TRANSPOSE4_PS(cx, cy, cz, r);

            // Squared lengths of the model's three axes. Only the largest scales the radius, so
            // the sphere still covers the object under uneven scaling, and one square root is
            // enough. The additions keep the scalar loop's grouping, because float addition rounds
            // differently when regrouped.
            const __m128 scaleX =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(m00, m00), _mm_mul_ps(m01, m01)), _mm_mul_ps(m02, m02));
            const __m128 scaleY =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(m10, m10), _mm_mul_ps(m11, m11)), _mm_mul_ps(m12, m12));
            const __m128 scaleZ =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(m20, m20), _mm_mul_ps(m21, m21)), _mm_mul_ps(m22, m22));
            // std::max(a, b) is (a < b ? b : a), which _mm_max_ps(b, a) is, NaNs and zeros included.
            const __m128 radius = _mm_mul_ps(r, _mm_sqrt_ps(_mm_max_ps(scaleZ, _mm_max_ps(scaleY, scaleX))));
            const __m128 x =
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m00, cx), _mm_mul_ps(m10, cy)), _mm_mul_ps(m20, cz)), m30);
            const __m128 y =
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m01, cx), _mm_mul_ps(m11, cy)), _mm_mul_ps(m21, cz)), m31);
            const __m128 z =
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m02, cx), _mm_mul_ps(m12, cy)), _mm_mul_ps(m22, cz)), m32);
            // Flipping the sign bit negates the radius in every lane.
            const __m128 negativeRadius = _mm_xor_ps(radius, signBit);
            __m128 outside = zero;
            for (int k = 0; k < CULLING_PLANE_COUNT; ++k) {
                const __m128 distance =
                    _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(planeX[k], x), _mm_mul_ps(planeY[k], y)),
                                          _mm_mul_ps(planeZ[k], z)),
                               planeW[k]);
                // A lane is out as soon as its centre lies more than a radius behind any one
                // plane. A NaN distance compares false and so does not cull the lane.
                outside = _mm_or_ps(outside, _mm_cmplt_ps(distance, negativeRadius));
            }
            // One bit per lane: if lanes 1 and 2 are outside, the mask is 6 and visible becomes 9,
            // lanes 0 and 3. The & 0xF removes the high bits that ~ sets.
            const int visible = ~_mm_movemask_ps(outside) & 0xF;
            if (visible == 0) {
                continue;
            }

            const __m128 dx = _mm_sub_ps(x, eyeX);
            const __m128 dy = _mm_sub_ps(y, eyeY);
            const __m128 dz = _mm_sub_ps(z, eyeZ);
            const __m128 distance =
                _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
            const __m128 encloses = _mm_cmplt_ps(distance, radius);
            // A choice per lane without a branch: the mask keeps the radius where the sphere
            // encloses the eye and distance minus radius elsewhere.
            const __m128 key =
                _mm_or_ps(_mm_and_ps(encloses, radius), _mm_andnot_ps(encloses, _mm_sub_ps(distance, radius)));
            // Tested before the enclosing flag goes into the sign bit, since a flagged key would
            // read as negative.
            const int keyValid = _mm_movemask_ps(_mm_cmpge_ps(key, zero)); // false for NaN as well
            // _mm_store_si128 requires a 16-byte aligned target.
            alignas(16) uint32_t order[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(order),
                            _mm_castps_si128(_mm_or_ps(_mm_add_ps(key, zero), _mm_and_ps(encloses, signBit))));
            // Lanes are filed in ascending order, so opaqueDraws and blendedScratch stay in
            // instance order, which both the tie-breaking and the blended limit depend on.
            for (int j = 0; j < 4; ++j) {
                if ((visible >> j) & 1) {
                    addVisible(i + j, primitive[j], *draw[j], order[j], ((keyValid >> j) & 1) != 0);
                }
            }
        }
    }
#endif
    // Takes the last zero to three instances after the SSE2 blocks, or all of them where SSE2 is
    // not available.
    for (; i < instanceCount; ++i) {
        const MeshInstance& instance = instances[i];
        const uint32_t primitive = instance.primitiveIndex;
        const PrimitiveDraw& draw = draws[std::min<size_t>(primitive, primitiveCount)];
        if (draw.kind == DRAW_NEVER) {
            continue;
        }
        const Mat4& m = instance.model;
        const float scaleX = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
        const float scaleY = m[4] * m[4] + m[5] * m[5] + m[6] * m[6];
        const float scaleZ = m[8] * m[8] + m[9] * m[9] + m[10] * m[10];
        const float radius = draw.sphere[3] * std::sqrt(std::max(std::max(scaleX, scaleY), scaleZ));
        const Vec3 c{draw.sphere[0], draw.sphere[1], draw.sphere[2]};
        const Vec3 center{m[0] * c.x + m[4] * c.y + m[8] * c.z + m[12], m[1] * c.x + m[5] * c.y + m[9] * c.z + m[13],
                          m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14]};
        if (!sphereInFrustum(planes, {center, radius})) {
            continue;
        }
        const Vec3 d = center - eye;
        const float distance = std::sqrt(dot(d, d));
        const bool encloses = distance < radius;
        const float key = encloses ? radius : distance - radius;
        // For key 2.0 the order is 0x40000000; an enclosing sphere of radius 2 gets 0xC0000000. As
        // unsigned numbers, all flagged orders therefore sort behind all unflagged ones, smaller
        // radii first.
        const uint32_t order = std::bit_cast<uint32_t>(key + 0.0f) | (encloses ? ENCLOSES_EYE_BIT : 0u);
        addVisible(i, primitive, draw, order, key >= 0.0f);
    }
    // The integer order holds only for non-negative keys. Starting over is possible here because
    // nothing has been written to dst and cullDrawCommands clears the scratch lists it is given.
    if (!sortable) {
        return cullDrawCommands(scene, planes, eye, dst, opaqueScratch, blendedScratch);
    }

    // The keys went in in instance order and the sort is stable: equal keys keep that order.
    const uint64_t* sorted = radixSortByUpperHalf(sortKeys.data(), sortSpare.data(), opaque);
    // Plain materials first, then the layered ones, each run still front to back.
    uint32_t written = 0;
    // Stays at the full count when no opaque primitive is layered, which makes the layered count
    // below 0.
    uint32_t plain = opaque;
    for (bool layeredRun : {false, true}) {
        if (layeredRun) {
            if (!anyLayered) {
                break;
            }
            // At the start of the second run, `written` is the number of plain commands: with 5
            // opaque draws of which 2 are layered, plain is 3 and layered 2.
            plain = written;
        }
        for (uint32_t k = 0; k < opaque; ++k) {
            // The cast drops the order in the upper half and leaves the position in opaqueDraws.
            const OpaqueDraw& o = opaqueDraws[static_cast<uint32_t>(sorted[k])];
            const PrimitiveDraw& draw = draws[o.primitive];
            // Without layered primitives the single run takes every draw and this test is skipped.
            if (anyLayered && draw.layered != layeredRun) {
                continue;
            }
            dst[written++] = {draw.indexCount, 1, draw.firstIndex, draw.vertexOffset, o.instance};
        }
    }
    const uint32_t layered = opaque - plain;
    const uint32_t transmissive = writeBlended(scene, blendedScratch, dst + opaque);
    const auto blended = static_cast<uint32_t>(blendedScratch.size());
    return {opaque, blended, opaque + blended, layered, transmissive};
}

void DrawLists::reset(uint32_t instanceCount)
{
    for (DrawCounts& c : slotCounts) {
        // The two fields not listed, layered and transmissive, take their default of 0.
        c = {0, 0, instanceCount};
    }
}

bool DrawLists::buildDrawCommands(const Scene& scene, uint32_t slot, DrawIndexedIndirectCommand* dst)
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    // Leaves before anything is stored, so the slot keeps its counts and its first build is still
    // due.
    if (dst == nullptr || scene.instances.empty()) {
        return false;
    }
    Mat4 viewProj = getViewProjection(scene.camera);
    // Compared with the matrix of the slot's last camera-driven build, not with the last frame, so
    // slow drift adds up: an element moving 0.004 a frame keeps the list at 0.004 and 0.008 and
    // rebuilds it at 0.012.
    bool changed = !cullViewProjValid[slot] || differsBeyondTolerance(viewProj, cullViewProj[slot]);
    // The scan over the instances is needed only when the camera alone gives no reason to rebuild.
    if (!changed && !hasAnimatedInstances(scene)) {
        return false;
    }
    const Mat4& eye = scene.camera.transform; // camera-to-world: the eye is its translation
    // The list and its counts are replaced together; a renderer reading counts for this slot must
    // draw from the same buffer.
    slotCounts[slot] = cull(scene, extractFrustumPlanes(viewProj), {eye[12], eye[13], eye[14]}, dst);
    if (changed) {
        cullViewProj[slot] = viewProj;
        cullViewProjValid[slot] = true;
    }
    return true;
}

const DrawCounts& DrawLists::counts(uint32_t slot) const
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    // A reference to the stored entry, not a copy: the slot's next build or a reset changes what
    // it shows.
    return slotCounts[slot];
}
