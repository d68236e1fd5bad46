// The paint-surface side of the database object: installs the hooks through
// which IKorvoDb.PaintXml takes a script's paint surface and makes the
// surfaces with render of an XML paint (model/KorvoDbs.h). The unit's
// start-up; the project-view hook is installed by the project-view
// objects' unit and kept here.
#pragma once

namespace korvo {

void InstallKorvoDbRenderHooks();

} // namespace korvo
