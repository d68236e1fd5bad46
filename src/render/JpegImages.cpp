// The JPEG writer over libjpeg (the IJG v62 interface). The library reports
// errors through a handler that must not return; ours jumps back to the one
// function that holds the C calls, which then raises the library's message
// as an exception, so no C++ frame is ever jumped over and the compressor is
// destroyed on every path.
#include "render/ImageFiles.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/DibBitmaps.h"

namespace korvo {

namespace {

constexpr size_t kJpegBufferSize = 64 * 1024;

struct TJpegErrorManager {
    jpeg_error_mgr Public;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<TJpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->Message);
    std::longjmp(manager->Jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// The destination: a buffer handed to the caller's stream when full. A
// stream error is kept and reported after the library's call returned.
struct TJpegDestination {
    jpeg_destination_mgr Public;
    TStream* Stream;
    std::vector<JOCTET> Buffer;
    bool Failed = false;
    std::string Error;
};

void JpegFlush(TJpegDestination& dest, size_t count) {
    if (dest.Failed || count == 0) return;
    try {
        dest.Stream->WriteBuffer(dest.Buffer.data(), int64_t(count));
    } catch (const std::exception& error) {
        dest.Failed = true;
        dest.Error = error.what();
    }
}

void JpegInitDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
    dest->Public.next_output_byte = dest->Buffer.data();
    dest->Public.free_in_buffer = dest->Buffer.size();
}

boolean JpegEmptyOutputBuffer(j_compress_ptr info) {
    auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
    JpegFlush(*dest, dest->Buffer.size());
    JpegInitDestination(info);
    return TRUE;
}

void JpegTermDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<TJpegDestination*>(info->dest);
    JpegFlush(*dest, dest->Buffer.size() - dest->Public.free_in_buffer);
}

struct TJpegJob {
    int Width, Height;
    uint8_t Quality;
    bool Grayscale, Progressive;
    TDIBBitmap* Bitmap;
};

// The C calls; false with the library's message in error's buffer.
bool RunJpegCompression(const TJpegJob& job, TJpegDestination& dest, TJpegErrorManager& error) {
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&error.Public);
    error.Public.error_exit = JpegErrorExit;
    error.Public.output_message = JpegOutputMessage;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    info.dest = &dest.Public;
    info.image_width = JDIMENSION(job.Width);
    info.image_height = JDIMENSION(job.Height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.Quality, TRUE);
    if (job.Grayscale) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (job.Progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < job.Height; ++y) {
        JSAMPROW row = job.Bitmap->GetScanLine(y);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

void TJPEGImageStream::SaveToStream(TStream& stream, TDIBBitmap& bitmap) {
    KORVO_ASSERT(bitmap.HasDIB());
    TDIBBitmap converted;
    TDIBBitmap* source = &bitmap;
    if (bitmap.PixelFormat() != pf24bit) {
        converted.AssignConverted(bitmap, pf24bit);
        source = &converted;
    }
    TJpegDestination dest;
    dest.Public.init_destination = JpegInitDestination;
    dest.Public.empty_output_buffer = JpegEmptyOutputBuffer;
    dest.Public.term_destination = JpegTermDestination;
    dest.Stream = &stream;
    dest.Buffer.resize(kJpegBufferSize);
    TJpegErrorManager error{};
    const TJpegJob job{source->GetWidth(), source->GetHeight(), Quality, Grayscale, Progressive, source};
    if (!RunJpegCompression(job, dest, error)) throw Exception(error.Message);
    if (dest.Failed) throw EWriteError(dest.Error);
}

void TJPEGImageStream::SaveToFile(const std::string& fileName, TDIBBitmap& bitmap) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file, bitmap);
}

} // namespace korvo
