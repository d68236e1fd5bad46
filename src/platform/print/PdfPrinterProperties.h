// The properties dialog of a printer that is no printer of the print
// system (a PDF printer): the paper, chosen from the printer's papers, and
// the orientation. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/print/PrinterSources.h"

class QWidget;

namespace korvo {

// The dialog's object name, by which it is found while it runs.
inline constexpr const char* kPdfPrinterPropertiesName = "PdfPrinterProperties";

// Shows the dialog for printer over window, started from settings; on "ОК"
// settings take the paper's code and size and the orientation, and the
// answer is true. A paper of settings that papers do not hold is offered
// first, as it is.
bool ShowPdfPrinterProperties(QWidget* window, const std::string& printer, const std::vector<TPaperEntry>& papers,
                              TDeviceMode& settings);

} // namespace korvo
