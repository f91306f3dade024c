/*
 * Turns the viewer's command line into ViewerOptions, or into an error text with no options at the
 * first argument it cannot accept. Each argument is offered to readLightingOption first, and only
 * those it reports as Other reach the viewer's own options.
 */
#include "ViewerOptions.h"

const char* const VIEWER_USAGE =
    "[--animation NAME|INDEX|first|all] [--panel|--no-panel] [--screenshot-dir DIR] [--source FILE]";

ParsedViewerOptions parseViewerOptions(const std::vector<std::string>& arguments)
{
    ViewerOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        std::string error;
        switch (readLightingOption(arguments, i, options.lighting, error)) {
        case OptionMatch::Read:
            continue;
        case OptionMatch::Refused:
            return {std::nullopt, error};
        case OptionMatch::Other:
            break;
        }
        if (arg == "--panel" || arg == "--no-panel") {
            options.panel = arg == "--panel";
        } else if (arg == "--animation" || arg == "--screenshot-dir" || arg == "--source") {
            // An empty value counts as missing. Anything else is taken as it stands, so "--source
            // --panel" sets the source to "--panel" and leaves the panel option alone.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return {std::nullopt, arg + " needs a value"};
            const std::string& value = arguments[++i];
            if (arg == "--animation") {
                options.animation = value;
            } else if (arg == "--source") {
                options.source = value;
            } else {
                options.screenshotDirectory = value;
            }
        } else {
            return {std::nullopt, "unknown option " + arg};
        }
    }
    // Checked after the loop, so only the settings left once later options have overridden earlier
    // ones matter.
    if (auto problem = environmentFileProblem(options.lighting)) return {std::nullopt, *problem};
    return {options, {}};
}
