// Standard images (open, save, print, zoom, undo, delete, find, user...)
// from the freedesktop icon theme that the program's dependencies install
// (Debian's breeze-icon-theme). The theme is looked up in the system's icon
// folders, so the images show without a desktop session too.
#pragma once

#include <QIcon>

namespace korvo {

inline constexpr const char* KorvoIconTheme = "breeze";

// The theme's image called name (a freedesktop icon name); a null icon when
// the theme is not installed or has no such image.
QIcon ThemeIcon(const char* name);

} // namespace korvo
