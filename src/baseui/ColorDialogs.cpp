// The colour dialog over QColorDialog (see the header). Qt keeps one set of
// custom colours for the program; each run loads it from the dialog's lines
// and gives it back to them when the user accepts.
#include "baseui/ColorDialogs.h"

#include <QColorDialog>

#include "baseui/GraphicComponents.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

TColor DialogColorOf(const QColor& color) {
    return RGB(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

// Six hexadecimal digits; false for anything else.
bool ParseCustomColorValue(std::string_view text, TColor& color) {
    if (text.empty() || text.size() > 6) return false;
    TColor value = 0;
    for (char c : text) {
        const int digit = HexCharValue(c);
        if (digit < 0) return false;
        value = value << 4 | TColor(digit);
    }
    color = value;
    return true;
}

} // namespace

std::string CustomColorName(int index) {
    return std::string("Color") + char('A' + index);
}

std::string CustomColorValue(TColor color) {
    return IntToHex(ColorToRGB(color), 6);
}

bool TColorDialog::Execute(QWidget* owner) {
    for (int i = 0; i < kCustomColorCount; ++i) {
        TColor color;
        if (ParseCustomColorValue(customColors_.Values(CustomColorName(i)), color))
            QColorDialog::setCustomColor(i, QColorOf(color));
    }
    QColorDialog dialog(QColorOf(color_), owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    color_ = DialogColorOf(dialog.currentColor());
    for (int i = 0; i < kCustomColorCount; ++i)
        customColors_.SetValue(CustomColorName(i),
                               CustomColorValue(DialogColorOf(QColorDialog::customColor(i))));
    return true;
}

} // namespace korvo
