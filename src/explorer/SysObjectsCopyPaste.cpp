// Copy and paste of stored objects through the clipboard (declared in
// SysObjectsClipboards.h).
//
// Copy writes the header, the item's record (and with sub-objects its nested
// records, depth first, a record before its nested ones) and the value table
// that holds, at each record's index, the values of style and painter records.
//
// Paste reads in two passes: the whole block is first parsed into a tree of
// records (strings, counts and the embedded style, painter and table data
// checked against the block's end), so that a bad block creates nothing;
// then the tree is created through the database, top record first.
#include "explorer/SysObjectsClipboards.h"

#include <memory>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "baseui/Prompter.h"
#include "explorer/BrowsedStoredObjects.h"
#include "geometry/Geomet.h"
#include "model/Areas.h"
#include "model/DbTableInfos.h"
#include "model/FieldInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/ClipboardUtils.h"
#include "scripting/BrowsedObjects.h"

namespace korvo {

namespace {

// Turns a browsed object into a clipboard block and a block back into database objects.
// TSysObjectWriter and TSysObjectParser are mirror images: field order, nesting order and record
// numbering must match, because the stream carries no field tags and values are found by record
// number alone. For a paste, the selected item yields a context of possible parents, the parser
// builds the record tree, the rule of its top kind is tested against that context, and
// TSysObjectCreator walks the tree. Each parent is created before its children, which need its new
// identifier.
constexpr int32_t kSysObjectMaxNameLength = 64;
// The right on the database to create areas.
constexpr uint32_t kSysObjectCreateAreasRight = 4;

// Up to 64 bytes pass unchanged; of a longer name the first 64 are kept. Map names go through this
// both when written and when created, so a long name in a block is also shortened on paste.
std::string CutSysObjectName(const std::string& name) {
    return name.size() <= static_cast<size_t>(kSysObjectMaxNameLength)
               ? name
               : name.substr(0, kSysObjectMaxNameLength);
}

// ---- copy

class TSysObjectWriter {
public:
    TSysObjectWriter(TStream& stream, bool withSubObjects) : stream_(stream), withSub_(withSubObjects) {}

    void Area(TArea& area);
    void Project(TProject& project);
    void RasterMap(TRasterMap& map);
    void VectMap(TVectMap& map);
    void Layer(TLayer& layer);
    void SemTable(TSemTable& table);
    void Style(TStyle& style);
    void Painter(TPainter& painter);
    // Must come after the last record: the table is located from the end of the stream, and it has
    // to hold the values of all records written.
    void Finish() { values_.Write(stream_); }

private:
    // Starts a record and gives it its number, so it has to run once per record and before any
    // nested record. An area with one vector map, one layer and one style gets the numbers 0, 1, 2
    // and 3, and the style's values are stored at 3.
    void Head(TSysObjectKind kind, const TValueList* values) {
        StreamWriteByte(stream_, static_cast<uint8_t>(kind));
        values_.AddRecord(values);
    }
    void Map(TMap& map) {
        if (auto* const vect = dynamic_cast<TVectMap*>(&map))
            VectMap(*vect);
        else if (auto* const raster = dynamic_cast<TRasterMap*>(&map))
            RasterMap(*raster);
    }
    // The count, then each object of list through write.
    template <class T, class Write> void Nested(TStoredObjectList& list, Write write) {
        // The matching objects are gathered first because the count precedes them in the stream
        // and must leave out list entries of another type. The references also keep the objects
        // alive while they are being written.
        std::vector<ComPtr<T>> items;
        for (int i = 0; i < list.Count(); ++i)
            if (auto* const item = dynamic_cast<T*>(list.GetItem(i))) items.emplace_back(item);
        StreamWriteInteger(stream_, static_cast<int32_t>(items.size()));
        for (const ComPtr<T>& item : items)
            write(*item);
    }

