// The painter base: one drawing method of a style. A style owns an ordered
// list of painters and hands every shape it draws to each of them. Here: the
// common fields and stream form of a painter, the operations every kind
// implements, the painter list with its stream form, the painter types
// through which a painter of a stored kind is made, and the program's
// registry of those types.
//
// Painter stream: the 16-bit stream version, Comment (StreamWriteStr form),
// VisibleMin and VisibleMax (doubles), then the kind's own data. While a
// painter is read, StreamVersion is the version it was written with, so that
// nested readers decode by it; it is put back on every path. Versions below
// 272 kept scale denominators, whose reciprocals are taken.
// Painter list stream: a 16-bit signed count (0 or less: none), then per
// painter its 16-bit kind and its stream.
//
// Scale bounds are paint-scale values (paper per world length): VisibleMin is
// the upper bound, VisibleMax the lower one, 0 no bound, a negative bound
// exclusive of its absolute value (ScaleInRange).
#pragma once

#include <cstdint>
#include <string>

#include "base/RefObjects.h"
#include "geometry/Geomet.h"
#include "model/Q7Services.h"
#include "model/ValueLists.h"
#include "platform/Types.h"

namespace korvo {

namespace ContoursAndComplex {
class TContour;
}

class TPalColors;
class TSemAccess;
class TPainterTextVisitor;
class TStream;
struct TPaintParams;

// Stored painter kinds.
constexpr int16_t PainterKindStandard = 1;
constexpr int16_t PainterKindText = 2;
constexpr int16_t PainterKindSymbol = 3;
// The first stream version whose scale bounds are scale values.
constexpr uint16_t PainterScaleValueVersion = 272;

// What a pick found: HitClass 0 on a vertex, 1 on an edge, 2 inside, 3 nothing.
struct TPainterHit {
    uint8_t HitClass = 3;
    double Distance = 0;
};

// False for hit class 3; otherwise best becomes the hit (and true is
// returned) when hitClass is lower than best's, or equal with a smaller distance.
bool UpdateBestHit(uint8_t hitClass, TPainterHit& best, double distance);

class TPainter : public TRefObject {
public:
    using TContour = ContoursAndComplex::TContour;

    int16_t Kind() const noexcept { return kind_; }
    const std::string& Comment() const noexcept { return comment_; }
    void SetComment(std::string comment) { comment_ = std::move(comment); }
    double VisibleMin() const noexcept { return visibleMin_; }
    void SetVisibleMin(double value) noexcept { visibleMin_ = value; }
    double VisibleMax() const noexcept { return visibleMax_; }
    void SetVisibleMax(double value) noexcept { visibleMax_ = value; }
    // Held by the painter for its whole life.
    TValueList& Values() const noexcept { return *values_; }

    // The kind's own data; the base has none.
    virtual void LoadData(TStream& stream);
    virtual void SaveData(TStream& stream);
    // The kind's parameters from Values into its fields, and back.
    virtual void ReadValues();
    virtual void WriteValues();
    // Source must be of exactly this class, else the internal error
    // "Несоответсвие типов" and nothing is copied. Kinds extend it.
    virtual void Assign(const TPainter& source);
    virtual void Paint(const TContour& contour, TSemAccess* semAccess, TPaintParams& params) = 0;
    virtual void CollectColors(TPalColors& colors) = 0;
    // The world rectangle covered for the contour; false when nothing.
    virtual bool GetBounds(const TContour& contour, TSemAccess* semAccess, Geomet::TDRect& rect) = 0;
    // The painted figure lies under the device point; tag is passed through.
    virtual bool HitTest(const TContour& contour, TSemAccess* semAccess, intptr_t tag, TPaintParams& params,
                         const TPoint& point) = 0;
    // Keeps the hit at point in best when better (UpdateBestHit); true when best changed.
    virtual bool PickNearest(const TContour& contour, TSemAccess* semAccess, TPainterHit& best,
                             TPaintParams& params, const TPoint& point) = 0;
    virtual bool IntersectsRect(const TContour& contour, TSemAccess* semAccess,
                                const Geomet::TDRect& rect) = 0;
    // The drawn figure in paper coordinates; filled tells whether its inside counts.
    virtual void GetPaperOutline(const TContour& contour, TSemAccess* semAccess, bool& filled,
                                 TContour& outline, TPaintParams& params) = 0;
    // How far the painting may reach beyond the contour, around 0 in world units.
    virtual void GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect) = 0;
    // Hands every templated text to the visitor; true as soon as it answers true.
    virtual bool AcceptTextVisitor(TPainterTextVisitor& visitor) = 0;

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream);

    // Whether the painter of style draws, hit-tests and counts for bounds in
    // this paint: PaintParamsIsVisible with VisibleMin as upper and
    // VisibleMax as lower bound.
    bool IsVisibleInContext(const TPaintParams& params, TObject* style) const;

protected:
    // Empty Comment, no scale bounds, empty Values; kinds set their Kind.
    explicit TPainter(int16_t kind);
    ~TPainter() override;

private:
    int16_t kind_;
    std::string comment_;
    double visibleMin_ = 0;
    double visibleMax_ = 0;
    TValueList* values_ = nullptr;
};

// One registered painter kind: its ServiceID is the kind, its Name the caption.
class TPainterType : public TQ7Service {
public:
    using TQ7Service::TQ7Service;

    // A new painter of the kind, with no reference taken.
    virtual TPainter* CreatePainter() const = 0;
    virtual bool IsPainterOfType(const TPainter* painter) const = 0;
};

class TPainterTypeList : public TQ7ServiceList {
public:
    TPainterTypeList();

    // The type of that kind. An id outside 16 bits raises ERangeError, an
    // unregistered one EQ7Service "Попытка использования незарегистрированой
    // службы [id]", a service there that is no painter type EInvalidCast.
    TPainterType* GetType(int32_t id) const;
};

// The program's registry of painter types ("Типы методов отображения",
// ServiceID 0), made on first use with the standard types in it
// (AddStdPainterTypes) and freed at program end. Other kinds register
// themselves when their unit starts.
TPainterTypeList& PainterTypes();

// The painters of one style, in order; owns them.
class TPainterList : public TRefObjectList {
public:
    TPainterList() : TRefObjectList(true) {}

    TPainter* GetPainter(int index) const { return static_cast<TPainter*>(Get(index)); }
    // Clears, then reads the painters; a painter that fails is not added.
    void LoadFromStream(TStream& stream);
    // More than 32767 painters raise EStreamError before anything is written.
    void SaveToStream(TStream& stream) const;
};

} // namespace korvo
