// The exchange-file writer: primitives, the section writers in file order,
// the temporaries of the large sections and the section table.
#include "queries/XEFWriters.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <type_traits>
#include <unistd.h>

#include "base/AClassesStreams.h"
#include "base/Logs.h"
#include "base/ProgConfigs.h"
#include "base/ZeSysUtilsStreams.h"
#include "db/SemDataTypes.h"
#include "model/Areas.h"
#include "model/FieldInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/IDSpaces.h"
#include "model/KorvoExtValues.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/RefBooks.h"
#include "model/Sectors.h"
#include "model/SemDataClients.h"
#include "model/SemDataReaders.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/TopoLinks.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// Little-endian fields of one record gathered for a single write.
template <size_t Capacity> class TXEFFields {
public:
    template <class T> TXEFFields& Add(T value) {
        static_assert(std::is_arithmetic_v<T> && std::endian::native == std::endian::little);
        if (size_ + sizeof value > Capacity) throw ERangeError("Range check error");
        std::memcpy(bytes_.data() + size_, &value, sizeof value);
        size_ += sizeof value;
        return *this;
    }
    void WriteTo(TStream& stream) const { stream.WriteBuffer(bytes_.data(), int64_t(size_)); }

private:
    std::array<uint8_t, Capacity> bytes_{};
    size_t size_ = 0;
};

constexpr char kXEFWriterMagic[4] = {'G', 'X', 'E', 'F'};
constexpr const char* kXEFWriterIDField = "ID";
constexpr const char* kXEFWriterSimIDField = "SIMID";

// The stream of one temporary (".~mo", ".~sd", ".~tl"): exclusive, 0600,
// gone when closed, behind a write buffer.
class TXEFTempFile {
public:
    explicit TXEFTempFile(const std::string& fileName)
        : file_(std::make_unique<TTempFileStream>(fileName)), stream_(*file_, XEFWriteBufferSize) {
        stream_.SetMode(TBufferedStream::bmWrite);
    }
    TBufferedStream& Stream() noexcept { return stream_; }
    // Back to the start for reading.
    void Rewind() {
        stream_.Flush();
        stream_.SetMode(TBufferedStream::bmRead);
        stream_.SetPosition(0);
    }
    // Empty, for writing anew.
    void Reset() {
        stream_.SetMode(TBufferedStream::bmWrite);
        stream_.SetSize(0);
        stream_.SetPosition(0);
    }

private:
    std::unique_ptr<TTempFileStream> file_;
    TBufferedStream stream_;
};

// The file being written, beside the target; renamed over it by Commit,
// removed otherwise.
class TXEFTargetFile {
public:
    explicit TXEFTargetFile(const std::string& target) : target_(target) {
        const std::filesystem::path path(target);
        const std::string folder = path.parent_path().string();
        tempName_ = CreateTempFile(folder.empty() ? std::string(".") : folder, path.filename().string() + ".");
        try {
            file_ = std::make_unique<TFileStream>(tempName_, fmOpenReadWrite);
        } catch (...) {
            ::unlink(tempName_.c_str());
            throw;
        }
    }
    ~TXEFTargetFile() {
        file_.reset();
        if (!committed_) ::unlink(tempName_.c_str());
    }
    TXEFTargetFile(const TXEFTargetFile&) = delete;
    TXEFTargetFile& operator=(const TXEFTargetFile&) = delete;

    TStream& Stream() noexcept { return *file_; }
    void Commit() {
        // The new file's bits are those of the one it replaces, or of a plain creation.
        if (const int error = SetReplacementFileMode(file_->Handle(), target_, TNewFileMode::Plain); error != 0)
            RaiseLastOSError(error);
        if (::fsync(file_->Handle()) != 0) RaiseLastOSError();
        file_.reset();
        if (::rename(tempName_.c_str(), target_.c_str()) != 0) RaiseLastOSError();
        committed_ = true;
    }

private:
    std::string target_;
    std::string tempName_;
    std::unique_ptr<TFileStream> file_;
    bool committed_ = false;
};

// Appends the context line to the error's message, logs it and passes it on.
template <class Body> void XEFWithContext(TLog& log, const std::string& context, Body&& body) {
    try {
        body();
    } catch (Exception& error) {
        error.SetMessage(error.Message() + context);
        log.Write(llError, error.Message());
        throw;
    } catch (const std::exception& error) {
        Exception wrapped(error.what() + context);
        log.Write(llError, wrapped.Message());
        throw wrapped;
    }
}

std::string XEFContextLine(std::string_view caption, std::string_view value) {
    return "\r\n" + std::string(caption) + std::string(value);
}

