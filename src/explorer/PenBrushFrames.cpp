// The pen and brush frames (see the header).
#include "explorer/PenBrushFrames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "editing/ExPenBrushForms.h"

namespace korvo {

namespace {

// Implements the pen and brush editing frames around one style grid each. The grid holds the style
// and colours being edited, and the palettes beside it only mirror them. SetPen and SetBrush fill
// the grid and boxes from a record; user actions write to the grid, call OnChange and finish with
// the palettes and enabled states brought up to date by UpdateControls. GetPen and GetBrush read
// the result back from the grid, and the pen's width and scale from their boxes.
constexpr int kFramePaletteColumns = 4;
// Index of the "Прозрачный" item in the Transparency list, where a hatched brush has no use for a
// background colour. It must follow any reordering of that list.
constexpr int kFrameTransparentIndex = 1;

// Hatched means every style but solid and clear, so a style added to the enumeration counts as
// hatched unless it is excluded here.
bool IsHatchBrushStyle(TBrushStyle style) { return style != TBrushStyle::bsSolid && style != TBrushStyle::bsClear; }

}  // namespace

TColorPaletteRow NewColorPaletteRow(QWidget* parent, const char* name) {
    // The panel owns the three widgets through Qt parenting, so the returned struct holds plain
    // pointers that nobody deletes.
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString(name) + "Panel");
    TColorPaletteRow row{new TColorPalette(panel), new TColorPalette(panel),
                         new QPushButton(QString::fromUtf8("Другой..."), panel)};
    row.Palette->setObjectName(name);
    row.Palette->SetColCount(kFramePaletteColumns);
    // Four columns of 18 pixels by four rows of 18 give a 72 by 72 palette, which is room for 16
    // cells.
    row.Palette->setFixedSize(kFramePaletteColumns * 18, 4 * 18);
    row.Other->setObjectName(QString(name) + "Other");
    row.Other->SetColorCount(1);
    row.Other->setFixedSize(24, 24);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row.Palette);
    layout->addWidget(row.Button);
    layout->addWidget(row.Other);
    return row;
}

void SetupScaleFloatEdit(TFloatEdit& edit, const char* name, int precision) {
    edit.setObjectName(name);
    edit.SetOptions(FloatEditorOptions({feoShowErrorIndicatorOnError}));
    edit.SetTruncZeros(true);
    edit.SetPrecision(precision);
}

void SyncPalette(TColor color, TColorPalette& palette, TColorPalette& other) {
    TPalettePair{&palette, &other}.ShowColor(color);
}

// ---- Pen frame ------------------------------------------------------------------------

