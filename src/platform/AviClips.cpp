// RIFF walking, the headers of the first video stream and the two frame
// kinds (see the header). Invariant of TAviChunkWalker: what it has not
// handed out yet lies inside its list, so a chunk it hands out lies inside
// its parent and every read below is bounded by the chunk it reads.
#include "platform/AviClips.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

namespace korvo {

namespace {

using TAviBytes = std::span<const uint8_t>;

constexpr uint32_t kAviRgb = 0; // BI_RGB

// The first letter goes into the lowest byte, the order in which AviGet32 reads a file, so the two
// results compare directly: "LIST" is 0x5453494C. The array of 5 is four letters and the closing
// zero.
constexpr uint32_t AviFourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// The reverse of AviFourCC, for messages. Bytes outside printable ASCII become "?", so a damaged
// id cannot put control characters into the text.
std::string AviFourCCText(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = char(code >> (8 * i));
        text += c >= ' ' && c < 127 ? c : '?';
    }
    return text;
}

// Marked noreturn because callers rely on it not coming back: the checks before a read have no
// return of their own, and ReadAviVideoFormat ends with it instead of a value.
[[noreturn]] void AviFail(const std::string& what) { throw EAviError("AVI: " + what); }

// Little-endian, put together byte by byte, so neither alignment nor the byte order of the machine
// matters. The span does not check its index: the caller must know that at + 1 lies inside.
uint16_t AviGet16(TAviBytes bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

uint32_t AviGet32(TAviBytes bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

int32_t AviGetInt32(TAviBytes bytes, size_t at) { return int32_t(AviGet32(bytes, at)); }

// Data is a view into the buffer given to ReadAviClip, so a chunk is valid only as long as that
// buffer.
struct TAviChunk {
    uint32_t Id = 0;
    TAviBytes Data;
    // A "LIST" chunk: its list type, and the chunks it holds in Data after it.
    uint32_t ListType = 0;
};

// Hands out the chunks of one list in order.
class TAviChunkWalker {
public:
    TAviChunkWalker(TAviBytes list, const char* name) : rest_(list), name_(name) {}

    // False means the list ended exactly at a chunk boundary. A damaged chunk throws instead, so a
    // caller's loop cannot take it for the end.
    bool Next(TAviChunk& chunk) {
        if (rest_.empty()) return false;
        if (rest_.size() < 8)
            AviFail("a chunk header in \"" + name_ + "\" is cut off (" + std::to_string(rest_.size()) + " bytes left)");
        chunk.Id = AviGet32(rest_, 0);
        const uint32_t size = AviGet32(rest_, 4);
        // Compared by subtraction, which cannot wrap since at least 8 bytes are left; size + 8
        // could wrap in 32 bits for a size near the maximum.
        if (size > rest_.size() - 8)
            AviFail("chunk \"" + AviFourCCText(chunk.Id) + "\" of " + std::to_string(size) + " bytes runs past the end of \"" +
                    name_ + "\" (" + std::to_string(rest_.size() - 8) + " bytes left)");
        chunk.Data = rest_.subspan(8, size);
        // Callers reuse one TAviChunk for a whole walk, so the type of an earlier list must be
        // cleared.
        chunk.ListType = 0;
        if (chunk.Id == AviFourCC("LIST")) {
            if (size < 4) AviFail("list chunk in \"" + name_ + "\" has no list type");
            chunk.ListType = AviGet32(chunk.Data, 0);
            chunk.Data = chunk.Data.subspan(4);
        }
        // Chunks start at even offsets; the pad byte of the last one may be missing.
        const size_t used = std::min(rest_.size(), size_t(8) + size + (size & 1));
        // A chunk of 5 bytes takes 8 + 5 + 1 = 14. If only 13 are left, the pad is missing and
        // std::min keeps subspan inside the list.
        rest_ = rest_.subspan(used);
        return true;
    }

private:
    TAviBytes rest_;
    std::string name_;
};

// The first chunk of a list with that id (or list type); false when none.
bool FindAviChunk(TAviBytes list, const char* listName, uint32_t id, uint32_t listType, TAviChunk& found) {
    // Stops at the first match, so damage after it goes unnoticed here. found is left alone when
    // nothing matches.
    TAviChunkWalker walker(list, listName);
    TAviChunk chunk;
    while (walker.Next(chunk)) {
        if (chunk.Id == id && chunk.ListType == listType) {
            found = chunk;
            return true;
        }
    }
    return false;
}

// What the headers say of the video stream.
struct TAviVideoFormat {
    // Position among all streams of the file, not only the video ones; it selects the frame chunks
    // by their ids.
    int StreamIndex = -1;
    int32_t Width = 0;
    int32_t Height = 0; // rows, always positive
    bool TopDown = false;
    uint16_t BitCount = 0;
    uint32_t Compression = 0;
    std::vector<uint32_t> Colors; // 0xFFRRGGBB
    uint32_t Scale = 0;
    uint32_t Rate = 0;
};

// Reads BITMAPINFOHEADER and its colour table from a "strf" chunk.
void ReadAviBitmapFormat(TAviBytes strf, TAviVideoFormat& format) {
    if (strf.size() < 40) AviFail("the video format (\"strf\") holds " + std::to_string(strf.size()) + " bytes, less than a bitmap header");
    // The header may be longer than 40 bytes. The colour table starts after headerSize bytes, so
    // the size is checked against the chunk before it serves as an offset.
    const uint32_t headerSize = AviGet32(strf, 0);
    if (headerSize < 40 || headerSize > strf.size())
        AviFail("the bitmap header size " + std::to_string(headerSize) + " does not fit the video format of " +
                std::to_string(strf.size()) + " bytes");
    const int32_t width = AviGetInt32(strf, 4);
    const int32_t height = AviGetInt32(strf, 8);
    format.BitCount = AviGet16(strf, 14);
    format.Compression = AviGet32(strf, 16);
    const uint32_t colorsUsed = AviGet32(strf, 32);
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        AviFail("frame size " + std::to_string(width) + " x " + std::to_string(height) + " is not valid");
    format.Width = width;
    format.Height = height < 0 ? -height : height;
    // A negative height marks a bitmap stored with its top row first: -240 gives 240 rows and
    // TopDown.
    format.TopDown = height < 0;
    // Multiplied in 64 bits, and checked before TAviFrameDecoder allocates a frame of this size.
    if (int64_t(format.Width) * format.Height > kMaxAviFramePixels)
        AviFail("frames of " + std::to_string(format.Width) + " x " + std::to_string(format.Height) + " pixels are too large");

    const bool rgb = format.Compression == kAviRgb &&
                     (format.BitCount == 1 || format.BitCount == 4 || format.BitCount == 8 || format.BitCount == 16 ||
                      format.BitCount == 24 || format.BitCount == 32);
    // RLE8 is taken only bottom-up.
    const bool rle8 = format.Compression == kAviRle8 && format.BitCount == 8 && !format.TopDown;
    if (!rgb && !rle8) {
        const std::string kind = format.Compression == kAviRgb    ? std::string("uncompressed")
                                 : format.Compression == kAviRle8 ? std::string("RLE8")
                                 : format.Compression < 256       ? "compression " + std::to_string(format.Compression)
                                                                  : "codec \"" + AviFourCCText(format.Compression) + "\"";
        AviFail(kind + " frames of " + std::to_string(format.BitCount) + " bits" + (format.TopDown ? " top-down" : "") +
                " are not played");
    }
    // Deeper pixels hold their colour themselves, so Colors stays empty.
    if (format.BitCount > 8) return;
    const uint32_t tableMax = uint32_t(1) << format.BitCount;
    // A count of 0 stands for a full table: 16 entries at 4 bits, 256 at 8.
    const uint32_t entries = colorsUsed == 0 ? tableMax : colorsUsed;
    if (entries > tableMax)
        AviFail("the colour table holds " + std::to_string(entries) + " entries, more than " + std::to_string(tableMax));
    // The subtraction cannot wrap, because headerSize was checked against strf.size() above. The
    // product is 64-bit for the same reason.
    if (uint64_t(entries) * 4 > strf.size() - headerSize)
        AviFail("the colour table of " + std::to_string(entries) + " entries runs past the video format");
    format.Colors.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = headerSize + size_t(i) * 4; // blue, green, red, reserved
        format.Colors[i] = 0xFF000000u | uint32_t(strf[at + 2]) << 16 | uint32_t(strf[at + 1]) << 8 | strf[at];
    }
}

// The first video stream of the "hdrl" list.
TAviVideoFormat ReadAviVideoFormat(TAviBytes hdrl) {
    TAviChunkWalker walker(hdrl, "hdrl");
    TAviChunk chunk;
    int streamIndex = 0;
    while (walker.Next(chunk)) {
        // Plain chunks have ListType 0, so this skips them together with lists of other types.
        if (chunk.ListType != AviFourCC("strl")) continue;
        // Counted before the stream's kind is known, since frame ids number all streams: with
        // sound first and video second, the video is stream 1.
        const int index = streamIndex++;
        TAviChunk strh;
        if (!FindAviChunk(chunk.Data, "strl", AviFourCC("strh"), 0, strh))
            AviFail("stream " + std::to_string(index) + " has no stream header (\"strh\")");
        // Covers the reads at offsets 0, 20 and 24 below.
        if (strh.Data.size() < 48)
            AviFail("the stream header of stream " + std::to_string(index) + " holds " + std::to_string(strh.Data.size()) +
                    " bytes, less than 48");
        if (AviGet32(strh.Data, 0) != AviFourCC("vids")) continue;
        TAviChunk strf;
        if (!FindAviChunk(chunk.Data, "strl", AviFourCC("strf"), 0, strf))
            AviFail("video stream " + std::to_string(index) + " has no format (\"strf\")");
        TAviVideoFormat format;
        format.StreamIndex = index;
        format.Scale = AviGet32(strh.Data, 20);
        format.Rate = AviGet32(strh.Data, 24);
        ReadAviBitmapFormat(strf.Data, format);
        return format;
    }
    AviFail("the clip has no video stream");
}

// The pixels of one frame, kept between frames: RLE frames paint over the
// one before, and an empty frame repeats it.
class TAviFrameDecoder {
public:
    // Starts from the first table colour, or black without a table; that is what shows where the
    // first RLE frame paints nothing, or when the first frame is empty.
    explicit TAviFrameDecoder(const TAviVideoFormat& format)
        : format_(format), pixels_(size_t(format.Width) * size_t(format.Height), BackgroundColor()) {}

    // The next Decode changes these pixels in place, so whoever wants to keep a frame must copy
    // it.
    const std::vector<uint32_t>& Pixels() const noexcept { return pixels_; }

    void Decode(TAviBytes data) {
        // An empty chunk leaves the pixels as they are, and ReadAviFrames still adds them as a
        // frame, which keeps the timing.
        if (data.empty()) return;
        if (format_.Compression == kAviRle8)
            DecodeRle8(data);
        else
            DecodeRgb(data);
    }

private:
    uint32_t BackgroundColor() const { return format_.Colors.empty() ? 0xFF000000u : format_.Colors[0]; }

    // The table may be shorter than the bit depth allows; an index beyond it gives opaque black
    // instead of a read past the end.
    uint32_t IndexColor(uint32_t index) const {
        return index < format_.Colors.size() ? format_.Colors[index] : 0xFF000000u;
    }

    // Row of the stored bitmap (the bottom row first unless top-down) to the
    // row of the frame (the top row first).
    uint32_t* FrameRow(int32_t storedRow) {
        // With 3 rows stored bottom-up, stored row 0 is frame row 2. storedRow must be within 0
        // and Height - 1; both decoders see to that before calling.
        const int32_t row = format_.TopDown ? storedRow : format_.Height - 1 - storedRow;
        return pixels_.data() + size_t(row) * size_t(format_.Width);
    }

    void DecodeRgb(TAviBytes data) {
        // Rows are padded to 4 bytes: 5 pixels of 24 bits need 15 bytes, and (120 + 31) / 32 * 4
        // gives 16.
        const size_t stride = ((size_t(format_.Width) * format_.BitCount + 31) / 32) * 4;
        const size_t needed = stride * size_t(format_.Height);
        // Checked once for the whole frame, which makes every row below lie inside data. Extra
        // bytes at the end are ignored.
        if (data.size() < needed)
            AviFail("an uncompressed frame holds " + std::to_string(data.size()) + " bytes, less than its " +
                    std::to_string(needed));
        for (int32_t y = 0; y < format_.Height; ++y) {
            const TAviBytes row = data.subspan(size_t(y) * stride, stride);
            uint32_t* out = FrameRow(y);
            for (int32_t x = 0; x < format_.Width; ++x)
                out[x] = RgbPixel(row, size_t(x));
        }
    }

    uint32_t RgbPixel(TAviBytes row, size_t x) const {
        switch (format_.BitCount) {
        // The leftmost pixel sits in the highest bit: x = 0 shifts by 7, x = 7 by 0.
        case 1: return IndexColor((row[x / 8] >> (7 - x % 8)) & 1);
        // Even pixels are in the high half of the byte, odd ones in the low half.
        case 4: return IndexColor((row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15);
        case 8: return IndexColor(row[x]);
        case 16: {
            const uint16_t v = AviGet16(row, x * 2);
            // Repeats the top three bits at the bottom so that the range is filled: 31 becomes 248
            // | 7 = 255, where a plain shift would stop at 248. The highest bit of v is not used.
            const auto expand = [](uint32_t five) { return (five << 3) | (five >> 2); };
            return 0xFF000000u | expand((v >> 10) & 31) << 16 | expand((v >> 5) & 31) << 8 | expand(v & 31);
        }
        case 24: return 0xFF000000u | uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3];
        // Only 32 bits gets here, as ReadAviBitmapFormat refuses other depths. The fourth byte is
        // ignored and the pixel made opaque.
        default: return 0xFF000000u | uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 1]) << 8 | row[x * 4];
        }
    }

