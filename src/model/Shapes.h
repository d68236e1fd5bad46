// Shapes: what a map object is drawn with. A shape is one command-list
// contour and the style that paints it; a shape list is the drawing order of
// an object's shapes. Both read and write the shape stream that the sector
// geometry block (MapObjects.h) and other writers embed:
//
//   Int16 count, then per shape: [Int16 format word, only below stream
//   version 265] contour, style ID (length byte and 12 characters).
//
// Styles are resolved by identifier through the style provider (kind 7); an
// identifier the provider does not know reads as no style. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geometry/Complex.h"
#include "model/StoredObjects.h"
#include "model/Styles.h"

namespace korvo {

class TSemAccess;
class TSharedMemoryStream;
class TStream;
struct TPaintParams;
struct TPainterHit;

// The greatest count a 16-bit count field of the stored forms holds.
inline constexpr int32_t kMaxShapeStreamCount = 32767;

// An identifier as 13 bytes: its length byte and 12 characters, zeros after the text.
std::string ReadShapeStreamID(TStream& stream);
std::string ReadShapeStreamID(TSharedMemoryStream& stream);
void WriteShapeStreamID(TStream& stream, std::string_view id);

// Raises "<context>: слишком много элементов (<count>)" as a range error when
// count does not fit a 16-bit count field.
void CheckShapeStreamCount(int64_t count, std::string_view context);

// The last style a block's shapes named, looked up once for the shapes
// after it that name it too. Good for the reading of one block only: the
// styles do not change meanwhile.
struct TShapeStyleMemo {
    std::string ID;
    TStyle* Style = nullptr;
    bool Known = false;
};

class TShape {
public:
    explicit TShape(TStoredObjectProvider* styleProvider);
    // A copy of the contour, the same style and style provider.
    explicit TShape(const TShape& source);
    TShape& operator=(const TShape&) = delete;

    TStoredObjectProvider* StyleProvider() const noexcept { return styleProvider_; }
    ContoursAndComplex::TContour& Contour() noexcept { return contour_; }
    const ContoursAndComplex::TContour& Contour() const noexcept { return contour_; }

    TStyle* Style() const noexcept { return style_.Get(); }
    void SetStyle(TStyle* style);
    // The empty text without a style.
    std::string GetStyleID() const;
    // Empty clears; an unknown ID raises the provider's "not found" error.
    void SetStyleID(std::string_view id);
    // A style with the geometry flag: the shape counts toward area and perimeter.
    bool DefinesGeometry() const noexcept { return style_ && (style_->Flags & zestDefineGeometry) != 0; }

    // The very same style object and equal contours.
    bool IsEqual(const TShape& other) const;
    // Raises "<context>: не установлен стиль" without a style.
    void CheckStyle(std::string_view context) const;

    void LoadFromStream(TStream& stream, TShapeStyleMemo* memo = nullptr);
    // The same from a block in memory: the contour stays a share of it.
    void LoadFromStream(TSharedMemoryStream& stream, TShapeStyleMemo* memo = nullptr);
    void SaveToStream(TStream& stream) const;

    // Through the style, which must be set (CheckStyle).
    bool GetBounds(TPaintParams& params, Geomet::TDRect& rect, TSemAccess* semAccess) const;
    bool HitTest(const TPoint& point, TPaintParams& params, TSemAccess* semAccess, intptr_t tag) const;
    // True when best was replaced by a nearer painter of the style.
    bool HitTestPainters(TSemAccess* semAccess, const TPoint& point, TPainterHit& best, TPaintParams& params,
                         intptr_t tag = 0) const;

private:
    template <class Stream> void Load(Stream& stream, TShapeStyleMemo* memo);

    TStoredObjectProvider* styleProvider_; // not owned
    ContoursAndComplex::TContour contour_;
    ComPtr<TStyle> style_;
};

// Shapes in order: none, one held in place (as almost every map object has),
// or, from two on, a vector of them.
class TShapeSlots {
public:
    using TItems = std::span<const std::unique_ptr<TShape>>;

    size_t Size() const noexcept { return Items().size(); }
    TItems Items() const noexcept;
    // 0 <= index <= Size().
    void Insert(size_t index, std::unique_ptr<TShape> shape);
    // 0 <= index < Size(); the shape leaves the slots.
    std::unique_ptr<TShape> Take(size_t index);
    void Clear() noexcept { slots_ = std::monostate(); }

private:
    using TMany = std::vector<std::unique_ptr<TShape>>;
    std::variant<std::monostate, std::unique_ptr<TShape>, std::unique_ptr<TMany>> slots_;
};

class TShapeList {
public:
    explicit TShapeList(TStoredObjectProvider* styleProvider);
    explicit TShapeList(const TShapeList& source);
    TShapeList& operator=(const TShapeList&) = delete;

    TStoredObjectProvider* StyleProvider() const noexcept { return styleProvider_; }
    int32_t GetCount() const noexcept { return static_cast<int32_t>(items_.Size()); }
    // 0 <= index < GetCount(), else a range error.
    TShape* GetShape(int32_t index) const;
    // The list takes the shape.
    void Add(std::unique_ptr<TShape> shape);
    void Insert(int32_t index, std::unique_ptr<TShape> shape);
    void Delete(int32_t index);
    // The shape leaves without being freed; nil for a shape not in the list.
    std::unique_ptr<TShape> Extract(TShape* shape);
    void Clear() { items_.Clear(); }

    void Assign(const TShapeList& source);
    bool IsEqual(const TShapeList& other) const;

    // Objects read before a failure stay in the list.
    void LoadFromStream(TStream& stream, TShapeStyleMemo* memo = nullptr);
    void LoadFromStream(TSharedMemoryStream& stream, TShapeStyleMemo* memo = nullptr);
    // More than 32767 shapes raise before anything is written.
    void SaveToStream(TStream& stream) const;
    // The union of the shapes' bounds; false, rect untouched, when none has bounds.
    bool GetBounds(TPaintParams& params, Geomet::TDRect& rect, TSemAccess* semAccess) const;

private:
    void CheckIndex(int32_t index, int32_t limit) const;
    template <class Stream> void Load(Stream& stream, TShapeStyleMemo* memo);

    TStoredObjectProvider* styleProvider_; // not owned
    TShapeSlots items_;
};

} // namespace korvo