    TStream& stream_;
    bool withSub_;
    TSysObjectValueTable values_;
};

void TSysObjectWriter::Area(TArea& area) {
    Head(TSysObjectKind::Area, nullptr);
    WriteSysObjectStr(stream_, area.Name);
    // After the name come 32 bytes of bounds, 4 of the integer and 8 of the second number. The
    // parser reads them in this order, with the last one going to Doubles[4].
    for (const double v : {area.Bounds.X1, area.Bounds.Y1, area.Bounds.X2, area.Bounds.Y2})
        StreamWriteDouble(stream_, v);
    StreamWriteInteger(stream_, area.IntValue);
    StreamWriteDouble(stream_, area.DoubleValue);
    if (!withSub_) return;
    // Maps go before projects, and the parser fills Nested[0] and Nested[1] in that order. Without
    // sub-objects not even a zero count is written, so the reader must know from the clipboard
    // format whether counts follow.
    Nested<TMap>(area.Maps(), [this](TMap& map) { Map(map); });
    Nested<TProject>(area.Projects(), [this](TProject& project) { Project(project); });
}

void TSysObjectWriter::Project(TProject& project) {
    Head(TSysObjectKind::Project, nullptr);
    WriteSysObjectStr(stream_, project.Name);
    // Only the identifiers of the project's maps are written, with or without sub-objects; the
    // maps themselves are not part of a project record.
    const int count = project.Contents().Count();
    StreamWriteInteger(stream_, count);
    for (int i = 0; i < count; ++i)
        WriteSysObjectStr(stream_, project.GetContent(i)->MapID);
}

void TSysObjectWriter::RasterMap(TRasterMap& map) {
    Head(TSysObjectKind::RasterMap, nullptr);
    WriteSysObjectStr(stream_, CutSysObjectName(map.Name));
    // Six doubles and nine integers follow the name, 84 bytes in all. TSysObjectRecord has exactly
    // this many slots, and RasterMap of the creator picks them out by index, so a change here has
    // to be made in three places.
    for (const double v :
         {map.VisibleMin, map.VisibleMax, map.OffsetX, map.OffsetY, map.CellSizeX, map.CellSizeY})
        StreamWriteDouble(stream_, v);
    for (const int32_t v : {map.CellDivX, map.CellDivY, map.CellNumStepX, map.CellNumStepY, map.CellNumStartX,
                            map.CellNumStartY, int32_t{map.XDir}, int32_t{map.YDir}, map.Color})
        StreamWriteInteger(stream_, v);
}

void TSysObjectWriter::VectMap(TVectMap& map) {
    Head(TSysObjectKind::VectMap, nullptr);
    WriteSysObjectStr(stream_, CutSysObjectName(map.Name));
    StreamWriteDouble(stream_, map.VisibleMin);
    StreamWriteDouble(stream_, map.VisibleMax);
    if (withSub_) Nested<TLayer>(map.Layers(), [this](TLayer& layer) { Layer(layer); });
}

void TSysObjectWriter::Layer(TLayer& layer) {
    Head(TSysObjectKind::Layer, nullptr);
    WriteSysObjectStr(stream_, layer.Name);
    StreamWriteDouble(stream_, layer.VisibleMin);
    StreamWriteDouble(stream_, layer.VisibleMax);
    if (!withSub_) return;
    Nested<TStyle>(layer.Styles(), [this](TStyle& style) { Style(style); });
    Nested<TSemTable>(layer.SemTables(), [this](TSemTable& table) { SemTable(table); });
}

void TSysObjectWriter::SemTable(TSemTable& table) {
    Head(TSysObjectKind::SemTable, nullptr);
    WriteSysObjectStr(stream_, table.Name);
    StreamWriteInteger(stream_, table.LinkType);
    table.SaveFieldInfoData(stream_);
    TSemTableInfo info;
    TGisDatabase* const db = TGisDatabase::FromStoredObject(table);
    // Without a database or a table name the structure stays empty but is still written, because
    // the parser expects one in each table record. On paste a structure without fields creates no
    // columns.
    if (db && !table.TableName.empty()) info.Load(db->SemDataClient(), table.TableName);
    info.SaveToStream(stream_);
}

void TSysObjectWriter::Style(TStyle& style) {
    // Has to precede Head, which copies the value list into the table at once; values brought up
    // to date afterwards would not reach the clipboard.
    style.SavePainterValues();
    Head(TSysObjectKind::Style, &style.PainterValues());
    WriteSysObjectStr(stream_, style.Name);
    style.SaveToStream(stream_);
}

void TSysObjectWriter::Painter(TPainter& painter) {
    // As with a style, the painter's values are refreshed before Head copies them. The kind number
    // comes before the painter's own data, because the parser needs it to create an object of the
    // right type to load that data.
    painter.WriteValues();
    Head(TSysObjectKind::Painter, &painter.Values());
    StreamWriteInteger(stream_, painter.Kind());
    painter.SaveToStream(stream_);
}

// ---- the paste context

struct TSysObjectPasteContext {
    ComPtr<TArea> Area;
    ComPtr<TVectMap> VectMap;
    ComPtr<TLayer> Layer;
    ComPtr<TStyle> Style;

