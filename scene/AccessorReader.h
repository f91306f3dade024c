#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "TinyGltf.h"

// Bounds-checked access to glTF accessor data. Resolving an accessor checks every byte it
// can read against its buffer view and buffer; reads after that need no further checks.

struct AccessorData {
    int index = -1;
    const uint8_t* base = nullptr; // element 0; null when there is no buffer view (zeros)
    size_t count = 0;
    size_t stride = 0;
    int componentType = 0;
    int componentSize = 0;
    int components = 0;
    bool normalized = false;
    // Sparse overlay: sparseCount (index, packed value) pairs replacing elements.
    size_t sparseCount = 0;
    const uint8_t* sparseIndices = nullptr;
    int sparseIndexType = 0;
    const uint8_t* sparseValues = nullptr;
};

// Accessors without a buffer view read as zeros; more elements than this are refused so a
// few bytes of JSON cannot ask for gigabytes.
constexpr size_t MAX_ZERO_FILLED_ELEMENTS = size_t{1} << 20;

// Resolves accessor `accessorIndex`. `packed` ignores the view's byteStride (index data is
// read tightly packed). Returns false and sets `error` (text after "Invalid scene file: ")
// when the accessor or anything behind it is out of range.
bool tryResolveAccessor(const tinygltf::Model& model, int accessorIndex, bool packed, AccessorData& out,
                        std::string& error);

// As above, throwing std::runtime_error("Invalid scene file: ...") instead.
AccessorData resolveAccessor(const tinygltf::Model& model, int accessorIndex, bool packed = false);

// The accessor an attribute map (a primitive's or a morph target's) names for `name`, -1 when
// it names none.
int attributeAccessor(const std::map<std::string, int>& attributes, const char* name);

// A vertex attribute's accessor, refused unless it is of `type`; `what` names the attribute in
// the message ("mesh 0 primitive 1 attribute NORMAL").
AccessorData resolveTypedAttribute(const tinygltf::Model& model, int accessor, int type, const std::string& what);

// Refuses attribute data with fewer elements than the primitive's `vertexCount` positions.
void requireVertexCount(const AccessorData& data, size_t vertexCount, const std::string& what);

// Element i as `n` floats, converted by glTF's rules (normalized integers scaled, plain
// integers cast); components the accessor lacks read as 0, elements past the end as zeros.
void readFloats(const AccessorData& data, size_t i, float* out, int n);

// The first `count` elements (at most data.count) as `n` floats each, written to dst,
// dst + dstStride, ... (strides in floats).
void decodeFloats(const AccessorData& data, size_t count, float* dst, size_t dstStride, int n);

// Whether an accessor can be COLOR_0: VEC3 or VEC4 of floats, or of normalised unsigned bytes
// or shorts.
bool isColorEncoding(const tinygltf::Accessor& accessor);

// The first `count` elements (at most data.count) of a colour accessor (isColorEncoding) as
// packed unorm16 rgba, two words each (r | g << 16, b | a << 16), written to dst, dst +
// dstStride, ... (strides in words). Floats are clamped to [0, 1] and rounded, NaN reads as 0;
// unorm8 widens exactly (v * 257); VEC3 gets alpha 1.
void decodeColors(const AccessorData& data, size_t count, uint32_t* dst, size_t dstStride);

// All elements as unsigned integers (component types 5121, 5123, 5125), sparse applied.
void decodeIndices(const AccessorData& data, uint32_t* dst);

// Number of components of a tinygltf accessor type, 0 when unknown.
int componentsOfType(int type);
// "SCALAR", "VEC3", ... for messages.
const char* typeName(int type);
// "FLOAT", "normalised UNSIGNED_BYTE", ... for messages.
std::string componentTypeName(int componentType, bool normalized);
