// Which animation plays: all at once or one alone beside the camera paths, the text that
// chooses it, stepping through the choices, and the file's cameras.
#include <gtest/gtest.h>

#include "AnimationChoice.h"
#include "GltfFixtures.h"
#include "SceneAnimator.h"
#include "ScenePlacement.h"

namespace {

// A character's two animations fighting over one mesh node, and a camera path between them
// in file order: Idle moves the node along x (0 to 2 over 2 s), Walk scales it (1 to 9 over
// 8 s), and the path carries a rig along z (0 to 5 over 5 s) with the camera "PathCam" under
// it. The camera "Still" stands at (0, 3, 0), before it in node order.
tinygltf::Model characterFile()
{
    GltfBuilder b;
    const int figure = b.addNode(b.addTriangleMesh());
    tinygltf::Node still;
    still.name = "Still";
    still.camera = b.addPerspectiveCamera(0.8, 1.5, 0.1, 100);
    still.translation = {0, 3, 0};
    b.addNode(still);
    const int rig = b.addNode();
    tinygltf::Node pathCamera;
    pathCamera.name = "PathCam";
    pathCamera.camera = b.addPerspectiveCamera(0.6, 1.5, 0.1, 100);
    b.addChild(rig, b.addNode(pathCamera));

    const int idle = b.addAnimation(figure, "translation", {0, 2}, {0, 0, 0, 2, 0, 0});
    const int path = b.addAnimation(rig, "translation", {0, 5}, {0, 0, 0, 0, 0, 5});
    const int walk = b.addAnimation(figure, "scale", {0, 8}, {1, 1, 1, 9, 9, 9});
    b.model.animations[size_t(idle)].name = "Idle";
    b.model.animations[size_t(path)].name = "Orbit";
    b.model.animations[size_t(path)].extras = flags({{"cameraPath", true}});
    b.model.animations[size_t(walk)].name = "Walk";
    return b.model;
}

struct Pose {
    float x, scale, cameraZ;
};

Pose poseAt(Scene& scene, AnimationChoice choice, float time)
{
    scene.animation.choice = choice;
    SceneAnimator().update(scene, time);
    const Mat4& model = scene.instances[0].model;
    return {matrixTranslation(model).x, length(transformDirection(model, {1, 0, 0})),
            matrixTranslation(scene.camera.transform).z};
}

TEST(AnimationChoice, AllPlaysEveryChannelAtOneWrapAndOnePlaysAloneBesideThePath)
{
    auto scene = loadGlb(characterFile());
    struct Case {
        const char* name;
        AnimationChoice choice;
        float time;
        Pose pose;
    };
    const Case cases[] = {
        // One wrap at 8 s: Idle and the path hold their last keys until Walk ends.
        {"all", AnimationChoice::all(), 6.5f, {2.0f, 7.5f, 5.0f}},
        {"all, wrapped", AnimationChoice::all(), 9.0f, {1.0f, 2.0f, 1.0f}},
        // Each at its own length: Idle at 0.5 s, the path at 1.5 s; Walk's scale is at rest.
        {"Idle", AnimationChoice::one(0), 6.5f, {0.5f, 1.0f, 1.5f}},
        // The path is not counted: index 1 is Walk, and Idle's x is at rest.
        {"Walk", AnimationChoice::one(1), 6.5f, {0.0f, 7.5f, 1.5f}},
        {"Walk, wrapped", AnimationChoice::one(1), 9.0f, {0.0f, 2.0f, 4.0f}},
        // An index the file does not have plays what "all" plays.
        {"out of range", AnimationChoice::one(7), 6.5f, {2.0f, 7.5f, 5.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pose pose = poseAt(*scene, c.choice, c.time);
        EXPECT_NEAR(pose.x, c.pose.x, 1e-5f);
        EXPECT_NEAR(pose.scale, c.pose.scale, 1e-5f);
        EXPECT_NEAR(pose.cameraZ, c.pose.cameraZ, 1e-5f);
    }
    // Stateless: the same time and choice give the same pose whatever came before.
    const Pose first = poseAt(*scene, AnimationChoice::one(0), 1.25f);
    poseAt(*scene, AnimationChoice::all(), 7.0f);
    const Pose again = poseAt(*scene, AnimationChoice::one(0), 1.25f);
    EXPECT_EQ(first.x, again.x);
    EXPECT_EQ(first.cameraZ, again.cameraZ);
}

TEST(AnimationChoice, ClipsKeepTheirNamesLengthsAndPathFlag)
{
    tinygltf::Model model = characterFile();
    model.animations[2].name.clear();
    model.animations[1].extras = object({{"cameraPath", tinygltf::Value(1)}}); // an integer counts too
    auto scene = loadGlb(model);
    const std::vector<AnimationClip>& clips = scene->animation.clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].name, "Idle");
    EXPECT_EQ(clips[2].name, "animation 2"); // numbered by its place in the file
    EXPECT_FLOAT_EQ(clips[0].duration, 2.0f);
    EXPECT_FLOAT_EQ(clips[1].duration, 5.0f);
    EXPECT_FLOAT_EQ(clips[2].duration, 8.0f);
    EXPECT_FLOAT_EQ(scene->animation.duration, 8.0f);
    EXPECT_FALSE(clips[0].cameraPath);
    EXPECT_TRUE(clips[1].cameraPath);
    EXPECT_FALSE(clips[2].cameraPath);
    for (const AnimationChannel& channel : scene->animation.channels) {
        EXPECT_EQ(clips[channel.clip].duration, channel.times.back());
    }

    const std::vector<AnimationEntry> animations = fileAnimations(*scene);
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[0].name, "Idle");
    EXPECT_EQ(animations[1].name, "animation 2");
    EXPECT_FLOAT_EQ(animations[1].duration, 8.0f);
    EXPECT_EQ(chosenClip(*scene, AnimationChoice::one(1)), 2u);
    EXPECT_EQ(animationChoiceName(*scene, AnimationChoice::one(1)), "animation 2");
    EXPECT_EQ(animationChoiceName(*scene, AnimationChoice::all()), "all");
}

