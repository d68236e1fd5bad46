// The raster file classes of a provider.
#include "render/RasterFiles.h"

#include <utility>

namespace korvo {

void TRasterFileProvider::RegisterFileClass(std::string name, std::string mask) {
    classes_.push_back({std::move(name), std::move(mask)});
}

void RegisterBmpRasterReader(TRasterFileProvider& provider) {
    provider.RegisterFileClass("Растры Windows", "*.bmp");
}

void RegisterPcxRasterReader(TRasterFileProvider& provider) {
    provider.RegisterFileClass("Растры PCX", "*.pcx");
}

} // namespace korvo
