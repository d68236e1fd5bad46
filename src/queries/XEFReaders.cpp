// The exchange-file reader: header, section table, description sections,
// and the cursors over map objects, attribute rows and topological links.
#include "queries/XEFReaders.h"

#include <algorithm>
#include <cstring>

#include "base/AutoUtils.h"
#include "base/ProgConfigs.h"
#include "base/ZeSysUtilsStreams.h"
#include "db/SemDataTypes.h"
#include "geometry/Geomet.h"
#include "model/KorvoExtValues.h"
#include "platform/CodePages.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Decodes an exchange file: a header, a table of section positions, and the sections reached
// through it. The list readers build a fresh list and hand it over once the whole section is read,
// while the cursors walk map objects, attribute rows and links one item at a time. The attribute
// cursor needs the maps read beforehand, because a row can be split into values only by its
// table's field list. All of them move the same stream, so each cursor remembers its own position
// and seeks there first. Parsing errors are turned into exchange-file exceptions by XEFGuarded.
constexpr char kXEFMagic[4] = {'G', 'X', 'E', 'F'};
// Format versions: from 512 users carry a password and their rights, and
// attribute fields their caption; 512 alone writes a field's reference book
// as 12 hexadecimal digits.
constexpr int16_t kXEFUserRightsFrom = 512;
constexpr int16_t kXEFTextRefbookID = 512;
// From this stream version an access entry holds two masks; below it a mode and a mask.
constexpr uint16_t kXEFTwoMaskACLFrom = 279;
// Access entry modes of the older form.
constexpr uint8_t kXEFAclModeAllowDeny = 0;
constexpr uint8_t kXEFAclModeAllow = 1;
constexpr uint8_t kXEFAclModeDeny = 2;

constexpr int32_t kXEFDefaultFieldSize = 100;
constexpr const char* kXEFIDField = "ID";
constexpr const char* kXEFSimIDField = "SIMID";

// The least bytes of the items the counts announce.
constexpr int64_t kXEFIDSize = 6;
// Class name with at least its length byte, account identifier, kind, then the older form's mode
// and mask (1 + 4), the shorter of the two forms: 1 + 6 + 1 + 5 = 13 bytes. A figure above the
// real minimum would reject valid files.
constexpr int64_t kXEFMinACE = 1 + kXEFIDSize + 1 + 5;
constexpr int64_t kXEFMinUserACE = 1 + 8;
constexpr int64_t kXEFMinUser = kXEFIDSize + 4;
constexpr int64_t kXEFMinField = 1 + 1 + 1 + 8 + 1;
constexpr int64_t kXEFMinIndex = 3;
constexpr int64_t kXEFMinRefbook = kXEFIDSize + 2 + 12;
constexpr int64_t kXEFMinMap = kXEFIDSize + 1 + 16 + 4 + 1;
constexpr int64_t kXEFMinRaster = 8 + 1 + 16 + 4;
constexpr int64_t kXEFMinLayer = kXEFIDSize + 1 + 16 + 12;
constexpr int64_t kXEFMinStyle = kXEFIDSize + 1 + 4 + 1;
// Identifier, name, link type, table name, then three counts of four bytes for access entries,
// fields and indexes: 21 bytes with everything empty.
constexpr int64_t kXEFMinSemTable = kXEFIDSize + 1 + 1 + 1 + 4 + 8;
constexpr int64_t kXEFMinRelation = 3 * kXEFIDSize + 2;
constexpr int64_t kXEFMinIDMapper = 2 + 1;
// Identifier, four doubles of bounds and a 16-bit shape count: 6 + 32 + 2 = 40 bytes for an object
// without shapes.
constexpr int64_t kXEFMinObject = kXEFIDSize + 32 + 2;
constexpr int64_t kXEFMinShape = kXEFIDSize + 8;
constexpr int64_t kXEFMinDataLayer = kXEFIDSize + 4;
constexpr int64_t kXEFMinDataTable = kXEFIDSize + 4;
constexpr int64_t kXEFMinLink = 2 * kXEFIDSize;

// Runs body; an error that is not already an exchange-file error becomes a
// critical one with the same message.
template <class Body> auto XEFGuarded(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const EXEFException&) {
        // Lets guards nest: an error converted or raised further in passes the outer guards with
        // its class and message intact.
        throw;
    } catch (const std::exception& error) {
        throw EXEFCriticalException(error.what());
    }
}

