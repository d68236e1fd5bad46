// The fixed paper tables and the printer's papers.
#include "layouts/PageFormats.h"

#include <algorithm>

namespace korvo {

namespace {

// Shared empty list: FixedPageFormats returns a reference, so the no-table case needs an object
// that outlives the call.
const TPageFormatList kNoFormats;
// A format is stored as its position in its table, so the row order here has to match the index
// enums in the header; a row put in the middle would turn saved pages into other papers. Sizes are
// inches times 0.0254, so 8.5 gives 0.2159.
const TPageFormatList kStandardFormats{{"Letter: 8.5\" x 11\"", 0.2159, 0.2794},
                                       {"Folio: 8.5\" x 13\"", 0.2159, 0.3302},
                                       {"Legal: 8.5\" x 14\"", 0.2159, 0.3556},
                                       {"Tabloid: 11\" x 17\"", 0.2794, 0.4318}};
const TPageFormatList kMetricFormats{{"A5: 148 x 210", 0.148, 0.21},  {"A4: 210 x 297", 0.21, 0.297},
                                     {"A3: 297 x 420", 0.297, 0.42},  {"A2: 420 x 594", 0.42, 0.594},
                                     {"A1: 594 x 841", 0.594, 0.841}, {"A0: 841 x 1189", 0.841, 1.189}};
const TPageFormatList kEngineeringFormats{{"A: 8.5\" x 11\"", 0.2159, 0.2794},
                                          {"B: 11\" x 17\"", 0.2794, 0.4318},
                                          {"C: 17\" x 22\"", 0.4318, 0.5588},
                                          {"D: 22\" x 34\"", 0.5588, 0.8636},
                                          {"E: 34\" x 44\"", 0.8636, 1.1176}};
const TPageFormatList kArchitecturalFormats{{"9\" x 12\"", 0.2286, 0.3048},
                                            {"12\" x 18\"", 0.3048, 0.4572},
                                            {"18\" x 24\"", 0.4572, 0.6096},
                                            {"24\" x 36\"", 0.6096, 0.9144},
                                            {"30\" x 42\"", 0.762, 1.0668}};

} // namespace

// The reference is to a constant of this file and stays valid after the call; a caller that wants
// its own list copies it.
const TPageFormatList& FixedPageFormats(uint8_t kind) {
    switch (kind) {
    case zepfArchitectural: return kArchitecturalFormats;
    case zepfEngineering: return kEngineeringFormats;
    case zepfMetric: return kMetricFormats;
    case zepfStandard: return kStandardFormats;
    default: return kNoFormats;
    }
}

TPageFormatList PrinterPageFormats(TPrinterInfo* printer) {
    TPageFormatList formats;
    if (!printer) return formats;
    TDeviceCapabilityOutput sizes, names;
    printer->GetDeviceCapability(DC_PAPERSIZE, &sizes, 0);
    printer->GetDeviceCapability(DC_PAPERNAMES, &names, 0);
    const size_t count = std::min(sizes.Sizes.size(), names.Names.size());
    // Paper sizes come in tenths of a millimetre, hence the division by 10000: 2100 x 2970 becomes
    // 0.21 x 0.297 metres.
    for (size_t i = 0; i < count; ++i)
        formats.push_back({names.Names[i], sizes.Sizes[i].X / 10000.0, sizes.Sizes[i].Y / 10000.0});
    return formats;
}

// The swap is its own inverse, so the same call also turns an oriented size back into the portrait
// one.
Geomet::TDPoint OrientedPageSize(const Geomet::TDPoint& base, uint8_t orientation) {
    return orientation == zepoLandscape ? Geomet::TDPoint{base.Y, base.X} : base;
}

bool SetFixedPageFormat(TLayoutPrintParams& params, uint8_t kind, TZePageFormatIndex index) {
    const TPageFormatList& formats = FixedPageFormats(kind);
    // A kind without a fixed table has an empty list, so each index fails here, before params is
    // written to.
    if (index < 0 || size_t(index) >= formats.size()) return false;
    const TPageFormatEntry& entry = formats[size_t(index)];
    // The tables are portrait; params holds the size as oriented. Metric index 1 in landscape
    // gives 0.297 x 0.21.
    const Geomet::TDPoint size = OrientedPageSize({entry.Width, entry.Height}, params.PageOrientation);
    params.PageFormat = kind;
    params.PageFormatIndex = index;
    params.PageSizeX = size.X;
    params.PageSizeY = size.Y;
    return true;
}

} // namespace korvo