// The target's name with another extension.
std::string XEFSiblingFile(const std::string& fileName, std::string_view extension) {
    return std::filesystem::path(fileName).replace_extension(extension).string();
}

std::vector<Variant> XEFElementsOf(const Variant& value) {
    std::vector<Variant> items;
    if (!value.IsArray()) return items;
    const int64_t count = value.ElementCount();
    for (int64_t i = 0; i < count; ++i) items.push_back(value.GetElementAt(i).Deref());
    return items;
}

uint8_t XEFFieldTypeCode(const TSemFieldType* type) {
    if (type == nullptr) return 0;
    const int code = static_cast<int>(type->GetVclFieldType());
    return code < 0 || code > 255 ? 0 : static_cast<uint8_t>(code);
}

} // namespace

std::string XEFPasswordDigest(std::string_view stored) {
    static constexpr std::string_view kPrefix = "MD5:";
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (stored.size() == kPrefix.size() + 32 && stored.starts_with(kPrefix) &&
        std::all_of(stored.begin() + kPrefix.size(), stored.end(), isHex))
        return std::string(stored);
    const std::string bytes = Utf8ToCp1251(stored);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Md5);
    return std::string(kPrefix) + digest.toHex().toUpper().toStdString();
}

// ---- the writing of one export

class TXEFWriter::TImpl {
public:
    TImpl(TXEFWriter& owner, TStream& file, const std::string& fileName)
        : w_(owner), db_(owner.database_), log_(owner.log_), opt_(owner.options_), sel_(owner.selection_),
          out_(file, XEFWriteBufferSize), fileName_(fileName) {
        out_.SetMode(TBufferedStream::bmWrite);
    }

    void Run() {
        WriteHeader();
        using TSectionWriter = void (TImpl::*)();
        static constexpr std::array<std::pair<TXEFExportStep, TSectionWriter>, xesStepCount> kSteps = {{
            {xesUsers, &TImpl::WriteUsers},
            {xesRefbooks, &TImpl::WriteRefbooks},
            {xesMaps, &TImpl::WriteMaps},
            {xesRelations, &TImpl::WriteRelations},
            {xesMapObjects, &TImpl::WriteObjectsStep},
            {xesSemData, &TImpl::WriteSemData},
            {xesTopoLinks, &TImpl::WriteTopoLinks},
        }};
        for (const auto& [step, writer] : kSteps) {
            if (w_.OnStep) w_.OnStep(step, false);
            (this->*writer)();
            if (w_.OnStep) w_.OnStep(step, true);
        }
        WriteIDSpaces();
        WriteExtValues();
        WriteTable();
        log_.Write(llInform, "Экспорт завершен");
        out_.Flush();
    }

private:
    // ---- primitives
    void Byte(uint8_t v) { StreamWriteByte(out_, v); }
    void Bool(bool v) { Byte(v ? 1 : 0); }
    void Int16(int16_t v) { StreamWriteSmallInt(out_, v); }
    void Int32(int32_t v) { StreamWriteInteger(out_, v); }
    void Double(double v) { StreamWriteDouble(out_, v); }
    void String(std::string_view v) { StreamWriteStr(out_, v); }
    void Count(size_t n) {
        if (n > size_t(std::numeric_limits<int32_t>::max())) throw ERangeError("Range check error");
        Int32(static_cast<int32_t>(n));
    }
    void Block(std::span<const uint8_t> bytes) {
        if (bytes.size() < 254) {
            Byte(static_cast<uint8_t>(bytes.size()));
        } else {
            Byte(254);
            Count(bytes.size());
        }
        out_.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    }
    void Point(double x, double y) {
        Double(x);
        Double(y);
    }
    void IntPair(int32_t x, int32_t y) {
        Int32(x);
        Int32(y);
    }
    void Rect(const Geomet::TDRect& r) {
        Double(r.X1);
        Double(r.Y1);
        Double(r.X2);
        Double(r.Y2);
    }
    void StrList(const TStringDynArray& list) {
        Count(list.size());
        for (const std::string& s : list) String(s);
    }
    // Records the identifier space first.
    void ID(std::string_view id) {
        const TPackedObjectID packed = NotedID(id);
        Int16(packed.Space);
        Int32(packed.Number);
    }
    // The ID split, its space recorded.
    TPackedObjectID NotedID(std::string_view id) {
        const TPackedObjectID packed = SplitObjectID(id);
        NoteSpace(packed.Space);
        return packed;
    }
    // The space of an ID text, when it is one; empty texts have none.
    void NoteIDSpaceOf(const std::string& id) {
        if (!id.empty()) NoteSpace(SplitObjectID(id).Space);
    }
    void NoteSpace(int16_t space) {
        if (space != 0 && std::find(spaces_.begin(), spaces_.end(), space) == spaces_.end())
            spaces_.push_back(space);
    }
    void Password(const std::string& stored) {
        if (!opt_.Passwords || stored.empty()) {
            Byte(0);
            return;
        }
        const TBytes block = ScrambleText(XEFPasswordDigest(stored));
        Block(block);
    }
    // Entries [class name, account ID, account kind, granted, denied].
    void ACL(const std::string& objectID) {
        if (!opt_.Rights) {
            Int32(0);
            return;
        }
        const std::vector<Variant> entries = XEFElementsOf(db_.DbClient().UserManager.ReadACL(objectID, ""));
        Count(entries.size());
        for (const Variant& entry : entries) {
            const std::vector<Variant> row = XEFElementsOf(entry);
            if (row.size() < 5) throw Exception("Неверный формат списка прав доступа");
            String(row[0].AsString());
            ID(row[1].AsString());
            Byte(static_cast<uint8_t>(row[2].AsInteger()));
            Int32(row[3].AsInteger());
            Int32(row[4].AsInteger());
        }
    }
    void AccountRights(const std::string& accountID) {
        if (!opt_.Rights) {
            Int32(0);
            return;
        }
        const Variant all = db_.DbClient().UserManager.ReadACL(std::string(kNoClassID), "");
        std::vector<std::vector<Variant>> own;
        for (const Variant& entry : XEFElementsOf(all)) {
            std::vector<Variant> row = XEFElementsOf(entry);
            if (row.size() >= 5 && SameText(row[1].AsString(), accountID)) own.push_back(std::move(row));
        }
        Count(own.size());
        for (const auto& row : own) {
            String(row[0].AsString());
            Int32(row[3].AsInteger());
            Int32(row[4].AsInteger());
        }
    }
    void Section(int index) { sections_[size_t(index)] = out_.Position(); }
    void Counted(TXEFCounter counter, int64_t by = 1) {
        w_.counters_[size_t(counter)] += by;
        if (w_.OnCount) w_.OnCount(w_.CountText());
    }
    void Log(std::string_view text) { log_.Write(llInform, text); }

