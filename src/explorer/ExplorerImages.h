// The explorer's pictures: the tree images "SYSOBJECTS_ICONS" (area,
// project, raster map, vector map, layer, attribute table, style, the three
// painters, reference book, relations) drawn in the program's glyph style
// (the attribute table is the icon theme's table when it has one), and the
// images of the explorer window's commands.
#pragma once

#include <QIcon>
#include <QImage>

#include <string_view>

#include "baseui/ImageLists.h"

namespace korvo {

// The tree images side by side, on a transparent background.
QImage ExplorerIconStrip();
// The images cut from the strip; made once.
const TImageList& ExplorerTreeImages();
// The image of the explorer's action named name: the theme's for the
// standard commands, the tree image of what the command creates otherwise;
// a null icon for a name it does not know.
QIcon ExplorerActionIcon(std::string_view name);

} // namespace korvo
