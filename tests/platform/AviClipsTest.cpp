// The AVI clip reader against clips built byte by byte: each uncompressed
// depth, run-length frames painting over the one before, stream choice and
// frame times, and damaged clips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AviClips.h"
#include "support/AviClipBuilder.h"

using namespace korvo;
using namespace korvo::test;

namespace {

// Decoded pixels are 0xAARRGGBB, and the alpha byte comes out as FF even where a 32-bit frame
// stores 0 there.
constexpr uint32_t kOpaque = 0xFF000000u;

TAviClip ReadClip(const std::string& bytes) { return ReadAviClip(bytes.data(), bytes.size()); }

// The message of the EAviError reading bytes raises; "" when none is raised.
std::string AviErrorOf(const std::string& bytes) {
    try {
        ReadClip(bytes);
    } catch (const EAviError& e) {
        return e.Message();
    }
    return {};
}

std::vector<uint32_t> Opaque(std::vector<uint32_t> colors) {
    for (uint32_t& color : colors)
        color |= kOpaque;
    return colors;
}

const std::vector<uint32_t> kFourColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

} // namespace

TEST(AviClips, UncompressedFramesOfEachDepthComeTopRowFirst) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        uint16_t bits;
        std::vector<uint32_t> colors;
        std::string frame; // as stored: bottom row first unless the height is negative
        std::vector<uint32_t> pixels;
    };
    const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF, k = 0;
    // Stored rows are padded to 4 bytes. In the 4-bit case 12 30 is the bottom row with indexes 1
    // 2 3, high half first, and 30 10 the top row 3 0 1, so the pixels start with b, k, r. For 1
    // bit, A0 has 1 0 1 in its top three bits. At 16 bits 0x7C00 sets all five red bits, and 31
    // becomes 255. The explicit lengths keep the zero bytes, at which a plain literal would end.
    const std::vector<Case> cases = {
        {"8 bits, rows padded to 4 bytes", 3, 2, 8, kFourColors, std::string("\x01\x02\x03\x00\x03\x00\x01\x00", 8),
         {b, k, r, r, g, b}},
        {"1 bit", 3, 2, 1, {0x000000, 0xFFFFFF}, std::string("\xA0\x00\x00\x00\x40\x00\x00\x00", 8),
         {0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
        {"4 bits", 3, 2, 4, kFourColors, std::string("\x12\x30\x00\x00\x30\x10\x00\x00", 8), {b, k, r, r, g, b}},
        {"16 bits as 5-5-5", 2, 1, 16, {}, std::string("\x00\x7C\xE0\x03", 4), {r, g}},
        {"24 bits", 2, 1, 24, {}, std::string("\x01\x02\x03\x04\x05\x06\x00\x00", 8), {0x030201, 0x060504}},
        {"32 bits top-down", 1, -2, 32, {}, std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8), {0x302010, 0x605040}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TAviClip clip = ReadClip(AviVideoFile(c.width, c.height, c.bits, 0, c.colors, {c.frame, c.frame}));
        EXPECT_EQ(clip.Width, c.width);
        EXPECT_EQ(clip.Height, c.height < 0 ? -c.height : c.height);
        EXPECT_EQ(clip.BitCount, c.bits);
        ASSERT_EQ(clip.Frames.size(), 2u);
        EXPECT_EQ(clip.Frames[0], Opaque(c.pixels));
        EXPECT_EQ(clip.Frames[1], Opaque(c.pixels));
    }
}

TEST(AviClips, RunLengthFramesPaintOverTheFrameBefore) {
    // Codes are pairs: a count and a colour index, or 00 followed by 00 for end of row, 01 for end
    // of frame, 02 for a jump, or 3 and more for that many literal indexes. Decoding starts at the
    // bottom row, so the first run, 04 01, fills the last four pixels of the result.
    const std::vector<std::string> frames = {
        // Bottom row: four of colour 1; middle row: the literal 2 3 2 (padded
        // to a word) and one of 1; top row: two of 3, two of 0; end of frame.
        std::string("\x04\x01\x00\x00"
                    "\x00\x03\x02\x03\x02\x00\x01\x01\x00\x00"
                    "\x02\x03\x02\x00\x00\x01",
                    20),
        // A jump to column 2 of the middle row, one of 3 there, end of frame.
        std::string("\x00\x02\x02\x01\x01\x03\x00\x01", 8),
        // Empty: the frame before again.
        std::string(),
        // A run past the row's end (the rest dropped), rows past the top
        // (ignored), and no end code.
        std::string("\x06\x02\x00\x00\x00\x00\x00\x00\x05\x01", 10),
    };
    const TAviClip clip = ReadClip(AviVideoFile(4, 3, 8, kAviRle8, kFourColors, frames));
    ASSERT_EQ(clip.Frames.size(), 4u);
    EXPECT_EQ(clip.Compression, kAviRle8);
    const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF, k = 0;
    EXPECT_EQ(clip.Frames[0], Opaque({b, b, k, k, g, b, g, r, r, r, r, r}));
    // The jump goes two columns right and one row up from the bottom left. With the top row first
    // that is pixel 4 + 2 = 6, which turns from green to blue while the other eleven stay.
    EXPECT_EQ(clip.Frames[1], Opaque({b, b, k, k, g, b, b, r, r, r, r, r}));
    EXPECT_EQ(clip.Frames[2], clip.Frames[1]);
    // 06 02 fills the four pixels of the bottom row. Three row ends then lead past the third row,
    // so 05 01 paints nothing, and running out of data ends the frame without an error.
    EXPECT_EQ(clip.Frames[3], Opaque({b, b, k, k, g, b, b, r, g, g, g, g}));
}

TEST(AviClips, TheFirstVideoStreamIsReadAndOtherChunksArePassedOver) {
    // Sound comes first, which makes the video stream number 1. Its frames are the 01db chunks,
    // and a reader that expected 00db would find none.
    const std::string audioList = AviList("strl", AviStreamHeader("auds", std::string_view("\0\0\0\0", 4), 1, 8000, 0) +
                                                      AviChunk("strf", std::string(18, '\0')));
    const std::string videoList = AviList("strl", AviStreamHeader("vids", "DIB ", 1, 25, 1) +
                                                      AviBitmapFormat(1, 1, 24, 0) + AviChunk("strn", "video"));
    // 01wb has the right stream number but holds sound, so number and type both count. The frame
    // itself sits inside a "rec " list, which the reader has to enter.
    const std::string movi = AviChunk("01wb", "sound") + AviChunk("JUNK", std::string(3, '\0')) +
                             AviList("rec ", AviChunk("00wb", "x") + AviChunk("01db", std::string("\x03\x02\x01\x00", 4)));
    std::string clipBytes =
        AviFile(AviMainHeader(0, 1, 2, 1, 1) + AviChunk("JUNK", "padding"), audioList + videoList, movi);
    const TAviClip clip = ReadClip(clipBytes);
    ASSERT_EQ(clip.Frames.size(), 1u);
    EXPECT_EQ(clip.Frames[0], std::vector<uint32_t>{kOpaque | 0x010203});
    // No frame time in the main header: the stream's rate (25 frames a second).
    EXPECT_EQ(clip.MicroSecPerFrame, 40000u);
}

TEST(AviClips, TheMainHeaderGivesTheFrameTime) {
    const std::string frame("\x01\x00\x00\x00", 4);
    EXPECT_EQ(ReadClip(AviVideoFile(1, 1, 8, 0, kFourColors, {frame}, 66667)).MicroSecPerFrame, 66667u);
}

TEST(AviClips, EveryCutOffClipIsRefused) {
    const std::string clip = AviVideoFile(4, 3, 8, kAviRle8, kFourColors,
                                          {std::string("\x04\x01\x00\x00\x04\x02\x00\x00\x04\x03\x00\x01", 12)});
    // The whole clip has to read first, or the refusals below would prove nothing about the cuts.
    ASSERT_EQ(ReadClip(clip).Frames.size(), 1u);
    for (size_t length = 0; length < clip.size(); ++length)
        EXPECT_NE(AviErrorOf(clip.substr(0, length)), "") << length;
}

TEST(AviClips, DamagedClipsAreRefusedWithWhatIsWrong) {
    const std::string pixel("\x01\x00\x00\x00", 4);
    // Supplies sound headers around the two parts a case varies, the video format and the content
    // of the movi list, so that the error comes from those parts.
    const auto oneFrame = [](const std::string& format, const std::string& movi) {
        return AviFile(AviMainHeader(100000, 1, 1, 1, 1),
                       AviList("strl", AviStreamHeader("vids", "DIB ", 1, 10, 1) + format), movi);
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The 2 x 2 frame of 24 bits has rows of 6 bytes padded to 8, hence the 16 in its message. The
    // literal 00 05 promises five indexes with two left. The 00db header of 1000 bytes is written
    // by hand because its length has to disagree with its data.
    const std::vector<Case> cases = {
        {"no RIFF file", "RIFX" + AviLe32(4) + "AVI ", "no RIFF \"AVI \" file"},
        {"a chunk larger than its list",
         oneFrame(AviBitmapFormat(1, 1, 8, 0, kFourColors), "00db" + AviLe32(1000) + pixel),
         "chunk \"00db\" of 1000 bytes runs past the end of \"movi\" (4 bytes left)"},
        {"a header list without a main header",
         AviChunk("RIFF", "AVI " + AviList("hdrl", "") + AviList("movi", "")), "main header (\"avih\") is missing"},
        {"no video stream", AviFile(AviMainHeader(0, 0, 0, 1, 1), "", ""), "no video stream"},
        {"a bitmap header cut short", oneFrame(AviChunk("strf", std::string(20, '\0')), ""),
         "holds 20 bytes, less than a bitmap header"},
        {"more colours than 8 bits hold", oneFrame(AviBitmapFormat(1, 1, 8, 0, kFourColors, 300), ""),
         "holds 300 entries, more than 256"},
        {"a colour table past its chunk", oneFrame(AviBitmapFormat(1, 1, 8, 0, kFourColors, 16), ""),
         "colour table of 16 entries runs past the video format"},
        {"frames needing a codec", oneFrame(AviBitmapFormat(1, 1, 24, 0x64697663 /* "cvid" */), ""),
         "codec \"cvid\" frames of 24 bits are not played"},
        {"RLE4 frames", oneFrame(AviBitmapFormat(1, 1, 4, 2, kFourColors), ""),
         "compression 2 frames of 4 bits are not played"},
        {"top-down RLE8 frames", oneFrame(AviBitmapFormat(1, -1, 8, kAviRle8, kFourColors), ""),
         "RLE8 frames of 8 bits top-down are not played"},
        {"frames too large", oneFrame(AviBitmapFormat(100000, 100000, 1, 0, {0, 0xFFFFFF}), ""),
         "frames of 100000 x 100000 pixels are too large"},
        {"a zero frame width", oneFrame(AviBitmapFormat(0, 1, 24, 0), ""), "frame size 0 x 1 is not valid"},
        {"an uncompressed frame cut short", oneFrame(AviBitmapFormat(2, 2, 24, 0), AviChunk("00db", pixel)),
         "an uncompressed frame holds 4 bytes, less than its 16"},
        {"a literal run past the frame's end",
         oneFrame(AviBitmapFormat(4, 1, 8, kAviRle8, kFourColors), AviChunk("00dc", std::string("\x00\x05\x01\x02", 4))),
         "an RLE8 frame ends inside a code (2 of 5 bytes left)"},
        {"no frame", oneFrame(AviBitmapFormat(1, 1, 8, 0, kFourColors), AviChunk("00wb", "x")), "holds no frame"},
        {"more pixels than a clip may hold",
         oneFrame(AviBitmapFormat(1024, 1024, 1, 0, {0, 0xFFFFFF}), [] {
             // Empty chunks still count as frames, so a small file can ask for much memory. One
             // frame has 1024 x 1024 = 1048576 pixels; eight reach the limit of 8388608 exactly,
             // and the ninth goes over it.
             std::string movi;
             for (int i = 0; i < 9; ++i)
                 movi += AviChunk("00db", "");
             return movi;
         }()),
         "the clip holds more than 8388608 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is a piece of the message. A clip that reads without an error gives an
        // empty string, which contains none of the pieces, so it fails here as well.
        EXPECT_EQ(AviErrorOf(c.bytes).find(c.message) != std::string::npos, true) << AviErrorOf(c.bytes);
    }
}
