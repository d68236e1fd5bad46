// The program's type library loaded once for the tests of the drawing
// automation objects, with its registration written to a temporary
// configuration folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "platform/Com.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"
#include "support/LateBoundCalls.h"
#include "support/TestSupport.h"

namespace korvo::test {

// Registers the drawing automation types and loads the library while the
// registry file lives in a temporary folder.
class TAutomationLibrary {
public:
    TAutomationLibrary() : configHome_("XDG_CONFIG_HOME", config_.Path().string()) {
        RegisterContourTypes();
        RegisterPaintSurfaceTypes();
        Library = GetApplicationTypeLib();
    }
    ComPtr<ITypeLib> Library;

private:
    TempDir config_;
    ScopedEnv configHome_;
};

// A suite whose tests share the loaded library.
class AutomationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<TAutomationLibrary>(); }
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<TAutomationLibrary> library_;
};

// The corners of a square, counter-clockwise from (x, y).
inline std::vector<Geomet::TDPoint> Square(double x, double y, double side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

} // namespace korvo::test
