// The layout print dialog: its controls, the refresh that keeps the page
// count and margin minimums in step with the printer, the printer change,
// the saved settings and the printing of the chosen pages.
#include "layouts/LayoutPrintForms.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <optional>

#include "base/UserNumbers.h"
#include "base/ZeSysUtils.h"
#include "baseui/LongOperations.h"
#include "baseui/Prompter.h"
#include "editing/KorvoOptions.h"
#include "figures/VectImages.h"
#include "layouts/PageSetupForms.h"
#include "layouts/PrintLayouts.h"
#include "layouts/RasterPrintProgressForms.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "platform/print/PrinterSources.h"

namespace korvo {

namespace {

// Literals here are UTF-8 bytes, so Cyrillic captions have to pass through fromUtf8 to reach Qt
// intact.
QString PrintFormText(const char* text) { return QString::fromUtf8(text); }

const char* const kPrintFormCaption = "ГИС Korvo";
// Shown until the first Refresh reads a status, and again whenever setting up the printer raises
// there.
const char* const kPrinterStatusUnknown = "информация недоступна";

// The margin minimum of an unprintable edge: millimetres rounded up to a tenth.
double MarginMinimumMm(double metres) { return std::ceil(metres * 10000) / 10; }

// A margin edit with one decimal that marks values below its minimum.
TFloatEdit* NewMarginEdit(QWidget* parent, const char* name) {
    auto* edit = new TFloatEdit(parent);
    edit->setObjectName(name);
    // One decimal matches the tenths MarginMinimumMm rounds up to, so a minimum can be shown
    // exactly and never falls below the printer's limit: 0.00423 m gives 42.3, rounded up to 43,
    // so 4.3 mm.
    edit->SetPrecision(1);
    edit->SetOptions(FloatEditorOptions({feoCheckMinValue, feoShowErrorIndicatorOnError, feoChangeTextColorOnError}));
    edit->SetErrorTemplateNotNumber("Введенное значение не является числом");
    edit->SetErrorTemplateSigned("Число должно быть больше или равно нулю");
    edit->SetErrorTemplateLessMin(
        "Поля страницы выходят за границы печатаемой области, минимальное значение поля \"%MINVALUE%\"");
    edit->SetErrorTemplateLargeMax("Введенное число \"%TEXTVALUE%\" больше допустимого значения \"%MAXVALUE%\"");
    edit->setMaximumWidth(70);
    return edit;
}

} // namespace

// Builds the request only; PrintClick shows the dialog. A PDF request comes with a full suggested
// path, while a .prn request leaves the file name to the user.
TOpenFileRequest PrintToFileRequest(bool pdfOutput, const DOCINFO& doc, const std::string& folder) {
    TOpenFileRequest request;
    request.Caption = "Печать в файл...";
    request.Filter = pdfOutput ? "Документы PDF (*.pdf)|*.pdf|Все файлы (*.*)|*.*"
                               : "Файлы печати (*.prn)|*.prn|Все файлы (*.*)|*.*";
    // Must be settled before the PDF name below, which is joined to it.
    request.InitialDir = folder.empty() ? UserDocumentsFolder() : folder;
    if (pdfOutput) request.FileName = request.InitialDir + "/" + PdfFileNameOf(doc);
    // The user normally names a file that is still to be written, so a missing one has to be
    // accepted.
    request.FileMustExist = false;
    request.DefaultExt = pdfOutput ? "pdf" : "prn";
    return request;
}

// Falls back to the documents folder for an empty name, a name without an absolute folder
// ("plan.x" has an empty parent path) and a folder that no longer exists. The error_code overload
// makes is_directory answer false on a file system error, where the other overload would throw.
std::string PrintFileFolder(const std::string& layoutFile) {
    const std::filesystem::path folder = std::filesystem::path(layoutFile).parent_path();
    std::error_code error;
    if (layoutFile.empty() || !folder.is_absolute() || !std::filesystem::is_directory(folder, error))
        return UserDocumentsFolder();
    return folder.string();
}

// Refresh also compares the page field with this text to tell whether the user has changed it, so
// the format must stay the same for equal totals: 7 gives "1-7", and zero or less gives an empty
// text.
std::string DefaultPageText(int32_t total) {
    if (total <= 0) return {};
    return total == 1 ? "1" : "1-" + std::to_string(total);
}

// Creates the controls, connects them, and then lets FormCreate list the printers. The widgets
// have Qt parents, which delete them, so the raw pointers are never freed here. Init has to follow
// before printing, since picture_ is still null after construction.
TLayoutPrintForm::TLayoutPrintForm(QWidget* parent) : TExForm(parent) {
    setObjectName("LayoutPrintForm");
    setWindowTitle(PrintFormText("Печать"));

    PrinterGroup = new QGroupBox(PrintFormText(" &Принтер"), this);
    PrintersCombo = new QComboBox(PrinterGroup);
    PrintersCombo->setObjectName("PrintersCombo");
    PrinterProperties = NewNamedButton(PrinterGroup, "PrinterProperties", "Сво&йства...");
    StateLabel = new QLabel(PrintFormText("состояние:"), PrinterGroup);
    PrinterStatus = new QLabel(PrintFormText(kPrinterStatusUnknown), PrinterGroup);
    PrinterStatus->setObjectName("PrinterStatus");
    PrintToFile = new QCheckBox(PrintFormText("п&ечать в файл"), PrinterGroup);
    PrintToFile->setObjectName("PrintToFile");
    auto* printerLayout = new QGridLayout(PrinterGroup);
    printerLayout->addWidget(PrintersCombo, 0, 0, 1, 2);
    printerLayout->addWidget(PrinterProperties, 0, 2);
    printerLayout->addWidget(StateLabel, 1, 0);
    printerLayout->addWidget(PrinterStatus, 1, 1);
    printerLayout->addWidget(PrintToFile, 1, 2);

    RasterGroup = new QGroupBox(PrintFormText(" &Растровая печать"), this);
    RasterizerEnabled = new QCheckBox(PrintFormText("&Использовать растровую печать"), RasterGroup);
    RasterizerEnabled->setObjectName("RasterizerEnabled");
    RasterizerBufferSizeLabel = new QLabel(PrintFormText("Размер &буфера в KB:"), RasterGroup);
    RasterizerBufferSizeEdit = new QComboBox(RasterGroup);
    RasterizerBufferSizeEdit->setObjectName("RasterizerBufferSizeEdit");
    // Position and text both carry meaning: the last item stands for no limit, and the others must
    // begin with their size in digits, because SelectBufferItem and ReadControls parse the size
    // back out of the text.
    for (const char* item : kRasterBufferItems) RasterizerBufferSizeEdit->addItem(PrintFormText(item));
    RasterizerBufferSizeLabel->setBuddy(RasterizerBufferSizeEdit);
    RasterizerUsePrinterDC = new QCheckBox(PrintFormText("Использовать &драйвер принтера"), RasterGroup);
    RasterizerUsePrinterDC->setObjectName("RasterizerUsePrinterDC");
    RasterizerUsePrinterDC->setChecked(true);
    auto* rasterLayout = new QGridLayout(RasterGroup);
    rasterLayout->addWidget(RasterizerEnabled, 0, 0, 1, 2);
    rasterLayout->addWidget(RasterizerBufferSizeLabel, 1, 0);
    rasterLayout->addWidget(RasterizerBufferSizeEdit, 1, 1);
    rasterLayout->addWidget(RasterizerUsePrinterDC, 2, 0, 1, 2);

    PagesGroup = new QGroupBox(PrintFormText(" &Страницы"), this);
    PageIndexesLabel = new QLabel(PrintFormText("&Номера: "), PagesGroup);
    PageIndexes = new QLineEdit(PagesGroup);
    PageIndexes->setObjectName("PageIndexes");
    PageIndexes->setToolTip(PrintFormText(
        "Укажите номера или диапазоны страниц разделенные запятыми. Например: 1, 5, 7-10"));
    PageIndexesLabel->setBuddy(PageIndexes);
    TotalPagesLabel = new QLabel(PrintFormText("из 0"), PagesGroup);
    TotalPagesLabel->setObjectName("TotalPagesLabel");
    CopiesLabel = new QLabel(PrintFormText("Чи&сло копий: "), PagesGroup);
    Copies = new QLineEdit(PrintFormText("1"), PagesGroup);
    Copies->setObjectName("Copies");
    CopiesLabel->setBuddy(Copies);
    CopiesUpDown = new QScrollBar(Qt::Vertical, PagesGroup);
    CopiesUpDown->setObjectName("CopiesUpDown");
    // The same limits are checked in the textEdited handler below; change them together.
    CopiesUpDown->setRange(1, 10000);
    // A vertical scroll bar has its minimum at the top. Inverting it puts larger counts upwards,
    // as on an up-down control, and the second call turns the keys and the wheel to match.
    CopiesUpDown->setInvertedAppearance(true);
    CopiesUpDown->setInvertedControls(true);
    CopiesUpDown->setFixedHeight(Copies->sizeHint().height());
    auto* pagesLayout = new QGridLayout(PagesGroup);
    pagesLayout->addWidget(PageIndexesLabel, 0, 0);
    pagesLayout->addWidget(PageIndexes, 0, 1);
    pagesLayout->addWidget(TotalPagesLabel, 0, 2);
    pagesLayout->addWidget(CopiesLabel, 1, 0);
    auto* copiesRow = new QHBoxLayout;
    copiesRow->setSpacing(0);
    copiesRow->addWidget(Copies);
    copiesRow->addWidget(CopiesUpDown);
    pagesLayout->addLayout(copiesRow, 1, 1);

    MultiplierGroup = new QGroupBox(PrintFormText(" &Множитель размера"), this);
    MultiplierScalingX = new QLineEdit(PrintFormText("1"), MultiplierGroup);
    MultiplierScalingX->setObjectName("MultiplierScalingX");
    MultiplierScalingY = new QLineEdit(PrintFormText("1"), MultiplierGroup);
    MultiplierScalingY->setObjectName("MultiplierScalingY");
    auto* multiplierLayout = new QGridLayout(MultiplierGroup);
    multiplierLayout->addWidget(new QLabel(PrintFormText("По ширине:"), MultiplierGroup), 0, 0);
    multiplierLayout->addWidget(MultiplierScalingX, 0, 1);
    multiplierLayout->addWidget(new QLabel(PrintFormText("По высоте:"), MultiplierGroup), 1, 0);
    multiplierLayout->addWidget(MultiplierScalingY, 1, 1);

    MarginsGroup = new QGroupBox(PrintFormText(" &Поля страницы в мм. "), this);
    MarginsX1 = NewMarginEdit(MarginsGroup, "MarginsX1");
    MarginsY1 = NewMarginEdit(MarginsGroup, "MarginsY1");
    MarginsX2 = NewMarginEdit(MarginsGroup, "MarginsX2");
    MarginsY2 = NewMarginEdit(MarginsGroup, "MarginsY2");
    PageSample = new QWidget(MarginsGroup);
    PageSample->setObjectName("PageSample");
    PageSample->setMinimumSize(60, 80);
    // The sketch is a plain QWidget with no paint code of its own; eventFilter catches its paint
    // events and draws the sheet.
    PageSample->installEventFilter(this);
    PrintMargins = new QCheckBox(PrintFormText("Печатать пол&я"), MarginsGroup);
    PrintMargins->setObjectName("PrintMargins");
    CorrectMarginsButton = NewNamedButton(MarginsGroup, "CorrectMarginsButton", "Исправить");
    auto* marginsLayout = new QGridLayout(MarginsGroup);
    marginsLayout->addWidget(MarginsY2, 0, 1, Qt::AlignHCenter); // the upper margin, above the sketch
    marginsLayout->addWidget(MarginsX1, 1, 0);
    marginsLayout->addWidget(PageSample, 1, 1);
    marginsLayout->addWidget(MarginsX2, 1, 2);
    marginsLayout->addWidget(MarginsY1, 2, 1, Qt::AlignHCenter); // the lower margin, below it
    marginsLayout->addWidget(PrintMargins, 3, 0, 1, 2);
    marginsLayout->addWidget(CorrectMarginsButton, 3, 2);

    Print = NewNamedButton(this, "Print", "Пе&чатать");
    Print->setDefault(true);
    SaveSettingsLabel = new QLabel(PrintFormText("<a href=\"save\">Запомнить настройки</a>"), this);
    SaveSettingsLabel->setObjectName("SaveSettingsLabel");

    auto* left = new QVBoxLayout;
    left->addWidget(PrinterGroup);
    left->addWidget(RasterGroup);
    left->addWidget(PagesGroup);
    auto* right = new QVBoxLayout;
    right->addWidget(MultiplierGroup);
    right->addWidget(MarginsGroup);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(SaveSettingsLabel);
    bottom->addStretch();
    bottom->addWidget(Print);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(bottom);

    // The activated signal comes from a user's choice only, so selecting the current printer in
    // FormCreate does not start a printer change or its question.
    connect(PrintersCombo, &QComboBox::activated, this, [this] { RunReportingErrors([this] { PrintersComboChange(); }); });
    connect(PrinterProperties, &QPushButton::clicked, this,
            [this] { RunReportingErrors([this] { PrinterPropertiesClick(); }); });
    connect(PrintToFile, &QCheckBox::clicked, this, [this] { PrintToFileClick(); });
    // The clicked signal is not sent by setChecked, so when WriteControls sets the box, Refresh
    // has to bring the raster controls in line itself.
    connect(RasterizerEnabled, &QCheckBox::clicked, this, [this] { RasterizerEnabledClick(); });
    for (TFloatEdit* edit : MarginEdits()) edit->SetOnChange([this](QObject*) { MarginsY1Change(); });
    // The multipliers are read on Enter or when focus leaves, not at each key, so a half-typed
    // number does not trigger a recount.
    for (QLineEdit* edit : {MultiplierScalingX, MultiplierScalingY})
        connect(edit, &QLineEdit::editingFinished, this, [this] { MarginsY1Change(); });
    connect(CorrectMarginsButton, &QPushButton::clicked, this,
            [this] { RunReportingErrors([this] { CorrectMarginsButtonClick(); }); });
    connect(SaveSettingsLabel, &QLabel::linkActivated, this,
            [this] { RunReportingErrors([this] { SaveSettingsLabelClick(); }); });
    connect(Print, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { PrintClick(); }); });
    // This handler and the next keep the copies field and the scroll bar in step. Comparing
    // numbers first protects the text being typed: "007" moves the bar to 7, the field already
    // reads as 7, and so it is not rewritten under the cursor.
    connect(CopiesUpDown, &QScrollBar::valueChanged, this, [this](int value) {
        if (StrToIntDef(Copies->text().toStdString(), 0) != value) Copies->setText(QString::number(value));
    });
    connect(Copies, &QLineEdit::textEdited, this, [this](const QString& text) {
        int32_t value = 0;
        // Text that is no number, or lies outside 1 to 10000, leaves the bar where it was. Since
        // textEdited ignores setText, the two handlers cannot call each other in a loop.
        if (TryStrToInt(text.toStdString(), value) && value >= 1 && value <= 10000) CopiesUpDown->setValue(value);
    });
    FormCreate();
}

