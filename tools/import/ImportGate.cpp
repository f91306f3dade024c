/*
 * Refuses scene files that cannot be imported, throwing std::runtime_error with a one-line reason.
 * readInputFile loads the bytes and picks out the JSON, checkDeclarations tests what that JSON
 * declares, parseChecked runs tinygltf with its own file callbacks and image budgets, and
 * checkViewable tries the model on the viewer's loader. checkDeclarations works on the text alone,
 * so it can refuse a huge count before a model is built from it. Its checks pass over many
 * malformed parts and leave them to the parser. plainReason brings the messages of the libraries
 * and the loader into the same one-line form.
 */
#include "ImportGate.h"

#include "AccessorReader.h"
#include "FileReferences.h"
#include "SceneLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <stb_image.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void refuse(const std::string& reason) { throw std::runtime_error(reason); }

// Follows the path to the value being read, so that a number too large for any float (JSON
// has no infinity, but 1e999 reads as one elsewhere) is named where it stands.
class JsonPathTracker : public nlohmann::json_sax<json> {
public:
    // Stays empty when parsing stops for anything but a number overflow.
    std::string problem;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t& name) override
    {
        // A key arrives only inside an object, so there is a level to name it in; the next key
        // overwrites it.
        path.back().key = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        // The failing number has not been counted by value() yet, so the path points at it. For
        // {"nodes":[{"translation":[0,1e999]}]} this gives "nodes[0].translation[1] is infinite".
        if (error.id == 406) problem = where() + " is infinite"; // number overflow
        return false;
    }

private:
    // One open container: an array uses `index`, the position of the element being read, and an
    // object uses `key`.
    struct Level {
        bool array = false;
        size_t index = 0;
        std::string key;
    };
    std::vector<Level> path;

    std::string where() const
    {
        std::string out;
        for (const Level& level : path)
            out += level.array ? "[" + std::to_string(level.index) + "]" : (out.empty() ? "" : ".") + level.key;
        return out;
    }
    // Called after each finished value; in an array the next element is then one further. A value
    // at the root has no level to advance.
    bool value()
    {
        if (!path.empty() && path.back().array) ++path.back().index;
        return true;
    }
    bool open(bool array)
    {
        path.push_back({array, 0, ""});
        return true;
    }
    bool close()
    {
        // The closed container is itself a value of its parent, so the parent's index moves on
        // only after the pop.
        path.pop_back();
        return value();
    }
};

// What stat says a path is, without opening it: opening a FIFO would wait for a writer.
std::string kindOf(const fs::path& path, bool& regular)
{
    // stat follows symbolic links, so a link to a regular file counts as regular.
    struct stat info {};
    regular = false;
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a folder in the path is really a file, which to the user is just as
        // much a missing file.
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        if (errno == ELOOP) return "its symbolic links form a loop";
        return std::strerror(errno);
    }
    if (S_ISREG(info.st_mode)) {
        regular = true;
        return "";
    }
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(info.st_mode)) return "it is a pipe, not a regular file";
    return "it is a device or socket, not a regular file";
}

// Entries of the wrong shape are skipped, as are empty and data URIs, since they name no file to
// look for. A reason quotes the URI as the document spells it, not the decoded path.
void checkResourceFiles(const json& document, const fs::path& folder)
{
    for (const char* list : {"buffers", "images"}) {
        const auto resources = document.find(list);
        if (resources == document.end() || !resources->is_array()) continue;
        for (const json& resource : *resources) {
            if (!resource.is_object()) continue;
            const auto uri = resource.find("uri");
            if (uri == resource.end() || !uri->is_string()) continue;
            const std::string& text = uri->get_ref<const std::string&>();
            if (text.empty() || isDataUri(text)) continue;
            const std::optional<std::string> path = decodeLikeTheLibrary(text);
            if (!path) continue; // refused as outside the folder before this
            bool regular = false;
            const std::string kind = kindOf((folder.empty() ? fs::path(".") : folder) / *path, regular);
            if (!regular) refuse("cannot read " + text + ": " + kind);
        }
    }
}

// Null both for a missing member and for a value that is no object, so callers can probe JSON of
// any shape. The pointer leads into the document and lasts as long as it does.
const json* member(const json& object, const char* name)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// A negative, fractional or non-numeric value counts as 0, the same as a missing one.
uint64_t unsignedMember(const json& object, const char* name)
{
    const json* value = member(object, name);
    return value && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
}

