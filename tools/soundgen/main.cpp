// Renders and encodes the soundtrack: lumenvale-soundgen OUT.mp3
#include "Mp3Encoder.h"
#include "Synth.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: lumenvale-soundgen OUT.mp3\n";
        return 1;
    }
    const std::filesystem::path out = argv[1];
    // Written beside the target and renamed, so a failed run never leaves half a file.
    const std::filesystem::path partial = out.string() + ".partial";
    try {
        const Soundtrack soundtrack;
        const std::vector<uint8_t> mp3 = encodeLoopMp3(soundtrack.renderLoop());
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
            if (!file) throw std::runtime_error("could not write " + partial.string());
        }
        std::filesystem::rename(partial, out);
    } catch (const std::exception& e) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        std::cerr << "lumenvale-soundgen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
