// The desktop program's user options: how maps are drawn on screen and on
// paper, the editing shortcuts and colours, the client port range, the look
// of empty attribute values, the script editor's font. Workstation options
// live in the program's configuration file; user options in the user's
// profile on the data server (entries "ZENDRAX\Korvo\Options\<name>" under
// the empty identifier, scope User or UserAndProject), read again each time
// a project opens. Subscribers hear every load (kind 0), save (kind 1) and
// change (kind 2).
//
// KorvoOptions is the program's instance, DefaultKorvoOptions one with the
// built-in defaults only. Main thread only, except the folder test of
// GetWorkFolder, which runs on the background worker.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/AClasses.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

class TColorDialog;
class TColorDialogNotifyClient;
class TObject;
class TPrefs;
struct TPaintOptions;

class TKorvoOptions;

// Change kinds of the notifications.
constexpr uint8_t kocLoaded = 0;
constexpr uint8_t kocSaved = 1;
constexpr uint8_t kocChanged = 2;

using TKorvoOptionsCallback = std::function<void(TKorvoOptions& options, uint8_t changeKind)>;

// Placed after the ordinary clients of its list.
class TKorvoOptionsNotifyClient : public TNotifyClient {
public:
    explicit TKorvoOptionsNotifyClient(TKorvoOptionsCallback callback)
        : TNotifyClient(true), callback_(std::move(callback)) {}
    virtual void Notify(TKorvoOptions& options, uint8_t changeKind) {
        if (callback_) callback_(options, changeKind);
    }

private:
    TKorvoOptionsCallback callback_;
};

class TKorvoOptionsNotifyList : public TNotifyList {
public:
    void AddClient(TKorvoOptionsNotifyClient* client) { TNotifyList::AddClient(client); }
    void Notify(TKorvoOptions& options, uint8_t changeKind) {
        NotifyEach<TKorvoOptionsNotifyClient>(
            [&](TKorvoOptionsNotifyClient& client) { client.Notify(options, changeKind); });
    }
};

// Every subscriber of list in list order.
void NotifyOptionsClients(TKorvoOptionsNotifyList& list, TKorvoOptions& options, uint8_t changeKind);

class TKorvoOptions {
public:
    TKorvoOptions();
    ~TKorvoOptions();
    TKorvoOptions(const TKorvoOptions&) = delete;
    TKorvoOptions& operator=(const TKorvoOptions&) = delete;

    TKorvoOptionsNotifyList& NotifyList() noexcept { return notifyList_; }
    TPrefs* UpdatePrefs() const noexcept { return updatePrefs_; }
    int32_t UpdateCount() const noexcept { return updateCount_; }

    // ---- view
    bool AbortOnEsc = true;
    bool ShowVertexes = false;
    int32_t VertexThick = 1;
    uint8_t DrawTextMode = 0;
    uint8_t MapImageSync = 2;
    uint8_t ScrollByHand = 0;
    bool ShowMouseCoords = true;
    double ZoomMultiplier = 2.0;
    bool ShowScrollBars = false;
    bool AutoGeneralization = true;
    bool TransparentRasters = false;
    bool UseAlphaBlend = true;
    bool UseGdiPlus = false;
    bool UseMenuBarColorForToolbarsBackground = false;
    bool DisableStandardMethodFill = false;
    bool DisableTextMethodFill = false;
    bool DisableSymbolMethodFill = false;
    bool UseQuickFindObjectByDefault = false;
    bool UseGdiPlusRenderEngine = true;
    // ---- editor (shortcuts: virtual key + 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt)
    uint16_t AdjustKey = 84;
    uint16_t LinkKey = 84;
    uint16_t SwitchKey = 83;
    bool CompatibilityMode = false;
    uint16_t NavigateToAmbiguousGlue = 32;
    double AmbiguousGlueDistanceEpsilon = 0.001;
    bool AmbiguousGlueEnabled = true;
    TColor AuxiliaryColor;
    TColor CreatorContourColor = 0;
    TColor GlueColor = 0;
    TColor GlueApertureColor;
    TColor GuideColor;
    // ---- misc
    bool ShowErrors = true;
    bool MouseWheelAsZoomScale = true;
    std::string WorkFolder;
    std::array<TColor, 16> CustomColors{};
    // ---- print
    uint8_t PrintVectorFill = 2;
    bool PrintUseAlphaBlend = false;
    // ---- network
    int32_t ServerPort = 3060;
    int32_t ClientPortMin = 0;
    int32_t ClientPortMax = 0;
    // ---- empty values
    std::string NullCaption = "<пусто>";
    TColor NullFontColor;
    TColor NullBackgroundColor;
    // ---- script editor
    int32_t ScriptEditorScheme = 0;
    std::string ScriptEditorFontName = "Consolas";
    int32_t ScriptEditorFontStyle = 0;
    int32_t ScriptEditorFontSize = 11;
    int32_t ScriptEditorFontCharset = 204;

    // The workstation values from the program's configuration file.
    void LoadFromConfig();
    // The profile values over the current ones; then kind 0. An error stops
    // the reading and is shown; what was read stays.
    void LoadFromPrefs(TPrefs& prefs);
    // The profile values (when prefs is given), then the configuration file;
    // kind 1 only after success.
    void SaveToConfig(TPrefs* prefs);
    // A change made by code: the outermost EndUpdate notifies kind 2 and saves
    // through the prefs given to BeginUpdate (when any).
    void BeginUpdate(TPrefs* prefs);
    void EndUpdate();

    // The custom colours of the standard colour dialogs.
    void ColorDialogNotify(uint8_t action, TColorDialog* dialog);
    void PutCustomColors(TColorDialog& dialog) const;
    void GetCustomColors(const TColorDialog& dialog);

private:
    TKorvoOptionsNotifyList notifyList_;
    TPrefs* updatePrefs_ = nullptr;
    int32_t updateCount_ = 0;
    std::unique_ptr<TColorDialogNotifyClient> colorDialogClient_;
};

// The options in use, made on first use; its changes reach the painting and
// editing options of the program.
TKorvoOptions& KorvoOptions();
// The built-in defaults only; never loaded.
const TKorvoOptions& DefaultKorvoOptions();

// The default folder of the exchange-file wizards: WorkFolder when it exists
// (tested on the background worker, which the user may cancel), else the
// user's home folder.
std::string GetWorkFolder();

// The option bytes of rec from KorvoOptions.
void InitPaintOptionsFromOptions(TPaintOptions& rec, bool forPrinting);
// rec cleared, then its option bytes.
void InitPaintOptions(bool forPrinting, TPaintOptions& rec);
// InitPaintOptions with CanPrintStoredObject as the object filter.
void InitPaintOptionsWithAccess(bool forPrinting, TPaintOptions& rec);
// Maps need the right 0x80, layers 0x100; other objects pass.
bool CanPrintStoredObject(TObject* obj);

} // namespace korvo
