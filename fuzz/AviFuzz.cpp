// The AVI clip reader: any input is read or refused with EAviError, and a
// clip read has as many pixels per frame as its size says.
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/AviClips.h"
#include "support/AviClipBuilder.h"

using namespace korvo;

std::vector<std::string> fuzz::Seeds() {
    const std::vector<uint32_t> colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    return {test::AviVideoFile(3, 2, 8, 0, colors, {std::string("\x01\x02\x03\x00\x03\x00\x01\x00", 8)}),
            test::AviVideoFile(4, 3, 8, kAviRle8, colors,
                               {std::string("\x04\x01\x00\x00\x00\x03\x02\x03\x02\x00\x01\x01\x00\x00"
                                            "\x02\x03\x02\x00\x00\x01",
                                            20),
                                std::string("\x00\x02\x02\x01\x01\x03\x00\x01", 8)}),
            test::AviVideoFile(1, -2, 32, 0, {}, {std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8)})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    try {
        const TAviClip clip = ReadAviClip(data, size);
        for (const std::vector<uint32_t>& frame : clip.Frames)
            if (frame.size() != size_t(clip.Width) * size_t(clip.Height)) std::abort();
    } catch (const EAviError&) {
    }
    return 0;
}