TPenPropertiesFrame::TPenPropertiesFrame(QWidget* parent) : QWidget(parent) {
    PenStyle = new TPenStyleGrid(this);
    PenStyle->setObjectName("PenStyle");
    // Three cells a row, as in the outline dialog: six in one column leave no room for the texts.
    PenStyle->SetColCount(3);
    // expandedTo takes the larger value in each direction, so the grid's own hint wins wherever it
    // exceeds 180 by 60.
    PenStyle->setMinimumSize(PenStyle->minimumSizeHint().expandedTo(QSize(180, 60)));
    auto* styleLabel = new QLabel(QString::fromUtf8("&Стиль:"), this);
    // The buddy makes the label's Alt mnemonic move the focus to the grid.
    styleLabel->setBuddy(PenStyle);
    PenColorLabel = new QLabel(QString::fromUtf8("Цвет:"), this);
    const TColorPaletteRow colors = NewColorPaletteRow(this, "PenPalette");
    PenPalette = colors.Palette;
    PenOtherColor = colors.Other;
    SelectPenOtherColor = colors.Button;
    PenWidthLabel = new QLabel(QString::fromUtf8("Ширина в мм.:"), this);
    PenWidth = new TFloatEdit(this);
    SetupScaleFloatEdit(*PenWidth, "PenWidth", 10);
    PenZoomScaleLabel = new QLabel(QString::fromUtf8("Для масштаба:"), this);
    PenZoomScaleLabel2 = new QLabel(QString::fromUtf8("1:"), this);
    PenZoomScale = new TFloatEdit(this);
    SetupScaleFloatEdit(*PenZoomScale, "PenZoomScale", 10);

    auto* grid = new QGridLayout(this);
    grid->addWidget(styleLabel, 0, 0);
    grid->addWidget(PenStyle, 0, 1, 1, 2);
    grid->addWidget(PenColorLabel, 1, 0);
    // The row panel goes into the grid, not the palette itself, which would otherwise be pulled
    // out of its row and away from its button.
    grid->addWidget(PenPalette->parentWidget(), 1, 1, 1, 2);
    grid->addWidget(PenWidthLabel, 2, 0);
    grid->addWidget(PenWidth, 2, 1, 1, 2);
    grid->addWidget(PenZoomScaleLabel, 3, 0);
    grid->addWidget(PenZoomScaleLabel2, 3, 1);
    grid->addWidget(PenZoomScale, 3, 2);

    PenColorControls.AddControls({PenColorLabel, PenPalette, SelectPenOtherColor, PenOtherColor});
    PenWidthControls.AddControls({PenWidthLabel, PenWidth, PenZoomScaleLabel, PenZoomScale});

    // The grid already holds the new style when this runs, so an OnChange handler that calls
    // GetPen sees it.
    PenStyle->SetOnChanged([this](QObject*) {
        DoChange();
        UpdateControls();
    });
    PenPalette->SetOnChanged([this](QObject*) { PenPaletteChanged(); });
    connect(SelectPenOtherColor, &QPushButton::clicked, this, [this] { SelectPenOtherColorClick(); });
    // textEdited fires for typing only, so the texts that SetPen puts into the boxes are not
    // reported as user changes.
    connect(PenWidth, &QLineEdit::textEdited, this, [this] { DoChange(); });
    connect(PenZoomScale, &QLineEdit::textEdited, this, [this] { DoChange(); });
}

// UpdateControls must come last, because it derives the palette selection and the enabled states
// from what the grid holds by then.
void TPenPropertiesFrame::SetPen(const TPenInfo& pen) {
    PenStyle->SetPenStyle(static_cast<TPenStyle>(pen.Style));
    PenStyle->SetLineColor(pen.Color);
    PenWidth->SetValue(pen.Width);
    // The record keeps a scale factor while the box shows the number after "1:", so a scale of
    // 1:500 appears as 500. GetPen converts it back.
    PenZoomScale->setText(QString::fromStdString(ScaleToDenominatorStr(pen.ForZoomScale)));
    UpdateControls();
}

void TPenPropertiesFrame::GetPen(TPenInfo& pen) const {
    pen.Style = static_cast<uint8_t>(PenStyle->GetPenStyle());
    pen.Width = PenWidth->Value();
    pen.ForZoomScale = DenominatorStrToScale(PenZoomScale->text().toStdString());
    pen.Color = PenStyle->LineColor();
}

void TPenPropertiesFrame::UpdateControls() {
    SyncPalette(PenStyle->LineColor(), *PenPalette, *PenOtherColor);
    // With no cell selected the style is taken as solid, which keeps the colour and width controls
    // usable.
    const TPenStyle style = PenStyle->NothingSelected() ? TPenStyle::psSolid : PenStyle->GetPenStyle();
    PenColorControls.SetEnabled(style != TPenStyle::psClear);
    // Disabled boxes keep their texts, and GetPen still reads them whatever the style is.
    PenWidthControls.SetEnabled(style == TPenStyle::psSolid || style == TPenStyle::psInsideFrame);
}

// OnChange runs before the new colour reaches the grid, so a handler that calls GetPen at that
// moment still gets the previous colour. The other colour handlers in both frames keep the same
// order.
void TPenPropertiesFrame::PenPaletteChanged() {
    DoChange();
    // A palette without a selection has no colour to give, so the grid keeps its own. SyncPalette
    // leaves the palette in that state for a colour outside it.
    if (!PenPalette->NothingSelected()) PenStyle->SetLineColor(PenPalette->GetSelectedColor());
    UpdateControls();
}

