#pragma once

#include <stdexcept>
#include <string>

// A file that fails a check: the message names the element and its index.
[[noreturn]] inline void throwInvalidScene(const std::string& what)
{
    throw std::runtime_error("Invalid scene file: " + what);
}