    // Runs of one index, escapes for line end, frame end, a jump, and
    // literal runs padded to a word. Pixels past a row's end or above the
    // top are dropped; what the codes do not reach keeps the earlier frame.
    void DecodeRle8(TAviBytes data) {
        size_t at = 0;
        // Wide enough that runs and jumps past the frame cannot overflow.
        int64_t x = 0;
        // Counts stored rows, so a growing y moves up the picture.
        int64_t y = 0;
        // Every read of the frame data goes through here, which keeps at no greater than
        // data.size() and the subtraction from wrapping.
        const auto take = [&](size_t count) {
            if (count > data.size() - at)
                AviFail("an RLE8 frame ends inside a code (" + std::to_string(data.size() - at) + " of " +
                        std::to_string(count) + " bytes left)");
            const TAviBytes bytes = data.subspan(at, count);
            at += count;
            return bytes;
        };
        const auto put = [&](uint8_t index) {
            // The test on x keeps a run that is too long from spilling into the neighbouring row.
            // x moves on even when the pixel is dropped, so later jumps still count from the right
            // place.
            if (x < format_.Width && y < format_.Height) FrameRow(int32_t(y))[x] = IndexColor(index);
            ++x;
        };
        // Data that simply stops at a code boundary ends the frame as well; an end code is not
        // required.
        while (at < data.size() && y < format_.Height) {
            const TAviBytes code = take(2);
            // A run: the bytes 03 07 paint index 7 three times.
            if (code[0] != 0) {
                for (int i = 0; i < code[0]; ++i)
                    put(code[1]);
                continue;
            }
            switch (code[1]) {
            case 0: x = 0; ++y; break;
            case 1: return;
            // A jump: 00 02 05 01 moves 5 pixels right and 1 row up, and the skipped pixels keep
            // the earlier frame.
            case 2: {
                const TAviBytes delta = take(2);
                x += delta[0];
                y += delta[1];
                break;
            }
            default: {
                const TAviBytes literal = take(code[1]);
                // The pad byte has to be consumed, or it would be taken for the start of the next
                // code: 00 03 is followed by three indexes and one pad.
                if (code[1] & 1) take(1);
                for (const uint8_t index : literal)
                    put(index);
            }
            }
        }
    }

