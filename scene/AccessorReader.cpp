/*
 * Turns glTF accessors, which describe typed elements inside raw buffers, into floats, unsigned
 * integers or packed colours. tryResolveAccessor follows an accessor to its buffer view and
 * buffer, and leaves pointers, a stride and an optional sparse overlay in an AccessorData. The
 * readers and decoders follow those pointers without range checks of their own, so they need an
 * AccessorData from a successful resolve. The pointers lead into the model's own buffers, so the
 * model must stay alive and its buffer data unchanged while they are in use. Bulk decoders write
 * the base elements first and the sparse replacements over them, while readFloats looks in the
 * overlay first.
 */
#include "AccessorReader.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "SceneError.h"

namespace {

// 0 marks an unknown type. tryResolveAccessor refuses it, which also keeps its stride test from
// taking a remainder by zero.
int componentSizeOf(int componentType)
{
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// True when `count` elements of `elementSize` bytes, `stride` apart from `offset`, end
// within `limit`. Written to avoid overflow on hostile sizes.
bool rangeFits(size_t offset, size_t count, size_t stride, size_t elementSize, size_t limit)
{
    if (offset > limit) {
        return false;
    }
    // Must come before the last line, where count - 1 would wrap around for 0. An empty range fits
    // even when offset equals limit.
    if (count == 0) {
        return true;
    }
    size_t room = limit - offset;
    if (elementSize > room) {
        return false;
    }
    // The last element needs only its own bytes, not a whole stride. With offset 4, count 3,
    // stride 12, elementSize 8 and limit 36, room is 32 and (32 - 8) / 12 = 2, which equals count
    // - 1, so it fits: the last element ends at 4 + 24 + 8 = 36. Stride 0 is tested first to avoid
    // dividing by it.
    return stride == 0 || (count - 1) <= (room - elementSize) / stride;
}

// Checks the view and returns a pointer to its first byte; `viewLength` gets its length.
bool resolveView(const tinygltf::Model& model, int viewIndex, const uint8_t*& begin, size_t& viewLength,
                 std::string& error)
{
    // viewIndex is used unchecked here, so callers test it with viewExists first.
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        error = "buffer view " + std::to_string(viewIndex) + " refers to buffer " + std::to_string(view.buffer) +
                ", which does not exist";
        return false;
    }
    const std::vector<unsigned char>& bytes = model.buffers[static_cast<size_t>(view.buffer)].data;
    // The whole view is treated as a single element of byteLength bytes, which makes the stride
    // irrelevant.
    if (!rangeFits(view.byteOffset, 1, 0, view.byteLength, bytes.size())) {
        error =
            "buffer view " + std::to_string(viewIndex) + " reads past the end of buffer " + std::to_string(view.buffer);
        return false;
    }
    begin = bytes.data() + view.byteOffset;
    viewLength = view.byteLength;
    return true;
}

// Refuses -1 like any other negative index, so a caller that accepts "no view" has to test for -1
// itself.
bool viewExists(const tinygltf::Model& model, int viewIndex)
{
    return viewIndex >= 0 && static_cast<size_t>(viewIndex) < model.bufferViews.size();
}

// Copies the bytes because p need not be aligned for T; dereferencing a cast pointer would be
// undefined behaviour.
template <typename T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

float componentToFloat(const uint8_t* p, int componentType, bool normalized)
{
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return load<float>(p);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        float v = static_cast<float>(load<int8_t>(p));
        // Signed types have one more negative value than positive ones: -128 / 127 is about
        // -1.008, so it is clamped and both -128 and -127 give -1.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        float v = static_cast<float>(load<uint8_t>(p));
        return normalized ? v / 255.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        float v = static_cast<float>(load<int16_t>(p));
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        float v = static_cast<float>(load<uint16_t>(p));
        return normalized ? v / 65535.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_INT: {
        float v = static_cast<float>(load<int32_t>(p));
        // A float holds 24 significant bits, so integers beyond 2^24 in magnitude may already be
        // rounded by the cast.
        return normalized ? std::max(v / 2147483647.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        float v = static_cast<float>(load<uint32_t>(p));
        return normalized ? v / 4294967295.0f : v;
    }
    default:
        return 0.0f;
    }
}

// Signed and float types give 0 without an error, so the component type has to be checked before
// the data gets here. tryResolveAccessor does that for sparse indices; for decodeIndices it is up
// to the caller.
uint32_t componentToUint(const uint8_t* p, int componentType)
{
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return load<uint8_t>(p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return load<uint16_t>(p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        return load<uint32_t>(p);
    default:
        return 0;
    }
}

// Sparse indices are tightly packed, so the step is the size of one index. k must be below
// data.sparseCount.
size_t sparseIndexAt(const AccessorData& data, size_t k)
{
    return componentToUint(data.sparseIndices + k * static_cast<size_t>(componentSizeOf(data.sparseIndexType)),
                           data.sparseIndexType);
}

// Writes exactly n floats whatever the accessor holds. A VEC3 read with n = 4 gives x, y, z, 0
// (the fourth is 0, not 1), and a VEC4 read with n = 3 loses its last component.
void convertElement(const AccessorData& data, const uint8_t* element, float* out, int n)
{
    int have = std::min(n, data.components);
    for (int c = 0; c < have; ++c) {
        out[c] = componentToFloat(element + static_cast<size_t>(c * data.componentSize), data.componentType,
                                  data.normalized);
    }
    for (int c = have; c < n; ++c) {
        out[c] = 0.0f;
    }
}

// Size of an element without padding, which can be less than data.stride: a VEC3 of unsigned
// shorts takes 6 bytes even where the view spaces them 8 apart. Sparse values are stepped by this
// size, not by the stride.
size_t elementSize(const AccessorData& data)
{
    return static_cast<size_t>(data.components) * static_cast<size_t>(data.componentSize);
}

} // namespace

// VEC4 and MAT2 both give 4, so the count alone cannot tell types apart; resolveTypedAttribute
// compares the types themselves.
int componentsOfType(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2:
        return 4;
    case TINYGLTF_TYPE_MAT3:
        return 9;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

const char* typeName(int type)
{
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return "SCALAR";
    case TINYGLTF_TYPE_VEC2:
        return "VEC2";
    case TINYGLTF_TYPE_VEC3:
        return "VEC3";
    case TINYGLTF_TYPE_VEC4:
        return "VEC4";
    case TINYGLTF_TYPE_MAT2:
        return "MAT2";
    case TINYGLTF_TYPE_MAT3:
        return "MAT3";
    case TINYGLTF_TYPE_MAT4:
        return "MAT4";
    default:
        return "unknown";
    }
}

std::string componentTypeName(int componentType, bool normalized)
{
    const char* name = "unknown";
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        name = "BYTE";
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        name = "UNSIGNED_BYTE";
        break;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
        name = "SHORT";
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        name = "UNSIGNED_SHORT";
        break;
    case TINYGLTF_COMPONENT_TYPE_INT:
        name = "INT";
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        name = "UNSIGNED_INT";
        break;
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        name = "FLOAT";
        break;
    default:
        break;
    }
    return normalized ? std::string("normalised ") + name : std::string(name);
}