// A row holds a variant of at least one byte per field; a row of no fields
// counts as one byte, so that its count is bounded by the file too.
int64_t XEFRowMinSize(size_t fieldCount) { return std::max<int64_t>(1, int64_t(fieldCount)); }

// The read buffer: XEFReadBufferSize, or less for a smaller file (a larger
// buffer would hold nothing more).
int32_t XEFBufferSizeFor(TStream& stream) {
    if (!stream.SizeKnown()) return XEFReadBufferSize;
    // The lower bound of 1 gives an empty stream a buffer too, and the upper bound keeps the
    // result within 32 bits.
    return static_cast<int32_t>(std::clamp<int64_t>(stream.Size(), 1, XEFReadBufferSize));
}

bool IsXEFKeyField(std::string_view name) { return SameText(name, kXEFIDField) || SameText(name, kXEFSimIDField); }

} // namespace

// ---- TXEFReader: opening

TXEFReader::TXEFReader(TStream& stream) : stream_(stream, XEFBufferSizeFor(stream)) {
    // A bad header makes construction fail, so every method can count on a version and a section
    // table that passed the checks.
    XEFGuarded([this] { ReadHeader(); });
}

void TXEFReader::ReadHeader() {
    Seek(0);
    char magic[sizeof kXEFMagic];
    stream_.ReadBuffer(magic, sizeof magic);
    fileInfo_.Version = ReadInt16();
    fileInfo_.StreamVersion = static_cast<uint16_t>(ReadInt16());
    fileInfo_.Params = ReadInt32();
    fileInfo_.PasswordFlag = ReadInt32();
    offsets_.TablePosition = ReadInt32();
    // Tested after all header fields are read, so a file shorter than the header ends with a read
    // error rather than with this message.
    if (std::memcmp(magic, kXEFMagic, sizeof magic) != 0)
        throw EXEFCriticalException("Файл не является обменным файлом ГИС Korvo");
    // Only newer versions are refused. Older ones go on, and the version tests in the section
    // readers choose their layout.
    if (fileInfo_.Version > XEFFormatVersion)
        throw EXEFCriticalException("Версия обменного файла больше чем версия поддерживаемая ГИСом");
    if (fileInfo_.Params != 0) throw EXEFCriticalException("Неизвестные параметры обменного файла ГИС Korvo");
    if (fileInfo_.PasswordFlag != 0) throw EXEFCriticalException("Файл защищен паролем");
    if (offsets_.TablePosition == 0) throw EXEFCriticalException("Ошибочный заголовок файла");
    Seek(offsets_.TablePosition);
    for (int32_t& entry : offsets_.Sections) {
        entry = ReadInt32();
        // A 0 closes the table early. The entries after it are not read, and SeekSection takes a
        // position of 0 as an absent section.
        if (entry == 0) return;
    }
    // The writer ends a full table with 0: a file without it was cut short.
    ReadInt32();
}

void TXEFReader::Seek(int64_t position) {
    XEFGuarded([&] { stream_.SetPosition(position); });
}

// On false the stream has not moved, so a caller must not read on; the list readers then give an
// empty list.
bool TXEFReader::SeekSection(TXEFSection section) {
    const int32_t position = offsets_.Sections[size_t(section)];
    if (position == 0) return false;
    Seek(position);
    return true;
}

// ---- primitives

uint8_t TXEFReader::ReadByte() {
    return XEFGuarded([this] { return StreamReadByte(stream_); });
}

bool TXEFReader::ReadBool() { return ReadByte() != 0; }

int16_t TXEFReader::ReadInt16() {
    return XEFGuarded([this] { return StreamReadSmallInt(stream_); });
}

int32_t TXEFReader::ReadInt32() {
    return XEFGuarded([this] { return StreamReadInteger(stream_); });
}

// Checks the count against the least size of an item before the caller uses it: 1000 access
// entries of at least 13 bytes announce 13000 bytes. ReadACL and ReadUser size their vectors
// straight from the result, so they depend on a bad count having thrown here.
int32_t TXEFReader::ReadCount(int64_t minItemSize, std::string_view what) {
    const int32_t count = ReadInt32();
    XEFGuarded([&] { CheckStreamCount(stream_, count, minItemSize, what); });
    return count;
}