    // A reference, so the format must outlive the decoder. It is declared before pixels_ because
    // the initializer of pixels_ reads it through BackgroundColor.
    const TAviVideoFormat& format_;
    std::vector<uint32_t> pixels_;
};

// The frame chunks of the stream ("NNdb", "NNdc"), also inside "rec " lists.
void ReadAviFrames(TAviBytes movi, const char* listName, uint32_t uncompressedId, uint32_t compressedId,
                   TAviFrameDecoder& decoder, TAviClip& clip, int depth) {
    TAviChunkWalker walker(movi, listName);
    TAviChunk chunk;
    while (walker.Next(chunk)) {
        if (chunk.ListType == AviFourCC("rec ")) {
            // One level is enough for grouped frames, and the limit keeps the recursion from
            // following nested lists in the data.
            if (depth > 0) AviFail("\"rec \" lists are nested");
            ReadAviFrames(chunk.Data, "rec ", uncompressedId, compressedId, decoder, clip, depth + 1);
            continue;
        }
        // Passes over sound, indexes and the chunks of other streams.
        if (chunk.Id != uncompressedId && chunk.Id != compressedId) continue;
        const int64_t framePixels = int64_t(clip.Width) * clip.Height;
        // Counts the frame about to be added, before it is decoded and copied, so memory stays
        // within the limit. Empty frames count too, since each is stored as a full copy.
        if (framePixels * int64_t(clip.Frames.size() + 1) > kMaxAviClipPixels)
            AviFail("the clip holds more than " + std::to_string(kMaxAviClipPixels) + " pixels");
        decoder.Decode(chunk.Data);
        clip.Frames.push_back(decoder.Pixels());
    }
}

} // namespace