// An upper bound rather than the stored size: a VEC3 counts as 3 * 8 = 24 bytes whatever its
// component type, and an unknown type as 16 * 8 = 128.
uint64_t elementBytes(const json& accessor)
{
    const json* type = member(accessor, "type");
    const std::string name = type && type->is_string() ? type->get<std::string>() : "";
    const uint64_t components = name == "SCALAR"                   ? 1
                                : name == "VEC2"                   ? 2
                                : name == "VEC3"                   ? 3
                                : name == "VEC4" || name == "MAT2" ? 4
                                : name == "MAT3"                   ? 9
                                : name == "MAT4"                   ? 16
                                                 : 16; // unknown types are refused later; count them at the most
    return components * 8; // as doubles at the most: the conversion may hold any type as floats or wider
}

// Accessors whose elements no buffer data backs are made of nothing but a count: zeros, or
// the base of a sparse accessor. Their sizes are summed against one budget.
void checkAccessorCounts(const json& document)
{
    const json* accessors = member(document, "accessors");
    if (!accessors || !accessors->is_array()) return;
    uint64_t unbacked = 0;
    for (size_t i = 0; i < accessors->size(); ++i) {
        const json& accessor = (*accessors)[i];
        const uint64_t count = unsignedMember(accessor, "count");
        const std::string owner = "accessor " + std::to_string(i);
        if (const json* sparse = member(accessor, "sparse")) {
            const uint64_t sparseCount = unsignedMember(*sparse, "count");
            // A sparse accessor replaces elements of its base, so it cannot replace more than
            // there are. This holds with or without a buffer view, so it comes before the skip
            // below.
            if (sparseCount > count) {
                refuse(owner + " replaces " + std::to_string(sparseCount) + " of its " + std::to_string(count) +
                       " elements");
            }
        }
        if (member(accessor, "bufferView") != nullptr) continue;
        const uint64_t bytes = count * elementBytes(accessor);
        // `count` is tested by itself because the product may have wrapped around for a huge one.
        // Subtracting from the limit keeps the sum from overflowing: `unbacked` never passes the
        // limit, as each addition follows this test.
        if (count > MAX_UNBACKED_ACCESSOR_BYTES || bytes > MAX_UNBACKED_ACCESSOR_BYTES - unbacked) {
            refuse("Scene too large: " + owner + " declares " + std::to_string(count) +
                   " elements without buffer data, more than the accessors without data may hold together (" +
                   std::to_string(MAX_UNBACKED_ACCESSOR_BYTES >> 20) + " MiB)");
        }
        unbacked += bytes;
    }
}

// glTF forbids a node listed twice in a scene and a node with two parents; honoured, both keep
// the walks over the hierarchy linear in the number of nodes.
void checkNodeLists(const json& document)
{
    const json* nodes = member(document, "nodes");
    // Without a node array the count is 0, and any node a scene lists is refused as missing.
    const size_t count = nodes && nodes->is_array() ? nodes->size() : 0;
    std::vector<char> isChild(count, 0);
    for (size_t n = 0; n < count; ++n) {
        const json* children = member((*nodes)[n], "children");
        if (!children || !children->is_array()) continue;
        for (const json& child : *children) {
            // The type is tested before the value is read, so -1 and 1.5 are refused like an index
            // past the end. dump() prints whatever stood there.
            if (!child.is_number_unsigned() || child.get<uint64_t>() >= count) {
                refuse("node " + std::to_string(n) + " has child " + child.dump() + ", which does not exist");
            }
            const size_t c = child.get<size_t>();
            // One mark per node is enough to find a second parent; it is also hit when a single
            // node lists the same child twice.
            if (isChild[c]) refuse("node " + std::to_string(c) + " is a child of more than one node");
            isChild[c] = 1;
        }
    }
    const json* scenes = member(document, "scenes");
    if (!scenes || !scenes->is_array()) return;
    // The starting value is an index no scene has. Keeping the scene instead of a flag allows a
    // node in several scenes without clearing the list: with two scenes, node 5 goes from 2 to 0
    // to 1, and only a second listing within scene 1 finds its own number.
    std::vector<size_t> listedIn(count, scenes->size()); // the last scene that listed each node
    for (size_t s = 0; s < scenes->size(); ++s) {
        const json* roots = member((*scenes)[s], "nodes");
        if (!roots || !roots->is_array()) continue;
        for (const json& root : *roots) {
            if (!root.is_number_unsigned() || root.get<uint64_t>() >= count) {
                refuse("scene " + std::to_string(s) + " lists node " + root.dump() + ", which does not exist");
            }
            const size_t r = root.get<size_t>();
            if (listedIn[r] == s)
                refuse("scene " + std::to_string(s) + " lists node " + std::to_string(r) + " more than once");
            listedIn[r] = s;
        }
    }
}