    void WriteHeader() {
        out_.WriteBuffer(kXEFWriterMagic, sizeof kXEFWriterMagic);
        Int16(XEFFormatVersionWritten);
        Int16(static_cast<int16_t>(Geomet::kCurrentStreamVersion));
        Int32(0);
        Int32(0);
        tablePosAt_ = out_.Position();
        Int32(0);
    }

    // ---- section 1
    void WriteUsers() {
        Section(0);
        TAccessProvider& access = db_.AccessProvider();
        std::vector<TAccount*> accounts;
        for (uint8_t kind : {uint8_t(1), uint8_t(0)})
            for (const TXEFExportAccount& a : sel_.Accounts) {
                if (a.Kind != kind) continue;
                TAccountList& list = kind == 1 ? static_cast<TAccountList&>(access.Roles())
                                               : static_cast<TAccountList&>(access.Users());
                if (TAccount* account = list.FindByID(a.ID)) accounts.push_back(account);
            }
        Count(accounts.size());
        for (TAccount* account : accounts) {
            Log(Format("Экспорт данных о пользователе \"%s\"", {account->Name()}));
            ID(account->ID());
            String(account->Name());
            const auto* user = account->IsRole() ? nullptr : static_cast<const TUser*>(account);
            String(user ? user->FullName() : std::string());
            String(account->Description());
            Byte(account->AccountKind());
            if (account->IsRole()) {
                Count(size_t(account->Members().Count()));
                for (int i = 0; i < account->Members().Count(); ++i) ID(account->Members().Get(i));
            }
            Password(user ? user->Password() : std::string());
            AccountRights(account->ID());
            Counted(xcAccounts);
        }
    }

    // ---- field and index lists
    void Fields(const TSemTableDef& def, TFieldInfoList* infos) {
        Log(Format("Сохранение списка полей (%d)", {int(def.Fields.size())}));
        Count(def.Fields.size());
        for (const TSemFieldDef& field : def.Fields) {
            Log(Format("Поле \"%s\"", {field.Name}));
            String(field.Name);
            Bool(field.Required);
            Byte(XEFFieldTypeCode(field.FieldType));
            Int32(field.Size);
            Int32(field.SubSize);
            if (infos == nullptr) continue;
            const TFieldInfo* info = infos->FindByName(field.Name);
            const bool hasRefbook = info != nullptr && info->HasRefBook();
            Bool(hasRefbook);
            String(info != nullptr ? info->GetDisplayName() : field.Name);
            if (!hasRefbook) continue;
            ID(info->RefBookID);
            String(info->KeyField);
            StrList(info->DisplayFields);
        }
        Log(Format("Сохранение списка индексов (%d)", {int(def.Indexes.size())}));
        Count(def.Indexes.size());
        for (const TSemIndexDef& index : def.Indexes) {
            Log(Format("Индекс \"%s\"", {index.Name}));
            String(index.Name);
            Byte(static_cast<uint8_t>((index.Primary ? XEFIndexFlagPrimary : 0) | (index.Unique ? XEFIndexFlagUnique : 0)));
            String(index.Fields);
        }
    }