    // Gives null both for a parent that was not found and for the targets Database and None. The
    // caller therefore has to treat Database separately before taking null for a missing
    // selection.
    TStoredObject* TargetOf(TSysObjectPasteTarget target) const {
        switch (target) {
        case TSysObjectPasteTarget::Area:
            return Area.Get();
        case TSysObjectPasteTarget::VectMap:
            return VectMap.Get();
        case TSysObjectPasteTarget::Layer:
            return Layer.Get();
        case TSysObjectPasteTarget::Style:
            return Style.Get();
        default:
            return nullptr;
        }
    }
};

template <class T>
ComPtr<T> FindSysObjectInProvider(TGisDatabase& db, TStoredObjectKind kind, const std::string& id) {
    // A null result covers both an unknown identifier and an object of another type, so callers
    // need just one test.
    return ComPtr<T>(dynamic_cast<T*>(db.GetProvider(kind).FindObject(id)));
}

// Fills the context upwards from a layer, a vector map and an area.
void SysObjectContextFromLayer(TGisDatabase& db, TSysObjectPasteContext& context, const std::string& layerID);
void SysObjectContextFromVectMap(TGisDatabase& db, TSysObjectPasteContext& context,
                                 const std::string& mapID) {
    // The area is looked up through the map found, not through the selected item. If the map is
    // missing, both stay empty and a paste that needs either is refused.
    context.VectMap = FindSysObjectInProvider<TVectMap>(db, sokMaps, mapID);
    if (context.VectMap) context.Area = FindSysObjectInProvider<TArea>(db, sokAreas, context.VectMap->AreaID);
}
void SysObjectContextFromLayer(TGisDatabase& db, TSysObjectPasteContext& context,
                               const std::string& layerID) {
    // Climbs from layer to vector map to area and stops at the first one not found. The parents
    // are filled in too, so with a layer selected one can paste a table into it, another layer
    // beside it, or a map into its area.
    context.Layer = FindSysObjectInProvider<TLayer>(db, sokLayers, layerID);
    if (context.Layer) SysObjectContextFromVectMap(db, context, context.Layer->MapID);
}

TSysObjectPasteContext SysObjectPasteContextOf(TGisDatabase& db, TBrowsedStoredObject* item) {
    TSysObjectPasteContext context;
    // No item, no stored object or an object without a provider gives an empty context. That is
    // enough for pasting an area, which needs only the database; the other kinds then end in the
    // missing-target message.
    TStoredObject* const stored = item ? item->Stored() : nullptr;
    if (!stored || !stored->Provider()) return context;
    // Only identifiers found in this database's providers make the context.
    const std::string& id = stored->ID();
    switch (item->GetClipboardKind()) {
    case TSysObjectKind::Area:
        context.Area = FindSysObjectInProvider<TArea>(db, sokAreas, id);
        break;
    case TSysObjectKind::Project:
        if (auto* const project = dynamic_cast<TProject*>(stored))
            context.Area = FindSysObjectInProvider<TArea>(db, sokAreas, project->AreaID);
        break;
    case TSysObjectKind::VectMap:
        SysObjectContextFromVectMap(db, context, id);
        break;
    case TSysObjectKind::Layer:
        SysObjectContextFromLayer(db, context, id);
        break;
    case TSysObjectKind::SemTable:
        if (auto* const table = dynamic_cast<TSemTable*>(stored))
            SysObjectContextFromLayer(db, context, table->LayerID);
        break;
    case TSysObjectKind::Style:
    case TSysObjectKind::Painter:
        // A painter item stands on its style, so both kinds start from the same stored object. The
        // style is the target for a painter, its layer the target for another style.
        if (auto* const style = dynamic_cast<TStyle*>(stored)) {
            context.Style = FindSysObjectInProvider<TStyle>(db, sokStyles, style->ID());
            SysObjectContextFromLayer(db, context, style->LayerID);
        }
        break;
    case TSysObjectKind::Relations:
        // The relations item stands on its layer.
        if (dynamic_cast<TLayer*>(stored)) SysObjectContextFromLayer(db, context, id);
        break;
    default:
        break;
    }
    return context;
}

// ---- paste, first pass: the record tree

struct TSysObjectRecord {
    uint8_t Kind = 0;
    // The record's number in stream order, parents before children, equal to the one Head used up
    // when the record was written.
    int ValueIndex = 0;
    std::string Name;
    double Doubles[6] = {}; // area: bounds; maps and layers: VisibleMin, VisibleMax (raster: and 4 more)
    int32_t Integers[9] =
        {}; // area: its integer; raster: the grid fields, flags and colour; table: link type
    std::vector<std::string> MapIDs; // project
    std::string Data;                // style data; table field descriptions
    std::string Structure;           // table structure
    // A live object built by the first pass. The second pass hands this same object to the style,
    // unlike styles and tables, whose bytes are kept and loaded again.
    ComPtr<TPainter> Painter;
    // Area: maps, projects; vector map: layers; layer: styles, tables.
    std::vector<TSysObjectRecord> Nested[2];
};

class TSysObjectParser {
public:
    TSysObjectParser(TStream& stream, bool withSubObjects) : stream_(stream), withSub_(withSubObjects) {}

