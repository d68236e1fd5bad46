// The AVI clip reader: any input is read or refused with EAviError, and a
// clip read has as many pixels per frame as its size says.
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/AviClips.h"

using namespace korvo;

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
