// The options dialog "Параметры": five pages over the desktop program's
// options. "Применить" and "OK" validate the zoom factor and copy every
// control into the options (kind 2 to the subscribers); OK also saves them.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <array>

#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "baseui/XHotKeys.h"

namespace korvo {

class TKorvoOptions;
class TPrefs;

class TGisOptionsForm : public TExForm {
    Q_OBJECT
public:
    explicit TGisOptionsForm(QWidget* parent = nullptr);

    QTabWidget* Pages;
    // ---- "Вид"
    QCheckBox* AbortOnEscBox;
    QCheckBox* ShowVertexesBox;
    QSpinBox* VertexThickEdit;
    std::array<QRadioButton*, 3> DrawTextModeButtons{};
    std::array<QRadioButton*, 3> MapImageSyncButtons{};
    QCheckBox* ShowMouseCoordsBox;
    TFloatEdit* ZoomMultiplierEdit;
    QCheckBox* ShowScrollBarsBox;
    QCheckBox* AutoGeneralizationBox;
    QCheckBox* TransparentRastersBox;
    QCheckBox* UseGdiPlusBox;
    QCheckBox* UseMenuBarColorBox;
    QCheckBox* DisableStandardFillBox;
    QCheckBox* DisableTextFillBox;
    QCheckBox* DisableSymbolFillBox;
    QCheckBox* MonitorDefaultBox;
    TFloatEdit* MonitorWidthEdit;
    TFloatEdit* MonitorHeightEdit;
    // ---- "Редактор"
    TXHotKey* AdjustKeyEdit;
    TXHotKey* SwitchKeyEdit;
    QCheckBox* CompatibilityModeBox;
    TXHotKey* NavigateToGlueKeyEdit;
    TFloatEdit* GlueEpsilonEdit;
    QCheckBox* AmbiguousGlueEnabledBox;
    TColorPicker* AuxiliaryColorPicker;
    TColorPicker* CreatorContourColorPicker;
    TColorPicker* GlueColorPicker;
    TColorPicker* GlueApertureColorPicker;
    TColorPicker* GuideColorPicker;
    QCheckBox* MouseWheelAsZoomScaleBox;
    // ---- "Печать"
    std::array<QRadioButton*, 3> PrintFillButtons{}; // fully vector, operating system, own functions
    QCheckBox* PrintAlphaBlendBox;
    // ---- "Сеть"
    TFloatEdit* ServerPortEdit;
    TFloatEdit* ClientPortMinEdit;
    TFloatEdit* ClientPortMaxEdit;
    QPushButton* NetworkDefaultButton;
    // ---- "Разное"
    QRadioButton* ShowErrorsButton;
    QRadioButton* LogErrorsButton;
    QLineEdit* NullCaptionEdit;
    TColorPicker* NullFontColorPicker;
    TColorPicker* NullBackgroundColorPicker;
    // ---- buttons
    QPushButton* OkButton;
    QPushButton* CancelButton;
    QPushButton* ApplyButton;

    void LoadFromOptions(const TKorvoOptions& options);
    // Raises the zoom field's error and applies nothing when it is invalid.
    void ApplyToOptions(TKorvoOptions& options);
    // What "Применить" and "OK" apply to.
    void SetOptions(TKorvoOptions* options) noexcept { options_ = options; }

private:
    QWidget* MakeViewPage();
    QWidget* MakeEditorPage();
    QWidget* MakePrintPage();
    QWidget* MakeNetworkPage();
    QWidget* MakeMiscPage();
    // Applies; an error is shown and keeps the dialog open. True when applied.
    bool TryApply();

    TKorvoOptions* options_ = nullptr;
};

// Shows the dialog over options; true when it was closed with OK (then the
// options are saved through prefs, which may be nil).
bool EditProgramOptions(TKorvoOptions& options, TPrefs* prefs);

} // namespace korvo