void TPenPropertiesFrame::SelectPenOtherColorClick() {
    TColor chosen = 0;
    // Returning before DoChange means that a dialog left without a choice does not count as a
    // change.
    if (!PickOtherColor(this, PenStyle->LineColor(), chosen)) return;
    DoChange();
    PenStyle->SetLineColor(chosen);
    UpdateControls();
}

void TPenPropertiesFrame::DoChange() {
    // Calling an empty std::function would throw, and a frame may be used without a handler.
    if (OnChange) OnChange(this);
}

// ---- Brush frame ----------------------------------------------------------------------

TBrushPropertiesFrame::TBrushPropertiesFrame(QWidget* parent) : QWidget(parent) {
    BrushStyle = new TBrushStyleGrid(this);
    BrushStyle->setObjectName("BrushStyle");
    BrushStyle->SetColCount(2);
    BrushStyle->setMinimumSize(100, 160);  // the grid has no size of its own
    BackColorLabel = new QLabel(QString::fromUtf8("Цвет фона:"), this);
    const TColorPaletteRow back = NewColorPaletteRow(this, "BackPalette");
    BackPalette = back.Palette;
    BackOtherColor = back.Other;
    SelectBackOtherColor = back.Button;
    HatchColorLabel = new QLabel(QString::fromUtf8("Цвет штрихов:"), this);
    const TColorPaletteRow hatch = NewColorPaletteRow(this, "HatchPalette");
    HatchPalette = hatch.Palette;
    HatchOtherColor = hatch.Other;
    SelectHatchOtherColor = hatch.Button;
    TransparencyLabel = new QLabel(QString::fromUtf8("Фон:"), this);
    Transparency = new QComboBox(this);
    Transparency->setObjectName("Transparency");
    // The item order is data, because the index is stored as the brush's transparency. From index
    // 2 on, the percentage is 110 minus ten times the index: 2 gives 90 %, 6 gives 50 % (half
    // transparent) and 10 gives 10 %.
    for (const char* item : {"Сплошной", "Прозрачный", "90 % прозрачности", "80 % прозрачности",
                             "70 % прозрачности", "60 % прозрачности", "Полупрозрачный", "40 % прозрачности",
                             "30 % прозрачности", "20 % прозрачности", "10 % прозрачности"})
        Transparency->addItem(QString::fromUtf8(item));

    auto* grid = new QGridLayout(this);
    grid->addWidget(BrushStyle, 0, 0, 5, 1);
    grid->addWidget(BackColorLabel, 0, 1);
    grid->addWidget(BackPalette->parentWidget(), 1, 1);
    grid->addWidget(HatchColorLabel, 2, 1);
    grid->addWidget(HatchPalette->parentWidget(), 3, 1);
    // The row layout is made without a parent; addLayout below hands it to the grid, which then
    // owns it.
    auto* transparencyRow = new QHBoxLayout();
    transparencyRow->addWidget(TransparencyLabel);
    transparencyRow->addWidget(Transparency);
    grid->addLayout(transparencyRow, 4, 1);

    BackColorControls.AddControls({BackColorLabel, BackPalette, SelectBackOtherColor, BackOtherColor});
    HatchColorControls.AddControls({HatchColorLabel, HatchPalette, SelectHatchOtherColor, HatchOtherColor});

    BrushStyle->SetOnChanged([this](QObject*) {
        DoChange();
        UpdateControls();
    });
    BackPalette->SetOnChanged([this](QObject*) { BackPaletteChanged(); });
    HatchPalette->SetOnChanged([this](QObject*) { HatchPaletteChanged(); });
    connect(SelectBackOtherColor, &QPushButton::clicked, this, [this] { SelectBackOtherColorClick(); });
    connect(SelectHatchOtherColor, &QPushButton::clicked, this, [this] { SelectHatchOtherColorClick(); });
    // activated fires on user choice only, so setCurrentIndex in SetBrush does not come back here.
    // The value goes to the grid before DoChange, so here the OnChange handler already sees the
    // new transparency.
    connect(Transparency, &QComboBox::activated, this, [this](int index) {
        // The lower bound keeps an index of -1 from turning into 255 in the byte.
        BrushStyle->SetTransparency(uint8_t(std::max(0, index)));
        UpdateControls();
        DoChange();
    });
}