TEST(AnimationChoice, TextResolvesToAllAnIndexOrANameOrNamesWhatTheFileHas)
{
    auto scene = loadGlb(characterFile());
    struct Case {
        const char* text;
        std::optional<AnimationChoice> choice;
        const char* error;
    };
    const Case cases[] = {
        {"all", AnimationChoice::all(), ""},
        {"0", AnimationChoice::one(0), ""},
        {"1", AnimationChoice::one(1), ""},
        {"01", AnimationChoice::one(1), ""},
        {"Walk", AnimationChoice::one(1), ""},
        {"Idle", AnimationChoice::one(0), ""},
        {"2", std::nullopt, "no animation 2; the file has 2: Idle, Walk"},
        {"99999999999999999999999", std::nullopt, "no animation 99999999999999999999999; the file has 2: Idle, Walk"},
        {"walk", std::nullopt, "no animation \"walk\"; the file has 2: Idle, Walk"},
        {"Orbit", std::nullopt, "no animation \"Orbit\"; the file has 2: Idle, Walk"}, // a path is no animation
        {"-1", std::nullopt, "no animation \"-1\"; the file has 2: Idle, Walk"},
        {"", std::nullopt, "no animation \"\"; the file has 2: Idle, Walk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error = "stale";
        EXPECT_EQ(resolveAnimationChoice(c.text, *scene, error), c.choice);
        EXPECT_EQ(error, c.error);
    }

    GltfBuilder still;
    still.addNode(still.addTriangleMesh());
    std::string error;
    EXPECT_EQ(resolveAnimationChoice("all", *loadGlb(still.model), error), AnimationChoice::all());
    EXPECT_EQ(resolveAnimationChoice("0", *loadGlb(still.model), error), std::nullopt);
    EXPECT_EQ(error, "no animation 0; the file has none");
}

// A file's names can hold anything, and it can have thousands: the message stays one short line.
TEST(AnimationChoice, TheRefusalStaysOneShortLineWhateverTheFileNames)
{
    GltfBuilder b;
    const int node = b.addNode(b.addTriangleMesh());
    for (int i = 0; i < 500; ++i) {
        const int a = b.addAnimation(node, "translation", {0, 1}, {0, 0, 0, 1, 0, 0});
        b.model.animations[size_t(a)].name = i == 0 ? "Run\nfast\x1b[31m" + std::string(300, 'x') : "A";
    }
    auto scene = loadGlb(b.model);
    std::string error;
    EXPECT_EQ(resolveAnimationChoice("Walk\nslowly", *scene, error), std::nullopt);
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_LT(error.size(), 300u) << error;
    EXPECT_EQ(error.rfind("no animation \"Walk?slowly\"; the file has 500: Run?fast?[31mxxx", 0), 0u) << error;
    EXPECT_EQ(error.substr(error.size() - 5), ", ...") << error;
    // The long name still resolves exactly.
    EXPECT_EQ(resolveAnimationChoice(scene->animation.clips[0].name, *scene, error), AnimationChoice::one(0));
}

TEST(AnimationChoice, StepsThroughEachAnimationThenAllAndWraps)
{
    const AnimationChoice all = AnimationChoice::all();
    const auto one = AnimationChoice::one;
    struct Case {
        AnimationChoice from;
        size_t count;
        AnimationChoice next, previous;
    };
    const Case cases[] = {
        {all, 3, one(0), one(2)}, {one(0), 3, one(1), all},    {one(1), 3, one(2), one(0)},
        {one(2), 3, all, one(1)}, {one(0), 1, all, all},       {all, 1, one(0), one(0)},
        {all, 0, all, all},       {one(5), 3, one(0), one(2)}, // beyond the count: as all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.from.animation ? int(*c.from.animation) : -1) << " of " << c.count);
        EXPECT_EQ(nextAnimation(c.from, c.count), c.next);
        EXPECT_EQ(previousAnimation(c.from, c.count), c.previous);
    }
    // A full round of next visits each choice once.
    AnimationChoice at = all;
    for (size_t k = 0; k < 4; ++k) {
        at = nextAnimation(at, 3);
    }
    EXPECT_EQ(at, all);
}

TEST(AnimationChoice, TheShowcasePlaysAllAndAnyOtherFileItsFirstAnimation)
{
    auto character = loadGlb(characterFile());
    EXPECT_EQ(defaultAnimationChoice(*character, true), AnimationChoice::all());
    EXPECT_EQ(defaultAnimationChoice(*character, false), AnimationChoice::one(0));
    // Only a camera path: nothing to choose among.
    tinygltf::Model pathOnly = characterFile();
    pathOnly.animations = {pathOnly.animations[1]};
    EXPECT_EQ(defaultAnimationChoice(*loadGlb(pathOnly), false), AnimationChoice::all());
}

TEST(FileCameras, AreListedInNodeOrderWithThePathMarkedAndAnyCanBeFollowed)
{
    auto scene = loadGlb(characterFile());
    ASSERT_EQ(scene->cameras.size(), 2u);
    EXPECT_EQ(scene->cameras[0].name, "Still");
    EXPECT_EQ(scene->cameras[1].name, "PathCam");
    EXPECT_FALSE(scene->cameras[0].onPath);
    EXPECT_TRUE(scene->cameras[1].onPath); // its parent is what the path moves
    EXPECT_EQ(pathCamera(*scene), 1);
    EXPECT_FLOAT_EQ(scene->cameras[0].lens.yfov, 0.8f);
    EXPECT_FLOAT_EQ(scene->cameras[1].lens.yfov, 0.6f);
    EXPECT_EQ(scene->followedCamera, 1); // the last camera node, as before

    SceneAnimator animator;
    animator.update(*scene, 2.0f);
    EXPECT_NEAR(matrixTranslation(scene->camera.transform).z, 2.0f, 1e-5f);
    // Every camera is placed, followed or not.
    EXPECT_NEAR(matrixTranslation(scene->cameras[0].placed.transform).y, 3.0f, 1e-6f);
    EXPECT_NEAR(matrixTranslation(scene->cameras[1].placed.transform).z, 2.0f, 1e-5f);

    // Following takes effect at once, with that camera's lens, and holds in later frames.
    ASSERT_TRUE(followCamera(*scene, 0));
    EXPECT_NEAR(matrixTranslation(scene->camera.transform).y, 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(scene->camera.yfov, 0.8f);
    animator.update(*scene, 4.0f);
    EXPECT_NEAR(matrixTranslation(scene->camera.transform).y, 3.0f, 1e-6f);
    EXPECT_NEAR(matrixTranslation(scene->camera.transform).z, 0.0f, 1e-6f);

    EXPECT_FALSE(followCamera(*scene, 2));
    EXPECT_EQ(scene->followedCamera, 0);
}

TEST(FileCameras, UnnamedAreNumberedAndOnlyTheDefaultScenesAreKept)
{
    GltfBuilder b;
    b.addNode(b.addTriangleMesh());
    const int camera = b.addPerspectiveCamera(0.8, 1.5, 0.1, 100);
    for (int i = 0; i < 3; ++i) {
        tinygltf::Node node;
        node.camera = camera;
        b.addNode(node);
    }
    b.model.scenes.resize(2);
    b.model.scenes[0].nodes = {0, 2};
    b.model.scenes[1].nodes = {1, 3};
    b.model.defaultScene = 0;
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->cameras.size(), 1u);
    EXPECT_EQ(scene->cameras[0].node, 2u);
    EXPECT_EQ(scene->cameras[0].name, "camera 0");
    EXPECT_FALSE(scene->cameras[0].onPath);
    EXPECT_EQ(pathCamera(*scene), -1);
}

} // namespace
