#pragma once

#include "VulkanContext.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One hidden window and one context shared by a test suite: device creation on a software
// rasterizer is too slow to repeat per test.
class GpuTest : public testing::Test {
protected:
    static void SetUpTestSuite() { openWindow(1920, 1080); }

    // A suite whose tests draw to the window's swapchain opens a window of its own size.
    static void openWindow(int width, int height)
    {
        ASSERT_TRUE(glfwInit()) << "no display; GPU tests run under Xvfb";
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(width, height, "Lumenvale test", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        context = std::make_unique<VulkanContext>(window);
    }

    static void TearDownTestSuite()
    {
        if (context) context->getDevice().waitIdle();
        context.reset();
        if (window) glfwDestroyWindow(window);
        window = nullptr;
        glfwTerminate();
    }

    void SetUp() override
    {
        if (!context) GTEST_SKIP() << "context creation failed in suite set-up";
    }

    static inline GLFWwindow* window = nullptr;
    static inline std::unique_ptr<VulkanContext> context;
};

// A compiled SPIR-V file, as 32-bit words.
inline std::vector<uint32_t> readSpirv(const char* path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error(std::string("cannot open ") + path);
    std::vector<uint32_t> code(static_cast<size_t>(file.tellg()) / 4);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(code.data()), static_cast<std::streamsize>(code.size() * 4));
    return code;
}

#ifdef LUMENVALE_RUN_DIR
// The renderer, the overlay, the environment prefilter and the deformation pass open their
// shaders relative to the working directory, as the program does: a scope run from there.
struct RunDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    RunDirectory() { std::filesystem::current_path(LUMENVALE_RUN_DIR); }
    ~RunDirectory() { std::filesystem::current_path(previous); }
};
#endif