    // ---- section 2
    void WriteRefbooks() {
        Section(1);
        Count(sel_.Refbooks.size());
        auto& provider = static_cast<TRefBookProvider&>(db_.GetProvider(sokRefBooks));
        for (const std::string& id : sel_.Refbooks) {
            const ComPtr<TRefBook> refbook = provider.AcquireRefBook(id);
            XEFWithContext(log_, XEFContextLine("Справочник: ", refbook->Name), [&] {
                ID(refbook->ID());
                String(refbook->Name);
                String(refbook->TableName);
                ACL(refbook->ID());
                const TSemTableDef def = db_.SemDataClient().GetTableDef(refbook->TableName);
                const TVariantTable rows =
                    db_.SemDataClient().SelectAllRows(refbook->TableName, def.GetFieldNames(), true);
                Log("Экспорт структуры");
                Fields(def, nullptr);
                Log("Экспорт данных");
                const int64_t countAt = out_.Position();
                Int32(0);
                if (!opt_.RefbookData) return;
                for (const TVariantDynArray& row : rows)
                    for (const Variant& value : row) StreamWriteVariant(out_, value);
                const int64_t end = out_.Position();
                out_.SetPosition(countAt);
                Count(rows.size());
                out_.SetPosition(end);
                Counted(xcRefbookRows, int64_t(rows.size()));
            });
            Counted(xcRefbooks);
        }
    }

    // ---- section 3
    void WriteMaps() {
        Section(2);
        Count(sel_.Maps.size());
        auto& maps = static_cast<TMapProvider&>(db_.GetProvider(sokMaps));
        for (const TXEFExportMap& chosen : sel_.Maps) {
            if (maps.FindMap(chosen.ID) == nullptr) {
                const std::string message = "Не найдена карта с ID=" + chosen.ID;
                log_.Write(llError, message);
                throw Exception(message);
            }
            const ComPtr<TMap> map = maps.AcquireMap(chosen.ID);
            XEFWithContext(log_, XEFContextLine("Карта: ", map->Name), [&] { WriteMap(*map, chosen); });
            Counted(xcMaps);
        }
    }

    void WriteMap(TMap& map, const TXEFExportMap& chosen) {
        ID(map.ID());
        String(map.Name);
        Double(map.VisibleMin);
        Double(map.VisibleMax);
        ACL(map.ID());
        Byte(static_cast<uint8_t>(map.MapType));
        if (map.MapType == MapTypeRaster) {
            auto& raster = static_cast<TRasterMap&>(map);
            Point(raster.OffsetX, raster.OffsetY);
            Point(raster.CellSizeX, raster.CellSizeY);
            IntPair(raster.CellDivX, raster.CellDivY);
            IntPair(raster.CellNumStartX, raster.CellNumStartY);
            IntPair(raster.CellNumStepX, raster.CellNumStepY);
            if (!opt_.RasterBindings) {
                Int32(0);
                return;
            }
            Count(size_t(raster.Rasters().Count()));
            for (int i = 0; i < raster.Rasters().Count(); ++i) {
                const TRaster* r = raster.GetRaster(i);
                IntPair(r->NumX, r->NumY);
                String(r->FileName);
                Int32(r->Reper.Left);
                Int32(r->Reper.Top);
                Int32(r->Reper.Right);
                Int32(r->Reper.Bottom);
                Int32(r->Color);
            }
            return;
        }
        auto* vect = dynamic_cast<TVectMap*>(&map);
        if (vect == nullptr) throw Exception("Не найдена карта с ID=" + map.ID());
        Count(chosen.LayerIDs.size());
        auto& layers = static_cast<TLayerProvider&>(db_.GetProvider(sokLayers));
        for (const std::string& layerID : chosen.LayerIDs) {
            if (layers.FindLayer(layerID) == nullptr) throw Exception("Не найден слой с ID=" + layerID);
            const ComPtr<TLayer> layer = layers.AcquireLayer(layerID);
            Log(Format("Экспорт структуры слоя %s (%s)", {layer->Name, layer->ID()}));
            XEFWithContext(log_, XEFContextLine("Слой: ", layer->Name), [&] { WriteLayer(*layer); });
            Counted(xcLayers);
        }
    }

