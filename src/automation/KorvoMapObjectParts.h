// Start-up of the parts of a map object for scripts (shapes, attribute data,
// topological links): their interfaces in the "Korvo" library and their
// makers installed in the map objects' batch.
#pragma once

namespace korvo {

void RegisterKorvoMapObjectPartTypes();
// The batch's part makers alone (the library untouched).
void InstallKorvoMapObjectPartMakers();

} // namespace korvo
