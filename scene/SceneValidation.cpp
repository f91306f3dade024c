/*
 * Walks a parsed glTF model list by list and throws at the first index, count, type or number that
 * later code could not use. The file-local checks take the model as const and return nothing, so
 * coming back without an exception is their only sign of success. Each one builds an owner text
 * such as "mesh 2 primitive 0" so that the message points at the offending element. They run in a
 * fixed order, because the node and animation checks compute morph target counts through mesh
 * indices that must have been checked before.
 */
#include "SceneValidation.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AccessorReader.h"
#include "GltfConventions.h"
#include "MaterialExtensions.h"
#include "TextureRoles.h"
#include "SceneError.h"

namespace {

using std::to_string;

// -1 is "none"; anything else must index a list of `count`.
void checkOptional(int index, size_t count, const std::string& owner, const char* what)
{
    // The negative test comes first, so the cast to size_t never sees a negative number. With a
    // count of 3, the values -1 to 2 pass, while -2 and 3 are refused.
    if (index != -1 && (index < 0 || static_cast<size_t>(index) >= count)) {
        throwInvalidScene(owner + " refers to " + what + " " + to_string(index) + ", which does not exist");
    }
}

// A mapping names an existing material for existing variants, or the choice could not be made.
void checkVariantMappings(const tinygltf::Model& model, const tinygltf::Primitive& primitive, const std::string& owner,
                          size_t variantCount)
{
    // Unlike a primitive's own material, a mapping's material may not be -1: a mapping that names
    // no material is refused.
    const std::vector<VariantMapping> mappings = variantMappings(primitive);
    for (size_t k = 0; k < mappings.size(); ++k) {
        const std::string mapping = owner + " KHR_materials_variants mapping " + to_string(k);
        if (mappings[k].material < 0 || static_cast<size_t>(mappings[k].material) >= model.materials.size()) {
            throwInvalidScene(mapping + " refers to material " + to_string(mappings[k].material) +
                              ", which does not exist");
        }
        for (int variant : mappings[k].variants) {
            if (variant < 0 || static_cast<size_t>(variant) >= variantCount) {
                throwInvalidScene(mapping + " refers to variant " + to_string(variant) + ", which does not exist");
            }
        }
    }
}

// Checks each primitive's references before comparing morph target counts across the mesh. The
// default weights come last, since their expected number is only well defined once the primitives
// agree.
void checkMeshes(const tinygltf::Model& model)
{
    const size_t variantCount = materialVariantNames(model).size();
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const auto& primitives = model.meshes[m].primitives;
        for (size_t p = 0; p < primitives.size(); ++p) {
            std::string owner = "mesh " + to_string(m) + " primitive " + to_string(p);
            checkOptional(primitives[p].material, model.materials.size(), owner, "material");
            checkVariantMappings(model, primitives[p], owner, variantCount);
            checkOptional(primitives[p].indices, model.accessors.size(), owner, "accessor");
            // A named attribute must have an accessor, so -1 is refused here, whereas for the
            // indices above it is accepted as "none".
            for (const auto& [name, accessor] : primitives[p].attributes) {
                if (accessor < 0 || static_cast<size_t>(accessor) >= model.accessors.size()) {
                    throwInvalidScene(owner + " attribute " + name + " refers to accessor " + to_string(accessor) +
                                      ", which does not exist");
                }
            }
            // Points and lines are skipped where the geometry is read; other values name no mode.
            if (primitives[p].mode < TINYGLTF_MODE_POINTS || primitives[p].mode > TINYGLTF_MODE_TRIANGLE_FAN) {
                throwInvalidScene(owner + " has mode " + to_string(primitives[p].mode) + ", which does not exist");
            }
            const auto& targets = primitives[p].targets;
            for (size_t t = 0; t < targets.size(); ++t) {
                for (const auto& [name, accessor] : targets[t]) {
                    if (accessor < 0 || static_cast<size_t>(accessor) >= model.accessors.size()) {
                        throwInvalidScene(owner + " morph target " + to_string(t) + " " + name +
                                          " refers to accessor " + to_string(accessor) + ", which does not exist");
                    }
                }
            }
            // Weights apply to the mesh as a whole, so its primitives must agree on the count.
            if (targets.size() != primitives[0].targets.size()) {
                throwInvalidScene(owner + " has " + to_string(targets.size()) + " morph targets, primitive 0 has " +
                                  to_string(primitives[0].targets.size()));
            }
        }
        const size_t targetCount = morphTargetCount(model, static_cast<int>(m));
        // Default weights may be left out entirely, but a partial list is refused: 2 weights for 3
        // targets throws, as 4 would.
        if (!model.meshes[m].weights.empty() && model.meshes[m].weights.size() != targetCount) {
            throwInvalidScene("mesh " + to_string(m) + " has " + to_string(model.meshes[m].weights.size()) +
                              " default weights for " + to_string(targetCount) + " morph targets");
        }
    }
}

