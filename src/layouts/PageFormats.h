// The paper formats a layout's page is chosen from: the four fixed tables
// (standard, metric, engineering, architectural), the papers of the current
// printer, and the orientation swap. Sizes in metres, portrait.
#pragma once

#include <string>
#include <vector>

#include "layouts/PrintParams.h"

namespace korvo {

// Indexes in the fixed tables.
enum : TZePageFormatIndex { zepfsLetter = 0, zepfsFolio = 1, zepfsLegal = 2, zepfsTabloid = 3 };
enum : TZePageFormatIndex { zepfmA5 = 0, zepfmA4 = 1, zepfmA3 = 2, zepfmA2 = 3, zepfmA1 = 4, zepfmA0 = 5 };
enum : TZePageFormatIndex { zepfeA = 0, zepfeB = 1, zepfeC = 2, zepfeD = 3, zepfeE = 4 };
enum : TZePageFormatIndex { zepfa9x12 = 0, zepfa12x18 = 1, zepfa18x24 = 2, zepfa24x36 = 3, zepfa30x42 = 4 };

struct TPageFormatEntry {
    std::string Text;
    double Width = 0;
    double Height = 0;
};
using TPageFormatList = std::vector<TPageFormatEntry>;

// The fixed table of a kind; empty for the custom and the printer kinds.
const TPageFormatList& FixedPageFormats(uint8_t kind);
// The papers of printer as the driver lists them (sizes and names, as many
// as the shorter of the two); empty without a printer.
TPageFormatList PrinterPageFormats(TPrinterInfo* printer);
// The page size of an entry laid out in orientation: width and height
// swapped for landscape.
Geomet::TDPoint OrientedPageSize(const Geomet::TDPoint& base, uint8_t orientation);
// Sets kind, index and the oriented size of a fixed-table entry; false,
// params untouched, when the table has no such entry.
bool SetFixedPageFormat(TLayoutPrintParams& params, uint8_t kind, TZePageFormatIndex index);

} // namespace korvo
