// The stream readers of variants, strings, string lists and byte blocks, over
// a stream of known size and over one of unknown size. What a reader accepts
// is written back, and that form reads and writes again to the same bytes.
#include <functional>
#include <memory>

#include "FuzzSupport.h"
#include "base/AClassesStreams.h"
#include "base/BytesUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "platform/Lists.h"

using namespace korvo;

namespace {

using TRoundTrip = std::function<void(TStream& in, TStream& out)>;

// Reads in with roundTrip, writing to a memory stream; false when in is refused.
bool Written(TStream& in, const TRoundTrip& roundTrip, std::string& bytes) {
    // Output collects here and reaches bytes only after the whole round trip succeeds, so a
    // refusal halfway leaves the caller's string untouched. Only the program's own Exception
    // counts as a refusal; anything else escapes to the fuzzer.
    TMemoryStream out;
    try {
        roundTrip(in, out);
    } catch (const Exception&) {
        return false;
    }
    bytes.assign(out.View());
    return true;
}

// The input itself is never compared with the output: it may spell a value in a form the writer
// does not use. The first pass settles the written form, and the second must then reproduce it
// byte for byte.
void Check(TStream& in, const TRoundTrip& roundTrip) {
    std::string first;
    if (!Written(in, roundTrip, first)) return;
    TReadMemoryStream again(first.data(), int32_t(first.size()));
    std::string second;
    fuzz::Require(Written(again, roundTrip, second), "what was written reads back");
    fuzz::Require(second == first, "what was written reads back the same");
}

// The order is part of the seeds: modes 0, 2, 4 and 7 reach entries 0, 1, 2 and 3 after the shift
// by one bit.
const TRoundTrip kTargets[] = {
    [](TStream& in, TStream& out) { StreamWriteVariant(out, StreamReadVariant(in)); },
    [](TStream& in, TStream& out) {
        // Reading several strings in a row makes each one start where the last ended, so a reader
        // that stops at the wrong place spoils the next. The seed for this entry writes four
        // strings to match.
        for (int i = 0; i < 4; ++i)
            StreamWriteStr(out, StreamReadStr(in));
    },
    [](TStream& in, TStream& out) {
        TStringList lines;
        StreamReadStrings(in, lines);
        StreamWriteStrings(out, lines);
    },
    [](TStream& in, TStream& out) {
        // The count goes to the reader as it came, negative or too large ones included. The count
        // written back is that of the bytes obtained.
        const TBytes bytes = ReadBytesFromStream(in, StreamReadInteger(in));
        StreamWriteInteger(out, int32_t(bytes.size()));
        out.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    },
};

} // namespace

std::vector<std::string> fuzz::Seeds() {
    const auto written = [](const std::function<void(TStream&)>& write) {
        TMemoryStream out;
        write(out);
        return std::string(out.View());
    };
    const Variant values[] = {Variant(int32_t(7)), Variant(2.5), Variant("строка"), Variant(true)};
    std::vector<std::string> seeds;
    for (const Variant& value : values)
        seeds.push_back(fuzz::WithMode(0, written([&](TStream& s) { StreamWriteVariant(s, value); })));
    seeds.push_back(fuzz::WithMode(2, written([](TStream& s) {
        StreamWriteStr(s, "a");
        StreamWriteStr(s, std::string(300, 'b'));
        StreamWriteStr(s, "");
        StreamWriteStr(s, "г");
    })));
    seeds.push_back(fuzz::WithMode(4, written([](TStream& s) {
        TStringList lines;
        lines.SetText("one\r\ntwo=2\r\n");
        StreamWriteStrings(s, lines);
    })));
    // Mode 7 is odd, so this seed alone starts on the arriving stream.
    seeds.push_back(fuzz::WithMode(7, written([](TStream& s) {
        StreamWriteInteger(s, 3);
        s.WriteBuffer("xyz", 3);
    })));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const uint8_t mode = data[0];
    // The lowest bit chooses the stream and the bits above it the target: mode 5 gives 2, the
    // string lists, over an arriving stream.
    const TRoundTrip& target = kTargets[(mode >> 1) % std::size(kTargets)];
    if (mode & 1) {
        fuzz::TArrivingStream in(data + 1, size - 1);
        Check(in, target);
    } else {
        TReadMemoryStream in(data + 1, int32_t(size - 1));
        Check(in, target);
    }
    return 0;
}
