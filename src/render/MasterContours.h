// Contours as scripts see them: the master contour that owns a part-list
// contour (Contours::TContour) with one master part per part, and the thin
// automation objects IKorvoContour and IKorvoContourPart of the type library
// "Korvo" that work on them.
//
// A master contour converts to and from the command-list contour of the
// drawing and storage code, and offers what scripts call: area, length,
// bounds, distance, relations, union, difference, intersection, symmetric
// difference, buffer zones and the hit test of the paint surfaces. Every
// change runs inside a change (BeginChange ... EndChange) of the master
// contour or of the master part, so the master's own master (a shape, say)
// hears it; a change also marks the hole flags of the parts stale, and the
// next IsHole computes them again.
//
// Invariant: Parts holds one master part per part of Contour, in the same
// order. Replacing the geometry (AssignContour, Combine) drops every master
// part: part objects that scripts still hold keep their old TContourPart but
// belong to no contour any more.
//
// RegisterContourTypes is the unit's start-up: it adds the interfaces and
// enumerations of this file to the program's type library (the objects add
// them as well when made before it). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "base/AutoUtils.h"
#include "base/MasterObjects.h"
#include "geometry/Complex.h"
#include "geometry/Contours.h"
#include "platform/Com.h"

namespace korvo {

class TMasterContourPart;

// {670B3FC6-06BE-4BF3-9D97-9012EAF02462}
constexpr IID IID_IKorvoContour{0x670B3FC6, 0x06BE, 0x4BF3, {0x9D, 0x97, 0x90, 0x12, 0xEA, 0xF0, 0x24, 0x62}};
// {0E14E01F-440C-4C71-9797-FE41889AEF3D}
constexpr IID IID_IKorvoContourPart{
    0x0E14E01F, 0x440C, 0x4C71, {0x97, 0x97, 0xFE, 0x41, 0x88, 0x9A, 0xEF, 0x3D}};

// The automation interfaces; their members are those of the type library.
struct IKorvoContour : IDispatch {
protected:
    ~IKorvoContour() = default;
};
struct IKorvoContourPart : IDispatch {
protected:
    ~IKorvoContourPart() = default;
};
KORVO_INTERFACE_ID(IKorvoContour, IID_IKorvoContour);
KORVO_INTERFACE_ID(IKorvoContourPart, IID_IKorvoContourPart);

// TKorvoContourRelation: bits of TestRelation.
constexpr int32_t zecrIntersected = 1, zecrContained = 2, zecrContains = 4, zecrTouched = 8;
// TKorvoContourCombineOperation.
constexpr int32_t zeccOr = 0, zeccSub = 1, zeccAnd = 2, zeccXor = 3;
// TKorvoTouchInfo: what the hit test found.
constexpr int32_t zetiNone = 0, zetiVertex = 1, zetiEdge = 2, zetiInside = 3;

// Tolerance of the geometric operations and of the hole flags.
constexpr double kMasterContourTolerance = 1e-8;

class TMasterContourPartList : public TRefObjectList {
public:
    TMasterContourPartList() : TRefObjectList(true) {}
    TMasterContourPart* GetItem(int32_t index) const;
};

// What TouchTest found, with the point and the indices it set.
struct TContourTouch {
    int32_t Info = zetiNone;
    Geomet::TDPoint Point;
    int32_t PartIndex = 0;
    int32_t VertexIndex = 0;
};

class TMasterContour : public TMasterObject {
public:
    // An empty contour under master (nil: none).
    explicit TMasterContour(TMasterObject* master = nullptr);

    Contours::TContour& Contour() const { return *contour_; }
    const TMasterContourPartList& Parts() const { return parts_; }
    int32_t PartCount() const { return parts_.Count(); }
    // Index errors are the list's.
    TMasterContourPart* Part(int32_t index) const { return parts_.GetItem(index); }
    bool HolesValid() const { return holesValid_; }

    // The hole flags go stale, then the base.
    void Changed(TMasterObject* source, TObject* sender) override;

    // This master's automation object, made on the first request and the
    // same object while it lives.
    ComPtr<IKorvoContour> GetContourIntf();

