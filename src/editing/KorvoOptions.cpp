// The desktop program's options: the profile entries in one table (in the
// order they are read), the configuration file's elements, the dialogs'
// custom colours and the paint-option helpers.
#include "editing/KorvoOptions.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/Prefs.h"
#include "base/ProgConfigs.h"
#include "base/XStrUtils.h"
#include "baseui/BackgroundLongOperations.h"
#include "baseui/ColorDialogs.h"
#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "editing/ZeEditors.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "platform/ShellFolders.h"
#include "platform/SysUtils.h"
#include "platform/gdi/Gdi.h"
#include "remote/DbInfo.h"
#include "render/DeviceInfos.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// Prefix of the profile keys. OptionKey joins it to a table name, so "View\UseGdiPlus" is stored
// as "ZENDRAX\Korvo\Options\View\UseGdiPlus". Changing it makes the values already stored
// unreachable.
constexpr std::string_view kOptionsKey = "ZENDRAX\\Korvo\\Options\\";

// ---- the profile entries

using TOptionField = std::variant<bool TKorvoOptions::*, int32_t TKorvoOptions::*, uint8_t TKorvoOptions::*,
                                  uint16_t TKorvoOptions::*, TColor TKorvoOptions::*, double TKorvoOptions::*,
                                  std::string TKorvoOptions::*>;

// One persisted field. The member pointer's type picks the TPrefs call, so a new option of a
// supported type needs just a row in the table; a new type needs an alternative in TOptionField
// and a look at the branches of both visitors.
struct TOptionEntry {
    std::string_view Name;
    TPrefsScope Scope;
    TOptionField Field;
};

constexpr TPrefsScope kUser = psUser;
constexpr TPrefsScope kUserProject = psUserAndProject;
using O = TKorvoOptions;

// In the order they are read.
const TOptionEntry kProfileEntries[] = {
    {"View\\AbortOnEsc", kUserProject, &O::AbortOnEsc},
    {"View\\ShowVertexes", kUserProject, &O::ShowVertexes},
    {"View\\ShowMouseCoords", kUserProject, &O::ShowMouseCoords},
    {"View\\ShowScrollBars", kUserProject, &O::ShowScrollBars},
    {"View\\DisableStandardMethodFill", kUserProject, &O::DisableStandardMethodFill},
    {"View\\DisableTextMethodFill", kUserProject, &O::DisableTextMethodFill},
    {"View\\DisableSymbolMethodFill", kUserProject, &O::DisableSymbolMethodFill},
    {"View\\UseQuickFindObjectByDefault", kUserProject, &O::UseQuickFindObjectByDefault},
    {"View\\UseGdiPlus", kUserProject, &O::UseGdiPlus},
    {"View\\VertexThick", kUserProject, &O::VertexThick},
    {"View\\ZoomMultiplier", kUser, &O::ZoomMultiplier},
    {"View\\DrawTextMode", kUserProject, &O::DrawTextMode},
    {"View\\MapImageSync", kUserProject, &O::MapImageSync},
    {"View\\ScrollByHand", kUserProject, &O::ScrollByHand},
    {"Rasters\\Transparent", kUserProject, &O::TransparentRasters},
    {"View\\AutoGeneralization", kUserProject, &O::AutoGeneralization},
    {"Topology\\Adjust", kUser, &O::AdjustKey},
    {"Topology\\Link", kUser, &O::LinkKey},
    {"Topology\\Switch", kUser, &O::SwitchKey},
    {"Topology\\CompatibilityMode", kUser, &O::CompatibilityMode},
    {"Adjuster\\AmbiguousGlueEnabled", kUser, &O::AmbiguousGlueEnabled},
    {"Adjuster\\AmbiguousGlueDistanceEpsilon", kUser, &O::AmbiguousGlueDistanceEpsilon},
    {"Adjuster\\NavigateToAmbiguousGlue", kUser, &O::NavigateToAmbiguousGlue},
    {"Adjuster\\AuxiliaryColor", kUser, &O::AuxiliaryColor},
    {"Adjuster\\CreatorContourColor", kUser, &O::CreatorContourColor},
    {"Adjuster\\GlueColor", kUser, &O::GlueColor},
    {"Adjuster\\GlueApertureColor", kUser, &O::GlueApertureColor},
    {"Adjuster\\GuideColor", kUser, &O::GuideColor},
    {"Misc\\MouseWheelAsZoomScale", kUser, &O::MouseWheelAsZoomScale},
    {"UI\\NullCaption", kUser, &O::NullCaption},
    {"UI\\NullFontColor", kUser, &O::NullFontColor},
    {"UI\\NullBackgroundColor", kUser, &O::NullBackgroundColor},
};

