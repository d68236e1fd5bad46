// The options dialog of the desktop program.
#include "desktop/GisOptionsForms.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "base/Prefs.h"
#include "baseui/VirtualKeys.h"
#include "baseui/ZeControlUtils.h"
#include "editing/KorvoOptions.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// Shows the program's options in a tabbed dialog and carries them between the controls and a
// TKorvoOptions. EditProgramOptions creates the form, binds the options to it, loads the controls,
// runs it modally and saves after OK. The page builders, run by the constructor, create the
// controls that LoadFromOptions fills and ApplyToOptions reads back, so a new option needs a line
// in all three places. Both buttons that apply go through TryApply and write straight into the
// caller's object, so cancelling later does not take back what was applied. The monitor size
// travels apart, through MonitorSize and SetMonitorSize.
constexpr char kOptionsPlacementName[] = "KorvoOptions.Form";

QString Utf(const char* text) {
    return QString::fromUtf8(text);
}

QCheckBox* NewOptionBox(QWidget* parent, const char* caption) {
    return new QCheckBox(Utf(caption), parent);
}

// The limits are set together with the options that ask for checking them, so a caller gives only
// the numbers: the zoom factor uses 2 decimals and 1.1 to 10000, a port 0 decimals and 0 to 65535.
TFloatEdit* NewNumberEdit(QWidget* parent, int precision, double minValue, double maxValue) {
    auto* edit = new TFloatEdit(parent);
    edit->SetPrecision(precision);
    edit->SetTruncZeros(true);
    edit->SetMinValue(minValue);
    edit->SetMaxValue(maxValue);
    edit->SetOptions(FloatEditorOptions({feoCheckMinValue, feoCheckMaxValue, feoShowErrorIndicatorOnError}));
    return edit;
}

// A group box of radio buttons, one per caption, in a column.
template <size_t N>
QGroupBox* NewRadioGroup(QWidget* parent, const char* title, const std::array<const char*, N>& captions,
                         std::array<QRadioButton*, N>& buttons) {
    auto* group = new QGroupBox(Utf(title), parent);
    auto* layout = new QVBoxLayout(group);
    for (size_t i = 0; i < N; ++i) {
        // Qt makes radio buttons exclusive among siblings, so the group box as parent keeps each
        // group's choice separate from other groups on the page. The position in the array is the
        // number stored in the option, so the order of the captions must not change.
        buttons[i] = new QRadioButton(Utf(captions[i]), group);
        layout->addWidget(buttons[i]);
    }
    return group;
}

// An index outside the group falls back to the first button: with three buttons, 2 checks the last
// one and 7 checks button 0. Checking one button unchecks its siblings.
template <size_t N> void CheckRadio(std::array<QRadioButton*, N>& buttons, size_t index) {
    buttons[index < N ? index : 0]->setChecked(true);
}

// The inverse of CheckRadio: gives the position of the checked button, or 0 when none is checked,
// which is the same fallback.
template <size_t N> uint8_t CheckedRadio(const std::array<QRadioButton*, N>& buttons) {
    for (size_t i = 0; i < N; ++i)
        if (buttons[i]->isChecked()) return static_cast<uint8_t>(i);
    return 0;
}

// Rounds to the nearest whole number with halves away from zero, so 2.5 gives 3, where a plain
// cast would cut it to 2. The fields read this way have limits of at most 100000, well inside
// int32_t.
int32_t RoundedValue(const TFloatEdit& edit) {
    return static_cast<int32_t>(std::lround(edit.Value()));
}

} // namespace

TGisOptionsForm::TGisOptionsForm(QWidget* parent) : TExForm(parent) {
    setObjectName("GisOptionsForm");
    setWindowTitle(Utf("Параметры"));
    Pages = new QTabWidget(this);
    Pages->addTab(MakeViewPage(), Utf("Вид"));
    Pages->addTab(MakeEditorPage(), Utf("Редактор"));
    Pages->addTab(MakePrintPage(), Utf("Печать"));
    Pages->addTab(MakeNetworkPage(), Utf("Сеть"));
    Pages->addTab(MakeMiscPage(), Utf("Разное"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    auto* buttons = NewDialogButtons(this, OkButton, &CancelButton, "OK");
    ApplyButton = NewNamedButton(this, "ApplyButton", "Применить");
    buttons->addWidget(ApplyButton);
    layout->addLayout(buttons);
    // The modal result is set only after a successful apply, so EditProgramOptions can take mrOk
    // to mean that the options already hold the new values.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        if (TryApply()) SetModalResult(mrOk);
    });
    // The result is ignored because the dialog stays open either way.
    connect(ApplyButton, &QPushButton::clicked, this, [this] { TryApply(); });
}

