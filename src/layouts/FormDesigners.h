// The layout designer window: the inspector pane "Элемент рисунка" with the
// property inspector, the image pane "Форма" with the edit window in which the
// image designer works, four toolbars in the docks of an inner main window
// ("Вставка", "Операции", "Вид", "Файл"), a status bar and the main menu. It
// edits one document (a print layout or a picture, as the picture source
// says) through TLayoutDocument, and keeps the designer options and the
// toolbar places in the user preferences under the source's PrefsKey.
//
// Two ways to open it: non-modal on a print layout (the window frees itself
// when closed), or modal on a picture of the caller (LoadPicture, ShowModal,
// then QueryAnswer() == kQuerySaveGoOn and Modified() tell the caller to take
// the picture back with SavePicture; a modal run leaves the window to its
// caller, who deletes it). Closing asks QuerySave(true) and stops the
// document's modules.
// Main thread only.
#pragma once

#include <QAction>
#include <QPointer>
#include <QToolBar>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/ImageDesigners.h"
#include "layouts/LayoutFiles.h"
#include "layouts/PrintParams.h"
#include "layouts/ToolbarInfos.h"
#include "render/DeviceInfos.h"
#include "scripting/ScriptingModules.h"
#include "scripting/ZeWindowsImpl.h"

class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class QStatusBar;

namespace korvo {

class TActionList;
class TCanvas;
class TDeviceInfo;
class TContextCards;
class TContextCardsNotifyClient;
class TEditWindow;
class TFormDesignerForm;
class TGisAccessProvider;
class TMatrixProjectionNavigator;
class TNameSpace;
class TPropListBox;
class TScriptingEngine;
class TUserPrefs;
class TZeEventSource;

// The right that lets a layout be turned into raster files.
constexpr uint32_t kRasterizeRight = 128;

// The answers of TFormDesignerForm::QuerySave.
constexpr int kQuerySaveGoOn = 0, kQuerySaveDiscarded = 1, kQuerySaveCancelled = 2;

// The transparent colour of figure glyphs.
constexpr TColor kFigureGlyphTransparent = 0x800080;

// Starts the creation of one figure kind in the designer.
class TCreationAction final : public QAction {
    Q_OBJECT
public:
    TCreationAction(TFormDesignerForm& form, int16_t kindId, QObject* parent);
    int16_t KindId() const noexcept { return kindId_; }

private:
    int16_t kindId_;
};

// A toolbar's line in the toolbar lists: its caption, checked while shown;
// clicking it shows or hides the toolbar.
class TToolbarPopupItem final : public QAction {
    Q_OBJECT
public:
    TToolbarPopupItem(QToolBar* toolbar, QObject* parent);
    QToolBar* Toolbar() const { return toolbar_; }

private:
    QPointer<QToolBar> toolbar_;
};

// What InitDesigner takes besides the source and the name space; all optional.
struct TDesignerInitParams {
    TUserPrefs* UserPrefs = nullptr;
    TUserPrefs* PrinterPrefs = nullptr;
    // Handed to scripts after "LayoutWindow".
    const TNamedComponentList* NamedObjects = nullptr;
    TContextCards* ContextCards = nullptr;
    // The application's event sources, bound by the document's modules.
    const std::vector<TZeEventSource*>* EventSources = nullptr;
    const TScriptingNameSpace* ScriptNameSpace = nullptr;
    TPaintOptions PaintOptions;
};

class TFormDesignerForm : public TZeForm {
    Q_OBJECT
public:
    // The form's state (the lifecycle's first step): the document engine,
    // navigator, designer, default print parameters and the picture's frame.
    TFormDesignerForm(QObject* owner, QWidget* parentWnd);
    // Writes the toolbar places (with user preferences), cancels creation,
    // detaches the source and the designer.
    ~TFormDesignerForm() override;

    // Called once after the window was made. nameSpace may be nil.
    void InitDesigner(TPictureSource& source, TNameSpace* nameSpace, const TDesignerInitParams& params = {});

