// Hostile files around the JSON: URIs, extensions, the binary container, flipped bits,
// images, and resources that are not regular files; and every seed as it is, which must
// be accepted, so that a campaign of refusals cannot pass by refusing everything.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "CraftedImages.h"
#include "HostileEdits.h"

namespace {

namespace fs = std::filesystem;
using namespace seed;

// Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
// reader that opens it without checking its type hangs until the deadline.
void makeFifo(const fs::path& path)
{
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
}

// Points the first file reference at `uri`; the bytes it named wait outside the input's
// folder, where only a reader that escapes the folder finds them.
void pointOutside(Variant& v, const std::string& uri)
{
    json& reference = firstFileReference(v);
    // Copied before the URI is overwritten, since the old URI is the key. A reference with no
    // entry in files throws out_of_range, which runJob takes as a case that does not fit.
    const std::string bytes = v.files.at(reference.at("uri").get<std::string>());
    reference["uri"] = uri;
    v.arrange = [bytes](const fs::path& folder, ImportPaths&) { writeBytes(folder / "outside.bin", bytes); };
}

// Changes the reference alone and puts nothing at the new place, unlike pointOutside.
void pointAt(Variant& v, const std::string& uri) { firstFileReference(v)["uri"] = uri; }

// The file a URI names becomes something else than a regular file.
void replaceReferencedFile(Variant& v, json& reference, void (*make)(const fs::path&))
{
    const std::string uri = reference.at("uri").get<std::string>();
    // Drops the regular file from the variant so that its name is free: mkfifo fails on a path
    // that already exists. A URI without an entry makes the case not applicable.
    need(v.files.erase(uri) == 1);
    // Both values are captured by copy because this runs later, once the variant has been written
    // under "in".
    v.arrange = [uri, make](const fs::path& folder, ImportPaths&) { make(folder / "in" / uri); };
}

void makeFolder(const fs::path& path) { fs::create_directory(path); }

// Edits the bytes of a written .glb.
void onContainer(Variant& v, std::function<void(std::string&)> edit)
{
    // A seed that is not a binary container has no header or chunks to edit, so the full campaign
    // passes it over.
    need(v.binary());
    v.editFile = std::move(edit);
}

// A row is name, seed, damage, wanted verdict and anySeed. Rows that leave the verdict out take
// acceptance or refusal alike, but a crash, a hang or any other defect still fails them.
const std::vector<HostileCase> uriCases = {
    {"../outside.bin", simpleMeshes, [](Variant& v) { pointOutside(v, "../outside.bin"); }, Verdict::Refuse},
    {"..%2Foutside.bin", simpleMeshes, [](Variant& v) { pointOutside(v, "..%2Foutside.bin"); }, Verdict::Refuse},
    {"/etc/passwd", simpleMeshes, [](Variant& v) { pointAt(v, "/etc/passwd"); }, Verdict::Refuse},
    {"file:///etc/passwd", simpleMeshes, [](Variant& v) { pointAt(v, "file:///etc/passwd"); }, Verdict::Refuse},
    {"http URI", simpleMeshes, [](Variant& v) { pointAt(v, "http://example.com/a.bin"); }, Verdict::Refuse},
    {"link out of the folder", simpleMeshes,
     [](Variant& v) {
         // The URI itself looks harmless, a plain name inside the folder; only following the link
         // shows that the bytes lie outside.
         pointOutside(v, "link.bin");
         // Wraps the arrangement pointOutside has just set instead of replacing it, so the outside
         // file is written first and the link then has a real target. A refusal is thus not owed
         // to a missing file.
         v.arrange = [write = v.arrange](const fs::path& folder, ImportPaths& paths) {
             write(folder, paths);
             fs::create_symlink(folder / "outside.bin", folder / "in" / "link.bin");
         };
     },
     Verdict::Refuse},
    {"symbolic link loop", simpleMeshes,
     [](Variant& v) {
         // The two links name each other by relative targets, which resolve inside "in", so
         // opening either one fails instead of reaching a file.
         pointAt(v, "loop.bin");
         v.arrange = [](const fs::path& folder, ImportPaths&) {
             fs::create_symlink("loop2.bin", folder / "in" / "loop.bin");
             fs::create_symlink("loop.bin", folder / "in" / "loop2.bin");
         };
     },
     Verdict::Refuse},
    {"empty URI", simpleMeshes, [](Variant& v) { pointAt(v, ""); }},
    {"missing file", simpleMeshes, [](Variant& v) { pointAt(v, "missing.bin"); }, Verdict::Refuse},
    {"data URI that is not base64", simpleMeshes,
     [](Variant& v) { pointAt(v, "data:application/octet-stream;base64,@@not*base64@@"); }},
};

const std::vector<HostileCase> extensionCases = {
    {"unknown extension required", simpleMeshes,
     [](Variant& v) { declareExtension(v, "EXT_lumenvale_unheard_of", true); }, Verdict::Refuse},
    {"Draco data that is garbage", simpleMeshes,
     [](Variant& v) {
         // The new view is 96 bytes of one repeated value, and its index goes into the extension,
         // so the decoder is led to real but meaningless data.
         const size_t garbage = v.appendView(std::string(96, '\x5a'));
         primitive(v)["extensions"]["KHR_draco_mesh_compression"] = {{"bufferView", garbage},
                                                                     {"attributes", {{"POSITION", 0}}}};
         declareExtension(v, "KHR_draco_mesh_compression", true);
     }},
    {"meshopt with a bad byteStride", simpleMeshes,
     [](Variant& v) {
         // Offset, length and count are taken from the view and accessor as they stand, which
         // leaves the stride of 7 as the odd value: this mode wants a multiple of four.
         json& view = viewOf(v, accessorOf(v, "POSITION"));
         view["extensions"]["EXT_meshopt_compression"] = {{"buffer", view.at("buffer")},
                                                          {"byteOffset", view.value("byteOffset", 0)},
                                                          {"byteLength", view.at("byteLength")},
                                                          {"byteStride", 7},
                                                          {"count", accessorOf(v, "POSITION").at("count")},
                                                          {"mode", "ATTRIBUTES"}};
         declareExtension(v, "EXT_meshopt_compression", true);
     }},
    {"texture transform offset a string", animatedCube,
     [](Variant& v) {
         // The offset should be an array of two numbers. The extension is declared as used but not
         // required, so a reader may also ignore it.
         json& info = v.json.at("materials").at(0).at("pbrMetallicRoughness").at("baseColorTexture");
         info["extensions"]["KHR_texture_transform"] = {{"offset", "0.5 0.5"}};
         declareExtension(v, "KHR_texture_transform", false);
     }},
    {"quantized data undeclared", duck,
     [](Variant& v) {
         // The accessors stay quantized while the declaration goes from both lists. If the second
         // list lacks the name, the half-edited variant is simply dropped by runJob.
         for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
             json& names = v.json.at(list);
             const auto found = std::find(names.begin(), names.end(), "KHR_mesh_quantization");
             need(found != names.end());
             names.erase(found);
         }
     }},
    {"light index out of range", simpleMeshes,
     [](Variant& v) {
         // The list holds one light, so index 0 is the only valid one and the node's index 3
         // points past it.
         v.json["extensions"]["KHR_lights_punctual"]["lights"] =
             json::array({json{{"type", "point"}, {"intensity", 10}}});
         node(v, 0)["extensions"]["KHR_lights_punctual"] = {{"light", 3}};
         declareExtension(v, "KHR_lights_punctual", false);
     }},
};

