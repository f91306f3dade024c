/*
 * Fills a GltfBuilder with a procedurally made plaza and its looping animations. Work runs
 * strictly forward, because each stage needs the integer indices the one before it returned:
 * samplers and textures feed materials, materials feed meshes, meshes and lights hang on nodes,
 * and animation channels target node indices. The small helpers at the top return plain glTF
 * values and touch no shared state; the builder is what accumulates the result. Object motions are
 * functions of time sampled into keys over LOOP_SECONDS, and they make whole numbers of turns or
 * swings so that the end of the loop meets its start. Most placements are literal metres that
 * depend on the sizes given to the meshes, so a changed size usually means a changed position too.
 */
#include "ShowcaseScene.h"

#include "CameraPath.h"
#include "Geometry.h"
#include "Textures.h"

#include <functional>
#include <numbers>
#include <optional>

namespace {

constexpr int REPEAT = TINYGLTF_TEXTURE_WRAP_REPEAT;
constexpr int CLAMP = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;

// glTF wants four numbers in a base colour factor, so alpha is filled in as opaque unless given.
// The alpha matters only to materials whose alphaMode is BLEND or MASK.
std::vector<double> rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }

// Starts a material from its constant factors. Callers set textures, alpha mode and extras on the
// returned value before passing it to addMaterial, which yields the index that meshes refer to.
tinygltf::Material material(const std::string& name, std::vector<double> baseColour, double metallic, double roughness)
{
    tinygltf::Material m;
    m.name = name;
    m.pbrMetallicRoughness.baseColorFactor = std::move(baseColour);
    m.pbrMetallicRoughness.metallicFactor = metallic;
    m.pbrMetallicRoughness.roughnessFactor = roughness;
    return m;
}

// Texture indices of one surface. The sets are brace-initialised by position, and such
// initialisers run left to right, so reordering these fields would silently swap maps and also
// change the order in which the textures are added.
struct TexturedSet {
    int baseColor, normal, metallicRoughness, occlusion;
};

// glTF multiplies each map by its factor, so factors of 1 let the maps through unchanged; a
// metallic factor of 0 would cancel the metalness channel altogether.
tinygltf::Material texturedMaterial(const std::string& name, const TexturedSet& set)
{
    tinygltf::Material m = material(name, rgba(1, 1, 1), 1.0, 1.0); // factors scale the maps
    m.pbrMetallicRoughness.baseColorTexture.index = set.baseColor;
    m.pbrMetallicRoughness.metallicRoughnessTexture.index = set.metallicRoughness;
    m.normalTexture.index = set.normal;
    m.occlusionTexture.index = set.occlusion;
    return m;
}

// Keeps translation, rotation and scale apart, which glTF demands of a node that an animation
// channel targets. Rotation and scale that are not given stay out of the node and so take glTF's
// identity defaults.
tinygltf::Node trsNode(const std::string& name, Vec3d t, std::optional<Quatd> r = std::nullopt,
                       std::optional<Vec3d> s = std::nullopt)
{
    tinygltf::Node node;
    node.name = name;
    node.translation = {t.x, t.y, t.z};
    if (r) node.rotation = {r->x, r->y, r->z, r->w};
    if (s) node.scale = {s->x, s->y, s->z};
    return node;
}

// Stores the placement as one matrix, for nodes that no channel targets: glTF forbids animating a
// node that has a matrix. The elements are copied in order, so composeTRS must deliver glTF's
// column-major layout.
tinygltf::Node matrixNode(const std::string& name, Vec3d t, Quatd r = {0, 0, 0, 1}, Vec3d s = {1, 1, 1})
{
    tinygltf::Node node;
    node.name = name;
    const Mat4d m = composeTRS(t, r, s);
    node.matrix.assign(m.begin(), m.end());
    return node;
}

// Takes the node by value so that a fresh trsNode or matrixNode can be passed straight in. The
// extras replace whatever the node had; flags set on it earlier are lost, not merged.
tinygltf::Node withMesh(tinygltf::Node node, int mesh, tinygltf::Value extras)
{
    node.mesh = mesh;
    node.extras = std::move(extras);
    return node;
}

// Point lights in glTF are measured in candela, and `range` is the distance in metres past which
// the light may be treated as having no effect.
tinygltf::Light pointLight(const std::string& name, Vec3d colour, double candela, double range)
{
    tinygltf::Light light;
    light.name = name;
    light.type = "point";
    light.color = {colour.x, colour.y, colour.z};
    light.intensity = candela;
    light.range = range;
    return light;
}

// Keys at every OBJECT_KEY_STEP over the loop, from a function of time.
std::vector<float> sampleTimes(double step)
{
    std::vector<float> times;
    // Rounding keeps a quotient such as 119.9999 from losing its last key. A 60 s loop at 0.5 s
    // would give n = 120 and 121 keys, from 0 to 60 inclusive. The step must divide the loop: 10 s
    // at 3 s gives n = 3, and the last key would fall at 9 s, short of the end.
    const int n = static_cast<int>(std::lround(LOOP_SECONDS / step));
    for (int k = 0; k <= n; ++k)
        times.push_back(static_cast<float>(k * step));
    return times;
}

