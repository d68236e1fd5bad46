// The contour description tests' rig: a net holding one object whose first
// contour is built from commands in memory, and user format settings with a
// chosen decimal separator for a scope.
#pragma once

#include "TopoTesting.h"
#include "editing/ContourInfos.h"
#include "platform/SysUtils.h"

namespace korvo::contour_test {

using namespace korvo::topo_test;

// One object "A" with one contour from commands.
class ContourRig {
public:
    explicit ContourRig(const TCommands& commands) {
        object = rig.net->AddLoadedObject("L1", "A", *MakeShapes({commands}, rig.style.Get()));
    }
    TTopoContour* Contour() const { return object->Contours().Get(0); }

    TopoRig rig;
    TTopoObject* object = nullptr;
};

inline TCommands Concat(TCommands a, const TCommands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The user's decimal separator for a scope.
class DecimalSeparatorScope {
public:
    explicit DecimalSeparatorScope(char separator) : saved_(UserFormatSettings()) {
        TFormatSettings settings = saved_;
        settings.DecimalSeparator = separator;
        SetUserFormatSettings(settings);
    }
    ~DecimalSeparatorScope() { SetUserFormatSettings(saved_); }

private:
    TFormatSettings saved_;
};

} // namespace korvo::contour_test