// Works on a local AccessorData and assigns `out` only once everything has passed, so a failure
// leaves `out` as it was. The steps depend on each other: the types give the element size, the
// size is needed to check the base range, and the sparse indices can be read only after their own
// range has been checked.
bool tryResolveAccessor(const tinygltf::Model& model, int accessorIndex, bool packed, AccessorData& out,
                        std::string& error)
{
    std::string name = "accessor " + std::to_string(accessorIndex);
    if (accessorIndex < 0 || static_cast<size_t>(accessorIndex) >= model.accessors.size()) {
        error = name + " does not exist";
        return false;
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(accessorIndex)];
    AccessorData data;
    data.index = accessorIndex;
    data.count = accessor.count;
    data.componentType = accessor.componentType;
    data.componentSize = componentSizeOf(accessor.componentType);
    data.components = componentsOfType(accessor.type);
    data.normalized = accessor.normalized;
    if (data.componentSize == 0) {
        error = name + " has an unknown component type " + std::to_string(accessor.componentType);
        return false;
    }
    if (data.components == 0) {
        error = name + " has an unknown element type";
        return false;
    }
    size_t packedSize = elementSize(data);

    // -1 means no view (zeros); any other index must exist.
    if (accessor.bufferView != -1 && !viewExists(model, accessor.bufferView)) {
        error = name + " refers to buffer view " + std::to_string(accessor.bufferView) + ", which does not exist";
        return false;
    }
    if (accessor.bufferView >= 0) {
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
        const uint8_t* viewBegin = nullptr;
        size_t viewLength = 0;
        if (!resolveView(model, accessor.bufferView, viewBegin, viewLength, error)) {
            return false;
        }
        // Elements are tightly packed unless the view sets a stride; a byteStride of 0 means that
        // it sets none.
        size_t stride = packedSize;
        if (!packed && view.byteStride != 0) {
            // A stride that is not a multiple of the component size would put later elements at
            // misaligned offsets.
            if (view.byteStride % static_cast<size_t>(data.componentSize) != 0) {
                error = name + " has a byte stride of " + std::to_string(view.byteStride) +
                        ", not a multiple of its component size";
                return false;
            }
            stride = view.byteStride;
        }
        // The limit is the view's length, not the buffer's, so an accessor cannot run on into
        // bytes that belong to a neighbouring view.
        if (!rangeFits(accessor.byteOffset, data.count, stride, packedSize, viewLength)) {
            error = name + " reads past the end of buffer view " + std::to_string(accessor.bufferView);
            return false;
        }
        data.base = viewBegin + accessor.byteOffset;
        data.stride = stride;
    } else {
        // data.base stays null in this branch, which the readers take to mean zeros. No buffer
        // bounds the count here, so the constant does, even when a sparse overlay follows. Exactly
        // 1,048,576 elements are still accepted.
        if (data.count > MAX_ZERO_FILLED_ELEMENTS) {
            error = name + " has no buffer view and " + std::to_string(data.count) + " elements, more than " +
                    std::to_string(MAX_ZERO_FILLED_ELEMENTS);
            return false;
        }
        data.stride = packedSize;
    }

    // Only a positive count gets in, so the conversion to size_t below cannot wrap.
    if (accessor.sparse.isSparse && accessor.sparse.count > 0) {
        const auto& sparse = accessor.sparse;
        int indexSize = componentSizeOf(sparse.indices.componentType);
        // Tested by type rather than by size: a signed index type has a valid size too, but
        // componentToUint would read each of its indices as 0.
        if (sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
            sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            sparse.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            error = name + " has sparse indices of unsupported component type " +
                    std::to_string(sparse.indices.componentType);
            return false;
        }
        size_t sparseCount = static_cast<size_t>(sparse.count);
        // Strictly increasing indices below data.count cannot outnumber the elements, so a larger
        // count is refused before any index is read.
        if (sparseCount > data.count) {
            error = name + " has more sparse values than elements";
            return false;
        }
        // Part 0 is the indices and part 1 the replacement values. Both are read tightly packed,
        // so the element size also serves as the stride and the view's byteStride is ignored.
        for (int part = 0; part < 2; ++part) {
            int viewIndex = part == 0 ? sparse.indices.bufferView : sparse.values.bufferView;
            int offset = part == 0 ? sparse.indices.byteOffset : sparse.values.byteOffset;
            size_t size = part == 0 ? static_cast<size_t>(indexSize) : packedSize;
            const char* what = part == 0 ? "sparse indices" : "sparse values";
            if (!viewExists(model, viewIndex)) {
                error =
                    name + " " + what + " refer to buffer view " + std::to_string(viewIndex) + ", which does not exist";
                return false;
            }
            const uint8_t* viewBegin = nullptr;
            size_t viewLength = 0;
            if (!resolveView(model, viewIndex, viewBegin, viewLength, error)) {
                return false;
            }
            // The sign is tested first, since a negative offset converted to size_t would become a
            // huge number.
            if (offset < 0 || !rangeFits(static_cast<size_t>(offset), sparseCount, size, size, viewLength)) {
                error = name + " " + what + " read past the end of buffer view " + std::to_string(viewIndex);
                return false;
            }
            (part == 0 ? data.sparseIndices : data.sparseValues) = viewBegin + offset;
        }
        data.sparseCount = sparseCount;
        // Has to be set before the loop below, because sparseIndexAt takes the width of an index
        // from it.
        data.sparseIndexType = sparse.indices.componentType;
        // Not compared at k = 0, so a first index of 0 is accepted. Indices 2, 5, 5 fail at k = 2
        // because 5 <= 5, hence no element has two replacements.
        size_t previous = 0;
        for (size_t k = 0; k < sparseCount; ++k) {
            size_t target = sparseIndexAt(data, k);
            // decodeIndices writes to dst at these positions without a test of its own, so an
            // index equal to the count must already be refused here.
            if (target >= data.count) {
                error = name + " has sparse index " + std::to_string(target) + ", past its " +
                        std::to_string(data.count) + " elements";
                return false;
            }
            // Increasing order lets single-element reads find the overlay by binary search.
            if (k > 0 && target <= previous) {
                error = name + " has sparse indices that are not strictly increasing";
                return false;
            }
            previous = target;
        }
    }
    out = data;
    return true;
}