    void WriteLayer(TLayer& layer) {
        ID(layer.ID());
        String(layer.Name);
        Double(layer.VisibleMin);
        Double(layer.VisibleMax);
        ACL(layer.ID());
        Count(size_t(layer.Styles().Count()));
        for (int i = 0; i < layer.Styles().Count(); ++i) {
            TStyle* style = layer.Styles().GetStyle(i);
            ID(style->ID());
            String(style->Name);
            ACL(style->ID());
            style->SaveToStream(out_);
            style->SavePainterValues();
            if (style->PainterValues().GetCount() > 0) w_.extValues_->AddCopy(style->ID(), style->PainterValues());
            Counted(xcStyles);
        }
        Count(size_t(layer.SemTables().Count()));
        for (int i = 0; i < layer.SemTables().Count(); ++i) {
            TSemTable* table = layer.SemTables().GetItem(i);
            XEFWithContext(log_, XEFContextLine("Семантическая таблица: ", table->Name), [&] {
                ID(table->ID());
                String(table->Name);
                Byte(table->LinkType);
                String(table->TableName);
                ACL(table->ID());
                Log(Format("Сохранение структуры семантической таблицы \"%s\"", {table->Name}));
                const TSemTableDef def = db_.SemDataClient().GetTableDef(table->TableName);
                Fields(def, &table->GetFieldInfos());
            });
            Counted(xcSemTables);
        }
    }

    // ---- section 4
    void WriteRelations() {
        Section(3);
        const std::set<std::string> chosen = ChosenLayerSet();
        TStoredObjectProvider& provider = db_.GetProvider(sokRelations);
        std::vector<TRelation*> relations;
        for (int i = 0; i < provider.GetCount(); ++i) {
            auto* relation = static_cast<TRelation*>(provider.Item(i));
            if (chosen.count(relation->LayerID1) || chosen.count(relation->LayerID2)) relations.push_back(relation);
        }
        Count(relations.size());
        for (TRelation* relation : relations) {
            ID(relation->ID());
            ID(relation->LayerID1);
            ID(relation->LayerID2);
            Byte(relation->Reaction1);
            Byte(relation->Reaction2);
        }
    }

    std::set<std::string> ChosenLayerSet() const {
        std::set<std::string> layers;
        for (const TXEFExportMap& map : sel_.Maps) layers.insert(map.LayerIDs.begin(), map.LayerIDs.end());
        return layers;
    }

    // The chosen layers with their maps, in sorted ID order (duplicates once).
    struct TLayerEntry {
        std::string LayerID;
        std::string MapName;
        std::string LayerName;
        int32_t ObjectCount = 0;
    };

    void ListLayers() {
        std::map<std::string, TLayerEntry> sorted;
        auto& layers = static_cast<TLayerProvider&>(db_.GetProvider(sokLayers));
        auto& maps = static_cast<TMapProvider&>(db_.GetProvider(sokMaps));
        for (const TXEFExportMap& chosen : sel_.Maps) {
            const TMap* map = maps.FindMap(chosen.ID);
            for (const std::string& id : chosen.LayerIDs) {
                const TLayer* layer = layers.FindLayer(id);
                sorted.emplace(id, TLayerEntry{id, map ? map->Name : std::string(), layer ? layer->Name : std::string(), 0});
            }
        }
        for (auto& [id, entry] : sorted) layers_.push_back(entry);
    }

    // ---- the object list and section 5
    void WriteObjectsStep() {
        ListLayers();
        objectList_ = std::make_unique<TXEFTempFile>(XEFSiblingFile(fileName_, ".~mo"));
        WriteObjectList();
        WriteMapObjects();
    }

    void WriteObjectList() {
        Log("Формирование списка экспортируемых объектов");
        if (opt_.MapObjects != xmoNone && opt_.MapObjects != xmoAll && opt_.MapObjects != xmoInside)
            throw Exception("MapObjectsRGroup.ItemIndex???");
        auto& layers = static_cast<TLayerProvider&>(db_.GetProvider(sokLayers));
        TStream& list = objectList_->Stream();
        for (TLayerEntry& entry : layers_) {
            StreamWriteStr(list, entry.LayerID);
            if (opt_.MapObjects == xmoNone) continue;
            if (layers.FindLayer(entry.LayerID) == nullptr) continue;
            const ComPtr<TLayer> layer = layers.AcquireLayer(entry.LayerID);
            LoadWalkedSectors(layer->GetRootSector(), opt_.MapObjects == xmoInside);
            std::vector<std::string> ids;
            const auto collect = [&ids](TMapObjectEnum& objects) {
                for (; objects.Current() != nullptr; objects.Next()) ids.push_back(objects.Current()->ID);
            };
            if (opt_.MapObjects == xmoAll) {
                TMapObjectEnum objects(db_.MapObjects(), w_.theme_, 0);
                objects.Start(layer->GetRootSector());
                collect(objects);
            } else {
                TIntersectedObjectEnum objects(db_.MapObjects(), w_.theme_);
                objects.StartInRect(layer->GetRootSector(), VisibleRect(), 0);
                collect(objects);
            }
            entry.ObjectCount = static_cast<int32_t>(ids.size());
            for (const std::string& id : ids) StreamWriteStr(list, id);
        }
    }

