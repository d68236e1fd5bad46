// Display themes: the filter table, the change kinds, the theme exchanger,
// the .kdt file against a text written by hand, and the object-form registry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "model/IDSpaces.h"
#include "model/ObjectForms.h"
#include "model/Themes.h"
#include "platform/CodePages.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// The first four digits are the ID space and the other eight the number within it. Both layers
// belong to space 1, the number the converters below give to "Карты".
constexpr char kLayerA[] = "000100000010";
constexpr char kLayerB[] = "000100000020";

// Binary mode keeps each CR LF as two bytes, which the comparison with the golden text needs. A
// file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& fileName, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the theme opens it.
    std::ofstream(fileName, std::ios::binary) << bytes;
}

// Every change told to the theme's subscribers, as "kind:layer".
class TThemeRecorder {
public:
    // The callback keeps a pointer to this recorder, so the recorder must stay in place while it
    // is subscribed. A change that names no layer is noted with nothing after the colon, as in
    // "0:".
    explicit TThemeRecorder(TTheme& theme)
        : client_([this](TTheme*, int32_t kind, TLayerTheme* layerTheme) {
              changes.push_back(std::to_string(kind) + ":" + (layerTheme ? layerTheme->LayerID() : ""));
          }) {
        theme.NotifyList().AddClient(&client_);
    }

    std::vector<std::string> changes;

private:
    // Declared after changes, so the list the callback writes to is built before the client and
    // destroyed after it.
    TThemeNotifyClient client_;
};

TEST(ThemesTest, TheFilterTable) {
    struct Case {
        bool enabled, exclude;
        std::vector<const char*> ids;
        const char* id;
        bool accepted;
    };
    const std::vector<Case> cases{
        {false, false, {}, "0001000000A1", true},            // disabled accepts all
        {false, true, {"0001000000A1"}, "0001000000A1", true},
        {true, true, {}, "0001000000A1", true},              // "hide" with nothing hides nothing
        {true, false, {}, "0001000000A1", false},            // "show" with nothing shows nothing
        {true, false, {"0001000000A1"}, "0001000000a1", true}, // found without case
        {true, true, {"0001000000A1"}, "0001000000A1", false},
        {true, true, {"0001000000A1"}, "0001000000B2", true},
    };
    for (const Case& c : cases) {
        // A new theme for each row, so that identifiers and flags of one row do not leak into the
        // next.
        const ComPtr<TTheme> theme(new TTheme);
        TObjectFilter& filter = theme->GetLayerTheme(kLayerA)->Filter();
        EXPECT_FALSE(filter.Enabled()); // a new filter is off
        filter.SetEnabled(c.enabled);
        filter.SetExclude(c.exclude);
        for (const char* id : c.ids) filter.IDs().Add(id);
        // For an enabled filter the answer is "found differs from exclude". A listed ID with
        // exclude off passes, and so does an unlisted one with exclude on. With the filter
        // disabled neither the list nor exclude matters.
        EXPECT_EQ(filter.Accepts(c.id), c.accepted) << c.enabled << c.exclude << c.ids.size() << c.id;
    }
}

