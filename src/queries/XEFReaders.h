// The reader of exchange files. An exchange file carries a selection of one
// GIS database into another; it is binary and little-endian:
//
//   header (20 bytes): "GXEF", Int16 format version (511-513), Int16 stream
//     version of the styles, contours and access lists, Int32 parameters (0),
//     Int32 password flag (0), Int32 position of the section table;
//   the sections: users, reference books, maps, topological relations, map
//     objects, attribute data, topological links, identifier spaces, extended
//     values — each starting with an Int32 count;
//   the section table: up to nine Int32 section positions in the order users,
//     reference books, maps, relations, map objects, topological links,
//     attribute data, identifier spaces, extended values; the first 0 ends it.
//
// Strings and blocks have a length prefix (below 254 one byte, else 254 and
// an Int32), identifiers are packed (Int16 space, Int32 number).
//
// The description sections become import objects (XEFImportObjects.h); the
// large ones are read through cursors, one object, row or link at a time.
// The reader reads through a 512,000-byte buffer (no larger than the file)
// over the caller's stream, which stays the caller's. Every count and length is checked against the
// bytes left before anything is allocated; any failure to read ends in
// EXEFCriticalException with the underlying message. Sections whose form
// depends on the stream version are read under the header's version, the
// process-wide version restored on every path. An absent (0) section reads
// as empty.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/AClassesStreams.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"
#include "queries/XEFImportObjects.h"

namespace korvo {

class TKorvoExtValues;

// An error of one imported item: the importer logs it and goes on.
KORVO_DECLARE_EXCEPTION(EXEFException, Exception);
// An error that stops the import.
KORVO_DECLARE_EXCEPTION(EXEFCriticalException, EXEFException);

constexpr int32_t XEFReadBufferSize = 512000;
constexpr int16_t XEFFormatVersion = 513;
constexpr int32_t XEFHeaderSize = 20;
constexpr int XEFSectionCount = 9;

enum TXEFSection : int {
    xsUsers,
    xsRefbooks,
    xsMaps,
    xsTopoRelations,
    xsMapObjects,
    xsTopoLinks,
    xsSemData,
    xsIDSpaces,
    xsExtValues,
};

struct TXEFFileInfo {
    int16_t Version = 0;
    uint16_t StreamVersion = 0;
    int32_t Params = 0;
    int32_t PasswordFlag = 0;
};

struct TXEFOffsetTable {
    int32_t TablePosition = 0;
    std::array<int32_t, XEFSectionCount> Sections{}; // 0: absent
};

class TXEFReader;

// The map objects, layer by layer, object by object.
class TXEFMapObjectDataReader {
public:
    explicit TXEFMapObjectDataReader(TXEFReader& reader);

    int32_t LayerCount() const noexcept { return layerCount_; }
    int32_t LayerIndex() const noexcept { return layerIndex_; }
    // Skips what is left of the current layer; false after the last.
    bool NextLayer();
    const TPackedObjectID& LayerID() const noexcept { return layerID_; }
    int32_t ObjectCount() const noexcept { return objectCount_; }
    int32_t ObjectIndex() const noexcept { return objectIndex_; }
    // False after the layer's last object (or before the first NextLayer).
    bool NextObject();
    const TPackedObjectID& ObjectID() const noexcept { return objectID_; }
    const Geomet::TDRect& Bounds() const noexcept { return bounds_; }
    const std::vector<TImpShape>& Shapes() const noexcept { return shapes_; }

private:
    TXEFReader& reader_;
    int64_t position_ = 0;
    int32_t layerCount_ = 0;
    int32_t layerIndex_ = -1;
    TPackedObjectID layerID_;
    int32_t objectCount_ = 0;
    int32_t objectIndex_ = -1;
    TPackedObjectID objectID_;
    Geomet::TDRect bounds_;
    std::vector<TImpShape> shapes_;
};

// The rows of one attribute table: one variant per field of its list.
class TXEFSemRecordsReader {
public:
    TXEFSemRecordsReader(TXEFReader& reader, const TImpSemTable& table, int32_t rowCount, int64_t position);

    const TImpSemTable& Table() const noexcept { return table_; }
    int32_t RecordCount() const noexcept { return count_; }
    int32_t RecordIndex() const noexcept { return index_; }
    bool NextRecord();
    // Reads and drops the rows left.
    void SkipRest();
    int64_t Position() const noexcept { return position_; }

    const std::vector<Variant>& Values() const noexcept { return values_; }
    // The "ID" value as text; the "SIMID" value as text, empty when the table has none.
    const std::string& IDText() const noexcept { return idText_; }
    const std::string& SimIDText() const noexcept { return simIDText_; }

private:
    TXEFReader& reader_;
    const TImpSemTable& table_;
    int32_t idField_;
    int32_t simIDField_;
    int64_t position_;
    int32_t count_;
    int32_t index_ = -1;
    std::vector<Variant> values_;
    std::string idText_;
    std::string simIDText_;
};

// The attribute tables of one layer.
class TXEFSemTableReader {
public:
    TXEFSemTableReader(TXEFReader& reader, const TImpLayer* layer, int32_t tableCount, int64_t position);

