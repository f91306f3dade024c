#pragma once

#include "VulkanCompat.h"
#include "constants.h"

#include <array>
#include <utility>

template <typename T>
using PerFrame = std::array<T, MAX_FRAMES_IN_FLIGHT>;

// One empty handle per slot: the owning wrappers have no default constructor.
template <typename T>
PerFrame<T> emptyPerFrame()
{
    return []<size_t... Slot>(std::index_sequence<Slot...>) { return PerFrame<T>{((void)Slot, T(nullptr))...}; }
    (std::make_index_sequence<MAX_FRAMES_IN_FLIGHT>{});
}
static_assert(MAX_FRAMES_IN_FLIGHT == 2, "two frame slots: the per-slot lists and pool sizes count on it");
