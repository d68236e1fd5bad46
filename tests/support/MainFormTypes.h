// The automation types a main window needs in the program's "Korvo" library
// before it is made (the program's unit start-up adds them): its application
// object, the event source it binds to the database, and the paint surfaces
// the map window's script editors paint through.
#pragma once

#include "automation/KorvoApplicationImpl.h"
#include "render/PaintSurfaces.h"
#include "scripting/KorvoEvents.h"

namespace korvo::test {

inline void RegisterMainFormTypes() {
    RegisterPaintSurfaceTypes();
    RegisterKorvoEventTypes();
    RegisterKorvoApplicationTypes();
}

} // namespace korvo::test