TLayoutPrintForm::~TLayoutPrintForm() = default;

void TLayoutPrintForm::FormCreate() {
    // Only the page numbers and their label are in the group, so Refresh disables them when there
    // are no pages while the copies controls stay enabled.
    pageGroup_.AddControls({PageIndexesLabel, PageIndexes});
    TPrinterList& printers = GetPrinterList();
    // Items are added in the order of the printer list, so a combo index is also a printer list
    // index; PrintersComboChange depends on that, and sorting the combo would select the wrong
    // printer.
    for (int i = 0; i < printers.Count(); ++i) PrintersCombo->addItem(QString::fromStdString(printers.Strings(i)));
    PrintersCombo->setCurrentIndex(printers.CurrentIndex());
}

// Keeps the pointers as given, so picture and prefs must outlive their use by the form. The whole
// of params is stored before the controls are filled, because ReadControls overwrites just the
// fields that have a control; the rest keep the values passed here.
void TLayoutPrintForm::Init(const TLayoutPrintParams& params, TVectImage* picture, const std::string& jobTitle,
                            TUserPrefs* prefs) {
    params_ = params;
    picture_ = picture;
    jobTitle_ = jobTitle;
    prefs_ = prefs;
    WriteControls(params);
    Refresh();
}

void TLayoutPrintForm::WriteControls(const TLayoutPrintParams& params) {
    // While this is set, MarginsY1Change returns at once. Otherwise a change reported by one edit
    // could run Refresh with the others still holding old values and read that mixture back into
    // params_.
    updating_ = true;
    PrintToFile->setChecked(params.PrintToFile);
    MultiplierScalingX->setText(QString::fromStdString(FloatToStr(params.ScaleX, UserFormatSettings())));
    MultiplierScalingY->setText(QString::fromStdString(FloatToStr(params.ScaleY, UserFormatSettings())));
    // Margins are metres in the parameters and millimetres in the edits: 0.015 shows as 15, and
    // ReadControls divides by 1000 again.
    MarginsX1->SetValue(params.MarginX1 * 1000);
    MarginsY1->SetValue(params.MarginY1 * 1000);
    MarginsX2->SetValue(params.MarginX2 * 1000);
    MarginsY2->SetValue(params.MarginY2 * 1000);
    SelectBufferItem(params.RasterizeBufSize);
    PrintMargins->setChecked(params.PrintMargins);
    RasterizerEnabled->setChecked(params.Rasterize);
    RasterizerUsePrinterDC->setChecked(params.RasterizerUsePrinterDC);
    updating_ = false;
}

