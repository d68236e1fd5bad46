/*
 * Tests for a list of affine transform items: its text forms, its item types and its change
 * notifications. The stream form joins the items between angle brackets, and the line form puts
 * one item on each line. The helpers turn a list into plain strings and back, so most checks
 * compare text that shows type, order and values together. The notification test counts handler
 * calls, so each expected number depends on the steps before it and on the places where the
 * counter is reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/MessageOf.h"
#include "base/ZeSysUtils.h"
#include "geometry/GeometTestSupport.h"
#include "geometry/Transformer.h"
#include "platform/Streams.h"

namespace korvo {
namespace {

using Geomet::DPoint;
using Geomet::TAffineTransform;
using test::MessageOf;
using test::Near;

// A list that counts its handler calls.
struct Counted {
    int calls = 0;
    // The handler captures this and compares the sender with the address of data, so a Counted has
    // to stay where it was constructed.
    TTransformData data{[this](TObject* sender) {
        EXPECT_EQ(sender, &data);
        ++calls;
    }};
};

// The list takes ownership. The returned pointer is valid only while the item exists, and the cast
// relies on Add handing back the object it was given.
template <class T> T* AddItem(TTransformData& data) {
    return static_cast<T*>(data.Add(std::make_unique<T>()));
}

std::string StreamText(const TTransformData& data) {
    TMemoryStream s;
    data.SaveToStream(s);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

void LoadText(TTransformData& data, std::string_view text) {
    TMemoryStream s;
    s.WriteBuffer(text);
    // Writing leaves the position at the end of the text. Without the rewind, loading would find
    // nothing to read.
    s.SetPosition(0);
    data.LoadFromStream(s);
}

std::vector<std::string> Lines(const TTransformData& data) {
    TStringList list;
    // This entry shows that SaveToStrings replaces the old content. If it appended, every
    // comparison made through this helper would find an extra first line.
    list.Add("left over");
    data.SaveToStrings(list);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}

TEST(Transformer, StreamFormRoundTripAndApply) {
    TTransformData data;
    EXPECT_EQ(StreamText(data), "<>");
    auto* t = AddItem<TTransformTranslationItem>(data);
    t->SetX(10);
    t->SetY(20);
    AddItem<TTransformRotationItem>(data)->SetAngle(0.5);
    EXPECT_EQ(StreamText(data), "<T(10 20)R(0.5)>");

    TTransformData copy;
    LoadText(copy, StreamText(data));
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(Lines(copy), (std::vector<std::string>{"T(10 20)", "R(0.5)"}));
    EXPECT_EQ(copy.GetItem(0)->Owner(), &copy);

    TAffineTransform transform;
    copy.ApplyTo(transform);
    // Items apply in list order: the origin first moves to (10, 20) and is then turned by 0.5
    // radians, giving about (-0.81, 22.35). Rotating first would leave the origin in place and end
    // at (10, 20).
    EXPECT_TRUE(Near(transform.Apply({0, 0}), DPoint(10 * std::cos(0.5) - 20 * std::sin(0.5),
                                                     10 * std::sin(0.5) + 20 * std::cos(0.5))));

    // Written by hand: decimal commas, every type word, exponents.
    LoadText(copy, "<S(1,5 -2)Shear(0.25 1e-3)T(1E3 0)R(-1)>");
    // Loading replaces the two earlier items, and saving normalises the numbers: 1,5 becomes 1.5,
    // 1e-3 becomes 0.001 and 1E3 becomes 1000.
    EXPECT_EQ(Lines(copy),
              (std::vector<std::string>{"S(1.5 -2)", "Shear(0.25 0.001)", "T(1000 0)", "R(-1)"}));
    LoadText(copy, "<>");
    EXPECT_EQ(copy.Count(), 0);
}

TEST(Transformer, BadStreamTexts) {
    TTransformData data;
    // The list starts with an item so that the count of 0 below proves a point: a load that fails
    // on the first character has already dropped the old content.
    AddItem<TTransformScalingItem>(data);
    EXPECT_EQ(MessageOf<Exception>([&] { LoadText(data, "T(1 2)>"); }),
              "Ошибка при считывании трансформации. Ожидается \"<\"");
    EXPECT_EQ(data.Count(), 0);

    const std::string unknownWord = "Внутренняя ошибка: Ошибка конвертации (CreateTransformItemByType)";
    // Type words are case-sensitive, so a small t is unknown.
    EXPECT_EQ(MessageOf<EInternal>([&] { LoadText(data, "<t(1 2)>"); }), unknownWord);
    EXPECT_EQ(MessageOf<EInternal>([&] { LoadText(data, "<Rotate(1)>"); }), unknownWord);
    EXPECT_EQ(MessageOf<EInternal>([&] { LoadText(data, "<" + std::string(100, 'S')); }), unknownWord);
    EXPECT_THROW(LoadText(data, "<T(12)>"), EConvertError);
    EXPECT_THROW(LoadText(data, "<T(1 x)>"), EConvertError);
    // A long run of blanks with no closing bracket ends as a conversion error, while the short
    // unfinished item below is a read error.
    EXPECT_THROW(LoadText(data, "<R(" + std::string(5000, ' ')), EConvertError);

    EXPECT_THROW(LoadText(data, "<T(1 2)R(0.5"), EReadError);
    EXPECT_EQ(data.Count(), 1); // what was read stays
    EXPECT_THROW(LoadText(data, ""), EReadError);
}

TEST(Transformer, LineForm) {
    TTransformData data;
    TStringList list;
    for (const char* line :
         {"Смещение: по X = 1.00; по Y = 2.00", "T(1 2)", "R(0,25", "S(2 3)", "Shear(1 2)"})
        list.Add(line);
    // Five lines go in and three items come out. The caption text has no brackets and "R(0,25" has
    // no closing one, and such lines are skipped without an error.
    data.LoadFromStrings(list);
    EXPECT_EQ(Lines(data), (std::vector<std::string>{"T(1 2)", "S(2 3)", "Shear(1 2)"}));

    TStringList bad;
    bad.Add("X)T(1 2");
    EXPECT_THROW(data.LoadFromStrings(bad), EInternal); // ")" before "(" is part of the type word
}

TEST(Transformer, ItemsStartValuesCaptionsAndTypes) {
    // Each type starts with values that change nothing, which means factors of 1 for scaling and 0
    // for the others.
    const TTransformScalingItem scaling;
    EXPECT_EQ(scaling.X(), 1);
    EXPECT_EQ(scaling.Y(), 1);
    EXPECT_EQ(TTransformTranslationItem().X(), 0);
    EXPECT_EQ(TTransformShearItem().Y(), 0);
    EXPECT_EQ(TTransformRotationItem().Angle(), 0);

    // Captions are shown to users: they follow the user's number forms.
    const TFormatSettings saved = UserFormatSettings();
    TFormatSettings russian = saved;
    russian.DecimalSeparator = ',';
    SetUserFormatSettings(russian);
    TTransformTranslationItem t;
    t.SetParamsText("10 -2.5");
    EXPECT_EQ(t.GetCaption(), "Смещение: по X = 10,00; по Y = -2,50");
    SetUserFormatSettings(InvariantFormatSettings());
    EXPECT_EQ(scaling.GetCaption(), "Увел./Сжатие: по X = 1.00; по Y = 1.00");
    EXPECT_EQ(TTransformShearItem().GetCaption(), "Сдвиг: по X = 0.00; по Y = 0.00");
    TTransformRotationItem r;
    r.SetParamsText("0,7853981633974483");
    // The angle is held in radians and shown in degrees: 0.7853981633974483 is pi/4, so 45. The
    // parameter text accepts a decimal comma.
    EXPECT_EQ(r.GetCaption(), "Поворот: Угол = 45°");
    // These settings are shared beyond this test, so they are put back. A failed EXPECT still
    // reaches this line, but an ASSERT placed above it would return early.
    SetUserFormatSettings(saved);

    TTransformShearItem shear;
    // The 3 is valid, yet X stays 0, so both numbers must be converted before either is stored.
    EXPECT_THROW(shear.SetParamsText("3 x"), EConvertError);
    EXPECT_EQ(shear.X(), 0); // nothing half set

    const auto copy = t.Clone();
    EXPECT_EQ(copy->GetParamsText(), "10 -2.5");
    EXPECT_EQ(copy->Owner(), nullptr);

    // Derived types must get the word of the item type they extend, so an exact type comparison
    // would not be enough.
    struct TMoveItem : TTransformTranslationItem {};
    struct TOtherItem : TTransformRotationItem {
        std::unique_ptr<TTransformItem> Clone() const override { return std::make_unique<TOtherItem>(); }
    };
    const struct {
        std::unique_ptr<TTransformItem> item;
        const char* word;
    } types[] = {{std::make_unique<TMoveItem>(), "T"},
                 {std::make_unique<TTransformScalingItem>(), "S"},
                 {std::make_unique<TOtherItem>(), "R"},
                 {std::make_unique<TTransformShearItem>(), "Shear"}};
    for (const auto& c : types) {
        EXPECT_EQ(ItemTypeToStr(*c.item), c.word);
        EXPECT_EQ(ItemTypeToStr(*CreateTransformItemByType(c.word)), c.word);
    }

    struct TForeignItem : TTransformItem {
        std::unique_ptr<TTransformItem> Clone() const override { return nullptr; }
        void ApplyTo(Geomet::TAffineTransform&) const override {}
        std::string GetCaption() const override { return {}; }
        std::string GetParamsText() const override { return {}; }
        void SetParamsText(std::string_view) override {}
    };
    TTransformData data;
    // The list accepts an item that has no type word; the error comes only on saving.
    data.Add(std::make_unique<TForeignItem>());
    EXPECT_EQ(MessageOf<EInternal>([&] { StreamText(data); }),
              "Внутренняя ошибка: Ошибка конвертации (TransformItemTypeToString)");
}

TEST(Transformer, ChangesReachTheHandler) {
    Counted c;
    c.data.Clear();
    EXPECT_EQ(c.calls, 0);

    auto* t = AddItem<TTransformTranslationItem>(c.data);
    auto* s = AddItem<TTransformShearItem>(c.data);
    EXPECT_EQ(c.calls, 2);
    t->SetParamsText("1 2");
    EXPECT_EQ(c.calls, 4); // one per field
    s->SetParamsText("1 2");
    EXPECT_EQ(c.calls, 5); // both fields at once
    c.data.Exchange(1, 1);
    EXPECT_EQ(c.calls, 5);
    c.data.Exchange(0, 1);
    EXPECT_EQ(c.data.GetItem(0), s);
    EXPECT_EQ(c.calls, 6);
    EXPECT_THROW(c.data.Exchange(0, 2), EListError);

    c.calls = 0;
    c.data.BeginUpdate();
    t->SetX(5);
    s->SetY(6);
    c.data.BeginUpdate();
    // The list owned t and s, so neither pointer may be used after this.
    c.data.Clear(); // a nested bracket keeps the changes before it
    c.data.EndUpdate();
    EXPECT_EQ(c.calls, 0);
    // Only the outermost EndUpdate notifies, with one call for two setters and a Clear.
    c.data.EndUpdate();
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.data.Count(), 0);
    EXPECT_THROW(c.data.EndUpdate(), EAssertionFailed);

    c.calls = 0;
    AddItem<TTransformRotationItem>(c.data);
    AddItem<TTransformRotationItem>(c.data);
    c.calls = 0;
    c.data.Clear();
    EXPECT_EQ(c.calls, 1);

    TTransformData source;
    AddItem<TTransformScalingItem>(source)->SetX(3);
    AddItem<TTransformRotationItem>(source)->SetAngle(1);
    c.calls = 0;
    c.data.Assign(source);
    EXPECT_EQ(c.calls, 1);
    ASSERT_EQ(c.data.Count(), 2);
    // Assign makes copies owned by the target, so the source keeps its own items.
    EXPECT_NE(c.data.GetItem(0), source.GetItem(0));
    EXPECT_EQ(c.data.GetItem(0)->Owner(), &c.data);
    EXPECT_EQ(Lines(c.data), (std::vector<std::string>{"S(3 1)", "R(1)"}));

    c.calls = 0;
    LoadText(c.data, "<T(1 2)S(3 4)>");
    EXPECT_EQ(c.calls, 1);

    c.calls = 0;
    std::unique_ptr<TTransformItem> taken = c.data.Extract(c.data.GetItem(0));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(taken->Owner(), nullptr);
    static_cast<TTransformTranslationItem&>(*taken).SetX(9); // no longer reports to the list
    EXPECT_EQ(c.calls, 1);
    // An item that is not in the list gives null and no notification; the count of 2 after Delete
    // confirms it.
    EXPECT_EQ(c.data.Extract(taken.get()), nullptr);
    c.data.Delete(0);
    EXPECT_EQ(c.calls, 2);
    EXPECT_THROW(c.data.Delete(0), EListError);
}

} // namespace
} // namespace korvo
