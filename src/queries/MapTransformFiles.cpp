// Writing and applying transformation files.
#include "queries/MapTransformFiles.h"

#include <cstring>
#include <memory>

#include "base/ZeSysUtilsStreams.h"
#include "model/DataTransactions.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/Sectors.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "queries/TransformScripts.h"

namespace korvo {

namespace {

// An ID fills a fixed field of 13 bytes: one length byte and up to 12 bytes of text. The minimum
// record sizes below build on it, giving 15 for an object and 17 for a shape.
constexpr size_t kAtfIDSize = 13;
// An object record takes at least its ID and its shape count.
constexpr int64_t kAtfMinObjectSize = kAtfIDSize + 2;
// A shape takes at least its style ID and a contour's command count.
constexpr int64_t kAtfMinShapeSize = kAtfIDSize + 4;

const char* const AtfDamagedText = "Файл трансформации поврежден.";

void AtfWriteUInt16(TStream& stream, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    stream.WriteBuffer(bytes, 2);
}

// The low byte comes first whatever the machine's byte order: bytes 34 12 (hex) read as 0x1234.
uint16_t AtfReadUInt16(TStream& stream) {
    uint8_t bytes[2];
    stream.ReadBuffer(bytes, 2);
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

void AtfWriteInt32(TStream& stream, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    stream.WriteBuffer(bytes, 4);
}

// The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not shift
// into a sign bit. FF FF FF FF comes back as -1, which AtfCheckCount then refuses as a count.
int32_t AtfReadInt32(TStream& stream) {
    uint8_t bytes[4];
    stream.ReadBuffer(bytes, 4);
    return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                uint32_t(bytes[3]) << 24);
}

void AtfWriteID(TStream& stream, const std::string& id) {
    // The text is converted before it is cut, so the limit counts single-byte characters and
    // cannot split one. "A1" is stored as 02 41 31 followed by ten zero bytes.
    const std::string text = Utf8ToCp1251(id).substr(0, kAtfIDSize - 1);
    uint8_t bytes[kAtfIDSize] = {};
    bytes[0] = uint8_t(text.size());
    std::memcpy(bytes + 1, text.data(), text.size());
    stream.WriteBuffer(bytes, kAtfIDSize);
}

std::string AtfReadID(TStream& stream) {
    uint8_t bytes[kAtfIDSize];
    stream.ReadBuffer(bytes, kAtfIDSize);
    // A length above 12 would make the string below read past the buffer, so it is treated as
    // damage.
    if (bytes[0] > kAtfIDSize - 1) throw Exception(AtfDamagedText);
    return Cp1251ToUtf8(std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]));
}

int64_t AtfBytesLeft(TStream& stream) {
    return stream.Size() - stream.Position();
}

// A count read from the file that the bytes left cannot hold is refused.
void AtfCheckCount(TStream& stream, int64_t count, int64_t minSize) {
    // With 150 bytes left and a minimum of 15, a count of 10 passes and 11 is refused. Callers
    // check before they allocate or loop, so a damaged count cannot cause a huge allocation;
    // minSize must not be zero.
    if (count < 0 || count > AtfBytesLeft(stream) / minSize) throw Exception(AtfDamagedText);
}

// Counts the sector itself and all its descendants: a root with two childless children gives 3. An
// ID without a sector counts as 0.
int32_t CountLayerSectors(TSectorProvider& sectors, const std::string& id) {
    const ComPtr<TSector> sector = sectors.AcquireSector(id);
    if (!sector) return 0;
    int32_t count = 1;
    for (size_t i = 0; i < SectorChildCount; ++i)
        if (!sector->GetChildID(i).empty()) count += CountLayerSectors(sectors, sector->GetChildID(i));
    return count;
}

TSectorProvider& LayerSectors(TLayer& layer) {
    return static_cast<TSectorProvider&>(layer.GetProvider(sokSectors));
}

// Hooks are optional, and an empty one is skipped. They return nothing, so a hook can end the work
// only by throwing.
void Report(const std::function<void()>& hook) {
    if (hook) hook();
}

} // namespace

// One style without the right is enough to refuse the whole layer; a layer without styles passes.
void CheckLayerTransformRights(TLayer& layer) {
    TStyleList& styles = layer.Styles();
    for (int i = 0; i < styles.Count(); ++i) {
        if (!styles.GetItem(i)->GetAccessControl().HasRights(kMapTransformRight))
            throw Exception(
                Format("Ошибка трансформации слоя \"%s\"(ID: %s): у Вас не прав на выполнение этой "
                       "операции.",
                       {layer.Name, layer.ID()}));
    }
}