// Selects the item whose leading number equals size: 4000 finds "4000 (4 MB)" at index 3. Zero
// selects the last item, no limit, and a size not in the list, such as 3000, falls back to the
// first item.
void TLayoutPrintForm::SelectBufferItem(int32_t size) {
    int index = 0;
    if (size == 0) {
        index = RasterizerBufferSizeEdit->count() - 1;
    } else {
        // Stops before the last item, which has no number to parse.
        for (int i = 0; i + 1 < RasterizerBufferSizeEdit->count(); ++i) {
            int32_t leading = 0;
            const std::string item = RasterizerBufferSizeEdit->itemText(i).toStdString();
            if (TryStrToInt(item.substr(0, item.find(' ')), leading) && leading == size) {
                index = i;
                break;
            }
        }
    }
    RasterizerBufferSizeEdit->setCurrentIndex(index);
}

void TLayoutPrintForm::ReadControls() {
    const int item = RasterizerBufferSizeEdit->currentIndex();
    // Zero means no limit. It is also stored whenever raster printing is off, so the size chosen
    // in the list counts only while the box is checked.
    if (!RasterizerEnabled->isChecked() || item == RasterizerBufferSizeEdit->count() - 1) {
        params_.RasterizeBufSize = 0;
    } else {
        const std::string text = RasterizerBufferSizeEdit->currentText().toStdString();
        // Cuts the item at its first non-digit: "16000 (16 MB)" gives position 5 and the text
        // "16000". Text made of digits alone gives npos, and substr then takes all of it.
        const size_t digits = text.find_first_not_of("0123456789");
        int32_t size = 0;
        if (!TryStrToInt(text.substr(0, digits), size)) throw EConvertError("Некорректное значение размера буфера");
        params_.RasterizeBufSize = size;
    }
    // Parsed as user-format text, the counterpart of UserFormatSettings in WriteControls. A bad
    // multiplier raises here, before the margins and check boxes are read.
    params_.ScaleX = UserTextToFloat(MultiplierScalingX->text().toStdString());
    params_.ScaleY = UserTextToFloat(MultiplierScalingY->text().toStdString());
    params_.MarginX1 = MarginsX1->Value() / 1000;
    params_.MarginY1 = MarginsY1->Value() / 1000;
    params_.MarginX2 = MarginsX2->Value() / 1000;
    params_.MarginY2 = MarginsY2->Value() / 1000;
    params_.PrintMargins = PrintMargins->isChecked();
    params_.Rasterize = RasterizerEnabled->isChecked();
    params_.RasterizerUsePrinterDC = RasterizerUsePrinterDC->isChecked();
    params_.PrintToFile = PrintToFile->isChecked();
}

