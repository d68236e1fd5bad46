// The PDF printer's properties dialog (see the header).
#include "platform/print/PdfPrinterProperties.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "platform/SysUtils.h"

namespace korvo {
namespace {

QString PropertiesText(const std::string& text) { return QString::fromStdString(text); }

// "A4 (210 x 297 мм)": the paper's name and its size in millimetres.
std::string PaperCaption(const TPaperEntry& paper) {
    const auto mm = [](int32_t tenths) { return FloatToStr(tenths / 10.0, UserFormatSettings()); };
    return Format("%s (%s x %s мм)", {paper.Name, mm(paper.Width), mm(paper.Height)});
}

// The entry of papers with the size of settings (within a tenth of a
// millimetre), else the one with its code; -1 for none.
int MatchingPaper(const std::vector<TPaperEntry>& papers, const TDeviceMode& settings) {
    for (size_t i = 0; i < papers.size(); ++i)
        if (std::abs(papers[i].Width - settings.PaperWidth) <= 1 && std::abs(papers[i].Height - settings.PaperLength) <= 1)
            return int(i);
    for (size_t i = 0; i < papers.size(); ++i)
        if (papers[i].Code == settings.PaperSize) return int(i);
    return -1;
}

} // namespace

bool ShowPdfPrinterProperties(QWidget* window, const std::string& printer, const std::vector<TPaperEntry>& papers,
                              TDeviceMode& settings) {
    std::vector<TPaperEntry> offered = papers;
    int current = MatchingPaper(offered, settings);
    if (current < 0) {
        offered.insert(offered.begin(),
                       TPaperEntry{settings.PaperSize, "Текущая", settings.PaperWidth, settings.PaperLength});
        current = 0;
    }

    QDialog dialog(window);
    dialog.setObjectName(kPdfPrinterPropertiesName);
    dialog.setWindowTitle(PropertiesText("Свойства принтера «" + printer + "»"));
    auto* paperList = new QComboBox(&dialog);
    paperList->setObjectName("Papers");
    for (const TPaperEntry& paper : offered) paperList->addItem(PropertiesText(PaperCaption(paper)));
    paperList->setCurrentIndex(current);

    auto* orientation = new QGroupBox(PropertiesText("Ориентация"), &dialog);
    auto* portrait = new QRadioButton(PropertiesText("&Книжная"), orientation);
    portrait->setObjectName("Portrait");
    auto* landscape = new QRadioButton(PropertiesText("&Альбомная"), orientation);
    landscape->setObjectName("Landscape");
    (settings.Orientation == 2 ? landscape : portrait)->setChecked(true);
    auto* orientationLayout = new QVBoxLayout(orientation);
    orientationLayout->addWidget(portrait);
    orientationLayout->addWidget(landscape);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(PropertiesText("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(PropertiesText("Отмена"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(PropertiesText("&Бумага:"), paperList);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(orientation);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted) return false;
    const TPaperEntry& paper = offered[size_t(paperList->currentIndex())];
    settings.PaperSize = paper.Code;
    settings.PaperWidth = int16_t(paper.Width);
    settings.PaperLength = int16_t(paper.Height);
    settings.Orientation = landscape->isChecked() ? 2 : 1;
    return true;
}

} // namespace korvo