void TBrushPropertiesFrame::SetBrush(const TBrushInfo& brush) {
    BrushStyle->SetStyle(static_cast<TBrushStyle>(brush.Style));
    BrushStyle->SetBackColor(brush.Color);
    BrushStyle->SetHatchColor(brush.HatchColor);
    BrushStyle->SetTransparency(brush.Transparency);
    // The list has eleven items, so a stored value of 11 or more leaves the box blank instead of
    // showing a wrong item. The list is display only: GetBrush takes the transparency from the
    // grid.
    Transparency->setCurrentIndex(brush.Transparency < Transparency->count() ? brush.Transparency : -1);
    UpdateControls();
}

// Nothing is read from the palettes or the transparency list, so a new control has to pass its
// value to the grid to be saved.
void TBrushPropertiesFrame::GetBrush(TBrushInfo& brush) const {
    brush.Style = static_cast<uint8_t>(BrushStyle->Style());
    brush.Color = BrushStyle->BackColor();
    brush.HatchColor = BrushStyle->HatchColor();
    brush.Transparency = BrushStyle->Transparency();
}

void TBrushPropertiesFrame::UpdateControls() {
    SyncPalette(BrushStyle->BackColor(), *BackPalette, *BackOtherColor);
    SyncPalette(BrushStyle->HatchColor(), *HatchPalette, *HatchOtherColor);
    // As in the pen frame, no selection counts as solid.
    const TBrushStyle style = BrushStyle->NothingSelected() ? TBrushStyle::bsSolid : BrushStyle->Style();
    const bool hatched = IsHatchBrushStyle(style);
    Transparency->setEnabled(style != TBrushStyle::bsClear);
    TransparencyLabel->setEnabled(style != TBrushStyle::bsClear);
    // A solid brush can always change its background colour, even at the transparent index. A
    // hatched one can do so unless that index is chosen, so hatched with index 2 is enabled and
    // hatched with index 1 is not. A clear brush never can.
    BackColorControls.SetEnabled(style == TBrushStyle::bsSolid ||
                                 (hatched && Transparency->currentIndex() != kFrameTransparentIndex));
    HatchColorControls.SetEnabled(hatched);
}

void TBrushPropertiesFrame::BackPaletteChanged() {
    DoChange();
    // Guards against a cleared selection, so that the background in the grid is not overwritten.
    if (!BackPalette->NothingSelected()) BrushStyle->SetBackColor(BackPalette->GetSelectedColor());
    UpdateControls();
}

void TBrushPropertiesFrame::HatchPaletteChanged() {
    DoChange();
    if (!HatchPalette->NothingSelected()) BrushStyle->SetHatchColor(HatchPalette->GetSelectedColor());
    UpdateControls();
}

void TBrushPropertiesFrame::SelectBackOtherColorClick() {
    TColor chosen = 0;
    if (!PickOtherColor(this, BrushStyle->BackColor(), chosen)) return;
    DoChange();
    BrushStyle->SetBackColor(chosen);
    UpdateControls();
}

void TBrushPropertiesFrame::SelectHatchOtherColorClick() {
    TColor chosen = 0;
    // The dialog starts from the grid's hatch colour, which may be one that the palette has no
    // cell for.
    if (!PickOtherColor(this, BrushStyle->HatchColor(), chosen)) return;
    DoChange();
    BrushStyle->SetHatchColor(chosen);
    UpdateControls();
}

void TBrushPropertiesFrame::DoChange() {
    if (OnChange) OnChange(this);
}

}  // namespace korvo