QWidget* TGisOptionsForm::MakeViewPage() {
    // Created without a parent; addTab in the constructor hands the page to the tab widget, which
    // then owns it and everything placed on it. The other page builders rely on the same.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    AbortOnEscBox = NewOptionBox(page, "Прерывать рисование по \"Esc\"");
    ShowVertexesBox = NewOptionBox(page, "Показывать вершины.");
    VertexThickEdit = new QSpinBox(page);
    // The spin box clamps what it is given to this range, so a stored thickness of 15 is shown as
    // 10 and is written back as 10 at the next apply.
    VertexThickEdit->setRange(1, 10);
    ShowMouseCoordsBox = NewOptionBox(page, "Отображать координаты мыши");
    ZoomMultiplierEdit = NewNumberEdit(page, 2, 1.1, 10000);
    ZoomMultiplierEdit->SetErrorTemplateLessMin("Коэффициент масштабирования не может быть меньше \"%MINVALUE%\"");
    ShowScrollBarsBox = NewOptionBox(page, "Показывать планки прокрутки");
    AutoGeneralizationBox = NewOptionBox(page, "Упрощенное отображение вырожденных символов");
    TransparentRastersBox = NewOptionBox(page, "Прозрачные растры");
    UseGdiPlusBox = NewOptionBox(page, "Использовать GDI+");
    UseMenuBarColorBox = NewOptionBox(page, "Использовать стандартный цвет для панели инструментов");
    auto* fields = new QFormLayout;
    fields->addRow(Utf("Толщина символа вершин:"), VertexThickEdit);
    fields->addRow(Utf("Коэффициент масштабирования:"), ZoomMultiplierEdit);
    for (QWidget* box : {static_cast<QWidget*>(AbortOnEscBox), static_cast<QWidget*>(ShowVertexesBox)})
        layout->addWidget(box);
    layout->addLayout(fields);
    // The caption order defines DrawTextMode: 0 for normal, 1 for draft, 2 for no text.
    layout->addWidget(NewRadioGroup<3>(page, "Вывод текста:", {"Обычный", "Черновой", "Не выводить"},
                                       DrawTextModeButtons));
    // The draft mode cannot be picked by the user but keeps its place, so that the third button
    // still means 2. A stored 1 is still shown as checked and is read back as 1 unless another
    // button is chosen.
    DrawTextModeButtons[1]->setEnabled(false);
    // MapImageSync follows the same rule: 0 leaves changes undrawn, 1 hatches the changed area, 2
    // redraws it.
    layout->addWidget(NewRadioGroup<3>(
        page, "Отражение изменений:",
        {"Не отражать", "Заштриховывать измененную область", "Перерисовывать измененную область"},
        MapImageSyncButtons));
    for (QCheckBox* box : {ShowMouseCoordsBox, ShowScrollBarsBox, AutoGeneralizationBox, TransparentRastersBox,
                           UseGdiPlusBox, UseMenuBarColorBox})
        layout->addWidget(box);
    auto* fill = new QGroupBox(Utf("Закраска"), page);
    auto* fillLayout = new QVBoxLayout(fill);
    DisableStandardFillBox = NewOptionBox(fill, "Отключена для стандартного метода");
    DisableTextFillBox = NewOptionBox(fill, "Отключена для текстового метода");
    DisableSymbolFillBox = NewOptionBox(fill, "Отключена для символьного метода");
    for (QCheckBox* box : {DisableStandardFillBox, DisableTextFillBox, DisableSymbolFillBox})
        fillLayout->addWidget(box);
    layout->addWidget(fill);
    auto* monitor = new QGroupBox(Utf("Размеры монитора (в мм)"), page);
    auto* monitorLayout = new QFormLayout(monitor);
    // Zero has to be allowed here, because a size of 0 by 0 is what LoadFromOptions takes for the
    // default size.
    MonitorWidthEdit = NewNumberEdit(monitor, 0, 0, 100000);
    MonitorHeightEdit = NewNumberEdit(monitor, 0, 0, 100000);
    MonitorDefaultBox = NewOptionBox(monitor, "Использовать значения по умолчанию");
    monitorLayout->addRow(Utf("Ширина:"), MonitorWidthEdit);
    monitorLayout->addRow(Utf("Высота:"), MonitorHeightEdit);
    monitorLayout->addRow(MonitorDefaultBox);
    // Only the enabled state changes; the typed numbers stay in the fields and come back into use
    // when the box is cleared before applying.
    connect(MonitorDefaultBox, &QCheckBox::toggled, this, [this](bool checked) {
        MonitorWidthEdit->setEnabled(!checked);
        MonitorHeightEdit->setEnabled(!checked);
    });
    layout->addWidget(monitor);
    return page;
}

