// Every test of the desktop program's windows may make a main window: the
// types it needs are in the "Korvo" library before the first test runs.
#include <gtest/gtest.h>

#include "support/MainFormTypes.h"

namespace korvo::test {
namespace {

class TDesktopTypesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { RegisterMainFormTypes(); }
};

[[maybe_unused]] ::testing::Environment* const kDesktopTypes =
    ::testing::AddGlobalTestEnvironment(new TDesktopTypesEnvironment);

} // namespace
} // namespace korvo::test
