// Sector geometry cache: a recency list with a hash index over it.
#include "server/SectorData.h"

#include <utility>

#include "db/ZeDbsServer.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/CreateSysTables.h"
#include "server/IDManagers.h"

namespace korvo {

namespace {

const std::string kSectorsTable(tnSectors);

int64_t SectorBlockSize(const TSectorData& entry) {
    return static_cast<int64_t>(entry.Bytes().size());
}

} // namespace

void TSectorsData::Open(ComPtr<IZeDb> db) {
    Clear();
    db_ = std::move(db);
}

void TSectorsData::Reset() {
    Clear();
}

void TSectorsData::Close() {
    Clear();
    db_ = nullptr;
}

void TSectorsData::Clear() {
    index_.clear();
    entries_.clear();
    totalSize_ = 0;
}

void TSectorsData::CheckOpened() const {
    if (!db_) throw Exception(DbClosedText);
}

std::vector<uint8_t> TSectorsData::Get(std::string_view sectorId) {
    CheckOpened();
    const std::string key(sectorId);
    if (const auto found = index_.find(key); found != index_.end()) {
        entries_.splice(entries_.end(), entries_, found->second);
    } else {
        Append(TSectorData{key, Load(key)});
    }
    const std::span<const uint8_t> bytes = entries_.back().Bytes();
    return {bytes.begin(), bytes.end()};
}

Variant TSectorsData::Load(const std::string& sectorId) {
    const ComPtr<IZeDbCursor> rows = SelectRows(*db_, kSectorsTable, {"OBJECTS"}, {"ID"}, {Variant(sectorId)});
    if (rows->Eof()) throw Exception(Format(SectorBlockNotFoundText, {sectorId}));
    return rows->GetAsBytes(0);
}

void TSectorsData::Update(std::string_view sectorId, std::span<const uint8_t> data) {
    CheckOpened();
    const std::string key(sectorId);
    if (const auto found = index_.find(key); found != index_.end()) Remove(found->second);
    {
        const ComPtr<IZeDbCursor> rows = SelectRows(*db_, kSectorsTable, {"ID"}, {"ID"}, {Variant(key)});
        if (rows->Eof()) throw Exception(Format(SectorBlockUpdateNotFoundText, {key}));
        rows->Close();
    }
    Variant block = Variant::CreateByteArray(data);
    UpdateRow(*db_, kSectorsTable, {"ID", "OBJECTS"}, 1, {Variant(key), block});
    Append(TSectorData{key, std::move(block)});
}

void TSectorsData::Drop(std::string_view sectorId) {
    if (const auto found = index_.find(std::string(sectorId)); found != index_.end()) Remove(found->second);
}

void TSectorsData::Append(TSectorData entry) {
    totalSize_ += SectorBlockSize(entry);
    const std::string key = entry.SectorID;
    entries_.push_back(std::move(entry));
    index_[key] = std::prev(entries_.end());
    while (entries_.size() >= 2 && totalSize_ > CacheLimit)
        Remove(entries_.begin());
}

void TSectorsData::Remove(TEntryList::iterator entry) {
    totalSize_ -= SectorBlockSize(*entry);
    index_.erase(entry->SectorID);
    entries_.erase(entry);
}

std::vector<std::string> TSectorsData::RecencyOrder() const {
    std::vector<std::string> ids;
    ids.reserve(entries_.size());
    for (const TSectorData& entry : entries_)
        ids.push_back(entry.SectorID);
    return ids;
}

} // namespace korvo
