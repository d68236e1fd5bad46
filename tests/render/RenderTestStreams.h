// Streams over bytes written out by hand in the tests of the render records.
#pragma once

#include <string_view>

#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo::test {

// A memory stream holding the bytes of hex text ("01 02 ..."), positioned at its start.
inline void LoadRenderStream(TMemoryStream& stream, std::string_view hex) {
    const std::string bytes = HexString(hex);
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.Seek(0, TSeekOrigin::soBeginning);
}

} // namespace korvo::test