QWidget* TGisOptionsForm::MakeEditorPage() {
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    AdjustKeyEdit = new TXHotKey(page);
    SwitchKeyEdit = new TXHotKey(page);
    CompatibilityModeBox = NewOptionBox(page, "Режим совместимости");
    NavigateToGlueKeyEdit = new TXHotKey(page);
    // Six decimals allow a tolerance as fine as 0.000001, in metres according to the caption.
    GlueEpsilonEdit = NewNumberEdit(page, 6, 0, 1e9);
    AmbiguousGlueEnabledBox = NewOptionBox(page, "Включена");
    layout->addRow(Utf("Подравнивание:"), AdjustKeyEdit);
    layout->addRow(Utf("Отключение отслеживания топологии:"), SwitchKeyEdit);
    layout->addRow(CompatibilityModeBox);
    // The fields of this group were created on the page; adding them to the group's layout makes
    // the group box their parent.
    auto* glue = new QGroupBox(Utf("Неоднозначная привязка"), page);
    auto* glueLayout = new QFormLayout(glue);
    glueLayout->addRow(AmbiguousGlueEnabledBox);
    glueLayout->addRow(Utf("Подбор масштаба:"), NavigateToGlueKeyEdit);
    glueLayout->addRow(Utf("Допуск (в метрах):"), GlueEpsilonEdit);
    layout->addRow(glue);
    // The table holds the addresses of the member pointers, because the loop below both creates
    // each picker and stores it in its member. The rows appear in table order.
    const std::pair<TColorPicker**, const char*> pickers[] = {
        {&AuxiliaryColorPicker, "Цвет вспомогательных линий:"},
        {&CreatorContourColorPicker, "Цвет создаваемого контура:"},
        {&GlueColorPicker, "Цвет элемента подравнивания:"},
        {&GlueApertureColorPicker, "Цвет зоны подравнивания:"},
        {&GuideColorPicker, "Цвет направляющей:"},
    };
    for (const auto& [picker, caption] : pickers) {
        *picker = new TColorPicker(page);
        layout->addRow(Utf(caption), *picker);
    }
    MouseWheelAsZoomScaleBox = NewOptionBox(page, "Использовать колесо мыши для изменения масштаба");
    layout->addRow(MouseWheelAsZoomScaleBox);
    return page;
}

QWidget* TGisOptionsForm::MakePrintPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const char* const texts[] = {
        "Здесь Вы можете настроить способ печати заливки контуров, использующих символьный метод отображения со "
        "способом отображения - тиражировать внутри замкнутой области.",
        "Укажите способ преобразования рисунка в растр перед заливкой контура:"};
    for (const char* text : texts) {
        auto* label = new QLabel(Utf(text), page);
        // Without wrapping, each text would be one long line and its width would force the whole
        // dialog to be as wide.
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // The positions match PrintVectorFill: 0 for fully vector, 1 for the operating system, 2 for
    // the program's own functions.
    layout->addWidget(NewRadioGroup<3>(page, "Векторная заливка:",
                                       {"Не преобразовывать (полностью векторная заливка)",
                                        "Использовать функции операционной системы",
                                        "Использовать функции ГИС Korvo"},
                                       PrintFillButtons));
    PrintAlphaBlendBox = NewOptionBox(page, "Полупрозрачность средствами операционной системы");
    layout->addWidget(PrintAlphaBlendBox);
    auto* warning = new QHBoxLayout;
    auto* icon = new QLabel(page);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    auto* note = new QLabel(Utf("Данная функциональность доступна только на операционных системах Win98, Win2000 и "
                                "выше. И зависит от драйвера используемого принтера."),
                            page);
    note->setWordWrap(true);
    warning->addWidget(icon, 0, Qt::AlignTop);
    warning->addWidget(note, 1);
    layout->addLayout(warning);
    layout->addStretch();
    return page;
}