AccessorData resolveAccessor(const tinygltf::Model& model, int accessorIndex, bool packed)
{
    AccessorData data;
    std::string error;
    if (!tryResolveAccessor(model, accessorIndex, packed, data, error)) {
        throwInvalidScene(error);
    }
    return data;
}

// Looks for the element in the overlay, then in the base data, and falls back to zeros. Each call
// costs a binary search when there is an overlay; decodeFloats suits whole arrays better, as it
// walks the overlay once.
void readFloats(const AccessorData& data, size_t i, float* out, int n)
{
    if (i >= data.count) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    if (data.sparseCount > 0) {
        // Searches the half-open range [lo, hi). With sparse indices 2, 5, 9 and i = 6, mid = 1
        // finds 5 and sets lo = 2, then mid = 2 finds 9 and sets hi = 2. The range is empty, so
        // the base element is used.
        size_t lo = 0, hi = data.sparseCount;
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            size_t target = sparseIndexAt(data, mid);
            if (target == i) {
                convertElement(data, data.sparseValues + mid * elementSize(data), out, n);
                return;
            }
            if (target < i) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
    }
    // Tested after the overlay, because a sparse accessor may have replacements without any base
    // data.
    if (data.base == nullptr) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    convertElement(data, data.base + i * data.stride, out, n);
}

