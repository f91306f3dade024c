#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Scene;

// Which of a file's animations plays. "All" plays every channel of every animation at once,
// wrapped at the longest: a cinematic made of many animations, as the bundled showcase is.
// One animation plays its own channels, wrapped at its own length, beside the file's camera
// paths; the others leave their nodes at rest. Animations are counted without the camera
// paths: index 0 is the file's first animation that is not one.
struct AnimationChoice {
    std::optional<size_t> animation; // nullopt: all

    static AnimationChoice all() { return {}; }
    static AnimationChoice one(size_t index) { return {index}; }
    bool isAll() const { return !animation.has_value(); }
    bool operator==(const AnimationChoice&) const = default;
};

// One of the file's animations as a list shows it.
struct AnimationEntry {
    std::string name;
    float duration = 0.0f; // seconds
};

// The file's animations, camera paths left out, in file order.
std::vector<AnimationEntry> fileAnimations(const Scene& scene);

// Index in scene.animation.clips of the clip a choice plays alone; nullopt for all, or for an
// index the scene does not have.
std::optional<size_t> chosenClip(const Scene& scene, AnimationChoice choice);

// "all", an index ("0", "2") or an animation's exact name; a text made of digits only is an
// index. nullopt when it does not resolve, with `error` one line naming what the file has.
std::optional<AnimationChoice> resolveAnimationChoice(std::string_view text, const Scene& scene, std::string& error);

// The choice a file opens with: all for the bundled showcase, whose animations make one
// cinematic; the first of the file's animations for any other file, all when it has none.
AnimationChoice defaultAnimationChoice(const Scene& scene, bool showcase);

// Steps through 0, 1, ..., count - 1, all, wrapping at both ends. A choice beyond `count`
// steps as all.
AnimationChoice nextAnimation(AnimationChoice current, size_t count);
AnimationChoice previousAnimation(AnimationChoice current, size_t count);

// "all", or the chosen animation's name.
std::string animationChoiceName(const Scene& scene, AnimationChoice choice);
