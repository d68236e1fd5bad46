// The door to the map objects of an open database: where an object lives
// (its layer and sector), found without loading it; the server locks of
// objects ("MapObjects\<id>"); and the walks over a layer's objects.
//
// Loaded objects are answered from the sector provider's map-object cache;
// others from the server's object information, loading the object's sector
// when the object itself is asked for.
//
// TMapObjectEnum walks one layer's sector tree depth-first in pre-order (a
// sector's own objects, then the subtrees of children 0-3), holding the
// accepted objects of one sector at a time in its buffer, each with
// ExtraSize bytes for the caller. A sector it does not accept is skipped with
// its whole subtree (children lie inside their parent's bounds); the root is
// always entered. With a theme, the objects its filter for the layer rejects
// are skipped. TIntersectedObjectEnum keeps to a rectangle (borders
// included) and skips objects smaller than MinSize both ways. A walk that
// runs to its end (a layer's painting) may fetch the accepted children of a
// sector together as it goes down to the first of them
// (TSectorProvider::PrefetchSectors).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/GisTypes.h"
#include "base/RefObjects.h"
#include "model/MapObjects.h"
#include "platform/Exceptions.h"
#include "platform/Objects.h"

namespace korvo {

class TDbClient;
class TLayerTheme;
class TSector;
class TTheme;
class TSectorProvider;
class TStoredObjectProvider;

KORVO_DECLARE_EXCEPTION(EMapObjects, Exception);
// A change refused because another user's session holds the object.
KORVO_DECLARE_EXCEPTION(EMapObjectBusy, EMapObjects);

// The object, the user holding it (OtherUserPhrase) and the change's caption.
inline constexpr const char* kMapObjectBusyText =
    "Объект %s сейчас изменяет %s. Действие «%s» не сохранено, его можно повторить.";

// An object as messages name it: "<id> слоя «<layer's name>»".
std::string MapObjectTitle(std::string_view id, std::string_view layerName);
// Another user in a message: "пользователь «<name>»", or "другой
// пользователь" when the server named nobody; done by him: "пользователем
// «<name>»", or "другим пользователем".
std::string OtherUserPhrase(const std::string& user);
std::string ByOtherUserPhrase(const std::string& user);

// The sums over the object's geometry shapes, from the last to the first, of
// the absolute contour areas and lengths (0 for an object without shapes).
double MapObjectArea(const TMapObject& object);
double MapObjectPerimeter(const TMapObject& object);
// Some painter of the style of some shape draws text taken from attribute data.
bool MapObjectDependsOnSemData(const TMapObject& object);

class TMapObjects : public TObject {
public:
    // Neither is owned; sectorProvider may be nil.
    TMapObjects(TStoredObjectProvider* sectorProvider, TDbClient& client)
        : sectorProvider_(sectorProvider), client_(client) {}

    TStoredObjectProvider* SectorProvider() const noexcept { return sectorProvider_; }

    // The object's layer and sector IDs: from the cache when it is loaded,
    // else from the server (12 characters at most; empty on a disconnected
    // session).
    std::string GetObjectLayerID(std::string_view id);
    std::string GetObjectSectorID(std::string_view id);
    // The object, with a reference for the caller: from the cache, else its
    // sector is loaded. A sector without it raises EMapObjects "Ошибка
    // получения объекта: в секторе \"<sector>\" не найден объект с
    // идентификатором \"<id>\" (TMapObjects.GetObject)".
    ComPtr<TMapObject> GetObject(std::string_view id);
    // Unloads every loaded sector.
    void DropCache();
    // Loaded, or known to the server.
    bool ObjectExists(std::string_view id);

    // After attribute values changed: an object whose painters draw them
    // is sent again in its own transaction, which stores its new bounds.
    void UpdateObjectBounds(std::string_view id);

