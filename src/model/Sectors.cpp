// Sector records and the append of a sector with its geometry block.
#include "model/Sectors.h"

#include "model/Areas.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {
constexpr uint16_t kSectorBlockSignature = 0xFFF3;
}

std::vector<uint8_t> EmptySectorBlock() {
    const uint16_t version = Geomet::StreamVersion;
    return {static_cast<uint8_t>(kSectorBlockSignature & 0xFF), static_cast<uint8_t>(kSectorBlockSignature >> 8),
            static_cast<uint8_t>(version & 0xFF), static_cast<uint8_t>(version >> 8), 0, 0};
}

void TSector::ReadData(TStrUnmarshal& data) {
    LayerID = ReadFixedText(data, StoredIDFieldSize);
    Bounds.X1 = data.ReadDouble();
    Bounds.Y1 = data.ReadDouble();
    Bounds.X2 = data.ReadDouble();
    Bounds.Y2 = data.ReadDouble();
    for (std::string& child : ChildIDs) child = ReadFixedText(data, StoredIDFieldSize);
}

void TSector::WriteData(TStrMarshal& data) {
    WriteFixedText(data, LayerID, StoredIDFieldSize);
    data.WriteDouble(Bounds.X1);
    data.WriteDouble(Bounds.Y1);
    data.WriteDouble(Bounds.X2);
    data.WriteDouble(Bounds.Y2);
    for (const std::string& child : ChildIDs) WriteFixedText(data, child, StoredIDFieldSize);
}

TStoredObject* TSector::GetParent() const {
    TStoredObjectProvider* layers =
        FindStoredObjectProvider(Provider() ? Provider()->ProviderList() : nullptr, sokLayers);
    return layers ? layers->FindObject(LayerID) : nullptr;
}

void TSector::SaveObjects() {
    TDbClient* client = GetDbClient();
    if (!client) return;
    const std::vector<uint8_t> block = EmptySectorBlock();
    client->MapObjects.UpdateSectorData(ID(), block);
}

TStoredObject* TSectorProvider::CreateObject(const std::string& id, int32_t) {
    return new TSector(this, id);
}

void TSectorProvider::AppendHook(TStoredObject& object, int stage) {
    if (stage == 1) static_cast<TSector&>(object).SaveObjects();
}

} // namespace korvo
