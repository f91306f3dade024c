#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// Files of the tools beside the viewer: where a tool lives, and scratch folders of their own.

// The folder of the running program: the run directory the tools are built into.
inline std::filesystem::path executableDirectory()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot find the folder this program runs from");
    return self.parent_path();
}

// A new folder under the system's temporary folder, named `prefix` and a unique suffix;
// removed with everything in it when the object goes (links only, not what they point to).
class TempDir {
public:
    explicit TempDir(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("could not create a temporary directory");
        path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
};