// The offsets follow the GLB layout: magic at 0, version at 4, total length at 8, then the first
// chunk's length at 12, its type at 16 and its data from 20.
const std::vector<HostileCase> glbCases = {
    {"bad magic", morphCube, [](Variant& v) { onContainer(v, [](std::string& f) { f.replace(0, 4, "gLTX"); }); },
     Verdict::Refuse},
    {"version 1", morphCube, [](Variant& v) { onContainer(v, [](std::string& f) { storeWord(f, 4, 1); }); },
     Verdict::Refuse},
    {"total length past the end", morphCube,
     [](Variant& v) {
         onContainer(v, [](std::string& f) { storeWord(f, 8, static_cast<uint32_t>(f.size() + 4096)); });
     }},
    {"JSON chunk past the end", morphCube,
     [](Variant& v) { onContainer(v, [](std::string& f) { storeWord(f, 12, static_cast<uint32_t>(f.size() * 2)); }); },
     Verdict::Refuse},
    {"BIN chunk shorter than its buffer", morphCube,
     [](Variant& v) {
         // Halves the data before the container is written and leaves the buffer's entry in the
         // JSON alone; the cut further down shortens the finished file instead.
         need(v.binary() && !v.bin.empty());
         v.bin.resize(v.bin.size() / 2);
     }},
    {"two JSON chunks", morphCube,
     [](Variant& v) {
         onContainer(v, [](std::string& f) {
             // A chunk is 8 bytes of length and type plus its data: a length of 1000 gives 1008
             // bytes, and the copy goes in at 1020, right behind the original.
             const std::string chunk = f.substr(12, 8 + wordAt(f, 12));
             f.insert(12 + chunk.size(), chunk);
             // The total length is brought up to date, so that the repeated chunk is the damage
             // and not a wrong file size.
             storeWord(f, 8, static_cast<uint32_t>(f.size()));
         });
     }},
    {"header only", morphCube, [](Variant& v) { onContainer(v, [](std::string& f) { f.resize(12); }); },
     Verdict::Refuse},
    {"cut inside the BIN chunk", morphCube,
     [](Variant& v) {
         // The BIN chunk ends the file, so taking half its data size off the end stops inside it:
         // 1000 bytes of data lose about the last 500, while the header lengths still claim them.
         need(!v.bin.empty());
         onContainer(v, [cut = v.bin.size() / 2](std::string& f) { f.resize(f.size() - cut); });
     }},
    {"zero-length file", morphCube, [](Variant& v) { v.editFile = [](std::string& f) { f.clear(); }; }, Verdict::Refuse,
     true},
};