    // Loads together the sectors the layer's walk enters (all, or those
    // meeting the visible rectangle), so that the requests for the next
    // blocks are on their way while one is decoded.
    void LoadWalkedSectors(TSector* root, bool inRect) {
        TSectorProvider* provider = SectorProvider();
        if (provider == nullptr || root == nullptr) return;
        const Geomet::TDRect rect = VisibleRect();
        std::vector<ComPtr<TSector>> walked{ComPtr<TSector>(root)};
        for (size_t i = 0; i < walked.size(); ++i)
            for (size_t c = 0; c < SectorChildCount; ++c) {
                TSector* child = walked[i]->GetChild(c);
                if (child != nullptr && (!inRect || child->Bounds.Intersects(rect))) walked.emplace_back(child);
            }
        provider->LoadSectors(walked);
    }

    Geomet::TDRect VisibleRect() const {
        Geomet::TDRect rect = opt_.VisibleRect;
        rect.Normalize();
        return rect;
    }

    // Reads the next layer ID of the object list and compares it.
    void CheckListedLayer(const TLayerEntry& entry, const char* mismatch) {
        if (StreamReadStr(objectList_->Stream()) != entry.LayerID) throw Exception(mismatch);
    }

    void WriteMapObjects() {
        Section(4);
        if (opt_.MapObjects == xmoNone) {
            Int32(0);
            return;
        }
        objectList_->Rewind();
        Count(layers_.size());
        TStream& list = objectList_->Stream();
        for (const TLayerEntry& entry : layers_) {
            CheckListedLayer(entry, "Несовпадение идентификаторов слоя при экспорте пространственных объектов");
            XEFWithContext(log_, XEFContextLine("Карта: ", entry.MapName) + XEFContextLine("Слой: ", entry.LayerName),
                           [&] {
                               ID(entry.LayerID);
                               Int32(entry.ObjectCount);
                               for (int32_t i = 0; i < entry.ObjectCount; ++i) {
                                   const std::string id = StreamReadStr(list);
                                   const ComPtr<TMapObject> object = db_.MapObjects().GetObject(id);
                                   WriteObject(*object);
                                   if ((i + 1) % XEFCountStep == 0) Counted(xcObjects, XEFCountStep);
                               }
                               Counted(xcObjects, entry.ObjectCount % XEFCountStep);
                           });
            ReleaseSectors();
        }
    }

    // Unloads the sectors nobody holds any more (those the layer's walk loaded).
    void ReleaseSectors() {
        if (TSectorProvider* provider = SectorProvider()) provider->FreeMemory();
    }

    TSectorProvider* SectorProvider() const {
        return dynamic_cast<TSectorProvider*>(db_.MapObjects().SectorProvider());
    }

    // The ID, bounds and shape count go in one write, each shape's style ID in another.
    void WriteObject(const TMapObject& object) {
        const TPackedObjectID id = NotedID(object.ID);
        const Geomet::TDRect& bounds = object.Bounds;
        const int count = object.Shapes().GetCount();
        if (count > std::numeric_limits<uint16_t>::max()) throw ERangeError("Range check error");
        TXEFFields<40> head;
        head.Add(id.Space).Add(id.Number).Add(bounds.X1).Add(bounds.Y1).Add(bounds.X2).Add(bounds.Y2);
        head.Add(static_cast<int16_t>(static_cast<uint16_t>(count))).WriteTo(out_);
        for (int i = 0; i < count; ++i) {
            const TShape* shape = object.Shapes().GetShape(i);
            const TPackedObjectID style = NotedID(shape->GetStyleID());
            TXEFFields<6>().Add(style.Space).Add(style.Number).WriteTo(out_);
            shape->Contour().SaveToStream(out_);
        }
    }

    // Skips the object IDs of one listed layer.
    void SkipListed(const TLayerEntry& entry) {
        for (int32_t i = 0; i < entry.ObjectCount; ++i) StreamReadStr(objectList_->Stream());
    }