// Checks a skin's joints and its optional skeleton node against the node list, then that the
// inverse bind matrices are of the right type and numerous enough.
void checkSkins(const tinygltf::Model& model)
{
    for (size_t s = 0; s < model.skins.size(); ++s) {
        const tinygltf::Skin& skin = model.skins[s];
        const std::string owner = "skin " + to_string(s);
        for (int joint : skin.joints) {
            if (joint < 0 || static_cast<size_t>(joint) >= model.nodes.size()) {
                throwInvalidScene(owner + " has joint node " + to_string(joint) + ", which does not exist");
            }
        }
        checkOptional(skin.skeleton, model.nodes.size(), owner + " skeleton", "node");
        if (skin.inverseBindMatrices == -1) {
            continue; // identity matrices
        }
        // From here on the code uses the index and count that resolveAccessor returns, not the
        // skin's own field, so the type is looked up for the accessor that was actually resolved.
        const AccessorData matrices = resolveAccessor(model, skin.inverseBindMatrices);
        const int type = model.accessors[static_cast<size_t>(matrices.index)].type;
        if (type != TINYGLTF_TYPE_MAT4) {
            throwInvalidScene(owner + " inverse bind matrices (accessor " + to_string(matrices.index) + ") are " +
                              typeName(type) + ", not MAT4");
        }
        // Surplus matrices are accepted and only a shortage is refused: 20 joints pass with 24
        // matrices but not with 19.
        if (matrices.count < skin.joints.size()) {
            throwInvalidScene(owner + " inverse bind matrices (accessor " + to_string(matrices.index) + ") hold " +
                              to_string(matrices.count) + " matrices for " + to_string(skin.joints.size()) + " joints");
        }
    }
}

// Formats through a stream because to_string prints a double with six fixed decimals: 0.5 would
// read "0.500000", and -1e-9 would read "-0.000000", hiding the reason for the refusal.
std::string numberText(double value)
{
    std::ostringstream number;
    number << value;
    return number.str();
}

// The numbers a float cannot hold, and the two the loader's clamp must not quietly mend: an
// ior glTF gives no meaning (0 stands for 1, as far as the extension goes; below 1 otherwise
// nothing does) and an attenuation distance that is no distance.
void checkExtensionFactors(const tinygltf::Material& material, size_t index)
{
    for (const MaterialFactorInfo& factor : MATERIAL_FACTORS) {
        const std::string owner = "material " + to_string(index) + " " + factor.extension + " " + factor.key;
        // A row with a scalar member is read as one number, a row without one as three components.
        // Each value is optional, so a factor the material leaves out can be told apart from one
        // written as zero.
        const FactorRead read = materialFactor(material, factor.extension, factor.key, factor.scalar ? 1 : 3);
        for (const std::optional<double>& value : read.values) {
            // The test is made after narrowing to float, since a number can be finite as a double
            // and still not fit: 1e39 lies beyond the largest float, about 3.4e38.
            if (value && !std::isfinite(static_cast<float>(*value))) {
                throwInvalidScene(owner + " is not a finite number");
            }
        }
        // An absent factor has nothing to compare, so the two range rules below apply only to a
        // value that was read.
        if (!read.values[0]) {
            continue;
        }
        const double value = *read.values[0];
        // Comparing the member pointer picks out the table row for the index of refraction without
        // matching on its key text. An ior of 0 or 1.5 passes, 0.5 is refused.
        if (factor.scalar == &Material::ior && value != 0.0 && value < 1.0) {
            throwInvalidScene(owner + " is " + numberText(value) + ", which is neither 0 nor at least 1");
        }
        if (factor.scalar == &Material::attenuationDistance && value <= 0.0) {
            throwInvalidScene(owner + " is " + numberText(value) + ", which is not positive");
        }
    }
}