// Gives `otherwise` for a missing member and for one that is not a number, so each caller decides
// whether absence passes its test.
double numberMember(const json& object, const char* name, double otherwise)
{
    const json* value = member(object, name);
    return value && value->is_number() ? value->get<double>() : otherwise;
}

// glTF's own limits on cameras: the conversion writes them as they are, and a zero field of
// view or near plane is a projection the viewer cannot form.
void checkCameras(const json& document)
{
    const json* cameras = member(document, "cameras");
    if (!cameras || !cameras->is_array()) return;
    for (size_t c = 0; c < cameras->size(); ++c) {
        const std::string owner = "camera " + std::to_string(c);
        if (const json* p = member((*cameras)[c], "perspective")) {
            // A missing yfov or znear reads as 0 and is refused below, while a missing aspectRatio
            // reads as 1 and passes, since glTF makes it optional.
            const double yfov = numberMember(*p, "yfov", 0), znear = numberMember(*p, "znear", 0);
            const double zfar = numberMember(*p, "zfar", 0), aspect = numberMember(*p, "aspectRatio", 1);
            if (!(yfov > 0))
                refuse(owner + " has a vertical field of view of " + std::to_string(yfov) + ", not above 0");
            if (!(znear > 0)) refuse(owner + " has its near plane at " + std::to_string(znear) + ", not above 0");
            // glTF lets a perspective camera leave out zfar for an infinite projection, so it is
            // compared only when present.
            if (member(*p, "zfar") && !(zfar > znear)) refuse(owner + " has its far plane before its near plane");
            if (!(aspect > 0)) refuse(owner + " has an aspect ratio of " + std::to_string(aspect) + ", not above 0");
        }
        if (const json* o = member((*cameras)[c], "orthographic")) {
            // Only 0 is refused here, and a missing extent reads as 0; a negative one passes.
            if (numberMember(*o, "xmag", 0) == 0 || numberMember(*o, "ymag", 0) == 0)
                refuse(owner + " has an orthographic extent of 0");
            // Unlike in a perspective camera the near plane may be at 0. With both planes missing,
            // 0 > 0 fails and the camera is refused.
            if (!(numberMember(*o, "zfar", 0) > numberMember(*o, "znear", 0)) || numberMember(*o, "znear", 0) < 0)
                refuse(owner + " has its far plane before its near plane");
        }
    }
}

