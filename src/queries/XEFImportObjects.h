// The records of an exchange file as the reader hands them out: accounts,
// reference books, maps with their layers, styles, attribute tables and
// raster bindings, topological relations and identifier spaces. They hold
// the values of the file, with identifiers in their packed form; the
// importer decides what to make of them.
//
// Every import object knows the object it belongs to (a layer its map, a
// style or table its layer); parents own their children, so the parent
// pointer stays valid as long as the child.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Complex.h"
#include "model/ObjectIDs.h"
#include "model/Styles.h"
#include "platform/Types.h"

namespace korvo {

class TSemFieldType;

// Account kinds.
constexpr uint8_t XEFAccountUser = 0;
constexpr uint8_t XEFAccountGroup = 1;
// Map types.
constexpr uint8_t XEFMapRaster = 2;
constexpr uint8_t XEFMapVector = 3;
// Index flags.
constexpr uint8_t XEFIndexPrimary = 1;
constexpr uint8_t XEFIndexUnique = 2;

// One entry of an object's access list.
struct TImpACE {
    std::string ClassName;
    TPackedObjectID AccountID;
    uint8_t AccountKind = XEFAccountUser;
    int32_t Granted = 0;
    int32_t Denied = 0;
};
using TACLArray = std::vector<TImpACE>;

// A right of an account on an object class at database level.
struct TImpUserACE {
    std::string ClassName;
    int32_t Granted = 0;
    int32_t Denied = 0;
};

class TImportObject {
public:
    explicit TImportObject(TImportObject* parent = nullptr) : parent_(parent) {}
    virtual ~TImportObject() = default;
    TImportObject(const TImportObject&) = delete;
    TImportObject& operator=(const TImportObject&) = delete;

    TImportObject* Parent() const noexcept { return parent_; }

    TPackedObjectID ID;
    std::string Name;

private:
    TImportObject* parent_;
};

class TImportRightObject : public TImportObject {
public:
    using TImportObject::TImportObject;

    TACLArray ACL;
};

class TImpUser : public TImportObject {
public:
    std::string FullName;
    std::string Description;
    uint8_t Kind = XEFAccountUser;
    std::string Password; // empty when the file carries none
    std::vector<TPackedObjectID> MemberIDs;
    std::vector<TImpUserACE> Rights;
};

class TImpField {
public:
    std::string NameAsRead;
    std::string Name;
    std::string Caption;
    bool Required = false;
    const TSemFieldType* FieldType = nullptr;
    int32_t Size = 0;
    int32_t SubSize = 0;
    bool HasRefbook = false;
    TPackedObjectID RefbookID;
    std::string KeyField;
    std::vector<std::string> DisplayFields;
    // The matching field of the target table, filled by the importer.
    int32_t TargetIndex = -1;
    std::string TargetName;
    const TSemFieldType* TargetType = nullptr;
};
using TImpFieldList = std::vector<std::unique_ptr<TImpField>>;

class TImpIndex {
public:
    std::string Name;
    uint8_t Flags = 0;
    std::string FieldNames; // joined by ";"
    std::string FieldNamesAsRead;
};
using TImpIndexList = std::vector<std::unique_ptr<TImpIndex>>;

class TImpRefbook : public TImportRightObject {
public:
    std::string TableName;
    TImpFieldList Fields;
    TImpIndexList Indexes;
    // Of its row count, for reading the rows in a second pass.
    int64_t RowsPosition = 0;
};

class TImpSemTable : public TImportRightObject {
public:
    using TImportRightObject::TImportRightObject;

    uint8_t LinkType = 0;
    std::string TableName;
    TImpFieldList Fields;
    TImpIndexList Indexes;

    // Without regard to case; -1 when absent.
    int32_t IndexOfField(std::string_view name) const;
};

class TImpStyle : public TImportRightObject {
public:
    using TImportRightObject::TImportRightObject;

    // Detached: no provider, no layer; loaded from the file's style data.
    ComPtr<TStyle> Style;
};

struct TImpRaster {
    TPoint Cell;
    std::string FileName;
    TRect Reper;
    int32_t Color = 0;
};

class TImpLayer : public TImportRightObject {
public:
    using TImportRightObject::TImportRightObject;

    double MinScale = 0;
    double MaxScale = 0;
    std::vector<std::unique_ptr<TImpStyle>> Styles;
    std::vector<std::unique_ptr<TImpSemTable>> SemTables;
};

class TImpMap : public TImportRightObject {
public:
    double MinScale = 0;
    double MaxScale = 0;
    uint8_t MapType = 0;
    // Raster maps only.
    Geomet::TDPoint GridOrigin;
    Geomet::TDPoint TabletSize;
    TPoint TabletDivisions;
    TPoint NumberingStart;
    TPoint NumberingStep;
    std::vector<TImpRaster> Rasters;
    // Vector maps only.
    std::vector<std::unique_ptr<TImpLayer>> Layers;
};

struct TImpRelation {
    TPackedObjectID RelationID;
    TPackedObjectID LayerID1;
    TPackedObjectID LayerID2;
    uint8_t Reaction1 = 0;
    uint8_t Reaction2 = 0;
};

struct TImpIDMapper {
    int16_t Space = 0;
    std::string Name;
};

struct TImpShape {
    TPackedObjectID StyleID;
    std::unique_ptr<ContoursAndComplex::TContour> Contour;
};

using TImpUserList = std::vector<std::unique_ptr<TImpUser>>;
using TImpRefbookList = std::vector<std::unique_ptr<TImpRefbook>>;
using TImpMapList = std::vector<std::unique_ptr<TImpMap>>;
using TImpRelationList = std::vector<TImpRelation>;
using TImpIDMapperList = std::vector<TImpIDMapper>;

} // namespace korvo
