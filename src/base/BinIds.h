// The 6-byte binary form of object identifiers, its text of 12 hexadecimal
// digits (4 of the identifier space, 8 of the number), and two small
// containers of identifiers that travel to the data server with topological
// links and object changes.
//
// TBinId is packed and little-endian: Space (16 bits) at offset 0, Number
// (32 bits) at offset 2; the null identifier is six zero bytes. Its fields are
// unaligned: read and write them by value, never through a reference or pointer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SimpleHash.h"

namespace korvo {

class TStringList;

#pragma pack(push, 1)
struct TBinId {
    uint16_t Space = 0;
    uint32_t Number = 0;
};
#pragma pack(pop)
static_assert(sizeof(TBinId) == 6 && std::endian::native == std::endian::little);

struct TBinIdPair {
    TBinId A;
    TBinId B;
};
static_assert(sizeof(TBinIdPair) == 12);

using TBinIdDynArray = std::vector<TBinId>;
using TBinIdPairDynArray = std::vector<TBinIdPair>;
// Three identifiers one after another; the code that fills them gives them their meaning.
using TObjectInfo = std::array<TBinId, 3>;
using TObjectInfoDynArray = std::vector<TObjectInfo>;
static_assert(sizeof(TObjectInfo) == 18);
// A batch of map-object information changes: entries to insert or change
// (object, layer, sector) and objects whose entries go.
struct TObjectInfoUpdates {
    TObjectInfoDynArray Updates;
    TBinIdDynArray Deletes;
};

// '0'-'9', 'A'-'F', 'a'-'f'; false for any other character.
bool TryHexDigitValue(char ch, uint8_t& value);
// high * 16 + low; false when either is not a hexadecimal digit.
bool HexPairToByte(char high, char low, uint8_t& b);

// Trims blanks and control characters at both ends: "" gives the null
// identifier; exactly 12 hexadecimal digits give Space from the first 4 and
// Number from the last 8. Anything else gives false (id is then null).
bool TryStrToBinId(std::string_view text, TBinId& id);
// Raises EConvertError "Invalid identifier: [<text>]" with the untrimmed text.
TBinId StrToBinId(std::string_view text);
// 12 upper-case digits, most significant first.
std::string BinIdToStr(const TBinId& id);
bool BinIdsEqual(const TBinId& a, const TBinId& b);
// By Number first, then by Space, both unsigned: -1, 0 or +1.
int CompareBinIds(const TBinId& a, const TBinId& b);
// One identifier per line, in order; the first bad line raises as StrToBinId.
void StringsToBinIds(const TStringList& list, TBinIdDynArray& ids);

// A growable array: Items (its length is the capacity) and Count. Sorted is
// set by Sort and cleared by Add; IndexOf bisects while it is set.
struct TBinIdArray {
    TBinIdDynArray Items;
    int32_t Count = 0;
    bool Sorted = false;

    // Capacity items, none in use. A negative capacity raises the range error.
    void Init(int32_t capacity);
    // Makes room for n items: twice the capacity, or n when that is more.
    void Grow(int32_t n);
    // Appends id and returns its index.
    int32_t Add(const TBinId& id);
    // Index >= Count raises "Index out of bounds %d (%d)"; a negative index
    // raises the range error.
    TBinId Get(int32_t index) const;
    int32_t GetCount() const { return Count; }
    // The first index that compares equal; -1 when absent.
    int32_t IndexOf(const TBinId& id) const;
    // Orders the items by CompareBinIds and sets Sorted.
    void Sort();
};

// Pairs in insertion order, except that Delete moves the last pair into the gap.
struct TBinIdPairList {
    TBinIdPairDynArray Items;
    int32_t Count = 0;

    void Clear();
    // Makes room for n pairs: twice the capacity, or n when that is more.
    void Grow(int32_t n);
    // The capacity doubles (to 1 from 0) when it is full.
    void Add(const TBinId& a, const TBinId& b);
    // An index outside 0..Count-1 raises "Index out of bounds %d (%d)".
    void Delete(int32_t index);
    // The first pair that is (a, b) or (b, a); -1 when absent.
    int32_t IndexOf(const TBinId& a, const TBinId& b) const;
    TBinIdPair Get(int32_t index) const;
    int32_t GetCount() const { return Count; }
};

// True when either identifier of the pair is id.
bool BinIdPairContains(const TBinIdPair& pair, const TBinId& id);

// A set of identifiers: a hash table of 6-byte keys without values
// (capacity 1024, load factor 75 %). A counted object like every table.
class TBinIdHashSet : public THashTable {
public:
    TBinIdHashSet() : THashTable(sizeof(TBinId), 0, 1024, 75) {}

    bool Contains(const TBinId& id) const { return ContainsKey(&id); }
    // Stores id; an equal one already there stays without error.
    void Add(const TBinId& id) { Put(&id, &id); }
};

} // namespace korvo