// The conversion generates the normals, texture coordinates and tangents a primitive lacks,
// and the viewer's loader checks only primitives that have them all. Stand-ins of the right
// type and count (zeros, in one buffer of its own) let it check everything the file does have.
void completeAttributes(tinygltf::Model& model)
{
    struct Wanted {
        const char* name;
        int type;
    };
    const Wanted wanted[] = {
        {"NORMAL", TINYGLTF_TYPE_VEC3}, {"TEXCOORD_0", TINYGLTF_TYPE_VEC2}, {"TANGENT", TINYGLTF_TYPE_VEC4}};
    size_t largest = 0;
    // The pointers stay valid because only buffers, views and accessors are appended below;
    // nothing is added to the meshes or their primitives.
    std::vector<std::pair<tinygltf::Primitive*, size_t>> lacking;
    for (tinygltf::Mesh& mesh : model.meshes) {
        for (tinygltf::Primitive& primitive : mesh.primitives) {
            const int position = attributeAccessor(primitive.attributes, "POSITION");
            if (position < 0 || static_cast<size_t>(position) >= model.accessors.size()) continue;
            const size_t count = model.accessors[static_cast<size_t>(position)].count;
            if (std::all_of(std::begin(wanted), std::end(wanted),
                            [&](const Wanted& w) { return primitive.attributes.count(w.name) != 0; }))
                continue;
            lacking.emplace_back(&primitive, count);
            largest = std::max(largest, count);
        }
    }
    if (lacking.empty()) return;
    tinygltf::Buffer zeros;
    zeros.data.assign(largest * 4 * sizeof(float), 0);
    model.buffers.push_back(std::move(zeros));
    tinygltf::BufferView view;
    view.buffer = static_cast<int>(model.buffers.size() - 1);
    view.byteLength = model.buffers.back().data.size();
    model.bufferViews.push_back(view);
    for (const auto& [primitive, count] : lacking) {
        for (const Wanted& w : wanted) {
            // Attributes the file supplies stay as they are, so the loader still checks the real
            // data.
            if (primitive->attributes.count(w.name) != 0) continue;
            tinygltf::Accessor stand;
            stand.bufferView = static_cast<int>(model.bufferViews.size() - 1);
            stand.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
            stand.type = w.type;
            stand.count = count;
            model.accessors.push_back(stand);
            primitive->attributes[w.name] = static_cast<int>(model.accessors.size() - 1);
        }
    }
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size is compared first: for a shorter text the subtraction would wrap around and substr
    // would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Tells the WebP and KTX2 images, which are left for the conversion to decode, from those decoded
// here. The declared type and the file name are tried first, then the leading bytes, so an image
// with a wrong or missing type is still recognised.
bool isDeferredImage(const tinygltf::Image& image, const unsigned char* bytes, size_t size)
{
    if (image.mimeType == "image/webp" || image.mimeType == "image/ktx2") return true;
    if (endsWith(image.uri, ".webp") || endsWith(image.uri, ".ktx2")) return true;
    const std::string_view head(reinterpret_cast<const char*>(bytes), std::min<size_t>(size, 16));
    return (startsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") || startsWith(head, "\xABKTX 20\xBB");
}

// Reads up to four bytes, starting with the last, which is the most significant: 34 12 in hex
// gives 0x12, then 0x1234.
uint32_t littleEndian(const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Width and height from a WebP or KTX2 header; false when the header is not one this knows,
// which the decoder in the conversion then reports.
bool deferredImageSize(const unsigned char* p, size_t size, uint64_t& width, uint64_t& height)
{
    if (size >= 32 && std::memcmp(p, "\xABKTX 20\xBB", 8) == 0) {
        width = littleEndian(p + 20, 4);
        // KTX2 stores a height of 0 for a one-dimensional texture; taken as 0 it would make the
        // pixel count 0 and slip under the budgets.
        height = std::max<uint64_t>(littleEndian(p + 24, 4), 1);
        return true;
    }
    if (size >= 30 && std::memcmp(p + 12, "VP8X", 4) == 0) {
        // The extended WebP header stores each canvas side less one in 24 bits, so a stored 1023
        // is 1024 pixels. The second field ends at byte 30, hence the size test.
        width = uint64_t{littleEndian(p + 24, 3)} + 1;
        height = uint64_t{littleEndian(p + 27, 3)} + 1;
        return true;
    }
    if (size >= 25 && std::memcmp(p + 12, "VP8L", 4) == 0 && p[20] == 0x2F) {
        // Lossless WebP packs both sides, each less one, into 14 bits apiece: width in the lowest
        // bits, height right above.
        const uint32_t bits = littleEndian(p + 21, 4);
        width = (bits & 0x3FFF) + 1;
        height = ((bits >> 14) & 0x3FFF) + 1;
        return true;
    }
    if (size >= 30 && std::memcmp(p + 12, "VP8 ", 4) == 0 && std::memcmp(p + 23, "\x9D\x01\x2A", 3) == 0) {
        // Lossy WebP stores the sides themselves, without the offset of one. The top two bits of
        // each field are a scaling hint and are masked off.
        width = littleEndian(p + 26, 2) & 0x3FFF;
        height = littleEndian(p + 28, 2) & 0x3FFF;
        return true;
    }
    return false;
}

// State that the image callback receives through its user pointer: the model being filled, and the
// pixels of all images counted so far.
struct ImageBudget {
    const tinygltf::Model* model = nullptr;
    uint64_t pixels = 0;
};

// The loader's image guard, with the pixel budgets checked from the header before decoding.
bool loadImageWithinBudget(tinygltf::Image* image, const int index, std::string* err, std::string* warn, int, int,
                           const unsigned char* bytes, int size, void* userData)
{
    auto& budget = *static_cast<ImageBudget*>(userData);
    const std::string owner = "image " + std::to_string(index);
    // Comes first, because everything after it reads `bytes`.
    if (!imageBytesInBounds(*budget.model, *image, index, err)) return false;
    const auto fail = [&](const std::string& reason) {
        if (err != nullptr) *err += reason + "\n";
        return false;
    };
    const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
    const bool deferred = isDeferredImage(*image, bytes, length);
    uint64_t width = 0, height = 0;
    int w = 0, h = 0, components = 0;
    if (deferred) {
        // A header that cannot be read counts as a single pixel, so the image passes the budgets
        // and reaches the conversion.
        if (!deferredImageSize(bytes, length, width, height)) width = height = 1;
    } else if (stbi_info_from_memory(bytes, size, &w, &h, &components)) {
        width = static_cast<uint64_t>(w);
        height = static_cast<uint64_t>(h);
    } else {
        return fail(owner + " cannot be decoded: it is not a PNG or JPEG image");
    }
    // The product cannot overflow: the sides come from fields of at most 32 bits, and two such
    // numbers multiply to less than 2^64.
    if (width * height > MAX_IMAGE_PIXELS) {
        return fail("Scene too large: " + owner + " is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels, more than the " + std::to_string(MAX_IMAGE_PIXELS) + " an image may have");
    }
    // Deferred images are added too, so the total covers every image that gets this far, whoever
    // decodes it.
    budget.pixels += width * height;
    if (budget.pixels > MAX_TOTAL_IMAGE_PIXELS) {
        return fail("Scene too large: " + owner + " brings the images over " + std::to_string(MAX_TOTAL_IMAGE_PIXELS) +
                    " pixels");
    }
    if (deferred) {
        // The conversion decodes it; what the viewer sees of it is checked on the result.
        image->width = image->height = 1;
        image->component = 4;
        image->bits = 8;
        image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
        // One opaque white RGBA pixel, four bytes to match the size and format set above.
        image->image.assign(4, 255);
        return true;
    }
    std::string decodeError;
    // The decoder's own message is dropped in favour of one that names the image; its warnings
    // still go to the caller.
    if (!tinygltf::LoadImageData(image, index, &decodeError, warn, 0, 0, bytes, size, nullptr)) {
        return fail(owner + " cannot be decoded: its data is damaged or of a kind not supported");
    }
    return true;
}

} // namespace

InputFile readInputFile(const fs::path& path)
{
    bool regular = false;
    const std::string kind = kindOf(path, regular);
    if (!regular) refuse(kind);
    // Opened at the end, so that tellg gives the size; the seek to 0 below must come before the
    // read.
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) refuse("cannot be read: " + std::string(std::strerror(errno)));
    const std::streamoff size = stream.tellg();
    // tinygltf takes lengths as unsigned int, so this limit is what keeps the casts in
    // parseChecked from cutting the size short.
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<unsigned int>::max()) {
        refuse("Scene too large: the file is larger than 4 GiB");
    }
    InputFile file;
    file.bytes.resize(static_cast<size_t>(size));
    stream.seekg(0);
    if (!stream.read(reinterpret_cast<char*>(file.bytes.data()), size)) refuse("cannot be read to its end");
    const std::string_view chunk = glbJsonChunk(file.bytes.data(), file.bytes.size());
    // The leading magic decides between the two forms, not the file's extension. The size is
    // tested first, as memcmp would read past a shorter file.
    file.binary = file.bytes.size() >= 4 && std::memcmp(file.bytes.data(), "glTF", 4) == 0;
    file.json =
        file.binary ? chunk : std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    return file;
}