TEST(ThemesTest, ChangesAreToldOnceAndHeldBackInsideAnUpdate) {
    const ComPtr<TTheme> theme(new TTheme);
    TThemeRecorder recorder(*theme);
    // Asking for a layer that the theme lacks adds it, which is the first recorded change,
    // "1:000100000010".
    TObjectFilter& filter = theme->GetLayerTheme(kLayerA)->Filter();
    EXPECT_EQ(theme->GetLayerTheme(kLayerA), filter.LayerTheme()); // found, not added again
    filter.IDs().Add("0001000000A1");
    filter.IDs().Add("0001000000a1"); // already there: nothing
    filter.SetExclude(true);
    filter.SetExclude(true);
    filter.SetEnabled(true);
    // Six steps give four notes. Kind 4 is the first Add, 3 the exclude flag and 5 the enabled
    // flag. The second spelling of the ID and the repeated SetExclude change nothing and stay
    // silent.
    EXPECT_EQ(recorder.changes,
              (std::vector<std::string>{"1:000100000010", "4:000100000010", "3:000100000010", "5:000100000010"}));
    EXPECT_TRUE(theme->Modified());

    recorder.changes.clear();
    // Until EndUpdate nothing is told, though the theme itself changes at once: the layer removed
    // below is looked up and found as usual. One addition and one removal then come out as a
    // single "0:" without a layer, so a subscriber must refresh the whole theme.
    theme->BeginUpdate();
    theme->GetLayerTheme(kLayerB);
    theme->LayerThemes().Remove(theme->FindLayerTheme(kLayerA));
    EXPECT_TRUE(recorder.changes.empty());
    theme->EndUpdate();
    EXPECT_EQ(recorder.changes, (std::vector<std::string>{"0:"}));

    recorder.changes.clear();
    // Outside an update the same removal is told by itself, with kind 2 and the layer's ID.
    theme->LayerThemes().Remove(theme->FindLayerTheme(kLayerB));
    EXPECT_EQ(recorder.changes, (std::vector<std::string>{"2:000100000020"}));
    // Besides emptying the theme this resets the modified flag, which the changes above had set.
    theme->Clear();
    EXPECT_FALSE(theme->Modified());
}

// A list of the exchange with fixed identifiers of one layer.
class TFixedExchanger : public TMapObjectExchanger {
public:
    void GetLayerIDs(TStringList& strings) override { strings.Add(kLayerA); }
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override {
        // The two identifiers are given out of order, so the sorted result shows that ordering is
        // done by the receiving filter. Another layer gets nothing.
        if (layerID == kLayerA)
            for (const char* id : {"0001000000C3", "0001000000A1"}) strings.Add(id);
    }
};

TEST(ThemesTest, TheExchangerCombinesIntoTheLayersFilter) {
    const ComPtr<TTheme> theme(new TTheme);
    TThemeExchanger* exchanger = theme->Exchanger();
    EXPECT_EQ(exchanger->GetCaption(), "Фильтр объектов");
    const ComPtr<TFixedExchanger> source(new TFixedExchanger);
    // Present before the exchange, so that a union can be told from a replacement: B2 must survive
    // between the A1 and C3 that arrive.
    theme->GetLayerTheme(kLayerA)->Filter().IDs().Add("0001000000B2");
    exchanger->Accept(source.Get(), kExchangeUnion);
    TStringList ids;
    exchanger->GetObjectIDs(kLayerA, ids);
    EXPECT_EQ(ids.CommaText(), "0001000000A1,0001000000B2,0001000000C3");

    // The theme going takes its exchanger out of the exchange.
    const ComPtr<TMapObjectExchange> exchange(new TMapObjectExchange);
    exchange->AddExchanger(exchanger);
    EXPECT_EQ(exchange->Exchangers().Count(), 1);
    // Two links end here: the exchange drops its entry and the theme's own pointer becomes null.
    // The exchanger pointer taken at the top is not used after this call.
    theme->ReleaseLinks();
    EXPECT_EQ(exchange->Exchangers().Count(), 0);
    EXPECT_EQ(theme->Exchanger(), nullptr);
}

// A two-layer theme as the file holds it, written by hand (an element's text
// stands after its opening line and before its closing indent).
const std::string kGoldenTheme = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                 "<themes>\r\n"
                                 "  <id-space local-id=\"1\" global-id=\"Карты\"/>\r\n"
                                 "  <theme>\r\n"
                                 "    <layer id=\"000100000010\">\r\n"
                                 "      <filter type=\"hide\" enabled=\"true\">\r\n"
                                 "        <id>\r\n0001000000A1        </id>\r\n"
                                 "        <id>\r\n0001000000B2        </id>\r\n"
                                 "      </filter>\r\n"
                                 "    </layer>\r\n"
                                 "    <layer id=\"000100000020\">\r\n"
                                 "      <filter type=\"show\" enabled=\"false\">\r\n"
                                 "        <id>\r\n0001000000C3        </id>\r\n"
                                 "      </filter>\r\n"
                                 "    </layer>\r\n"
                                 "  </theme>\r\n"
                                 "</themes>\r\n";

