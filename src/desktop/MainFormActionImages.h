// The main window's command images: the icon theme's image where the theme
// has the concept (open, print, zoom, undo, delete...), else the program's
// own glyph "KORVOMAINFORM_ACTION_IMAGES", one 16 x 16 picture per GIS
// command drawn on a strip whose colour 0x800080 is transparent; and the
// table from an action's or button's name to its image.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <string_view>

namespace korvo {

class TImageList;

inline constexpr QRgb kActionImagesMaskColor = 0x800080;

// The strip of every image, side by side, on the transparent colour.
QImage MainFormActionBitmap();
// The images cut from the strip; made once.
const TImageList& ActionImages();
// The drawn glyph's index of the action or tool button named name; -1 when
// it has none.
int ActionImageIndex(std::string_view name);
// The image of name: the theme's, else the drawn glyph; a null icon when it
// has neither.
QIcon ActionImageIcon(std::string_view name);

} // namespace korvo
