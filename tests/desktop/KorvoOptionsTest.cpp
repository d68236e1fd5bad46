// The desktop program's options: the client port range of the configuration
// file read and written back, the profile entries over a preference store in
// memory, the options dialog driven offscreen, the paint-option helpers
// against the rights of a second user on the KorvoServer fixture, and the
// shortcut codes.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "baseui/ColorDialogs.h"
#include "baseui/Prompter.h"
#include "baseui/VirtualKeys.h"
#include "desktop/GisOptionsForms.h"
#include "editing/KorvoOptions.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Styles.h"
#include "platform/MessageQueue.h"
#include "remote/DbInfo.h"
#include "render/DeviceInfos.h"
#include "render/RasterFileProviders.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/MapPrefs.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Prefixes the path that the option entries share, so "View\ZoomMultiplier" becomes
// "ZENDRAX\Korvo\Options\View\ZoomMultiplier". The prefix must match what TKorvoOptions reads and
// writes, or Entry and Has look at the wrong place.
std::string OptionKey(const std::string& name) {
    return "ZENDRAX\\Korvo\\Options\\" + name;
}

// A profile that keeps every entry; Closed drops the per-project scopes as a
// project view without an open project does.
class TOptionsPrefs : public TMapPrefs {
public:
    // May be switched at any time; stored values stay in the map and become readable again once it
    // is false. The tests on it compare scopes by order, so psUser must come before psProject and
    // psUserAndProject at or after it.
    bool Closed = false;
    std::string DoReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                             std::string_view defaultValue) override {
        // A closed project answers with the caller's default, just as if the entry did not exist.
        if (Closed && scope >= psProject) return std::string(defaultValue);
        return TMapPrefs::DoReadString(scope, id, name, defaultValue);
    }
    void DoWriteString(TPrefsScope scope, std::string_view id, std::string_view name,
                       std::string_view value) override {
        if (!(Closed && scope >= psProject)) TMapPrefs::DoWriteString(scope, id, name, value);
    }
    void DoRemoveKey(TPrefsScope scope, std::string_view id, std::string_view name) override {
        // Erases the exact scope, id and name; a missing entry is no error, so an option already
        // at its default can be removed again.
        Values.erase({scope, std::string(id), std::string(name)});
    }
    // Looks without inserting. Use this, not Entry, to check absence, because Entry would create
    // what it looks for.
    bool Has(TPrefsScope scope, const std::string& name) const {
        return Values.count({scope, "", OptionKey(name)}) > 0;
    }
    // Gives a reference for both presetting and checking. A missing entry is inserted as an empty
    // string, so a comparison with "" also passes for an entry that was not there before.
    std::string& Entry(TPrefsScope scope, const std::string& name) { return Values[{scope, "", OptionKey(name)}]; }
};

// Every message box shown, answered OK.
class TRecordingPrompter : public TPrompter {
public:
    // Texts in the order shown; caption and flags are dropped. Tests check its size to prove that
    // no further message came up.
    std::vector<std::string> Shown;
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        return IDOK;
    }
};

// Installs the recording prompter for one test, so a message box cannot block the run. The members
// exist before the constructor body and outlive the destructor body, so the prompter is valid for
// as long as it is installed.
class KorvoOptionsTest : public ::testing::Test {
protected:
    KorvoOptionsTest() { SetPrompter(prompter_); }
    ~KorvoOptionsTest() override { SetPrompter(nullptr); }

    TProgConfigFolder config_;
    std::shared_ptr<TRecordingPrompter> prompter_ = std::make_shared<TRecordingPrompter>();
};

// Each text is loaded and saved at once, so a row states both the parsed range and its normal
// form. In "x-5100" the unreadable part takes the value of the other one, and equal ends are
// written as the single number 5100. An empty text gives 0 and 0, which is written back as an
// empty text.
TEST_F(KorvoOptionsTest, ClientPortRangeIsReadAndWrittenBack) {
    struct TCase {
        std::string Text;
        int32_t Min, Max;
        std::string Written;
    };
    const TCase cases[] = {
        {"5000", 5000, 5000, "5000"},
        {"5000-5100", 5000, 5100, "5000-5100"},
        {"5100-5000", 5100, 5000, "5100-5000"}, // the two parts keep their order
        {"x-5100", 5100, 5100, "5100"},
        {"", 0, 0, ""},
        {"1-2-3", 7, 9, "7-9"}, // three parts: unchanged
    };
    for (const TCase& c : cases) {
        TKorvoOptions options;
        // Start values that no text in the table contains. They tell "left unchanged" from "set to
        // 0": "1-2-3" keeps 7 and 9 and is therefore saved as "7-9".
        options.ClientPortMin = 7;
        options.ClientPortMax = 9;
        config_.Root().SetStr("client-port-range", c.Text);
        options.LoadFromConfig();
        EXPECT_EQ(options.ClientPortMin, c.Min) << c.Text;
        EXPECT_EQ(options.ClientPortMax, c.Max) << c.Text;
        // A null store means that just the configuration is written, not the profile.
        options.SaveToConfig(nullptr);
        EXPECT_EQ(config_.Root().GetStr("client-port-range", ""), c.Written) << c.Text;
    }
}

