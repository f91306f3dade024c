#pragma once

#include "LightingOptions.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the viewer is asked for on its command line: the lighting options and how it is used.
// The showcase runs with the defaults; lumenvale-view puts its own in front of the user's.
struct ViewerOptions {
    LightingSettings lighting;
    // all, first (the file's first animation, or all when it has none), an index or a name;
    // resolved against the scene once it is loaded.
    std::string animation = "all";
    bool panel = false;
    std::filesystem::path screenshotDirectory; // empty: the working directory
    std::string source;                        // the file the scene was made from, for the panel; empty: the scene file
};

extern const char* const VIEWER_USAGE; // followed by LIGHTING_USAGE

struct ParsedViewerOptions {
    std::optional<ViewerOptions> options;
    std::string error; // shown before the usage line
};
// A later option overrides an earlier one; an environment file that does not open is refused.
ParsedViewerOptions parseViewerOptions(const std::vector<std::string>& arguments);
