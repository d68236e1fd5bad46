// The program's contour, shape-list and style objects of the add-on
// interface, and the shape-list conversions. All three count their own
// references; every method answers a failure by the error convention under
// its object's source text.
//
// The contour holds a program contour and a read position (the command last
// given by GetFirst or GetNext). A shape list's items share the contours they
// were given. The style object holds only the style's identifier and finds
// the style anew, in the host's database, for every method but GetID; each
// painter change stores the style at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Q7AddonD.h"
#include "geometry/Complex.h"

namespace korvo {

class TShapeList;
class TStoredObjectProvider;
class TStyle;

inline constexpr const char* ContourSourceText = "Korvo - Контур";
inline constexpr const char* ShapeListSourceText = "Korvo - Список фигур";
inline constexpr const char* StyleSourceText = "Korvo - Стиль отображения";

class IQ7ContourImp final : public TInterface, public IQ7Contour {
public:
    // An empty contour.
    IQ7ContourImp();
    // A copy of source.
    explicit IQ7ContourImp(const ContoursAndComplex::TContour& source);

    KORVO_FORWARD_IUNKNOWN(TInterface)

    ContoursAndComplex::TContour& Contour() noexcept { return contour_; }
    int32_t ReadPosition() const noexcept { return readPosition_; }

    HRESULT Clear() override;
    // Kind 0 and position 0 first; an empty contour answers S_FALSE.
    HRESULT GetFirst(TQ7ContourCommand* command) override;
    // Kind 0 first; the position moves on, and S_FALSE once it is past the
    // last command (it never wraps).
    HRESULT GetNext(TQ7ContourCommand* command) override;
    HRESULT Add(const TQ7ContourCommand& command) override;
    HRESULT Insert(int32_t index, const TQ7ContourCommand& command) override;
    HRESULT SetItem(int32_t index, const TQ7ContourCommand& command) override;
    HRESULT Delete(int32_t index) override;
    // Kind 0 on a failure.
    HRESULT GetItem(int32_t index, TQ7ContourCommand* command) override;
    HRESULT GetCount(int32_t* count) override;
    HRESULT Clone(IQ7Contour** contour) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    ContoursAndComplex::TContour contour_;
    int32_t readPosition_ = 0;
};

class IQ7ShapeListImp final : public TInterface, public IQ7ShapeList {
public:
    // One shape: a shared contour, never nil, and a style identifier.
    struct TShapeItem {
        ComPtr<IQ7Contour> Contour;
        TQ7ID StyleID;
    };

    KORVO_FORWARD_IUNKNOWN(TInterface)

    const std::vector<TShapeItem>& Items() const noexcept { return items_; }
    // Clear, then per shape a new contour holding a copy of its contour and
    // the ID of its style.
    void Fill(const TShapeList& shapes);

    HRESULT Clear() override;
    // A nil contour fails with "Неправильный параметр: не определен контур";
    // the style ID is cut to 15 characters.
    HRESULT Add(IQ7Contour* contour, const TQ7Text& styleID) override;
    // index 0 .. count.
    HRESULT Insert(int32_t index, IQ7Contour* contour, const TQ7Text& styleID) override;
    HRESULT Delete(int32_t index) override;
    HRESULT GetCount(int32_t* count) override;
    // The item's own contour, not a copy.
    HRESULT GetContour(int32_t index, IQ7Contour** contour) override;
    HRESULT GetStyleID(int32_t index, TQ7ID* styleID) override;
    HRESULT SetStyleID(int32_t index, const TQ7Text& styleID) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CheckIndex(int32_t index, size_t limit) const;
    void InsertItem(int32_t index, IQ7Contour* contour, const TQ7Text& styleID);

    std::vector<TShapeItem> items_;
};

class IQ7StyleImp final : public TInterface, public IQ7Style {
public:
    // Keeps the first 12 characters of styleID; nothing is looked up.
    explicit IQ7StyleImp(std::string_view styleID);

    KORVO_FORWARD_IUNKNOWN(TInterface)

    const std::string& StyleID() const noexcept { return styleID_; }

    HRESULT GetID(TQ7ID* id) override;
    HRESULT GetLayerIDs(IQ7IDsList** list) override;
    HRESULT GetInfo(TQ7StyleInfo* info) override;
    HRESULT GetPainterCount(int32_t* count) override;
    HRESULT GetPainter(int32_t index, TQ7PainterInfo* info) override;
    // A negative index appends; an index beyond the count fails and stores nothing.
    HRESULT InsertPainter(int32_t index, const TQ7PainterInfo& info) override;
    // The old painter goes before the new one comes: an index equal to the
    // count fails and changes nothing.
    HRESULT ReplacePainter(int32_t index, const TQ7PainterInfo& info) override;
    HRESULT DeletePainter(int32_t index) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The style in the host's database.
    TStyle& FindStyle() const;

    std::string styleID_;
};

// A new shape list with one entry per shape (ShapeListFill).
ComPtr<IQ7ShapeList> ShapeListToAddon(const TShapeList& shapes);
// A new shape list over styles with one shape per entry: its contour read
// through the interface, its style looked up by ID (FindStoredObject).
std::unique_ptr<TShapeList> ShapeListFromAddon(IQ7ShapeList* shapes, TStoredObjectProvider& styles);

} // namespace korvo
