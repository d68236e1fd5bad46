#include <gtest/gtest.h>

#include <cstring>

#include "support/MessageOf.h"
#include "base/XLists.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexString;
using test::MessageOf;
using test::ToHex;

struct Point {
    double X, Y;
};
static_assert(sizeof(Point) == 16);

int32_t IntAt(const TRecArray& a, int32_t index) {
    int32_t v = 0;
    a.GetRec(index, &v);
    return v;
}

TEST(XLists, RecArrayCapacitySteps) {
    TRecArray a(sizeof(int32_t));
    EXPECT_EQ(a.Data(), nullptr);
    std::vector<int32_t> steps;
    for (int32_t i = 0; i < 100; ++i) {
        a.Add(&i);
        if (steps.empty() || steps.back() != a.Capacity()) steps.push_back(a.Capacity());
    }
    EXPECT_EQ(steps, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    EXPECT_EQ(IntAt(a, 99), 99);
    a.Clear();
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(XLists, RecArrayEditing) {
    TRecArray a(sizeof(int32_t));
    const int32_t values[] = {1, 2, 3};
    a.AddRecs(values, 3);
    EXPECT_EQ(a.Capacity(), 3); // exactly Count + N
    const int32_t more[] = {7, 8};
    a.InsertRecsFrom(1, more, 2);
    a.InsertRecsFrom(a.Count(), more, 1);
    const int32_t nine = 9;
    a.Insert(0, &nine);
    a.Add(a.GetPtr(0)); // a record of the array itself
    std::vector<int32_t> content;
    for (int32_t i = 0; i < a.Count(); ++i)
        content.push_back(IntAt(a, i));
    EXPECT_EQ(content, (std::vector<int32_t>{9, 1, 7, 8, 2, 3, 7, 9}));
    a.DeleteRecs(1, 3);
    a.Delete(a.Count() - 1);
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(IntAt(a, 1), 2);

    TRecArray copy(sizeof(int32_t));
    copy.Assign(a);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(IntAt(copy, 3), 7);
}

TEST(XLists, RecArrayErrorsLeaveItUnchanged) {
    TRecArray empty(8);
    EXPECT_EQ(MessageOf<ERecArray>([&] { empty.GetPtr(0); }),
              "Индекс массива 0 выходит за пределы [0, -1] (TRecArray.GetPtr)");

    TRecArray a(sizeof(int32_t));
    const int32_t values[] = {1, 2, 3, 4};
    a.AddRecs(values, 4);
    const int32_t x = 0;
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { a.InsertRecs(5, 1); }, "Индекс массива выходит за пределы (TRecArray.InsertRecs)"},
        {[&] { a.InsertRecs(-1, 1); }, "Индекс массива выходит за пределы (TRecArray.InsertRecs)"},
        {[&] { a.Insert(5, &x); }, "Индекс массива выходит за пределы (TRecArray.InsertRecs)"},
        {[&] { a.DeleteRecs(3, 2); }, "Индекс массива выходит за пределы (TRecArray.DeleteRecs)"},
        {[&] { a.DeleteRecs(-1, 1); }, "Индекс массива выходит за пределы (TRecArray.DeleteRecs)"},
        {[&] { a.GetPtr(4); }, "Индекс массива 4 выходит за пределы [0, 3] (TRecArray.GetPtr)"},
        {[&] { a.Assign(empty); }, "Не совпадает размер элемента (TRecArray.Assign)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf<ERecArray>(c.call), c.message);
        EXPECT_EQ(a.Count(), 4);
        EXPECT_EQ(a.Capacity(), 4);
        EXPECT_EQ(IntAt(a, 3), 4);
    }
    void* gap = a.InsertRecs(4, 1); // at Count appends
    EXPECT_EQ(gap, a.GetPtr(4));
    EXPECT_EQ(MessageOf<EArray>([] { CheckArrayIndex(2, 2); }), "Индекс массива 2 выходит за пределы [0, 1]");
}

// Items that log the hooks: "+a" added, "-a" removed, "~a" freed.
class LoggedList : public TXObjectList {
public:
    ~LoggedList() override { Clear(); }
    std::string log;

protected:
    void Added(TObject* item) override { Note('+', item); }
    void Removed(TObject* item) override { Note('-', item); }
    void FreeItem(TObject* item) override {
        Note('~', item);
        TXObjectList::FreeItem(item);
    }

private:
    void Note(char sign, TObject* item);
};

class Named : public TObject {
public:
    explicit Named(char n) : name(n) {}
    char name;
};

void LoggedList::Note(char sign, TObject* item) {
    log += sign;
    log += static_cast<Named*>(item)->name;
}

TEST(XLists, ObjectListHooks) {
    LoggedList list;
    list.Add(new Named('a'));
    list.Add(nullptr);
    list.Insert(0, new Named('b'));
    auto* c = new Named('c');
    list.Add(c);
    EXPECT_EQ(list.log, "+a+b+c");
    list.log.clear();

    EXPECT_EQ(list.Remove(c), 3);
    EXPECT_EQ(list.Remove(c), -1);
    std::unique_ptr<TObject> extracted(list.ExtractAt(0));
    EXPECT_EQ(static_cast<Named*>(extracted.get())->name, 'b');
    delete c;
    EXPECT_EQ(list.log, "-c-b");
    list.log.clear();

    list.Insert(0, new Named('d'));
    list.log.clear();
    list.Clear(); // d, a, nil: the last first
    EXPECT_EQ(list.log, "-a~a-d~d");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(XLists, UpdateBracketFiresOnce) {
    TWordList list;
    int changing = 0, changed = 0;
    list.SetOnChanging([&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        ++changing;
    });
    list.SetOnChange([&](TObject*) { ++changed; });
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add(1);
    list.Add(2);
    list.EndUpdate();
    EXPECT_EQ(changed, 0);
    list.EndUpdate();
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    list.Exchange(0, 1);
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);
}

int32_t CompareFirstInt(const void* a, const void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return (x > y) - (x < y);
}

// Records of two ints compared by the first: the second tells equal records apart.
struct Pair {
    int32_t key, tag;
};

std::string Tags(const TRecList& list) {
    std::string out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const auto* p = static_cast<const Pair*>(list.GetPtr(i));
        out += std::to_string(p->key) + static_cast<char>('a' + p->tag);
        out += ' ';
    }
    return out;
}

