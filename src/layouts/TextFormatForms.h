// The text format dialog of table cells (horizontal and vertical alignment
// and word wrap packed into one integer: h | v << 4 | 256 for word wrap) and
// the loader of the table editing window's action icons.
// Main thread only.
#pragma once

#include <cstdint>

#include "baseui/FormUtils.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace korvo {

class TImageList;

// "Формат текста".
class TTextFormatForm : public TExForm {
    Q_OBJECT
public:
    explicit TTextFormatForm(QWidget* parent = nullptr);

    // A nibble above 2 selects the last button, as a radio group keeps its
    // index within its items.
    void LoadFormat(int32_t format);
    // The checked buttons and box; no other bits.
    int32_t SaveFormat() const;

    QGroupBox* HorAlignment;
    QGroupBox* VerAlignment;
    QButtonGroup* HorGroup;
    QButtonGroup* VerGroup;
    QCheckBox* WordBreak;
    QPushButton* OK;
    QPushButton* Cancel;
};

// Shows the dialog modal; on OK format takes its value and true is answered.
bool EditTextFormat(int32_t& format);

// The image list from the bitmap "GRIDFIGURES_ACTION_ICONS" with 0x8080 as
// the transparent colour; false when the resource is missing.
bool LoadTableFigureActionIcons(TImageList& images);

} // namespace korvo
