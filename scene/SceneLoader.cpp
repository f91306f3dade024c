/*
 * Turns a binary glTF scene, read from disk or handed over as bytes, into a Scene. Both entry
 * points check the JSON for excessive nesting, limit which outside files the library may open, let
 * tinygltf parse, and meet in fromModel. That validates the model and then fills one Scene in a
 * fixed order, because later steps read what earlier ones stored. Mesh data takes two passes, one
 * that checks and counts and one that decodes into lists of the final size. Broken input ends in
 * an exception, while primitives that are merely skipped leave an entry in primitiveWarnings.
 */
#include "SceneLoader.h"

#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "AccessorReader.h"
#include "FileReferences.h"
#include "GltfConventions.h"
#include "SceneError.h"
#include "SceneValidation.h"
#include "TextureRoles.h"
#include "TinyGltf.h"

namespace {

constexpr float FLOAT_MAX = 3.4028235e38f;

// Always throws, so callers do not look at a result and the code after a call runs only when
// parsing succeeded.
std::unique_ptr<Scene> refuseUnparsed(const std::string& path, std::string error)
{
    // The library ends its messages with line breaks, which would otherwise trail in the
    // exception's text.
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) {
        error.pop_back();
    }
    std::string message = "Failed to load scene file: " + path;
    if (!error.empty()) {
        message += ": " + error;
    }
    throw std::runtime_error(message);
}

// What pass one found out about a primitive; pass two decodes it.
struct PrimitivePlan {
    bool drawable = false;
    int mode = TINYGLTF_MODE_TRIANGLES;
    AccessorData position, normal, texCoord, tangent, indices;
    AccessorData texCoord1, color; // optional: count 0 when absent
    bool hasIndices = false;
    // These counts stay 0 for a skipped primitive. Pass two then decodes nothing for it but still
    // adds a record, which keeps the primitive numbering intact.
    size_t vertexCount = 0;
    size_t cornerCount = 0; // indices as the file gives them (vertices without indices)
    size_t indexCount = 0;  // of the triangle list
};

// Indexed by the glTF mode number, 0 to 6, so the order of the names must not change.
const char* const MODE_NAMES[] = {"POINTS",    "LINES",          "LINE_LOOP",   "LINE_STRIP",
                                  "TRIANGLES", "TRIANGLE_STRIP", "TRIANGLE_FAN"};

// A strip's or a fan's `count` corners as a triangle list, in glTF's corner order: a strip's
// odd triangles swap their last two corners so all keep the strip's winding. `corners` maps
// a corner to its vertex, null for corner i being vertex i. Writes 3 * (count - 2) indices.
void listTriangles(int mode, const uint32_t* corners, size_t count, uint32_t* out)
{
    const auto corner = [corners](size_t i) { return corners != nullptr ? corners[i] : static_cast<uint32_t>(i); };
    // The bound is written as t + 2 < count because count - 2 would wrap for fewer than two
    // corners. With fewer than three nothing is written.
    for (size_t t = 0; t + 2 < count; ++t, out += 3) {
        // Four fan corners give the triangles 1, 2, 0 and 2, 3, 0: corner 0 is shared and comes
        // last.
        if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
            out[0] = corner(t + 1);
            out[1] = corner(t + 2);
            out[2] = corner(0);
        } else {
            // `odd` is 0 or 1 and shifts the last two corners past each other. Four strip corners
            // give 0, 1, 2 and then 1, 3, 2.
            const size_t odd = t % 2;
            out[0] = corner(t);
            out[1] = corner(t + 1 + odd);
            out[2] = corner(t + 2 - odd);
        }
    }
}

// The library decodes an image stored in a buffer view without checking that the view lies
// inside its buffer; a hostile file would make the decoder read past the buffer's end.
// Images in buffer views are checked here first, then decoded as usual.
bool loadImageInBounds(tinygltf::Image* image, const int index, std::string* err, std::string* warn, int reqWidth,
                       int reqHeight, const unsigned char* bytes, int size, void* userData)
{
    // The && keeps the decoder from running on an image that failed the check. The last argument
    // is null because LoadImageData would read a user pointer as its own options, and ours points
    // to the model.
    return imageBytesInBounds(*static_cast<const tinygltf::Model*>(userData), *image, index, err) &&
           tinygltf::LoadImageData(image, index, err, warn, reqWidth, reqHeight, bytes, size, nullptr);
}

