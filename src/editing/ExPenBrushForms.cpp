// The outline and fill dialogs (see the header).
#include "editing/ExPenBrushForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "baseui/ColorDialogs.h"
#include "editing/StdPropForms.h"
#include "geometry/GeometTexts.h"

namespace korvo {

namespace {

// Builds and runs the two modal dialogs that edit a pen and a brush record. The style grid of each
// dialog also serves as its store: it holds the style and colours being edited, and palettes and
// buttons write into it. After a change the handlers call UpdateControls, which reads the grid
// back and sets the palettes and the enabled state of the control groups from it. The pen's width
// and scale are the exception, living in their edits until SavePen reads them.
constexpr int kPaletteColumns = 8;

// A 16-colour palette in two rows and its one-cell companion beside it.
TPalettePair NewPalettePair(QWidget* panel, const char* name) {
    // Both palettes get the panel as parent, and the pair is just two pointers, so UpdateControls
    // can build a temporary one from the form's members whenever it needs ShowColor.
    TPalettePair pair{new TColorPalette(panel), new TColorPalette(panel)};
    pair.Palette->setObjectName(name);
    pair.Palette->SetColCount(kPaletteColumns);
    // Eight columns of 20 pixels make 160 across, and 40 pixels of height leave 20 for each of the
    // two rows.
    pair.Palette->setFixedSize(kPaletteColumns * 20, 40);
    pair.Other->setObjectName(QString(name) + "Other");
    pair.Other->SetColorCount(1);
    pair.Other->setFixedSize(24, 24);
    return pair;
}

QPushButton* NewOtherColorButton(QWidget* parent) {
    return new QPushButton(QString::fromUtf8("Другой..."), parent);
}

} // namespace

// IndexOfColor answers with a negative index for a colour the palette lacks, and that sign alone
// decides which of the two palettes carries the selection.
void TPalettePair::ShowColor(TColor color) const {
    const int index = Palette->IndexOfColor(color);
    if (index >= 0) {
        Palette->SetSelectedIndex(index);
        Other->setVisible(false);
        return;
    }
    Palette->ClearSelection();
    // Cell 0 is the sole cell of Other, so it is recoloured and selected before the palette is
    // made visible.
    Other->SetPaletteColor(0, color);
    Other->SetSelectedIndex(0);
    Other->update();
    Other->setVisible(true);
}

// Leaves chosen unwritten on cancel, so a caller must test the result before it reads the colour.
bool PickOtherColor(QWidget* owner, TColor start, TColor& chosen) {
    TColorDialog dialog;
    // Listeners hear of the dialog before it gets its start colour and again after acceptance,
    // before the colour is read; a cancel sends no second notice.
    GetColorDialogNotifyList().Notify(kColorDialogShowing, &dialog);
    dialog.SetColor(start);
    if (!dialog.Execute(owner)) return false;
    GetColorDialogNotifyList().Notify(kColorDialogAccepted, &dialog);
    chosen = dialog.Color();
    return true;
}

// ---- Outline dialog ----------------------------------------------------------------------

TExPenPropertiesForm::TExPenPropertiesForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Свойства окантовки"));
    PenStyle = new TPenStyleGrid(this);
    PenStyle->setObjectName("PenStyle");
    PenStyle->SetColCount(3);
    // expandedTo takes the larger value in each direction, so a hint of 150 by 90 would give 180
    // by 90.
    PenStyle->setFixedSize(PenStyle->minimumSizeHint().expandedTo(QSize(180, 60)));
    PenColorPanel = new QWidget(this);
    const TPalettePair pair = NewPalettePair(PenColorPanel, "PenPalette");
    PenPalette = pair.Palette;
    PenOtherColor = pair.Other;
    SelectPenOtherColor = NewOtherColorButton(PenColorPanel);
    PenWidthLabel = new QLabel(QString::fromUtf8("Ширина в мм.:"), this);
    PenWidth = new TFloatEdit(this);
    PenWidth->setObjectName("PenWidth");
    PenZoomScaleLabel1 = new QLabel(QString::fromUtf8("Для масштаба:"), this);
    PenZoomScaleLabel2 = new QLabel(QString::fromUtf8("1:"), this);
    PenZoomScale = new TFloatEdit(this);
    PenZoomScale->setObjectName("PenZoomScale");
    PenZoomScale->SetTruncZeros(true);
    Ok = new QPushButton(QString::fromUtf8("ОК"), this);
    Cancel = new QPushButton(QString::fromUtf8("Отмена"), this);