double TXEFReader::ReadDouble() {
    return XEFGuarded([this] { return StreamReadDouble(stream_); });
}

// The 16-bit space comes before the 32-bit number, six bytes in all, which is what kXEFIDSize
// counts on.
TPackedObjectID TXEFReader::ReadID() {
    TPackedObjectID id;
    id.Space = ReadInt16();
    id.Number = ReadInt32();
    return id;
}

std::string TXEFReader::ReadString() {
    return XEFGuarded([this] { return StreamReadStr(stream_); });
}

std::string TXEFReader::ReadBlock() {
    return XEFGuarded([this] {
        int64_t length = StreamReadByte(stream_);
        // 254 announces a 32-bit length; any other byte is the length itself. So 10 is followed by
        // ten bytes, while 254 and then 300 are followed by three hundred.
        if (length == 254) {
            length = StreamReadInteger(stream_);
            CheckStreamCount(stream_, length, 1, "block length");
        }
        std::string bytes;
        StreamAppendBytes(stream_, bytes, length);
        return bytes;
    });
}

Geomet::TDPoint TXEFReader::ReadPoint() {
    Geomet::TDPoint p;
    p.X = ReadDouble();
    p.Y = ReadDouble();
    return p;
}

TPoint TXEFReader::ReadIntPair() {
    TPoint p;
    p.X = ReadInt32();
    p.Y = ReadInt32();
    return p;
}

Geomet::TDRect TXEFReader::ReadRect() {
    Geomet::TDRect r;
    r.X1 = ReadDouble();
    r.Y1 = ReadDouble();
    r.X2 = ReadDouble();
    r.Y2 = ReadDouble();
    return r;
}

TRect TXEFReader::ReadIntRect() {
    TRect r;
    r.Left = ReadInt32();
    r.Top = ReadInt32();
    r.Right = ReadInt32();
    r.Bottom = ReadInt32();
    return r;
}

Variant TXEFReader::ReadVariant() {
    return XEFGuarded([this] { return StreamReadVariant(stream_); });
}

std::vector<std::string> TXEFReader::ReadStrList() {
    // One byte is the least an item can take, since even an empty string has its length byte.
    const int32_t count = ReadCount(1, "string count");
    std::vector<std::string> list;
    for (int32_t i = 0; i < count; ++i) list.push_back(ReadString());
    return list;
}

TACLArray TXEFReader::ReadACL() {
    const int32_t count = ReadCount(kXEFMinACE, "access entry count");
    TACLArray acl(static_cast<size_t>(count));
    for (TImpACE& ace : acl) {
        ace.ClassName = ReadString();
        ace.AccountID = ReadID();
        ace.AccountKind = ReadByte();
        // The stream version decides here, not the format version that ReadUser and ReadFields
        // test; the header holds both and they are not interchangeable.
        if (fileInfo_.StreamVersion >= kXEFTwoMaskACLFrom) {
            ace.Granted = ReadInt32();
            ace.Denied = ReadInt32();
            continue;
        }
        const uint8_t mode = ReadByte();
        const int32_t mask = ReadInt32();
        // Turns mode and mask into two masks. For a mask of 5, mode 0 grants 5 and denies all
        // other bits (~5), mode 1 grants 5 and denies nothing, mode 2 grants nothing and denies 5.
        // An unknown mode yields 0 for both.
        ace.Granted = mode == kXEFAclModeAllowDeny || mode == kXEFAclModeAllow ? mask : 0;
        ace.Denied = mode == kXEFAclModeAllowDeny ? ~mask : mode == kXEFAclModeDeny ? mask : 0;
    }
    return acl;
}

std::string TXEFReader::ReadPassword() {
    // The block needs a name of its own, because the span given to UnscrambleText points into it.
    const std::string block = ReadBlock();
    std::string password;
    UnscrambleText({reinterpret_cast<const uint8_t*>(block.data()), block.size()}, password);
    return password;
}

// Variants carry no total size to jump over, so skipping means decoding each one. The count is
// 64-bit because it is a product of rows and fields that may exceed 32 bits.
void TXEFReader::SkipVariants(int64_t count) {
    XEFGuarded([&] { CheckStreamCount(stream_, count, 1, "value count"); });
    for (int64_t i = 0; i < count; ++i) ReadVariant();
}

