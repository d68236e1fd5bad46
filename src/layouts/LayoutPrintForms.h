// "Печать": the dialog that prints a layout. It edits a copy of the layout's
// print parameters (printer, raster printing and its buffer, pages, copies,
// size multipliers, page margins), shows how many pages they give on the
// chosen printer, remembers settings per printer, and runs the print job
// page by page. The margins follow the page grid: Y1 is the lower margin
// (its edit below the page sketch), Y2 the upper one. Main thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <array>
#include <string>

#include "baseui/ControlGroups.h"
#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "layouts/PrintParams.h"
#include "platform/UIServices.h"
#include "platform/gdi/Gdi.h"

namespace korvo {

class TUserPrefs;
class TVectImage;

// The items of the band buffer list; the last one means no limit.
constexpr std::array<const char*, 12> kRasterBufferItems{
    "500 (0,5 MB)",    "1000 (1 MB)",     "2000 (2 MB)",     "4000 (4 MB)",
    "8000 (8 MB)",     "16000 (16 MB)",   "32000 (32 MB)",   "64000 (64 MB)",
    "128000 (128 MB)", "256000 (256 MB)", "512000 (512 MB)", "Неограничено"};

// The page text a total of pages starts with: "" for none, "1", "1-n".
std::string DefaultPageText(int32_t total);
// The save dialog of "п&ечать в файл": print files, or PDF files for a
// printer whose documents are PDF files, offered in folder (empty: the
// user's documents) under the PDF file name of doc.
TOpenFileRequest PrintToFileRequest(bool pdfOutput, const DOCINFO& doc = {}, const std::string& folder = {});
// The folder a printed file of the layout file is offered in: the layout
// file's own, or the user's documents for a layout not saved in a file.
std::string PrintFileFolder(const std::string& layoutFile);

class TLayoutPrintForm : public TExForm {
    Q_OBJECT
public:
    explicit TLayoutPrintForm(QWidget* parent = nullptr);
    ~TLayoutPrintForm() override;

    // Fills the controls from params; picture and prefs are not owned (prefs may be null).
    void Init(const TLayoutPrintParams& params, TVectImage* picture, const std::string& jobTitle, TUserPrefs* prefs);
    // The name, without folder or extension, the printed file is offered
    // under (DOCINFO::FileTitle); empty: the job title's last part.
    void SetFileTitle(const std::string& title) { fileTitle_ = title; }
    // The folder the printed file is offered in (PrintFileFolder); empty:
    // the user's documents.
    void SetFileFolder(const std::string& folder) { fileFolder_ = folder; }
    // The edited parameters, read from the controls.
    TLayoutPrintParams GetParams();
    // Brings the status, surface, margin minimums, raster controls and pages in line.
    void Refresh();
    const TPaintSurface& Surface() const noexcept { return surface_; }

    QGroupBox* PrinterGroup;
    QComboBox* PrintersCombo;
    QPushButton* PrinterProperties;
    QLabel* StateLabel;
    QLabel* PrinterStatus;
    QCheckBox* PrintToFile;
    QGroupBox* RasterGroup;
    QCheckBox* RasterizerEnabled;
    QLabel* RasterizerBufferSizeLabel;
    QComboBox* RasterizerBufferSizeEdit;
    QCheckBox* RasterizerUsePrinterDC;
    QGroupBox* PagesGroup;
    QLabel* PageIndexesLabel;
    QLineEdit* PageIndexes;
    QLabel* TotalPagesLabel;
    QLabel* CopiesLabel;
    QLineEdit* Copies;
    QScrollBar* CopiesUpDown;
    QGroupBox* MultiplierGroup;
    QLineEdit* MultiplierScalingX;
    QLineEdit* MultiplierScalingY;
    QGroupBox* MarginsGroup;
    TFloatEdit* MarginsX1;
    TFloatEdit* MarginsY1;
    TFloatEdit* MarginsX2;
    TFloatEdit* MarginsY2;
    QWidget* PageSample;
    QCheckBox* PrintMargins;
    QPushButton* CorrectMarginsButton;
    QPushButton* Print;
    QLabel* SaveSettingsLabel;

    // The handlers.
    void FormCreate();
    void PrintersComboChange();
    void PrinterPropertiesClick();
    void PrintToFileClick();
    void RasterizerEnabledClick();
    void MarginsY1Change();
    void CorrectMarginsButtonClick();
    void SaveSettingsLabelClick();
    void PrintClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the controls into params_; raises on a bad buffer item or multiplier.
    void ReadControls();
    void WriteControls(const TLayoutPrintParams& params);
    void SelectBufferItem(int32_t size);
    std::array<TFloatEdit*, 4> MarginEdits() const { return {MarginsX1, MarginsY1, MarginsX2, MarginsY2}; }
    void PageSamplePaint();

    TLayoutPrintParams params_;
    TPaintSurface surface_;
    TVectImage* picture_ = nullptr;
    std::string jobTitle_;
    std::string fileTitle_;
    std::string fileFolder_;
    TUserPrefs* prefs_ = nullptr;
    int32_t shownTotal_ = 0;
    TControlGroup pageGroup_;
    bool updating_ = false;
};

} // namespace korvo
