// Compares a rendered image with a reference the test draws by other means.
// On a difference it writes both images and their difference (red where a
// pixel differs) as PNG files into the given folder, and says where they are.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string_view>

namespace korvo::test {

struct TImageTolerance {
    int Channel = 0;       // largest difference of one colour channel counted as equal
    int64_t Pixels = 0;    // how many pixels may still differ
};

::testing::AssertionResult ImagesMatch(const QImage& actual, const QImage& expected, TImageTolerance tolerance,
                                       const std::filesystem::path& folder, std::string_view name);

} // namespace korvo::test
