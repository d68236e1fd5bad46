// Transformation data: an ordered, editable list of affine steps (translation,
// scaling, rotation, shear) that together describe one transformation. Applied
// to a TAffineTransform each step is appended in list order, so the first
// item acts on points first.
//
// Text forms: the stream form "<T(10 20)R(0.5)>" (ANSI characters, nothing
// before "<" or after ">") and the line form, one "T(10 20)" per line. Numbers
// are written with "." and read with "." or ",".
//
// The list owns its items and keeps each item's Owner pointing at itself while
// it holds it. Every change goes through Changed: the OnChange handler is
// called at once outside an update bracket, and once at the outermost
// EndUpdate for any number of changes inside one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/GeometAffine.h"
#include "platform/Lists.h"
#include "platform/Objects.h"

namespace korvo {

class TStream;
class TTransformData;

class TTransformItem : public TObject {
public:
    TTransformItem() = default;
    TTransformItem(const TTransformItem&) = delete;
    TTransformItem& operator=(const TTransformItem&) = delete;

    // The list that holds this item, or nil.
    TTransformData* Owner() const { return owner_; }

    virtual std::unique_ptr<TTransformItem> Clone() const = 0;
    // Appends this step to transform.
    virtual void ApplyTo(Geomet::TAffineTransform& transform) const = 0;
    // The description shown to users.
    virtual std::string GetCaption() const = 0;
    virtual std::string GetParamsText() const = 0;
    // Raises EConvertError for a text that is not the item's numbers; the
    // item is unchanged then.
    virtual void SetParamsText(std::string_view text) = 0;

protected:
    // Changed of the owning list, when there is one.
    void Changed();

private:
    friend class TTransformData;
    TTransformData* owner_ = nullptr;
};

// A step with two numbers X and Y.
class TTransformXYItem : public TTransformItem {
public:
    double X() const { return x_; }
    double Y() const { return y_; }
    void SetX(double value);
    void SetY(double value);
    // "%g %g" of X and Y.
    std::string GetParamsText() const override;
    // X before the first blank, Y after it; one notification per field.
    void SetParamsText(std::string_view text) override;

protected:
    TTransformXYItem(double x, double y) : x_(x), y_(y) {}
    double x_;
    double y_;
};

class TTransformTranslationItem : public TTransformXYItem {
public:
    TTransformTranslationItem() : TTransformXYItem(0, 0) {}
    std::unique_ptr<TTransformItem> Clone() const override;
    void ApplyTo(Geomet::TAffineTransform& transform) const override;
    std::string GetCaption() const override;
};

class TTransformScalingItem : public TTransformXYItem {
public:
    TTransformScalingItem() : TTransformXYItem(1, 1) {}
    std::unique_ptr<TTransformItem> Clone() const override;
    void ApplyTo(Geomet::TAffineTransform& transform) const override;
    std::string GetCaption() const override;
};

class TTransformShearItem : public TTransformXYItem {
public:
    TTransformShearItem() : TTransformXYItem(0, 0) {}
    std::unique_ptr<TTransformItem> Clone() const override;
    void ApplyTo(Geomet::TAffineTransform& transform) const override;
    std::string GetCaption() const override;
    // Sets both numbers, then notifies once.
    void SetParamsText(std::string_view text) override;
};

class TTransformRotationItem : public TTransformItem {
public:
    double Angle() const { return angle_; } // radians
    void SetAngle(double value);
    std::unique_ptr<TTransformItem> Clone() const override;
    void ApplyTo(Geomet::TAffineTransform& transform) const override;
    std::string GetCaption() const override;
    std::string GetParamsText() const override;
    void SetParamsText(std::string_view text) override;

private:
    double angle_ = 0;
};

// "T", "S", "R" or "Shear" by the item's class (a subclass counts as its
// base); EInternal "Ошибка конвертации" for any other class.
std::string ItemTypeToStr(const TTransformItem& item);
// A new item for an exact type word; EInternal "Ошибка конвертации" otherwise.
std::unique_ptr<TTransformItem> CreateTransformItemByType(std::string_view word);

class TTransformData : public TObject {
public:
    explicit TTransformData(TNotifyEvent onChange = {}) : onChange_(std::move(onChange)) {}
    // Frees the items without calling the handler.
    ~TTransformData() override = default;
    TTransformData(const TTransformData&) = delete;
    TTransformData& operator=(const TTransformData&) = delete;

    const TNotifyEvent& OnChange() const { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Index errors raise EListError "List index out of bounds (<index>)".
    TTransformItem* GetItem(int32_t index) const;
    int32_t IndexOf(const TTransformItem* item) const;
    // The list takes the (non-nil) item over; returns it.
    TTransformItem* Add(std::unique_ptr<TTransformItem> item);
    TTransformItem* Insert(int32_t index, std::unique_ptr<TTransformItem> item);
    // Frees the item at index.
    void Delete(int32_t index);
    // Hands the item back to the caller without freeing it (its Owner stays);
    // nil when the list does not hold it.
    std::unique_ptr<TTransformItem> Extract(TTransformItem* item);
    void Clear();
    // Replaces the items by copies of source's.
    void Assign(const TTransformData& source);
    void Exchange(int32_t i, int32_t j);
    void ApplyTo(Geomet::TAffineTransform& transform) const;

    // The stream form. A text that does not start with "<" raises Exception
    // "Ошибка при считывании трансформации. Ожидается \"<\"" and leaves the
    // list empty; a stream that ends early raises its read error and leaves
    // the items read so far.
    void LoadFromStream(TStream& s);
    void SaveToStream(TStream& s) const;
    // The line form; lines without "(" or ")" are skipped.
    void LoadFromStrings(const TStringList& list);
    void SaveToStrings(TStringList& list) const;

    void BeginUpdate();
    // Asserts a matching BeginUpdate.
    void EndUpdate();
    void Changed();

private:
    // Removes the item at a valid index and clears its Owner; the caller
    // then calls Changed.
    std::unique_ptr<TTransformItem> Take(int32_t index);
    void AddParsed(std::string_view word, std::string_view params);

    std::vector<std::unique_ptr<TTransformItem>> items_;
    TNotifyEvent onChange_;
    int32_t updateCount_ = 0;
    bool changePending_ = false;
};

} // namespace korvo