// ---- description sections

void TXEFReader::ReadUser(TImpUser& user) {
    user.ID = ReadID();
    user.Name = ReadString();
    user.FullName = ReadString();
    user.Description = ReadString();
    user.Kind = ReadByte();
    // Only groups have a member list in the file; looking for one after a user would take the next
    // bytes for a count.
    if (user.Kind == XEFAccountGroup) {
        const int32_t members = ReadCount(kXEFIDSize, "member count");
        for (int32_t i = 0; i < members; ++i) user.MemberIDs.push_back(ReadID());
    }
    // In older versions the account ends here, and reading on would eat into the next one.
    if (fileInfo_.Version < kXEFUserRightsFrom) return;
    user.Password = ReadPassword();
    const int32_t rights = ReadCount(kXEFMinUserACE, "rights count");
    user.Rights.resize(size_t(rights));
    for (TImpUserACE& ace : user.Rights) {
        ace.ClassName = ReadString();
        ace.Granted = ReadInt32();
        ace.Denied = ReadInt32();
    }
}

void TXEFReader::ReadUsers(TImpUserList& users) {
    XEFGuarded([&] {
        const Geomet::TStreamVersionSaver saver(fileInfo_.StreamVersion);
        TImpUserList read;
        if (SeekSection(xsUsers)) {
            const int32_t count = ReadCount(kXEFMinUser, "account count");
            for (int32_t i = 0; i < count; ++i) {
                ReadUser(*read.emplace_back(std::make_unique<TImpUser>()));
            }
        }
        // Moved over only after the last account, so an error on the way leaves the caller's list
        // as it was, and an absent section empties it. The other list readers do the same.
        users = std::move(read);
    });
}

// The layout depends on the version and on tableForm, which is true for attribute tables and false
// for reference books. From version 512 table fields store a reference-book flag and a caption,
// and reference-book fields store neither; below 512 both store the flag and no caption. A wrong
// choice shifts everything read afterwards.
void TXEFReader::ReadFields(TImpFieldList& fields, bool tableForm) {
    const int32_t count = ReadCount(kXEFMinField, "field count");
    for (int32_t i = 0; i < count; ++i) {
        TImpField& field = *fields.emplace_back(std::make_unique<TImpField>());
        field.NameAsRead = ReadString();
        field.Name = field.NameAsRead;
        // Stands as the caption for the layouts that store none.
        field.Caption = field.Name;
        field.Required = ReadBool();
        const uint8_t code = ReadByte();
        field.Size = ReadInt32();
        field.SubSize = ReadInt32();
        const bool newForm = fileInfo_.Version >= kXEFUserRightsFrom;
        if (newForm && tableForm) {
            field.HasRefbook = ReadBool();
            field.Caption = ReadString();
        } else if (!newForm) {
            field.HasRefbook = ReadBool();
        }
        if (field.HasRefbook && (tableForm || !newForm)) {
            // An equality test and not a threshold: every other accepted version stores the six
            // packed bytes here.
            field.RefbookID = fileInfo_.Version == kXEFTextRefbookID
                                  ? XEFGuarded([this] { return SplitObjectID(ReadString()); })
                                  : ReadID();
            field.KeyField = ReadString();
            field.DisplayFields = ReadStrList();
        }
        // The code is compared with the last known type before the cast, so an unknown byte does
        // not become an enum value outside the range.
        field.FieldType = code <= VclFieldType_OraInterval
                              ? TSemFieldType::FindByVclType(static_cast<TVclFieldType>(code))
                              : nullptr;
        if (!field.FieldType) {
            // A type without a counterpart becomes text of length 100. Its rows can still be read,
            // since ReadVariant takes no field type and works from the stream alone.
            field.FieldType = TSemFieldType::FindByName("String");
            field.Size = kXEFDefaultFieldSize;
        }
        // Only ID and SIMID may stay required; the flag read from the file is dropped for other
        // fields.
        if (!IsXEFKeyField(field.Name)) field.Required = false;
    }
}