// Must be called before parsing starts. The library keeps the address of `model`, so this has to
// be the same object that is being loaded, and it must stay in place until the load is over.
void guardImageDecoding(tinygltf::TinyGLTF& gltf, tinygltf::Model& model)
{
    gltf.SetImageLoader(loadImageInBounds, &model);
}

// Whether any texture of material `material` (-1 for none) reads TEXCOORD_1.
bool readsSecondUvSet(const Scene& scene, int material)
{
    if (material < 0) {
        return false;
    }
    const Material& m = scene.materials[static_cast<size_t>(material)];
    for (const TextureRoleInfo& role : TEXTURE_ROLES) {
        // A role may have no texture field, hence the null test before the member pointer is used.
        // The UV set counts only when the material has a texture in that role, that is, an index
        // of 0 or more.
        if (role.field != nullptr && m.*role.field >= 0 && (m.*role.reference).texCoord == 1) {
            return true;
        }
    }
    return false;
}

// COLOR_0 in one of the encodings glTF allows for it, refused otherwise.
AccessorData resolveColorAttribute(const tinygltf::Model& model, int accessor, const std::string& what)
{
    // Checked before any byte is read: the encoding decides how much each element reads.
    const tinygltf::Accessor& a = model.accessors[static_cast<size_t>(accessor)];
    if (!isColorEncoding(a)) {
        throwInvalidScene(what + " (accessor " + std::to_string(accessor) + ") is " + typeName(a.type) + " of " +
                          componentTypeName(a.componentType, a.normalized) +
                          ", not VEC3 or VEC4 of FLOAT or normalised UNSIGNED_BYTE or UNSIGNED_SHORT");
    }
    return resolveAccessor(model, accessor);
}

} // namespace

bool imageBytesInBounds(const tinygltf::Model& model, const tinygltf::Image& image, int index, std::string* err)
{
    // An image that is not stored in a buffer view has no range to check here.
    if (image.bufferView < 0) {
        return true;
    }
    // Appends to the caller's text rather than replacing it, and returns false so that each check
    // can report and leave in one statement.
    const auto fail = [&](const std::string& what) {
        if (err != nullptr) {
            *err += "Invalid scene file: image " + std::to_string(index) + " " + what + "\n";
        }
        return false;
    };
    const auto viewIndex = static_cast<size_t>(image.bufferView);
    if (viewIndex >= model.bufferViews.size()) {
        return fail("refers to buffer view " + std::to_string(viewIndex) + ", which does not exist");
    }
    const auto& view = model.bufferViews[viewIndex];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        return fail("reads buffer view " + std::to_string(viewIndex) + ", whose buffer does not exist");
    }
    const auto& buffer = model.buffers[static_cast<size_t>(view.buffer)];
    // The offset is tested first, so the subtraction cannot wrap, and offset and length are never
    // added, which could overflow. In a buffer of 100 bytes, offset 90 with length 20 is refused
    // because 20 is more than the 10 left.
    if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset) {
        return fail("reads past the end of buffer " + std::to_string(view.buffer));
    }
    return true;
}

std::unique_ptr<Scene> SceneLoader::load(const std::string& path)
{
    std::vector<unsigned char> bytes;
    std::string error, warning;
    if (!tinygltf::ReadWholeFile(&bytes, &error, path, nullptr)) {
        refuseUnparsed(path, "Failed to read file: " + path + ": " + error);
    }
    // Runs ahead of the steps that look into this JSON, since a recursive parser can exhaust the
    // stack on very deep nesting.
    refuseJsonTooDeep(glbJsonChunk(bytes.data(), bytes.size()));
    // Every reference is checked before the library reads any of them.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (auto outside = findReferenceOutside(glbJsonChunk(bytes.data(), bytes.size()), folder)) {
        throwInvalidScene(std::string(outside->kind) + " " + std::to_string(outside->index) + " names \"" +
                          outside->uri + "\", outside the scene's folder");
    }
    tinygltf::TinyGLTF gltf;
    // The callbacks are given the address of `folder`, which therefore has to live until the parse
    // below has finished.
    gltf.SetFsCallbacks(folderBoundFiles(&folder));
    tinygltf::Model model;
    guardImageDecoding(gltf, model);
    // The library takes the length as an unsigned int. Without the size test a file of 4 GiB plus
    // 10 bytes would be passed on as 10 bytes long. In that case the parser is not called at all.
    if (bytes.size() > std::numeric_limits<unsigned int>::max() ||
        !gltf.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned int>(bytes.size()),
                                   folder.string())) {
        refuseUnparsed(path, error);
    }
    return fromModel(std::move(model));
}

