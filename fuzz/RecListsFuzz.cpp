// The stored forms of the record lists: word lists, record lists of several
// record sizes and point lists, from streams of known and of unknown size.
// What a reader accepts is written back to the bytes it took.
#include <functional>

#include "FuzzSupport.h"
#include "base/AClassesStreams.h"
#include "base/XLists.h"
#include "geometry/Geomet.h"
#include "geometry/Transformer.h"

using namespace korvo;
using namespace korvo::Geomet;

namespace {

std::string Written(const std::function<void(TStream&)>& write) {
    TMemoryStream out;
    write(out);
    return std::string(out.View());
}

// Reads with read; when accepted, what write gives takes as many bytes as
// were read, and reads back to itself.
void Check(TStream& in, const std::function<void(TStream&)>& read, const std::function<void(TStream&)>& write) {
    try {
        read(in);
    } catch (const Exception&) {
        return;
    }
    const std::string first = Written(write);
    fuzz::Require(int64_t(first.size()) == in.Position(), "a list writes as many bytes as it read");
    TReadMemoryStream again(first.data(), int32_t(first.size()));
    read(again);
    fuzz::Require(Written(write) == first, "a list writes back what it read");
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    TWordList words;
    for (uint16_t w : {1, 2, 65535}) words.Add(w);
    TDPointList points;
    for (const TDPoint& p : {DPoint(0, 0), DPoint(10, 0), DPoint(10, 5)}) points.Add(p);
    TTransformData transform;
    return {fuzz::WithMode(0, Written([&](TStream& s) { words.WriteItems(s); })),
            fuzz::WithMode(5, Written([&](TStream& s) { points.SaveToStream(s); })),
            fuzz::WithMode(6, Written([&](TStream& s) { transform.SaveToStream(s); }))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 18) return 0;
    const uint8_t mode = data[0];
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;
    std::unique_ptr<TStream> in;
    if (mode & 1)
        in = std::make_unique<fuzz::TArrivingStream>(bytes, n);
    else
        in = std::make_unique<TReadMemoryStream>(bytes, int32_t(n));
    switch ((mode >> 1) % 4) {
    case 0: {
        TWordList list;
        Check(*in, [&](TStream& s) { list.ReadItems(s); }, [&](TStream& s) { list.WriteItems(s); });
        break;
    }
    case 1: {
        TRecList list(1 + (mode >> 3) % 24);
        Check(*in, [&](TStream& s) { list.ReadItems(s); }, [&](TStream& s) { list.WriteItems(s); });
        break;
    }
    case 2: {
        TDPointList list;
        Check(*in, [&](TStream& s) { list.LoadFromStream(s); }, [&](TStream& s) { list.SaveToStream(s); });
        TDRect bounds;
        list.GetBounds(bounds);
        (void)list.IsPointInside(DPoint(0, 0));
        break;
    }
    case 3: {
        // A text form: what loads is only read, its items used.
        TTransformData transform;
        try {
            transform.LoadFromStream(*in);
        } catch (const Exception&) {
        }
        TMemoryStream out;
        transform.SaveToStream(out);
        break;
    }
    }
    return 0;
}
