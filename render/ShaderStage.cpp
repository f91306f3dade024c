/*
 * Loads a SPIR-V file and wraps it as a shader module with the create info a pipeline needs.
 */
#include "ShaderStage.h"

#include <fstream>
#include <stdexcept>

std::vector<char> readFile(const std::string& path)
{
    // Opening at the end makes tellg give the file size, hence the seek back before reading.
    std::ifstream file(path, std::ios::ate | std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error("failed to open file: " + path);
    }
    std::vector<char> bytes(static_cast<size_t>(file.tellg()));
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

ShaderStage createShaderStage(const vk::raii::Device& device, vk::ShaderStageFlagBits stage, const std::string& path)
{
    const std::vector<char> code = readFile(path);
    ShaderStage shader;
    // std::vector's allocation is aligned for 32-bit words, as SPIR-V needs.
    shader.module = vk::raii::ShaderModule(
        device, vk::ShaderModuleCreateInfo({}, code.size(), reinterpret_cast<const uint32_t*>(code.data())));
    // Holds the raw module handle, which stays the same when the owning struct is moved to the
    // caller.
    shader.stageInfo = vk::PipelineShaderStageCreateInfo({}, stage, *shader.module, "main");
    return shader;
}