    auto* colorRow = new QHBoxLayout(PenColorPanel);
    colorRow->addWidget(PenPalette);
    colorRow->addWidget(SelectPenOtherColor);
    colorRow->addWidget(PenOtherColor);
    auto* sizes = new QGridLayout();
    sizes->addWidget(PenWidthLabel, 0, 0);
    sizes->addWidget(PenWidth, 0, 1, 1, 2);
    sizes->addWidget(PenZoomScaleLabel1, 1, 0);
    sizes->addWidget(PenZoomScaleLabel2, 1, 1);
    sizes->addWidget(PenZoomScale, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PenStyle);
    layout->addWidget(PenColorPanel);
    layout->addLayout(sizes);
    AddModalButtons(*this, *layout, Ok, Cancel);

    ColorGroup.AddControls({PenPalette, SelectPenOtherColor, PenOtherColor});
    WidthGroup.AddControls({PenWidthLabel, PenWidth, PenZoomScaleLabel1, PenZoomScaleLabel2, PenZoomScale});
    // The scale controls sit in two groups on purpose: WidthGroup enables and disables them
    // together with the width, while ScaleGroup shows or hides them for LoadPen.
    ScaleGroup.AddControls({PenZoomScale, PenZoomScaleLabel1, PenZoomScaleLabel2});

    // The handlers are attached last because UpdateControls uses the palettes and the groups,
    // which must be complete by then.
    PenStyle->SetOnChanged([this](QObject*) { UpdateControls(); });
    PenPalette->SetOnChanged([this](QObject*) { PenPaletteChanged(PenPalette); });
    QObject::connect(SelectPenOtherColor, &QPushButton::clicked, this, [this] { SelectPenOtherColorClick(); });
}

// Fills the grid and the edits first and calls UpdateControls last, since that derives the
// palettes and enabled states from the grid. The scale text is set even with hideScale, because
// SavePen reads the edit whether it is visible or not.
void TExPenPropertiesForm::LoadPen(const TPenInfo& pen, bool hideScale) {
    PenStyle->SetPenStyle(static_cast<TPenStyle>(pen.Style));
    PenStyle->SetLineColor(pen.Color);
    PenWidth->SetValue(pen.Width);
    PenZoomScale->setText(QString::fromStdString(Geomet::ScaleToStr(pen.ForZoomScale)));
    ScaleGroup.SetVisible(!hideScale);
    UpdateControls();
}

// The pen mode is not carried over from the loaded record: the result has kPenModeCopy whatever
// was loaded. Width and scale are read even while WidthGroup is disabled, so a change of style
// does not lose them.
TPenInfo TExPenPropertiesForm::SavePen() const {
    return MakePenInfo(static_cast<uint8_t>(PenStyle->GetPenStyle()), PenStyle->LineColor(), kPenModeCopy,
                       PenWidth->Value(), DenominatorStrToScale(PenZoomScale->text().toStdString()));
}

void TExPenPropertiesForm::UpdateControls() {
    TPalettePair{PenPalette, PenOtherColor}.ShowColor(PenStyle->LineColor());
    // With no style selected the form behaves as for a solid line, which leaves colour, width and
    // scale all enabled.
    const TPenStyle style = PenStyle->NothingSelected() ? TPenStyle::psSolid : PenStyle->GetPenStyle();
    ColorGroup.SetEnabled(style != TPenStyle::psClear);
    // For the other styles the width and scale are disabled but keep their text.
    WidthGroup.SetEnabled(style == TPenStyle::psSolid || style == TPenStyle::psInsideFrame);
}