// Single bits of a sample's binary chunk, at positions fixed by the seed so that a defect
// found once is found again.
std::vector<HostileCase> bitFlips(const std::string& sample, size_t count, uint64_t seedValue)
{
    // The sample must have a binary chunk, because the bit count is the divisor below and may not
    // be zero.
    const size_t bits = seedVariant(sample).bin.size() * 8;
    // The standard fixes this engine's sequence, so a seed value gives the same positions
    // everywhere. A smaller count yields the first positions of a larger one, so the CI flips are
    // among those of the full campaign.
    std::mt19937_64 random(seedValue);
    std::vector<HostileCase> cases;
    for (size_t i = 0; i < count; ++i) {
        const size_t bit = static_cast<size_t>(random() % bits);
        // Bit 13 is bit 5 of byte 1, flipped with the mask 32. The position is drawn for this
        // sample's size, so anySeed keeps the case off other seeds.
        cases.push_back(
            {"bit " + std::to_string(bit), sample,
             [bit](Variant& v) { v.bin.at(bit / 8) = static_cast<char>(v.bin.at(bit / 8) ^ (1 << (bit % 8))); },
             Verdict::Either, true});
    }
    return cases;
}

std::string sampleBytes(const std::string& file) { return readBytes(fs::path(LUMENVALE_CAMPAIGN_SAMPLES) / file); }

// 16384 x 16384 RGBA pixels decode to 1 GiB, though the crafted file holds a single scanline. The
// cut at 41 keeps the 8-byte signature, the 25-byte IHDR chunk and the 8 bytes of length and type
// that open IDAT, but none of its data.
const std::vector<HostileCase> imageCases = {
    {"bytes that are not an image", animatedCube,
     [](Variant& v) { v.replaceImage(0, "these bytes are no picture at all\n", ""); }},
    {"PNG claiming 16384 x 16384", animatedCube,
     [](Variant& v) { v.replaceImage(0, craftedPng(16384, 16384, 1), "image/png"); }, Verdict::Refuse},
    {"PNG of width 0", animatedCube, [](Variant& v) { v.replaceImage(0, craftedPng(0, 16, 16), "image/png"); }},
    {"PNG cut after its header", animatedCube,
     [](Variant& v) { v.replaceImage(0, craftedPng(64, 64, 64).substr(0, 41), "image/png"); }},
    {"truncated JPEG", animatedCube,
     [](Variant& v) {
         // Taken from another sample; the first third keeps the start of the file, so it still
         // looks like a JPEG before the data runs out.
         const std::string jpeg = sampleBytes("LightsPunctualLamp/material0_basecolor.jpeg");
         v.replaceImage(0, jpeg.substr(0, jpeg.size() / 3), "image/jpeg");
     }},
    {"PNG labelled a JPEG", animatedCube,
     [](Variant& v) {
         const std::string png = v.imageBytes(0);
         // The label is only wrong if the bytes really are a PNG, so seeds with another kind of
         // image are passed over.
         need(png.starts_with("\x89PNG"));
         v.replaceImage(0, png, "image/jpeg");
     }},
};

