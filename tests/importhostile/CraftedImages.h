#pragma once

#include <cstdint>
#include <string>

// A well-formed 8-bit RGBA PNG whose header claims width x height but whose image data holds
// only `rows` scanlines of zeros: a few hundred bytes that promise gigabytes.
std::string craftedPng(uint32_t width, uint32_t height, uint32_t rows);