    // ---- The document ----
    TPictureSource* Source() const noexcept { return source_.Get(); }
    bool IsLayout() const;
    bool IsOwnFormat() const;
    TVectImage& Picture() const;
    TLayoutPrintParams& PrintParams() noexcept { return printParams_; }
    TLayoutDocument& Document() noexcept { return *document_; }
    TScriptingEngine& Engine() const noexcept { return *engine_; }
    const std::string& FileName() const;
    bool Modified() const;
    void SetModified(bool modified);

    // File errors leave the document as it was and pass on.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void NewDocument();
    // A copy of picture becomes the document; the modified flag is cleared.
    void LoadPicture(const TVectImage& picture);
    // The document's picture is copied into picture (which has its figure source).
    void SavePicture(TVectImage& picture) const;

    // To the file name; the save dialog when there is none or the document
    // is not in its own format.
    void Save();
    // The save dialog, then SaveToFile; false when it was cancelled.
    bool SaveAs();
    // kQuerySaveGoOn, kQuerySaveDiscarded or kQuerySaveCancelled; kept in QueryAnswer.
    int QuerySave(bool force);
    int QueryAnswer() const noexcept { return queryAnswer_; }
    void UpdateCaption();

    // ---- Design and view ----
    bool DesignMode() const noexcept { return designMode_; }
    void SetDesignMode(bool value);
    void UpdateDesignMode();
    void UpdateActions();
    // The page (layouts) or the picture's frame (pictures) fills the view.
    void FitAll();
    // "Подровнять границы".
    void AdjustMargins();
    // The four designer options into the user preferences.
    void SaveOptions();
    // The zoom box's and the grid-step box's choices (a click or Enter).
    void ZoomBoxChosen();
    void GridStepChosen();
    // Escape in the grid-step box: the current step goes back into it.
    void GridStepReset();

    // ---- Pages, printing, rasters ----
    // The page setup dialog (layouts); fit all after a confirmed change.
    void PageSetup();
    // The print dialog on a copy of the print parameters; its parameters
    // come back whatever its result.
    void Print();
    // The raster creation dialog; "У Вас нет прав на создание растра"
    // without the right.
    void Rasterize();
    // "Режим предварительного просмотра": the editor's paint options follow it.
    bool PrintPreview() const;
    void SetPrintPreview(bool on);
    // "Отображать номера страниц".
    bool PageNumbersShown() const;
    // The print job's title: the file name or "Новый макет печати", then " - ГИС Korvo".
    std::string PrintJobTitle() const;
    // The layout's name printed files are offered under: its file's name
    // without folder and extension, or "Новый макет печати".
    std::string PrintFileTitle() const;

    // ---- Toolbars ----
    // The toolbar items at the top of menu (before its first separator) rebuilt.
    void FillToolbarList(QMenu& menu);
    // "Сбросить".
    void ResetToolbars();
    TToolbarInfoManager& ToolbarStore() noexcept { return *toolbarStore_; }

    // ---- Parts ----
    TImageDesigner& Designer() noexcept { return designer_; }
    TImageEditor& Editor() const { return designer_.Editor(); }
    TEditWindow& EditWindow() const noexcept { return *editWindow_; }
    TMatrixProjectionNavigator& Navigator() const noexcept { return *navigator_; }
    TPropListBox& PropListBox() const noexcept { return *propListBox_; }
    QMainWindow& Docks() const noexcept { return *docks_; }
    QStatusBar* StatusBar() const noexcept { return statusBar_; }
    QComboBox* ZoomBox() const noexcept { return zoomBox_; }
    QComboBox* GridStepBox() const noexcept { return gridStepBox_; }
    TActionList& Actions() const noexcept { return *actions_; }
    // The command of that object name ("ActionsFileNew" ...); nil when none.
    QAction* Action(std::string_view name) const;
    const std::vector<TCreationAction*>& CreationActions() const noexcept { return creationActions_; }
    QMenu* FileMenu() const noexcept { return fileMenu_; }
    QMenu* EditMenu() const noexcept { return editMenu_; }
    QMenu* InsertMenu() const noexcept { return insertMenu_; }
    QMenu* ViewMenu() const noexcept { return viewMenu_; }
    QMenu* ToolbarsMenu() const noexcept { return toolbarsMenu_; }
    QToolBar* InsertToolbar() const noexcept { return insertToolbar_; }
    QToolBar* OperationsToolbar() const noexcept { return operationsToolbar_; }
    QToolBar* ViewToolbar() const noexcept { return viewToolbar_; }
    QToolBar* FileToolbar() const noexcept { return fileToolbar_; }
    QWidget* InspectorPane() const noexcept { return inspectorPane_; }
    QWidget* ImagePane() const noexcept { return imagePane_; }
    // The pane the frame marks: 0 none, 1 the inspector, 2 the image.
    int ActivePane() const noexcept { return activePane_; }