// The first three rows swap a file the seed refers to. The others redirect or occupy the
// importer's own paths, whatever the seed holds, hence anySeed.
const std::vector<HostileCase> resourceCases = {
    {"buffer a FIFO", simpleMeshes, [](Variant& v) { replaceReferencedFile(v, v.json.at("buffers").at(0), makeFifo); },
     Verdict::Refuse},
    {"image a FIFO", animatedCube, [](Variant& v) { replaceReferencedFile(v, v.json.at("images").at(0), makeFifo); },
     Verdict::Refuse},
    {"buffer a folder", simpleMeshes,
     [](Variant& v) { replaceReferencedFile(v, v.json.at("buffers").at(0), makeFolder); }, Verdict::Refuse},
    {"input a folder", simpleMeshes,
     [](Variant& v) {
         v.arrange = [](const fs::path& folder, ImportPaths& paths) {
             // runJob hands over the paths as they stand after this, so the importer gets the
             // folder and not the file that was written.
             paths.input = (folder / "in" / "folder.gltf").string();
             fs::create_directory(paths.input);
         };
     },
     Verdict::Refuse, true},
    {"input a FIFO", simpleMeshes,
     [](Variant& v) {
         v.arrange = [](const fs::path& folder, ImportPaths& paths) {
             paths.input = (folder / "in" / "fifo.gltf").string();
             makeFifo(paths.input);
         };
     },
     Verdict::Refuse, true},
    {"input missing", simpleMeshes,
     [](Variant& v) {
         v.arrange = [](const fs::path& folder, ImportPaths& paths) {
             paths.input = (folder / "in" / "missing.gltf").string();
         };
     },
     Verdict::Refuse, true},
    {"output an existing folder", simpleMeshes,
     [](Variant& v) { v.arrange = [](const fs::path&, ImportPaths& paths) { fs::create_directory(paths.output); }; },
     Verdict::RefuseOutput, true},
    {"output in a missing folder", simpleMeshes,
     [](Variant& v) {
         v.arrange = [](const fs::path& folder, ImportPaths& paths) {
             // Nothing creates the folder "missing". RefuseOutput expects the message to name this
             // output path rather than the input.
             paths.output = (folder / "missing" / "out.glb").string();
         };
     },
     Verdict::RefuseOutput, true},
};

std::vector<HostileCase> validCases()
{
    std::vector<HostileCase> cases;
    // The list already covers every seed, so anySeed keeps the full campaign at eight runs instead
    // of sixty-four.
    for (const std::string& sample : campaignSeeds())
        cases.push_back({"unchanged", sample, [](Variant&) {}, Verdict::Accept, true});
    return cases;
}

TEST(ImportHostile, Uris) { runKind("URIs", uriCases); }
TEST(ImportHostile, Extensions) { runKind("extensions", extensionCases); }
TEST(ImportHostile, GlbStructure) { runKind("GLB structure", glbCases); }

TEST(ImportHostile, BinaryFlips)
{
    // Both once crashed the importer on a single flipped bit.
    const size_t count = fullCampaign() ? 200 : 8;
    // Built inside the test because bitFlips loads the sample, and a failed read should fail this
    // test rather than throw during static initialisation. Two samples make 16 runs in CI and 400
    // in the full campaign.
    std::vector<HostileCase> cases = bitFlips(cesiumMan, count, 0x4c756d656e);
    for (HostileCase& flip : bitFlips(morphCube, count, 0x76616c65))
        cases.push_back(std::move(flip));
    runKind("binary flips", cases);
}

TEST(ImportHostile, Images) { runKind("images", imageCases); }
TEST(ImportHostile, Resources) { runKind("resources", resourceCases); }
TEST(ImportHostile, Valid) { runKind("valid", validCases()); }

} // namespace
