// Precompiled for every target that talks to Vulkan: Vulkan-Hpp is most of their compile time.
#pragma once
#include "VulkanCompat.h"
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