TLayoutPrintParams TLayoutPrintForm::GetParams() {
    ReadControls();
    return params_;
}

// The central update: controls into params_, params_ into surface_, and from that the page total,
// margin minimums and page text. An error in ReadControls goes to the caller before anything shown
// has changed, while printer errors are caught and end as an unknown status or zero minimums.
void TLayoutPrintForm::Refresh() {
    ReadControls();
    TPrinterInfo* printer = GetPrinterList().Current();
    int32_t total = 0;
    if (printer) {
        try {
            PrinterStatus->setText(QString::fromStdString(printer->GetStatusText()));
            // The surface must be set up with the parameters just read before its page counts are
            // asked for. If any step here raises, total stays 0 and the page field is disabled.
            InitPrinterPaintSurface(surface_, *printer, params_);
            InitPaintOptions(true, surface_.PaintOptions());
            const TPoint counts = surface_.GetPageCounts();
            // Pages across times pages down: 3 by 2 makes 6.
            total = counts.X * counts.Y;
        } catch (const Exception&) {
            PrinterStatus->setText(PrintFormText(kPrinterStatusUnknown));
        }
    }
    TUnprintableMargins unprintable;
    try {
        // Called with a null printer too when none is current; if it raises, the minimums become
        // zero.
        unprintable = GetPrinterUnprintableMargins(printer);
    } catch (const Exception&) {
        unprintable = {};
    }
    // Y1 is the lower margin: the bottom edge bounds it, the top edge Y2.
    MarginsX1->SetMinValue(MarginMinimumMm(unprintable.Left));
    MarginsY1->SetMinValue(MarginMinimumMm(unprintable.Bottom));
    MarginsX2->SetMinValue(MarginMinimumMm(unprintable.Right));
    MarginsY2->SetMinValue(MarginMinimumMm(unprintable.Top));
    RasterizerEnabledClick();
    TotalPagesLabel->setText(QString::fromStdString("из " + std::to_string(total)));
    // Replaces the page text only if it is still the default for the previous total, so
    // shownTotal_ must be updated after this test. Going from 4 pages to 6 turns "1-4" into "1-6",
    // while a typed "2, 3" stays.
    if (Trim(PageIndexes->text().toStdString()) == DefaultPageText(shownTotal_))
        PageIndexes->setText(QString::fromStdString(DefaultPageText(total)));
    shownTotal_ = total;
    pageGroup_.SetEnabled(total > 0);
    PageSample->update();
}

