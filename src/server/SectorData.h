// The sector geometry cache of an open database. The geometry of the map
// objects of one sector is one opaque block in the column OBJECTS of
// KORVO_SECTORS; the server never looks inside it. TSectorsData keeps the
// recently used blocks in memory up to CacheLimit bytes in total, answers
// reads from memory when it can and writes blocks through to the table.
//
// The sector storage owns it and opens, empties and closes it with its
// records; the map-object manager reads and writes blocks through it.
//
// Invariants: every entry is in the recency list (least recently used first)
// and in the index under its identifier, exactly once; TotalSize is the sum of
// the entries' byte counts; after every addition either TotalSize is at most
// CacheLimit or the list holds one entry (a block larger than the limit stays
// cached alone). Identifiers compare exactly (case-sensitive). Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/ZeDbs.h"
#include "platform/Variant.h"

namespace korvo {

inline constexpr const char* SectorBlockNotFoundText = "Не найден блок геометрии объектов, сектор: \"%s\"";
inline constexpr const char* SectorBlockUpdateNotFoundText =
    "Ошибка обновления данных: не найден блок геометрии объектов, сектор: \"%s\"";

// One cached block. Data is the byte array as read or written (Null for a
// row whose OBJECTS is Null); copies of the variant share its bytes.
struct TSectorData {
    std::string SectorID;
    Variant Data;

    std::span<const uint8_t> Bytes() const { return Data.Bytes(); }
};

class TSectorsData {
public:
    static constexpr int64_t CacheLimit = 32'000'000;

    // Keeps the connection and empties the cache.
    void Open(ComPtr<IZeDb> db);
    // Empties the cache.
    void Reset();
    // Empties the cache and drops the connection.
    void Close();
    bool Opened() const noexcept { return db_ != nullptr; }

    // A copy of the sector's block, from memory or else loaded (a sector
    // without row raises SectorBlockNotFoundText); the block becomes the most
    // recently used.
    std::vector<uint8_t> Get(std::string_view sectorId);
    // Writes the block to the sector's row (a sector without row raises
    // SectorBlockUpdateNotFoundText) and caches it as the most recently used.
    // On any failure the sector is no longer cached.
    void Update(std::string_view sectorId, std::span<const uint8_t> data);
    // Forgets the sector's cached block, if any.
    void Drop(std::string_view sectorId);

    int64_t TotalSize() const noexcept { return totalSize_; }
    size_t Count() const noexcept { return entries_.size(); }
    bool IsCached(std::string_view sectorId) const { return index_.contains(std::string(sectorId)); }
    // The cached identifiers, least recently used first.
    std::vector<std::string> RecencyOrder() const;

private:
    using TEntryList = std::list<TSectorData>;

    void CheckOpened() const;
    void Clear();
    // Reads the block of the sector's row.
    Variant Load(const std::string& sectorId);
    // Adds the entry as the most recently used, then evicts from the least
    // recently used end while two or more are cached above the limit.
    void Append(TSectorData entry);
    void Remove(TEntryList::iterator entry);

    ComPtr<IZeDb> db_;
    TEntryList entries_;
    std::unordered_map<std::string, TEntryList::iterator> index_;
    int64_t totalSize_ = 0;
};

} // namespace korvo
