// Areas and relations, two kinds of stored objects.
//
// An area is the top of a database's tree: a named territory with bounds in
// metres that groups projects and maps and carries the access controls that
// its projects and maps inherit (six class controls under the access
// provider's class-level controls). Its Projects and Maps lists follow their
// providers; deleting an area deletes its projects (each after its contents)
// and then its maps before the area's own record goes.
//
// A relation joins two layers and says, for each of them, how its objects
// react when shared vertices move in the other one (TKorvoTopoLinkReaction).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "geometry/Geomet.h"
#include "model/StoredObjects.h"

namespace korvo {

class TAccessControl;
class TProject;

// Records: an area takes 109 bytes, a relation 92.
constexpr size_t AreaRecordSize = 109;
constexpr size_t RelationRecordSize = 92;
// The text fields: a length byte and the characters.
constexpr int32_t AreaNameFieldSize = 65;
constexpr int32_t RelationNameFieldSize = 64;
constexpr int32_t StoredIDFieldSize = 13;

// Reactions of a relation; RelationKindNone answers GetRelationKind without a relation.
constexpr uint8_t zetrProhibitMoving = 0;
constexpr uint8_t zetrMoveVertices = 1;
constexpr uint8_t zetrMoveObject = 2;
constexpr uint8_t RelationKindNone = 3;

// The first provider of the kind in the object's list, or nil (kinds whose
// provider does not exist yet).
TStoredObjectProvider* FindStoredObjectProvider(const TStoredObjectProviderList* list, TStoredObjectKind kind);

class TArea : public TStoredObject {
public:
    // The class controls of an area, in this order.
    enum TAreaAccess { aaProject, aaRastMap, aaVectMap, aaLayer, aaStyle, aaSemTable };
    static constexpr size_t AreaAccessCount = 6;

    TArea(TStoredObjectProvider* provider, std::string_view id);

    std::string Name; // at most 64 characters are stored
    Geomet::TDRect Bounds{};
    int32_t IntValue = 0;
    double DoubleValue = 0.0;

    TAccessControl& ProjectAccess() const { return *access_[aaProject]; }
    TAccessControl& Access(TAreaAccess which) const { return *access_[which]; }
    TStoredObjectList& Projects() const { return *projects_; }
    // Follows the map provider; a joining map hangs its access controls under the area's.
    TStoredObjectList& Maps() const { return *maps_; }

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "AREA"; }
    TStoredObject* GetParent() const override { return nullptr; }
    std::string GetCaption() const override { return Name; }

protected:
    // Frees Maps, Projects and the class controls, then the base.
    ~TArea() override;

private:
    bool ProjectsItemEvent(int32_t code, TStoredObject* item);
    bool MapsItemEvent(int32_t code, TStoredObject* item);

    std::array<std::unique_ptr<TAccessControl>, AreaAccessCount> access_;
    std::unique_ptr<TStoredObjectList> projects_;
    std::unique_ptr<TStoredObjectList> maps_;
};

class TAreaProvider : public TStoredObjectProvider {
public:
    explicit TAreaProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokAreas) {}

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
    // With a reference for the caller.
    ComPtr<TArea> GetArea(std::string_view id) const;
    // Before the server delete: the area's projects, then its maps.
    void DeleteHook(TStoredObject& object, int stage) override;
    // Projects and maps join their areas' lists.
    void AfterLoadAll() override;
};

class TRelation : public TStoredObject {
public:
    TRelation(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {}

    std::string Name; // at most 63 characters are stored
    uint8_t Reaction1 = zetrProhibitMoving;
    uint8_t Reaction2 = zetrProhibitMoving;
    std::string LayerID1;
    std::string LayerID2;

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "RELATION"; }
    TStoredObject* GetParent() const override { return nullptr; }
    // Empty: relations keep no particular order.

protected:
    ~TRelation() override = default;
};

class TRelationProvider : public TStoredObjectProvider {
public:
    explicit TRelationProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokRelations) {}

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
};

// The reaction of layer x in the first relation (list order) joining x and
// y: Reaction1 when it runs x to y, Reaction2 when y to x; RelationKindNone
// without one. IDs compare byte for byte.
uint8_t GetRelationKind(const TStoredObjectProvider& relations, std::string_view layerX, std::string_view layerY);
bool RelationExists(const TStoredObjectProvider& relations, std::string_view layerX, std::string_view layerY);

} // namespace korvo
