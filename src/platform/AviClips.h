// The reader of the silent AVI clips that the animation control plays (the
// wait window's animation among them). A clip is a RIFF "AVI " file; the
// first video stream is read, other streams are passed over. Frames are
// device-independent bitmaps, either uncompressed (BI_RGB: 1, 4 and 8 bits
// with a colour table, 16 bits as 5-5-5, 24 and 32 bits) or run-length coded
// with 8-bit indexes (BI_RLE8, where a frame paints over the one before it),
// the two kinds the control plays itself; clips needing a codec are refused.
//
// Every chunk size is checked against the bytes left in its list and every
// frame against its bitmap size before anything is allocated; damaged input
// raises EAviError with what was wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"

namespace korvo {

KORVO_DECLARE_EXCEPTION(EAviError, Exception);

constexpr uint32_t kAviRle8 = 1; // BI_RLE8

// Bounds of what a clip may hold: pixels of one frame, decoded pixels of all
// frames together.
constexpr int64_t kMaxAviFramePixels = int64_t(2048) * 2048;
constexpr int64_t kMaxAviClipPixels = int64_t(1) << 23;

struct TAviClip {
    int32_t Width = 0;
    int32_t Height = 0;
    // How long one frame shows (from the main header, else from the stream's rate).
    uint32_t MicroSecPerFrame = 0;
    // The compression of the video stream (0 BI_RGB, 1 BI_RLE8) and its bits per pixel.
    uint32_t Compression = 0;
    uint16_t BitCount = 0;
    // Each frame Width x Height pixels 0xFFRRGGBB, the top row first.
    std::vector<std::vector<uint32_t>> Frames;
};

// Reads a whole clip from bytes; EAviError when they are no clip that can be played.
TAviClip ReadAviClip(const void* data, size_t size);

} // namespace korvo
