#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A fresh folder per test under the target's LUMENVALE_SCRATCH_DIR, named after the suite and
// the test, and removed afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir =
            std::filesystem::path(LUMENVALE_SCRATCH_DIR) / (std::string(test->test_suite_name()) + "." + test->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};
