// Start-up of the parts of a map object for scripts; see the header.
#include "scripting/KorvoMapObjectParts.h"

#include "base/ApplicationTypeLibs.h"
#include "scripting/KorvoMapObjectsImpl.h"
#include "scripting/KorvoSemDataImpl.h"
#include "scripting/KorvoShapesImpl.h"
#include "scripting/KorvoTopoLinksImpl.h"

namespace korvo {

void InstallKorvoMapObjectPartMakers() {
    SetMapObjectPartMakers({&MakeMasterShapes, &MakeMasterSemData, &MakeMasterTopoLinks});
}

void RegisterKorvoMapObjectPartTypes() {
    AddApplicationTypes(&KorvoShapeTypes);
    AddApplicationTypes(&KorvoSemDataTypes);
    AddApplicationTypes(&KorvoTopoLinkTypes);
    InstallKorvoMapObjectPartMakers();
}

} // namespace korvo