// `name` serves only to identify the data in the error message. Unlike load, this does not search
// for references outside a folder, because the callbacks below refuse to read any file.
std::unique_ptr<Scene> SceneLoader::loadFromMemory(const uint8_t* data, size_t size, const std::string& name)
{
    refuseJsonTooDeep(glbJsonChunk(data, size));
    tinygltf::TinyGLTF gltf;
    // Bytes in memory have no directory: references to outside files are not followed.
    tinygltf::FsCallbacks noFiles{};
    noFiles.FileExists = [](const std::string&, void*) { return false; };
    // The path is returned unchanged, so a failed read names the reference as the library passed
    // it.
    noFiles.ExpandFilePath = [](const std::string& path, void*) { return path; };
    noFiles.ReadWholeFile = [](std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
        if (err != nullptr) {
            *err += "External file not available: " + path + "\n";
        }
        return false;
    };
    noFiles.WriteWholeFile = [](std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
        return false;
    };
    gltf.SetFsCallbacks(noFiles);
    tinygltf::Model model;
    guardImageDecoding(gltf, model);
    std::string error, warning;
    // Same limit as in load: a size that does not fit the library's unsigned int is refused before
    // the cast could cut it short.
    if (size > std::numeric_limits<unsigned int>::max() ||
        !gltf.LoadBinaryFromMemory(&model, &error, &warning, data, static_cast<unsigned int>(size))) {
        refuseUnparsed(name, error);
    }
    return fromModel(std::move(model));
}

std::unique_ptr<Scene> SceneLoader::fromModel(tinygltf::Model&& model)
{
    // The warnings belong to the loader object, so without this a second load would add to those
    // of the first.
    primitiveWarnings.clear();
    // Comes before the conversion steps because they use indices from the model, such as accessor
    // numbers, without checking them again.
    validateSceneModel(model);
    ignoredFileParts = ignoredParts(model);
    usedExtensions = model.extensionsUsed;

    Scene scene;
    compileNodes(model, scene);

    // Numbers the primitives across the whole file: meshes with 2 and 1 primitives get {0, 1} and
    // {2}. convertMeshes adds its records in the same mesh and primitive order, so these numbers
    // are also positions in scene.primitives.
    meshPrimitiveIndices.assign(model.meshes.size(), {});
    uint32_t next = 0;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        for (size_t p = 0; p < model.meshes[m].primitives.size(); ++p) {
            meshPrimitiveIndices[m].push_back(next++);
        }
    }

    // Materials go before meshes: convertMeshes looks into scene.materials to learn whether a
    // primitive needs a second UV set.
    loadMaterials(model, scene);
    convertMeshes(model, scene);
    processNodes(model, scene);
    loadDeformations(model, scene);
    loadMaterialVariants(model, scene);
    // Needs the nodes, cameras and deformed instances in place, as it marks which cameras ride on
    // a path and keeps weight channels only for nodes that deform.
    compileAnimations(model, scene);
    // Stays last because it records positions in scene.instances, which would go stale if
    // instances were added or reordered afterwards.
    buildPrimitiveInstances(scene);
    return std::make_unique<Scene>(std::move(scene));
}