void TXEFReader::ReadIndexes(TImpIndexList& indexes) {
    const int32_t count = ReadCount(kXEFMinIndex, "index count");
    for (int32_t i = 0; i < count; ++i) {
        TImpIndex& index = *indexes.emplace_back(std::make_unique<TImpIndex>());
        index.Name = ReadString();
        index.Flags = ReadByte();
        index.FieldNamesAsRead = ReadString();
        index.FieldNames = index.FieldNamesAsRead;
    }
}

void TXEFReader::ReadRefbook(TImpRefbook& refbook) {
    refbook.ID = ReadID();
    refbook.Name = ReadString();
    refbook.TableName = ReadString();
    refbook.ACL = ReadACL();
    ReadFields(refbook.Fields, false);
    ReadIndexes(refbook.Indexes);
    // Taken before the row count, because ReadRefbookRows seeks here and reads the count again.
    refbook.RowsPosition = stream_.Position();
    const int32_t rows = ReadCount(XEFRowMinSize(refbook.Fields.size()), "row count");
    // The rows are not kept, but they must be passed to reach the next reference book, which
    // follows directly: 200 rows of 3 fields are 600 variants.
    SkipVariants(int64_t(rows) * int64_t(refbook.Fields.size()));
}

void TXEFReader::ReadRefbooks(TImpRefbookList& refbooks) {
    XEFGuarded([&] {
        const Geomet::TStreamVersionSaver saver(fileInfo_.StreamVersion);
        TImpRefbookList read;
        if (SeekSection(xsRefbooks)) {
            const int32_t count = ReadCount(kXEFMinRefbook, "reference book count");
            for (int32_t i = 0; i < count; ++i) ReadRefbook(*read.emplace_back(std::make_unique<TImpRefbook>()));
        }
        refbooks = std::move(read);
    });
}

// The reference book must come from ReadRefbooks on the same file with the length of its Fields
// unchanged. That length says how many variants make a row, so adding or removing a field would
// misalign all the rows.
void TXEFReader::ReadRefbookRows(const TImpRefbook& refbook, std::vector<std::vector<Variant>>& rows) {
    XEFGuarded([&] {
        Seek(refbook.RowsPosition);
        const int32_t count = ReadCount(XEFRowMinSize(refbook.Fields.size()), "row count");
        std::vector<std::vector<Variant>> read;
        for (int32_t i = 0; i < count; ++i) {
            std::vector<Variant>& row = read.emplace_back();
            for (size_t f = 0; f < refbook.Fields.size(); ++f) row.push_back(ReadVariant());
        }
        rows = std::move(read);
    });
}

void TXEFReader::ReadStyle(TImpStyle& style) {
    style.ID = ReadID();
    style.Name = ReadString();
    style.ACL = ReadACL();
    style.Style = ComPtr<TStyle>(new TStyle(nullptr, ObjectIDToStr(style.ID)));
    style.Style->Name = style.Name;
    // The style loads itself from the shared stream, and the next item is read from wherever it
    // stops.
    style.Style->ReadFromStream(stream_);
}

void TXEFReader::ReadSemTable(TImpSemTable& table) {
    table.ID = ReadID();
    table.Name = ReadString();
    table.LinkType = ReadByte();
    table.TableName = ReadString();
    table.ACL = ReadACL();
    ReadFields(table.Fields, true);
    ReadIndexes(table.Indexes);
}

void TXEFReader::ReadLayer(TImpLayer& layer) {
    layer.ID = ReadID();
    layer.Name = ReadString();
    layer.MinScale = ReadDouble();
    layer.MaxScale = ReadDouble();
    layer.ACL = ReadACL();
    const int32_t styles = ReadCount(kXEFMinStyle, "style count");
    // The style keeps the layer's address as its parent. That stays valid while the map's list
    // grows, because the layers are held through unique_ptr and do not move.
    for (int32_t i = 0; i < styles; ++i) ReadStyle(*layer.Styles.emplace_back(std::make_unique<TImpStyle>(&layer)));
    const int32_t tables = ReadCount(kXEFMinSemTable, "table count");
    for (int32_t i = 0; i < tables; ++i)
        ReadSemTable(*layer.SemTables.emplace_back(std::make_unique<TImpSemTable>(&layer)));
}