    std::vector<std::string> ReadListed(const TLayerEntry& entry) {
        std::vector<std::string> ids;
        ids.reserve(size_t(entry.ObjectCount));
        for (int32_t i = 0; i < entry.ObjectCount; ++i) ids.push_back(StreamReadStr(objectList_->Stream()));
        return ids;
    }

    // ---- section 7 (lies before the links)
    void WriteSemData() {
        Section(6);
        if (opt_.MapObjects == xmoNone || !opt_.SemData) {
            Int32(0);
            return;
        }
        TXEFTempFile rows(XEFSiblingFile(fileName_, ".~sd"));
        objectList_->Rewind();
        Count(layers_.size());
        auto& layers = static_cast<TLayerProvider&>(db_.GetProvider(sokLayers));
        for (const TLayerEntry& entry : layers_) {
            CheckListedLayer(entry, "Несовпадение идентификаторов слоя при экспорте сем. данных");
            const ComPtr<TLayer> layer = layers.AcquireLayer(entry.LayerID);
            const std::vector<std::string> ids = ReadListed(entry);
            ID(entry.LayerID);
            const int tableCount = layer ? layer->SemTables().Count() : 0;
            Int32(tableCount);
            for (int t = 0; t < tableCount; ++t) {
                TSemTable* table = layer->SemTables().GetItem(t);
                const std::string context = XEFContextLine("Карта: ", entry.MapName) +
                                            XEFContextLine("Слой: ", entry.LayerName) +
                                            XEFContextLine("Семантическая таблица: ", table->Name) +
                                            XEFContextLine("Таблица: ", table->TableName);
                XEFWithContext(log_, context, [&] { WriteTableRows(*table, ids, rows); });
            }
        }
    }

    void WriteTableRows(TSemTable& table, const std::vector<std::string>& ids, TXEFTempFile& rows) {
        const TSemTableDef def = db_.SemDataClient().GetTableDef(table.TableName);
        const TStringDynArray names = def.GetFieldNames();
        const int32_t idField = def.IndexOfField(kXEFWriterIDField);
        const int32_t simField = def.IndexOfField(kXEFWriterSimIDField);
        if (idField < 0) throw Exception("Не найдено поле ID");
        rows.Reset();
        TStream& tmp = rows.Stream();
        int32_t rowCount = 0;
        const ComPtr<ISemDataReader> reader = CreateSemDataReader(ids, &table, names);
        std::string line;
        for (int32_t object = 1; reader->Next(); ++object) {
            const int32_t objectRows = reader->GetRowCount(0);
            if (objectRows == 0) {
                if (table.IsOneToOne())
                    log_.Write(llWarning, Format("Для объекта \"%s\" не найдена запись в семантической таблице \"%s\".",
                                                 {reader->GetObjectID(), table.Name}));
                continue;
            }
            // Once per object: joined, not formatted, in one reused buffer.
            line.assign("Сохранение данных объекта \"").append(reader->GetObjectID()).append("\"");
            Log(line);
            for (int32_t row = 0; row < objectRows; ++row) {
                const int64_t before = tmp.Position();
                for (int32_t field = 0; field < int32_t(names.size()); ++field) {
                    const Variant value = reader->GetValue(0, row, field);
                    if ((field == idField || field == simField) && !value.IsNull()) NoteIDSpaceOf(value.AsString());
                    StreamWriteVariant(tmp, value);
                }
                if (tmp.Position() == before)
                    log_.Write(llError, "Ошибка. Не сохранилась запись семантической таблицы.");
                ++rowCount;
            }
            if (object % XEFCountStep == 0 && w_.OnCount) w_.OnCount(w_.CountText());
        }
        rows.Stream().Flush();
        const int64_t bytes = tmp.Position();
        Log(Format("Считано \"%d\" записей. Объем \"%d\" байт. Сохранение.", {rowCount, int(bytes)}));
        ID(table.ID());
        Int32(rowCount);
        rows.Rewind();
        CopyBytes(rows.Stream(), bytes);
        Log(Format("Сохранено в XEF \"%d\" байт.", {int(bytes)}));
        Counted(xcSemRows, rowCount);
    }

    void CopyBytes(TStream& from, int64_t count) {
        std::vector<uint8_t> chunk(65536);
        while (count > 0) {
            const int64_t n = std::min<int64_t>(count, int64_t(chunk.size()));
            from.ReadBuffer(chunk.data(), n);
            out_.WriteBuffer(chunk.data(), n);
            count -= n;
        }
    }

