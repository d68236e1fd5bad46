/*
 * Pins the behaviour of TList, TStringList and the update helpers by running table rows or short
 * sequences and comparing a compact text picture of the result. RecordingList and HookedList
 * override the virtual hooks and log each call, which makes the order of notifications part of the
 * contract. Many sequences share one list, so a row or statement starts from what the previous one
 * left and cannot be moved alone. Error cases compare the message text, and several also check
 * that the failed call left the list as it was.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Streams.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Items are the addresses of the letters of kItems; the log spells the
// notifications: "+a" added, "-a" deleted, "xa" extracted.
constexpr char kItems[] = "abcdef";
// The letter must lie between 'a' and 'f': 'c' gives kItems + 2. The const is cast away because
// the list takes void*, and Name only reads through the pointer.
void* Item(char c) {
    return const_cast<char*>(kItems + (c - 'a'));
}
// A null item shows as '0', so "a0" is a list of two items and not of one.
char Name(void* p) {
    return p ? *static_cast<char*>(p) : '0';
}

class RecordingList : public TList {
public:
    // Clear has to run here: once this destructor is done, virtual calls reach the base Notify and
    // the last deletions would go unlogged.
    ~RecordingList() override { Clear(); }
    std::string log;

protected:
    void Notify(void* ptr, TListNotification action) override {
        // The signs stand in the order of the enum values, 0 added, 1 extracted, 2 deleted,
        // because the action is used as the index. A reordered enum would falsify each expected
        // log.
        static constexpr char kSigns[] = {'+', 'x', '-'};
        if (!log.empty()) log += ' ';
        log += kSigns[static_cast<int>(action)];
        log += Name(ptr);
    }
};

std::string Content(const TList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i)
        out += Name(list.Get(i));
    return out;
}

TEST(List, NotificationSequence) {
    RecordingList list;
    // Rows build on each other. Nulls take a place but are never reported, so putting 'c' over a
    // null logs just "+c", while replacing 'b' by 'a' logs "-b +a" and putting the same pointer
    // again logs nothing. Extract reports "xa" instead of a deletion, and answers null for an item
    // that is not there. Shrinking "ab0c00" to two items logs "-c" alone, and Clear goes from the
    // last item to the first: "-b -a".
    const struct {
        std::function<void()> step;
        const char* content;
        const char* log;
    } steps[] = {
        {[&] { list.Add(Item('a')); }, "a", "+a"},
        {[&] { list.Add(nullptr); }, "a0", ""},
        {[&] { list.Insert(0, Item('b')); }, "ba0", "+b"},
        {[&] { list.Put(2, Item('c')); }, "bac", "+c"},
        {[&] { list.Put(0, Item('a')); }, "aac", "-b +a"},
        {[&] { list.Put(0, Item('a')); }, "aac", ""},
        {[&] { EXPECT_EQ(list.Extract(Item('a')), Item('a')); }, "ac", "xa"},
        {[&] { EXPECT_EQ(list.Extract(Item('f')), nullptr); }, "ac", ""},
        {[&] { list.Delete(1); }, "a", "-c"},
        {[&] { EXPECT_EQ(list.Remove(Item('a')), 0); }, "", "-a"},
        {[&] { list.Add(Item('a')), list.Add(Item('b')), list.Add(nullptr), list.Add(Item('c')); }, "ab0c",
         "+a +b +c"},
        {[&] { list.SetCount(6); }, "ab0c00", ""},
        {[&] { list.SetCount(2); }, "ab", "-c"},
        {[&] { list.Clear(); }, "", "-b -a"},
        {[&] { list.Add(Item('d')), list.Add(Item('e')); }, "de", "+d +e"},
    };
    for (const auto& s : steps) {
        // Without this each row would also see the notifications of the rows before it.
        list.log.clear();
        s.step();
        EXPECT_EQ(Content(list), s.content);
        EXPECT_EQ(list.log, s.log) << s.content;
    }
    list.log.clear();
    RecordingList copy;
    copy.Add(Item('f'));
    // Assign empties the target before it copies, hence "-f" before "+d +e"; the additions are
    // reported on the target.
    copy.Assign(list);
    EXPECT_EQ(copy.log, "+f -f +d +e");
    EXPECT_EQ(Content(copy), "de");
}

TEST(List, UnnotifiedAddsAndForgottenItemsReportNothing) {
    RecordingList list;
    list.Add(Item('a'));
    list.log.clear();
    list.AddUnnotified(Item('b'));
    list.AddUnnotified(nullptr);
    list.AddUnnotified(Item('c'));
    EXPECT_EQ(Content(list), "ab0c");
    // Four items are held here, so keeping 5 is refused. ForgetItems(2) keeps the first two and
    // the call without an argument keeps none; neither notifies, and the capacity stays as it was.
    const int room = list.Capacity();
    EXPECT_EQ(test::MessageOf<EListError>([&] { list.ForgetItems(5); }), "List index out of bounds (5)");
    list.ForgetItems(2);
    EXPECT_EQ(Content(list), "ab");
    list.ForgetItems();
    EXPECT_EQ(Content(list), "");
    EXPECT_EQ(list.Capacity(), room);
    EXPECT_EQ(list.log, "");
}

TEST(List, DestructionOfADescendantReportsDeleted) {
    std::string log;
    {
        // The log dies with the list, so the destructor copies it out after its own Clear. The
        // inner block ends the list's life before the copy is checked; the Clear in the base
        // destructor then finds nothing left to report.
        struct Logged : RecordingList {
            std::string* out;
            ~Logged() override {
                Clear();
                *out = log;
            }
        } list;
        list.out = &log;
        list.Add(Item('a'));
        list.Add(Item('b'));
        list.log.clear();
    }
    EXPECT_EQ(log, "-b -a");
}

TEST(List, IndexErrors) {
    TList list;
    list.Add(Item('a'));
    // The list holds one item, so 0 is the sole valid index. Exchange and Move check the second
    // index too, First on an empty list complains about 0 and Last about -1, that is Count - 1. A
    // capacity below the count is refused, not used to cut items.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { list.Get(1); }, "List index out of bounds (1)"},
        {[&] { list.Put(-1, nullptr); }, "List index out of bounds (-1)"},
        {[&] { list.Insert(2, nullptr); }, "List index out of bounds (2)"},
        {[&] { list.Delete(1); }, "List index out of bounds (1)"},
        {[&] { list.Exchange(0, 3); }, "List index out of bounds (3)"},
        {[&] { list.Move(0, 1); }, "List index out of bounds (1)"},
        {[&] { TList().First(); }, "List index out of bounds (0)"},
        {[&] { TList().Last(); }, "List index out of bounds (-1)"},
        {[&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
        {[&] { list.SetCapacity(0); }, "List capacity out of bounds (0)"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached when the call did not raise; the message tells which row it was.
            ADD_FAILURE() << c.message;
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // None of the refused calls changed the list.
    EXPECT_EQ(Content(list), "a");
}

TEST(List, Reordering) {
    TList list;
    for (char c : std::string("dbeac"))
        list.Add(Item(c));
    list.Exchange(0, 4);
    EXPECT_EQ(Content(list), "cbead");
    // The target index counts after the item is taken out: "cbead" without 'c' is "bead", and 'c'
    // put at 3 gives "beacd". Likewise Move(4, 1) takes 'd' out of "beacd" and leaves "bdeac".
    list.Move(0, 3);
    EXPECT_EQ(Content(list), "beacd");
    list.Move(4, 1);
    EXPECT_EQ(Content(list), "bdeac");
    // The comparison answers a negative number when x goes first, as 'a' - 'b' does.
    list.Sort([](void* x, void* y) { return Name(x) - Name(y); });
    EXPECT_EQ(Content(list), "abcde");
    list.Put(1, nullptr);
    list.Put(3, nullptr);
    // "a0c0e" closes up to "ace": nulls go and the rest keeps its order.
    list.Pack();
    EXPECT_EQ(Content(list), "ace");
    EXPECT_EQ(list.IndexOf(Item('e')), 2);
    EXPECT_EQ(list.IndexOf(Item('b')), -1);
    EXPECT_EQ(Name(list.First()), 'a');
    EXPECT_EQ(Name(list.Last()), 'e');
    list.SetCapacity(100);
    EXPECT_GE(list.Capacity(), 100);
    // Exactly the count is the smallest capacity allowed, so the items survive.
    list.SetCapacity(3);
    EXPECT_EQ(Content(list), "ace");
}

// Joins the lines with bars. An empty list and a list with one empty line both give "", so tests
// that must tell them apart check Count as well.
std::string Lines(const TStringList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i)
        out += (i ? "|" : "") + list.Strings(i);
    return out;
}

// Goes through Add, so a sorted list places each line itself and applies its rule for duplicates.
TStringList& Fill(TStringList& list, std::initializer_list<const char*> lines) {
    for (const char* line : lines)
        list.Add(line);
    return list;
}

TEST(StringList, SortedWithDuplicates) {
    // "B" meets "b" in a|b|c, and they count as equal since case is ignored by default. Ignoring
    // answers index 1 of the line already there, accepting inserts before it, also at 1, and the
    // error row raises and leaves three lines.
    const struct {
        TDuplicates duplicates;
        const char* lines;
        int addedIndex;
    } cases[] = {
        {TDuplicates::dupIgnore, "a|b|c", 1},
        {TDuplicates::dupAccept, "a|B|b|c", 1},
        {TDuplicates::dupError, "a|b|c", -1},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.duplicates);
        Fill(list, {"b", "c", "a"});
        if (c.duplicates == TDuplicates::dupError) {
            EXPECT_EQ(test::MessageOf<EStringListError>([&] { list.Add("B"); }),
                      "String list does not allow duplicates");
        } else {
            EXPECT_EQ(list.Add("B"), c.addedIndex);
        }
        EXPECT_EQ(Lines(list), c.lines);
    }

    TStringList list;
    list.SetSorted(true);
    Fill(list, {"b"});
    // A sorted list decides the positions itself, so calls that name a position are refused and
    // the line stays.
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { list.Insert(0, "a"); }, [&] { list.Put(0, "a"); }, [&] { list.Move(0, 1); }}) {
        EXPECT_EQ(test::MessageOf<EStringListError>(call), "Operation not allowed on sorted list");
    }
    EXPECT_EQ(Lines(list), "b");
}

TEST(StringList, SortsByTheCodePageCollation) {
    TStringList list;
    list.SetDuplicates(TDuplicates::dupAccept);
    Fill(list, {"Ж", "ё", "е", "Я", "а", "Z", "1", "Е", "ёлка", "ЁЛКА"});
    // Switching sorting on sorts the lines already present. The order is not that of the code
    // points, where "ё" would come after "я": here it follows "е", and digits and Latin letters
    // come before Cyrillic.
    list.SetSorted(true);
    EXPECT_EQ(Lines(list), "1|Z|а|е|Е|ё|ёлка|ЁЛКА|Ж|Я");

    // Turning case sensitivity on re-sorts at once (lower case first) and Find follows.
    list.SetCaseSensitive(true);
    EXPECT_EQ(Lines(list), "1|Z|а|е|Е|ё|ёлка|ЁЛКА|Ж|Я");
    TStringList mixed;
    mixed.SetSorted(true);
    mixed.SetDuplicates(TDuplicates::dupAccept);
    Fill(mixed, {"a", "A", "b", "B"}); // an equal line goes before its equals
    EXPECT_EQ(Lines(mixed), "A|a|B|b");
    mixed.SetCaseSensitive(true);
    EXPECT_EQ(Lines(mixed), "a|A|b|B");
    // Among a|A|b|B the exact "B" is at 3; a search that still ignored case would stop at 2.
    int index = -1;
    EXPECT_TRUE(mixed.Find("B", index));
    EXPECT_EQ(index, 3);
}

TEST(StringList, FindGivesFirstMatchOrInsertionPoint) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupAccept);
    // The additions end up as a|B|b|b|d. Three lines equal "B" and the first of them is answered,
    // 1; "c" is absent and would go in before "d" at 4, and "e" at the end, 5.
    Fill(list, {"d", "b", "a", "b", "B"});
    const struct {
        const char* s;
        bool found;
        int index;
    } cases[] = {{"B", true, 1}, {"a", true, 0}, {"c", false, 4}, {"e", false, 5}, {"", false, 0}};
    for (const auto& c : cases) {
        // Starting from -1 shows that Find sets the index even when it answers false.
        int index = -1;
        EXPECT_EQ(list.Find(c.s, index), c.found) << c.s;
        EXPECT_EQ(index, c.index) << c.s;
    }
    EXPECT_EQ(list.IndexOf("D"), 4);
    EXPECT_EQ(list.IndexOf("x"), -1);
}

TEST(StringList, NameValue) {
    TStringList list;
    // The first separator splits a line, so "b==2" has the name "b" and the value "=2". "plain"
    // has none and therefore no name; a bad index gives an empty value here instead of raising.
    Fill(list, {"a=1", "Имя=Иван", "plain", "b==2"});
    EXPECT_EQ(list.Names(0), "a");
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.Values("имя"), "Иван");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.ValueFromIndex(2), "");
    EXPECT_EQ(list.ValueFromIndex(3), "=2");
    EXPECT_EQ(list.ValueFromIndex(-1), "");
    EXPECT_EQ(list.IndexOfName("B"), 3);
    EXPECT_EQ(list.IndexOfName("plain"), -1);

    // Names match without regard to case, and the line is rewritten with the name as given: "a=1"
    // becomes "A=5". An unknown name is appended. An empty value deletes the line, or does nothing
    // if there is none.
    list.SetValue("A", "5");
    list.SetValue("new", "v");
    list.SetValue("Имя", "");
    list.SetValue("none", "");
    EXPECT_EQ(Lines(list), "A=5|plain|b==2|new=v");

    // The new separator applies to reading and writing, so '=' is now plain text inside the value.
    list.SetNameValueSeparator(':');
    list.SetValue("k", "x=y");
    EXPECT_EQ(list.Values("K"), "x=y");
}

TEST(StringList, TextWithMixedLineEnds) {
    TStringList list;
    // CR LF, LF and CR each end one line. In "d\n\re" the LF ends "d" and the CR ends an empty
    // line, and the last CR LF pair ends another empty line. Text writes CR LF after every line,
    // also where the input had no final line end.
    list.SetText("a\r\nb\nc\rd\n\re\r\n\r\n");
    EXPECT_EQ(Lines(list), "a|b|c|d||e|");
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n\r\n");
    list.SetText("last");
    EXPECT_EQ(list.Text(), "last\r\n");
    list.SetText("");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Text(), "");
}

TEST(StringList, CommaTextQuoting) {
    // A single empty line is written as two quotes, since nothing at all would read back as an
    // empty list; among other lines it is simply nothing between commas. Spaces, tabs, quotes and
    // commas force quoting, and inner quotes are doubled.
    const struct {
        std::vector<std::string> lines;
        const char* text;
    } written[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b c", "", "d\"e", "f,g", "ёлка", "tab\there"},
         "a,\"b c\",,\"d\"\"e\",\"f,g\",ёлка,\"tab\there\""},
    };
    for (const auto& w : written) {
        TStringList list;
        for (const auto& line : w.lines)
            list.Add(line);
        EXPECT_EQ(list.CommaText(), w.text);
        TStringList back;
        back.SetCommaText(list.CommaText());
        EXPECT_EQ(Lines(back), Lines(list)) << w.text;
    }

    // Blanks outside quotes separate too, so "x y" is two lines. A final comma adds an empty line,
    // but not when a blank follows it. An open quote runs to the end, text right after a closing
    // quote starts a new line, and a NUL ends the reading.
    const struct {
        std::string_view text;
        const char* lines;
    } read[] = {
        {"a, b ,\"c d\",,\"e\"\"f\"", "a|b|c d||e\"f"},
        {"x y", "x|y"},
        {"a,", "a|"},
        {"a, ", "a"},
        {"  ", ""},
        {"\"\"", ""},
        {"\"open end", "open end"},
        {"\"q\"tail", "q|tail"},
        {std::string_view("a\0b", 3), "a"},
    };
    for (const auto& r : read) {
        TStringList list;
        list.SetCommaText(r.text);
        EXPECT_EQ(Lines(list), r.lines) << r.text;
    }
    // Lines cannot show this case: the result must be one empty line, not an empty list.
    TStringList single;
    single.SetCommaText("\"\"");
    EXPECT_EQ(single.Count(), 1);

    TStringList list;
    Fill(list, {"a;b", "c", "it's"});
    list.SetDelimiter(';');
    list.SetQuoteChar('\'');
    EXPECT_EQ(list.DelimitedText(), "'a;b';c;'it''s'");
    // CommaText keeps to the comma and the double quote whatever delimiter is set, so "a;b" needs
    // no quotes there.
    EXPECT_EQ(list.CommaText(), "a;b,c,it's");
    list.SetDelimitedText("'x;y' ; z");
    EXPECT_EQ(Lines(list), "x;y|z");
}

TEST(StringList, ChangeEventsOnlyOutsideUpdates) {
    TStringList list;
    std::string events;
    list.SetOnChanging([&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        events += '<';
    });
    list.SetOnChange([&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        events += '>';
    });
    // The rows run in order. The outer BeginUpdate reports '<' and the matching EndUpdate '>',
    // while changes and nested brackets in between are silent. Setting several lines at once gives
    // one pair, and clearing an empty list gives none.
    const struct {
        std::function<void()> call;
        const char* events;
    } cases[] = {
        {[&] { list.Add("a"); }, "<>"},
        {[&] { list.BeginUpdate(); }, "<"},
        {[&] { list.Add("b"), list.Delete(0), list.BeginUpdate(), list.EndUpdate(); }, ""},
        {[&] { list.EndUpdate(); }, ">"},
        {[&] { list.SetText("x\ny\nz"); }, "<>"},
        {[&] { list.SetCommaText("p,q"); }, "<>"},
        {[&] { list.Exchange(0, 1); }, "<>"},
        {[&] { list.Clear(); }, "<>"},
        {[&] { list.Clear(); }, ""},
    };
    for (const auto& c : cases) {
        events.clear();
        c.call();
        EXPECT_EQ(events, c.events);
    }
}

TEST(StringList, ObjectsTravelWithTheirLines) {
    TObject one, two, three;
    TStringList list;
    list.AddObject("c", &three);
    list.AddObject("a", &one);
    list.AddObject("b", &two);
    list.Move(0, 2);
    EXPECT_EQ(Lines(list), "a|b|c");
    EXPECT_EQ(list.Objects(2), &three);
    // Comparing j with i instead of i with j gives descending order.
    list.CustomSort([](TStringList& l, int i, int j) { return l.Strings(j).compare(l.Strings(i)); });
    EXPECT_EQ(Lines(list), "c|b|a");
    EXPECT_EQ(list.Objects(0), &three);
    list.Exchange(0, 2);
    EXPECT_EQ(list.Objects(0), &one);
    list.PutObject(1, nullptr);
    EXPECT_EQ(list.Objects(1), nullptr);
    list.Sort();
    EXPECT_EQ(Lines(list), "a|b|c");
    EXPECT_EQ(list.Objects(2), &three);

    TStringList copy;
    Fill(copy, {"old"});
    copy.Assign(list);
    // Adding a list to itself must stop at the count it had on entry: three lines become six.
    // Assigning it to itself must not empty it first.
    copy.AddStrings(copy);
    EXPECT_EQ(Lines(copy), "a|b|c|a|b|c");
    EXPECT_EQ(copy.Objects(5), &three);
    copy.Assign(copy);
    EXPECT_EQ(copy.Count(), 6);

    EXPECT_EQ(test::MessageOf<EStringListError>([&] { list.Strings(3); }), "List index out of bounds (3)");
    EXPECT_EQ(test::MessageOf<EStringListError>([&] { list.Objects(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(test::MessageOf<EStringListError>([&] { list.Insert(4, "x"); }), "List index out of bounds (4)");
    EXPECT_EQ(test::MessageOf<EStringListError>([&] { list.Delete(3); }), "List index out of bounds (3)");
}

// Every add and insert reaches InsertItem; Move and sorting do not re-insert.
class HookedList : public TStringList {
public:
    ~HookedList() override { Clear(); }
    std::string log;
    // The hooks log before they call the base, so an outer call stands in the log ahead of those
    // it causes.
    void PutObject(int index, TObject* obj) override {
        log.append("P").append(std::to_string(index)).append(" ");
        TStringList::PutObject(index, obj);
    }
    void Delete(int index) override {
        log.append("D").append(std::to_string(index)).append(" ");
        TStringList::Delete(index);
    }
    void Clear() override {
        log += "C ";
        TStringList::Clear();
    }

protected:
    void InsertItem(int index, const std::string& s, TObject* obj) override {
        log.append("I").append(std::to_string(index)).append(s).append(" ");
        TStringList::InsertItem(index, s, obj);
    }
};

TEST(StringList, DescendantHooks) {
    HookedList list;
    list.Add("b");
    list.Insert(0, "a");
    list.AddObject("c", nullptr);
    list.SetCommaText("x,y=1");
    list.Move(0, 1);
    list.SetValue("y", "");
    list.PutObject(0, nullptr);
    // SetCommaText clears first ("C") and then inserts x and y=1. Move is silent and puts y=1 at
    // 0, so the empty value deletes index 0.
    EXPECT_EQ(list.log, "I0b I0a I2c C I0x I1y=1 D0 P0 ");
    list.SetSorted(true);
    list.log.clear();
    TStringList other;
    Fill(other, {"b", "a"});
    // "x" is still in the list; "b" and then "a" each sort in at 0.
    list.AddStrings(other);
    EXPECT_EQ(list.log, "I0b I0a ");
}

TEST(StringList, Windows1251Files) {
    TStringList list;
    Fill(list, {"Привет", "мир €", "中"});
    TMemoryStream ms;
    ms.WriteBuffer("#");
    list.SaveToStream(ms);
    // The bytes go in at the current position, behind the "#". The euro sign has a code in this
    // code page, 88, while the Chinese character has none and becomes "?" (3F), which loading
    // cannot undo.
    EXPECT_EQ(test::ToHex(ms.View()), "23 CF F0 E8 E2 E5 F2 0D 0A EC E8 F0 20 88 0D 0A 3F 0D 0A");

    ms.SetPosition(1); // loads from the position to the end
    TStringList loaded;
    loaded.LoadFromStream(ms);
    EXPECT_EQ(Lines(loaded), "Привет|мир €|?");

    test::TempDir dir;
    const std::string name = dir / "lines.txt";
    loaded.SaveToFile(name);
    TStringList fromFile;
    fromFile.LoadFromFile(name);
    EXPECT_EQ(Lines(fromFile), "Привет|мир €|?");
    EXPECT_THROW(fromFile.LoadFromFile(dir / "missing.txt"), EFOpenError);
}

TEST(Lists, IndexErrorAndUpdateBracket) {
    EXPECT_EQ(test::MessageOf<EListError>([] { RaiseListIndexError(-3); }), "List index out of bounds (-3)");

    // The bracket closes when the body raises, and an error of EndUpdate
    // itself reaches the caller.
    TStringList lines;
    int changes = 0;
    const auto count = [&](TObject*) { ++changes; };
    lines.SetOnChange(count);
    // The two additions are reported as one change although the body raises, and both lines stay:
    // the bracket does not roll back.
    EXPECT_THROW(WithinUpdate(lines, [&] {
                     lines.Add("a");
                     lines.Add("b");
                     throw EListError("body");
                 }),
                 EListError);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(lines.Count(), 2);
    lines.SetOnChange([](TObject*) { throw EStringListError("handler"); });
    EXPECT_EQ(test::MessageOf<EStringListError>([&] { WithinUpdate(lines, [&] { lines.Add("c"); }); }), "handler");
    lines.SetOnChange(count);
    lines.Add("d"); // the bracket was closed: the change is reported at once
    // The throwing handler took the report for "c", so the counter goes from 1 to 2 with "d". The
    // line "c" itself was kept.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(lines.Count(), 4);
}

} // namespace
} // namespace korvo