void TXEFReader::ReadMap(TImpMap& map) {
    map.ID = ReadID();
    map.Name = ReadString();
    map.MinScale = ReadDouble();
    map.MaxScale = ReadDouble();
    map.ACL = ReadACL();
    map.MapType = ReadByte();
    // A map of any type other than raster or vector is taken to end with its type byte.
    if (map.MapType == XEFMapRaster) {
        map.GridOrigin = ReadPoint();
        map.TabletSize = ReadPoint();
        map.TabletDivisions = ReadIntPair();
        map.NumberingStart = ReadIntPair();
        map.NumberingStep = ReadIntPair();
        const int32_t rasters = ReadCount(kXEFMinRaster, "raster count");
        for (int32_t i = 0; i < rasters; ++i) {
            TImpRaster& raster = map.Rasters.emplace_back();
            raster.Cell = ReadIntPair();
            raster.FileName = ReadString();
            raster.Reper = ReadIntRect();
            raster.Color = ReadInt32();
            // A negative colour fails the whole read; the guard turns the range error into a
            // critical exchange-file error.
            if (raster.Color < 0) XEFGuarded([] { RaiseRangeError(); });
        }
    } else if (map.MapType == XEFMapVector) {
        const int32_t layers = ReadCount(kXEFMinLayer, "layer count");
        for (int32_t i = 0; i < layers; ++i) ReadLayer(*map.Layers.emplace_back(std::make_unique<TImpLayer>(&map)));
    }
}

void TXEFReader::ReadMaps(TImpMapList& maps) {
    XEFGuarded([&] {
        const Geomet::TStreamVersionSaver saver(fileInfo_.StreamVersion);
        TImpMapList read;
        if (SeekSection(xsMaps)) {
            const int32_t count = ReadCount(kXEFMinMap, "map count");
            for (int32_t i = 0; i < count; ++i) ReadMap(*read.emplace_back(std::make_unique<TImpMap>()));
        }
        maps = std::move(read);
    });
}

void TXEFReader::ReadRelations(TImpRelationList& relations) {
    XEFGuarded([&] {
        const Geomet::TStreamVersionSaver saver(fileInfo_.StreamVersion);
        TImpRelationList read;
        if (SeekSection(xsTopoRelations)) {
            const int32_t count = ReadCount(kXEFMinRelation, "relation count");
            for (int32_t i = 0; i < count; ++i) {
                TImpRelation& relation = read.emplace_back();
                relation.RelationID = ReadID();
                relation.LayerID1 = ReadID();
                relation.LayerID2 = ReadID();
                relation.Reaction1 = ReadByte();
                relation.Reaction2 = ReadByte();
            }
        }
        relations = std::move(read);
    });
}

void TXEFReader::ReadIDMappers(TImpIDMapperList& mappers) {
    XEFGuarded([&] {
        TImpIDMapperList read;
        if (SeekSection(xsIDSpaces)) {
            const int32_t count = ReadCount(kXEFMinIDMapper, "identifier space count");
            for (int32_t i = 0; i < count; ++i) {
                TImpIDMapper& mapper = read.emplace_back();
                mapper.Space = ReadInt16();
                mapper.Name = ReadString();
            }
        }
        mappers = std::move(read);
    });
}

bool TXEFReader::ReadExtValues(TKorvoExtValues& values) {
    return XEFGuarded([&] {
        // Without the section the values are left untouched and the result is false. With it they
        // are loaded straight into the caller's object, not through a temporary as the lists are.
        if (!SeekSection(xsExtValues)) return false;
        values.LoadFromStream(stream_);
        return true;
    });
}

std::unique_ptr<TXEFMapObjectDataReader> TXEFReader::CreateMapObjectDataReader() {
    return std::make_unique<TXEFMapObjectDataReader>(*this);
}

std::unique_ptr<TXEFSemDataReader> TXEFReader::CreateSemDataReader(const TImpMapList& maps) {
    // The cursor refers to the maps and does not copy them, so the list must outlive it and keep
    // the field lists as they were read.
    return std::make_unique<TXEFSemDataReader>(*this, maps);
}

std::unique_ptr<TXEFTopoLinkReader> TXEFReader::CreateTopoLinkReader() {
    return std::make_unique<TXEFTopoLinkReader>(*this);
}

// ---- cursors. Each seeks its own position before it reads, so that
// cursors may take turns on the one stream.

TXEFMapObjectDataReader::TXEFMapObjectDataReader(TXEFReader& reader) : reader_(reader) {
    if (!reader_.SeekSection(xsMapObjects)) return;
    layerCount_ = reader_.ReadCount(kXEFMinDataLayer, "layer count");
    position_ = reader_.Stream().Position();
}