    TGisAccessProvider* AccessProvider() const noexcept { return accessProvider_; }
    TContextCards* ContextCards() const noexcept { return contextCards_.Get(); }
    const TNamedComponentList& NamedObjects() const noexcept { return namedObjects_; }
    TUserPrefs* UserPrefs() const noexcept { return userPrefs_; }
    TUserPrefs* PrinterPrefs() const noexcept { return printerPrefs_; }

    // The toolbar marked design-only ("Вставка", "Операции").
    static bool IsDesignOnly(const QToolBar& toolbar);

protected:
    // The window's scripting object: a TZeLayoutWindow.
    TZeWindow* CreateWindowIntf() override;
    // Closing: QuerySave(true); unless cancelled the modules stop and a
    // non-modal window frees itself.
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateParts();
    void CreateActions();
    void CreateMenus();
    void CreateToolbars();
    void BuildCreationActions();
    void DesignerNotify(TImageDesignerNotify notify);
    void FocusChanged(QWidget* now);
    void UpdateZoomBox();
    void UpdateGridStepBox();
    void ReadOptions();
    void ShowScripts();
    void ToggleNavigatorMode(int mode);
    void SetDesignerLink(bool attach);
    QString PrefsKey() const;
    // The page display of layouts, before and after the figures.
    void PaintPages(TDeviceInfo& device, TCanvas& canvas);
    void PaintPageFrame(TDeviceInfo& device, TCanvas& canvas);

    // Declared first: the designer leaves the edit window before either goes.
    QPointer<TEditWindow> editWindow_;
    TImageDesigner designer_;
    ComPtr<TPictureSource> source_;
    ComPtr<TScriptingEngine> engine_;
    ComPtr<TMatrixProjectionNavigator> navigator_;
    TLayoutPrintParams printParams_;
    std::unique_ptr<TLayoutDocument> document_;
    std::unique_ptr<TContextCardsNotifyClient> cardSubscriber_;
    ComPtr<TContextCards> contextCards_;
    TGisAccessProvider* accessProvider_ = nullptr;
    TUserPrefs* userPrefs_ = nullptr;
    TUserPrefs* printerPrefs_ = nullptr;
    TNamedComponentList namedObjects_;
    std::string openTitle_;
    std::string saveTitle_;
    bool designMode_ = false;
    int queryAnswer_ = kQuerySaveGoOn;
    int activePane_ = 0;

    QMainWindow* docks_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    TPropListBox* propListBox_ = nullptr;
    QWidget* inspectorPane_ = nullptr;
    QWidget* imagePane_ = nullptr;
    QLabel* inspectorHeader_ = nullptr;
    QLabel* imageHeader_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QComboBox* gridStepBox_ = nullptr;
    QAction* zoomBoxAction_ = nullptr;
    QAction* gridStepBoxAction_ = nullptr;
    QAction* gridSeparator_ = nullptr;
    QAction* adjustSeparator_ = nullptr;
    TActionList* actions_ = nullptr;
    std::vector<TCreationAction*> creationActions_;
    std::vector<QIcon> images_;
    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* insertMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* toolbarsMenu_ = nullptr;
    QToolBar* insertToolbar_ = nullptr;
    QToolBar* operationsToolbar_ = nullptr;
    QToolBar* viewToolbar_ = nullptr;
    QToolBar* fileToolbar_ = nullptr;
    QWidget* insertButtons_ = nullptr;
    std::unique_ptr<TToolbarInfoManager> toolbarStore_;
    QMetaObject::Connection focusConnection_;
};

} // namespace korvo