    // ---- section 6
    void WriteTopoLinks() {
        Section(5);
        if (opt_.MapObjects == xmoNone || !opt_.TopoLinks) {
            Int32(0);
            return;
        }
        TXEFTempFile pairs(XEFSiblingFile(fileName_, ".~tl"));
        objectList_->Rewind();
        std::set<std::string> related;
        TStoredObjectProvider& relations = db_.GetProvider(sokRelations);
        for (int i = 0; i < relations.GetCount(); ++i) {
            auto* relation = static_cast<TRelation*>(relations.Item(i));
            related.insert(relation->LayerID1);
            related.insert(relation->LayerID2);
        }
        int32_t count = 0;
        for (const TLayerEntry& entry : layers_) {
            CheckListedLayer(entry, "Несовпадение идентификаторов слоя при экспорте топосвязей");
            if (!related.count(entry.LayerID)) {
                SkipListed(entry);
                continue;
            }
            XEFWithContext(log_, XEFContextLine("Карта: ", entry.MapName) + XEFContextLine("Слой: ", entry.LayerName),
                           [&] {
                               for (const std::string& id : ReadListed(entry)) {
                                   TStringList linked;
                                   db_.TopoLinks().GetLinks(id, linked);
                                   for (int k = 0; k < linked.Count(); ++k) {
                                       StreamWriteStr(pairs.Stream(), id);
                                       StreamWriteStr(pairs.Stream(), linked.Get(k));
                                       ++count;
                                   }
                               }
                           });
        }
        Log(Format("Сохранение топологических связей. Экспортировано записей: %d.", {count}));
        Int32(count);
        pairs.Rewind();
        for (int32_t i = 0; i < count; ++i) {
            ID(StreamReadStr(pairs.Stream()));
            ID(StreamReadStr(pairs.Stream()));
        }
        Counted(xcTopoLinks, count);
    }

    // ---- section 8
    void WriteIDSpaces() {
        Section(7);
        Log("Экспорт информации о глобальных идентификаторах");
        std::vector<Variant> numbers;
        for (int16_t space : spaces_) numbers.emplace_back(int32_t(space));
        std::unique_ptr<TIDGroupList> groups;
        if (!spaces_.empty()) {
            db_.DbClient().EnsureIDGroupsForLocalIDs(Variant::CreateVariantArray(numbers));
            groups = db_.GetIDGroups();
        }
        Count(spaces_.size());
        for (int16_t space : spaces_) {
            std::string name;
            if (groups) groups->FindName(space, name);
            Int16(space);
            String(name);
        }
    }

    // ---- section 9
    void WriteExtValues() {
        Section(8);
        Log("Экспорт расширенной информации");
        w_.extValues_->SaveToStream(out_);
    }

    void WriteTable() {
        const int64_t position = out_.Position();
        if (position > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");
        out_.SetPosition(tablePosAt_);
        Int32(static_cast<int32_t>(position));
        out_.SetPosition(position);
        for (int64_t at : sections_) Int32(static_cast<int32_t>(at));
        Int32(0);
    }

    static constexpr int16_t XEFFormatVersionWritten = 513;
    static constexpr uint8_t XEFIndexFlagPrimary = 1;
    static constexpr uint8_t XEFIndexFlagUnique = 2;

    TXEFWriter& w_;
    TGisDatabase& db_;
    TLog& log_;
    const TXEFExportOptions& opt_;
    const TXEFExportSelection& sel_;
    TBufferedStream out_;
    std::string fileName_;
    int64_t tablePosAt_ = 0;
    std::array<int64_t, 9> sections_{};
    std::vector<int16_t> spaces_;
    std::vector<TLayerEntry> layers_;
    std::unique_ptr<TXEFTempFile> objectList_;
};

// ---- TXEFWriter

TXEFWriter::TXEFWriter(TGisDatabase& database, TLog& log, TTheme* theme, TXEFExportSelection selection,
                       TXEFExportOptions options)
    : database_(database), log_(log), theme_(theme), selection_(std::move(selection)), options_(options),
      extValues_(std::make_unique<TKorvoExtValues>()) {}

TXEFWriter::~TXEFWriter() = default;

std::string TXEFWriter::CountText() const {
    static constexpr std::array<const char*, xcCounterCount> kCaptions = {
        "Пользователи", "Справочники", "Записи справочников", "Карты", "Слои", "Стили",
        "Семантические таблицы", "Объекты", "Записи", "Топосвязи"};
    std::string text;
    for (size_t i = 0; i < kCaptions.size(); ++i) {
        if (counters_[i] == 0) continue;
        if (!text.empty()) text += "; ";
        text += std::string(kCaptions[i]) + ": " + std::to_string(counters_[i]);
    }
    return text;
}

void TXEFWriter::Export(const std::string& fileName) {
    counters_.fill(0);
    extValues_->Clear();
    TXEFTargetFile target(fileName);
    {
        TImpl impl(*this, target.Stream(), fileName);
        impl.Run();
    }
    target.Commit();
}

} // namespace korvo