TEST_F(KorvoOptionsTest, ConfigurationElementsAreCreatedAndReadBack) {
    TKorvoOptions options;
    options.ShowErrors = false;
    options.PrintVectorFill = 1;
    options.PrintUseAlphaBlend = true;
    options.ScriptEditorFontName = "Mono";
    options.ScriptEditorFontSize = 14;
    // The monitor size is program-wide state, not a field of the options, yet it is saved and
    // loaded together with them.
    SetMonitorSize({340, 190});
    options.SaveToConfig(nullptr);
    // Cleared after the save, so the 340 by 190 checked below can come from nowhere but the file.
    SetMonitorSize({});
    // The false asks for a lookup without creating; a null here would mean that the save did not
    // make the element.
    TConfigElement* misc = config_.Root().ElementByPath("options/misc", false);
    ASSERT_NE(misc, nullptr);
    EXPECT_EQ(misc->GetStr("printVFR", ""), "1");
    EXPECT_FALSE(config_.Root().ElementByPath("options/view", false)->HasAttr("UseAlphaBlend"));
    config_.Reload(); // what the file holds
    // A second object, so that no value can survive from the one that was saved.
    TKorvoOptions read;
    read.LoadFromConfig();
    EXPECT_FALSE(read.ShowErrors);
    EXPECT_EQ(read.PrintVectorFill, 1);
    EXPECT_TRUE(read.PrintUseAlphaBlend);
    EXPECT_EQ(read.ScriptEditorFontName, "Mono");
    EXPECT_EQ(read.ScriptEditorFontSize, 14);
    EXPECT_EQ(MonitorSize().Width, 340);
    EXPECT_EQ(MonitorSize().Height, 190);
    // Reset because the size would otherwise outlive this test.
    SetMonitorSize({});
}

