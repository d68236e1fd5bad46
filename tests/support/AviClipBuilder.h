// AVI clips built byte by byte for the tests of the clip reader and the
// animation control: RIFF chunks with little-endian sizes and pad bytes, the
// main header, stream headers, a bitmap format with its colour table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::test {

inline std::string AviLe16(uint32_t value) { return {char(value), char(value >> 8)}; }
inline std::string AviLe32(uint32_t value) { return AviLe16(value) + AviLe16(value >> 16); }

// id, size, data and a pad byte when the size is odd.
inline std::string AviChunk(std::string_view id, std::string_view data) {
    std::string chunk = std::string(id) + AviLe32(uint32_t(data.size())) + std::string(data);
    if (data.size() % 2) chunk += '\0';
    return chunk;
}
inline std::string AviList(std::string_view type, std::string_view body) {
    return AviChunk("LIST", std::string(type) + std::string(body));
}

// The 56-byte main header: frame time, frame count, stream count, size.
inline std::string AviMainHeader(uint32_t microSecPerFrame, uint32_t frames, uint32_t streams, int32_t width,
                                 int32_t height) {
    return AviChunk("avih", AviLe32(microSecPerFrame) + AviLe32(0) + AviLe32(0) + AviLe32(0) + AviLe32(frames) +
                                AviLe32(0) + AviLe32(streams) + AviLe32(0) + AviLe32(uint32_t(width)) +
                                AviLe32(uint32_t(height)) + std::string(16, '\0'));
}

// The 56-byte stream header of a stream of that type ("vids", "auds").
inline std::string AviStreamHeader(std::string_view type, std::string_view handler, uint32_t scale, uint32_t rate,
                                   uint32_t length) {
    return AviChunk("strh", std::string(type) + std::string(handler) + AviLe32(0) + AviLe32(0) + AviLe32(0) +
                                AviLe32(scale) + AviLe32(rate) + AviLe32(0) + AviLe32(length) + AviLe32(0) +
                                AviLe32(0xFFFFFFFFu) + AviLe32(0) + std::string(8, '\0'));
}

// BITMAPINFOHEADER and colour table (0x00RRGGBB each, written blue first);
// the count of colours used is the table's unless given.
inline std::string AviBitmapFormat(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                   const std::vector<uint32_t>& colors = {}, uint32_t colorsUsed = 0) {
    std::string format = AviLe32(40) + AviLe32(uint32_t(width)) + AviLe32(uint32_t(height)) + AviLe16(1) +
                         AviLe16(bits) + AviLe32(compression) + AviLe32(0) + AviLe32(0) + AviLe32(0) +
                         AviLe32(colorsUsed ? colorsUsed : uint32_t(colors.size())) + AviLe32(0);
    for (const uint32_t color : colors)
        format += std::string{char(color), char(color >> 8), char(color >> 16), '\0'};
    return AviChunk("strf", format);
}

// A whole clip: "RIFF" "AVI ", the header list with the main header and the
// given stream lists, then the "movi" list of the given chunks.
inline std::string AviFile(std::string_view mainHeader, std::string_view streamLists, std::string_view moviChunks) {
    const std::string body = AviList("hdrl", std::string(mainHeader) + std::string(streamLists)) + AviList("movi", moviChunks);
    return AviChunk("RIFF", "AVI " + body);
}

// A clip of one video stream of frames in that format.
inline std::string AviVideoFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                const std::vector<uint32_t>& colors, const std::vector<std::string>& frames,
                                uint32_t microSecPerFrame = 100000) {
    std::string movi;
    for (const std::string& frame : frames)
        movi += AviChunk(compression == 0 ? "00db" : "00dc", frame);
    return AviFile(AviMainHeader(microSecPerFrame, uint32_t(frames.size()), 1, width, height),
                   AviList("strl", AviStreamHeader("vids", compression == 0 ? "DIB " : "mrle", 1, 10, uint32_t(frames.size())) +
                                       AviBitmapFormat(width, height, bits, compression, colors)),
                   movi);
}

} // namespace korvo::test
