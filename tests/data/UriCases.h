#pragma once

// The table of URI cases in uri-cases.json (at LUMENVALE_URI_CASES): its rows, and the folder
// layout they are judged in, built on disk.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

struct UriCase {
    std::string name;
    std::string uri; // may hold $ROOT and $SECRET: see UriLayout::spelledOut
    bool readable = false;
};

inline void PrintTo(const UriCase& c, std::ostream* os) { *os << c.name; }

inline nlohmann::json uriTable()
{
    std::ifstream file(LUMENVALE_URI_CASES);
    if (!file) throw std::runtime_error("cannot read " LUMENVALE_URI_CASES);
    return nlohmann::json::parse(file);
}

inline std::vector<UriCase> uriCases()
{
    const nlohmann::json table = uriTable(); // held: a range over a temporary's member would dangle
    std::vector<UriCase> cases;
    for (const nlohmann::json& row : table.at("cases"))
        cases.push_back({row.at("name"), row.at("uri"), row.at("readable")});
    return cases;
}

struct UriLayout {
    std::filesystem::path root;
    std::filesystem::path folder;  // where the glTF file goes
    std::filesystem::path outside; // the file outside `folder`, for the caller to plant

    std::string spelledOut(std::string text) const
    {
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"$SECRET", outside.string()},
                                          std::pair<std::string, std::string>{"$ROOT", root.string()}}) {
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
                text.replace(at, name.size(), value);
        }
        return text;
    }
};

// The table's layout under `root`, emptied first: its folders, `insideBytes` in each inside
// file, and its links. The outside file is left to the caller.
inline UriLayout buildUriLayout(const std::filesystem::path& root, const std::string& insideBytes)
{
    namespace fs = std::filesystem;
    const nlohmann::json layout = uriTable().at("layout");
    const UriLayout built{root, root / layout.at("folder").get<std::string>(),
                          root / layout.at("outside").get<std::string>()};
    fs::remove_all(root);
    fs::create_directories(built.folder);
    for (const nlohmann::json& inside : layout.at("inside")) {
        const fs::path file = root / inside.get<std::string>();
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << insideBytes;
    }
    for (const nlohmann::json& link : layout.at("links")) {
        const fs::path path = root / link.at("path").get<std::string>();
        fs::create_directories(path.parent_path());
        fs::create_symlink(built.spelledOut(link.at("target")), path);
    }
    return built;
}