// The steps build on one another: the same store and options run through all of them, and kinds
// collects each notification for the single comparison near the end.
TEST_F(KorvoOptionsTest, ProfileEntriesOverTheCurrentValues) {
    TOptionsPrefs prefs;
    TKorvoOptions options;
    std::vector<int> kinds;
    TKorvoOptionsNotifyClient client([&](TKorvoOptions&, uint8_t kind) { kinds.push_back(kind); });
    options.NotifyList().AddClient(&client);

    // Absent entries keep the current values; a zoom factor of 1 reads 1.1.
    options.ShowVertexes = true;
    prefs.Entry(psUser, "View\\ZoomMultiplier") = "1";
    // 16468 is 16384 + 84, the Ctrl bit plus the code of 'T'.
    prefs.Entry(psUser, "Topology\\Adjust") = "16468"; // Ctrl+T
    prefs.Entry(psUserAndProject, "View\\DrawTextMode") = "2";
    options.LoadFromPrefs(prefs);
    EXPECT_TRUE(options.ShowVertexes);
    EXPECT_DOUBLE_EQ(options.ZoomMultiplier, 1.1);
    EXPECT_EQ(options.AdjustKey, scCtrl + 'T');
    EXPECT_EQ(options.DrawTextMode, 2);

    // The null caption is written while it differs from the default and removed after.
    options.NullCaption = "нет";
    options.SaveToConfig(&prefs);
    EXPECT_EQ(prefs.Entry(psUser, "UI\\NullCaption"), "нет");
    // The vertex switch belongs to the scope of user and project, so nothing may be stored for the
    // user alone. This lookup itself leaves an empty entry behind.
    EXPECT_EQ(prefs.Entry(psUser, "View\\ShowVertexes"), "");
    EXPECT_EQ(prefs.Entry(psUserAndProject, "View\\ShowVertexes"), "1");
    // This is the default caption, so the save removes the entry that the previous save wrote.
    options.NullCaption = "<пусто>";
    options.SaveToConfig(&prefs);
    EXPECT_FALSE(prefs.Has(psUser, "UI\\NullCaption"));
    // The colour was not changed from its default, so no save wrote an entry for it.
    EXPECT_FALSE(prefs.Has(psUser, "UI\\NullFontColor"));

    // Without an open project the User entries are written, the others dropped.
    TOptionsPrefs closed;
    closed.Closed = true;
    options.SaveToConfig(&closed);
    EXPECT_TRUE(closed.Has(psUser, "View\\ZoomMultiplier"));
    EXPECT_FALSE(closed.Has(psUserAndProject, "View\\ShowVertexes"));

    // A change by code: kind 2, then the save's kind 1.
    options.BeginUpdate(&prefs);
    options.BeginUpdate(&prefs);
    options.ShowVertexes = false;
    options.EndUpdate();
    // The inner end has passed and the field is already false, but the store must still hold the
    // old "1".
    EXPECT_EQ(prefs.Entry(psUserAndProject, "View\\ShowVertexes"), "1");
    options.EndUpdate();
    EXPECT_EQ(prefs.Entry(psUserAndProject, "View\\ShowVertexes"), "0");
    options.EndUpdate(); // unbalanced: nothing
    // One load, then three saves (two into prefs, one into closed), then the pair from the outer
    // EndUpdate. The inner and the unbalanced end add nothing.
    EXPECT_EQ(kinds, (std::vector<int>{kocLoaded, kocSaved, kocSaved, kocSaved, kocChanged, kocSaved}));

    // A malformed entry stops the reading; what was read stays; the error is shown.
    prefs.Entry(psUserAndProject, "View\\VertexThick") = "толстый";
    // AbortOnEsc has to be read before VertexThick for the check below to hold; changing the
    // reading order in LoadFromPrefs would break it.
    prefs.Entry(psUserAndProject, "View\\AbortOnEsc") = "0";
    options.LoadFromPrefs(prefs);
    EXPECT_FALSE(options.AbortOnEsc);
    // Counts the messages of the whole test, so the earlier loads and saves must have shown none.
    EXPECT_EQ(prompter_->Shown.size(), 1u);
}

// Kind 0 fills the dialog's list from the options and kind 1 takes the list back. Index 0 pairs
// with "ColorA", 1 with "ColorB" and 2 with "ColorC"; values travel as six hexadecimal digits.
TEST_F(KorvoOptionsTest, CustomColoursTravelThroughTheColourDialogs) {
    TKorvoOptions options;
    options.CustomColors[0] = 0x123456;
    TColorDialog dialog;
    options.ColorDialogNotify(0, &dialog);
    EXPECT_EQ(dialog.CustomColors().Values("ColorA"), "123456");
    dialog.CustomColors().SetValue("ColorB", "00FF00");
    // Not a hexadecimal number: the colour at index 2 must end up as 0, and the valid one before
    // it must still be taken.
    dialog.CustomColors().SetValue("ColorC", "зелёный");
    options.ColorDialogNotify(1, &dialog);
    EXPECT_EQ(options.CustomColors[1], 0x00FF00u);
    EXPECT_EQ(options.CustomColors[2], 0u);
}