// Both passes walk meshes and primitives in the same order, and pass one stores exactly one plan
// per primitive, so pass two can pair them up with a running counter.
void SceneLoader::convertMeshes(const tinygltf::Model& model, Scene& scene)
{
    // Pass one: check every primitive and size the lists; pass two decodes straight into them.
    std::vector<PrimitivePlan> plans;
    // The point and line modes are numbered 0 to 3, below TRIANGLES at 4, so the constant serves
    // as the array's size.
    size_t undrawnModes[TINYGLTF_MODE_TRIANGLES] = {}; // points and lines, per mode
    size_t totalVertices = 0;
    size_t totalIndices = 0;
    size_t zeroFilled = 0; // elements of accessors without data, over all primitives
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const auto& primitives = model.meshes[m].primitives;
        for (size_t p = 0; p < primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = primitives[p];
            std::string owner = "mesh " + std::to_string(m) + " primitive " + std::to_string(p);
            PrimitiveWarning warning{
                static_cast<uint32_t>(m), static_cast<uint32_t>(p), meshPrimitiveIndices[m][p], {}};
            PrimitivePlan plan;
            int position = attributeAccessor(primitive.attributes, "POSITION");
            int normal = attributeAccessor(primitive.attributes, "NORMAL");
            int texCoord = attributeAccessor(primitive.attributes, "TEXCOORD_0");
            int tangent = attributeAccessor(primitive.attributes, "TANGENT");
            int texCoord1 = attributeAccessor(primitive.attributes, "TEXCOORD_1");
            int color = attributeAccessor(primitive.attributes, "COLOR_0");
            plan.mode = primitive.mode; // validated: 0 to 6
            if (plan.mode < TINYGLTF_MODE_TRIANGLES) {
                ++undrawnModes[plan.mode]; // named once per mode after the pass
                warning.reasons.push_back(std::string("mode ") + MODE_NAMES[plan.mode]);
            } else if (position < 0) {
                std::cerr << "WARNING: Primitive missing POSITION attribute, skipping" << std::endl;
                warning.reasons.push_back("missing POSITION");
            } else {
                const char* names[] = {"NORMAL", "TEXCOORD_0", "TANGENT"};
                const int accessors[] = {normal, texCoord, tangent};
                // Reports each missing attribute instead of stopping at the first, so the warning
                // lists what the file has to supply.
                for (int k = 0; k < 3; ++k) {
                    if (accessors[k] < 0) {
                        warning.reasons.push_back(std::string("missing ") + names[k]);
                    }
                }
            }
            // Evaluated before the material test on purpose: a primitive without a material gets a
            // warning but is still drawn.
            plan.drawable = warning.reasons.empty();
            if (primitive.material < 0) {
                warning.reasons.push_back("no material");
            }
            if (plan.drawable) {
                const std::string attribute = owner + " attribute ";
                plan.position = resolveTypedAttribute(model, position, TINYGLTF_TYPE_VEC3, attribute + "POSITION");
                plan.normal = resolveTypedAttribute(model, normal, TINYGLTF_TYPE_VEC3, attribute + "NORMAL");
                plan.texCoord = resolveTypedAttribute(model, texCoord, TINYGLTF_TYPE_VEC2, attribute + "TEXCOORD_0");
                plan.tangent = resolveTypedAttribute(model, tangent, TINYGLTF_TYPE_VEC4, attribute + "TANGENT");
                plan.vertexCount = plan.position.count;
                // Pass two decodes vertexCount elements of each attribute, so a shorter one would
                // be read past its end.
                requireVertexCount(plan.normal, plan.vertexCount, attribute + "NORMAL");
                requireVertexCount(plan.texCoord, plan.vertexCount, attribute + "TEXCOORD_0");
                requireVertexCount(plan.tangent, plan.vertexCount, attribute + "TANGENT");
                if (texCoord1 >= 0) {
                    plan.texCoord1 =
                        resolveTypedAttribute(model, texCoord1, TINYGLTF_TYPE_VEC2, attribute + "TEXCOORD_1");
                    requireVertexCount(plan.texCoord1, plan.vertexCount, attribute + "TEXCOORD_1");
                } else if (readsSecondUvSet(scene, primitive.material)) {
                    throwInvalidScene(owner + " has no TEXCOORD_1, which material " +
                                      std::to_string(primitive.material) + " reads");
                }
                if (color >= 0) {
                    plan.color = resolveColorAttribute(model, color, attribute + "COLOR_0");
                    requireVertexCount(plan.color, plan.vertexCount, attribute + "COLOR_0");
                }
                // An accessor without buffer data costs the file almost nothing yet claims full
                // vertex memory, so such elements are counted across the primitives and capped
                // before the lists are allocated. Absent optional attributes have a count of 0 and
                // add nothing.
                for (const AccessorData* data :
                     {&plan.position, &plan.normal, &plan.texCoord, &plan.tangent, &plan.texCoord1, &plan.color}) {
                    if (data->base == nullptr) {
                        zeroFilled += data->count;
                    }
                }
                if (zeroFilled > MAX_ZERO_FILLED_ELEMENTS) {
                    throwInvalidScene(owner + " brings the elements without buffer data over " +
                                      std::to_string(MAX_ZERO_FILLED_ELEMENTS));
                }
                if (primitive.indices >= 0) {
                    int type = model.accessors[static_cast<size_t>(primitive.indices)].componentType;
                    if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                        type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
                        // Refused before the accessor is resolved as an index list: only the three
                        // unsigned integer types can hold indices here.
                        throw std::runtime_error("Unsupported index component type");
                    }
                    plan.indices = resolveAccessor(model, primitive.indices, true);
                    plan.hasIndices = true;
                    if (plan.indices.base == nullptr) {
                        zeroFilled += plan.indices.count;
                        if (zeroFilled > MAX_ZERO_FILLED_ELEMENTS) {
                            throwInvalidScene(owner + " brings the elements without buffer data over " +
                                              std::to_string(MAX_ZERO_FILLED_ELEMENTS));
                        }
                    }
                    plan.cornerCount = plan.indices.count;
                } else {
                    plan.cornerCount = plan.vertexCount; // drawn in order
                }
                plan.indexCount = plan.cornerCount;
                // Guards the subtraction below, which would wrap for fewer than 2 corners. Plain
                // triangle lists do not go through it and keep their corner count as index count.
                if (plan.mode != TINYGLTF_MODE_TRIANGLES && plan.cornerCount < 3) {
                    std::cerr << "WARNING: " << owner << " is a " << MODE_NAMES[plan.mode] << " of " << plan.cornerCount
                              << " corners, too few for a triangle, skipping" << std::endl;
                    warning.reasons.insert(warning.reasons.begin(), "too few corners");
                    // Resetting the plan zeroes its counts and puts its mode back to TRIANGLES, so
                    // the primitive adds nothing to the totals and pass two treats it as an empty
                    // list.
                    plan = PrimitivePlan{};
                } else if (plan.mode != TINYGLTF_MODE_TRIANGLES) {
                    // Each corner after the second adds one triangle: a strip of 5 corners makes 3
                    // triangles, hence 9 indices.
                    plan.indexCount = 3 * (plan.cornerCount - 2);
                }
                // Offsets are 32-bit in the GPU records.
                if (plan.vertexCount > std::numeric_limits<int32_t>::max() - totalVertices ||
                    plan.indexCount > std::numeric_limits<uint32_t>::max() - totalIndices) {
                    // The test above compares with the room left under each limit, so the running
                    // totals cannot overflow. Vertices get the signed limit because vertexOffset
                    // is an int32_t, indices the unsigned one because firstIndex is a uint32_t.
                    throwInvalidScene(owner + " makes the scene too large for 32-bit offsets");
                }
                totalVertices += plan.vertexCount;
                totalIndices += plan.indexCount;
            }
            // Holds drawable primitives too, when a missing material is their only reason.
            if (!warning.reasons.empty()) {
                primitiveWarnings.push_back(warning);
            }
            plans.push_back(plan);
        }
    }
    for (int mode = 0; mode < TINYGLTF_MODE_TRIANGLES; ++mode) {
        const size_t count = undrawnModes[mode];
        if (count > 0) {
            std::cerr << "WARNING: Primitive mode " << MODE_NAMES[mode] << " not drawn, skipping " << count
                      << (count == 1 ? " primitive" : " primitives") << std::endl;
        }
    }

    scene.primitives.clear();
    // Both lists get their final size once. The raw pointers taken into them below would dangle if
    // a list grew during the pass.
    scene.vertices.resize(totalVertices);
    scene.indices.resize(totalIndices);
    size_t vertexTotal = 0;
    size_t indexTotal = 0;
    size_t planIndex = 0;
    std::vector<uint32_t> corners; // a strip's or fan's indices before they become a list
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const auto& primitives = model.meshes[m].primitives;
        for (size_t p = 0; p < primitives.size(); ++p) {
            const PrimitivePlan& plan = plans[planIndex++];
            MeshPrimitive record;
            // The box starts inside out, so the first vertex sets both corners. A primitive
            // without vertices keeps it that way, with min above max.
            record.boundsMin = {FLOAT_MAX, FLOAT_MAX, FLOAT_MAX};
            record.boundsMax = {-FLOAT_MAX, -FLOAT_MAX, -FLOAT_MAX};
            record.vertexOffset = static_cast<int32_t>(vertexTotal);
            record.firstIndex = static_cast<uint32_t>(indexTotal);
            record.vertexCount = static_cast<uint32_t>(plan.vertexCount);
            record.indexCount = static_cast<uint32_t>(plan.indexCount);
            record.materialIndex = primitives[p].material < 0 ? -1 : primitives[p].material;

            Vertex* vertices = scene.vertices.data() + vertexTotal;
            uint32_t* indices = scene.indices.data() + indexTotal;
            size_t n = plan.vertexCount;
            // An empty primitive has no vertices[0] to take an address from, and the list itself
            // may be empty.
            if (n > 0) {
                // Treats the vertices as one run of floats, each attribute at a fixed offset and
                // `stride` floats apart. The offsets repeat the layout of Vertex: position 0,
                // normal 3, first UV 6, tangent 8, second UV 12. Moving a member of Vertex means
                // changing them too.
                float* floats = &vertices[0].position.x;
                constexpr size_t stride = sizeof(Vertex) / sizeof(float);
                decodeFloats(plan.position, n, floats + 0, stride, 3);
                decodeFloats(plan.normal, n, floats + 3, stride, 3);
                decodeFloats(plan.texCoord, n, floats + 6, stride, 2);
                decodeFloats(plan.tangent, n, floats + 8, stride, 4);
                // Absent, they keep the list's defaults: zero UVs and white.
                decodeFloats(plan.texCoord1, n, floats + 12, stride, 2);
                decodeColors(plan.color, n, &vertices[0].color[0], stride);
            }
            for (size_t i = 0; i < n; ++i) {
                Vertex& v = vertices[i];
                // A zero normal stays zero rather than becoming NaN.
                v.normal = normalizeOr(v.normal, v.normal);
                record.boundsMin = componentMin(record.boundsMin, v.position);
                record.boundsMax = componentMax(record.boundsMax, v.position);
            }
            const bool list = plan.mode == TINYGLTF_MODE_TRIANGLES;
            if (plan.hasIndices) {
                // A list's indices are its triangles; a strip's or fan's are expanded from a copy.
                if (!list) {
                    corners.resize(plan.cornerCount);
                }
                // A list is decoded straight into its final place. Strips and fans cannot be,
                // since 5 corners grow to 9 indices and expanding in place would overwrite corners
                // still to be read.
                uint32_t* decoded = list ? indices : corners.data();
                decodeIndices(plan.indices, decoded);
                for (size_t i = 0; i < plan.cornerCount; ++i) {
                    // Checked before the expansion, so listTriangles copies only valid vertices.
                    // Indices count from the primitive's own first vertex, not from the start of
                    // scene.vertices, which is why the bound is n and the record carries a
                    // vertexOffset.
                    if (decoded[i] >= n) {
                        throwInvalidScene("mesh " + std::to_string(m) + " primitive " + std::to_string(p) + " index " +
                                          std::to_string(i) + " is " + std::to_string(decoded[i]) +
                                          ", not below its vertex count " + std::to_string(n));
                    }
                }
                if (!list) {
                    listTriangles(plan.mode, decoded, plan.cornerCount, indices);
                }
            } else if (list) {
                // Without indices the vertices form triangles in file order. Skipped primitives
                // also end up here, with an indexCount of 0, and write nothing.
                for (size_t i = 0; i < plan.indexCount; ++i) {
                    indices[i] = static_cast<uint32_t>(i);
                }
            } else {
                listTriangles(plan.mode, nullptr, plan.cornerCount, indices);
            }
            // Added for skipped primitives as well; leaving one out would shift the later records
            // away from the numbers in meshPrimitiveIndices.
            scene.primitives.push_back(record);
            vertexTotal += plan.vertexCount;
            indexTotal += plan.indexCount;
        }
    }
}

// Builds the reverse lookup from a primitive to the instances that draw it. Each list is in
// ascending order, and a primitive that no instance uses keeps an empty one.
void SceneLoader::buildPrimitiveInstances(Scene& scene)
{
    scene.primitiveInstances.assign(scene.primitives.size(), {});
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        uint32_t p = scene.instances[i].primitiveIndex;
        // An instance whose primitive index lies outside the list is left out, as it would
        // otherwise write past the end of primitiveInstances.
        if (p < scene.primitives.size()) {
            scene.primitiveInstances[p].push_back(static_cast<uint32_t>(i));
        }
    }
}
