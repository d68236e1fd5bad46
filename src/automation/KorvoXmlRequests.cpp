// The XML requests of the application object (see the header).
#include "automation/KorvoXmlRequests.h"

#include <memory>
#include <vector>

#include "base/CacheManagers.h"
#include "base/XmlDomDocument.h"
#include "base/XmlUtils.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/StoredObjects.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// HandleRequest parses the text, picks a handler by the root element, lets it read the request and
// then write its answer into one TXmlWriter, whose text is returned. The structure query descends
// from areas to maps, layers, styles and attribute tables, with one open writer element per level,
// so each begun element must be ended before its sibling starts. Lists are copied into counted
// references before they are walked.
constexpr const char* kMemoryLimitAttribute = "set-process-memory-limit";

// The items of a list as they are now, each held while the answer is written.
std::vector<ComPtr<TStoredObject>> Snapshot(const TStoredObjectList& list) {
    // The copy keeps a walk valid if the source list changes meanwhile: indexes do not shift and
    // removed items stay alive until the vector goes.
    std::vector<ComPtr<TStoredObject>> items;
    items.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) items.emplace_back(list.GetItem(i));
    return items;
}

void WriteLayer(TXmlWriter& writer, TLayer& layer) {
    writer.BeginElementAttrs("layer", {"id", layer.ID(), "name", layer.Name});
    for (const ComPtr<TStoredObject>& item : Snapshot(layer.Styles())) {
        const auto& style = static_cast<const TStyle&>(*item);
        writer.BeginElementAttrs("style", {"id", style.ID(), "name", style.Name, "define-geometry",
                                           (style.Flags & zestDefineGeometry) != 0 ? "1" : "0"});
        writer.EndElement();
    }
    for (const ComPtr<TStoredObject>& item : Snapshot(layer.SemTables())) {
        writer.BeginElementAttrs("sem-table", {"id", item->ID(), "name", item->GetCaption()});
        writer.EndElement();
    }
    writer.EndElement();
}

void WriteMap(TXmlWriter& writer, TMap& map) {
    // The cast alone decides the type: a map that is not a TVectMap is written as "raster" and
    // gets no layers.
    auto* const vectMap = dynamic_cast<TVectMap*>(&map);
    writer.BeginElementAttrs("map", {"id", map.ID(), "name", map.Name, "type", vectMap ? "vector" : "raster"});
    if (vectMap)
        for (const ComPtr<TStoredObject>& layer : Snapshot(vectMap->Layers()))
            WriteLayer(writer, static_cast<TLayer&>(*layer));
    writer.EndElement();
}

} // namespace

// ---- query-db-structure

void TQueryDbStructureHandler::ReadRequest(const TXmlDElement&) {
    done_ = false;
}

void TQueryDbStructureHandler::WriteAnswer(TXmlWriter& writer, int32_t) {
    // Set before the database check, so the answer has its root element even with no database.
    writer.SetElementName("db-structure");
    TGisDatabase* const database = Database();
    if (database && database->Active()) {
        const TStoredObjectProvider& areas = database->GetProvider(sokAreas);
        // The provider is not a TStoredObjectList, so Snapshot cannot take it and the same copy is
        // made by hand.
        std::vector<ComPtr<TStoredObject>> snapshot;
        for (int i = 0; i < areas.GetCount(); ++i) snapshot.emplace_back(areas.Item(i));
        for (const ComPtr<TStoredObject>& item : snapshot) {
            auto& area = static_cast<TArea&>(*item);
            writer.BeginElementAttrs("area", {"id", area.ID(), "name", area.Name});
            for (const ComPtr<TStoredObject>& map : Snapshot(area.Maps())) WriteMap(writer, static_cast<TMap&>(*map));
            writer.EndElement();
        }
    }
    done_ = true;
}

// ---- cache-control

void TCacheControlHandler::ReadRequest(const TXmlDElement& root) {
    const std::string limit = GetXmlAttrDef(root, kMemoryLimitAttribute, "");
    // A missing attribute and an empty one both arrive here as empty text and leave the limit
    // alone.
    if (limit.empty()) return;
    SetMemoryLimit(static_cast<uint32_t>(StrToInt(limit)));
}

// ---- the manager

Variant TKorvoXmlRequestManager::HandleRequest(const Variant& request, int32_t) {
    const ComPtr<TXmlDomDocument> document(new TXmlDomDocument);
    // The root belongs to the document, so document must outlive the handler's reading.
    TXmlDElement* const root = document->LoadXml(request.AsString()) ? document->GetDocumentElement() : nullptr;
    if (!root) throw Exception(kXmlRequestBadFormat);
    std::unique_ptr<TKorvoXmlRequestHandler> handler;
    if (root->NodeName() == "query-db-structure")
        handler = std::make_unique<TQueryDbStructureHandler>(database_);
    else if (root->NodeName() == "cache-control")
        handler = std::make_unique<TCacheControlHandler>(database_);
    // An unknown root name is a normal return value, not an exception; only text without a usable
    // root raises.
    if (!handler)
        return Variant("<error" + XmlAttrText("caption", kXmlRequestBadRequestCaption) + ">" +
                       XmlCDataText(document->GetXml()) + "</error>");
    handler->ReadRequest(*root);
    TXmlWriter writer("");
    // Both handlers ignore the flags, so -1 has no effect. For cache-control the writer stays
    // untouched.
    handler->WriteAnswer(writer, -1);
    return Variant(writer.GetXml());
}

} // namespace korvo
