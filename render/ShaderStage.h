#pragma once

#include "VulkanCompat.h"

#include <string>
#include <vector>

// The whole file as bytes; throws "failed to open file: <path>" when it cannot be opened.
std::vector<char> readFile(const std::string& path);

// One loaded SPIR-V stage with its create info (entry point "main"). The info refers to
// the module, so the stage must outlive every pipeline creation that uses it.
struct ShaderStage {
    vk::raii::ShaderModule module = nullptr;
    vk::PipelineShaderStageCreateInfo stageInfo;
};

ShaderStage createShaderStage(const vk::raii::Device& device, vk::ShaderStageFlagBits stage, const std::string& path);