// Each handler is registered before EditProgramOptions is called, because that call returns after
// the dialog has closed. Options, store and kinds carry over from the first dialog to the second.
TEST_F(KorvoOptionsTest, DialogAppliesValidatesAndSavesOnOkOnly) {
    TOptionsPrefs prefs;
    TKorvoOptions options;
    std::vector<int> kinds;
    TKorvoOptionsNotifyClient client([&](TKorvoOptions&, uint8_t kind) { kinds.push_back(kind); });
    options.NotifyList().AddClient(&client);

    // "Применить", then "Отмена": applied in memory, nothing saved.
    WhenFormModal<TGisOptionsForm>([](TGisOptionsForm& form) {
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Параметры"));
        EXPECT_EQ(form.Pages->count(), 5);
        form.ZoomMultiplierEdit->setText("3");
        form.ShowVertexesBox->setChecked(true);
        form.ApplyButton->click();
        form.CancelButton->click();
    });
    // The result tells whether the dialog ended with OK; values applied earlier stay in the
    // options even though it is false.
    EXPECT_FALSE(EditProgramOptions(options, &prefs));
    EXPECT_DOUBLE_EQ(options.ZoomMultiplier, 3);
    EXPECT_TRUE(options.ShowVertexes);
    EXPECT_FALSE(prefs.Has(psUser, "View\\ZoomMultiplier"));
    EXPECT_EQ(kinds, (std::vector<int>{kocChanged}));

    // A zoom factor of 1.0 is refused and nothing is applied; "По умолчанию"; OK saves.
    WhenFormModal<TGisOptionsForm>([](TGisOptionsForm& form) {
        form.ZoomMultiplierEdit->setText("1");
        // Set together with the refused factor. The refusal applies neither, but the box keeps its
        // state, so the later OK brings ShowVertexes to false.
        form.ShowVertexesBox->setChecked(false);
        form.OkButton->click();
        // The refused OK leaves the dialog open, which lets the handler correct the value and go
        // on.
        EXPECT_TRUE(form.isVisible());
        form.ZoomMultiplierEdit->setText("4");
        form.Pages->setCurrentIndex(3);
        // Changed first, so that the 0 after the default button proves a reset and not an
        // untouched field.
        form.ClientPortMinEdit->setText("5000");
        form.NetworkDefaultButton->click();
        EXPECT_EQ(form.ClientPortMinEdit->Value(), 0);
        EXPECT_EQ(form.ServerPortEdit->Value(), 3060);
        form.OkButton->click();
    });
    EXPECT_TRUE(EditProgramOptions(options, &prefs));
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(prompter_->Shown[0], "Коэффициент масштабирования не может быть меньше \"1,1\"");
    EXPECT_DOUBLE_EQ(options.ZoomMultiplier, 4);
    EXPECT_FALSE(options.ShowVertexes);
    EXPECT_EQ(prefs.Entry(psUser, "View\\ZoomMultiplier"), "4");
    // The form keeps an entry of its own in the same store, outside the option path.
    EXPECT_NE(prefs.At("KorvoOptions.Form"), "");
    // The first kind comes from "Применить" in the first dialog, the other two from the accepted
    // OK. The refused OK notifies nobody.
    EXPECT_EQ(kinds, (std::vector<int>{kocChanged, kocChanged, kocSaved}));
}

// Each pair is converted in both directions. A code is the key's number plus modifier bits: 84 is
// a plain "T", while Ctrl+Z is scCtrl plus 90.
TEST(KorvoOptionsShortcutTest, ShortcutCodesAndKeySequences) {
    struct TCase {
        uint16_t Code;
        const char* Keys;
    };
    for (const TCase& c : {TCase{84, "T"}, TCase{scCtrl + 90, "Ctrl+Z"}, TCase{32, "Space"}}) {
        EXPECT_EQ(ShortCutToKeySequence(c.Code), QKeySequence(QString::fromLatin1(c.Keys))) << c.Keys;
        EXPECT_EQ(KeySequenceToShortCut(QKeySequence(QString::fromLatin1(c.Keys))), c.Code) << c.Keys;
    }
}

// The order of the members matters: info_ is built from server_, so the server has to be declared
// first and is destroyed after it.
class KorvoOptionsServerTest : public ::testing::Test {
protected:
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
};

