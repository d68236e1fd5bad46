// Layout and picture files written out by hand for the tests of the layout
// document and the designer window: a picture source of the standard kinds
// and a plain table kind, one rectangle in the form of each version, the page
// setup, module stores and legacy nodes, and file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "figures/GridFigures.h"
#include "layouts/FigureTestBytes.h"

namespace korvo::test {

// A picture source of the standard kinds and a plain table kind.
inline ComPtr<TPictureSource> LayoutTestSource(bool isLayout) {
    ComPtr<TPictureSource> source(new TPictureSource());
    RegisterStdFigureSources(*source);
    source->AddSource(
        new TFigureSource(7, typeid(TGridFigure), [] { return std::make_unique<TGridFigure>(); }));
    source->IsLayout = isLayout;
    source->IsOwnFormat = true;
    return source;
}

// One rectangle (0.01, 0.02)-(0.05, 0.06) in the form of version.
inline TFigureBytes& LayoutRectBytes(TFigureBytes& b, uint16_t version) {
    b.I16(1);
    if (version >= 277) b.Str("R");
    if (version >= 278) b.U8(1);
    b.Rect(0.01, 0.02, 0.05, 0.06);
    if (version >= 281)
        b.Pen(0, 0.5, 1, 0xFF, 4);
    else
        b.U8(0).F64(0.5).F64(1).I32(0xFF); // no mode byte before 281
    return b.Brush(0, 0xFFFFFF, 0, 0);
}

// The 22-byte page setup.
inline TFigureBytes& LayoutPageSetupBytes(TFigureBytes& b, uint8_t orientation, uint8_t format, int32_t index,
                                   double x, double y) {
    return b.U8(orientation).U8(format).I32(index).F64(x).F64(y);
}

// A module store with one module of empty content, listed in the root.
inline TFigureBytes& LayoutModuleBytes(TFigureBytes& b, std::string_view name, std::string_view id) {
    b.I32(1).Str(name).U8(0).Str(id).I32(0);
    return b.Str("").I32(1).U8(1).Str(id).Str("");
}

inline TFigureBytes& EmptyModuleBytes(TFigureBytes& b) {
    return b.I32(0).Str("").I32(0).Str("");
}

// A legacy node with four texts of length n and the given children count.
inline TFigureBytes& LegacyNodeBytes(TFigureBytes& b, int16_t children, int32_t n = 2) {
    for (int i = 0; i < 4; ++i)
        b.I32(n).Bytes(std::string(size_t(n), 'x'));
    return b.U8(0).I16(children);
}

inline std::string ReadLayoutTestFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Removed first: truncating a file in place makes some file systems flush it.
inline void WriteLayoutTestFile(const std::string& name, std::string_view bytes) {
    std::filesystem::remove(name);
    std::ofstream file(name, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace korvo::test
