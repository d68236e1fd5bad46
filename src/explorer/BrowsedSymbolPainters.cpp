// The symbol painter page (see the header).
#include "explorer/BrowsedSymbolPainters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QMainWindow>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>
#include <sstream>
#include <string>

#include "base/AClasses.h"
#include "baseui/Application.h"
#include "baseui/GraphicComponents.h"
#include "baseui/ZeControlUtils.h"
#include "editing/KorvoOptions.h"
#include "explorer/PenBrushFrames.h"
#include "figures/VectImages.h"
#include "geometry/GeometTexts.h"
#include "layouts/FormDesigners.h"
#include "model/ProjectViews.h"
#include "model/StdPainters.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtils.h"
#include "render/Projections.h"
#include "scripting/BrowsedObjects.h"

namespace korvo {

namespace {

// Moves a symbol painter's settings between a TSymbolPainter and the page's controls, draws a
// sample and opens the picture in a modal designer. LoadFromObject fills the frame, changes made
// there are reported through ControlChanged, and SaveToObject writes them back. The frame's
// Picture links the steps: loading assigns it, EditImageClick refills it from the designer,
// SamplePaint draws it and saving assigns it to the painter. Build has to run before loading or
// saving, because both work through frame_.
constexpr const char* kSymbolEditorFormKey = "SymbolEditor.Form";
constexpr const char* kSymbolEditorSplitKey = "SymbolEditor.Split";
constexpr const char* kSymbolEditorPrefsID = "NOID";
constexpr double kSymbolSampleMargin = 0.002;

// The designer's pane sizes as "a b", and set from such a text.
std::string SymbolEditorSplitSizes(const TFormDesignerForm& designer) {
    const auto* const splitter = qobject_cast<const QSplitter*>(designer.Docks().centralWidget());
    std::string text;
    if (!splitter) return text;
    for (const int size : splitter->sizes()) text += (text.empty() ? "" : " ") + std::to_string(size);
    return text;
}

void SetSymbolEditorSplitSizes(TFormDesignerForm& designer, const std::string& text) {
    auto* const splitter = qobject_cast<QSplitter*>(designer.Docks().centralWidget());
    if (!splitter) return;
    QList<int> sizes;
    std::istringstream numbers(text);
    // Reading stops at the first piece that is not an int, and a negative size becomes 0: "300 -5"
    // gives 300 and 0.
    for (int size = 0; numbers >> size;) sizes.append(std::max(0, size));
    // Sizes are applied only when there is one for each pane, so an empty text or one written for
    // another number of panes changes nothing.
    if (sizes.size() == splitter->count()) splitter->setSizes(sizes);
}

// The ratio a / b; 0 when it cannot be computed.
double SymbolSampleRatio(double a, double b) {
    // The absolute value keeps the ratio positive for bounds whose edges are swapped.
    return b != 0 ? std::fabs(a / b) : 0;
}

} // namespace

TBrowsedSymbolPainterFrame::TBrowsedSymbolPainterFrame(TBrowsedPainterProperties& page, QWidget* parent)
    : QWidget(parent), Properties(page), Range(this, page, " Диапазон масштабов &видимости:  "),
      PaintMethod(new QComboBox(this)), ZoomScale(new TFloatEdit(this)),
      IgnorePictureZoomScaleForFontSizesAndLineWidthsControl(new QCheckBox(
          QString::fromUtf8("Не учитывать масштаб рисунка для размеров шрифтов и толщин линий"), this)),
      EditImage(new QPushButton(QString::fromUtf8("&Рисунок..."), this)), Sample(new TPainterSampleBox(this)),
      Picture(std::make_unique<TVectImage>()) {
    setObjectName("TBrowsedSymbolPainterFrame");
    Picture->SetFigureSource(&SymbolPictureSource());
    PaintMethod->setObjectName("PaintMethod");
    // The index of a name is the number stored in the painter's PaintMethod, so reordering the
    // names would change the meaning of stored painters.
    for (const char* name : SymbolPaintMethodNames) PaintMethod->addItem(QString::fromUtf8(name));
    PaintMethod->setMaxVisibleItems(9);
    SetupScaleFloatEdit(*ZoomScale, "ZoomScale", 10);
    IgnorePictureZoomScaleForFontSizesAndLineWidthsControl->setObjectName(
        "IgnorePictureZoomScaleForFontSizesAndLineWidthsControl");
    EditImage->setObjectName("EditImage");

    auto* const layout = new QVBoxLayout(this);
    auto* const form = new QFormLayout;
    form->addRow(QString::fromUtf8("&Комментарий:"), Range.Comment);
    form->addRow(Range.Group);
    form->addRow(QString::fromUtf8("&Способ отображения:"), PaintMethod);
    form->addRow(QString::fromUtf8("Задан для &масштаба 1:"), ZoomScale);
    form->addRow(IgnorePictureZoomScaleForFontSizesAndLineWidthsControl);
    form->addRow(EditImage);
    layout->addLayout(form);
    auto* const sampleGroup = new QGroupBox(QString::fromUtf8("Пример:"), this);
    (new QVBoxLayout(sampleGroup))->addWidget(Sample);
    layout->addWidget(sampleGroup, 1);

    // The text and index signals also fire when LoadFromObject changes those controls, so
    // ControlChanged can be called during loading; the check box's clicked signal does not fire on
    // setChecked.
    const auto changed = [this] { Properties.ControlChanged(); };
    connect(ZoomScale, &QLineEdit::textChanged, this, changed);
    connect(PaintMethod, &QComboBox::currentIndexChanged, this, changed);
    connect(IgnorePictureZoomScaleForFontSizesAndLineWidthsControl, &QCheckBox::clicked, this, changed);
    connect(EditImage, &QPushButton::clicked, this, [this] { RunHandlingErrors([this] { EditImageClick(); }); });
    Sample->OnPaint = [this](TCanvas& canvas, const TRect& client) { SamplePaint(canvas, client); };
}

// Defined here because the header only declares TVectImage, and the unique_ptr needs the complete
// type to delete it.
TBrowsedSymbolPainterFrame::~TBrowsedSymbolPainterFrame() = default;

void TBrowsedSymbolPainterFrame::EditImageClick() {
    TNameSpace nameSpace;
    if (TNameSpace* const browserNames = Properties.GetBrowser().NameSpace()) nameSpace.AddObjects(*browserNames);
    nameSpace.ExtractObject("AccessProvider");
    nameSpace.Sort();
    auto* const view = nameSpace.GetObject<TProjectView>("ProjectView");
    TProjectPrefs& prefs = view->Prefs();
    TScopePrefs userPrefs(prefs, psUser);

    // The designer is given pointers to nameSpace and userPrefs. Declared after them, it is
    // destroyed first, so they outlive it.
    const std::unique_ptr<TFormDesignerForm> designer(new TFormDesignerForm(nullptr, DefaultOwnerWnd()));
    TDesignerInitParams params;
    params.UserPrefs = &userPrefs;
    InitPaintOptions(false, params.PaintOptions);
    designer->InitDesigner(SymbolPictureSource(), &nameSpace, params);
    designer->LoadPicture(*Picture);
    designer->SetDesignMode(true);
    SetFormPlacementFromStr(designer.get(),
                            prefs.ReadString(psUser, kSymbolEditorPrefsID, kSymbolEditorFormKey,
                                             FormPlacementToStr(designer.get())),
                            true);
    // Without stored sizes the designer keeps its own: its panes have no
    // sizes of theirs before they are laid out.
    SetSymbolEditorSplitSizes(*designer, prefs.ReadString(psUser, kSymbolEditorPrefsID, kSymbolEditorSplitKey, ""));
    designer->ShowModal();
    // Placement and pane sizes are written before the answer is looked at, so they are kept even
    // when the picture's changes are dropped.
    prefs.WriteString(psUser, kSymbolEditorPrefsID, kSymbolEditorFormKey, FormPlacementToStr(designer.get()));
    prefs.WriteString(psUser, kSymbolEditorPrefsID, kSymbolEditorSplitKey, SymbolEditorSplitSizes(*designer));
    // Any other answer, or an unmodified picture, leaves Picture as it was and reports no change
    // to the page.
    if (designer->QueryAnswer() != kQuerySaveGoOn || !designer->Modified()) return;
    designer->SavePicture(*Picture);
    Sample->update();
    Properties.ControlChanged();
}

void TBrowsedSymbolPainterFrame::SamplePaint(TCanvas& canvas, const TRect& client) const {
    double pixelsPerMetreX = 0;
    double pixelsPerMetreY = 0;
    GetCanvasPixelsPerMetre(canvas, pixelsPerMetreX, pixelsPerMetreY);
    TDeviceInfo info;
    // An inch is 0.0254 m, so this turns pixels per metre into whole pixels per inch: 3780 gives
    // 96.012, rounded to 96.
    info.SetDevice({int(std::lround(pixelsPerMetreX * 0.0254)), int(std::lround(pixelsPerMetreY * 0.0254))}, client);
    info.SetClipRect(client);
    info.SetOrigin({0, 0});
    const Geomet::TDRect paper = info.PaperBounds();
    if (paper.Width() <= 0 || paper.Height() <= 0) return;
    Geomet::TDRect bounds = Picture->GetBounds();
    // The margin goes on each side, adding 0.004 to width and height. A picture that is one point
    // or a straight line thus still has an extent to divide by.
    bounds = {bounds.X1 - kSymbolSampleMargin, bounds.Y1 - kSymbolSampleMargin, bounds.X2 + kSymbolSampleMargin,
              bounds.Y2 + kSymbolSampleMargin};
    const double byWidth = SymbolSampleRatio(paper.Width(), bounds.Width());
    const double byHeight = SymbolSampleRatio(paper.Height(), bounds.Height());
    // The smaller ratio lets the whole picture fit; a ratio of 0 could not be computed and leaves
    // the choice to the other. Paper of 0.10 by 0.05 and bounds of 0.02 by 0.02 give 5 and 2.5, so
    // the factor is 2.5.
    double factor = byWidth == 0 ? byHeight : byHeight == 0 ? byWidth : std::min(byWidth, byHeight);
    if (factor == 0) factor = 1;
    const ComPtr<TMatrixProjection> projection(new TMatrixProjection);
    // The device's own scale is read here, before SetProjection replaces the projection it comes
    // from.
    projection->Scale(info.Projection().GetScale() * factor, info.Projection().GetScale() * factor);
    info.SetProjection(projection.Get());
    const Geomet::TDPoint centre = projection->Forward({(bounds.X1 + bounds.X2) / 2, (bounds.Y1 + bounds.Y2) / 2});
    // Shifts the origin so that the picture's centre falls on the paper's centre. With the centre
    // projected to 0.30 and paper from 0 to 0.10, the origin is 0.25, and 0.30 - 0.25 is the
    // middle, 0.05.
    info.SetOrigin({centre.X - (paper.X1 + paper.X2) / 2, centre.Y - (paper.Y1 + paper.Y2) / 2});
    TPaintOptions options;
    InitPaintOptions(false, options);
    options.ShowHidden = 1;
    TPaintParams params;
    InitPaintParams(&canvas, info, options, params);
    Picture->Paint(params);
}

void TBrowsedSymbolPainterProperties::Build(TBrowsedDbFrame& frame) {
    frame_ = new TBrowsedSymbolPainterFrame(*this, &frame);
    frame.AddWidget(frame_, 1);
}

void TBrowsedSymbolPainterProperties::LoadFromObject() {
    const auto* const painter = dynamic_cast<const TSymbolPainter*>(Painter());
    if (!painter) return;
    TBrowsedSymbolPainterFrame& f = *frame_;
    // A method number beyond the list, 9 or more, shows as no selection.
    f.PaintMethod->setCurrentIndex(painter->PaintMethod < f.PaintMethod->count() ? painter->PaintMethod : -1);
    f.Range.Load(*painter);
    f.Picture->Assign(painter->Picture());
    f.ZoomScale->setText(QString::fromStdString(Geomet::ScaleToStr(painter->PictureZoomScale)));
    f.IgnorePictureZoomScaleForFontSizesAndLineWidthsControl->setChecked(painter->FixedSize);
    f.Sample->update();
}

bool TBrowsedSymbolPainterProperties::SaveToObject() {
    auto* const painter = dynamic_cast<TSymbolPainter*>(Painter());
    if (!painter) return true;
    TBrowsedSymbolPainterFrame& f = *frame_;
    // Converted before the painter is touched, so an exception from the conversion would leave the
    // painter unchanged.
    const double zoomScale = DenominatorStrToScale(f.ZoomScale->text().trimmed().toStdString());
    f.Range.Save(*painter);
    painter->Picture().Assign(*f.Picture);
    painter->PictureZoomScale = zoomScale;
    // An empty selection has index -1 and is stored as method 0.
    painter->PaintMethod = static_cast<uint8_t>(std::max(0, f.PaintMethod->currentIndex()));
    painter->FixedSize = f.IgnorePictureZoomScaleForFontSizesAndLineWidthsControl->isChecked();
    return true;
}

} // namespace korvo
