// The shapes of a map object for scripts: IKorvoShapes (IKorvoMapObject.Shapes)
// and IKorvoShape. Scripts edit copies held by the object's batch: the shapes
// master under the map object's master, one shape master per shape under it,
// and a contour master under each shape whose contour was asked for. Every
// finished edit reaches the map object's master, which marks its shapes
// changed; the batch save asks the shapes master for the rebuilt shape list.
//
// Invariants: Shapes, once made, replaces the source for every reader; a
// shape master in Shapes has the shapes master as its master; a shape made
// from a stored shape holds the stored map object, so a detached shape or
// collection keeps reading it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "automation/KorvoMapObjectsImpl.h"
#include "base/ApplicationTypeLibs.h"
#include "base/RefObjects.h"
#include "model/DbIntfs.h"
#include "model/Styles.h"

namespace korvo {

class TMapObject;
class TShape;

// {1C313837-99F0-4F52-AB43-90106BD5B926}
constexpr IID IID_IKorvoShapes{0x1C313837, 0x99F0, 0x4F52, {0xAB, 0x43, 0x90, 0x10, 0x6B, 0xD5, 0xB9, 0x26}};
// {468625B9-8924-484B-A0B0-FB9C08726E0E}
constexpr IID IID_IKorvoShape{0x468625B9, 0x8924, 0x484B, {0xA0, 0xB0, 0xFB, 0x9C, 0x08, 0x72, 0x6E, 0x0E}};

// clang-format off
struct IKorvoShapes : IDispatch { protected: ~IKorvoShapes() = default; };
struct IKorvoShape : IDispatch { protected: ~IKorvoShape() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoShapes, IID_IKorvoShapes);
KORVO_INTERFACE_ID(IKorvoShape, IID_IKorvoShape);

inline constexpr const char* kShapeNoParentText =
    "Ошибка получения родительского списка форм: форма не содержится ни в одном списке форм.";
inline constexpr const char* kShapesNoMapObjectText =
    "Ошибка получения свойства IKorvoShape.MapObject: Объект не связан с MapObject.";
inline constexpr const char* kShapePaintNoMapObjectText =
    "Ошибка рисования формы: форма не принадлежит пространственному объекту.";

class TMasterShapes;

class TMasterShape : public TMasterObject {
public:
    // source: a stored shape of stored (both nil for a shape a script added).
    TMasterShape(TMasterObject* master, TDbIntfs& registry, const TShape* source, TRefObject* stored,
                 std::string styleID);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    const TShape* SourceShape() const noexcept { return source_; }
    const std::string& StyleID() const noexcept { return styleID_; }
    // Inside a change; the kept style goes.
    void SetStyleID(const std::string& id);
    // Acquired on first need and kept; an unknown ID raises the provider's error.
    TStyle& Style();
    // Made on first need, filled from the source shape.
    TMasterContour& Contour();
    TMasterContour* ContourIfMade() const noexcept { return contour_.Get(); }

    // The shapes master above, else kShapeNoParentText.
    TMasterShapes& Parent() const;
    // Position in the parent's list, -1 when absent.
    int32_t Index() const;
    void SetIndex(int32_t index);
    void Delete();
    // A new stored shape: the style by its ID, the contour of the contour
    // master, else of the source shape, else empty.
    std::unique_ptr<TShape> BuildShape() const;
    bool DefinesGeometry() { return (Style().Flags & zestDefineGeometry) != 0; }
    // surface: one of the program's paint surfaces.
    void Paint(IUnknown* surface);

    // The live automation object, else a new one.
    ComPtr<IDispatch> GetIntf();

protected:
    ~TMasterShape() override;

private:
    ComPtr<TDbIntfs> registry_;
    const TShape* source_;
    ComPtr<TRefObject> stored_;
    std::string styleID_;
    ComPtr<TStyle> style_;
    ComPtr<TMasterContour> contour_;
};

class TMasterShapes : public TMapObjectShapesMaster {
public:
    // source: the stored object's shapes (nil for a new object), stored their owner.
    TMasterShapes(TMasterMapObject& object, const TShapeList* source, TMapObject* stored);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    int32_t Count() const;
    // Made on first need from the source.
    TRefObjectList& Shapes();
    TRefObjectList* ShapesIfMade() const noexcept { return shapes_.get(); }
    TMasterShape& Item(int32_t index);
    // -1 appends; an index outside 0 to the count raises the list's error.
    TMasterShape& Insert(int32_t index, const std::string& styleID);
    void Clear();
    // The map object's automation object, else kShapesNoMapObjectText.
    ComPtr<IDispatch> MapObject() const;

    ComPtr<IDispatch> GetIntf() override;
    void BuildShapeList(TShapeList& list) override;
    void ForEachGeometryContour(const std::function<void(const TMasterContour&)>& visit) override;

protected:
    ~TMasterShapes() override;

private:
    ComPtr<TDbIntfs> registry_;
    const TShapeList* source_;
    ComPtr<TMapObject> stored_;
    std::unique_ptr<TRefObjectList> shapes_;
};

class TKorvoShapes : public TKorvoMasterIntf, public IKorvoShapes {
public:
    explicit TKorvoShapes(TMasterShapes* master);

    KORVO_FORWARD_IDISPATCH(TKorvoMasterIntf)

    TMasterShapes& Shapes() const { return static_cast<TMasterShapes&>(*Master()); }
    ComPtr<IUnknown> NewEnum();

protected:
    ~TKorvoShapes() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TKorvoShape : public TKorvoMasterIntf, public IKorvoShape {
public:
    explicit TKorvoShape(TMasterShape* master);

    KORVO_FORWARD_IDISPATCH(TKorvoMasterIntf)

    TMasterShape& Shape() const { return static_cast<TMasterShape&>(*Master()); }

protected:
    ~TKorvoShape() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// The maker of the batch's shapes masters.
ComPtr<TMapObjectShapesMaster> MakeMasterShapes(TMasterMapObject& object, const TShapeList* source);
// IKorvoShapes and IKorvoShape of the "Korvo" library.
TApplicationTypes KorvoShapeTypes();

} // namespace korvo