void TExPenPropertiesForm::PenPaletteChanged(TColorPalette* palette) {
    // An empty selection carries no colour; returning here keeps the grid's colour, which may be
    // one from outside the palette.
    if (palette->NothingSelected()) return;
    PenStyle->SetLineColor(palette->GetSelectedColor());
    UpdateControls();
}

void TExPenPropertiesForm::SelectPenOtherColorClick() {
    TColor chosen;
    if (!PickOtherColor(this, PenStyle->LineColor(), chosen)) return;
    PenStyle->SetLineColor(chosen);
    // The picked colour may happen to be in the palette, in which case ShowColor selects it there
    // and hides the extra cell.
    UpdateControls();
}

// The edits are read after the dialog has closed. If SavePen throws on a bad number, the exception
// goes to the caller and pen still has its old value.
bool EditExPenProperties(TPenInfo& pen, bool hideScale) {
    TExPenPropertiesForm form(DefaultOwnerWnd());
    form.LoadPen(pen, hideScale);
    if (form.ShowModal() != mrOk) return false;
    pen = form.SavePen();
    return true;
}

// ---- Fill dialog ---------------------------------------------------------------------------

TExBrushPropertiesForm::TExBrushPropertiesForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Свойства закраски"));
    BrushStyle = new TBrushStyleGrid(this);
    BrushStyle->setObjectName("BrushStyle");
    BrushStyle->SetColCount(4);
    BrushStyle->setFixedSize(200, 80);

    // The pointers come in by reference, so one routine creates the row and fills the form's
    // members for both the background and the hatch colour.
    const auto colorPanel = [this](const char* caption, const char* name, QWidget*& panel, QLabel*& label,
                                   TColorPalette*& palette, QPushButton*& select, TColorPalette*& other) {
        panel = new QWidget(this);
        label = new QLabel(QString::fromUtf8(caption), panel);
        const TPalettePair pair = NewPalettePair(panel, name);
        palette = pair.Palette;
        other = pair.Other;
        select = NewOtherColorButton(panel);
        auto* row = new QHBoxLayout(panel);
        row->addWidget(label);
        row->addWidget(palette);
        row->addWidget(select);
        row->addWidget(other);
    };
    colorPanel("Фон:", "BackPalette", BackColorPanel, BackColorLabel, BackPalette, SelectBackOtherColor,
               BackOtherColor);
    colorPanel("Штрихи:", "HatchPalette", HatchColorPanel, HatchColorLabel, HatchPalette, SelectHatchOtherColor,
               HatchOtherColor);

    Label5 = new QLabel(QString::fromUtf8("Фон закраски:"), this);
    Transparency = new QComboBox(this);
    Transparency->setObjectName("Transparency");
    // An item's position is the value kept in the brush: 0 is solid, 1 transparent, 2 is 90 % and
    // so on to 6 for half-transparent and 10 for 10 %. Reordering or inserting items would change
    // what stored brushes mean, and UpdateControls also tests for the value 1.
    for (const char* item : {"Сплошной", "Прозрачный", "90 % прозрачности", "80 % прозрачности",
                             "70 % прозрачности", "60 % прозрачности", "Полупрозрачный", "40 % прозрачности",
                             "30 % прозрачности", "20 % прозрачности", "10 % прозрачности"})
        Transparency->addItem(QString::fromUtf8(item));
    Ok = new QPushButton(QString::fromUtf8("ОК"), this);
    Cancel = new QPushButton(QString::fromUtf8("Отмена"), this);

    auto* transparencyRow = new QHBoxLayout();
    transparencyRow->addWidget(Label5);
    transparencyRow->addWidget(Transparency);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BrushStyle);
    layout->addWidget(BackColorPanel);
    layout->addWidget(HatchColorPanel);
    layout->addLayout(transparencyRow);
    AddModalButtons(*this, *layout, Ok, Cancel);

    BackGroup.AddControls({BackColorLabel, BackPalette, SelectBackOtherColor, BackOtherColor});
    HatchGroup.AddControls({HatchColorLabel, HatchPalette, SelectHatchOtherColor, HatchOtherColor});

    BrushStyle->SetOnChanged([this](QObject*) { UpdateControls(); });
    BackPalette->SetOnChanged([this](QObject*) { PaletteChanged(BackPalette, true); });
    HatchPalette->SetOnChanged([this](QObject*) { PaletteChanged(HatchPalette, false); });
    QObject::connect(SelectBackOtherColor, &QPushButton::clicked, this, [this] { SelectOtherColorClick(true); });
    QObject::connect(SelectHatchOtherColor, &QPushButton::clicked, this, [this] { SelectOtherColorClick(false); });
    // Qt sends activated for a user's choice and not for setCurrentIndex, so the call in
    // UpdateControls does not come back here.
    QObject::connect(Transparency, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        BrushStyle->SetTransparency(static_cast<uint8_t>(index));
        UpdateControls();
    });
}