// Switches the printer first, so that the closing Refresh measures the new one. The current
// controls are then compared with the settings loaded for that printer, and the user is asked only
// if they differ. Answering no keeps the current values.
void TLayoutPrintForm::PrintersComboChange() {
    GetPrinterList().SetCurrentIndex(PrintersCombo->currentIndex());
    ReadControls();
    // Loading starts from a copy of the current parameters, so a field that the loading leaves
    // alone compares equal and raises no question.
    TLayoutPrintParams loaded = params_;
    LoadPrintSettings(prefs_, PrintersCombo->currentText().toStdString(), loaded);
    if (!SameRasterSettings(loaded, params_) || !SameLayoutSettings(loaded, params_)) {
        if (ShowMessageBox("Восстановить используемые по умолчанию параметры?", kPrintFormCaption,
                           MB_YESNO | MB_ICONQUESTION) == IDYES) {
            // The whole set is taken over, including fields without a control, before the controls
            // are rewritten; Refresh then reads those controls back.
            params_ = loaded;
            WriteControls(loaded);
        }
    }
    Refresh();
}

void TLayoutPrintForm::PrinterPropertiesClick() {
    TPrinterInfo* printer = GetPrinterList().Current();
    if (!printer) return;
    printer->ShowProperties(this);
    // The properties dialog can change paper or orientation, and with them the page count and
    // margin minimums.
    Refresh();
}