// Follows the chain of references from material to texture, then from texture to image and
// sampler, and finally checks the sampler settings themselves.
void checkMaterialsAndTextures(const tinygltf::Model& model)
{
    for (size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& material = model.materials[i];
        checkExtensionFactors(material, i);
        for (const TextureRoleInfo& role : TEXTURE_ROLES) {
            // A role without a glTF path, such as the sky, is never looked up in the material; it
            // goes on with a default-constructed result.
            const TextureInfoRead info =
                role.gltfPath == nullptr ? TextureInfoRead{} : materialTextureInfo(material, role.gltfPath);
            // Negative means "no texture".
            if (info.index >= 0 && static_cast<size_t>(info.index) >= model.textures.size()) {
                throwInvalidScene("material " + to_string(i) + " refers to texture " + to_string(info.index) +
                                  ", which does not exist");
            }
            // The transform is examined only when a texture is named, so bad numbers on an unused
            // texture slot do not refuse the file.
            if (info.index >= 0 && !isFinite(readTextureTransform(info.transform))) {
                throwInvalidScene("material " + to_string(i) + " " + role.name +
                                  "Texture has a KHR_texture_transform number that is not finite");
            }
        }
    }
    for (size_t i = 0; i < model.textures.size(); ++i) {
        checkOptional(model.textures[i].source, model.images.size(), "texture " + to_string(i), "image");
        checkOptional(model.textures[i].sampler, model.samplers.size(), "texture " + to_string(i), "sampler");
    }
    for (size_t i = 0; i < model.samplers.size(); ++i) {
        const tinygltf::Sampler& sampler = model.samplers[i];
        // Builds messages of the form "sampler 2 has wrapS 5, which is not a wrap mode" and does
        // not return, since it ends in a throw.
        const auto refuse = [i](const char* field, int value, const char* what) {
            throwInvalidScene("sampler " + to_string(i) + " has " + field + " " + to_string(value) + ", which is not " +
                              what);
        };
        if (!wrapModeOf(sampler.wrapS)) {
            refuse("wrapS", sampler.wrapS, "a wrap mode");
        }
        if (!wrapModeOf(sampler.wrapT)) {
            refuse("wrapT", sampler.wrapT, "a wrap mode");
        }
        if (!magFilterOf(sampler.magFilter)) {
            refuse("magFilter", sampler.magFilter, "a magnification filter");
        }
        if (!minFilterOf(sampler.minFilter)) {
            refuse("minFilter", sampler.minFilter, "a minification filter");
        }
    }
}

// A range is a distance: negative or beyond a float it names no cut-off the renderer can use.
void checkLights(const tinygltf::Model& model)
{
    for (size_t i = 0; i < model.lights.size(); ++i) {
        const double range = model.lights[i].range;
        // This must catch NaN, because the comparison with zero below is false for NaN and would
        // let it through. A range of exactly 0 passes both tests.
        if (!std::isfinite(static_cast<float>(range))) {
            throwInvalidScene("light " + to_string(i) + " has a range that is not a finite number");
        }
        if (range < 0.0) {
            std::ostringstream number;
            number << range;
            throwInvalidScene("light " + to_string(i) + " has range " + number.str() + ", which is negative");
        }
    }
}