void TExBrushPropertiesForm::LoadBrush(const TBrushInfo& brush) {
    BrushStyle->SetStyle(static_cast<TBrushStyle>(brush.Style));
    BrushStyle->SetBackColor(brush.Color);
    BrushStyle->SetHatchColor(brush.HatchColor);
    BrushStyle->SetTransparency(brush.Transparency);
    UpdateControls();
}

// The grid holds the whole record, so the list box is not consulted: a transparency it cannot show
// is still returned as it was loaded.
TBrushInfo TExBrushPropertiesForm::SaveBrush() const {
    return MakeBrushInfo(static_cast<uint8_t>(BrushStyle->Style()), BrushStyle->BackColor(),
                         BrushStyle->HatchColor(), BrushStyle->Transparency());
}

void TExBrushPropertiesForm::UpdateControls() {
    TPalettePair{BackPalette, BackOtherColor}.ShowColor(BrushStyle->BackColor());
    TPalettePair{HatchPalette, HatchOtherColor}.ShowColor(BrushStyle->HatchColor());
    // The list shows the transparency the grid holds and saves (none for a
    // degree the list lacks).
    const uint8_t transparency = BrushStyle->Transparency();
    // The list has 11 items, so 10 selects the last one and 11 or more clears the choice.
    Transparency->setCurrentIndex(transparency < Transparency->count() ? transparency : -1);
    const TBrushStyle style = BrushStyle->NothingSelected() ? TBrushStyle::bsSolid : BrushStyle->Style();
    // This relies on the order of TBrushStyle: the hatched styles must follow bsClear and bsSolid
    // must come before it.
    const bool hatch = static_cast<int>(style) > static_cast<int>(TBrushStyle::bsClear);
    Transparency->setEnabled(style != TBrushStyle::bsClear);
    // A solid fill is all background, and a hatched one has a background unless transparency is 1.
    // So a hatch with 0 enables both colour rows, a hatch with 1 leaves the hatch row alone, a
    // solid fill enables just the background row, and bsClear disables both.
    BackGroup.SetEnabled(style == TBrushStyle::bsSolid || (hatch && transparency != 1));
    HatchGroup.SetEnabled(hatch);
}

// Serves both palettes: back says whether the colour goes to the background or to the hatch lines,
// and must match the palette passed in.
void TExBrushPropertiesForm::PaletteChanged(TColorPalette* palette, bool back) {
    if (palette->NothingSelected()) return;
    if (back)
        BrushStyle->SetBackColor(palette->GetSelectedColor());
    else
        BrushStyle->SetHatchColor(palette->GetSelectedColor());
    UpdateControls();
}

void TExBrushPropertiesForm::SelectOtherColorClick(bool back) {
    TColor chosen;
    if (!PickOtherColor(this, back ? BrushStyle->BackColor() : BrushStyle->HatchColor(), chosen)) return;
    if (back)
        BrushStyle->SetBackColor(chosen);
    else
        BrushStyle->SetHatchColor(chosen);
    UpdateControls();
}

// brush is assigned after OK, so a cancel leaves the caller's record as it was.
bool EditExBrushProperties(TBrushInfo& brush) {
    TExBrushPropertiesForm form(DefaultOwnerWnd());
    form.LoadBrush(brush);
    if (form.ShowModal() != mrOk) return false;
    brush = form.SaveBrush();
    return true;
}

} // namespace korvo