TEST(ThemesTest, SavingWritesTheFileAsTheFormatFixesIt) {
    TIDConverter converter;
    // Becomes the id-space element of the file, which lets another database translate the "0001"
    // at the head of each identifier.
    converter.DatabaseSpaces.AddSpace("Карты", 1);
    const ComPtr<TTheme> theme(new TTheme);
    TObjectFilter& a = theme->GetLayerTheme(kLayerA)->Filter();
    a.SetEnabled(true);
    a.SetExclude(true);
    // Added as B2, then A1, while the file lists A1 first, because the filter keeps its
    // identifiers sorted. Exclude is written as type "hide".
    for (const char* id : {"0001000000B2", "0001000000A1"}) a.IDs().Add(id);
    // This layer's flags are left untouched, so the file shows the defaults of a new filter:
    // "show" and not enabled.
    theme->GetLayerTheme(kLayerB)->Filter().IDs().Add("0001000000C3");

    OutputFolder folder;
    const std::string fileName = folder / "theme.kdt";
    theme->SaveToFile(fileName, converter);
    // Compared byte for byte after conversion to windows-1251, so line ends, indents and the
    // encoding of "Карты" count as well as the elements.
    EXPECT_EQ(ReadBytes(fileName), Utf8ToCp1251(kGoldenTheme));
    EXPECT_EQ(theme->FileName(), fileName);
    EXPECT_FALSE(theme->Modified());
}

TEST(ThemesTest, LoadingConvertsIdentifiersAndReadsDefaults) {
    TempDir folder;
    const std::string fileName = folder / "theme.kdt";
    // Saved by a database where "Карты" was space 5; here it is space 1.
    WriteBytes(fileName, Utf8ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                      "<themes><id-space local-id=\"5\" global-id=\"Карты\"/><theme>"
                                      "<layer id=\"000500000010\"><filter type=\"odd\"><id> 0005000000A1 </id>"
                                      "<id>0005000000a1</id></filter></layer>"
                                      "<layer id=\"000500000020\"/>"
                                      "</theme></themes>"));
    TIDConverter converter;
    // The file's space 5 and this space 1 are matched by the global name "Карты". Thus
    // "000500000010" is read as "000100000010", and the identifiers inside the filters change in
    // the same way.
    converter.DatabaseSpaces.AddSpace("Карты", 1);
    const ComPtr<TTheme> theme(new TTheme);
    // A layer the file does not contain. The count of 2 checked below shows that loading replaces
    // the old layers and does not add to them.
    theme->GetLayerTheme("00010000FFFF");
    TThemeRecorder recorder(*theme);
    theme->LoadFromFile(fileName, converter);
    // Clearing and reading are told as one change, so subscribers do not see a half-loaded theme.
    EXPECT_EQ(recorder.changes, (std::vector<std::string>{"0:"}));
    EXPECT_FALSE(theme->Modified());
    ASSERT_EQ(theme->LayerThemes().Count(), 2);
    const TObjectFilter& a = theme->FindLayerTheme(kLayerA)->Filter();
    EXPECT_TRUE(a.Enabled());  // no "enabled": on
    EXPECT_FALSE(a.Exclude()); // another "type": show
    // Two elements give one entry: spaces around the first are trimmed, both are moved to space 1,
    // and the second differs only in case.
    EXPECT_EQ(a.IDs().CommaText(), "0001000000A1");
    const TObjectFilter& b = theme->FindLayerTheme(kLayerB)->Filter();
    // Absence in a file does not mean the state of a new filter. A new one is off and accepts
    // everything, while this one is on and rejects everything.
    EXPECT_TRUE(b.Enabled()); // no "filter": an enabled "show" of nothing
    EXPECT_FALSE(b.Accepts("0001000000C3"));
}

