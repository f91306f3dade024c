/*
 * Loads the file named first on the command line with SceneLoader; an exception's message goes to
 * standard error with status 1.
 */
#include <iostream>

#include "SceneLoader.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: lumenvale-inspect FILE [--time T]...\n";
        return 1;
    }
    try {
        SceneLoader loader;
        loader.load(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
