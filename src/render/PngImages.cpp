// The PNG writer over libpng: 8-bit RGB rows taken from 32-bit pixels, the
// compression level and an optional transparent colour (a tRNS chunk).
// libpng's errors jump back to the one function that holds the C calls, which
// then raises the library's message, so no C++ frame is jumped over; the
// writer is destroyed on every path.
#include "render/ImageFiles.h"

#include <QImage>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/DibBitmaps.h"

namespace korvo {

namespace {

struct TPngSink {
    TStream* Stream;
    bool Failed = false;
    std::string Error;
    char Message[256] = {};
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
    if (sink->Failed) return;
    try {
        sink->Stream->WriteBuffer(data, int64_t(length));
    } catch (const std::exception& error) {
        sink->Failed = true;
        sink->Error = error.what();
    }
}

void PngFlush(png_structp) {}

void PngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<TPngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->Message, sizeof sink->Message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// The C calls over rows of 32-bit pixels (blue, green, red, unused bytes),
// written as 8-bit RGB; false with libpng's message in the sink.
bool RunPngWrite(TPngSink& sink, const std::vector<png_bytep>& rows, int width, int height,
                 const TPngSaveOptions& options) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
    if (!png) {
        std::snprintf(sink.Message, sizeof sink.Message, "%s", "Cannot create the PNG writer");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!sink.Message[0]) std::snprintf(sink.Message, sizeof sink.Message, "%s", "Cannot create the PNG writer");
        return false;
    }
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    png_set_compression_level(png, options.CompressionLevel);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 key{};
    if (options.Transparent) {
        const COLORREF rgb = ColorToRGB(options.TransparentColor);
        key.red = GetRValue(rgb);
        key.green = GetGValue(rgb);
        key.blue = GetBValue(rgb);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void SaveBitmapToPngStream(HBITMAP bitmap, TStream& stream, const TStrDictionary& options) {
    const TPngSaveOptions settings = PngSaveOptionsFrom(options);
    const QImage rgb = BitmapToRGB32Image(bitmap);
    if (rgb.isNull()) throw EOutOfMemory("Out of memory for a bitmap");
    std::vector<png_bytep> rows(size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) rows[size_t(y)] = const_cast<png_bytep>(rgb.constScanLine(y));
    TPngSink sink;
    sink.Stream = &stream;
    if (!RunPngWrite(sink, rows, rgb.width(), rgb.height(), settings)) throw Exception(sink.Message);
    if (sink.Failed) throw EWriteError(sink.Error);
}

void SaveBitmapToPngFile(HBITMAP bitmap, const std::string& fileSpec) {
    TStrDictionary options;
    ParseImageFileOptions(fileSpec, options);
    TFileStream file(ExtractImageFileName(fileSpec), fmCreate);
    SaveBitmapToPngStream(bitmap, file, options);
}

} // namespace korvo