// The profile values that are removed instead of written when they equal the defaults.
bool IsNullLookEntry(std::string_view name) {
    // Matches UI\NullCaption, UI\NullFontColor and UI\NullBackgroundColor. The test is on the name
    // alone, so a new entry with this prefix gets the same treatment when it is written.
    return name.starts_with("UI\\Null");
}

// Lower bound of the zoom factor after a profile load: a stored 1.05 becomes 1.1, while 2.0 stays
// as it is.
constexpr double kMinZoomMultiplier = 1.1;

std::string OptionKey(std::string_view name) {
    return std::string(kOptionsKey) + std::string(name);
}

// Reads one entry over its current value.
void ReadOptionEntry(TPrefs& prefs, const TOptionEntry& entry, TKorvoOptions& options) {
    const std::string key = OptionKey(entry.Name);
    std::visit(
        [&](auto field) {
            // The current value doubles as the default of the read, so an entry the profile lacks
            // keeps what the field held before, be it a built-in default or the result of an
            // earlier load.
            auto& value = options.*field;
            using T = std::decay_t<decltype(value)>;
            // The whole-number types share the last branch: they travel as a 32-bit integer and
            // are cast back to the field's own type, so 300 read into a uint8_t field wraps to 44.
            if constexpr (std::is_same_v<T, bool>)
                value = prefs.ReadBool(entry.Scope, "", key, value);
            else if constexpr (std::is_same_v<T, double>)
                value = prefs.ReadFloat(entry.Scope, "", key, value);
            else if constexpr (std::is_same_v<T, std::string>)
                value = prefs.ReadString(entry.Scope, "", key, value);
            else
                value = static_cast<T>(prefs.ReadInteger(entry.Scope, "", key, static_cast<int32_t>(value)));
        },
        entry.Field);
}

// Mirror of ReadOptionEntry: the same key, scope and choice of type, so what one stores the other
// can read back. A change to the branches of one has to be made in the other too.
void WriteOptionEntry(TPrefs& prefs, const TOptionEntry& entry, const TKorvoOptions& options) {
    const std::string key = OptionKey(entry.Name);
    std::visit(
        [&](auto field) {
            const auto& value = options.*field;
            using T = std::decay_t<decltype(value)>;
            // The default look of empty values comes partly from the system colours. Storing it
            // would freeze the colours of the day; with the key removed, a later run starts from
            // the system colours it finds then.
            if (IsNullLookEntry(entry.Name) && value == DefaultKorvoOptions().*field) {
                prefs.DoRemoveKey(entry.Scope, "", key);
                return;
            }
            if constexpr (std::is_same_v<T, bool>)
                prefs.WriteBool(entry.Scope, "", key, value);
            else if constexpr (std::is_same_v<T, double>)
                prefs.WriteFloat(entry.Scope, "", key, value);
            else if constexpr (std::is_same_v<T, std::string>)
                prefs.WriteString(entry.Scope, "", key, value);
            else
                prefs.WriteInteger(entry.Scope, "", key, static_cast<int32_t>(value));
        },
        entry.Field);
}

// ---- the configuration file

// "", "N", "N-M": a part that is not a number takes the other's; three or
// more parts leave the range as it was.
void ReadClientPortRangeText(const std::string& text, int32_t& low, int32_t& high) {
    // The caller's range is touched only past the next test, so "1-2-3" keeps the old one.
    // "5000-5010" gives 5000 and 5010, "x-5010" gives 5010 twice, and "a-b" gives 0 and 0.
    const std::vector<std::string> parts = SplitAtChar(text, '-');
    if (parts.size() > 2) return;
    // Blank text means no range and is stored as 0 and 0, the pair that ClientPortRangeText turns
    // back into an empty string.
    if (parts.empty() || Trim(text).empty()) {
        low = high = 0;
        return;
    }
    // A single number is a range of one port. Text that is not a number counts as 0 here, which is
    // the same as no range.
    if (parts.size() == 1) {
        low = high = StrToIntDef(Trim(parts[0]), 0);
        return;
    }
    int32_t first = 0, second = 0;
    const bool firstIsNumber = TryStrToInt(Trim(parts[0]), first);
    const bool secondIsNumber = TryStrToInt(Trim(parts[1]), second);
    // Each bound prefers its own part, then the other part, then 0. The two numbers are not put in
    // order: "20-10" gives a low of 20 and a high of 10.
    low = firstIsNumber ? first : (secondIsNumber ? second : 0);
    high = secondIsNumber ? second : (firstIsNumber ? first : 0);
}