// Flattens one quaternion per key into x, y, z, w, the order glTF stores. Interpolation between
// keys takes the shorter arc, so `f` must turn less than half a turn per step: at five turns a
// loop, the step has to stay below a tenth of the loop.
std::vector<float> sampleRotations(const std::vector<float>& times, const std::function<Quatd(double)>& f)
{
    std::vector<float> values;
    Quatd previous = {0, 0, 0, 1};
    for (size_t k = 0; k < times.size(); ++k) {
        Quatd q = f(times[k]);
        // q and -q are the same rotation, but blending between opposite signs can go the long way
        // round. With the previous key at (0, 0, 0, 1), a new (0, 0, 0, -1) has dot -1 and is
        // stored as (0, 0, 0, 1). The first key has nothing to compare with and is kept as it is.
        if (k > 0 && dot(q, previous) < 0) q = {-q.x, -q.y, -q.z, -q.w};
        values.insert(values.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                     static_cast<float>(q.w)});
        // Remembers the key as stored, after any flip, so the sign choice carries along the whole
        // chain.
        previous = q;
    }
    return values;
}

// Three floats per key, in the order of `times`; the channel needs exactly one value for each key
// time.
std::vector<float> sampleTranslations(const std::vector<float>& times, const std::function<Vec3d(double)>& f)
{
    std::vector<float> values;
    for (float t : times) {
        const Vec3d v = f(t);
        values.insert(values.end(), {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
    }
    return values;
}

// Angle in radians at time t for something that makes `turns` revolutions a loop. At half the
// loop, 3 turns give 3 pi. Whole numbers bring the last key back to the first pose; 2.5 turns
// would end half a turn off and jump when the loop restarts.
double cycles(double t, double turns) { return 2 * std::numbers::pi * turns * t / LOOP_SECONDS; }

} // namespace

// Expects a builder that can take a new scene, which becomes the model's default. Because indices
// are captured in local variables as objects are added, a stage can't be moved above the one whose
// indices it uses.
void buildShowcaseScene(GltfBuilder& b)
{
    b.model.asset.generator = "lumenvale-scenegen";
    b.model.defaultScene = b.addScene("Showcase");
    // Unit vector from the plaza to the sun. The sky picture and the directional light both use
    // it, so the painted sun and the shadows agree; change the direction here, not in either of
    // them.
    const Vec3d towardsSun = normalize(Vec3d{-0.45, 0.62, -0.64});

    // Textures.
    // The showcase's look was set reading every map, the sky's included, at full detail: no
    // mip levels.
    const int repeat = b.addSampler(REPEAT, REPEAT);
    // Around the horizon the picture must wrap, so u repeats. Vertically it is clamped, or
    // filtering at the top edge would blend in texels from the bottom one.
    const int skySampler = b.addSampler(REPEAT, CLAMP);
    for (const int sampler : {repeat, skySampler}) {
        b.model.samplers[static_cast<size_t>(sampler)].minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    }
    const SurfaceMaps paving = makePavingMaps(1024);
    const TexturedSet pavingSet{b.addPngTexture("paving_basecolor", encodePng(paving.baseColor), repeat),
                                b.addPngTexture("paving_normal", encodePng(paving.normal), repeat),
                                b.addPngTexture("paving_metalrough", encodePng(paving.metallicRoughness), repeat),
                                b.addPngTexture("paving_occlusion", encodePng(paving.occlusion), repeat)};
    const SurfaceMaps brick = makeBrickMaps(1024);
    const TexturedSet brickSet{b.addPngTexture("brick_basecolor", encodePng(brick.baseColor), repeat),
                               b.addPngTexture("brick_normal", encodePng(brick.normal), repeat),
                               b.addPngTexture("brick_metalrough", encodePng(brick.metallicRoughness), repeat),
                               b.addPngTexture("brick_occlusion", encodePng(brick.occlusion), repeat)};
    const int hammeredNormal = b.addPngTexture("hammered_normal16", encodePng(makeHammeredNormalMap(512)), repeat);
    const int leaves = b.addPngTexture("leaves", encodePng(makeLeafTexture(512)), repeat);
    const int grille = b.addPngTexture("grille", encodePng(makeGrilleTexture(256)), repeat);
    // Twice as wide as high, as 360 degrees around stand to 180 from pole to pole: about 11.4
    // texels a degree in both directions.
    const int skyTexture = b.addPngTexture("sky", encodePng(makeSkyTexture(4096, 2048, towardsSun)), skySampler);

    // Materials.
    tinygltf::Material pavingMaterial = texturedMaterial("Paving", pavingSet);
    // The flag sits on the material, so it covers both meshes that use it, the ground and the
    // pavilion's slab.
    pavingMaterial.extras = flags({{"reflective", false}});
    const int pavingMat = b.addMaterial(pavingMaterial);
    const int brickMat = b.addMaterial(texturedMaterial("Brick", brickSet));

    tinygltf::Material mirror = material("Mirror", rgba(0.93, 0.94, 0.96), 1.0, 0.02);
    mirror.extras = flags({{"reflective", true}});
    const int mirrorMat = b.addMaterial(mirror);

    tinygltf::Material gold = material("HammeredGold", rgba(1.0, 0.77, 0.34), 1.0, 0.28);
    gold.normalTexture.index = hammeredNormal;
    const int goldMat = b.addMaterial(gold);
    const int chromeMat = b.addMaterial(material("Chrome", rgba(0.96, 0.96, 0.97), 1.0, 0.08));
    const int darkMetalMat = b.addMaterial(material("DarkMetal", rgba(0.12, 0.12, 0.13), 1.0, 0.45));
    const int copperMat = b.addMaterial(material("Copper", rgba(0.95, 0.64, 0.54), 1.0, 0.35));
    const int porcelainMat = b.addMaterial(material("Porcelain", rgba(0.92, 0.92, 0.9), 0.0, 0.15));
    const int barkMat = b.addMaterial(material("Bark", rgba(0.27, 0.18, 0.11), 0.0, 0.9));

    // Index i means the same roughness in both lists, which lets the gallery pair a steel sphere
    // with a lacquer one.
    std::vector<int> metalGallery, dielectricGallery;
    for (int i = 0; i < 6; ++i) {
        // Dividing by 5.0 keeps the fraction, where an integer division would give 0 until the
        // last step. The six values run from 0 to 1, and the name carries the percentage: i = 3
        // gives 0.6 and "Steel_r60".
        const double roughness = i / 5.0;
        metalGallery.push_back(
            b.addMaterial(material("Steel_r" + std::to_string(i * 20), rgba(0.95, 0.94, 0.92), 1.0, roughness)));
        dielectricGallery.push_back(
            b.addMaterial(material("Lacquer_r" + std::to_string(i * 20), rgba(0.75, 0.08, 0.06), 0.0, roughness)));
    }

    // The 0.22 alpha takes effect through the BLEND mode below; under glTF's default OPAQUE it
    // would be ignored. Single-sided is enough because each pane is a thin box with outward faces
    // on both sides.
    tinygltf::Material glass = material("Glass", rgba(0.75, 0.88, 0.92, 0.22), 0.0, 0.04);
    glass.alphaMode = "BLEND";
    glass.doubleSided = false;
    glass.extras = flags({{"castsShadows", false}});
    const int glassMat = b.addMaterial(glass);

    tinygltf::Material leaf = material("Leaves", rgba(1, 1, 1), 0.0, 0.75);
    leaf.pbrMetallicRoughness.baseColorTexture.index = leaves;
    // Masking drops texels with alpha under 0.5 and draws the rest fully opaque, so leaves need no
    // back-to-front sorting. The crossed quads bring their own back faces, which is why the
    // material can stay single-sided.
    leaf.alphaMode = "MASK";
    leaf.alphaCutoff = 0.5;
    leaf.doubleSided = false;
    const int leafMat = b.addMaterial(leaf);

    tinygltf::Material grilleMaterial = material("Grille", rgba(1, 1, 1), 0.9, 0.55);
    grilleMaterial.pbrMetallicRoughness.baseColorTexture.index = grille;
    grilleMaterial.alphaMode = "MASK";
    grilleMaterial.alphaCutoff = 0.5;
    grilleMaterial.doubleSided = false;
    const int grilleMat = b.addMaterial(grilleMaterial);

    // Lamps glow by themselves: lighting them, or letting them shadow their own light, would dim them.
    tinygltf::Material lampGlow = material("LampGlow", rgba(1, 0.9, 0.75), 0.0, 0.5);
    // Emission colours only the bulb's own surface. The light that falls on the surroundings comes
    // from separate point lights placed at the bulbs, so brightening one does not brighten the
    // other.
    lampGlow.emissiveFactor = {1.0, 0.82, 0.55};
    lampGlow.extras = flags({{"receivesLighting", false}, {"castsShadows", false}});
    const int lampMat = b.addMaterial(lampGlow);
    tinygltf::Material orbGlow = material("OrbGlow", rgba(0.6, 0.95, 1.0), 0.0, 0.3);
    orbGlow.emissiveFactor = {0.35, 0.9, 1.0};
    orbGlow.extras = flags({{"receivesLighting", false}, {"castsShadows", false}});
    const int orbMat = b.addMaterial(orbGlow);

    tinygltf::Material sky = material("Sky", rgba(0, 0, 0), 0.0, 1.0);
    // A black base leaves the emissive picture as the sky's colour. The factor has to be set as
    // well: glTF multiplies it with the texture, and its default of 0 would turn the sky black.
    sky.emissiveFactor = {1.0, 1.0, 1.0};
    sky.emissiveTexture.index = skyTexture;
    sky.extras = flags({{"castsShadows", false}, {"reflective", false}, {"receivesLighting", false}});
    const int skyMat = b.addMaterial(sky);

    // Meshes. The large ones use 32-bit indices, the rest 16-bit.
    const int groundMesh = addMesh(b, "Ground", makePlane(80, 80, 40, 40, 16, 16), pavingMat, IndexWidth::Bits32);
    // The last argument turns the faces inward. The camera is inside the sphere and the viewer
    // culls back faces, so an outward sphere would not be seen.
    const int skyMesh = addMesh(b, "SkySphere", makeSphere(SKY_RADIUS, 64, 32, true), skyMat, IndexWidth::Bits32);
    // A grid of 96 by 12 has a little over a thousand vertices, far under the 65,535 limit of
    // 16-bit indices. A mesh refined past that limit has to move to Bits32.
    const int rimMesh = addMesh(b, "PoolRim", makeTorus(4.0, 0.3, 96, 12), brickMat, IndexWidth::Bits16);
    const int mirrorMesh = addMesh(b, "PoolMirror", makeCylinder(3.85, 0.06, 64, 1, 1), mirrorMat, IndexWidth::Bits16);
    const int plinthMesh = addMesh(b, "Plinth", makeCylinder(0.55, 1.1, 32, 2, 1), brickMat, IndexWidth::Bits16);
    const int outerRingMesh = addMesh(b, "GyroOuterRing", makeTorus(1.35, 0.08, 96, 12), goldMat, IndexWidth::Bits16);
    const int innerRingMesh = addMesh(b, "GyroInnerRing", makeTorus(0.95, 0.07, 80, 12), goldMat, IndexWidth::Bits16);
    const int coreMesh = addMesh(b, "GyroCore", makeSphere(0.42, 40, 20), chromeMat, IndexWidth::Bits16);
    const int orbMesh = addMesh(b, "Orb", makeSphere(0.3, 32, 16), orbMat, IndexWidth::Bits16);
    // The copper and porcelain orbs reuse the glowing orb's vertex data with other materials, so
    // resizing that sphere resizes all three.
    const int copperOrbMesh = b.addMeshVariant("CopperOrb", orbMesh, copperMat);
    const int porcelainOrbMesh = b.addMeshVariant("PorcelainOrb", orbMesh, porcelainMat);
    const int pedestalMesh = addMesh(b, "Pedestal", makeBox({0.9, 1.0, 0.9}, 0.5), brickMat, IndexWidth::Bits16);
    const int gallerySphere = addMesh(b, "GallerySphere", makeSphere(0.4, 40, 20), metalGallery[0], IndexWidth::Bits16);
    const int pillarMesh = addMesh(b, "Pillar", makeCylinder(0.45, 5.5, 24, 2, 3), brickMat, IndexWidth::Bits16);
    const int lintelMesh = addMesh(b, "Lintel", makeBox({8.7, 0.6, 1.0}, 0.5), brickMat, IndexWidth::Bits16);
    const int wallMesh = addMesh(b, "Wall", makeBox({30, 4, 0.8}, 0.5), brickMat, IndexWidth::Bits16);
    const int slabMesh = addMesh(b, "PavilionSlab", makeBox({3.4, 0.15, 3.4}, 0.25), pavingMat, IndexWidth::Bits16);
    const int roofMesh = addMesh(b, "PavilionRoof", makeBox({3.6, 0.12, 3.6}, 1), darkMetalMat, IndexWidth::Bits16);
    const int postMesh = addMesh(b, "PavilionPost", makeBox({0.12, 2.6, 0.12}, 1), darkMetalMat, IndexWidth::Bits16);
    const int paneMesh = addMesh(b, "GlassPane", makeBox({3.1, 2.45, 0.03}, 0.3), glassMat, IndexWidth::Bits16);
    const int fenceMesh = addMesh(b, "GrillePanel", makeBox({2.9, 1.6, 0.04}, 0.6), grilleMat, IndexWidth::Bits16);
    const int fencePostMesh =
        addMesh(b, "FencePost", makeCylinder(0.07, 1.8, 12, 1, 1), darkMetalMat, IndexWidth::Bits16);
    const int trunkMesh = addMesh(b, "Trunk", makeCylinder(0.14, 1.7, 12, 1, 2), barkMat, IndexWidth::Bits16);
    const int canopyMesh = addMesh(b, "Canopy", makeCrossedQuads(2.8, 2.8, 4), leafMat, IndexWidth::Bits16);
    const int bushMesh = addMesh(b, "Bush", makeCrossedQuads(1.8, 1.3, 3), leafMat, IndexWidth::Bits16);
    const int lampPostMesh =
        addMesh(b, "LampPost", makeCylinder(0.08, 3.6, 16, 1, 2), darkMetalMat, IndexWidth::Bits16);
    const int bulbMesh = addMesh(b, "LampBulb", makeSphere(0.22, 24, 12), lampMat, IndexWidth::Bits16);
    const int mastMesh = addMesh(b, "Mast", makeCylinder(0.12, 7.0, 16, 1, 3), darkMetalMat, IndexWidth::Bits16);
    const int housingMesh =
        addMesh(b, "SearchlightHousing", makeCylinder(0.3, 0.7, 24, 1, 1), darkMetalMat, IndexWidth::Bits16);

    const tinygltf::Value solid = flags({{"castsShadows", true}});
    // The moving meshes hang below animated pivots, but the flag is set on the mesh nodes
    // themselves, since the pivots' own flag is not read.
    const tinygltf::Value moving = flags({{"castsShadows", true}, {"animated", true}});
    // Transform-only nodes that move: the flag documents it, though only mesh and light nodes read it.
    const tinygltf::Value animatedOnly = flags({{"animated", true}});

    // The camera's flight: a closed loop around the plaza, each point with what it looks at.
    const std::vector<PathPoint> flight = {
        {{13.0, 2.2, 0.0}, {0, 2.4, 0}},
        {{13.5 * std::cos(0.61), 1.6, -13.5 * std::sin(0.61)}, {8.2, 1.2, 3.2}},
        {{12.5 * std::cos(1.22), 3.0, -12.5 * std::sin(1.22)}, {0, 1.6, -8.25}},
        {{12.5 * std::cos(1.92), 5.5, -12.5 * std::sin(1.92)}, {0, 2.0, 0}},
        {{11.0 * std::cos(2.62), 7.0, -11.0 * std::sin(2.62)}, {2.0, 1.0, 0}},
        {{13.0 * std::cos(3.32), 4.0, -13.0 * std::sin(3.32)}, {-2.0, 2.0, 3.0}},
        {{13.5 * std::cos(4.01), 1.8, -13.5 * std::sin(4.01)}, {0, 1.2, 10.5}},
        {{13.0 * std::cos(4.71), 1.5, -13.0 * std::sin(4.71)}, {0, 1.8, 2}},
        {{13.5 * std::cos(5.41), 2.0, -13.5 * std::sin(5.41)}, {-3.0, 1.5, 2.0}},
        {{13.0 * std::cos(5.93), 5.0, -13.0 * std::sin(5.93)}, {0, 2.0, 0}},
    };
    // The flight's points are mostly written as radius and angle, x = r cos a and z = -r sin a,
    // with the angle rising from 0 to 5.93 rad, so the camera circles anticlockwise seen from
    // above. The first point is not repeated at the end, because the sampler closes the loop
    // itself. Radii stay at 13.5 m or less, inside the colonnade's 16 m.
    const std::vector<PathKey> keys = sampleClosedPath(flight, LOOP_SECONDS, CAMERA_KEY_STEP);

    // Camera, resting where its flight begins.
    tinygltf::Camera camera;
    camera.name = "Cinematic";
    camera.type = "perspective";
    // Vertical field of view in radians, about 43 degrees.
    camera.perspective.yfov = 0.75;
    camera.perspective.aspectRatio = 16.0 / 9.0;
    camera.perspective.znear = 0.1;
    camera.perspective.zfar = 1000.0; // beyond the sky sphere
    // Taking the pose from the first key means the unanimated scene shows the same view as the
    // animation at time 0. The node uses separate translation and rotation because the flight's
    // channels target both.
    tinygltf::Node cameraNode = trsNode("CameraRig", keys.front().position, keys.front().rotation);
    cameraNode.camera = b.addCamera(camera);
    cameraNode.extras = animatedOnly;
    const int cameraIndex = b.addNode(cameraNode);

    // Sun.
    tinygltf::Light sunLight;
    sunLight.name = "Sun";
    sunLight.type = "directional";
    sunLight.color = {1.0, 0.95, 0.86};
    sunLight.intensity = 80000; // lux; the viewer scales it to 1.6
    // A directional light shines along its node's -Z, so only the rotation affects the lighting;
    // the 50 m offset merely gives the node a place on the sun's side.
    tinygltf::Node sunNode = trsNode("Sun", towardsSun * 50.0, lookRotation(towardsSun * 50.0, {0, 0, 0}));
    attachLight(sunNode, b.addLight(sunLight));
    b.addNode(sunNode);

    b.addNode(withMesh(trsNode("Ground", {0, 0, 0}), groundMesh, flags({{"receivesLighting", true}})));
    b.addNode(withMesh(trsNode("__SkySphere__", {0, 0, 0}), skyMesh,
                       flags({{"castsShadows", false}, {"reflective", false}, {"receivesLighting", false}})));

    // Pool with a mirror surface and the plinth.
    const int pool = b.addNode(trsNode("Pool", {0, 0, 0}));
    // The squash of 0.8 makes the 0.3 m tube 0.24 m high above and below its centre, so the rim's
    // top lies at 0.12 + 0.24 = 0.36 m.
    b.addChild(pool, b.addNode(withMesh(matrixNode("PoolRim", {0, 0.12, 0}, {}, {1, 0.8, 1}), rimMesh, solid)));
    // The disc's top is at 0.2 + 0.06 = 0.26 m, 10 cm below the rim's top. Its 3.85 m radius
    // reaches past the rim's inner edge, so the disc's own edge stays hidden inside the tube.
    b.addChild(pool,
               b.addNode(withMesh(matrixNode("PoolMirror", {0, 0.2, 0}), mirrorMesh, flags({{"reflective", true}}))));
    b.addChild(pool, b.addNode(withMesh(matrixNode("Plinth", {0, 0.2, 0}), plinthMesh, solid)));

    // Gyroscope: an outer ring turning about Y carrying an inner ring turning about its X axis.
    tinygltf::Node outerPivot = trsNode("GyroOuterPivot", {0, 2.75, 0});
    outerPivot.extras = animatedOnly;
    const int gyroOuter = b.addNode(outerPivot);
    // The tilt that stands the ring upright sits on a child of the pivot. A rotation channel
    // replaces its target's whole rotation, so a tilt stored on the pivot would vanish once the
    // animation plays.
    b.addChild(gyroOuter, b.addNode(withMesh(
                              matrixNode("GyroOuterRingMesh", {0, 0, 0}, axisAngle({1, 0, 0}, std::numbers::pi / 2)),
                              outerRingMesh, moving)));
    tinygltf::Node innerPivot = trsNode("GyroInnerPivot", {0, 0, 0});
    innerPivot.extras = animatedOnly;
    const int gyroInner = b.addNode(innerPivot);
    // As a child of the outer pivot, the inner one adds its own turn to the outer ring's.
    b.addChild(gyroOuter, gyroInner);
    b.addChild(gyroInner, b.addNode(withMesh(
                              matrixNode("GyroInnerRingMesh", {0, 0, 0}, axisAngle({0, 0, 1}, std::numbers::pi / 2)),
                              innerRingMesh, moving)));
    b.addChild(gyroInner,
               b.addNode(withMesh(trsNode("GyroCore", {0, 0, 0}), coreMesh,
                                  flags({{"castsShadows", true}, {"animated", true}, {"reflective", true}}))));

    // Orbiters: three orbs on a bobbing, turning pivot; the glowing one carries a light.
    tinygltf::Node orbitNode = trsNode("OrbitPivot", {0, 3.2, 0});
    orbitNode.extras = animatedOnly;
    const int orbit = b.addNode(orbitNode);
    const int orbMeshes[3] = {orbMesh, copperOrbMesh, porcelainOrbMesh};
    for (int i = 0; i < 3; ++i) {
        const double a = 2 * std::numbers::pi * i / 3;
        // The orbs stand 120 degrees apart, 5.6 m out, beyond the rim's 4.3 m. The sin(2a) term
        // staggers their heights: 0, about -0.35 and about +0.35 m.
        const Vec3d p{5.6 * std::cos(a), 0.4 * std::sin(2 * a), -5.6 * std::sin(a)};
        const int orb = b.addNode(withMesh(matrixNode("Orbiter" + std::to_string(i), p), orbMeshes[i], moving));
        b.addChild(orbit, orb);
        if (i == 0) {
            tinygltf::Node lightNode = trsNode("OrbitLight", {0, 0, 0});
            attachLight(lightNode, b.addLight(pointLight("OrbitLight", {0.45, 0.9, 1.0}, 800, 10)));
            lightNode.extras = flags({{"castsShadows", true}, {"animated", true}});
            // The light is a child of the orb, so it follows the pivot's turning and bobbing
            // without a channel of its own.
            b.addChild(orb, b.addNode(lightNode));
        }
    }

    // Sphere gallery: steel and red lacquer from mirror-smooth to fully rough.
    const int gallery = b.addNode(matrixNode("SphereGallery", {0, 0, -8.25}));
    for (int i = 0; i < 6; ++i) {
        // Six columns 2.5 m apart, centred on the gallery: x runs from -6.25 to 6.25.
        const double x = -6.25 + 2.5 * i;
        for (int row = 0; row < 2; ++row) {
            // Row 0, the steel one, is on the pool's side: the gallery is centred at z = -8.25, so
            // its rows lie at -7.5 and -9.
            const double z = row == 0 ? 0.75 : -0.75;
            const std::string suffix = std::to_string(row) + "_" + std::to_string(i);
            b.addChild(gallery, b.addNode(withMesh(matrixNode("Pedestal" + suffix, {x, 0.5, z}), pedestalMesh, solid)));
            const int sphereMaterial =
                row == 0 ? metalGallery[static_cast<size_t>(i)] : dielectricGallery[static_cast<size_t>(i)];
            // The base mesh already has the first steel material, so that one place uses it
            // directly; the other eleven get variants sharing its vertex data.
            const int mesh = (row == 0 && i == 0)
                                 ? gallerySphere
                                 : b.addMeshVariant("GallerySphere" + suffix, gallerySphere, sphereMaterial);
            // The pedestal's top is at 1.0 m, and the 0.4 m sphere centred at 1.42 m has its
            // lowest point at 1.02 m.
            b.addChild(gallery, b.addNode(withMesh(trsNode("Sphere" + suffix, {x, 1.42, z}), mesh, solid)));
        }
    }
    tinygltf::Light galleryLight;
    galleryLight.name = "GallerySpot";
    galleryLight.type = "spot";
    galleryLight.color = {1.0, 0.97, 0.92};
    galleryLight.intensity = 8000;
    // Cone angles are half-angles in radians. The light is about 7.5 m from its aim point, so the
    // outer cone spreads to 7.5 * tan(0.7), about 6.3 m, close to the 6.25 m from the middle of a
    // row to its end spheres.
    galleryLight.spot.innerConeAngle = 0.45;
    galleryLight.spot.outerConeAngle = 0.7;
    const Vec3d galleryLightPos{0, 7.5, -4.5};
    tinygltf::Node galleryLightNode =
        trsNode("GallerySpot", galleryLightPos, lookRotation(galleryLightPos, {0, 1.0, -8.25}, {0, 0, -1}));
    attachLight(galleryLightNode, b.addLight(galleryLight));
    galleryLightNode.extras = flags({{"castsShadows", true}});
    b.addNode(galleryLightNode);

    // Colonnade and outer walls.
    const int colonnade = b.addNode(trsNode("Colonnade", {0, 0, 0}));
    for (int i = 0; i < 12; ++i) {
        // Pillars stand on half steps and lintels on whole ones, so each lintel is centred between
        // its pillar and the next: for i = 0 the pillar is at 15 degrees, the lintel at 30 and the
        // next pillar at 45.
        const double a = 2 * std::numbers::pi * (i + 0.5) / 12, mid = 2 * std::numbers::pi * (i + 1) / 12;
        // The minus on z makes the angle agree with a rotation about +Y, which carries the X axis
        // to (cos a, 0, -sin a). The same angle can then both place a piece and turn it.
        const Vec3d p{16 * std::cos(a), 0, -16 * std::sin(a)};
        b.addChild(colonnade, b.addNode(withMesh(matrixNode("Pillar" + std::to_string(i), p), pillarMesh, solid)));
        // The middle of a straight chord lies closer in than its ends: 16 * cos(15 degrees) is
        // about 15.45 m. Pillars are about 8.28 m apart, so the 8.7 m lintel reaches a little past
        // both pillar axes.
        const double chordRadius = 16 * std::cos(std::numbers::pi / 12);
        // The pillars are 5.5 m high and the lintel is 0.6 m thick, so a centre at 5.8 m rests its
        // underside on their tops.
        const Vec3d lintelPos{chordRadius * std::cos(mid), 5.8, -chordRadius * std::sin(mid)};
        b.addChild(colonnade, b.addNode(withMesh(matrixNode("Lintel" + std::to_string(i), lintelPos,
                                                            axisAngle({0, 1, 0}, mid + std::numbers::pi / 2)),
                                                 lintelMesh, solid)));
    }
    const int walls = b.addNode(trsNode("Walls", {0, 0, 0}));
    for (int i = 0; i < 4; ++i) {
        const double a = std::numbers::pi / 2 * i;
        const Vec3d p{21 * std::cos(a), 2.0, -21 * std::sin(a)};
        // The extra quarter turn lays the box's long X side along the tangent, across the line
        // from the centre. Each wall reaches 15 m either way at a distance of 21 m, which leaves
        // the corners open.
        b.addChild(walls, b.addNode(withMesh(
                              matrixNode("Wall" + std::to_string(i), p, axisAngle({0, 1, 0}, a + std::numbers::pi / 2)),
                              wallMesh, solid)));
    }

    // Glass pavilion: open towards the pool.
    const int pavilion = b.addNode(trsNode("Pavilion", {8.2, 0, 3.2}, axisAngle({0, 1, 0}, -0.35)));
    b.addChild(pavilion, b.addNode(withMesh(trsNode("PavilionSlab", {0, 0.075, 0}), slabMesh, solid)));
    b.addChild(pavilion, b.addNode(withMesh(trsNode("PavilionRoof", {0, 2.76, 0}), roofMesh, solid)));
    for (int i = 0; i < 4; ++i) {
        // i % 2 picks the side in x and i / 2 the side in z, so i = 2 is the corner (-1.55, 1.55).
        // The posts run from the slab's top at 0.15 m to 2.75 m, 5 cm into the roof, which starts
        // at 2.70 m.
        const Vec3d p{(i % 2 ? 1.55 : -1.55), 1.45, (i / 2 ? 1.55 : -1.55)};
        b.addChild(pavilion, b.addNode(withMesh(matrixNode("PavilionPost" + std::to_string(i), p), postMesh, solid)));
    }
    const tinygltf::Value pane = flags({{"castsShadows", false}, {"reflective", true}});
    b.addChild(pavilion, b.addNode(withMesh(trsNode("PaneBack", {0, 1.4, -1.55}), paneMesh, pane)));
    // The pane's 3.1 m width runs along X, so the side panes need a quarter turn. The width equals
    // the distance between post axes, which hides the panes' ends inside the posts.
    b.addChild(pavilion,
               b.addNode(withMesh(trsNode("PaneLeft", {-1.55, 1.4, 0}, axisAngle({0, 1, 0}, std::numbers::pi / 2)),
                                  paneMesh, pane)));
    b.addChild(pavilion,
               b.addNode(withMesh(trsNode("PaneRight", {1.55, 1.4, 0}, axisAngle({0, 1, 0}, std::numbers::pi / 2)),
                                  paneMesh, pane)));

    // Grille fence on the south side, inside the camera's circuit.
    const int fence = b.addNode(matrixNode("GrilleFence", {0, 0, 10.5}));
    for (int i = 0; i < 3; ++i) {
        b.addChild(fence, b.addNode(withMesh(matrixNode("GrillePanel" + std::to_string(i), {-3.0 + 3.0 * i, 0.95, 0}),
                                             fenceMesh, solid)));
    }
    // Three panels need four posts, at x = -4.5, -1.5, 1.5 and 4.5. A panel is 2.9 m wide in a 3 m
    // bay, so its ends reach 2 cm into the 7 cm posts.
    for (int i = 0; i < 4; ++i) {
        b.addChild(fence, b.addNode(withMesh(matrixNode("FencePost" + std::to_string(i), {-4.5 + 3.0 * i, 0, 0}),
                                             fencePostMesh, solid)));
    }

    // Trees and bushes.
    const Vec3d trees[3] = {{-9.5, 0, 2.0}, {8.0, 0, -4.0}, {-4.8, 0, 8.0}};
    for (int i = 0; i < 3; ++i) {
        // The trees share their meshes; turns of 0, 0.7 and 1.4 rad set their crossed quads at
        // different angles.
        const int tree = b.addNode(trsNode("Tree" + std::to_string(i), trees[i], axisAngle({0, 1, 0}, 0.7 * i)));
        b.addChild(tree, b.addNode(withMesh(trsNode("Trunk" + std::to_string(i), {0, 0, 0}), trunkMesh, solid)));
        // The trunk is 1.7 m high, so starting the canopy at 1.3 m sinks the trunk's top 0.4 m
        // into the leaves.
        b.addChild(tree, b.addNode(withMesh(trsNode("Canopy" + std::to_string(i), {0, 1.3, 0}), canopyMesh, solid)));
        b.addChild(tree,
                   b.addNode(withMesh(matrixNode("Bush" + std::to_string(i), {1.1, 0, 0.6}, axisAngle({0, 1, 0}, 0.4)),
                                      bushMesh, solid)));
    }

    // Lamp posts, two of whose lights cast shadows.
    for (int i = 0; i < 4; ++i) {
        const Vec3d p{(i % 2 ? 6.0 : -6.0), 0, (i / 2 ? 6.0 : -6.0)};
        const int lamp = b.addNode(trsNode("Lamp" + std::to_string(i), p));
        b.addChild(lamp, b.addNode(withMesh(trsNode("LampPost" + std::to_string(i), {0, 0, 0}), lampPostMesh, solid)));
        // The bulb's lowest point, 3.8 - 0.22 = 3.58 m, dips just into the 3.6 m post, so no gap
        // shows. The light below uses the same 3.8 m and has to move with the bulb.
        b.addChild(lamp, b.addNode(withMesh(trsNode("LampBulb" + std::to_string(i), {0, 3.8, 0}), bulbMesh,
                                            flags({{"castsShadows", false}}))));
        tinygltf::Node lightNode = trsNode("LampLight" + std::to_string(i), {0, 3.8, 0});
        attachLight(lightNode, b.addLight(pointLight("LampLight" + std::to_string(i), {1.0, 0.8, 0.55}, 1500, 14)));
        // Even lamps cast shadows: 0 at (-6, -6) and 2 at (-6, 6), both on the -X side.
        lightNode.extras = flags({{"castsShadows", i % 2 == 0}});
        b.addChild(lamp, b.addNode(lightNode));
    }

    // Searchlight on a mast, sweeping across the plaza.
    const Vec3d mastPos{-13, 0, 11};
    b.addNode(withMesh(matrixNode("Mast", mastPos), mastMesh, solid));
    // For (-13, 11) this gives about -0.87 rad, which turns -Z to roughly (0.76, 0, -0.65), the
    // direction from the mast to the centre.
    const double baseYaw = std::atan2(mastPos.x, mastPos.z); // -Z towards the plaza centre
    tinygltf::Node yawNode = trsNode("SearchlightYaw", mastPos + Vec3d{0, 7.2, 0}, axisAngle({0, 1, 0}, baseYaw));
    yawNode.extras = animatedOnly;
    const int searchYaw = b.addNode(yawNode);
    // The downward pitch has its own node because the sweep's channel replaces the yaw node's
    // whole rotation. At 0.42 rad from a height of 7.2 m the beam's axis meets the ground about 16
    // m away, near the plaza's centre at 17 m.
    tinygltf::Node headNode = matrixNode("SearchlightHead", {0, 0, 0}, axisAngle({1, 0, 0}, -0.42));
    headNode.extras = animatedOnly;
    const int head = b.addNode(headNode);
    b.addChild(searchYaw, head);
    b.addChild(head, b.addNode(withMesh(
                         matrixNode("SearchlightHousingMesh", {0, 0, 0.35}, axisAngle({1, 0, 0}, std::numbers::pi / 2)),
                         housingMesh, moving)));
    tinygltf::Light beam;
    beam.name = "Searchlight";
    beam.type = "spot";
    beam.color = {0.85, 0.92, 1.0};
    beam.intensity = 60000; // candela: a searchlight lights the plaza from 15 to 20 m away
    beam.spot.innerConeAngle = 0.1;
    beam.spot.outerConeAngle = 0.2;
    // Spot lights shine along -Z, so this starts the beam 0.4 m in front of the head's pivot. The
    // housing lies on the +Z side and stays out of the beam.
    tinygltf::Node beamNode = trsNode("SearchlightBeam", {0, 0, -0.4});
    attachLight(beamNode, b.addLight(beam));
    beamNode.extras = flags({{"castsShadows", true}, {"animated", true}});
    b.addChild(head, b.addNode(beamNode));

    // Animations, all spanning exactly one loop.
    std::vector<float> cameraTimes, cameraPositions, cameraRotations;
    // Splits the keys into parallel arrays, with one time, three position values and four rotation
    // values per key. They must stay equally long in keys, as both channels read the same time
    // accessor.
    for (const PathKey& k : keys) {
        cameraTimes.push_back(k.time);
        cameraPositions.insert(
            cameraPositions.end(),
            {static_cast<float>(k.position.x), static_cast<float>(k.position.y), static_cast<float>(k.position.z)});
        cameraRotations.insert(cameraRotations.end(),
                               {static_cast<float>(k.rotation.x), static_cast<float>(k.rotation.y),
                                static_cast<float>(k.rotation.z), static_cast<float>(k.rotation.w)});
    }
    tinygltf::Animation flightAnimation;
    flightAnimation.name = "CameraFlight";
    // The flight is the cinematic's camera, not a motion of the plaza's: it plays whichever
    // animation is chosen.
    flightAnimation.extras = flags({{"cameraPath", true}});
    const int cameraTimesAccessor = b.addTimes(cameraTimes);
    b.addChannel(flightAnimation, cameraIndex, "translation", cameraTimesAccessor, cameraPositions);
    b.addChannel(flightAnimation, cameraIndex, "rotation", cameraTimesAccessor, cameraRotations);
    b.addAnimation(flightAnimation);

    // Objects have their own key spacing, independent of the camera's; the five motion channels
    // below share this one set of times.
    const std::vector<float> times = sampleTimes(OBJECT_KEY_STEP);
    const int objectTimes = b.addTimes(times);
    tinygltf::Animation motion;
    motion.name = "PlazaMotion";
    b.addChannel(motion, gyroOuter, "rotation", objectTimes, sampleRotations(times, [](double t) {
                     return axisAngle({0, 1, 0}, cycles(t, 3));
                 }));
    b.addChannel(motion, gyroInner, "rotation", objectTimes, sampleRotations(times, [](double t) {
                     return axisAngle({1, 0, 0}, cycles(t, 5));
                 }));
    // The minus turns the orbs against the outer ring, twice a loop.
    b.addChannel(motion, orbit, "rotation", objectTimes, sampleRotations(times, [](double t) {
                     return axisAngle({0, 1, 0}, -cycles(t, 2));
                 }));
    b.addChannel(motion, orbit, "translation", objectTimes, sampleTranslations(times, [](double t) {
                     // A translation channel replaces the node's resting position, so the 3.2 m
                     // height is repeated here and must match OrbitPivot. The pivot moves between
                     // 2.7 and 3.7 m, six times a loop, or three times per turn of the orbs.
                     return Vec3d{0, 3.2 + 0.5 * std::sin(cycles(t, 6)), 0};
                 }));
    b.addChannel(motion, searchYaw, "rotation", objectTimes, sampleRotations(times, [baseYaw](double t) {
                     // Swings about 31 degrees either side of the resting yaw, three times a loop.
                     // baseYaw has to be added because the channel replaces the node's rotation;
                     // without it the sweep would centre on the world's -Z instead of the plaza.
                     return axisAngle({0, 1, 0}, baseYaw + 0.55 * std::sin(cycles(t, 3)));
                 }));
    b.addAnimation(motion);
}