TEST(XLists, RecListFindAndAddWithDuplicates) {
    TRecList list(sizeof(Pair));
    list.SetCompare(CompareFirstInt);
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupAccept);
    for (Pair p : {Pair{5, 0}, Pair{3, 0}, Pair{3, 1}, Pair{1, 0}, Pair{3, 2}})
        list.Add(&p);
    // Accepted duplicates go before their equals.
    EXPECT_EQ(Tags(list), "1a 3c 3b 3a 5a ");

    const Pair three{3, 9}, four{4, 9};
    int32_t index = -1;
    EXPECT_TRUE(list.Find(&three, index));
    EXPECT_EQ(index, 1); // the first of the equal records
    EXPECT_FALSE(list.Find(&four, index));
    EXPECT_EQ(index, 4);

    // Ignore and error stop at the equal record the search meets first.
    TRecList two(sizeof(Pair));
    two.SetCompare(CompareFirstInt);
    for (Pair p : {Pair{3, 0}, Pair{3, 1}})
        two.Add(&p);
    two.SetSorted(true);
    EXPECT_TRUE(two.Find(&three, index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(two.Add(&three), 0);
    EXPECT_EQ(two.Count(), 2);
    two.SetDuplicates(TDuplicates::dupError);
    EXPECT_EQ(MessageOf<EArray>([&] { two.Add(&three); }), "Значение уже имеется в списке");
    EXPECT_EQ(Tags(two), "3a 3b ");
    EXPECT_EQ(two.Add(&four), 2);

    // Outside an update bracket Add fires each event twice.
    int changed = 0;
    two.SetOnChange([&](TObject*) { ++changed; });
    const Pair zero{0, 0};
    two.Add(&zero);
    EXPECT_EQ(changed, 2);
}

TEST(XLists, RecListEditingAndSorting) {
    TRecList list(sizeof(int32_t));
    for (int32_t v : {5, -1, 7, 0, 7, 3, 300, 2})
        list.Add(&v);
    EXPECT_EQ(list.Capacity(), 16);
    list.QuickSort(0, list.Count() - 1); // byte order: 0x00.., 0x02.., ..., 0xFF.. (-1)
    std::vector<int32_t> sorted;
    for (int32_t i = 0; i < list.Count(); ++i)
        sorted.push_back(*static_cast<const int32_t*>(list.GetPtr(i)));
    EXPECT_EQ(sorted, (std::vector<int32_t>{0, 2, 3, 5, 7, 7, 300, -1}));
    list.Delete(0);
    list.Exchange(0, 1);
    EXPECT_EQ(*static_cast<const int32_t*>(list.GetPtr(0)), 3);
    EXPECT_EQ(MessageOf<EArray>([&] { list.GetPtr(7); }), "Индекс массива 7 выходит за пределы [0, 6]");
    const int32_t v = 1;
    EXPECT_THROW(list.Insert(8, &v), EArray);
    list.Insert(7, &v);
    EXPECT_EQ(list.Count(), 8);

    TRecList copy(sizeof(int32_t));
    copy.Assign(&list);
    EXPECT_EQ(copy.Count(), 8);
    EXPECT_EQ(*static_cast<const int32_t*>(copy.GetPtr(7)), 1);
    TRecList other(8);
    EXPECT_THROW(other.Assign(&list), EConvertError);
    TWordList words;
    EXPECT_EQ(MessageOf<EConvertError>([&] { words.Assign(&list); }),
              "Cannot assign a TRecList to a TWordList");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Records which binary properties an object defines, writing the stored ones.
class RecordingFiler : public TFiler {
public:
    void DefineBinaryProperty(const std::string& name, TStreamProc, TStreamProc writeData,
                              bool hasData) override {
        names += name + (hasData ? "+" : "-");
        if (hasData) writeData(stream);
    }
    std::string names;
    TMemoryStream stream;
};

TEST(XLists, RecListStreamForm) {
    TRecList list(sizeof(Point));
    for (Point p : {Point{1, 2}, Point{3, 4}, Point{5, 6}})
        list.Add(&p);
    const std::string expected = HexString("03 00"
                                           "00000000 0000F03F 00000000 00000040"
                                           "00000000 00000840 00000000 00001040"
                                           "00000000 00001440 00000000 00001840");
    ASSERT_EQ(expected.size(), 50u);
    RecordingFiler filer;
    list.DefineProperties(filer);
    EXPECT_EQ(filer.names, "Items+");
    EXPECT_EQ(ToHex(filer.stream.View()), ToHex(expected));

    TMemoryStream in;
    in.WriteBuffer(expected);
    in.SetPosition(0);
    TRecList read(sizeof(Point));
    read.ReadItems(in);
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(static_cast<const Point*>(read.GetPtr(2))->Y, 6.0);

    TRecList empty(sizeof(Point));
    RecordingFiler none;
    empty.DefineProperties(none);
    EXPECT_EQ(none.names, "Items-");
    EXPECT_EQ(none.stream.Size(), 0);

    // Damaged counts are refused before anything is read or allocated.
    for (const char* bad : {"FF FF", "02 00 0000000000000000 0000000000000000", "01"}) {
        TMemoryStream s;
        s.WriteBuffer(HexString(bad));
        s.SetPosition(0);
        EXPECT_THROW(read.ReadItems(s), EReadError) << bad;
        EXPECT_EQ(read.Count(), 3);
    }
}

TEST(XLists, StreamedCountsDoNotWrap) {
    TRecList recs(1);
    for (int i = 0; i < 32768; ++i) {
        const uint8_t b = 0;
        recs.Add(&b);
    }
    TMemoryStream out;
    EXPECT_THROW(recs.WriteItems(out), EWriteError);
    EXPECT_EQ(out.Size(), 0);
    recs.Delete(0);
    recs.WriteItems(out);
    EXPECT_EQ(out.Size(), 2 + 32767);

    TWordList words;
    words.BeginUpdate();
    for (int i = 0; i < 65536; ++i)
        words.Add(static_cast<uint16_t>(i));
    words.EndUpdate();
    TMemoryStream wordsOut;
    EXPECT_THROW(words.WriteItems(wordsOut), EWriteError);
    EXPECT_EQ(wordsOut.Size(), 0);
}

TEST(XLists, WordListStreamFormAndSort) {
    const std::string bytes = HexString("03 00 0100 FFFF 3412");
    TMemoryStream in;
    in.WriteBuffer(bytes);
    in.SetPosition(0);
    TWordList list;
    list.ReadItems(in);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(1), 0xFFFF);
    EXPECT_EQ(list.GetItem(2), 0x1234);

    TMemoryStream out;
    list.WriteItems(out);
    EXPECT_EQ(ToHex(out.View()), ToHex(bytes));

    list.QuickSort(0, list.Count() - 1); // unsigned: 0xFFFF last
    EXPECT_EQ(list.GetItem(0), 1);
    EXPECT_EQ(list.GetItem(2), 0xFFFF);

    TWordList copy;
    copy.Assign(&list);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.GetItem(1), 0x1234);
    copy.Clear();
    EXPECT_EQ(copy.Capacity(), 3);
    EXPECT_EQ(MessageOf<EArray>([&] { copy.GetItem(0); }), "Индекс массива 0 выходит за пределы [0, -1]");

    TMemoryStream shortData;
    shortData.WriteBuffer(HexString("02 00 0100"));
    shortData.SetPosition(0);
    EXPECT_THROW(list.ReadItems(shortData), EReadError);
    EXPECT_EQ(list.Count(), 3);
}

} // namespace
} // namespace korvo
