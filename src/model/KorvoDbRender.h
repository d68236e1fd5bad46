// The paint-surface side of the database object: installs the hooks through
// which IKorvoDb.PaintXml takes a script's paint surface and makes the
// surfaces with render of an XML paint (model/KorvoDbs.h). The unit's
// start-up; project-view objects are not offered yet, so GetProjectView
// stays refused until their unit installs its hook.
#pragma once

namespace korvo {

void InstallKorvoDbRenderHooks();

} // namespace korvo
