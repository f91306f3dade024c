// Writes the showcase scene: lumenvale-scenegen OUT.glb
#include "GltfBuilder.h"
#include "ShowcaseScene.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: lumenvale-scenegen OUT.glb\n";
        return 1;
    }
    const std::filesystem::path out = argv[1];
    // Written beside the target and renamed, so a failed run never leaves half a file.
    const std::filesystem::path partial = out.string() + ".partial";
    try {
        GltfBuilder builder;
        buildShowcaseScene(builder);
        builder.writeGlb(partial.string());
        std::filesystem::rename(partial, out);
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        std::cerr << "lumenvale-scenegen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
