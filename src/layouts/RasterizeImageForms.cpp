// The raster creation dialog: the slice geometry, the colour schemes, the
// controls in their three sections and the handlers of the user's changes.
#include "layouts/RasterizeImageForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "layouts/PrintParams.h"
#include "platform/CodePages.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "render/DibBitmaps.h"
#include "render/UserPrefs.h"

namespace korvo {

namespace {

// Turns a page size in metres, a resolution and a way of slicing into a list of slice rectangles,
// and hands them with a colour format to an IImageRasterizer. Init supplies the page size, file
// filter, preferences and rasterizer. From then on the control handlers lead to Recalculate, which
// reads the controls, computes geometry and slices, writes the derived numbers back and calls
// SetParams. While updating_ is set Recalculate returns at once, so values set by the code start
// no new round. The create button then calls Execute with the chosen file pattern.
constexpr char kRasterFormatKey[] = "ImageRasterizer/FileFormat";
constexpr char kRasterResolutionKey[] = "ImageRasterizer/Resolution";
constexpr char kRasterSchemeKey[] = "ImageRasterizer/ColorScheme";
// An index into RasterColorSchemes, the 24 bit entry; it has to follow if the table is reordered.
constexpr int kRasterTrueColorScheme = 5;

QString RasterFormText(const char* text) { return QString::fromUtf8(text); }

// Signed overflow is undefined in C++, so the product is tested while it is formed and an overflow
// is raised as an error.
int32_t RasterCheckedMul(int32_t a, int32_t b) {
    int32_t result;
    if (__builtin_mul_overflow(a, b, &result)) RaiseIntOverflow();
    return result;
}

// round(metres / inch x dpi), EIntOverflow outside 32 bits.
int32_t RasterPixels(double metres, int32_t resolution) {
    // An inch is 0.0254 m: 0.21 m at 96 dpi gives 793.7 and is rounded to 794.
    const double pixels = std::round(metres / 0.0254 * resolution);
    // The negated test also catches NaN, for which both comparisons are false. It must come before
    // the cast, which is undefined for a value outside the range.
    if (!(pixels >= std::numeric_limits<int32_t>::min() && pixels <= std::numeric_limits<int32_t>::max()))
        RaiseIntOverflow();
    return int32_t(pixels);
}

// A grey title bar in bold white text.
QLabel* RasterSectionTitle(const char* text, QWidget* parent) {
    auto* title = new QLabel(RasterFormText(text), parent);
    title->setAutoFillBackground(true);
    title->setStyleSheet("QLabel { background-color: grey; color: white; font-weight: bold; }");
    return title;
}

QSpinBox* RasterSpinEdit(const char* name, int minimum, int value, QWidget* parent) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(name);
    // The range goes first, because setValue clamps to the range in force and a new spin box
    // allows just 0 to 99.
    edit->setRange(minimum, std::numeric_limits<int>::max());
    edit->setValue(value);
    return edit;
}

} // namespace

// ---- The geometry ----------------------------------------------------------------------------

TPoint RasterTotalSize(double sizeX, double sizeY, int32_t resolution) {
    return {RasterPixels(sizeX, resolution), RasterPixels(sizeY, resolution)};
}

// The + 1 makes the slices together reach past the total, so that the last one can be cut at the
// edge. 1000 pixels in 3 columns give 333 + 1 = 334, and the last column runs from 668 to 1000.
// Counts below 1 are taken as 1, which also keeps zero out of the division.
TRasterGeometry SliceRasterByCount(TPoint total, int32_t across, int32_t down) {
    TRasterGeometry geometry;
    geometry.Width = total.X;
    geometry.Height = total.Y;
    geometry.Across = std::max(across, 1);
    geometry.Down = std::max(down, 1);
    geometry.SliceWidth = CheckedAdd(total.X / geometry.Across, 1);
    geometry.SliceHeight = CheckedAdd(total.Y / geometry.Down, 1);
    return geometry;
}