    // The record after a kind byte; false for a kind that holds no record.
    bool Record(uint8_t kind, TSysObjectRecord& record);
    uint8_t Byte() {
        if (StreamBytesLeft(stream_) < 1) RaiseSysObjectPasteNoData();
        return StreamReadByte(stream_);
    }

private:
    int32_t Int() {
        if (StreamBytesLeft(stream_) < 4) RaiseSysObjectPasteNoData();
        return StreamReadInteger(stream_);
    }
    double Double() {
        if (StreamBytesLeft(stream_) < 8) RaiseSysObjectPasteNoData();
        return StreamReadDouble(stream_);
    }
    // A count that the bytes left can hold at minBytes each.
    int32_t Count(int32_t minBytes) {
        // The product is formed in 64 bits: a count of 0x40000000 at 4 bytes each would wrap to 0
        // in 32 bits and pass. With 20 bytes left, 5 strings of at least 4 bytes are accepted and
        // 6 are refused.
        const int32_t count = Int();
        if (count < 0 || static_cast<int64_t>(count) * minBytes > StreamBytesLeft(stream_))
            RaiseSysObjectPasteNoData();
        return count;
    }
    // The bytes that reader consumes, kept; any error of reader refuses the block.
    template <class Reader> std::string Span(Reader reader) {
        // The reader finds the end of data that has no length of its own. The stream is then set
        // back and the same bytes are copied, which leaves the position where the reader stopped,
        // ready for the next field.
        const int64_t start = stream_.Position();
        try {
            reader();
        } catch (const Exception&) {
            RaiseSysObjectPasteNoData();
        }
        const int64_t end = stream_.Position();
        std::string bytes(static_cast<size_t>(end - start), '\0');
        stream_.SetPosition(start);
        if (!bytes.empty()) stream_.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return bytes;
    }
    // count records, each after its kind byte, read as kind (or as read for kind 0).
    void NestedRecords(std::vector<TSysObjectRecord>& list, uint8_t kind);