    // The server's lock of the object; failures reach the caller unchanged.
    void LockObject(std::string_view id);
    // The lock for the change captioned caption: held by another session,
    // EMapObjectBusy (kMapObjectBusyText) names the object, the user the
    // server names as the holder, and the change; other failures unchanged.
    void LockObjectForChange(std::string_view id, const std::string& caption);
    // MapObjectTitle of the object with its layer's name.
    std::string ObjectTitle(std::string_view id);
    void UnlockObject(std::string_view id);
    // One batched request where the server can take it, else one unlock each.
    void UnlockObjects(const TBinIdDynArray& ids);
    // The lock state the server answers for the object.
    int32_t GetObjectLockInfo(std::string_view id);

    // Set stop to end the walk.
    using TObjectCallback = std::function<void(TMapObject& object, bool& stop)>;
    // Every object of every sector of the layer, in the provider's order,
    // each held during its call. Leaves loaded exactly the sectors that were
    // loaded before, also when a callback raises. False when a callback stopped it.
    bool ForEachObjectOfLayer(std::string_view layerID, const TObjectCallback& callback);

private:
    TSectorProvider* Sectors() const;
    TMapObject* FindLoaded(std::string_view id) const;

    TStoredObjectProvider* sectorProvider_;
    TDbClient& client_;
};

class TMapObjectEnum : public TObject {
public:
    // theme may be nil; it is held while the enumerator lives.
    TMapObjectEnum(TMapObjects& mapObjects, TTheme* theme, size_t extraSize);
    ~TMapObjectEnum() override;

    // Begins a clean walk of the tree under root; Current is then the first
    // accepted object, or nil.
    void Start(TSector* root);
    // Current becomes the next accepted object, nil after the last; after
    // the end nothing changes.
    void Next();
    // Held by the enumerator only while the walk stays in its sector.
    TMapObject* Current() const noexcept { return current_; }
    uint8_t* CurrentExtra() const noexcept { return currentExtra_; }
    TMapObjects& MapObjects() const noexcept { return mapObjects_; }
    // Set before Start: the walk fetches a sector's children together.
    void SetFetchChildrenTogether(bool on) noexcept { fetchChildrenTogether_ = on; }

protected:
    virtual bool AcceptSector(TSector& sector);
    // Descendants may write into the object's extra bytes here.
    virtual bool AcceptObject(TMapObject& object, uint8_t* extra);

private:
    struct TFrame {
        int ChildIndex = 0;
        std::array<TSector*, 4> Children{};
    };

    bool FilterAccepts(const TMapObject& object) const;
    void Enter(TSector* sector);
    void LoadBuffer(TSector& sector);
    void ReleaseBuffer();
    void MoveToNextSector();
    // The accepted children of the frame that are not loaded, fetched together.
    void PrefetchChildren();

    TMapObjects& mapObjects_;
    ComPtr<TTheme> theme_;
    ComPtr<TLayerTheme> layerFilter_;
    const size_t extraSize_;
    bool fetchChildrenTogether_ = false;
    // The accepted objects of the sector being read and their extra bytes.
    std::vector<ComPtr<TMapObject>> buffer_;
    std::vector<uint8_t> extras_;
    size_t readPos_ = 0;
    size_t endPos_ = 0;
    TMapObject* current_ = nullptr;
    uint8_t* currentExtra_ = nullptr;
    ComPtr<TSector> root_;
    // The sector being walked: the position in its children, and the children;
    // the frames of the sectors above it (children are owned by their parents).
    TFrame frame_;
    std::vector<TFrame> stack_;
};

class TIntersectedObjectEnum : public TMapObjectEnum {
public:
    TIntersectedObjectEnum(TMapObjects& mapObjects, TTheme* theme) : TMapObjectEnum(mapObjects, theme, 0) {}

    // rect is normalized.
    void StartInRect(TSector* root, const Geomet::TDRect& rect, double minSize);

protected:
    bool AcceptSector(TSector& sector) override;
    bool AcceptObject(TMapObject& object, uint8_t* extra) override;

private:
    Geomet::TDRect rect_{};
    double minSize_ = 0;
};

} // namespace korvo