void TMapTransformer::TransformContour(ContoursAndComplex::TContour& contour) const {
    using namespace ContoursAndComplex;
    // A script that is missing or not set leaves just the transform and the mirroring in effect.
    const bool scripted = script_ && script_->IsSet();
    for (int32_t i = 0; i < contour.GetCommandCount(); ++i) {
        TContourCommand command = contour.GetCommand(i);
        if (IsPointCommand(command.Kind)) command.Point = transform_.Apply(command.Point);
        const bool arc = IsArcCommand(command.Kind);
        // A reflection reverses the side to which an arc bends, so a convexity of 0.5 becomes
        // -0.5. This comes before the script, which therefore sees the arc as it lies after the
        // transform.
        if (mirrored_ && arc) command.Convexity = -command.Convexity;
        if (scripted) {
            // Commands other than arcs pass 0 to the script, and whatever it puts there is
            // dropped.
            double convexity = arc ? command.Convexity : 0;
            script_->Transform(command.Point.X, command.Point.Y, convexity);
            if (arc) command.Convexity = convexity;
        }
        contour.ReplaceCommand(i, command);
    }
}

void TMapTransformer::WriteFile(const std::string& fileName, const std::vector<TLayer*>& layers,
                                const TMapTransformProgress& progress) {
    // All layers are checked before the file is created, so a refusal for the last one leaves no
    // partial file behind.
    for (TLayer* layer : layers)
        CheckLayerTransformRights(*layer);
    TFileStream stream(fileName, fmCreate);
    // This 0 marks the file as unfinished and is replaced by 1 as the very last write. If anything
    // throws in between, the 0 remains and ApplyMapTransformFile refuses the file.
    AtfWriteUInt16(stream, 0);
    AtfWriteUInt16(stream, Geomet::StreamVersion);
    AtfWriteUInt16(stream, static_cast<uint16_t>(layers.size()));
    ContoursAndComplex::TContourCache& cache = ContoursAndComplex::ContourCache();

    // The objects of a sector and of its children, depth first; the count written.
    const std::function<int32_t(TSectorProvider&, const std::string&)> writeSector =
        [&](TSectorProvider& sectors, const std::string& id) -> int32_t {
        const ComPtr<TSector> sector = sectors.AcquireSector(id);
        if (!sector) return 0;
        int32_t count = 0;
        const ComPtr<TMapObjectList> objects = sector->GetObjects();
        for (int32_t i = 0; i < objects->GetCount(); ++i) {
            Report(progress.StopCheck);
            const TMapObject& object = *objects->GetItem(i);
            AtfWriteID(stream, object.ID);
            const TShapeList& shapes = object.Shapes();
            AtfWriteUInt16(stream, static_cast<uint16_t>(shapes.GetCount()));
            for (int32_t s = 0; s < shapes.GetCount(); ++s) {
                const TShape& shape = *shapes.GetShape(s);
                AtfWriteID(stream, shape.GetStyleID());
                // The transform works on a copy, so the map's own contour keeps its coordinates.
                // The copy has to go back to the cache on both paths, which is why the catch block
                // releases it before rethrowing.
                ContoursAndComplex::TContour* copy = cache.AcquireCopy(&shape.Contour());
                try {
                    copy->BeginUpdate();
                    TransformContour(*copy);
                    copy->EndUpdate();
                    copy->SaveToStream(stream);
                } catch (...) {
                    cache.Release(copy);
                    throw;
                }
                cache.Release(copy);
            }
            ++count;
        }
        Report(progress.Step);
        // The parent's objects are written before those of its children, and the counts add up: 3
        // objects here and 2 in each of two children return 7.
        for (size_t c = 0; c < SectorChildCount; ++c)
            if (!sector->GetChildID(c).empty()) count += writeSector(sectors, sector->GetChildID(c));
        return count;
    };

    const auto layerCount = static_cast<int32_t>(layers.size());
    for (int32_t l = 0; l < layerCount; ++l) {
        TLayer& layer = *layers[static_cast<size_t>(l)];
        TSectorProvider& sectors = LayerSectors(layer);
        if (progress.LayerStarted)
            progress.LayerStarted(l + 1, layerCount, layer.Name,
                                  CountLayerSectors(sectors, layer.RootSectorID()) - 1);
        AtfWriteID(stream, layer.ID());
        const std::string name = Utf8ToCp1251(layer.Name);
        AtfWriteInt32(stream, static_cast<int32_t>(name.size()));
        stream.WriteBuffer(name);
        // The object count is known only after the sectors have been walked, so a 0 holds its
        // place and is overwritten afterwards.
        const int64_t countAt = stream.Position();
        AtfWriteInt32(stream, 0);
        const int32_t count = writeSector(sectors, layer.RootSectorID());
        const int64_t end = stream.Position();
        stream.Seek(countAt, TSeekOrigin::soBeginning);
        AtfWriteInt32(stream, count);
        // Going back to the end matters: without it the next layer would overwrite this layer's
        // objects.
        stream.Seek(end, TSeekOrigin::soBeginning);
    }
    stream.Seek(0, TSeekOrigin::soBeginning);
    AtfWriteUInt16(stream, 1);
}