// Works in two passes: the first checks each node's references and records who its parent is, the
// second uses those parents to prove that the hierarchy has no cycle. The second pass indexes by
// child without further tests, so it depends on the first having refused children that do not
// exist.
void checkNodes(const tinygltf::Model& model)
{
    const size_t count = model.nodes.size();
    // -1 marks a node that no other node has claimed; those left at -1 after the loop are the
    // roots.
    std::vector<int> parent(count, -1);
    for (size_t i = 0; i < count; ++i) {
        const tinygltf::Node& node = model.nodes[i];
        std::string owner = "node " + to_string(i);
        checkOptional(node.mesh, model.meshes.size(), owner, "mesh");
        checkOptional(node.camera, model.cameras.size(), owner, "camera");
        checkOptional(node.skin, model.skins.size(), owner, "skin");
        // The mesh index was checked just above, so it is either -1 or an existing mesh when the
        // target count is asked for. A node without weights of its own is not compared.
        if (!node.weights.empty() && node.weights.size() != morphTargetCount(model, node.mesh)) {
            throwInvalidScene(owner + " has " + to_string(node.weights.size()) + " morph weights for " +
                              to_string(morphTargetCount(model, node.mesh)) + " morph targets");
        }
        int light = nodeLightIndex(node);
        // Tested before the range check so that a malformed reference gets its own message instead
        // of being reported as a light number.
        if (light == INVALID_LIGHT_REFERENCE) {
            throwInvalidScene(owner + " has a light reference that is not a light index");
        }
        checkOptional(light, model.lights.size(), owner, "light");
        for (int child : node.children) {
            if (child < 0 || static_cast<size_t>(child) >= count) {
                throwInvalidScene(owner + " has child " + to_string(child) + ", which does not exist");
            }
            // One parent per node keeps the hierarchy walk linear.
            if (parent[static_cast<size_t>(child)] != -1) {
                throwInvalidScene("node " + to_string(child) + " is a child of more than one node");
            }
            // A child listed twice by the same node is refused as well, since its entry is already
            // set the second time. A node that lists itself gets through this loop and is caught
            // by the walk below.
            parent[static_cast<size_t>(child)] = static_cast<int>(i);
        }
    }
    // With one parent each, a node that no walk from a root reaches hangs below a cycle.
    std::vector<char> reached(count, 0);
    // An explicit stack keeps a very deep hierarchy from exhausting the call stack. As a node has
    // at most one parent, it is pushed at most once over all the walks.
    std::vector<size_t> stack;
    for (size_t root = 0; root < count; ++root) {
        if (parent[root] != -1) {
            continue;
        }
        stack.push_back(root);
        while (!stack.empty()) {
            size_t n = stack.back();
            stack.pop_back();
            reached[n] = 1;
            for (int child : model.nodes[n].children) {
                stack.push_back(static_cast<size_t>(child));
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (reached[i]) {
            continue;
        }
        // Climbs from the unreached node until a node repeats; that one lies on the cycle, while
        // the start may only hang below it. If 0 is a child of 1, and 1 and 2 are each other's
        // child, the climb goes 0, 1, 2, 1 and node 1 is reported.
        std::vector<char> seen(count, 0);
        size_t n = i;
        while (!seen[n]) {
            seen[n] = 1;
            // The parent is never -1 here: an unreached node is not a root, and its parent must be
            // unreached too, or the walk would have pushed the child.
            n = static_cast<size_t>(parent[n]);
        }
        throwInvalidScene("node " + to_string(n) + " is its own ancestor (a child cycle)");
    }
}

// A file without scenes passes as long as it names no default. Listed nodes need only exist;
// whether they also have a parent is not examined.
void checkScenes(const tinygltf::Model& model)
{
    const size_t count = model.scenes.size();
    // The parser reads an absent `scene` as -1.
    if (model.defaultScene < -1 || (model.defaultScene >= 0 && static_cast<size_t>(model.defaultScene) >= count)) {
        throwInvalidScene("its default scene " + to_string(model.defaultScene) + " does not exist (the file has " +
                          to_string(count) + (count == 1 ? " scene)" : " scenes)"));
    }
    for (size_t s = 0; s < count; ++s) {
        for (int root : model.scenes[s].nodes) {
            if (root < 0 || static_cast<size_t>(root) >= model.nodes.size()) {
                throwInvalidScene("scene " + to_string(s) + " lists node " + to_string(root) +
                                  ", which does not exist");
            }
        }
    }
}

// Resolves the accessors of all samplers first, including those no channel uses, then checks each
// channel against its sampler. The output type has to wait for the channel, because the target
// path decides what it must be.
void checkAnimations(const tinygltf::Model& model)
{
    for (size_t a = 0; a < model.animations.size(); ++a) {
        const tinygltf::Animation& animation = model.animations[a];
        std::vector<AccessorData> inputs(animation.samplers.size());
        std::vector<AccessorData> outputs(animation.samplers.size());
        for (size_t s = 0; s < animation.samplers.size(); ++s) {
            inputs[s] = resolveAccessor(model, animation.samplers[s].input);
            outputs[s] = resolveAccessor(model, animation.samplers[s].output);
            if (model.accessors[static_cast<size_t>(inputs[s].index)].type != TINYGLTF_TYPE_SCALAR) {
                throwInvalidScene("animation " + to_string(a) + " sampler " + to_string(s) + " input accessor " +
                                  to_string(inputs[s].index) + " is not SCALAR");
            }
        }
        for (size_t c = 0; c < animation.channels.size(); ++c) {
            const tinygltf::AnimationChannel& channel = animation.channels[c];
            std::string owner = "animation " + to_string(a) + " channel " + to_string(c);
            if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
                throwInvalidScene(owner + " refers to sampler " + to_string(channel.sampler) +
                                  ", which does not exist");
            }
            // A weights channel holds one value per morph target of its node's mesh per key;
            // on a node without morph targets it has nothing to move and is not applied.
            size_t valuesPerKey = 1;
            if (channel.target_path == "weights") {
                const bool onNode =
                    channel.target_node >= 0 && static_cast<size_t>(channel.target_node) < model.nodes.size();
                // With no existing target node the count is 0, which makes the wanted type 0 below
                // and the channel is skipped.
                valuesPerKey =
                    onNode ? morphTargetCount(model, model.nodes[static_cast<size_t>(channel.target_node)].mesh) : 0;
            }
            int wanted = channel.target_path == "rotation"                                        ? TINYGLTF_TYPE_VEC4
                         : channel.target_path == "translation" || channel.target_path == "scale" ? TINYGLTF_TYPE_VEC3
                         : channel.target_path == "weights" && valuesPerKey > 0                   ? TINYGLTF_TYPE_SCALAR
                                                                                                  : 0;
            // Leaving here also guards the division further down: past this point a weights
            // channel has at least one value per key, so the divisor cannot be zero.
            if (wanted == 0) {
                continue; // unknown paths are not applied
            }
            size_t s = static_cast<size_t>(channel.sampler);
            const AccessorData& output = outputs[s];
            int type = model.accessors[static_cast<size_t>(output.index)].type;
            if (type != wanted) {
                throwInvalidScene(owner + " needs accessor " + to_string(output.index) + " to be " + typeName(wanted) +
                                  ", not " + typeName(type));
            }
            // A cubic spline key stores an in-tangent, a value and an out-tangent, hence the
            // factor 3. With 2 morph targets that makes 3 * 2 = 6 values per key.
            size_t perKey = (animation.samplers[s].interpolation == "CUBICSPLINE" ? 3 : 1) * valuesPerKey;
            // Dividing the output count avoids the overflow that multiplying the key count could
            // cause. The division rounds down, so an incomplete last key does not count: at 6
            // values per key, 29 values serve 4 keys and fail for 5, while 30 pass. Surplus values
            // are accepted.
            if (output.count / perKey < inputs[s].count) {
                throwInvalidScene(owner + " output accessor " + to_string(output.index) + " holds " +
                                  to_string(output.count) + " values for " + to_string(inputs[s].count) + " keyframes");
            }
        }
    }
}

} // namespace

// Meshes must come before nodes, whose morph weights are measured against mesh target counts, and
// nodes before animations, which read the mesh index of a targeted node without checking it again.
// The first failure ends the run, so a file with several faults reports one at a time.
void validateSceneModel(const tinygltf::Model& model)
{
    checkMeshes(model);
    checkMaterialsAndTextures(model);
    checkLights(model);
    checkSkins(model);
    checkNodes(model);
    checkScenes(model);
    checkAnimations(model);
}