void TLayoutPrintForm::PrintToFileClick() { params_.PrintToFile = PrintToFile->isChecked(); }

void TLayoutPrintForm::RasterizerEnabledClick() {
    const bool raster = RasterizerEnabled->isChecked();
    RasterizerBufferSizeLabel->setEnabled(raster);
    RasterizerBufferSizeEdit->setEnabled(raster);
    RasterizerUsePrinterDC->setEnabled(raster);
}

// Serves all four margin edits and both multipliers, not just the lower margin. Only EConvertError
// is swallowed; other exceptions pass on.
void TLayoutPrintForm::MarginsY1Change() {
    if (updating_) return;
    // A number still being typed leaves the page count as it was; the edit marks it.
    try {
        Refresh();
    } catch (const EConvertError&) {
    }
}

// Lifts margins to the minimums set by the last Refresh and leaves larger ones alone. With a
// minimum of 4.3, both "3" and "abc" become 4.3, and "10" stays. The text is parsed directly
// because it may not hold a number at all.
void TLayoutPrintForm::CorrectMarginsButtonClick() {
    for (TFloatEdit* edit : MarginEdits()) {
        double value = 0;
        const bool number = TryStrToFloatInvariant(Trim(edit->text().toStdString()), value);
        if (!number || value < edit->MinValue()) edit->SetValue(edit->MinValue());
    }
    Refresh();
}