namespace {

// N is a template parameter so that each memcpy has a constant size, which compilers can turn into
// a few moves. srcStride is in bytes, dstStride in floats.
template <int N>
void copyFloatElements(const uint8_t* src, size_t srcStride, size_t count, float* dst, size_t dstStride)
{
    for (size_t i = 0; i < count; ++i, src += srcStride, dst += dstStride) {
        std::memcpy(dst, src, N * sizeof(float));
    }
}

} // namespace

void decodeFloats(const AccessorData& data, size_t count, float* dst, size_t dstStride, int n)
{
    // If the caller asks for more elements than there are, the rest of dst is left untouched.
    count = std::min(count, data.count);
    // With float components and exactly n of them, there is nothing to convert, pad or drop, so a
    // plain copy gives the same values as convertElement. Other cases, and values of n outside 2
    // to 4, take the general loop.
    bool plainFloats = data.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && data.components == n;
    if (data.base == nullptr) {
        for (size_t i = 0; i < count; ++i) {
            // Only n floats per element are written, so dst may be an interleaved vertex array:
            // with dstStride 8 and n 3, element 2 fills dst[16] to dst[18] and leaves dst[19] to
            // dst[23] alone.
            std::fill(dst + i * dstStride, dst + i * dstStride + n, 0.0f);
        }
    } else if (plainFloats && n == 2) {
        copyFloatElements<2>(data.base, data.stride, count, dst, dstStride);
    } else if (plainFloats && n == 3) {
        copyFloatElements<3>(data.base, data.stride, count, dst, dstStride);
    } else if (plainFloats && n == 4) {
        copyFloatElements<4>(data.base, data.stride, count, dst, dstStride);
    } else {
        const uint8_t* src = data.base;
        for (size_t i = 0; i < count; ++i, src += data.stride) {
            convertElement(data, src, dst + i * dstStride, n);
        }
    }
    // The overlay goes on after the base elements, which would otherwise overwrite it. Its targets
    // are known to be below data.count but not below the smaller `count`, hence the test in the
    // loop.
    size_t size = elementSize(data);
    for (size_t k = 0; k < data.sparseCount; ++k) {
        size_t target = sparseIndexAt(data, k);
        if (target < count) {
            convertElement(data, data.sparseValues + k * size, dst + target * dstStride, n);
        }
    }
}