void ApplyMapTransformFile(TGisDatabase& database, const std::string& fileName,
                           const TMapTransformProgress& progress) {
    TFileStream stream(fileName, fmOpenRead);
    if (AtfReadUInt16(stream) == 0) throw Exception("Указанный Вами файл не был дописан до конца.");
    const uint16_t version = AtfReadUInt16(stream);
    // Stays alive until the function returns, so every contour of the file is loaded while it is
    // in force.
    const Geomet::TStreamVersionSaver versionSaver(version);
    const int32_t layerCount = AtfReadUInt16(stream);
    TStoredObjectProvider& layers = database.GetProvider(sokLayers);
    TStoredObjectProvider* styles = &database.GetProvider(sokStyles);
    for (int32_t l = 0; l < layerCount; ++l) {
        const std::string layerID = AtfReadID(stream);
        auto* layer = dynamic_cast<TLayer*>(layers.GetObject(layerID));
        // The cast gives null both for an ID the database does not know and for an object that is
        // not a layer.
        if (!layer) throw Exception(AtfDamagedText);
        const ComPtr<TStoredObject> layerHold(layer);
        // The check comes when the layer's turn does; layers handled before it are already
        // committed and a refusal here does not undo them.
        CheckLayerTransformRights(*layer);
        const int32_t nameLength = AtfReadInt32(stream);
        // The length is checked before the string is allocated; the name serves only the progress
        // report, as the layer is found by its ID.
        AtfCheckCount(stream, nameLength, 1);
        std::string name(static_cast<size_t>(nameLength), '\0');
        stream.ReadBuffer(name.data(), nameLength);
        const ComPtr<IDataTransaction> transaction =
            database.StartTransaction(nullptr, "Трансформация", false);
        const int32_t count = AtfReadInt32(stream);
        AtfCheckCount(stream, count, kAtfMinObjectSize);
        if (progress.LayerStarted) progress.LayerStarted(l + 1, layerCount, Cp1251ToUtf8(name), count);
        for (int32_t i = 0; i < count; ++i) {
            Report(progress.StopCheck);
            const std::string id = AtfReadID(stream);
            const int32_t shapeCount = AtfReadUInt16(stream);
            AtfCheckCount(stream, shapeCount, kAtfMinShapeSize);
            TShapeList shapes(styles);
            bool hasBounds = false;
            for (int32_t s = 0; s < shapeCount; ++s) {
                auto shape = std::make_unique<TShape>(styles);
                shape->SetStyleID(AtfReadID(stream));
                shape->Contour().LoadFromStream(stream);
                Geomet::TDRect bounds;
                if (shape->Contour().GetBounds(bounds)) hasBounds = true;
                shapes.Add(std::move(shape));
            }
            // An object with no shapes, or whose shapes all lack bounds, is not updated and keeps
            // its stored shapes, though it still counts as a step.
            if (hasBounds) transaction->UpdateObject(id, &shapes, nullptr, nullptr, 0);
            Report(progress.Step);
            // Commits after objects 0, 100, 200 and so on, which limits the pending changes; with
            // 250 objects the commit after the loop takes the last 49. An exception midway leaves
            // the earlier batches committed.
            if (i % 100 == 0) transaction->Commit();
        }
        transaction->Commit();
    }
}

} // namespace korvo
