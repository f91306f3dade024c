#pragma once

#include <functional>

// Test hook: when set, called inside the guarded allocation of every buffer and image, just
// before the memory is allocated, so a test can raise vk::OutOfDeviceMemoryError on a driver
// that would otherwise satisfy the request. Never set in the program.
inline std::function<void()> allocationFaultHook;
