// Off-screen raster images that pictures and maps are painted into before
// they are saved: a DIB section of a chosen pixel format and resolution,
// selected into a memory DC with a canvas on it. Rows are read and written in
// place through GetScanLine (counted from the top; the section itself is
// bottom-up). Saving: BMP directly (the info block as this class keeps it,
// so 24-bit pixels start at 58), JPEG through TJPEGImageStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Canvas.h"

namespace korvo {

class TStream;

// Pixel format codes of the class library.
constexpr uint8_t pfDevice = 0, pf1bit = 1, pf4bit = 2, pf8bit = 3, pf15bit = 4, pf16bit = 5, pf24bit = 6,
                  pf32bit = 7;

class TDIBBitmap {
public:
    TDIBBitmap();
    ~TDIBBitmap();
    TDIBBitmap(const TDIBBitmap&) = delete;
    TDIBBitmap& operator=(const TDIBBitmap&) = delete;

    // Replaces any DIB by a new one of the format (pfDevice: the depth of dc,
    // or of the screen without one) filled with fillColor; a 1-bit one has
    // the colour table [color0, fillColor], an 8-bit one a grey ramp.
    // "Invalid pixel format" for 4 bits and for depths without a code.
    void AllocateDIB(HDC dc, int width, int height, int resolutionX, int resolutionY, uint8_t pixelFormat,
                     TColor fillColor, TColor color0);
    void FreeDIB();
    bool HasDIB() const { return section_ != 0; }

    int GetWidth() const;
    int GetHeight() const;
    int GetRowSize() const;
    // The pixels of a row counted from the top; "Index out of bound" outside.
    uint8_t* GetScanLine(int row);

    // A new DIB of the format, the source's size and resolutions, white with
    // black as colour 0, with the whole source stretched onto it.
    void AssignConverted(TDIBBitmap& source, uint8_t pixelFormat);
    void AssignConverted(HBITMAP source, int resolutionX, int resolutionY, uint8_t pixelFormat);
    // The image reduced to 256 colours in target, an 8-bit DIB of the same
    // size: its rows and its info's colour table (the section's own colour
    // table stays as it was). Quantize chooses error diffusion over the
    // nearest colours.
    void CopyTo8Bit(TDIBBitmap& target, bool quantize);

    void SaveToBmpFile(const std::string& fileName);
    // The file named in fileSpec, with its "QUALITY" and "GRAYSCALE" options.
    void SaveToJpegFile(const std::string& fileSpec);
    // The info block, then the rows as the section holds them.
    void WriteDib(TStream& stream);
    // The BMP file: its 14-byte header, then WriteDib.
    void WriteBmp(TStream& stream);

    TCanvas& Canvas() { return *canvas_; }
    HDC DC() const { return dc_; }
    HBITMAP Section() const { return section_; }
    uint8_t PixelFormat() const { return pixelFormat_; }
    int ResolutionX() const { return resolutionX_; }
    int ResolutionY() const { return resolutionY_; }
    const BITMAPINFO* Info() const;
    uint32_t InfoSize() const { return uint32_t(info_.size()); }
    // The colour table inside Info (ColorCount entries: 2, 256 or 0).
    RGBQUAD* ColorTable();
    int ColorCount() const { return colorCount_; }
    uint8_t* Bits() const { return bits_; }

private:
    void AssignFrom(HDC source, int width, int height, int resolutionX, int resolutionY, uint8_t pixelFormat);

    std::unique_ptr<TCanvas> canvas_;
    HBITMAP section_ = 0;
    HGDIOBJ oldBitmap_ = 0;
    HDC dc_ = 0;
    uint8_t pixelFormat_ = pfDevice;
    int resolutionX_ = 0, resolutionY_ = 0;
    BITMAP dibSection_;
    std::vector<uint8_t> info_;
    uint8_t* bits_ = nullptr;
    int colorCount_ = 0;
};

// The pixel format code of a device depth (planes x bits per pixel); pfDevice for others.
uint8_t PixelFormatOfDepth(int bits);

} // namespace korvo

class QImage;

namespace korvo {

// Any bitmap's pixels as an opaque RGB32 image.
QImage BitmapToRGB32Image(HBITMAP bitmap);

} // namespace korvo
