// Start-up of the parts of a map object for scripts; see the header.
#include "automation/KorvoMapObjectParts.h"

#include "automation/KorvoMapObjectsImpl.h"
#include "automation/KorvoSemDataImpl.h"
#include "automation/KorvoShapesImpl.h"
#include "automation/KorvoTopoLinksImpl.h"
#include "base/ApplicationTypeLibs.h"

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