// Works in a fixed order: the headers in "hdrl" give the format, the format sets up the decoder,
// and the decoder turns the "movi" chunks into full frames. The clip owns its pixels, so data is
// needed only during the call.
TAviClip ReadAviClip(const void* data, size_t size) {
    const TAviBytes bytes(static_cast<const uint8_t*>(data), size);
    TAviChunk riff;
    if (size < 12 || AviGet32(bytes, 0) != AviFourCC("RIFF") || AviGet32(bytes, 8) != AviFourCC("AVI "))
        AviFail("the data is no RIFF \"AVI \" file");
    {
        TAviChunkWalker file(bytes, "file");
        // The result needs no test: at least 12 bytes are present, so Next either fills riff or
        // throws. Whatever follows the first chunk of the file is not read.
        file.Next(riff);
    }
    // The type was found in the file above, but the chunk's own size may still be under 4, and
    // subspan(4) needs those bytes.
    if (riff.Data.size() < 4) AviFail("the \"RIFF\" chunk holds no file type");
    // The "RIFF" chunk read as a list: its type is "AVI ".
    const TAviBytes avi = riff.Data.subspan(4);

    TAviChunk hdrl;
    if (!FindAviChunk(avi, "AVI ", AviFourCC("LIST"), AviFourCC("hdrl"), hdrl)) AviFail("the header list (\"hdrl\") is missing");
    TAviChunk avih;
    if (!FindAviChunk(hdrl.Data, "hdrl", AviFourCC("avih"), 0, avih)) AviFail("the main header (\"avih\") is missing");
    if (avih.Data.size() < 40)
        AviFail("the main header holds " + std::to_string(avih.Data.size()) + " bytes, less than 40");
    const TAviVideoFormat format = ReadAviVideoFormat(hdrl.Data);

    TAviClip clip;
    clip.Width = format.Width;
    clip.Height = format.Height;
    clip.Compression = format.Compression;
    clip.BitCount = format.BitCount;
    clip.MicroSecPerFrame = AviGet32(avih.Data, 0);
    // Falls back to the stream header when the main header gives no duration: Scale 1001 and Rate
    // 30000 give 1001 * 1000000 / 30000 = 33366. The product needs 64 bits. With Rate 0 the
    // duration stays 0.
    if (clip.MicroSecPerFrame == 0 && format.Rate != 0)
        clip.MicroSecPerFrame = uint32_t(std::min<uint64_t>(uint64_t(format.Scale) * 1000000 / format.Rate, UINT32_MAX));

    TAviChunk movi;
    if (!FindAviChunk(avi, "AVI ", AviFourCC("LIST"), AviFourCC("movi"), movi)) AviFail("the frame list (\"movi\") is missing");
    // Frame ids begin with the stream index in two decimal digits: stream 1 gives "01db" and
    // "01dc".
    const std::array<char, 3> digits{char('0' + format.StreamIndex / 10 % 10), char('0' + format.StreamIndex % 10), 0};
    const char uncompressed[5] = {digits[0], digits[1], 'd', 'b', 0};
    const char compressed[5] = {digits[0], digits[1], 'd', 'c', 0};
    // One decoder serves the whole clip, because RLE and empty frames build on the frame before
    // them.
    TAviFrameDecoder decoder(format);
    ReadAviFrames(movi.Data, "movi", AviFourCC(uncompressed), AviFourCC(compressed), decoder, clip, 0);
    if (clip.Frames.empty()) AviFail("the clip holds no frame");
    return clip;
}

} // namespace korvo