// The counterpart of SliceRasterByCount: here the size is given and the count derived, as the
// whole slices that fit plus one for the rest. 1000 pixels in slices of 334 give 2 + 1 = 3
// columns, the count from which SliceRasterByCount derives 334. The size fields accept zero and
// negative numbers, so the minimum of 1 is needed before dividing.
TRasterGeometry SliceRasterBySize(TPoint total, int32_t sliceWidth, int32_t sliceHeight) {
    TRasterGeometry geometry;
    geometry.Width = total.X;
    geometry.Height = total.Y;
    geometry.SliceWidth = std::max(sliceWidth, 1);
    geometry.SliceHeight = std::max(sliceHeight, 1);
    geometry.Across = CheckedAdd(total.X / geometry.SliceWidth, 1);
    geometry.Down = CheckedAdd(total.Y / geometry.SliceHeight, 1);
    return geometry;
}

TRasterizerSliceArray BuildRasterSlices(const TRasterGeometry& g, std::string_view numbers) {
    // The total of slices must fit the page numbers' arithmetic.
    RasterCheckedMul(g.Across, g.Down);
    TRasterizerSliceArray slices;
    // Slice numbers start at 1 and run along a row first. With 3 columns, number 5 has column (5 -
    // 1) % 3 = 1 and row (5 - 1) / 3 = 1, both counted from 0.
    for (const int32_t n : ParsePageNumbers(numbers, {g.Across, g.Down})) {
        TRasterizerSlice slice;
        slice.Number = n;
        slice.Column = (n - 1) % g.Across;
        slice.Row = (n - 1) / g.Across;
        slice.Left = RasterCheckedMul(g.SliceWidth, slice.Column);
        // The last column ends at the raster's width and not at a multiple of the slice width:
        // with 3 columns of 334 that is 1000 instead of 1002.
        slice.Right = slice.Column == g.Across - 1 ? g.Width : RasterCheckedMul(slice.Column + 1, g.SliceWidth);
        // Rows are numbered from the bottom while y grows downwards, so the offsets are taken from
        // the height. For a height of 900 in 3 rows of 301, row 0 lies between 599 and 900 and row
        // 1 between 298 and 599.
        slice.Bottom = CheckedSub(g.Height, RasterCheckedMul(g.SliceHeight, slice.Row));
        // The topmost row is cut at 0; the formula would give 900 - 903 = -3.
        slice.Top = slice.Row == g.Down - 1 ? 0 : CheckedSub(g.Height, RasterCheckedMul(slice.Row + 1, g.SliceHeight));
        slices.push_back(slice);
    }
    return slices;
}

// Splits at each bar and pairs the pieces as description and pattern: "A|*.a|B|*.b" gives (A, *.a)
// and (B, *.b). A last description without a pattern is dropped, and an empty filter gives no
// pairs.
std::vector<std::pair<std::string, std::string>> FileFilterPairs(const std::string& filter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t bar = filter.find('|'); bar != std::string::npos; bar = filter.find('|', start)) {
        pieces.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    pieces.push_back(filter.substr(start));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) pairs.emplace_back(pieces[i], pieces[i + 1]);
    return pairs;
}

// The result counts from 1, with 0 for no match, so callers subtract 1 for an index. The loop does
// not stop at a match; among equal patterns the last one wins.
int32_t FindFileFilterPattern(const std::string& filter, const std::string& pattern) {
    const auto pairs = FileFilterPairs(filter);
    int32_t found = 0;
    for (size_t i = 0; i < pairs.size(); ++i)
        if (AnsiSameText(pairs[i].second, pattern)) found = int32_t(i) + 1;
    return found;
}

// ---- The colour schemes -------------------------------------------------------------------------

const std::array<TRasterColorScheme, 7> RasterColorSchemes{{
    {"Monochrome (1 bit)", pf1bit, false},
    {"256 Color (8 bit)", pf8bit, false},
    {"Grayscale (8 bit) ", pf8bit, true},
    {"High Color (15 bit)", pf15bit, false},
    {"High Color (16 bit)", pf16bit, false},
    {"True Color (24 bit)", pf24bit, false},
    {"True Color (32 bit)", pf32bit, false},
}};