Declarations checkDeclarations(std::string_view text, const fs::path& folder)
{
    try {
        // Has to run before json::parse, which would otherwise build the nested document first.
        refuseJsonTooDeep(text);
    } catch (const std::exception& e) {
        refuse(plainReason(e.what()));
    }
    // With exceptions turned off, bad input yields a discarded value instead of a throw.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) {
        // A second pass over the text, made only after a failure, to learn whether a number
        // overflow caused it and where. Any other error leaves `problem` empty and gets the
        // general reason.
        JsonPathTracker tracker;
        json::sax_parse(text.begin(), text.end(), &tracker);
        refuse(tracker.problem.empty() ? "cannot read the file: it is neither glTF JSON nor binary glTF"
                                       : tracker.problem);
    }
    if (!document.is_object()) return {}; // the parser names what is wrong with it
    checkResourceFiles(document, folder);
    checkAccessorCounts(document);
    checkNodeLists(document);
    checkCameras(document);
    Declarations declarations;
    if (const json* used = member(document, "extensionsUsed"); used && used->is_array()) {
        // Entries that are not strings simply compare unequal, so the list needs no check of its
        // own.
        declarations.compressedGeometry = std::any_of(used->begin(), used->end(), [](const json& name) {
            return name == "KHR_draco_mesh_compression" || name == "EXT_meshopt_compression";
        });
    }
    return declarations;
}