// The administrator builds the objects and sets the rights, then a second session opens the same
// database as the restricted user.
TEST_F(KorvoOptionsServerTest, PaintOptionsWithAccessSkipWhatTheUserMayNotPrint) {
    TGisDatabase admin;
    admin.SetDbInfo(info_.Get());
    admin.SetLogonName(kTestAdministratorName);
    admin.SetActive(true);
    TArea* area = admin.CreateArea("Участок", {0, 0, 1, 1}, 0, 0);
    TVectMap* map = admin.CreateVectMap(area->ID(), "Карта", 0, 0);
    TLayer* layer = admin.CreateLayer(map->ID(), "Слой", 0, 0);
    TStyle* style = admin.CreateStyle(layer->ID(), "Стиль", zestDefineGeometry, {});
    const std::string userID = MakeTestUser(admin.DbClient(), "Петров");
    TAccessRightsList rights;
    rights.Add(new TAccessRights(kAccountKindUser, userID, 0, 0x80));
    admin.AccessProvider().SetAccessRights(map->ID(), "NOID", rights);
    // The same entry serves both objects, so the map's rights must be set before the mask is
    // changed for the layer.
    rights.GetItem(0)->Denied = 0x100;
    admin.AccessProvider().SetAccessRights(layer->ID(), "NOID", rights);

    TGisDatabase user;
    user.SetDbInfo(info_.Get());
    user.SetLogonName("Петров");
    user.SetActive(true);
    // These are the program-wide options, which the paint helpers read without being handed them;
    // the end of the test puts them back.
    KorvoOptions().DrawTextMode = 2;
    KorvoOptions().PrintVectorFill = 1;
    KorvoOptions().DisableTextMethodFill = true;
    TPaintOptions rec;
    InitPaintOptionsWithAccess(true, rec);
    // A text mode of 2 arrives as 1 in this record, and the quality of 1 comes from
    // PrintVectorFill.
    EXPECT_EQ(rec.DrawTextMode, 1);
    EXPECT_EQ(rec.Quality, 1);
    EXPECT_EQ(rec.DisableTextMethodFill, 1);
    EXPECT_EQ(rec.AutoGeneralization, 1);
    // The record is reused on purpose: the plain helper must leave it without a filter, whatever
    // an earlier call put there. The quality of 2 shows that PrintVectorFill does not count when
    // the first argument is false.
    InitPaintOptions(false, rec);
    EXPECT_EQ(rec.Quality, 2);
    EXPECT_FALSE(rec.ObjectFilter);
    InitPaintOptionsWithAccess(false, rec);
    ASSERT_TRUE(rec.ObjectFilter);
    EXPECT_FALSE(rec.ObjectFilter(user.GetProvider(sokMaps).GetObject(map->ID())));
    EXPECT_FALSE(rec.ObjectFilter(user.GetProvider(sokLayers).GetObject(layer->ID())));
    // The style passes although its map and layer are refused, so the filter does not carry a
    // refusal down to child objects.
    EXPECT_TRUE(rec.ObjectFilter(user.GetProvider(sokStyles).GetObject(style->ID())));
    // The same map ID that was refused above: the filter goes by the session that the object
    // belongs to, not by its ID.
    EXPECT_TRUE(rec.ObjectFilter(admin.GetProvider(sokMaps).GetObject(map->ID())));
    KorvoOptions().DrawTextMode = 0;
    KorvoOptions().PrintVectorFill = 2;
    KorvoOptions().DisableTextMethodFill = false;
}


// The options push their values into the render side when an update ends; the test then compares
// that side with what the desktop helper produces.
TEST(KorvoOptionsPaintTest, ChangesReachTheRenderOptionsAndTheirDefaultPaintOptions) {
    TKorvoOptions& options = KorvoOptions();
    // Holds the defaults, not the values found at the start; the second update returns the options
    // to these.
    const TKorvoOptions& saved = DefaultKorvoOptions();
    // Groups the five changes into one notification; with a null store nothing reaches a profile.
    options.BeginUpdate(nullptr);
    options.UseGdiPlusRenderEngine = false;
    options.AutoGeneralization = false;
    options.DisableSymbolMethodFill = true;
    options.PrintVectorFill = 1;
    options.DrawTextMode = 1;
    options.EndUpdate();
    EXPECT_FALSE(RasterProgramOptions().RenderEngine);
    const TPaintOptions screen = ProgramPaintOptions(false);
    const TPaintOptions print = ProgramPaintOptions(true);
    EXPECT_EQ(screen.Quality, 2);
    // PrintVectorFill is 1 and counts for printing alone, so the screen record keeps 2.
    EXPECT_EQ(print.Quality, 1);
    EXPECT_EQ(screen.AutoGeneralization, 0);
    EXPECT_EQ(screen.DisableSymbolMethodFill, 1);
    EXPECT_EQ(screen.DrawTextMode, 1);
    // Both routes to a paint record must agree, or the desktop and the render library would print
    // differently.
    TPaintOptions desktop;
    InitPaintOptions(true, desktop);
    EXPECT_EQ(desktop.Quality, print.Quality);
    EXPECT_EQ(desktop.DisableSymbolMethodFill, print.DisableSymbolMethodFill);
    options.BeginUpdate(nullptr);
    options.UseGdiPlusRenderEngine = saved.UseGdiPlusRenderEngine;
    options.AutoGeneralization = saved.AutoGeneralization;
    options.DisableSymbolMethodFill = saved.DisableSymbolMethodFill;
    options.PrintVectorFill = saved.PrintVectorFill;
    options.DrawTextMode = saved.DrawTextMode;
    options.EndUpdate();
    // Shows that the second update also reached the render side, so later tests find the engine
    // switched on again.
    EXPECT_TRUE(RasterProgramOptions().RenderEngine);
}
} // namespace
} // namespace korvo::test
