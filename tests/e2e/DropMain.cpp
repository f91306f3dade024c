// The viewer with files dropped on it from inside the loop, as the window's drop handler does:
// a good file replaces the scene, a missing and a truncated one leave it as it is. Then ten
// more swaps, with the process's memory printed after the first swap and after the last.
// usage: lumenvale_drop IMPORTER GOOD MISSING TRUNCATED
#include "Application.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

constexpr uint64_t FIRST_DROP_FRAME = 3;
constexpr int EXTRA_SWAPS = 10;

char** files = nullptr; // GOOD MISSING TRUNCATED
double firstSwapMiB = 0.0;

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void expect(bool condition, const std::string& what)
{
    if (!condition) throw std::runtime_error(what);
}

void dropFiles(Application& app, uint64_t frame)
{
    const std::string good = files[0];
    if (frame < FIRST_DROP_FRAME || frame > FIRST_DROP_FRAME + 2 + EXTRA_SWAPS) return;
    const uint64_t step = frame - FIRST_DROP_FRAME;
    if (step == 0) {
        expect(app.openFile(good), "the good file was refused");
        expect(app.scenePath() == good, "the good file did not replace the scene");
        firstSwapMiB = residentMiB();
    } else if (step <= 2) {
        expect(!app.openFile(files[step]), std::string("opened ") + files[step]);
        expect(app.scenePath() == good, std::string("the scene changed on ") + files[step]);
    } else {
        expect(app.openFile(good), "a later swap was refused");
        if (step == 2 + EXTRA_SWAPS) {
            const double last = residentMiB();
            std::printf("Memory after the first swap: %.1f MiB, after %d more: %.1f MiB (%+.1f%%)\n", firstSwapMiB,
                        EXTRA_SWAPS, last, 100.0 * (last / firstSwapMiB - 1.0));
            expect(last <= firstSwapMiB * 1.1, "the swaps kept more than 10% of memory");
            std::cout << "Drops checked" << std::endl;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: lumenvale_drop IMPORTER GOOD MISSING TRUNCATED\n";
        return 2;
    }
    files = argv + 2;
    try {
        Application app(nullptr, dropFiles);
        app.setImporter(argv[1]);
        app.run();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return -1;
    }
    return 0;
}