void TLayoutPrintForm::SaveSettingsLabelClick() {
    // Reads the controls into params_ first; if a multiplier is bad this raises and nothing is
    // saved. The settings are stored under the printer name shown in the combo.
    Refresh();
    SavePrintSettings(prefs_, PrintersCombo->currentText().toStdString(), params_);
}

namespace {

// The stop-enabled wait window of a whole print run while it lives.
class TPrintRunWait {
public:
    // Tying the window to an object's lifetime closes it on each way out of PrintClick's block:
    // normal end, early return or exception.
    TPrintRunWait() { BeginLongOperation(true); }
    ~TPrintRunWait() { EndLongOperation(); }
    TPrintRunWait(const TPrintRunWait&) = delete;
    TPrintRunWait& operator=(const TPrintRunWait&) = delete;
};

} // namespace

// Asks for the output file first, then refreshes, parses the pages, checks the copy count, and
// only then opens the wait window and the job. Errors in the input therefore surface before any
// output starts.
void TLayoutPrintForm::PrintClick() {
    TPrinterInfo* printer = GetPrinterList().Current();
    if (!printer) throw EPrinterList("Не выбран принтер.");
    std::string outputFile;
    // A PDF printer asks for its file here too, to offer it where the layout is.
    const bool pdfOutput = printer->GetInfo2().PdfOutput;
    if (PrintToFile->isChecked() || pdfOutput) {
        TOpenFileRequest request =
            PrintToFileRequest(pdfOutput, DOCINFO{jobTitle_, std::string(), fileTitle_}, fileFolder_);
        // Cancelling the file dialog leaves the form open with nothing printed.
        if (!UIServices().SaveFileDialog(request)) return;
        outputFile = request.FileName;
    }
    // Brings params_, surface_ and the page counts up to date with the controls, since the page
    // text is parsed against those counts and the job is given both.
    Refresh();
    TPageEnumerator pages;
    pages.Parse(PageIndexes->text().toStdString(), surface_.GetPageCounts());
    const int32_t count = pages.PageCount();
    if (count > 0) {
        // A copy count that is no number refuses before the output is logged.
        const int32_t copies = StrToInt(Trim(Copies->text().toStdString()));
        picture_->LogOutput("print", !PrintToFile->isChecked()
                                         ? printer->Name()
                                         : printer->Name() + " (печать в файл \"" + outputFile + "\")");
        // Declared before the job, so on leaving the block the job is destroyed first, while the
        // wait window is still there.
        TPrintRunWait wait;
        TPrintLayout job;
        if (job.BeginJob(*printer, surface_, params_, *picture_, copies, jobTitle_, outputFile, fileTitle_)) {
            // Counts pages across all ranges for the progress text; k restarts with each range.
            // For "5, 7-10" page 7 is shown as 2 of 5.
            int32_t number = 0;
            for (int32_t r = 0; r < pages.RangeCount(); ++r) {
                const TPageRange& range = pages.GetRange(r);
                for (int32_t k = 0; k < range.Count(); ++k) {
                    ++number;
                    // Range items are page numbers from 1, while the grid counts from 0, so page 1
                    // asks for cell index 0.
                    const TPoint cell = surface_.Grid().CellOfPage(range.Item(k) - 1);
                    job.PrintPage(Format("Печать страницы %d из %d", {number, count}), cell);
                    // Checked after each page, so a stop takes effect between pages. Returning
                    // here skips Finish and sets no modal result, which leaves the dialog open.
                    if (job.Aborted()) {
                        ShowMessageBox(Format("Печать остановлена пользователем. Напечатано страниц: %d", {number}),
                                       kPrintFormCaption, MB_OK | MB_ICONINFORMATION);
                        return;
                    }
                }
            }
            job.Finish();
        }
    }
    SetModalResult(mrOk);
}