// Inverse of ReadClientPortRangeText: 0 and 0 give "", 5000 and 5000 give "5000", 5000 and 5010
// give "5000-5010". Text written this way reads back as the same pair for ports that are not
// negative.
std::string ClientPortRangeText(int32_t low, int32_t high) {
    if (low == 0 && high == 0) return "";
    if (low == high) return std::to_string(low);
    return Format("%d-%d", {low, high});
}

// The program's painting and editing options follow the program's instance.
void ApplyKorvoOptionsToProgram(const TKorvoOptions& options) {
    // The whole set is pushed on each notification, whatever its kind, so no record of what
    // changed is needed. An option added to TRasterProgramOptions has to be copied here as well,
    // or painting keeps that structure's own default.
    TRasterProgramOptions raster;
    raster.UseGdiPlus = options.UseGdiPlus;
    raster.TransparentRasters = options.TransparentRasters;
    raster.ShowVertexes = options.ShowVertexes;
    raster.VertexThick = options.VertexThick;
    raster.DrawTextMode = options.DrawTextMode;
    raster.DisableStandardMethodFill = options.DisableStandardMethodFill;
    raster.DisableTextMethodFill = options.DisableTextMethodFill;
    raster.DisableSymbolMethodFill = options.DisableSymbolMethodFill;
    raster.AutoGeneralization = options.AutoGeneralization;
    raster.PrintVectorFill = options.PrintVectorFill;
    raster.RenderEngine = options.UseGdiPlusRenderEngine;
    SetRasterProgramOptions(raster);
    SetMouseWheelAsZoomScale(options.MouseWheelAsZoomScale);
    SetEditZoomMultiplier(options.ZoomMultiplier);
    SetClientPortRange(MakePortRange(options.ClientPortMin, options.ClientPortMax));
}

// Reduces a system colour to plain RGB, so that the constructor can combine it bit by bit with a
// mask.
TColor SystemRGB(int index) {
    return static_cast<TColor>(ColorToRGB(GetSysColor(index)));
}

} // namespace

void NotifyOptionsClients(TKorvoOptionsNotifyList& list, TKorvoOptions& options, uint8_t changeKind) {
    list.Notify(options, changeKind);
}

// The marking colours are the window background with bits flipped, so they differ from it under
// any colour scheme. A white window, 0xFFFFFF, gives 0xBFBFBF for AuxiliaryColor, 0x0D0D0D for
// GlueApertureColor and 0x0C0C0C for GuideColor.
TKorvoOptions::TKorvoOptions()
    : AuxiliaryColor(SystemRGB(COLOR_WINDOW) ^ 0x404040),
      GlueApertureColor(SystemRGB(COLOR_WINDOW) ^ 0xF2F2F2),
      GuideColor(SystemRGB(COLOR_WINDOW) ^ 0xF3F3F3),
      NullFontColor(SystemRGB(COLOR_HIGHLIGHT)),
      NullBackgroundColor(SystemRGB(COLOR_WINDOW)),
      colorDialogClient_(std::make_unique<TColorDialogNotifyClient>(
          [this](uint8_t action, TColorDialog* dialog) { ColorDialogNotify(action, dialog); })) {
    // The client's callback holds this object's address, which is one reason the class cannot be
    // copied.
    GetColorDialogNotifyList().AddClient(colorDialogClient_.get());
}

// Defined here because the header only declares TColorDialogNotifyClient, and unique_ptr needs the
// complete type to delete it.
TKorvoOptions::~TKorvoOptions() = default;

// Sends no notification: the painting options and the port range reach the program with the next
// load, save or change notification. Without a configuration or a root element the options stay as
// they are.
void TKorvoOptions::LoadFromConfig() {
    TProgConfig* config = GlobalProgConfig();
    TConfigElement* root = config ? config->GetRoot() : nullptr;
    if (!root) return;
    ReadClientPortRangeText(root->GetStr("client-port-range", ""), ClientPortMin, ClientPortMax);
    // The false argument asks for an existing element without creating it. When a section is
    // missing, its fields keep their values.
    if (TConfigElement* misc = root->ElementByPath("options/misc", false)) {
        ShowErrors = misc->GetBool("show-errors", ShowErrors);
        PrintVectorFill = static_cast<uint8_t>(misc->GetInt("printVFR", PrintVectorFill));
        SetMonitorSize({misc->GetInt("monitor-width", 0), misc->GetInt("monitor-height", 0)});
    }
    if (TConfigElement* view = root->ElementByPath("options/view", false)) {
        // Both fallbacks in this section are constants, not the current values as in the sections
        // around it: once the section exists, a missing attribute sets the option to true.
        UseAlphaBlend = view->GetBool("UseAlphaBlend", true);
        UseMenuBarColorForToolbarsBackground = view->GetBool("use-menu-bar-color-for-toolbars-background", true);
    }
    if (TConfigElement* print = root->ElementByPath("options/print", false))
        PrintUseAlphaBlend = print->GetBool("UseAlphaBlend", false);
    if (TConfigElement* ide = root->ElementByPath("options/scripting-ide", false)) {
        ScriptEditorScheme = ide->GetInt("scheme", ScriptEditorScheme);
        ScriptEditorFontName = ide->GetStr("font-name", ScriptEditorFontName);
        ScriptEditorFontStyle = ide->GetInt("font-style", ScriptEditorFontStyle);
        ScriptEditorFontSize = ide->GetInt("font-size", ScriptEditorFontSize);
        ScriptEditorFontCharset = ide->GetInt("font-charset", ScriptEditorFontCharset);
    }
}