QWidget* TGisOptionsForm::MakeNetworkPage() {
    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    // 65535 is the highest port number TCP and UDP can carry, as ports are 16 bits wide.
    ServerPortEdit = NewNumberEdit(page, 0, 0, 65535);
    ClientPortMinEdit = NewNumberEdit(page, 0, 0, 65535);
    ClientPortMaxEdit = NewNumberEdit(page, 0, 0, 65535);
    layout->addRow(Utf("Порт сервера используемый по умолчанию:"), ServerPortEdit);
    layout->addRow(new QLabel(Utf("Используемый диапазон клиентских портов:"), page));
    layout->addRow(Utf("от:"), ClientPortMinEdit);
    layout->addRow(Utf("до:"), ClientPortMaxEdit);
    NetworkDefaultButton = NewNamedButton(page, "NetworkDefaultButton", "По умолчанию");
    layout->addRow(NetworkDefaultButton);
    // Only the three fields change; the options keep their old ports until the user applies, and
    // Cancel drops the defaults again.
    connect(NetworkDefaultButton, &QPushButton::clicked, this, [this] {
        ServerPortEdit->SetValue(3060);
        ClientPortMinEdit->SetValue(0);
        ClientPortMaxEdit->SetValue(0);
    });
    return page;
}

QWidget* TGisOptionsForm::MakeMiscPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* errors = new QGroupBox(Utf("Сообщения об ошибках"), page);
    auto* errorsLayout = new QVBoxLayout(errors);
    // Both buttons share one group box and so exclude each other, which lets ApplyToOptions read
    // just the first: unchecked means that errors go to the log.
    ShowErrorsButton = new QRadioButton(Utf("Показывать в диалоговом окне"), errors);
    LogErrorsButton = new QRadioButton(Utf("Записывать в журнал ошибок"), errors);
    errorsLayout->addWidget(ShowErrorsButton);
    errorsLayout->addWidget(LogErrorsButton);
    layout->addWidget(errors);
    auto* nulls = new QGroupBox(Utf("Настройка отображения Null полей:"), page);
    auto* nullsLayout = new QFormLayout(nulls);
    NullCaptionEdit = new QLineEdit(nulls);
    NullFontColorPicker = new TColorPicker(nulls);
    NullBackgroundColorPicker = new TColorPicker(nulls);
    nullsLayout->addRow(Utf("Подпись:"), NullCaptionEdit);
    nullsLayout->addRow(Utf("Цвет текста:"), NullFontColorPicker);
    nullsLayout->addRow(Utf("Цвет фона:"), NullBackgroundColorPicker);
    layout->addWidget(nulls);
    layout->addStretch();
    return page;
}

