// The raster file framework: a provider that knows which file class reads
// which kind of raster file (by name and file mask, in registration order).
//
// For now a registered class is only its name and mask: the readers that cut
// windows out of Windows bitmaps and PCX files come with the raster painting.
#pragma once

#include <string>
#include <vector>

#include "platform/Objects.h"

namespace korvo {

struct TRasterFileClassInfo {
    std::string Name;
    std::string Mask;
};

class TRasterFileProvider : public TObject {
public:
    void RegisterFileClass(std::string name, std::string mask);
    const std::vector<TRasterFileClassInfo>& FileClasses() const noexcept { return classes_; }

private:
    std::vector<TRasterFileClassInfo> classes_;
};

// The system's two raster file classes: "Растры Windows" ("*.bmp") and
// "Растры PCX" ("*.pcx"); the database registers them in this order.
void RegisterBmpRasterReader(TRasterFileProvider& provider);
void RegisterPcxRasterReader(TRasterFileProvider& provider);

} // namespace korvo