namespace {

uint32_t unorm16FromFloat(float x)
{
    // Written so NaN fails both tests and reads as 0.
    const float clamped = x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f;
    // Adding 0.5 before truncating rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768. 1.0 gives
    // 65535.5, which truncates to 65535, so the result always fits the 16 bits packColor leaves
    // for it.
    return static_cast<uint32_t>(clamped * 65535.0f + 0.5f);
}

template <typename Component, int N>
void packColor(const uint8_t* src, uint32_t* out)
{
    // Alpha starts at full value, so with N = 3 the loop leaves the colour opaque.
    uint32_t c[4] = {0, 0, 0, 0xffffu};
    for (int k = 0; k < N; ++k) {
        const Component v = load<Component>(src + k * sizeof(Component));
        if constexpr (std::is_same_v<Component, float>) {
            c[k] = unorm16FromFloat(v);
        } else if constexpr (sizeof(Component) == 1) {
            c[k] = uint32_t{v} * 257u; // exactly v / 255 * 65535
        } else {
            c[k] = v;
        }
    }
    // For example, the VEC3 bytes 255, 128, 0 widen to 0xffff, 0x8080, 0, and the two words become
    // 0x8080ffff and 0xffff0000.
    out[0] = c[0] | c[1] << 16;
    out[1] = c[2] | c[3] << 16;
}

template <typename Component, int N>
void packColors(const uint8_t* src, size_t srcStride, size_t count, uint32_t* dst, size_t dstStride)
{
    for (size_t i = 0; i < count; ++i, src += srcStride, dst += dstStride) {
        packColor<Component, N>(src, dst);
    }
}

using PackColor = void (*)(const uint8_t*, uint32_t*);
using PackColors = void (*)(const uint8_t*, size_t, size_t, uint32_t*, size_t);

// Returns a packer for one element and one for a run, both of the same layout, so base and sparse
// elements are converted alike. Any count other than 3 is read as four components.
template <typename Component>
std::pair<PackColor, PackColors> colorPackersOf(int components)
{
    if (components == 3) {
        return {packColor<Component, 3>, packColors<Component, 3>};
    }
    return {packColor<Component, 4>, packColors<Component, 4>};
}

// Every type but the two unsigned ones is read as float, and the normalized flag is not looked at.
// The accessor must therefore have passed isColorEncoding.
std::pair<PackColor, PackColors> colorPackers(const AccessorData& data)
{
    switch (data.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return colorPackersOf<uint8_t>(data.components);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return colorPackersOf<uint16_t>(data.components);
    default:
        return colorPackersOf<float>(data.components);
    }
}

} // namespace

