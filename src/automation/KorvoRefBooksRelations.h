// The automation objects of reference books and topological relations, as
// scripts reach them from IKorvoDb (RefBooks, RefBookFromID, TopoRelations).
//
// Both kinds follow the pattern of DbIntfs.h: a cache written back only by
// Update. A reference book's SemDbTable is the attribute-database table
// object (KorvoSemDbImpl.h) of its table name, new when the table does not
// exist yet. A relation keeps its two layer identifiers and their reactions;
// only the reactions are written back. TKorvoDbTopoRelations is a snapshot of
// the relation provider; its GetOrAdd answers a relation stored since the
// snapshot was taken instead of storing the pair twice, and stores a new one
// at once without adding it to the snapshot. TKorvoTopoRelations is a plain
// result list.
//
// RegisterKorvoRefBookRelationTypes is the unit's start-up: the interfaces in
// the "Korvo" library, the registry's makers of both kinds and the database
// object's "RefBooks" and "TopoRelations". Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/DbIntfs.h"

namespace korvo {

class TRefBook;
class TRelation;

// {3F583AE1-7A51-406F-A6F5-B96251FB208F}
constexpr IID IID_IKorvoRefBooks{
    0x3F583AE1, 0x7A51, 0x406F, {0xA6, 0xF5, 0xB9, 0x62, 0x51, 0xFB, 0x20, 0x8F}};
// {6FD72F2E-9B24-4158-BF7A-ECA7CD1D1E45}
constexpr IID IID_IKorvoRefBook{0x6FD72F2E, 0x9B24, 0x4158, {0xBF, 0x7A, 0xEC, 0xA7, 0xCD, 0x1D, 0x1E, 0x45}};
// {08BC6C36-1C63-41EB-9C9E-EC5DBF5759A1}
constexpr IID IID_IKorvoTopoRelations{
    0x08BC6C36, 0x1C63, 0x41EB, {0x9C, 0x9E, 0xEC, 0x5D, 0xBF, 0x57, 0x59, 0xA1}};
// {FE397C51-9A74-4D01-B7D5-4CD8AE4F3CB7}
constexpr IID IID_IKorvoDbTopoRelations{
    0xFE397C51, 0x9A74, 0x4D01, {0xB7, 0xD5, 0x4C, 0xD8, 0xAE, 0x4F, 0x3C, 0xB7}};
// {46BE26C1-B56B-4460-9407-4BB947174FE3}
constexpr IID IID_IKorvoTopoRelation{
    0x46BE26C1, 0xB56B, 0x4460, {0x94, 0x07, 0x4B, 0xB9, 0x47, 0x17, 0x4F, 0xE3}};
// {05143C4B-06C7-4483-8112-FECDC0C11A09}
constexpr TGUID GUID_TKorvoTopoLinkReaction{
    0x05143C4B, 0x06C7, 0x4483, {0x81, 0x12, 0xFE, 0xCD, 0xC0, 0xC1, 0x1A, 0x09}};

// clang-format off
struct IKorvoRefBooks : IDispatch { protected: ~IKorvoRefBooks() = default; };
struct IKorvoRefBook : IDispatch { protected: ~IKorvoRefBook() = default; };
struct IKorvoTopoRelations : IDispatch { protected: ~IKorvoTopoRelations() = default; };
struct IKorvoDbTopoRelations : IKorvoTopoRelations { protected: ~IKorvoDbTopoRelations() = default; };
struct IKorvoTopoRelation : IDispatch { protected: ~IKorvoTopoRelation() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoRefBooks, IID_IKorvoRefBooks);
KORVO_INTERFACE_ID(IKorvoRefBook, IID_IKorvoRefBook);
KORVO_INTERFACE_ID(IKorvoTopoRelations, IID_IKorvoTopoRelations);
KORVO_INTERFACE_ID(IKorvoDbTopoRelations, IID_IKorvoDbTopoRelations);
KORVO_INTERFACE_ID(IKorvoTopoRelation, IID_IKorvoTopoRelation);

// The database right of IKorvoRefBooks.Add and its refusal.
constexpr uint32_t zeaoDbCreateRefBooks = 8;
inline constexpr const char* kRefBookCreationRefused =
    "Ограничение прав доступа.\r\nОбъект: база данных; Операция: создание справочника.";
inline constexpr const char* kTopoRelationNoLayer = "Не найден слой \"%s\" в топологическом отношении";

// TKorvoTopoLinkReaction of a stored reaction byte: 0 to 2 as they are,
// anything else zetrProhibitMoving.
int32_t TopoReactionOfByte(uint8_t stored) noexcept;

// ---- Reference books

class TKorvoRefBook : public TStoredObjectIntf, public IKorvoRefBook {
public:
    // book nil: a new book, stored by Update under pendingID when given.
    TKorvoRefBook(TDbIntfs& registry, ComPtr<IUnknown> parent, TRefBook* book,
                  const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TRefBook* RefBook() const noexcept;
    std::string Name;
    std::string TableName;

    // The table object of TableName: existing when the attribute database has it, else new.
    ComPtr<IDispatch> SemDbTable();

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;

protected:
    ~TKorvoRefBook() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// Every reference book of the database; a child of the database object.
class TKorvoRefBooks : public TStoredObjectListIntf, public IKorvoRefBooks {
public:
    TKorvoRefBooks(TDbIntfs& registry, ComPtr<IUnknown> parent);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    // Needs the database's right to create reference books.
    ComPtr<IDispatch> Add(const std::string& pendingID);

protected:
    ~TKorvoRefBooks() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// ---- Topological relations

class TKorvoTopoRelation : public TStoredObjectIntf, public IKorvoTopoRelation {
public:
    TKorvoTopoRelation(TDbIntfs& registry, ComPtr<IUnknown> parent, TRelation* relation,
                       const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TRelation* Relation() const noexcept;
    std::string LayerID1;
    std::string LayerID2;
    uint8_t Reaction1 = 0;
    uint8_t Reaction2 = 0;

    // The two layers, in either order (exact).
    bool Joins(const std::string& layerA, const std::string& layerB) const;
    // Needs the view right.
    int32_t GetReaction(const std::string& layerID);
    // Needs the edit right; a reaction outside 0 to 2 raises the range error first.
    void SetReaction(const std::string& layerID, int32_t reaction);
    std::string GetRelatedLayerID(const std::string& layerID) const;

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;

protected:
    ~TKorvoTopoRelation() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // True for layer ID 1 (checked first), false for layer ID 2; raises for neither.
    bool IsFirstLayer(const std::string& layerID) const;
};

// A list of relations given at creation.
class TKorvoTopoRelations : public TKorvoIntf, public IKorvoTopoRelations {
public:
    TKorvoTopoRelations(TDbIntfs& registry, ComPtr<IUnknown> parent,
                        std::vector<ComPtr<TKorvoTopoRelation>> relations);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count() const noexcept { return static_cast<int32_t>(relations_.size()); }
    // Index errors are the list's.
    Variant Item(int32_t index);
    ComPtr<IUnknown> NewEnum();
    // The first relation whose cached layers are the two, in either order; nil when none.
    ComPtr<IDispatch> Find(const std::string& layerID1, const std::string& layerID2);

protected:
    ~TKorvoTopoRelations() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    std::vector<ComPtr<TKorvoTopoRelation>> relations_;
};

// Every relation the relation provider held at creation; a child of the database object.
class TKorvoDbTopoRelations : public TStoredObjectListIntf, public IKorvoDbTopoRelations {
public:
    TKorvoDbTopoRelations(TDbIntfs& registry, ComPtr<IUnknown> parent);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    // The first relation of the snapshot joining the two stored layers in either order; nil when none.
    ComPtr<IDispatch> Find(const std::string& layerID1, const std::string& layerID2);
    // Find, else the relation of the pair stored now, else a new one stored at once.
    ComPtr<IDispatch> GetOrAdd(const std::string& layerID1, const std::string& layerID2);
    // The relations of the snapshot touching one of layerIDs (a text or an array), without case.
    ComPtr<IDispatch> QueryByLayers(const Variant& layerIDs);

protected:
    ~TKorvoDbTopoRelations() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TKorvoTopoRelation> RelationIntf(TStoredObject* relation);
};

// Start-up: the unit's types in the "Korvo" library, the registry's makers of
// reference books and relations, and the database object's two collections.
void RegisterKorvoRefBookRelationTypes();

} // namespace korvo