    // Parts from the commands of complex (see MasterContours.cpp), without a
    // change notification.
    void SetContour(const ContoursAndComplex::TContour& complex);
    // Inside a change: the master parts go, then the contour takes copies of
    // contour's parts (nil: none; its own contour: kept as it is) and gets a
    // master part per part.
    void AssignContour(const Contours::TContour* contour);
    // complex cleared and every part appended, inside its update bracket.
    void GetContour(ContoursAndComplex::TContour& complex) const;
    double GetLength() const { return contour_->GetLength(); }
    double GetArea() const { return contour_->GetArea(); }
    // Inside a change: part (pinned meanwhile) leaves Parts, its TContourPart the contour.
    void DeletePart(TMasterContourPart* part);
    // Inside a change: every part goes.
    void Clear();
    // Inside a change: a new empty part at index (-1 appends); returns its master part.
    TMasterContourPart* InsertPart(int32_t index);
    // Inside a change: copies of source's parts (as they are when the call starts) appended.
    void AddPartsFrom(const TMasterContour& source);
    // Inside a change: the geometry becomes this contour combined with other
    // by a zecc* operation; any other value leaves no part.
    void Combine(int32_t operation, const TMasterContour& other);
    // A new master contour without a master holding the buffer zone at
    // radius (empty when |radius| is within the tolerance).
    ComPtr<TMasterContour> BuildBufferZone(double radius) const;
    // zecr* bits of this contour's relation to other.
    int32_t TestRelation(const TMasterContour& other) const;
    // The bounds of the command-list form (arcs' extreme points included);
    // false, rect untouched, without a vertex.
    bool GetBounds(Geomet::TDRect& rect) const;
    // 0 without parts, else the least distance over the parts.
    double DistanceFromPoint(const Geomet::TDPoint& p) const;
    // Vertices first, then edges, then the inside (see MasterContours.cpp).
    TContourTouch TouchTest(const Geomet::TDPoint& point, double tolerance) const;
    // Recomputes the parts' hole flags when they are stale.
    void UpdateHoles();

protected:
    ~TMasterContour() override;

private:
    // The parts and the contour emptied, without a notification.
    void ClearParts();
    // A master part for the last part of the contour.
    TMasterContourPart* AppendMasterPart();

    Contours::TContour* contour_ = nullptr;
    TMasterContourPartList parts_;
    bool holesValid_ = false;
};

class TMasterContourPart : public TMasterObject {
public:
    // part (referenced) stands for a part of master's contour.
    TMasterContourPart(TMasterContour* master, Contours::TContourPart* part);

    Contours::TContourPart& Part() const { return *part_; }
    // The master contour the part belongs to, or nil once it has left it.
    TMasterContour* MasterContour() const;
    // The automation object, made on the first request.
    ComPtr<IKorvoContourPart> GetPartIntf();

    // Each runs inside a change of this master part.
    void SetVertex(int32_t index, const Geometry::TDVertex& vertex);
    // -1 appends.
    void InsertVertex(int32_t index, const Geometry::TDVertex& vertex);
    void DeleteVertex(int32_t index);
    // The same value changes and notifies nothing.
    void SetClosed(bool closed);
    // The vertices go, Closed stays; nothing for a part without vertices.
    void Clear();
    // Leaves the master contour; raises "Ошибка получения контура: часть
    // контура не принадлежит контуру." when it belongs to none.
    void Delete();
    // The flag from the master contour's hole calculation; false once the part left it.
    bool IsHole();
    // 0 without vertices, the distance to the vertex for one, else to the nearest edge.
    double DistanceFromPoint(const Geomet::TDPoint& p) const;

    // Leaves its master, then the base.
    void ReleaseLinks() override;

protected:
    ~TMasterContourPart() override;

private:
    friend class TMasterContour;

    Contours::TContourPart* part_ = nullptr;
    bool isHole_ = false;
};

// The master contour behind an IKorvoContour of this process; nil, another
// object or another process raise "Ошибка получения внутреннего объекта
// (GetImplObject)".
TMasterContour& MasterContourOf(IUnknown* intf);

// A contour lent by the shared contour cache, given back when it goes.
struct TContourCacheReturn {
    void operator()(ContoursAndComplex::TContour* contour) const {
        ContoursAndComplex::ContourCache().Release(contour);
    }
};
using TLentContour = std::unique_ptr<ContoursAndComplex::TContour, TContourCacheReturn>;

// A command-list copy of the contour behind intf, from the contour cache
// (given back also when filling it fails).
TLentContour ContourFromIntf(IUnknown* intf);
// The contour behind intf takes the parts of complex, inside one change.
void ContourToIntf(const ContoursAndComplex::TContour& complex, IUnknown* intf);

// The automation object of a master contour; GetImplObject answers the
// master contour to this process.
class TKorvoContour : public TMasterIntf, public IImplObjectAccess, public IKorvoContour {
public:
    explicit TKorvoContour(TMasterContour* master);

    KORVO_FORWARD_IDISPATCH(TMasterIntf)

    TMasterContour& MasterContour() const { return static_cast<TMasterContour&>(*Master()); }
    TObject* GetImplObject(uint32_t processId) override;

protected:
    ~TKorvoContour() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TKorvoContourPart : public TMasterIntf, public IKorvoContourPart {
public:
    explicit TKorvoContourPart(TMasterContourPart* master);

    KORVO_FORWARD_IDISPATCH(TMasterIntf)

    TMasterContourPart& MasterPart() const { return static_cast<TMasterContourPart&>(*Master()); }

protected:
    ~TKorvoContourPart() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// Adds IKorvoContour, IKorvoContourPart, TKorvoContourRelation,
// TKorvoContourCombineOperation and TKorvoTouchInfo to the program's type library.
void RegisterContourTypes();

} // namespace korvo