TEST(ThemesTest, ALayerWithoutIdIsRefusedAndTheThemeKeepsWhatWasRead) {
    TempDir folder;
    const std::string fileName = folder / "theme.kdt";
    WriteBytes(fileName, "<themes><id-space local-id=\"1\" global-id=\"G\"/>"
                         "<theme><layer id=\"000100000010\"/><layer/></theme></themes>");
    TIDConverter converter;
    converter.DatabaseSpaces.AddSpace("G", 1);
    const ComPtr<TTheme> theme(new TTheme);
    EXPECT_EQ(MessageOf<Exception>([&] { theme->LoadFromFile(fileName, converter); }),
              "Не задан атрибут \"id\" у элемента \"layer\".");
    // The layer before the faulty one stays, so a failed load leaves neither the old theme nor an
    // empty one.
    EXPECT_EQ(theme->LayerThemes().Count(), 1);
    TThemeRecorder recorder(*theme);
    // If the failed load had left its update open, this addition would be held back and the
    // recorder would stay empty.
    theme->GetLayerTheme(kLayerB); // the update was finished
    EXPECT_EQ(recorder.changes.size(), 1u);
}

TEST(ThemesTest, AnIdentifierOfAFileGroupWithoutANumberIsRefused) {
    TempDir folder;
    const std::string fileName = folder / "theme.kdt";
    const std::string bytes =
        "<themes><id-space local-id=\"6\" global-id=\"N\"/><theme><layer id=\"00060000000G\"/></theme></themes>";
    WriteBytes(fileName, bytes);
    TIDConverter converter;
    const ComPtr<TTheme> theme(new TTheme);
    // The number part "0000000G" is not hexadecimal, so converting it raises. That happens before
    // a layer is added, as the count of 0 shows.
    EXPECT_THROW(theme->LoadFromFile(fileName, converter), EConvertError);
    EXPECT_EQ(theme->LayerThemes().Count(), 0);
}

// A window that records what it was asked and, when Stays, refuses to close.
class TRecordedForm : public TObjectFormWindow {
public:
    // The log is kept by reference and shared by several windows, which gives one common order of
    // calls. It must outlive them.
    TRecordedForm(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void ShowForm() override { log_.push_back("show " + name_); }
    // Just records the request and does not take the window out of the registry, so entries that
    // disappear were removed by the registry itself.
    void CloseForm() override { log_.push_back("close " + name_); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(ThemesTest, TheObjectFormRegistry) {
    TObjectForms forms;
    std::vector<std::string> log;
    TRecordedForm first(log, "first"), second(log, "second"), other(log, "other");
    const ComPtr<TTheme> theme(new TTheme), otherTheme(new TTheme);
    // With nothing registered for the object the result is null, even when showing is asked for.
    EXPECT_EQ(forms.FindForm(theme.Get(), true), nullptr);
    forms.Add(theme.Get(), &first);
    forms.Add(otherTheme.Get(), &other);
    forms.Add(theme.Get(), &second);
    // Of two windows of one theme the one added first is found, and the true argument also shows
    // it, hence "show first" in the log.
    EXPECT_EQ(forms.FindForm(theme.Get(), true), &first);
    forms.CloseFormsOf(theme.Get()); // the windows refuse to go: the entries go all the same
    // Windows are closed from the newest to the oldest. The other theme's window appears nowhere
    // in the log, and its entry is the one still counted below.
    EXPECT_EQ(log, (std::vector<std::string>{"show first", "close second", "close first"}));
    EXPECT_EQ(forms.FindForm(theme.Get(), false), nullptr);
    EXPECT_EQ(forms.Count(), 1);
    // Takes an entry out by its window, with no need to know the object it was registered for.
    forms.RemoveForm(&other);
    EXPECT_EQ(forms.Count(), 0);
}

} // namespace
} // namespace korvo::test
