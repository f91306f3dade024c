/*
 * Turns a typed text, a file's default or a step forwards or backwards into an animation choice,
 * and maps a choice back to a clip or a name. Two numberings are in play: a choice counts the
 * clips that are not camera paths, while the scene's clip list holds both kinds. The listing and
 * the lookup skip the same clips, and must go on doing so for a listed position to select the clip
 * shown there. Nothing is kept between calls, so a choice is checked again against the scene or
 * count it is used with.
 */
#include "AnimationChoice.h"

#include <algorithm>
#include <cstdint>

#include "Scene.h"

namespace {

// A file may hold thousands of animations, and names with any bytes in them: the message
// stays one readable line.
constexpr size_t LISTED_NAMES = 12;
constexpr size_t SHOWN_NAME_LENGTH = 40;

std::string shownName(std::string_view name)
{
    std::string shown;
    for (const char c : name.substr(0, SHOWN_NAME_LENGTH)) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
        // non-ASCII letter would turn into a question mark.
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    if (name.size() > SHOWN_NAME_LENGTH) {
        shown += "...";
    }
    return shown;
}

std::string whatTheFileHas(const std::vector<AnimationEntry>& animations)
{
    if (animations.empty()) {
        return "the file has none";
    }
    std::string text = "the file has";
    // The count appears only from two up: "the file has: Walk", but "the file has 3: Walk, Run,
    // Idle".
    if (animations.size() > 1) {
        text += " " + std::to_string(animations.size());
    }
    text += ":";
    for (size_t i = 0; i < std::min(animations.size(), LISTED_NAMES); ++i) {
        text += (i == 0 ? " " : ", ") + shownName(animations[i].name);
    }
    if (animations.size() > LISTED_NAMES) {
        text += ", ...";
    }
    return text;
}

// Digits only, as an index; one too large for size_t saturates, and is out of range anyway.
std::optional<size_t> indexText(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    size_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<size_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap round to a small index
        // that might exist.
        if (value > (SIZE_MAX - digit) / 10) {
            return SIZE_MAX;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::vector<AnimationEntry> fileAnimations(const Scene& scene)
{
    std::vector<AnimationEntry> animations;
    for (const AnimationClip& clip : scene.animation.clips) {
        if (!clip.cameraPath) {
            animations.push_back({clip.name, clip.duration});
        }
    }
    return animations;
}

std::optional<size_t> chosenClip(const Scene& scene, AnimationChoice choice)
{
    if (!choice.animation) {
        return std::nullopt;
    }
    size_t seen = 0;
    const std::vector<AnimationClip>& clips = scene.animation.clips;
    for (size_t c = 0; c < clips.size(); ++c) {
        // The counter moves only on clips that are not camera paths, as && stops before it
        // otherwise. With clips camera, Walk, Run, choice 1 passes Walk at 0 and returns clip 2
        // for Run.
        if (!clips[c].cameraPath && seen++ == *choice.animation) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<AnimationChoice> resolveAnimationChoice(std::string_view text, const Scene& scene, std::string& error)
{
    error.clear();
    if (text == "all") {
        return AnimationChoice::all();
    }
    const std::vector<AnimationEntry> animations = fileAnimations(scene);
    // Digits never fall through to the names, so an animation named "7" is reached by its index
    // alone.
    if (const std::optional<size_t> index = indexText(text)) {
        if (*index < animations.size()) {
            return AnimationChoice::one(*index);
        }
        error = "no animation " + shownName(text) + "; " + whatTheFileHas(animations);
        return std::nullopt;
    }
    // Among animations of the same name the first wins; the later ones need their index.
    for (size_t i = 0; i < animations.size(); ++i) {
        if (animations[i].name == text) {
            return AnimationChoice::one(i);
        }
    }
    error = "no animation \"" + shownName(text) + "\"; " + whatTheFileHas(animations);
    return std::nullopt;
}

AnimationChoice defaultAnimationChoice(const Scene& scene, bool showcase)
{
    if (showcase || fileAnimations(scene).empty()) {
        return AnimationChoice::all();
    }
    return AnimationChoice::one(0);
}

AnimationChoice nextAnimation(AnimationChoice current, size_t count)
{
    if (count == 0) {
        return AnimationChoice::all();
    }
    if (!current.animation || *current.animation >= count) {
        return AnimationChoice::one(0);
    }
    // With a count of 3, index 1 goes to 2, and 2 goes to all.
    return *current.animation + 1 < count ? AnimationChoice::one(*current.animation + 1) : AnimationChoice::all();
}

AnimationChoice previousAnimation(AnimationChoice current, size_t count)
{
    if (count == 0) {
        return AnimationChoice::all();
    }
    if (!current.animation || *current.animation >= count) {
        return AnimationChoice::one(count - 1);
    }
    // Zero is tested first because subtracting from it would wrap.
    return *current.animation > 0 ? AnimationChoice::one(*current.animation - 1) : AnimationChoice::all();
}

std::string animationChoiceName(const Scene& scene, AnimationChoice choice)
{
    const std::optional<size_t> clip = chosenClip(scene, choice);
    // An index the scene lacks also reads as "all".
    return clip ? scene.animation.clips[*clip].name : "all";
}