void TKorvoOptions::LoadFromPrefs(TPrefs& prefs) {
    try {
        for (const TOptionEntry& entry : kProfileEntries) {
            ReadOptionEntry(prefs, entry, *this);
            // The clamp sits inside the loop so that it also holds when a later entry raises and
            // ends the reading; after the loop it would be skipped in that case.
            if (ZoomMultiplier <= kMinZoomMultiplier) ZoomMultiplier = kMinZoomMultiplier;
        }
        // Still inside the try, so an exception from a subscriber is shown in the same way as a
        // read error. A failed read does not get here and subscribers hear nothing.
        NotifyOptionsClients(notifyList_, *this, kocLoaded);
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

void TKorvoOptions::SaveToConfig(TPrefs* prefs) {
    if (prefs)
        for (const TOptionEntry& entry : kProfileEntries) WriteOptionEntry(*prefs, entry, *this);
    {
        // The block ends the update before the notification below, so subscribers run when the
        // configuration is already unlocked. An exception inside it leaves the function and no
        // kocSaved is sent.
        const TGlobalConfigUpdate update; // unlocked (and written) however this ends
        if (update.Root) {
            // With true the section is created when the file does not have it yet, which is why
            // the results are used without a null test.
            TConfigElement* misc = update.Root->ElementByPath("options/misc", true);
            misc->SetBool("show-errors", ShowErrors);
            misc->SetInt("printVFR", PrintVectorFill);
            misc->SetInt("monitor-width", MonitorSize().Width);
            misc->SetInt("monitor-height", MonitorSize().Height);
            update.Root->ElementByPath("options/print", true)->SetBool("UseAlphaBlend", PrintUseAlphaBlend);
            update.Root->ElementByPath("options/view", true)
                ->SetBool("use-menu-bar-color-for-toolbars-background", UseMenuBarColorForToolbarsBackground);
            TConfigElement* ide = update.Root->ElementByPath("options/scripting-ide", true);
            ide->SetInt("scheme", ScriptEditorScheme);
            ide->SetStr("font-name", ScriptEditorFontName);
            ide->SetInt("font-style", ScriptEditorFontStyle);
            ide->SetInt("font-size", ScriptEditorFontSize);
            ide->SetInt("font-charset", ScriptEditorFontCharset);
            update.Root->SetStr("client-port-range", ClientPortRangeText(ClientPortMin, ClientPortMax));
        }
    }
    NotifyOptionsClients(notifyList_, *this, kocSaved);
}

void TKorvoOptions::BeginUpdate(TPrefs* prefs) {
    // Calls may nest, and the latest prefs replace the earlier ones, null included. After
    // BeginUpdate(p), BeginUpdate(q) and two EndUpdate calls there is one kocChanged and one save,
    // through q.
    updatePrefs_ = prefs;
    ++updateCount_;
}

void TKorvoOptions::EndUpdate() {
    // A surplus EndUpdate is ignored, so the counter cannot fall below zero.
    if (updateCount_ == 0) return;
    if (--updateCount_ > 0) return;
    NotifyOptionsClients(notifyList_, *this, kocChanged);
    // SaveToConfig sends its own kocSaved, so subscribers hear the change first and the save after
    // it. Without prefs nothing is saved, the configuration file included.
    if (updatePrefs_) SaveToConfig(updatePrefs_);
}

void TKorvoOptions::ColorDialogNotify(uint8_t action, TColorDialog* dialog) {
    // The colours go into the dialog when it is about to show and come back when it is accepted.
    // Any other action, a cancelled dialog among them, leaves CustomColors alone.
    if (!dialog) return;
    if (action == kColorDialogShowing)
        PutCustomColors(*dialog);
    else if (action == kColorDialogAccepted)
        GetCustomColors(*dialog);
}

void TKorvoOptions::PutCustomColors(TColorDialog& dialog) const {
    for (int i = 0; i < kCustomColorCount; ++i)
        dialog.CustomColors().SetValue(CustomColorName(i), CustomColorValue(CustomColors[size_t(i)]));
}

void TKorvoOptions::GetCustomColors(const TColorDialog& dialog) {
    for (int i = 0; i < kCustomColorCount; ++i) {
        int32_t value = 0;
        // The dialog keeps the colours as hexadecimal text without a prefix, and "$" marks
        // hexadecimal for TryStrToInt: "FF8000" is read as 0xFF8000. A missing or unreadable value
        // leaves that colour as it was.
        if (TryStrToInt("$" + dialog.CustomColors().Values(CustomColorName(i)), value))
            CustomColors[size_t(i)] = static_cast<TColor>(value);
    }
}

// ---- the program's instances

TKorvoOptions& KorvoOptions() {
    // Made on first use and not deleted, so the reference stays good until the program ends.
    static TKorvoOptions* const options = [] {
        auto* made = new TKorvoOptions;
        static TKorvoOptionsNotifyClient follower(
            [](TKorvoOptions& changed, uint8_t) { ApplyKorvoOptionsToProgram(changed); });
        // Only this instance gets the follower, so DefaultKorvoOptions does not touch the
        // program's settings. Adding the client does not call it; the program follows from the
        // first notification on.
        made->NotifyList().AddClient(&follower);
        return made;
    }();
    return *options;
}

const TKorvoOptions& DefaultKorvoOptions() {
    static const TKorvoOptions* const defaults = new TKorvoOptions;
    return *defaults;
}

// ---- helpers

std::string GetWorkFolder() {
    std::string folder = HomeFolder();
    const std::string work = KorvoOptions().WorkFolder;
    if (work.empty()) return folder;
    OleVariant result;
    // The test runs on the worker because a folder on a network that does not answer can block for
    // long. It gets the path as an argument and captures nothing, so it does not depend on the
    // locals here.
    const bool finished = RunBackgroundOperation(
        "Подключение к папке: " + work,
        [](const OleVariant& arg, OleVariant& exists) {
            // The overload with an error code does not raise for an unreachable path; it returns
            // false, and the home folder is used.
            std::error_code error;
            exists = OleVariant(std::filesystem::is_directory(arg.AsString(), error));
        },
        OleVariant(work), result);
    // The result is looked at only when the operation finished; a cancelled test counts as a
    // folder that does not exist.
    if (finished && result.AsBoolean()) folder = work;
    return folder;
}

void InitPaintOptionsFromOptions(TPaintOptions& rec, bool forPrinting) {
    const TKorvoOptions& options = KorvoOptions();
    rec.DrawTextMode = options.DrawTextMode != 0;
    // On screen the quality is fixed at 2; on paper it is the user's PrintVectorFill, whose
    // built-in default is also 2.
    rec.Quality = forPrinting ? options.PrintVectorFill : 2;
    rec.AutoGeneralization = options.AutoGeneralization;
    rec.DisableStandardMethodFill = options.DisableStandardMethodFill;
    rec.DisableTextMethodFill = options.DisableTextMethodFill;
    rec.DisableSymbolMethodFill = options.DisableSymbolMethodFill;
}

void InitPaintOptions(bool forPrinting, TPaintOptions& rec) {
    // Clears fields that the helper does not set, such as the object filter, so a reused structure
    // carries nothing over from an earlier painting.
    rec = TPaintOptions{};
    InitPaintOptionsFromOptions(rec, forPrinting);
}

void InitPaintOptionsWithAccess(bool forPrinting, TPaintOptions& rec) {
    InitPaintOptions(forPrinting, rec);
    // Must follow InitPaintOptions, which resets the whole structure and would drop the filter.
    rec.ObjectFilter = CanPrintStoredObject;
}

bool CanPrintStoredObject(TObject* obj) {
    constexpr uint32_t kMapPrintRight = 0x80;
    constexpr uint32_t kLayerPrintRight = 0x100;
    // A null pointer fails both casts and ends at the final true, like an object of another kind.
    if (auto* map = dynamic_cast<TMap*>(obj)) return map->GetAccessControl().HasRights(kMapPrintRight);
    if (auto* layer = dynamic_cast<TLayer*>(obj)) return layer->GetAccessControl().HasRights(kLayerPrintRight);
    return true;
}

} // namespace korvo
