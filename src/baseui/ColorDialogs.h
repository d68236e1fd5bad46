// The standard colour dialog as the program's windows use it: a start colour
// and sixteen custom colours kept as the lines "ColorA" .. "ColorP" = six
// hexadecimal digits of the colour value (0xBBGGRR), shown in a Qt colour
// dialog. Lines that are missing or not hexadecimal leave that custom colour
// as the dialog had it. Main thread only.
#pragma once

#include <QWidget>

#include "platform/Lists.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

constexpr int kCustomColorCount = 16;

class TColorDialog {
public:
    TColor Color() const noexcept { return color_; }
    void SetColor(TColor color) { color_ = color; }
    TStringList& CustomColors() noexcept { return customColors_; }
    const TStringList& CustomColors() const noexcept { return customColors_; }

    // Runs the dialog modal over owner, starting from Color and the custom
    // colours. True when the user accepts: Color is the chosen colour and
    // CustomColors holds all sixteen custom colours as the dialog left them.
    bool Execute(QWidget* owner);

private:
    TColor color_ = clBlack;
    TStringList customColors_;
};

// "ColorA" .. "ColorP" for 0 .. 15.
std::string CustomColorName(int index);
// The line value of a colour: six upper-case hexadecimal digits of its RGB value.
std::string CustomColorValue(TColor color);

} // namespace korvo