bool TXEFMapObjectDataReader::NextLayer() {
    // A layer stores no byte size, so its unread objects have to be decoded to find where the next
    // one starts.
    while (NextObject()) {
    }
    if (layerIndex_ >= layerCount_ - 1) {
        // Parks the cursor past the end: further calls return false again, and with no objects
        // left NextObject does too.
        layerIndex_ = layerCount_;
        objectCount_ = 0;
        objectIndex_ = -1;
        return false;
    }
    reader_.Seek(position_);
    ++layerIndex_;
    layerID_ = reader_.ReadID();
    objectCount_ = reader_.ReadCount(kXEFMinObject, "object count");
    objectIndex_ = -1;
    position_ = reader_.Stream().Position();
    return true;
}

bool TXEFMapObjectDataReader::NextObject() {
    // The index is -1 before the first object, so a count of 3 gives 0, 1 and 2, and the next call
    // stops at 2 >= 2.
    if (objectIndex_ >= objectCount_ - 1) return false;
    reader_.Seek(position_);
    // Scoped to one object and not to the cursor's life, because other code may work with streams
    // between the calls.
    const Geomet::TStreamVersionSaver saver(reader_.FileInfo().StreamVersion);
    ++objectIndex_;
    shapes_.clear();
    objectID_ = reader_.ReadID();
    bounds_ = reader_.ReadRect();
    // The count is unsigned in the file: a stored 40000 arrives from ReadInt16 as -25536, and the
    // cast restores it. ReadCount takes four bytes and cannot serve here, hence the separate check
    // below.
    const int32_t shapes = static_cast<uint16_t>(reader_.ReadInt16());
    XEFGuarded([&] { CheckStreamCount(reader_.Stream(), shapes, kXEFMinShape, "shape count"); });
    for (int32_t i = 0; i < shapes; ++i) {
        TImpShape& shape = shapes_.emplace_back();
        shape.StyleID = reader_.ReadID();
        shape.Contour = std::make_unique<ContoursAndComplex::TContour>();
        XEFGuarded([&] { shape.Contour->LoadFromStream(reader_.Stream()); });
    }
    position_ = reader_.Stream().Position();
    return true;
}

// The places of the two key columns are looked up once for all rows; -1 marks a column the table
// lacks, and its text is then empty in every record. The table is only referred to and must
// outlive the cursor.
TXEFSemRecordsReader::TXEFSemRecordsReader(TXEFReader& reader, const TImpSemTable& table, int32_t rowCount,
                                           int64_t position)
    : reader_(reader), table_(table), idField_(table.IndexOfField(kXEFIDField)),
      simIDField_(table.IndexOfField(kXEFSimIDField)), position_(position), count_(rowCount) {}

bool TXEFSemRecordsReader::NextRecord() {
    if (index_ >= count_ - 1) return false;
    reader_.Seek(position_);
    ++index_;
    // The values are replaced on each call, so a caller that needs a row for longer has to copy
    // it.
    values_.clear();
    for (size_t f = 0; f < table_.Fields.size(); ++f) values_.push_back(reader_.ReadVariant());
    XEFGuarded([&] {
        idText_ = idField_ >= 0 ? VarToStrSafe(values_[size_t(idField_)]) : std::string();
        simIDText_ = simIDField_ >= 0 ? VarToStrSafe(values_[size_t(simIDField_)]) : std::string();
    });
    position_ = reader_.Stream().Position();
    return true;
}

void TXEFSemRecordsReader::SkipRest() {
    while (NextRecord()) {
    }
}

TXEFSemTableReader::TXEFSemTableReader(TXEFReader& reader, const TImpLayer* layer, int32_t tableCount,
                                       int64_t position)
    : reader_(reader), layer_(layer), position_(position), count_(tableCount) {}

// While a table is open its record cursor is further along than position_, which is brought up to
// date only when that table is closed.
int64_t TXEFSemTableReader::Position() const { return records_ ? records_->Position() : position_; }