void TLayoutPrintForm::PageSamplePaint() {
    const TPoint paper = surface_.GetPhysicalSize();
    const QRect client = PageSample->rect();
    // QRect's right() and bottom() name the last pixel inside, TRect's Right and Bottom the one
    // after it, hence the +1 here and the -1 when drawing: a sketch 60 wide has right() 59 and is
    // passed as 60.
    const TRect sheet = PageSampleRect({client.left(), client.top(), client.right() + 1, client.bottom() + 1},
                                       paper.X, paper.Y);
    // With no usable sheet size the rectangle can come out empty, and the sketch is then left
    // blank.
    if (sheet.Right <= sheet.Left || sheet.Bottom <= sheet.Top) return;
    QPainter painter(PageSample);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(QPoint(sheet.Left, sheet.Top), QPoint(sheet.Right - 1, sheet.Bottom - 1)));
    // The printable part of the sheet, dotted.
    const TRect printable = SheetPartOnSketch(sheet, paper, surface_.GetPrintableRect());
    painter.setPen(QPen(Qt::gray, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(printable.Left, printable.Top), QPoint(printable.Right - 1, printable.Bottom - 1)));
}

// QPainter may draw on a widget only during that widget's paint event, which is when this filter
// runs. Returning true ends the event here, so the sketch's own handler does not run; everything
// else goes to the base form.
bool TLayoutPrintForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PageSample && event->type() == QEvent::Paint) {
        PageSamplePaint();
        return true;
    }
    return TExForm::eventFilter(watched, event);
}

} // namespace korvo