    TStream& stream_;
    bool withSub_;
    int next_ = 0;
};

void TSysObjectParser::NestedRecords(std::vector<TSysObjectRecord>& list, uint8_t kind) {
    // One byte, the kind, is the least a record can take, so the count cannot exceed the bytes
    // left and the loop stays bounded by the block's size.
    const int32_t count = Count(1);
    for (int32_t i = 0; i < count; ++i) {
        // The byte is consumed even when the kind is already fixed by the parent. As the parent
        // decides the kind, nesting cannot go deeper than area, vector map, layer, and style or
        // table, whatever the block contains.
        const uint8_t read = Byte();
        // Maps of an area: a vector map, else a raster map.
        const uint8_t as = kind != 0 ? kind
                                     : (read == static_cast<uint8_t>(TSysObjectKind::VectMap)
                                            ? read
                                            : static_cast<uint8_t>(TSysObjectKind::RasterMap));
        list.emplace_back();
        // The reference to the last element stays valid during the call, because Record adds to
        // the nested lists of that record and never to this one.
        Record(as, list.back());
    }
}

bool TSysObjectParser::Record(uint8_t kind, TSysObjectRecord& record) {
    using K = TSysObjectKind;
    record.Kind = kind;
    switch (static_cast<K>(kind)) {
    case K::Area:
        // The number is taken before the nested records are read, as Head did when writing. Taking
        // it later would give the children lower numbers than their parent and exchange their
        // values.
        record.ValueIndex = next_++;
        record.Name = ReadSysObjectStr(stream_);
        for (int i = 0; i < 4; ++i)
            record.Doubles[i] = Double();
        record.Integers[0] = Int();
        record.Doubles[4] = Double();
        if (withSub_) {
            NestedRecords(record.Nested[0], 0);
            NestedRecords(record.Nested[1], static_cast<uint8_t>(K::Project));
        }
        return true;
    case K::Project:
        record.ValueIndex = next_++;
        record.Name = ReadSysObjectStr(stream_);
        // Four is the size of a string's length field, the least that each identifier takes even
        // when empty.
        for (int32_t i = 0, n = Count(4); i < n; ++i)
            record.MapIDs.push_back(ReadSysObjectStr(stream_));
        return true;
    case K::RasterMap:
        record.ValueIndex = next_++;
        record.Name = ReadSysObjectStr(stream_);
        for (double& v : record.Doubles)
            v = Double();
        for (int32_t& v : record.Integers)
            v = Int();
        return true;
    case K::VectMap:
    case K::Layer:
        record.ValueIndex = next_++;
        record.Name = ReadSysObjectStr(stream_);
        record.Doubles[0] = Double();
        record.Doubles[1] = Double();
        if (withSub_ && kind == static_cast<uint8_t>(K::VectMap))
            NestedRecords(record.Nested[0], static_cast<uint8_t>(K::Layer));
        if (withSub_ && kind == static_cast<uint8_t>(K::Layer)) {
            NestedRecords(record.Nested[0], static_cast<uint8_t>(K::Style));
            NestedRecords(record.Nested[1], static_cast<uint8_t>(K::SemTable));
        }
        return true;
    case K::SemTable: {
        record.ValueIndex = next_++;
        record.Name = ReadSysObjectStr(stream_);
        record.Integers[0] = Int();
        // The field list is loaded into a scratch object just to step over it, then an int32
        // length and that many bytes are skipped. All of it is kept as one piece, which SemTable
        // of the creator gives to LoadFieldInfoData.
        record.Data = Span([this] {
            const ComPtr<TFieldInfoList> fields(new TFieldInfoList(true));
            fields->LoadFromStream(stream_);
            const int32_t length = Int();
            if (length > StreamBytesLeft(stream_)) RaiseSysObjectPasteNoData();
            if (length > 0) stream_.Seek(length, TSeekOrigin::soCurrent);
        });
        record.Structure = Span([this] {
            TSemTableInfo structure;
            // No data client is passed: this pass only checks and measures the structure. The
            // creator loads the kept bytes again with the real client.
            structure.LoadFromStream(nullptr, stream_);
        });
        return true;
    }
    case K::Style:
        record.ValueIndex = next_++;
        record.Name = ReadSysObjectStr(stream_);
        record.Data = Span([this] {
            // A scratch style without a provider takes the data, so a bad style is refused before
            // the database is touched.
            const ComPtr<TStyle> style(new TStyle(nullptr, ""));
            style->ReadFromStream(stream_);
        });
        return true;
    case K::Painter: {
        record.ValueIndex = next_++;
        record.Integers[0] = Int();
        try {
            // An unusable kind number and bad painter data end alike: exceptions of this type from
            // either step become the paste error.
            record.Painter = ComPtr<TPainter>(PainterTypes().GetType(record.Integers[0])->CreatePainter());
            record.Painter->LoadFromStream(stream_);
        } catch (const Exception&) {
            RaiseSysObjectPasteNoData();
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- paste, second pass: creation

class TSysObjectCreator {
public:
    TSysObjectCreator(TGisDatabase& db, const TSysObjectValueTable& values) : db_(db), values_(values) {}

    TStoredObject* Create(const TSysObjectRecord& record, const TSysObjectPasteContext& context);
    // The identifier to focus after the paste.
    std::string FocusID;

private:
    TArea* Area(const TSysObjectRecord& record);
    TProject* Project(const TSysObjectRecord& record, const std::string& areaID);
    TRasterMap* RasterMap(const TSysObjectRecord& record, const std::string& areaID);
    TVectMap* VectMap(const TSysObjectRecord& record, const std::string& areaID);
    TLayer* Layer(const TSysObjectRecord& record, const std::string& mapID);
    TSemTable* SemTable(const TSysObjectRecord& record, TLayer& layer);
    TStyle* Style(const TSysObjectRecord& record, const std::string& layerID);
    void Painter(const TSysObjectRecord& record, TStyle& style);
    // The record's values into list (emptied when it has none).
    void AssignValues(const TSysObjectRecord& record, TValueList& list) const {
        // Record numbers are the only link between the tree and the value table. A list that is
        // missing, or a table that could not be read, empties the target list, so no earlier
        // values remain in it.
        TValueList* const values = values_.RecordValues(record.ValueIndex);
        if (values)
            list.Assign(values);
        else
            list.Clear();
    }

    TGisDatabase& db_;
    const TSysObjectValueTable& values_;
};

// Context members are dereferenced without a test. The caller must first have found the target
// that SysObjectPasteRuleOf names for this kind: the area for projects and maps, the vector map
// for a layer, the layer for a table or style, the style for a painter.
TStoredObject* TSysObjectCreator::Create(const TSysObjectRecord& record,
                                         const TSysObjectPasteContext& context) {
    using K = TSysObjectKind;
    TStoredObject* made = nullptr;
    switch (static_cast<K>(record.Kind)) {
    case K::Area:
        made = Area(record);
        break;
    case K::Project:
        made = Project(record, context.Area->ID());
        break;
    case K::RasterMap:
        made = RasterMap(record, context.Area->ID());
        break;
    case K::VectMap:
        made = VectMap(record, context.Area->ID());
        break;
    case K::Layer:
        made = Layer(record, context.VectMap->ID());
        break;
    case K::SemTable:
        made = SemTable(record, *context.Layer);
        break;
    case K::Style:
        made = Style(record, context.Layer->ID());
        break;
    case K::Painter: {
        const ComPtr<TStyle> style = context.Style;
        Painter(record, *style);
        // A painter is addressed by its style's identifier and its position: with three painters
        // after the paste the text ends in "[2]". The returned style outlives the local reference
        // because the context holds one too.
        FocusID = style->ID() + "[" + std::to_string(style->Painters().Count() - 1) + "]";
        return style.Get();
    }
    default:
        return nullptr;
    }
    if (made) FocusID = made->ID();
    return made;
}

TArea* TSysObjectCreator::Area(const TSysObjectRecord& record) {
    const double* d = record.Doubles;
    TArea* const area = db_.CreateArea(record.Name, {d[0], d[1], d[2], d[3]}, record.Integers[0], d[4]);
    // Holds the area while its maps and projects are created under its new identifier.
    const ComPtr<TArea> keep(area);
    for (const TSysObjectRecord& map : record.Nested[0]) {
        if (map.Kind == static_cast<uint8_t>(TSysObjectKind::VectMap))
            VectMap(map, area->ID());
        else
            RasterMap(map, area->ID());
    }
    for (const TSysObjectRecord& project : record.Nested[1])
        Project(project, area->ID());
    return area;
}

TProject* TSysObjectCreator::Project(const TSysObjectRecord& record, const std::string& areaID) {
    TProject* const project = db_.CreateProject(areaID, record.Name);
    const ComPtr<TProject> keep(project);
    TStoredObjectProvider& maps = db_.GetProvider(sokMaps);
    for (const std::string& mapID : record.MapIDs) {
        const auto* const map = dynamic_cast<const TMap*>(maps.FindObject(mapID));
        // An identifier is taken only if this database has a map with it, the map lies in the
        // project's area and the project does not contain it yet. The others, duplicates included,
        // are left out without an error.
        if (map && map->AreaID == areaID && !project->FindMapContent(map->ID())) project->AddMap(map->ID());
    }
    return project;
}

TRasterMap* TSysObjectCreator::RasterMap(const TSysObjectRecord& record, const std::string& areaID) {
    const double* d = record.Doubles;
    const int32_t* n = record.Integers;
    // The indices follow the writer: visibility limits, offset and cell size from the doubles;
    // divisions, steps and start numbers in pairs, then the two direction flags and the colour
    // from the integers. The flags are narrowed to a byte each.
    return db_.CreateRasterMap(areaID, CutSysObjectName(record.Name), d[0], d[1], {d[2], d[3]}, {d[4], d[5]},
                               TPoint{n[0], n[1]}, TPoint{n[2], n[3]}, TPoint{n[4], n[5]},
                               static_cast<uint8_t>(n[6]), static_cast<uint8_t>(n[7]), n[8]);
}

TVectMap* TSysObjectCreator::VectMap(const TSysObjectRecord& record, const std::string& areaID) {
    TVectMap* const map =
        db_.CreateVectMap(areaID, CutSysObjectName(record.Name), record.Doubles[0], record.Doubles[1]);
    const ComPtr<TVectMap> keep(map);
    for (const TSysObjectRecord& layer : record.Nested[0])
        Layer(layer, map->ID());
    return map;
}

TLayer* TSysObjectCreator::Layer(const TSysObjectRecord& record, const std::string& mapID) {
    TLayer* const layer = db_.CreateLayer(mapID, record.Name, record.Doubles[0], record.Doubles[1]);
    const ComPtr<TLayer> keep(layer);
    for (const TSysObjectRecord& style : record.Nested[0])
        Style(style, layer->ID());
    for (const TSysObjectRecord& table : record.Nested[1])
        SemTable(table, *layer);
    return layer;
}

TSemTable* TSysObjectCreator::SemTable(const TSysObjectRecord& record, TLayer& layer) {
    TSemDataClient& client = db_.SemDataClient();
    // The relational table gets a fresh name derived from the layer, at most 64 long, since the
    // source table may exist in the same database. The name shown to the user is still the copied
    // one.
    const std::string tableName = client.MakeUniqueTableName(layer.Name, kSysObjectMaxNameLength);
    const auto linkType = static_cast<uint8_t>(record.Integers[0]);
    TSemTable* const table = db_.CreateSemTable(layer.ID(), record.Name, tableName, linkType);
    const ComPtr<TSemTable> keep(table);
    table->TableName = tableName;
    TMemoryStream data;
    data.WriteBuffer(record.Data);
    // Writing leaves the position at the end, so it has to go back to 0 before the data can be
    // loaded.
    data.SetPosition(0);
    table->LoadFieldInfoData(data);
    table->Save();
    TSemTableInfo structure;
    TMemoryStream bytes;
    bytes.WriteBuffer(record.Structure);
    bytes.SetPosition(0);
    structure.LoadFromStream(&client, bytes);
    // An empty structure, as written for a source without a relational table, leaves just the
    // table object with its field descriptions.
    if (structure.Fields().Count() > 0) {
        // The columns are new ones of a new relational table.
        for (int i = 0; i < structure.Fields().Count(); ++i)
            structure.Fields().GetItem(i)->OriginalName.clear();
        // The loaded structure is pointed at the new layer, table object and table name before
        // ApplyChanges, which has to come last to work with these values.
        structure.LayerID = layer.ID();
        structure.SemTableID = table->ID();
        structure.OldLinkType = linkType;
        structure.SetLinkType(linkType);
        structure.SetTableName(tableName);
        structure.ApplyChanges();
    }
    return table;
}

TStyle* TSysObjectCreator::Style(const TSysObjectRecord& record, const std::string& layerID) {
    TStyle* const style = db_.CreateStyle(layerID, record.Name, 0, TShapeOptions{});
    const ComPtr<TStyle> keep(style);
    TMemoryStream data;
    data.WriteBuffer(record.Data);
    data.SetPosition(0);
    // The style is created with neutral options and then takes over the copied data. Its values
    // follow in the reverse of the copy: the list is assigned first and LoadPainterValues applies
    // it. Save comes last, so that it stores the complete style.
    style->LoadFromStream(data);
    AssignValues(record, style->PainterValues());
    style->LoadPainterValues();
    style->Save();
    return style;
}

void TSysObjectCreator::Painter(const TSysObjectRecord& record, TStyle& style) {
    TPainter& painter = *record.Painter;
    // The values must be in the painter's list before ReadValues takes them from there. The
    // painter joins the style complete, and saving the style stores the addition.
    AssignValues(record, painter.Values());
    painter.ReadValues();
    style.Painters().Add(&painter);
    style.Save();
}

// The rights test of a record kind on its target.
bool SysObjectPasteAllowed(TGisDatabase& db, const TSysObjectPasteRule& rule, TStoredObject* target) {
    const auto right = static_cast<uint32_t>(rule.Right);
    // A new area has no parent object, so its right is tested on the database class. For the other
    // targets the object itself is asked, and it must not be null here.
    if (rule.Target == TSysObjectPasteTarget::Database)
        return db.AccessProvider().ClassControl(TClassControl::Database).HasRights(right);
    return target->GetAccessControl().HasRights(right);
}

} // namespace

void CopyToClipboard(TBrowsedObject& item, bool withSubObjects) {
    // An item of another type, or one without a stored object, ends the copy quietly. The two
    // kinds that cannot be copied raise their message before a stream is made, so the clipboard
    // keeps its contents.
    auto* const browsed = dynamic_cast<TBrowsedStoredObject*>(&item);
    TStoredObject* const stored = browsed ? browsed->Stored() : nullptr;
    if (!stored) return;
    const TSysObjectKind kind = browsed->GetClipboardKind();
    if (kind == TSysObjectKind::RefBook) throw Exception(SysObjectCopyRefBookText);
    if (kind == TSysObjectKind::Relations) throw Exception(SysObjectCopyRelationsText);
    const ComPtr<TStoredObject> keep(stored);
    TMemoryStream stream;
    StreamWriteSmallInt(stream, static_cast<int16_t>(Geomet::kCurrentStreamVersion));
    TSysObjectWriter writer(stream, withSubObjects);
    // The casts below rely on GetClipboardKind agreeing with the type of the stored object. For a
    // painter that object is its style, and the index selects the painter; an index out of range
    // leaves the clipboard as it was.
    switch (kind) {
    case TSysObjectKind::Area:
        writer.Area(static_cast<TArea&>(*stored));
        break;
    case TSysObjectKind::Project:
        writer.Project(static_cast<TProject&>(*stored));
        break;
    case TSysObjectKind::RasterMap:
        writer.RasterMap(static_cast<TRasterMap&>(*stored));
        break;
    case TSysObjectKind::VectMap:
        writer.VectMap(static_cast<TVectMap&>(*stored));
        break;
    case TSysObjectKind::Layer:
        writer.Layer(static_cast<TLayer&>(*stored));
        break;
    case TSysObjectKind::SemTable:
        writer.SemTable(static_cast<TSemTable&>(*stored));
        break;
    case TSysObjectKind::Style:
        writer.Style(static_cast<TStyle&>(*stored));
        break;
    case TSysObjectKind::Painter: {
        auto& style = static_cast<TStyle&>(*stored);
        const int index = browsed->GetPainterIndex();
        if (index < 0 || index >= style.Painters().Count()) return;
        writer.Painter(*style.Painters().GetPainter(index));
        break;
    }
    default:
        return;
    }
    writer.Finish();
    const TSysObjectClipboardFormats formats = RegisterSysObjectClipboardFormats();
    WinClipboard().PutStream(withSubObjects ? formats.WithSubObjects : formats.Plain, stream, true);
}

void PasteFromClipboard(TBrowsedObject& item) {
    const TSysObjectClipboardFormats formats = RegisterSysObjectClipboardFormats();
    TWinClipboard& clipboard = WinClipboard();
    uint32_t format = 0;
    // The plain format wins if both are present. The choice also tells the parser whether nested
    // counts are in the stream, so format and parser flag must not be separated.
    if (clipboard.HasFormat(formats.Plain))
        format = formats.Plain;
    else if (clipboard.HasFormat(formats.WithSubObjects))
        format = formats.WithSubObjects;
    else
        RaiseSysObjectPasteNoData();

    auto* const browsed = dynamic_cast<TBrowsedStoredObject*>(&item);
    TObjectBrowser* const browser = item.Browser();
    // The browser's database comes first, and the item's own object is the fallback when there is
    // no browser or its name space yields none.
    TGisDatabase* db =
        browser && browser->NameSpace() ? TGisDatabase::FromNameSpace(*browser->NameSpace()) : nullptr;
    if (!db && browsed && browsed->Stored()) db = TGisDatabase::FromStoredObject(*browsed->Stored());
    if (!db) throw Exception("Нет открытой базы данных");
    const TSysObjectPasteContext context = SysObjectPasteContextOf(*db, browsed);

    TMemoryStream stream;
    clipboard.GetStream(format, stream);
    TSysObjectValueTable values;
    // The table is read before the header although it stands at the end; Read sets the position
    // back to 0 for the version. Its result is not needed, since a block without a valid table is
    // pasted with empty value lists.
    values.Read(stream);
    const uint16_t version = ReadSysObjectStreamVersion(stream);
    // Lives until the function returns and so also covers creation, where the kept style and table
    // bytes are loaded a second time and need the same version as in the first pass.
    const Geomet::TStreamVersionSaver versionSaver(version);
    TSysObjectParser parser(stream, format == formats.WithSubObjects);
    const uint8_t kind = parser.Byte();
    // Tested before parsing, because Record returns false for these two kinds and the paste would
    // end without a message.
    if (kind == static_cast<uint8_t>(TSysObjectKind::RefBook)) {
        ShowMessageBox(SysObjectPasteRefBookText, "", MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (kind == static_cast<uint8_t>(TSysObjectKind::Relations)) {
        ShowMessageBox(SysObjectPasteRelationsText, "", MB_OK | MB_ICONINFORMATION);
        return;
    }
    TSysObjectRecord record;
    // From here on the tree is complete, so what follows can fail on the target, the rights or the
    // database, but no longer on the format of the block.
    if (!parser.Record(kind, record)) return;

    const TSysObjectPasteRule rule = SysObjectPasteRuleOf(kind);
    TStoredObject* const target = context.TargetOf(rule.Target);
    if (rule.Target != TSysObjectPasteTarget::Database && !target)
        throw Exception(SysObjectMissingTargetMessage(rule));
    // A modified page of the browser goes to the server first.
    if (browser && !browser->ApplyModifiedProperties()) return;
    if (!SysObjectPasteAllowed(*db, rule, target)) throw Exception(SysObjectRightsMessage(rule));

    TSysObjectCreator creator(*db, values);
    // The new object is focused only if something was created and the item belongs to a browser.
    // FocusID names the top object, because nested records are created by the private methods,
    // which do not set it.
    if (creator.Create(record, context) && browser) browser->SelectObject(creator.FocusID);
}

} // namespace korvo