// Fills every page from options and the current monitor size, overwriting whatever the controls
// held. It does not change the options or notify their subscribers.
void TGisOptionsForm::LoadFromOptions(const TKorvoOptions& options) {
    AbortOnEscBox->setChecked(options.AbortOnEsc);
    ShowVertexesBox->setChecked(options.ShowVertexes);
    VertexThickEdit->setValue(options.VertexThick);
    CheckRadio(DrawTextModeButtons, options.DrawTextMode);
    CheckRadio(MapImageSyncButtons, options.MapImageSync);
    ShowMouseCoordsBox->setChecked(options.ShowMouseCoords);
    ZoomMultiplierEdit->SetValue(options.ZoomMultiplier);
    ShowScrollBarsBox->setChecked(options.ShowScrollBars);
    AutoGeneralizationBox->setChecked(options.AutoGeneralization);
    TransparentRastersBox->setChecked(options.TransparentRasters);
    UseGdiPlusBox->setChecked(options.UseGdiPlus);
    UseMenuBarColorBox->setChecked(options.UseMenuBarColorForToolbarsBackground);
    DisableStandardFillBox->setChecked(options.DisableStandardMethodFill);
    DisableTextFillBox->setChecked(options.DisableTextMethodFill);
    DisableSymbolFillBox->setChecked(options.DisableSymbolMethodFill);
    // The monitor size is not part of options, so it is fetched separately and does not depend on
    // which object was passed in.
    const TMonitorSize monitor = MonitorSize();
    MonitorWidthEdit->SetValue(monitor.Width);
    MonitorHeightEdit->SetValue(monitor.Height);
    // Only 0 by 0 counts as the default; a size such as 0 by 300 leaves the box unchecked and both
    // numbers editable.
    MonitorDefaultBox->setChecked(monitor.Width == 0 && monitor.Height == 0);
    // toggled fires only when the box changes state, so the fields are also set here, which keeps
    // them right when the box already had the loaded state.
    MonitorWidthEdit->setEnabled(!MonitorDefaultBox->isChecked());
    MonitorHeightEdit->setEnabled(!MonitorDefaultBox->isChecked());

    // The options keep shortcuts in another form than the hot key controls, which take key
    // sequences; ApplyToOptions converts back with KeySequenceToShortCut.
    AdjustKeyEdit->SetHotKey(ShortCutToKeySequence(options.AdjustKey));
    SwitchKeyEdit->SetHotKey(ShortCutToKeySequence(options.SwitchKey));
    CompatibilityModeBox->setChecked(options.CompatibilityMode);
    NavigateToGlueKeyEdit->SetHotKey(ShortCutToKeySequence(options.NavigateToAmbiguousGlue));
    GlueEpsilonEdit->SetValue(options.AmbiguousGlueDistanceEpsilon);
    AmbiguousGlueEnabledBox->setChecked(options.AmbiguousGlueEnabled);
    AuxiliaryColorPicker->SetColor(options.AuxiliaryColor);
    CreatorContourColorPicker->SetColor(options.CreatorContourColor);
    GlueColorPicker->SetColor(options.GlueColor);
    GlueApertureColorPicker->SetColor(options.GlueApertureColor);
    GuideColorPicker->SetColor(options.GuideColor);
    MouseWheelAsZoomScaleBox->setChecked(options.MouseWheelAsZoomScale);

    // Stored values other than 1 and 2 fall back to the fully vector fill: a 5 checks button 0,
    // and the next apply then writes 0 over it.
    const size_t fill = options.PrintVectorFill == 1 ? 1 : options.PrintVectorFill == 2 ? 2 : 0;
    CheckRadio(PrintFillButtons, fill);
    PrintAlphaBlendBox->setChecked(options.PrintUseAlphaBlend);

    ServerPortEdit->SetValue(options.ServerPort);
    ClientPortMinEdit->SetValue(options.ClientPortMin);
    ClientPortMaxEdit->SetValue(options.ClientPortMax);

    (options.ShowErrors ? ShowErrorsButton : LogErrorsButton)->setChecked(true);
    // Qt converts the text from and to UTF-8 here and in ApplyToOptions, so the std::string must
    // hold UTF-8 for the caption to survive a round trip.
    NullCaptionEdit->setText(QString::fromStdString(options.NullCaption));
    NullFontColorPicker->SetColor(options.NullFontColor);
    NullBackgroundColorPicker->SetColor(options.NullBackgroundColor);
}