bool TXEFSemTableReader::NextTable() {
    if (records_) {
        // The rest of the open table lies before the next one. Its end position must be fetched
        // before the reset destroys the record cursor.
        records_->SkipRest();
        position_ = records_->Position();
        records_.reset();
    }
    if (index_ >= count_ - 1) {
        index_ = count_;
        return false;
    }
    reader_.Seek(position_);
    ++index_;
    tableID_ = reader_.ReadID();
    const TImpSemTable* table = nullptr;
    if (layer_) {
        // The search does not stop at a match, so among tables with the same identifier the last
        // one is used.
        for (const auto& candidate : layer_->SemTables)
            if (SameObjectID(candidate->ID, tableID_)) table = candidate.get();
    }
    // Without a description the number of fields is unknown, so the rows can be neither read nor
    // skipped. A layer missing from the maps ends up here as well, at its first table.
    if (!table)
        throw EXEFCriticalException(
            Format("Таблица [%s] не описана в обменном файле", {ObjectIDToStr(tableID_)}));
    const int32_t rows = reader_.ReadCount(XEFRowMinSize(table->Fields.size()), "row count");
    position_ = reader_.Stream().Position();
    records_ = std::make_unique<TXEFSemRecordsReader>(reader_, *table, rows, position_);
    return true;
}

void TXEFSemTableReader::SkipRest() {
    while (NextTable()) {
    }
}

// The reference holds until the next NextTable or SkipRest, which destroys the record cursor.
// Before the first table and after the last one there is none, and the call throws.
TXEFSemRecordsReader& TXEFSemTableReader::Records() const {
    if (!records_) throw EXEFCriticalException("Нет текущей таблицы обменного файла");
    return *records_;
}

TXEFSemDataReader::TXEFSemDataReader(TXEFReader& reader, const TImpMapList& maps) : reader_(reader), maps_(maps) {
    if (!reader_.SeekSection(xsSemData)) return;
    count_ = reader_.ReadCount(kXEFMinDataLayer, "layer count");
    position_ = reader_.Stream().Position();
}

// Searches all maps and returns the first match. Null for an unknown layer is no error yet:
// NextLayer passes it on, and a layer with no tables goes through unnoticed.
const TImpLayer* TXEFSemDataReader::FindLayer(const TPackedObjectID& id) const {
    for (const auto& map : maps_)
        for (const auto& layer : map->Layers)
            if (SameObjectID(layer->ID, id)) return layer.get();
    return nullptr;
}

bool TXEFSemDataReader::NextLayer() {
    if (tables_) {
        // Runs through the remaining tables and their rows, since only their end shows where the
        // next layer begins.
        tables_->SkipRest();
        position_ = tables_->Position();
        tables_.reset();
    }
    if (index_ >= count_ - 1) {
        index_ = count_;
        return false;
    }
    reader_.Seek(position_);
    ++index_;
    layerID_ = reader_.ReadID();
    const int32_t tables = reader_.ReadCount(kXEFMinDataTable, "table count");
    position_ = reader_.Stream().Position();
    tables_ = std::make_unique<TXEFSemTableReader>(reader_, FindLayer(layerID_), tables, position_);
    return true;
}

// As with Records, the reference lasts until the next NextLayer, and there is nothing to return
// before the first layer or after the last.
TXEFSemTableReader& TXEFSemDataReader::Tables() const {
    if (!tables_) throw EXEFCriticalException("Нет текущего слоя обменного файла");
    return *tables_;
}

TXEFTopoLinkReader::TXEFTopoLinkReader(TXEFReader& reader) : reader_(reader) {
    if (!reader_.SeekSection(xsTopoLinks)) return;
    count_ = reader_.ReadCount(kXEFMinLink, "link count");
    position_ = reader_.Stream().Position();
}

bool TXEFTopoLinkReader::NextLink() {
    if (index_ >= count_ - 1) return false;
    reader_.Seek(position_);
    ++index_;
    id1_ = reader_.ReadID();
    id2_ = reader_.ReadID();
    // Saved after both identifiers, 12 bytes further on, so the next call finds its link even if
    // another cursor has moved the stream.
    position_ = reader_.Stream().Position();
    return true;
}

// ---- import objects

int32_t TImpSemTable::IndexOfField(std::string_view name) const {
    for (size_t i = 0; i < Fields.size(); ++i)
        if (SameText(Fields[i]->Name, name)) return static_cast<int32_t>(i);
    return -1;
}

} // namespace korvo