    int32_t TableCount() const noexcept { return count_; }
    int32_t TableIndex() const noexcept { return index_; }
    // Skips the rows left of the current table; false after the last. A
    // table the maps of the file do not describe raises EXEFCriticalException.
    bool NextTable();
    void SkipRest();
    int64_t Position() const;
    const TPackedObjectID& TableID() const noexcept { return tableID_; }
    // The rows of the current table (after a NextTable that answered true).
    TXEFSemRecordsReader& Records() const;

private:
    TXEFReader& reader_;
    const TImpLayer* layer_;
    int64_t position_;
    int32_t count_;
    int32_t index_ = -1;
    TPackedObjectID tableID_;
    std::unique_ptr<TXEFSemRecordsReader> records_;
};

// The attribute data, layer by layer. The table descriptions come from the
// maps read before (ReadMaps), which must outlive the cursor.
class TXEFSemDataReader {
public:
    TXEFSemDataReader(TXEFReader& reader, const TImpMapList& maps);

    int32_t LayerCount() const noexcept { return count_; }
    int32_t LayerIndex() const noexcept { return index_; }
    bool NextLayer();
    const TPackedObjectID& LayerID() const noexcept { return layerID_; }
    TXEFSemTableReader& Tables() const;

private:
    const TImpLayer* FindLayer(const TPackedObjectID& id) const;

    TXEFReader& reader_;
    const TImpMapList& maps_;
    int64_t position_ = 0;
    int32_t count_ = 0;
    int32_t index_ = -1;
    TPackedObjectID layerID_;
    std::unique_ptr<TXEFSemTableReader> tables_;
};

// The topological links, one pair at a time.
class TXEFTopoLinkReader {
public:
    explicit TXEFTopoLinkReader(TXEFReader& reader);

    int32_t LinkCount() const noexcept { return count_; }
    int32_t LinkIndex() const noexcept { return index_; }
    bool NextLink();
    const TPackedObjectID& ObjectID1() const noexcept { return id1_; }
    const TPackedObjectID& ObjectID2() const noexcept { return id2_; }

private:
    TXEFReader& reader_;
    int64_t position_ = 0;
    int32_t count_ = 0;
    int32_t index_ = -1;
    TPackedObjectID id1_;
    TPackedObjectID id2_;
};

class TXEFReader {
public:
    // Checks the header and reads the section table; stream stays the caller's
    // and must outlive the reader.
    explicit TXEFReader(TStream& stream);

    const TXEFFileInfo& FileInfo() const noexcept { return fileInfo_; }
    const TXEFOffsetTable& OffsetTable() const noexcept { return offsets_; }

    // Each replaces the list's contents with the section's.
    void ReadUsers(TImpUserList& users);
    void ReadRefbooks(TImpRefbookList& refbooks);
    void ReadMaps(TImpMapList& maps);
    void ReadRelations(TImpRelationList& relations);
    void ReadIDMappers(TImpIDMapperList& mappers);
    // Only when the section is present; false (values untouched) otherwise.
    bool ReadExtValues(TKorvoExtValues& values);
    // The rows of a reference book, from its remembered position: row count
    // rows of one variant per field.
    void ReadRefbookRows(const TImpRefbook& refbook, std::vector<std::vector<Variant>>& rows);

    std::unique_ptr<TXEFMapObjectDataReader> CreateMapObjectDataReader();
    std::unique_ptr<TXEFSemDataReader> CreateSemDataReader(const TImpMapList& maps);
    std::unique_ptr<TXEFTopoLinkReader> CreateTopoLinkReader();

    // ---- primitives, at the stream's position
    uint8_t ReadByte();
    bool ReadBool();
    int16_t ReadInt16();
    int32_t ReadInt32();
    // Raises for a negative value.
    int32_t ReadCount(int64_t minItemSize, std::string_view what);
    double ReadDouble();
    TPackedObjectID ReadID();
    std::string ReadString();
    std::string ReadBlock();
    Geomet::TDPoint ReadPoint();
    TPoint ReadIntPair();
    Geomet::TDRect ReadRect();
    TRect ReadIntRect();
    Variant ReadVariant();
    std::vector<std::string> ReadStrList();
    TACLArray ReadACL();
    std::string ReadPassword();

    TStream& Stream() noexcept { return stream_; }
    // Seeks the section's position; false when the section is absent.
    bool SeekSection(TXEFSection section);
    void Seek(int64_t position);

private:
    void ReadHeader();
    void ReadUser(TImpUser& user);
    void ReadFields(TImpFieldList& fields, bool tableForm);
    void ReadIndexes(TImpIndexList& indexes);
    void ReadRefbook(TImpRefbook& refbook);
    void ReadMap(TImpMap& map);
    void ReadLayer(TImpLayer& layer);
    void ReadStyle(TImpStyle& style);
    void ReadSemTable(TImpSemTable& table);
    void SkipVariants(int64_t count);

    TBufferedStream stream_;
    TXEFFileInfo fileInfo_;
    TXEFOffsetTable offsets_;
};

} // namespace korvo