void TGisOptionsForm::ApplyToOptions(TKorvoOptions& options) {
    // Has to stay ahead of the first assignment: an exception thrown further down would leave some
    // options new and others old, with subscribers not told.
    ZoomMultiplierEdit->CheckValue();
    options.AbortOnEsc = AbortOnEscBox->isChecked();
    options.ShowVertexes = ShowVertexesBox->isChecked();
    options.VertexThick = VertexThickEdit->value();
    options.DrawTextMode = CheckedRadio(DrawTextModeButtons);
    options.MapImageSync = CheckedRadio(MapImageSyncButtons);
    options.ShowMouseCoords = ShowMouseCoordsBox->isChecked();
    options.ZoomMultiplier = ZoomMultiplierEdit->Value();
    options.ShowScrollBars = ShowScrollBarsBox->isChecked();
    options.AutoGeneralization = AutoGeneralizationBox->isChecked();
    options.TransparentRasters = TransparentRastersBox->isChecked();
    options.UseGdiPlus = UseGdiPlusBox->isChecked();
    options.UseMenuBarColorForToolbarsBackground = UseMenuBarColorBox->isChecked();
    options.DisableStandardMethodFill = DisableStandardFillBox->isChecked();
    options.DisableTextMethodFill = DisableTextFillBox->isChecked();
    options.DisableSymbolMethodFill = DisableSymbolFillBox->isChecked();
    // When checked, the default box wins and the two fields are not read. When it is clear and
    // both fields hold 0, a size of 0 by 0 is passed on, which LoadFromOptions would show as the
    // default box being checked.
    if (MonitorDefaultBox->isChecked())
        SetMonitorSize({});
    else
        SetMonitorSize({RoundedValue(*MonitorWidthEdit), RoundedValue(*MonitorHeightEdit)});

    options.AdjustKey = KeySequenceToShortCut(AdjustKeyEdit->HotKey());
    options.SwitchKey = KeySequenceToShortCut(SwitchKeyEdit->HotKey());
    options.CompatibilityMode = CompatibilityModeBox->isChecked();
    options.NavigateToAmbiguousGlue = KeySequenceToShortCut(NavigateToGlueKeyEdit->HotKey());
    options.AmbiguousGlueDistanceEpsilon = GlueEpsilonEdit->Value();
    options.AmbiguousGlueEnabled = AmbiguousGlueEnabledBox->isChecked();
    options.AuxiliaryColor = AuxiliaryColorPicker->Color();
    options.CreatorContourColor = CreatorContourColorPicker->Color();
    options.GlueColor = GlueColorPicker->Color();
    options.GlueApertureColor = GlueApertureColorPicker->Color();
    options.GuideColor = GuideColorPicker->Color();
    options.MouseWheelAsZoomScale = MouseWheelAsZoomScaleBox->isChecked();

    options.PrintVectorFill = CheckedRadio(PrintFillButtons);
    options.PrintUseAlphaBlend = PrintAlphaBlendBox->isChecked();

    // The port fields hold floating-point values, so they are rounded to whole numbers here
    // instead of being cut off.
    options.ServerPort = RoundedValue(*ServerPortEdit);
    options.ClientPortMin = RoundedValue(*ClientPortMinEdit);
    options.ClientPortMax = RoundedValue(*ClientPortMaxEdit);

    options.ShowErrors = ShowErrorsButton->isChecked();
    options.NullCaption = NullCaptionEdit->text().toStdString();
    options.NullFontColor = NullFontColorPicker->Color();
    options.NullBackgroundColor = NullBackgroundColorPicker->Color();
    // Kept last so that subscribers find the complete new set, the monitor size included. It is
    // sent at every apply, even if no value differs, so pressing Apply and then OK notifies twice.
    NotifyOptionsClients(options.NotifyList(), options, kocChanged);
}

bool TGisOptionsForm::TryApply() {
    // With no options bound there is nothing to apply, and this counts as success, so OK can still
    // close the dialog.
    if (!options_) return true;
    // This runs from button signals, and Qt does not support exceptions passing through its event
    // loop, so standard exceptions have to be turned into a message and a false result here.
    try {
        ApplyToOptions(*options_);
        return true;
    } catch (const std::exception& error) {
        ShowFormError(error);
        return false;
    }
}

bool EditProgramOptions(TKorvoOptions& options, TPrefs* prefs) {
    // The form has an owner window but is still deleted on return by the unique_ptr; a destroyed
    // QObject removes itself from its parent, so it is not deleted twice.
    const auto form = std::make_unique<TGisOptionsForm>(DefaultOwnerWnd());
    // Needed before ShowModal: without it TryApply would report success and change nothing. The
    // form keeps the pointer, so options must outlive it.
    form->SetOptions(&options);
    // Without prefs the stored placement is not read, and the form opens where it would by
    // default.
    if (prefs)
        SetFormPositionFromStr(form.get(), prefs->ReadString(psUser, "NOID", kOptionsPlacementName, ""), true);
    form->Pages->setCurrentIndex(0);
    form->LoadFromOptions(options);
    const bool ok = form->ShowModal() == mrOk;
    // By now TryApply has already written the controls into options, so this saves the new values.
    // Values applied with the Apply button and followed by Cancel stay in options but are not
    // saved here.
    if (ok) options.SaveToConfig(prefs);
    // The placement is kept after Cancel as well as after OK, since moving the window is
    // independent of accepting the options.
    if (prefs) prefs->WriteString(psUser, "NOID", kOptionsPlacementName, FormPlacementToStr(form.get()));
    return ok;
}

} // namespace korvo