tinygltf::Model parseChecked(const InputFile& file, const fs::path& folder)
{
    tinygltf::TinyGLTF gltf;
    gltf.SetFsCallbacks(folderBoundFiles(&folder));
    tinygltf::Model model;
    // tinygltf keeps only a pointer to the budget, which must therefore live until the load
    // returns. The budget in turn points to the model, so that the image guard can look at it
    // while it is being filled.
    ImageBudget budget{&model, 0};
    gltf.SetImageLoader(loadImageWithinBudget, &budget);
    std::string error, warning;
    const bool parsed = file.binary
                            ? gltf.LoadBinaryFromMemory(&model, &error, &warning, file.bytes.data(),
                                                        static_cast<unsigned int>(file.bytes.size()), folder.string())
                            : gltf.LoadASCIIFromString(&model, &error, &warning, file.json.data(),
                                                       static_cast<unsigned int>(file.json.size()), folder.string());
    if (!parsed) {
        // The checks above word their own reasons; the parser's are about the file's form.
        const std::string reason = plainReason(error);
        // Reasons already worded for the user pass unchanged, such as "image 3 cannot be decoded:
        // ..."; others get a lead-in. The test goes by the opening words, so rewording a message
        // in the image guard may mean changing this list.
        const bool ours =
            startsWith(reason, "image ") || startsWith(reason, "Scene too large") || startsWith(reason, "cannot read");
        refuse(ours ? reason : "cannot read the file: " + reason);
    }
    return model;
}

void checkViewable(tinygltf::Model model)
{
    // The loader's per-primitive warnings are its own report, not the importer's one line.
    completeAttributes(model);
    std::ostringstream quiet;
    // This redirects std::cerr for the whole process. It must be restored on both ways out, before
    // `quiet` is destroyed, or the stream would write into a dead buffer.
    std::streambuf* const errors = std::cerr.rdbuf(quiet.rdbuf());
    try {
        // The loaded scene is thrown away; only whether loading throws matters.
        SceneLoader().fromModel(std::move(model));
    } catch (const std::exception& e) {
        std::cerr.rdbuf(errors);
        refuse(plainReason(e.what()));
    }
    std::cerr.rdbuf(errors);
}

// Reduces a message to its first line with text, without the known prefixes and the closing full
// stops. "\nInvalid scene file: bad mesh.\nmore" becomes "bad mesh".
std::string plainReason(std::string_view text)
{
    const size_t start = text.find_first_not_of("\r\n ");
    if (start == std::string_view::npos) return "cannot read the file";
    // When no line break follows, the length comes out far too large and substr stops at the end
    // of the text.
    std::string line(text.substr(start, text.find_first_of("\r\n", start) - start));
    // The order lets a message that carries both prefixes, the loading one outermost, lose both in
    // a single pass.
    for (const std::string_view prefix : {"Failed to load scene file: ", "Invalid scene file: "}) {
        if (startsWith(line, prefix)) line.erase(0, prefix.size());
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) {
        line.pop_back();
    }
    // Texts of the JSON library mean little to a user, so the whole line is replaced rather than
    // trimmed.
    if (line.find("json.exception") != std::string::npos || line.find("parse error") != std::string::npos) {
        return "cannot read the file: it is neither glTF JSON nor binary glTF";
    }
    if (line.find("STB") != std::string::npos) return "an image cannot be decoded";
    return line;
}