// Looks only at the declared types; whether the data lies within its buffer is left to
// tryResolveAccessor. Floats pass whatever their normalized flag says.
bool isColorEncoding(const tinygltf::Accessor& accessor)
{
    if (accessor.type != TINYGLTF_TYPE_VEC3 && accessor.type != TINYGLTF_TYPE_VEC4) {
        return false;
    }
    switch (accessor.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return true;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return accessor.normalized;
    default:
        return false;
    }
}

void decodeColors(const AccessorData& data, size_t count, uint32_t* dst, size_t dstStride)
{
    count = std::min(count, data.count);
    // One dispatch per accessor, not per element: the loop stays as tight as a copy.
    const auto [one, many] = colorPackers(data);
    if (data.base == nullptr) {
        // 16 bytes cover the largest colour element, four floats. Zeros go through the packer
        // instead of a plain fill because a VEC3 must still get full alpha, while a VEC4 gets
        // alpha 0.
        const uint8_t zeros[16] = {};
        for (size_t i = 0; i < count; ++i) {
            one(zeros, dst + i * dstStride);
        }
    } else {
        many(data.base, data.stride, count, dst, dstStride);
    }
    const size_t size = elementSize(data);
    for (size_t k = 0; k < data.sparseCount; ++k) {
        const size_t target = sparseIndexAt(data, k);
        if (target < count) {
            one(data.sparseValues + k * size, dst + target * dstStride);
        }
    }
}

// Writes data.count values, so dst must have room for all of them. Each element is read as one
// component, so the accessor should be a SCALAR.
void decodeIndices(const AccessorData& data, uint32_t* dst)
{
    if (data.base == nullptr) {
        std::fill(dst, dst + data.count, 0u);
    } else if (data.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && data.stride == 4) {
        std::memcpy(dst, data.base, data.count * 4);
    } else {
        const uint8_t* src = data.base;
        for (size_t i = 0; i < data.count; ++i, src += data.stride) {
            dst[i] = componentToUint(src, data.componentType);
        }
    }
    size_t size = static_cast<size_t>(data.componentSize);
    for (size_t k = 0; k < data.sparseCount; ++k) {
        // Needs no bounds test, since resolving has refused any sparse index at or past
        // data.count.
        dst[sparseIndexAt(data, k)] = componentToUint(data.sparseValues + k * size, data.componentType);
    }
}

// The index found is returned as the file gives it, without a check that the accessor exists.
// Callers have to handle -1 before using the result as an index.
int attributeAccessor(const std::map<std::string, int>& attributes, const char* name)
{
    auto it = attributes.find(name);
    return it == attributes.end() ? -1 : it->second;
}

// `accessor` must already be a valid index into model.accessors: its type is read here before
// resolveAccessor makes its own range check.
AccessorData resolveTypedAttribute(const tinygltf::Model& model, int accessor, int type, const std::string& what)
{
    // The type decides how much each element reads, so it is checked before any byte is.
    const int actual = model.accessors[static_cast<size_t>(accessor)].type;
    if (actual != type) {
        throwInvalidScene(what + " (accessor " + std::to_string(accessor) + ") is " + typeName(actual) + ", not " +
                          typeName(type));
    }
    // `packed` keeps its default of false, so interleaved vertex data is read with the view's
    // stride.
    return resolveAccessor(model, accessor);
}

// Extra elements are accepted and only a shortage is refused: for 24 positions, 24 or 30 elements
// pass and 23 throw. The decoders stop at data.count, so a shorter attribute would leave the last
// vertices unwritten.
void requireVertexCount(const AccessorData& data, size_t vertexCount, const std::string& what)
{
    if (data.count < vertexCount) {
        throwInvalidScene(what + " (accessor " + std::to_string(data.index) + ") holds " + std::to_string(data.count) +
                          " elements, POSITION " + std::to_string(vertexCount));
    }
}