// The first entry of the format wins: pf8bit gives index 1, the 256 colour scheme, and not the
// grayscale one after it. A format that is not in the table falls back to 24 bit.
int InitialRasterColorScheme(uint8_t screenPixelFormat) {
    for (size_t i = 0; i < RasterColorSchemes.size(); ++i)
        if (RasterColorSchemes[i].PixelFormat == screenPixelFormat) return int(i);
    return kRasterTrueColorScheme;
}

// ---- The dialog -----------------------------------------------------------------------------------

TRasterizeImageForm::TRasterizeImageForm(QWidget* parent) : TExForm(parent) {
    setObjectName("RasterizeImageForm");
    setWindowTitle(RasterFormText("Создание растра"));
    setFixedSize(310, 600);
    auto* layout = new QVBoxLayout(this);

    // Raster parameters.
    QLabel* paramsTitle = RasterSectionTitle(" &Параметры растра", this);
    layout->addWidget(paramsTitle);
    auto* params = new QGridLayout;
    params->addWidget(new QLabel(RasterFormText("Разрешение (точек на дюйм):"), this), 0, 0);
    Resolution = RasterSpinEdit("Resolution", 1, 96, this);
    params->addWidget(Resolution, 0, 1);
    auto* colorsLabel = new QLabel(RasterFormText("&Цветовая схема:"), this);
    params->addWidget(colorsLabel, 1, 0);
    Colors = new QComboBox(this);
    Colors->setObjectName("Colors");
    for (const TRasterColorScheme& scheme : RasterColorSchemes) Colors->addItem(RasterFormText(scheme.Text));
    Colors->setCurrentIndex(kRasterTrueColorScheme);
    colorsLabel->setBuddy(Colors);
    params->addWidget(Colors, 1, 1);
    auto* formatLabel = new QLabel(RasterFormText("&Формат файла:"), this);
    params->addWidget(formatLabel, 2, 0);
    FileFormatComboBox = new QComboBox(this);
    FileFormatComboBox->setObjectName("FileFormatComboBox");
    formatLabel->setBuddy(FileFormatComboBox);
    params->addWidget(FileFormatComboBox, 2, 1);
    params->addWidget(new QLabel(RasterFormText("Полный размер:"), this), 3, 0);
    // A read-only line edit without a frame looks like a label, but its text can be selected and
    // copied.
    TotalSizeLabel = new QLineEdit(RasterFormText("0 x 0 точек"), this);
    TotalSizeLabel->setObjectName("TotalSizeLabel");
    TotalSizeLabel->setReadOnly(true);
    TotalSizeLabel->setFrame(false);
    params->addWidget(TotalSizeLabel, 3, 1);
    SaveLabel = new QLabel(RasterFormText("Запомнить"), this);
    SaveLabel->setObjectName("Label4");
    SaveLabel->setStyleSheet("QLabel { color: blue; text-decoration: underline; }");
    SaveLabel->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the form watches the label's mouse events in eventFilter.
    SaveLabel->installEventFilter(this);
    params->addWidget(SaveLabel, 4, 1, Qt::AlignRight);
    layout->addLayout(params);

    // Slicing.
    QLabel* slicingTitle = RasterSectionTitle(" &Нарезка на фрагменты", this);
    layout->addWidget(slicingTitle);
    auto* slicing = new QGridLayout;
    SliceByCount = new QRadioButton(RasterFormText("По количеству фрагментов"), this);
    SliceByCount->setObjectName("SliceByCount");
    // Radio buttons with the same parent exclude each other, so this one and SliceBySize need no
    // button group.
    SliceByCount->setChecked(true);
    slicing->addWidget(SliceByCount, 0, 0, 1, 2);
    HorSliceCountLabel = new QLabel(RasterFormText("По горизонтали:"), this);
    slicing->addWidget(HorSliceCountLabel, 1, 0);
    HorSliceCount = RasterSpinEdit("HorSliceCount", 1, 1, this);
    slicing->addWidget(HorSliceCount, 1, 1);
    VerSliceCountLabel = new QLabel(RasterFormText("По вертикали:"), this);
    slicing->addWidget(VerSliceCountLabel, 2, 0);
    VerSliceCount = RasterSpinEdit("VerSliceCount", 1, 1, this);
    slicing->addWidget(VerSliceCount, 2, 1);
    SliceBySize = new QRadioButton(RasterFormText("По размеру одного фрагмента в точках"), this);
    SliceBySize->setObjectName("SliceBySize");
    slicing->addWidget(SliceBySize, 3, 0, 1, 2);
    HorSliceSizeLabel = new QLabel(RasterFormText("Ширина:"), this);
    slicing->addWidget(HorSliceSizeLabel, 4, 0);
    // The lower limit lets zero and negative numbers be typed; SliceRasterBySize lifts them to 1
    // and Recalculate writes the 1 back.
    HorSliceSizeEdit = RasterSpinEdit("HorSliceSizeEdit", std::numeric_limits<int>::min(), 0, this);
    slicing->addWidget(HorSliceSizeEdit, 4, 1);
    VerSliceSizeLabel = new QLabel(RasterFormText("Высота:"), this);
    slicing->addWidget(VerSliceSizeLabel, 5, 0);
    VerSliceSizeEdit = RasterSpinEdit("VerSliceSizeEdit", std::numeric_limits<int>::min(), 0, this);
    slicing->addWidget(VerSliceSizeEdit, 5, 1);
    layout->addLayout(slicing);

    // Slices.
    QLabel* slicesTitle = RasterSectionTitle(" &Фрагменты", this);
    layout->addWidget(slicesTitle);
    auto* numbers = new QHBoxLayout;
    auto* numbersLabel = new QLabel(RasterFormText("&Номера: "), this);
    numbers->addWidget(numbersLabel);
    SliceNumbersEdit = new QLineEdit(RasterFormText("1-"), this);
    SliceNumbersEdit->setObjectName("SliceNumbersEdit");
    numbersLabel->setBuddy(SliceNumbersEdit);
    numbers->addWidget(SliceNumbersEdit);
    SliceCountLabel = new QLabel(RasterFormText("из 1"), this);
    SliceCountLabel->setObjectName("SliceCountLabel");
    numbers->addWidget(SliceCountLabel);
    layout->addLayout(numbers);
    auto* note = new QLabel(RasterFormText("Укажите номера или диапазоны номеров фрагментов, разделенные запятыми. "
                                           "Например: 1, 5, 7-10. Фрагменты нумеруютя с 1 слева направо и снизу "
                                           "вверх."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    CreateRastersButton = new QPushButton(RasterFormText("Создать..."), this);
    CreateRastersButton->setObjectName("CreateRastersButton");
    CreateRastersButton->setFixedSize(106, 53);
    CreateRastersButton->setDefault(true);
    layout->addWidget(CreateRastersButton, 0, Qt::AlignHCenter);

    // The section titles' keys lead into their sections.
    paramsTitle->setBuddy(Resolution);
    slicingTitle->setBuddy(SliceByCount);
    slicesTitle->setBuddy(SliceNumbersEdit);

    // The screen's pixel format chooses the first scheme.
    TDIBBitmap screen;
    // One pixel is enough, since just the bitmap's pixel format is read.
    screen.AllocateDIB(0, 1, 1, 96, 96, pfDevice, clWhite, clBlack);
    Colors->setCurrentIndex(InitialRasterColorScheme(screen.PixelFormat()));

    // The signals are connected after the initial values are set, so building the form does not
    // recalculate before Init has given a page size. Recalculate can raise, for example on
    // overflow, and Qt does not support exceptions leaving a slot, hence the wrapper around the
    // handlers.
    const auto recalc = [this] { RunReportingErrors([this] { ResolutionChange(); }); };
    connect(Colors, &QComboBox::currentIndexChanged, this, recalc);
    connect(FileFormatComboBox, &QComboBox::currentIndexChanged, this, recalc);
    for (QSpinBox* edit : {Resolution, HorSliceCount, VerSliceCount, HorSliceSizeEdit, VerSliceSizeEdit})
        connect(edit, &QSpinBox::valueChanged, this, recalc);
    // clicked comes once for the button the user pressed; toggled would come from both buttons at
    // each change and also on setChecked.
    for (QRadioButton* button : {SliceByCount, SliceBySize})
        connect(button, &QRadioButton::clicked, this, [this] { RunReportingErrors([this] { SliceByCountClick(); }); });
    connect(SliceNumbersEdit, &QLineEdit::textChanged, this,
            [this] { RunReportingErrors([this] { SliceNumbersEditChange(); }); });
    connect(CreateRastersButton, &QPushButton::clicked, this,
            [this] { RunReportingErrors([this] { CopyImageClick(); }); });
    UpdateControls();
}

TRasterizeImageForm::~TRasterizeImageForm() = default;

// prefs and rasterizer may be null: without prefs the controls keep their present values, without
// a rasterizer the numbers are still computed and shown. prefs_ must be set before
// FillFileFormats, which reads the saved pattern from it.
void TRasterizeImageForm::Init(Geomet::TDPoint pageSize, const std::string& filter, TUserPrefs* prefs,
                               IImageRasterizer* rasterizer) {
    pageSize_ = pageSize;
    prefs_ = prefs;
    rasterizer_ = rasterizer;
    // Filling the combo box and setting the stored values emit change signals; the flag keeps them
    // from recalculating with half of the settings loaded.
    updating_ = true;
    FillFileFormats(filter);
    if (prefs_) {
        // The control's present value is the default for a missing key. The spin box lifts a
        // stored value below 1 to 1.
        Resolution->setValue(prefs_->ReadInteger(kRasterResolutionKey, Resolution->value()));
        const int scheme = prefs_->ReadInteger(kRasterSchemeKey, Colors->currentIndex());
        // An index outside the list would leave the combo box without a selection, so such a
        // stored value is ignored.
        if (scheme >= 0 && scheme < Colors->count()) Colors->setCurrentIndex(scheme);
    }
    updating_ = false;
    // Needs updating_ cleared, or it would return at once. It is called without RunReportingErrors
    // here, so an error goes to the caller of Init.
    Recalculate();
    UpdateControls();
}

// patterns_ and the combo box items are filled in step, so that an item's index finds its pattern
// in SelectedPattern. Both are emptied first, which allows a second Init with another filter.
void TRasterizeImageForm::FillFileFormats(const std::string& filter) {
    const std::string saved = prefs_ ? prefs_->ReadString(kRasterFormatKey, "*.bmp") : std::string("*.bmp");
    patterns_.clear();
    FileFormatComboBox->clear();
    for (const auto& [description, pattern] : FileFilterPairs(filter)) {
        FileFormatComboBox->addItem(QString::fromStdString(description));
        patterns_.push_back(pattern);
    }
    const int32_t marked = FindFileFilterPattern(filter, saved);
    // The position counts from 1: a match at 2 selects index 1, and 0, no match, selects the first
    // format. An empty filter leaves nothing selected.
    if (!patterns_.empty()) FileFormatComboBox->setCurrentIndex(marked > 0 ? marked - 1 : 0);
}

std::string TRasterizeImageForm::SelectedPattern() const {
    const int index = FileFormatComboBox->currentIndex();
    // An empty combo box has index -1; the sign is tested before the cast to size_t, and the
    // answer is then an empty string.
    return index >= 0 && size_t(index) < patterns_.size() ? patterns_[size_t(index)] : std::string();
}

void TRasterizeImageForm::Recalculate() {
    if (updating_) return;
    const int32_t resolution = Resolution->value();
    const TPoint total = RasterTotalSize(pageSize_.X, pageSize_.Y, resolution);
    // The checked button decides which pair of fields is input; the other pair is overwritten with
    // derived values below.
    TRasterGeometry geometry = SliceByCount->isChecked()
                                   ? SliceRasterByCount(total, HorSliceCount->value(), VerSliceCount->value())
                                   : SliceRasterBySize(total, HorSliceSizeEdit->value(), VerSliceSizeEdit->value());
    // The slices are built into a local before a member changes. If the numbers or the arithmetic
    // raise an error, geometry_ and slices_ keep their last values and the rasterizer its last
    // parameters.
    TRasterizerSliceArray slices = BuildRasterSlices(geometry, SliceNumbersEdit->text().toStdString());
    geometry_ = geometry;
    slices_ = std::move(slices);
    // setValue emits valueChanged at once, which leads back here; without the flag the first write
    // would start a new round while the other fields still hold old numbers. The input fields are
    // written too, so a slice width of 0 shows as 1.
    updating_ = true;
    HorSliceCount->setValue(geometry_.Across);
    VerSliceCount->setValue(geometry_.Down);
    HorSliceSizeEdit->setValue(geometry_.SliceWidth);
    VerSliceSizeEdit->setValue(geometry_.SliceHeight);
    updating_ = false;
    TotalSizeLabel->setText(QString::fromStdString(
        Format("%d x %d точек", {geometry_.Width, geometry_.Height})));
    SliceCountLabel->setText(RasterFormText("из ") +
                             QString::number(RasterCheckedMul(geometry_.Across, geometry_.Down)));
    if (rasterizer_) {
        // Without a selection the index is -1; the clamp then takes the first scheme and keeps the
        // table access in range.
        const int scheme = std::clamp(Colors->currentIndex(), 0, int(RasterColorSchemes.size()) - 1);
        rasterizer_->SetParams(resolution, RasterColorSchemes[size_t(scheme)].PixelFormat,
                               RasterColorSchemes[size_t(scheme)].Grayscale, {geometry_.Width, geometry_.Height},
                               {geometry_.SliceWidth, geometry_.SliceHeight}, slices_);
    }
}

void TRasterizeImageForm::UpdateControls() {
    const bool byCount = SliceByCount->isChecked(), bySize = SliceBySize->isChecked();
    // The list type is spelled out because labels and spin boxes are different pointer types, from
    // which the loop could not deduce a common one.
    for (QWidget* control : std::initializer_list<QWidget*>{HorSliceCountLabel, HorSliceCount, VerSliceCountLabel,
                                                            VerSliceCount})
        control->setEnabled(byCount);
    for (QWidget* control : std::initializer_list<QWidget*>{HorSliceSizeLabel, HorSliceSizeEdit, VerSliceSizeLabel,
                                                            VerSliceSizeEdit})
        control->setEnabled(bySize);
}

// Shared by the resolution, colour, format, count and size controls, since Recalculate reads them
// afresh whichever one changed.
void TRasterizeImageForm::ResolutionChange() {
    Recalculate();
}

// Serves both radio buttons. The fields of the newly chosen way hold the values derived by the
// last calculation, so switching starts from the present slicing; UpdateControls then swaps which
// fields can be edited.
void TRasterizeImageForm::SliceByCountClick() {
    Recalculate();
    UpdateControls();
}

// Runs at each change of the text, so it also sees half-typed lists.
void TRasterizeImageForm::SliceNumbersEditChange() {
    Recalculate();
    UpdateControls();
}

void TRasterizeImageForm::Label4Click() {
    if (!prefs_) return;
    // The format is stored as its pattern, which FillFileFormats looks up again, so it is found
    // even if the filter's order differs next time.
    prefs_->WriteString(kRasterFormatKey, SelectedPattern());
    prefs_->WriteInteger(kRasterResolutionKey, Resolution->value());
    // The scheme is stored as its index; reordering RasterColorSchemes would change what a saved
    // number selects.
    prefs_->WriteInteger(kRasterSchemeKey, Colors->currentIndex());
}

void TRasterizeImageForm::CopyImageClick() {
    // Just the pattern is passed here; resolution, colours and slices reached the rasterizer
    // through SetParams in the last successful Recalculate.
    if (rasterizer_) rasterizer_->Execute(SelectedPattern());
}

void TRasterizeImageForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        done(mrCancel);
        return;
    }
    // Other keys have to reach the base class, or its own key handling would be lost.
    TExForm::keyPressEvent(event);
}

bool TRasterizeImageForm::eventFilter(QObject* watched, QEvent* event) {
    // The release counts as the click, with whichever mouse button, as just the event type is
    // tested. True keeps the event from the label.
    if (watched == SaveLabel && event->type() == QEvent::MouseButtonRelease) {
        RunReportingErrors([this] { Label4Click(); });
        return true;
    }
    return TExForm::eventFilter(watched, event);
}

} // namespace korvo
