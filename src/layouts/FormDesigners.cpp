// The layout designer window: its parts, commands, view state and document.
#include "layouts/FormDesigners.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <numbers>

#include "base/AClasses.h"
#include "base/ZeSysUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ThemeIcons.h"
#include "baseui/ZeControlUtils.h"
#include "editing/ZeEditors.h"
#include "layouts/GisFigures.h"
#include "layouts/ImageRasterizers.h"
#include "layouts/LayoutPageDisplays.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/LayoutWindowImpl.h"
#include "layouts/PageSetupForms.h"
#include "layouts/PrinterLists.h"
#include "layouts/PropListBoxes.h"
#include "layouts/RasterizeImageForms.h"
#include "model/GisAccessProviders.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "platform/gdi/Gdi.h"
#include "render/UserPrefs.h"
#include "scripting/ScriptingEngines.h"
#include "scripting/ScriptingModulesForms.h"
#include "scripting/ZeEvents.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

using Geomet::TDRect;

namespace {

// Builds the layout designer window around an image designer, an edit window, a property list and
// a document, and connects the commands to them. The constructor makes the parts and callbacks;
// InitDesigner then binds them to a picture source, which brings the figure kinds, file texts and
// preference keys. Commands run from one table and act on the editor, navigator or document, while
// UpdateActions, UpdateZoomBox and DesignerNotify carry the new state back to the controls. The
// print parameters are shared by the document, the page painting, the zoom and the print and page
// dialogs. The source is kept by address, so it must outlive the window or be replaced by another
// InitDesigner.
constexpr char kDesignOnlyProperty[] = "DesignOnly";
// The name of a layout never saved.
constexpr char kNewLayoutTitle[] = "Новый макет печати";
// These two texts are both shown in the list and compared in ZoomBoxChosen, so the list and the
// comparison must use the same constants.
constexpr char kZoomPageWidth[] = "По ширине страницы";
constexpr char kZoomWholePage[] = "Страница целиком";
constexpr const char* kZoomItems[] = {"500%", "200%", "150%", "100%", "75%", "50%", "25%", "10%",
                                      kZoomPageWidth, kZoomWholePage};
constexpr const char* kGridStepItems[] = {"0.1", "0.2", "0.5", "1", "2", "5", "10"};
constexpr int kGlyphSize = 16;

// The text must be UTF-8, as the literals of this file are; the std::string form below expects the
// same encoding.
QString Q(const char* text) {
    return QString::fromUtf8(text);
}
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A glyph with its transparent colour masked out.
QIcon MaskedGlyph(QPixmap pixmap) {
    const TColor t = kFigureGlyphTransparent;
    // TColor keeps red in its lowest byte: 0x0000FF becomes QColor(255, 0, 0). MaskInColor makes
    // the pixels of exactly this colour transparent.
    pixmap.setMask(pixmap.createMaskFromColor(QColor(int(t & 0xFF), int((t >> 8) & 0xFF), int((t >> 16) & 0xFF)),
                                              Qt::MaskInColor));
    return QIcon(pixmap);
}

// A figure kind's glyph.
QIcon FigureGlyph(TFigureSource& source, std::string& caption) {
    TBitmap bitmap(kGlyphSize, kGlyphSize);
    // The bitmap is filled with the transparent colour before the source draws, so pixels the
    // source leaves alone are masked out afterwards.
    bitmap.Canvas().Brush() = {TBrushStyle::bsSolid, kFigureGlyphTransparent};
    bitmap.Canvas().FillRect({0, 0, kGlyphSize, kGlyphSize});
    source.GetDescription(&bitmap, caption);
    // copy() takes the pixels out of the surface, so the icon does not depend on the local bitmap,
    // which goes when the function returns.
    return MaskedGlyph(QPixmap::fromImage(GetSurface(bitmap.Canvas().Handle()).copy()));
}

// The commands' images: the icon theme's, else the drawn glyph (the hand,
// which the theme lacks).
struct TCommandImage {
    const char* Name;
    const char* ThemeName; // nullptr: drawn
};
// Each name must also stand in the command table of CreateActions: the icon is set through
// Action(name) without a test for null.
constexpr TCommandImage kCommandImages[] = {
    {"ActionsFileNew", "document-new"},
    {"ActionsFileOpen", "document-open"},
    {"ActionsFileSave", "document-save"},
    {"ActionsFileSaveAs", "document-save-as"},
    {"ActionsFilePrint", "document-print"},
    {"ActionsFileRasterize", "viewimage"},
    {"ActionsFileClose", "document-close"},
    {"ActionsEditUndo", "edit-undo"},
    {"ActionsEditCut", "edit-cut"},
    {"ActionsEditCopy", "edit-copy"},
    {"ActionsEditPaste", "edit-paste"},
    {"ActionsEditDelete", "edit-delete"},
    {"ActionsEditSelectAll", "edit-select-all"},
    {"ActionsEditBringToFront", "object-order-front"},
    {"ActionsEditSendToBack", "object-order-back"},
    {"ActionsEditFlipHor", "object-flip-horizontal"},
    {"ActionsEditFlipVer", "object-flip-vertical"},
    {"ActionsEditRotate90Forward", "object-rotate-right"},
    {"ActionsEditRotate90Backward", "object-rotate-left"},
    {"ActionsEditAdjustMargins", "trim-margins"},
    {"ActionsViewRefresh", "view-refresh"},
    {"ActionsViewZoomByRect", "zoom-select"},
    {"ActionsViewZoomPrev", "zoom-previous"},
    {"ActionsViewZoomIn", "zoom-in"},
    {"ActionsViewZoomOut", "zoom-out"},
    {"ActionsViewZoolAll", "zoom-fit-best"},
    {"ActionsViewScrollByHand", nullptr},
    {"ActionsViewShowGrid", "show-grid"},
    {"ActionsViewSnapToGrid", "snap"},
    {"ActionsViewOptions", "configure"},
    {"ActionsViewPrintPreview", "document-print-preview"},
    {"ActionsViewPageNumbers", "format-list-ordered"},
};

// The hand of free scrolling.
QIcon HandGlyph() {
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0, 0, 0));
    painter.setBrush(QColor(0xF8, 0xD8, 0xB0));
    const QPoint points[] = {{4, 15}, {1, 9}, {2, 8}, {4, 10}, {4, 3}, {6, 3},  {6, 8},  {6, 1},  {8, 1},
                             {8, 8},  {8, 2}, {10, 2}, {10, 8}, {10, 4}, {12, 4}, {12, 12}, {10, 15}};
    painter.drawPolygon(points, int(std::size(points)));
    return QIcon(pixmap);
}

// The keypad flag is left out on purpose of the test: Enter on the keypad carries it and must
// still count as a plain key.
bool HasNoModifiers(const QKeyEvent& key) {
    return (key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

// Qt reports the main key as Key_Return and the keypad's as Key_Enter.
bool IsEnter(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// The inner main window; its docks' popup is the window's toolbar list.
class TDesignerDocks final : public QMainWindow {
public:
    // QMainWindow makes itself a window; this one is a child of the form.
    explicit TDesignerDocks(TFormDesignerForm& form) : QMainWindow(&form), form_(form) { setWindowFlags(Qt::Widget); }

protected:
    // QMainWindow asks for this menu on a right click over its toolbars. The separator must be
    // there before FillToolbarList runs, because the list is placed in front of it and everything
    // before it is treated as an old list.
    QMenu* createPopupMenu() override {
        auto* menu = new QMenu(this);
        menu->addSeparator();
        menu->addAction(Q("Сбросить"), &form_, [this] { form_.ResetToolbars(); });
        form_.FillToolbarList(*menu);
        return menu;
    }

private:
    TFormDesignerForm& form_;
};

} // namespace

// ---- Actions ---------------------------------------------------------------------------------

TCreationAction::TCreationAction(TFormDesignerForm& form, int16_t kindId, QObject* parent)
    : QAction(parent), kindId_(kindId) {
    setCheckable(true);
    // The action keeps only a guarded pointer to the form, so a trigger after the form has gone
    // does nothing.
    QPointer<TFormDesignerForm> target(&form);
    connect(this, &QAction::triggered, this, [target, kindId] {
        if (!target) return;
        RunReportingErrors([&] {
            target->Editor().StartCreation(kindId);
            target->UpdateActions();
        });
    });
}

TToolbarPopupItem::TToolbarPopupItem(QToolBar* toolbar, QObject* parent) : QAction(parent), toolbar_(toolbar) {
    setText(toolbar->windowTitle());
    setCheckable(true);
    // The mark is taken once, at creation. That is enough because the menus build new items each
    // time they open.
    setChecked(ToolbarShown(*toolbar));
    // triggered comes only from the user, so setting the mark in code does not show or hide the
    // toolbar.
    connect(this, &QAction::triggered, this, [this](bool checked) {
        if (toolbar_) toolbar_->setVisible(checked);
    });
}

// ---- Creation ----------------------------------------------------------------------------------

TFormDesignerForm::TFormDesignerForm(QObject* owner, QWidget* parentWnd) : TZeForm(owner, parentWnd) {
    setObjectName("FormDesignerForm");
    resize(800, 600);
    // The callback exists before the docks do, hence its test of docks_.
    cardSubscriber_ = std::make_unique<TContextCardsNotifyClient>([this](int32_t number) {
        RemoveContextCardItems(docks_ ? docks_->menuBar() : nullptr, actions_, number);
    });
    namedObjects_.emplace_back("LayoutWindow", this);
    // The order matters: CreateParts makes the docks and the action list, CreateActions fills the
    // list, and the menus and toolbars look the actions up by name.
    CreateParts();
    CreateActions();
    CreateMenus();
    CreateToolbars();

    // The navigator's callback calls UpdateActions, which needs the actions and the grid step box,
    // so it is connected only after they exist.
    navigator_ = ComPtr<TMatrixProjectionNavigator>(new TMatrixProjectionNavigator());
    navigator_->SetOnModeChange([this](TEditWindowNavigator&) { UpdateActions(); });
    editWindow_->AddEditor(navigator_.Get());
    editWindow_->SetOnViewChange([this](TEditWindow&) { UpdateZoomBox(); });
    editWindow_->SetOnShowStatus([this](TEditWindow&, const std::string& text) {
        statusBar_->showMessage(Q(text));
    });
    editWindow_->SetOnPaint([this](TDeviceInfo& device, TCanvas& canvas) { PaintPages(device, canvas); });
    editWindow_->SetOnAfterPaint([this](TDeviceInfo& device, TCanvas& canvas) { PaintPageFrame(device, canvas); });
    designer_.SetEditWindow(editWindow_);
    designer_.SetPropListBox(propListBox_);
    designer_.OnNotify = [this](TImageDesigner&, TImageDesignerNotify notify) { DesignerNotify(notify); };

    const ComPtr<IScriptingModuleSite> site(new TFormDesignerScriptingSite(this));
    // The engine comes before the document, which receives a plain pointer to it. The storage
    // callback refers to document_ through SetModified, so nothing may change the storage before
    // the document is made.
    engine_ = ComPtr<TScriptingEngine>(new TScriptingEngine(site.Get(), nullptr));
    engine_->NameSpace().AddItem("LayoutWindow", ComPtr<IUnknown>(static_cast<IDispatch*>(GetWindowIntf().Get())),
                                 snfVisible);
    engine_->SimpleStorage().SetOnChange([this](TObject*) { SetModified(true); });
    document_ = std::make_unique<TLayoutDocument>(Editor().Picture(), printParams_, engine_.Get());
    // Selection and undo entries refer to the present figures, so they are dropped before the
    // document puts others in their place. The scripting window is told first.
    document_->OnReplacing = [this] {
        if (auto* const window = dynamic_cast<TZeLayoutWindow*>(WindowIntf())) window->DocumentReplacing();
        Editor().DeselectAll();
        Editor().ClearUndo();
    };
    // Gives the window a usable page before InitDesigner runs; the picture frame is then taken
    // from that page.
    InitNewLayoutPrintParams(printParams_, GetPrinterList());
    SetPictureFrameFromPage(Editor().Picture(), printParams_);
    toolbarStore_ = std::make_unique<TToolbarInfoManager>(docks_);

    // The signal comes from the application, not from a child, so it goes on while this window is
    // being destroyed. The connection is kept for the destructor to cut.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        FocusChanged(now);
    });
    UpdateCaption();
}

TFormDesignerForm::~TFormDesignerForm() {
    // Cut first: destroying the child widgets moves the focus, and FocusChanged would then work on
    // parts that are already gone.
    QObject::disconnect(focusConnection_);
    if (auto* const window = dynamic_cast<TZeLayoutWindow*>(WindowIntf())) window->DocumentReplacing();
    // An exception leaving a destructor would end the program, so a failure to store the toolbars
    // is only reported. Without preferences or a source there is no key to write under.
    RunReportingErrors([this] {
        if (userPrefs_ && source_) {
            toolbarStore_->CaptureToolbars();
            toolbarStore_->WriteToPrefs(source_->PrefsKey + "\\ToolbarsPositions", *userPrefs_);
        }
    });
    Editor().CancelCreation();
    // The source lives longer than this window, so its link to the editor and its map editors'
    // callbacks must be taken back here.
    SetDesignerLink(false);
    // These callbacks capture this window, while the edit window is a child that the base class
    // destroys only after this body. Empty callbacks keep late events from reaching a
    // half-destroyed form.
    designer_.OnNotify = nullptr;
    designer_.SetPropListBox(nullptr);
    designer_.SetEditWindow(nullptr);
    navigator_->SetOnModeChange({});
    if (editWindow_) {
        editWindow_->SetOnViewChange({});
        editWindow_->SetOnShowStatus({});
        editWindow_->SetOnPaint({});
        editWindow_->SetOnAfterPaint({});
    }
    // The engine is counted, and another holder may keep it alive after our reference is dropped.
    // Its links are therefore released explicitly first.
    if (engine_) engine_->ReleaseLinks();
    engine_ = nullptr;
    cardSubscriber_.reset();
}

void TFormDesignerForm::CreateParts() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    docks_ = new TDesignerDocks(*this);
    docks_->setObjectName("Docks");
    layout->addWidget(docks_);
    auto* splitter = new QSplitter(Qt::Horizontal, docks_);
    // Makes a captioned pane. A widget created with the splitter as parent is added to it at once,
    // so the order of the pane calls is the order from left to right.
    const auto pane = [splitter](const char* name, const char* caption, QLabel*& header) {
        auto* widget = new QWidget(splitter);
        widget->setObjectName(name);
        auto* box = new QVBoxLayout(widget);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        header = new QLabel(Q(caption), widget);
        header->setAutoFillBackground(true);
        header->setMargin(2);
        // The header keeps its line; the pane's control takes the rest.
        header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        box->addWidget(header);
        return std::pair{widget, box};
    };
    auto [inspector, inspectorBox] = pane("InspectorPane", "Элемент рисунка", inspectorHeader_);
    inspectorPane_ = inspector;
    propListBox_ = new TPropListBox(inspectorPane_);
    propListBox_->setObjectName("PropListBox");
    inspectorBox->addWidget(propListBox_, 1);
    auto [image, imageBox] = pane("ImagePane", "Форма", imageHeader_);
    imagePane_ = image;
    editWindow_ = new TEditWindow(imagePane_);
    editWindow_->setObjectName("EditWindow");
    editWindow_->setFocusPolicy(Qt::StrongFocus);
    imageBox->addWidget(editWindow_, 1);
    // Index 1 is the image pane: extra width goes to the picture while the inspector keeps its
    // own. The start sizes, 200 and 600, add up to the form's first width of 800.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({200, 600});
    docks_->setCentralWidget(splitter);
    statusBar_ = new QStatusBar(docks_);
    docks_->setStatusBar(statusBar_);
    // The list owns the actions as its children; Action finds them there by object name.
    actions_ = new TActionList(this);
    actions_->setObjectName("ActionList");
}

// ---- Commands ------------------------------------------------------------------------------------

void TFormDesignerForm::CreateActions() {
    using TRun = void (*)(TFormDesignerForm&);
    // One row of the command table. An empty hint makes the tooltip from the caption without its
    // ampersand, and an empty key gives no shortcut. Run is a plain function that receives the
    // form, so the static table holds nothing of a window and serves every instance.
    struct TCommand {
        const char* Name;
        const char* Caption;
        const char* Hint;
        const char* Key;
        TRun Run;
        bool Checkable;
    };
    static const TCommand commands[] = {
        {"ActionsFileNew", "&Новый", "Создать новый файл", "Ctrl+N",
         [](TFormDesignerForm& f) {
             // Only a cancelled question stops the command; both a saved and a discarded document
             // let it go on.
             if (f.QuerySave(false) == kQuerySaveCancelled) return;
             f.NewDocument();
             f.FitAll();
         },
         false},
        {"ActionsFileOpen", "&Открыть", "Открыть существующий файл", "Ctrl+O",
         [](TFormDesignerForm& f) {
             if (f.QuerySave(false) == kQuerySaveCancelled) return;
             TOpenFileRequest request;
             request.Caption = f.openTitle_;
             request.Filter = f.source_ ? f.source_->Filter : std::string();
             request.DefaultExt = f.source_ ? f.source_->DefaultExtension : std::string();
             request.FileName = f.FileName();
             if (!UIServices().OpenFileDialog(request)) return;
             f.LoadFromFile(request.FileName);
             f.FitAll();
         },
         false},
        {"ActionsFileSave", "&Сохранить", "Сохранить изменения", "Ctrl+S",
         [](TFormDesignerForm& f) { f.Save(); },
         false},
        {"ActionsFileSaveAs", "Сохранить к&ак...", "Сохранить изображение в файл под другим имененм", "",
         [](TFormDesignerForm& f) { f.SaveAs(); }, false},
        {"ActionsFileDesignMode", "&Конструктор", "Переключиться в режим конструктора", "F8",
         [](TFormDesignerForm& f) { f.SetDesignMode(!f.DesignMode()); }, false},
        {"ActionsFilePageSetup", "Параметры макетного &листа", "Изменить параметры макетного листа", "F4",
         [](TFormDesignerForm& f) { f.PageSetup(); }, false},
        {"ActionsFilePrint", "Пе&чать", "Печатать изображение", "Ctrl+P", [](TFormDesignerForm& f) { f.Print(); },
         false},
        {"ActionsFileRasterize", "Создать &растр...", "Создать растр", "",
         [](TFormDesignerForm& f) { f.Rasterize(); }, false},
        {"ActionsFileScripts", "Программные модули...", "", "F7", [](TFormDesignerForm& f) { f.ShowScripts(); },
         false},
        {"ActionsFileClose", "&Закрыть", "Завершить редактирование", "", [](TFormDesignerForm& f) { f.close(); },
         false},
        {"ActionsEditUndo", "&Отменить", "Отменить последние изменения", "Ctrl+Z",
         [](TFormDesignerForm& f) { f.Editor().Undo(); }, false},
        {"ActionsEditCut", "&Вырезать", "Вырезать выделенные элементы в буфер обмена", "Ctrl+X",
         [](TFormDesignerForm& f) { f.Editor().CutSelected(); }, false},
        {"ActionsEditCopy", "&Копировать", "Поместить копию выделенных элементов в буфер обмена", "Ctrl+C",
         [](TFormDesignerForm& f) {
             // Outside design mode the whole picture is copied instead of a selection. For this
             // reason the copy command is the one editing command UpdateDesignMode leaves visible
             // in view mode.
             if (f.DesignMode())
                 f.Editor().CopySelected();
             else
                 f.Editor().CopyAll();
         },
         false},
        {"ActionsEditPaste", "В&ставить", "Вставить элементы из буфера обмена", "Ctrl+V",
         [](TFormDesignerForm& f) { f.Editor().Paste(); }, false},
        {"ActionsEditDelete", "&Удалить", "Удалить выделенные элементы", "",
         [](TFormDesignerForm& f) { f.Editor().DeleteSelected(); }, false},
        {"ActionsEditSelectAll", "В&ыделить все", "Выделить все элементы", "Ctrl+A",
         [](TFormDesignerForm& f) { f.Editor().SelectAll(); }, false},
        {"ActionsEditBringToFront", "Поверх всех", "Поместить выделенные элементы поверх остальных", "",
         [](TFormDesignerForm& f) { f.Editor().BringToFront(); }, false},
        {"ActionsEditSendToBack", "Позади всех", "Поместить выделенные элементы позади остальных", "",
         [](TFormDesignerForm& f) { f.Editor().SendToBack(); }, false},
        {"ActionsEditFlipHor", "Перевернуть по горизонтали",
         "Перевернуть выделенные элементы относительно вертикальной оси", "",
         [](TFormDesignerForm& f) { f.Editor().FlipSelected(true, false); }, false},
        {"ActionsEditFlipVer", "Перевернуть по вертикали",
         "Перевернуть выделенные элементы относительно горизонтальной оси", "",
         [](TFormDesignerForm& f) { f.Editor().FlipSelected(false, true); }, false},
        {"ActionsEditRotate90Forward", "Повернуть вперед на 90°",
         "Повернуть выделенные элементы по часовой стрелке на 90°", "",
         [](TFormDesignerForm& f) { f.Editor().RotateSelected(-std::numbers::pi / 2); }, false},
        {"ActionsEditRotate90Backward", "Повернуть назад на 90°",
         "Повернуть выделенные элементы против часовой стрелки на 90°", "",
         [](TFormDesignerForm& f) { f.Editor().RotateSelected(std::numbers::pi / 2); }, false},
        {"ActionsEditAdjustMargins", "Подровнять границы", "Подровнять границы по элементам изображения", "",
         [](TFormDesignerForm& f) { f.AdjustMargins(); }, false},
        {"ActionsInsertNormalMode", "&Обычный режим", "Вернуться к обычному режиму", "",
         [](TFormDesignerForm& f) {
             // The action is checkable, so a click on it while it is checked would clear the mark;
             // UpdateActions sets it again from the editor's creation mode.
             f.Editor().CancelCreation();
             f.UpdateActions();
         },
         true},
        {"ActionsViewRefresh", "П&ерерисовать", "Перерисовать изображение", "F5",
         [](TFormDesignerForm& f) { f.EditWindow().Invalidate(); }, false},
        {"ActionsViewZoomByRect", "&Произвольное масштабирование",
         "Начать произвольное масштабирование прямоугольником", "",
         [](TFormDesignerForm& f) { f.ToggleNavigatorMode(nmZoomRect); }, true},
        {"ActionsViewZoomPrev", "Пр&едыдущий масштаб", "Вернуться к предыдущему масштабу", "",
         [](TFormDesignerForm& f) {
             if (f.Navigator().CanZoomPrev()) f.Navigator().ZoomPrev();
         },
         false},
        {"ActionsViewZoomIn", "&Увеличить масштаб в 2 раза", "Увеличить масштаб отображения в два раза", "",
         [](TFormDesignerForm& f) { f.Navigator().ZoomIn(); }, false},
        {"ActionsViewZoomOut", "У&меньшить масштаб в 2 раза", "Уменьшить масштаб отображения в два раза", "",
         [](TFormDesignerForm& f) { f.Navigator().ZoomOut(); }, false},
        {"ActionsViewZoolAll", "&Вписать все", "Вписать все в область отображения", "",
         [](TFormDesignerForm& f) { f.FitAll(); }, false},
        {"ActionsViewScrollByHand", "П&роизвольная прокрутка", "", "",
         [](TFormDesignerForm& f) { f.ToggleNavigatorMode(nmHandScroll); }, true},
        {"ActionsViewShowGrid", "Отображать &сетку", "Включить / отключить режим отображения сетки", "",
         [](TFormDesignerForm& f) {
             // The option is the state and the mark only shows it: the option is flipped here and
             // UpdateActions sets the mark from it. The grid is painted, so the window is redrawn;
             // snapping, below, changes nothing on the screen.
             f.Editor().Options.GridVisible = !f.Editor().Options.GridVisible;
             f.EditWindow().Invalidate();
             f.SaveOptions();
             f.UpdateActions();
         },
         true},
        {"ActionsViewSnapToGrid", "Привя&зка к сетке", "Включить / отключить режим привязки к сетке", "",
         [](TFormDesignerForm& f) {
             f.Editor().Options.SnapToGrid = !f.Editor().Options.SnapToGrid;
             f.SaveOptions();
             f.UpdateActions();
         },
         true},
        {"ActionsViewOptions", "П&араметры", "Вызвать окно параметров редактора", "",
         [](TFormDesignerForm& f) {
             // The dialog may change any option, so the options are stored and the marks and the
             // grid step box are refreshed whatever was edited.
             f.Editor().EditOptions();
             f.SaveOptions();
             f.UpdateActions();
         },
         false},
        {"ActionsViewPrintPreview", "Режим предварительного просмотра", "Режим предварительного просмотра", "",
         [](TFormDesignerForm& f) { f.SetPrintPreview(f.PrintPreview()); }, true},
        {"ActionsViewPageNumbers", "Отображать номера страниц", "Отображать номера страниц", "",
         [](TFormDesignerForm& f) { f.EditWindow().Invalidate(); }, true},
        {"ActionsSetFocusToGridStepComboBox", "Шаг сетки", "", "Ctrl+G",
         [](TFormDesignerForm& f) { f.GridStepBox()->setFocus(); }, false},
    };
    for (const TCommand& command : commands) {
        auto* action = new QAction(Q(command.Caption), actions_);
        action->setObjectName(command.Name);
        action->setToolTip(Q(command.Hint).isEmpty() ? action->text().remove('&') : Q(command.Hint));
        action->setStatusTip(Q(command.Hint));
        action->setShortcut(QKeySequence(Q(command.Key)));
        action->setCheckable(command.Checkable);
        const TRun run = command.Run;
        // Errors are reported here, because an exception must not pass through Qt's signal
        // delivery. Commands may therefore throw freely.
        connect(action, &QAction::triggered, this, [this, run] { RunReportingErrors([&] { run(*this); }); });
        // Adding the action to the form lets its shortcut work even when it stands in no visible
        // menu or toolbar.
        addAction(action);
    }
    for (const TCommandImage& image : kCommandImages)
        Action(image.Name)->setIcon(image.ThemeName ? ThemeIcon(image.ThemeName) : HandGlyph());
    // Checked states come from UpdateActions; a click must not flip them first.
    for (const char* name : {"ActionsInsertNormalMode", "ActionsViewZoomByRect", "ActionsViewScrollByHand",
                             "ActionsViewShowGrid", "ActionsViewSnapToGrid"})
        connect(Action(name), &QAction::triggered, this, [this] { UpdateActions(); });
}

// Gives null for an unknown name, and the callers use the result without a test, so a name must
// match the command table letter for letter. Figure kind actions are in the same list but have no
// object name.
QAction* TFormDesignerForm::Action(std::string_view name) const {
    return actions_->findChild<QAction*>(QString::fromUtf8(name.data(), qsizetype(name.size())),
                                         Qt::FindDirectChildrenOnly);
}

void TFormDesignerForm::CreateMenus() {
    QMenuBar* bar = docks_->menuBar();
    bar->setObjectName("MainMenu");
    const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            // A leading dash stands for a separator; the other entries are action names.
            if (name[0] == '-')
                menu->addSeparator();
            else
                menu->addAction(Action(name));
        }
    };
    fileMenu_ = bar->addMenu(Q("&Файл"));
    fileMenu_->setObjectName("FileMenu");
    add(fileMenu_, {"ActionsFileNew", "ActionsFileOpen", "ActionsFileSave", "ActionsFileSaveAs", "-",
                    "ActionsFileDesignMode", "ActionsFileScripts", "ActionsFilePageSetup", "ActionsFilePrint", "-",
                    "ActionsFileRasterize", "-", "ActionsFileClose"});
    editMenu_ = bar->addMenu(Q("&Правка"));
    editMenu_->setObjectName("EditMenu");
    add(editMenu_, {"ActionsEditUndo", "-", "ActionsEditCut", "ActionsEditCopy", "ActionsEditPaste", "-",
                    "ActionsEditDelete", "ActionsEditSelectAll"});
    // Left empty here: the entries depend on the source's figure kinds and come from
    // BuildCreationActions.
    insertMenu_ = bar->addMenu(Q("В&ставка"));
    insertMenu_->setObjectName("InsertMenu");
    viewMenu_ = bar->addMenu(Q("&Вид"));
    viewMenu_->setObjectName("ViewMenu");
    add(viewMenu_, {"ActionsViewRefresh", "ActionsViewPrintPreview", "ActionsViewOptions"});
    toolbarsMenu_ = viewMenu_->addMenu(Q("Пане&ли инструментов"));
    toolbarsMenu_->setObjectName("ToolbarsMenu");
    // Marks the end of the toolbar list. FillToolbarList replaces what stands before it and leaves
    // the reset command below alone.
    toolbarsMenu_->addSeparator();
    toolbarsMenu_->addAction(Q("&Сбросить"), this, [this] { ResetToolbars(); });
    // The list is rebuilt at each opening, so it shows the toolbars and their visibility of that
    // moment.
    connect(toolbarsMenu_, &QMenu::aboutToShow, this, [this] { FillToolbarList(*toolbarsMenu_); });
    add(viewMenu_, {"ActionsSetFocusToGridStepComboBox"});
}

void TFormDesignerForm::CreateToolbars() {
    const auto toolbar = [this](const char* name, const char* caption, bool designOnly) {
        auto* bar = new QToolBar(Q(caption), docks_);
        bar->setObjectName(name);
        // Read back by IsDesignOnly, which hides such toolbars in view mode.
        bar->setProperty(kDesignOnlyProperty, designOnly);
        bar->setIconSize({16, 16});
        docks_->addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    const auto add = [this](QToolBar* bar, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (name[0] == '-')
                bar->addSeparator();
            else
                bar->addAction(Action(name));
        }
    };
    insertToolbar_ = toolbar("InsertToolbar", "Вставка", true);
    // The creation buttons sit at fixed places: normal mode at the left, the kinds from 30 on.
    insertButtons_ = new QWidget(insertToolbar_);
    insertButtons_->setObjectName("InsertButtons");
    insertButtons_->setFixedSize(30, 26);
    auto* normal = new QToolButton(insertButtons_);
    // Glyph-only as the creation buttons: a caption would not fit the button.
    Action("ActionsInsertNormalMode")->setIcon(MaskedGlyph(QPixmap(":/bitmaps/INSERT_NORMAL_MODE")));
    normal->setDefaultAction(Action("ActionsInsertNormalMode"));
    normal->setToolButtonStyle(Qt::ToolButtonIconOnly);
    normal->setAutoRaise(true);
    normal->setGeometry(2, 2, 22, 22);
    insertToolbar_->addWidget(insertButtons_);
    operationsToolbar_ = toolbar("OperationsToolbar", "Операции", true);
    add(operationsToolbar_, {"ActionsEditAdjustMargins"});
    // Kept so that InitDesigner can hide it for layouts together with the margins command in front
    // of it; otherwise the toolbar would begin with a lone separator.
    adjustSeparator_ = operationsToolbar_->addSeparator();
    add(operationsToolbar_, {"ActionsEditRotate90Forward", "ActionsEditRotate90Backward", "-",
                             "ActionsEditBringToFront", "ActionsEditSendToBack", "-", "ActionsEditFlipHor",
                             "ActionsEditFlipVer"});
    viewToolbar_ = toolbar("ViewToolbar", "Вид", false);
    add(viewToolbar_, {"ActionsViewZoolAll", "ActionsViewZoomOut", "ActionsViewZoomByRect", "ActionsViewZoomPrev",
                       "ActionsViewZoomIn"});
    gridSeparator_ = viewToolbar_->addSeparator();
    add(viewToolbar_, {"ActionsViewShowGrid", "ActionsViewSnapToGrid", "-", "ActionsViewScrollByHand", "-"});
    zoomBox_ = new QComboBox(viewToolbar_);
    zoomBox_->setObjectName("ZoomComboBox");
    zoomBox_->setEditable(true);
    // Typed text is a value to apply, not a new entry, so it is not added to the list. The grid
    // step box does the same.
    zoomBox_->setInsertPolicy(QComboBox::NoInsert);
    int widest = 0;
    // The popup list is made wide enough for the longest entry plus 6 pixels, because the two
    // Russian texts are much longer than the percentages that set the look of the box.
    for (const char* item : kZoomItems) {
        zoomBox_->addItem(Q(item));
        widest = std::max(widest, zoomBox_->fontMetrics().horizontalAdvance(Q(item)));
    }
    zoomBox_->view()->setMinimumWidth(std::max(6, widest + 6));
    // The Enter key is caught in the line edit by eventFilter, so that a typed scale is applied
    // without a choice from the list.
    zoomBox_->lineEdit()->installEventFilter(this);
    // activated comes only from the user, so UpdateZoomBox may set the text without starting
    // another zoom.
    connect(zoomBox_, &QComboBox::activated, this, [this] { RunReportingErrors([this] { ZoomBoxChosen(); }); });
    zoomBoxAction_ = viewToolbar_->addWidget(zoomBox_);
    gridStepBox_ = new QComboBox(viewToolbar_);
    gridStepBox_->setObjectName("GridStepComboBox");
    gridStepBox_->setEditable(true);
    gridStepBox_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : kGridStepItems) gridStepBox_->addItem(Q(item));
    gridStepBox_->lineEdit()->installEventFilter(this);
    connect(gridStepBox_, &QComboBox::activated, this,
            [this] { RunReportingErrors([this] { GridStepChosen(); }); });
    // A widget in a toolbar is shown and hidden through the action addWidget returns, not through
    // the widget, so UpdateDesignMode needs this action.
    gridStepBoxAction_ = viewToolbar_->addWidget(gridStepBox_);
    fileToolbar_ = toolbar("FileToolbar", "Файл", false);
    add(fileToolbar_, {"ActionsFilePrint", "ActionsFileSave", "ActionsFileNew", "ActionsFileOpen", "-",
                       "ActionsViewPrintPreview", "ActionsViewPageNumbers", "-", "ActionsFileRasterize"});
}

// A toolbar without the property gives an invalid value, which converts to false: it counts as one
// for both modes.
bool TFormDesignerForm::IsDesignOnly(const QToolBar& toolbar) {
    return toolbar.property(kDesignOnlyProperty).toBool();
}

// The constructor's and destructor's casts to TZeLayoutWindow depend on this type.
TZeWindow* TFormDesignerForm::CreateWindowIntf() {
    return new TZeLayoutWindow();
}

// ---- Initialisation ------------------------------------------------------------------------------

void TFormDesignerForm::InitDesigner(TPictureSource& source, TNameSpace* nameSpace, const TDesignerInitParams& params) {
    // 1-2: the access provider (the window's scripting object is named at creation).
    accessProvider_ = nameSpace ? nameSpace->QueryObject<TGisAccessProvider>("AccessProvider") : nullptr;
    // 3: the context-card subscriber.
    cardSubscriber_->DetachAll();
    // The subscriber has just been detached from its former cards, so a second InitDesigner does
    // not leave it with two lists. Null means no cards are followed.
    contextCards_ = params.ContextCards;
    if (contextCards_) contextCards_->CardListeners().AddClient(cardSubscriber_.get());
    // 4: the named objects.
    namedObjects_.clear();
    // The list is built anew, with the window itself first, so repeated calls do not pile up
    // names.
    namedObjects_.emplace_back("LayoutWindow", this);
    if (params.NamedObjects)
        for (const auto& item : *params.NamedObjects) namedObjects_.push_back(item);
    // 5: event sources and the script name space.
    if (params.EventSources)
        for (TZeEventSource* eventSource : *params.EventSources) engine_->AddEventSource(eventSource);
    if (params.ScriptNameSpace) engine_->AddScriptingEngineNames(*params.ScriptNameSpace);
    // 6-7
    printerPrefs_ = params.PrinterPrefs;
    userPrefs_ = params.UserPrefs;
    propListBox_->NameSpace = nameSpace;
    // Must run while source_ is still the old source, or that one would keep its link to this
    // editor. On the first call source_ is null and nothing happens.
    SetDesignerLink(false);
    source_ = &source;
    Picture().SetFigureSource(&source);
    // The entries recorded so far belong to the picture as it was under the former source.
    Editor().ClearUndo();
    // 8: the file texts.
    const std::string kind = AnsiLowerCase(source.Caption);
    // A source that is not in its own format is only read from and written to files, so the same
    // commands are worded as import and export. The caption "Макет" gives "Открыть макет" in one
    // case and "Импортировать макет" in the other.
    const bool own = source.IsOwnFormat;
    openTitle_ = (own ? "Открыть " : "Импортировать ") + kind;
    saveTitle_ = (own ? "Сохранить " : "Экспортировать ") + kind;
    const auto texts = [this](const char* name, const std::string& caption, const std::string& hint) {
        QAction* action = Action(name);
        action->setText(Q(caption));
        action->setToolTip(Q(hint));
        action->setStatusTip(Q(hint));
    };
    texts("ActionsFileNew", own ? "&Новый" : "&Очистить", (own ? "Создать новый " : "Очистить ") + kind);
    texts("ActionsFileOpen", own ? "&Открыть..." : "&Импорт...", own ? "Открыть файл" : "Импортировать файл");
    texts("ActionsFileSave", own ? "&Сохранить" : "&Экспорт...", own ? "Сохранить файл" : "Экспортировать файл");
    // Without an own format, saving asks for a file name each time, so a second command for it
    // would add nothing.
    Action("ActionsFileSaveAs")->setVisible(own);
    // 9
    adjustSeparator_->setVisible(!source.IsLayout);
    editWindow_->SetColor(source.IsLayout ? clBtnFace : clWindow);
    // 10-11
    ReadOptions();
    // A layout's frame follows its page setup; other pictures have margins of their own, which may
    // be seen and changed.
    if (!source.IsLayout) designer_.SetMarginsOptions(imoVisible | imoEditable);
    const bool editable = (designer_.MarginsOptions() & imoEditable) != 0;
    Action("ActionsEditAdjustMargins")->setEnabled(editable);
    Action("ActionsEditAdjustMargins")->setVisible(editable && !source.IsLayout);
    // 12
    inspectorPane_->hide();
    // Comes after source_ is set, since the kinds are read from it, and before UpdateActions,
    // which marks the chosen one.
    BuildCreationActions();
    SetDesignerLink(true);
    // 13-14
    NewDocument();
    // The new document starts as unmodified whatever the setup above has touched, so closing at
    // once asks nothing.
    SetModified(false);
    toolbarStore_->Clear();
    // The stored positions also restore visibility. UpdateDesignMode comes later and has the last
    // word on the toolbars for design mode.
    if (userPrefs_) toolbarStore_->ReadFromPrefs(source.PrefsKey + "\\ToolbarsPositions", *userPrefs_);
    toolbarStore_->ApplyToolbars();
    // 15-17
    RefineLayoutPrintParams(printParams_, GetPrinterList(), printerPrefs_);
    Editor().SetPaintOptions(params.PaintOptions);
    // Stays null without a provider, and Rasterize then makes no test of rights.
    designer_.AC = accessProvider_ ? &accessProvider_->ClassControl(TClassControl::Database) : nullptr;
    // Near the end because it reads the margin options, the source and the page size set above,
    // and fits the view to them.
    UpdateDesignMode();
    UpdateActions();
}

// Called in pairs: with false before the source changes or the window goes, with true once the new
// source is set. The callbacks given to the map editors capture this window, so they must be
// cleared before it is destroyed.
void TFormDesignerForm::SetDesignerLink(bool attach) {
    if (!source_) return;
    source_->SetDesignerLink(attach ? &Editor().Link() : nullptr);
    for (const auto& editor : source_->Editors())
        if (auto* maps = dynamic_cast<TMapFigureEditor*>(editor.Get())) {
            if (attach)
                maps->OnScrollModeChanged = [this](TMapFigureEditor&) {
                    UpdateActions();
                    editWindow_->UpdateContext(true);
                };
            else
                maps->OnScrollModeChanged = nullptr;
        }
}

void TFormDesignerForm::BuildCreationActions() {
    // Deleting an action also takes it out of the menus that show it, so the insert menu needs no
    // clearing of its own.
    for (TCreationAction* action : creationActions_) delete action;
    creationActions_.clear();
    images_.clear();
    // The normal mode button stays; it is told apart from the kind buttons by its default action.
    for (QToolButton* button : insertButtons_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (button->defaultAction() != Action("ActionsInsertNormalMode")) delete button;
    int i = 0;
    for (const auto& kind : source_->Sources()) {
        std::string caption;
        images_.push_back(FigureGlyph(*kind, caption));
        auto* action = new TCreationAction(*this, kind->TypeNumber(), actions_);
        action->setText(Q(caption));
        const std::string hint = "Создать элемент: " + AnsiLowerCase(caption);
        action->setToolTip(Q(hint));
        action->setStatusTip(Q(hint));
        action->setIcon(images_.back());
        creationActions_.push_back(action);
        auto* button = new QToolButton(insertButtons_);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Buttons are 22 pixels wide at steps of 24: the third kind, i = 2, sits at 78. The panel
        // is then sized to 30 + 24 * i, which is 102 for three kinds, because the fixed places
        // give the toolbar no size to work out by itself.
        button->setGeometry(30 + 24 * i, 2, 22, 22);
        insertMenu_->addAction(action);
        ++i;
    }
    insertButtons_->setFixedSize(30 + 24 * i, 26);
}

void TFormDesignerForm::ReadOptions() {
    // Without preferences or a source the defaults of TDesignerOptions apply; otherwise the values
    // given below stand in for missing keys.
    TDesignerOptions options;
    if (userPrefs_ && source_) {
        const std::string key = source_->PrefsKey;
        options.BufferedPaint = userPrefs_->ReadBoolean(key + "\\BufferedPaint", false);
        options.GridVisible = userPrefs_->ReadBoolean(key + "\\GridVisible", true);
        options.SnapToGrid = userPrefs_->ReadBoolean(key + "\\SnapToGrid", true);
        // The step is kept in picture units and shown times 1000: the default of 0.005 appears as
        // 5 in the grid step box.
        options.GridStep = userPrefs_->ReadFloat(key + "\\GridStep", 0.005);
    }
    Editor().Options = options;
    Editor().ApplyOptions();
}

void TFormDesignerForm::SaveOptions() {
    if (!userPrefs_ || !source_) return;
    // The keys must stay the same as in ReadOptions. Every change of an option is stored at once,
    // so there is nothing left to write when the window closes.
    const std::string key = source_->PrefsKey;
    const TDesignerOptions& options = Editor().Options;
    userPrefs_->WriteBoolean(key + "\\BufferedPaint", options.BufferedPaint);
    userPrefs_->WriteBoolean(key + "\\GridVisible", options.GridVisible);
    userPrefs_->WriteBoolean(key + "\\SnapToGrid", options.SnapToGrid);
    userPrefs_->WriteFloat(key + "\\GridStep", options.GridStep);
}

// ---- The document --------------------------------------------------------------------------------

bool TFormDesignerForm::IsLayout() const {
    return source_ && source_->IsLayout;
}

bool TFormDesignerForm::IsOwnFormat() const {
    // Before a source is set the document counts as one of an own format, unlike IsLayout, which
    // is false without a source.
    return !source_ || source_->IsOwnFormat;
}

TVectImage& TFormDesignerForm::Picture() const {
    return Editor().Picture();
}

const std::string& TFormDesignerForm::FileName() const {
    return document_->FileName();
}

bool TFormDesignerForm::Modified() const {
    return document_->Modified();
}

void TFormDesignerForm::SetModified(bool modified) {
    document_->SetModified(modified);
}

void TFormDesignerForm::LoadFromFile(const std::string& fileName) {
    document_->LoadFromFile(fileName);
    // The file may bring another page size or other margins, so the view is fitted again after
    // loading.
    FitAll();
    UpdateCaption();
}

void TFormDesignerForm::SaveToFile(const std::string& fileName) {
    document_->SaveToFile(fileName);
    UpdateCaption();
}

void TFormDesignerForm::NewDocument() {
    // The selection is dropped first, since it refers to figures the new document removes.
    Editor().DeselectAll();
    document_->NewDocument();
    Editor().ClearUndo();
    UpdateCaption();
}

void TFormDesignerForm::LoadPicture(const TVectImage& picture) {
    // Selection and undo entries refer to the figures that AssignPicture replaces, so both go
    // before it. The document's file name is not touched.
    Editor().DeselectAll();
    Editor().ClearUndo();
    Editor().AssignPicture(picture);
    SetModified(false);
    FitAll();
}

void TFormDesignerForm::SavePicture(TVectImage& picture) const {
    picture.Assign(Picture());
    // The margins are handed over by a separate call after Assign, so the receiver ends up with
    // exactly this picture's frame.
    picture.SetMargins(Picture().Margins());
}

void TFormDesignerForm::Save() {
    // A known name is reused only for an own format. An export asks for the file each time.
    if (IsOwnFormat() && !FileName().empty())
        SaveToFile(FileName());
    else
        SaveAs();
}

bool TFormDesignerForm::SaveAs() {
    TOpenFileRequest request;
    request.Caption = saveTitle_;
    request.Filter = source_ ? source_->Filter : std::string();
    request.DefaultExt = source_ ? source_->DefaultExtension : std::string();
    request.FileName = FileName();
    // A new file name must be allowed, unlike in the open dialog.
    request.FileMustExist = false;
    // False means only that the dialog was cancelled. A failed write leaves SaveToFile as an
    // exception, so true is returned only after the file was written.
    if (!UIServices().SaveFileDialog(request)) return false;
    SaveToFile(request.FileName);
    return true;
}

// An unmodified document gives "go on" without a question. A picture of a foreign format is asked
// about only with force, which is how closing the window calls it.
int TFormDesignerForm::QuerySave(bool force) {
    int answer = kQuerySaveGoOn;
    if (Modified() && (IsOwnFormat() || force)) {
        const std::string caption = source_ ? source_->Caption : std::string();
        switch (AppMessageBox(caption + " не сохранен. Сохранить ?", MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            // For a foreign format Yes writes no file here: the answer is only returned and kept
            // in queryAnswer_.
            if (!IsOwnFormat())
                answer = kQuerySaveGoOn;
            else if (!FileName().empty())
                SaveToFile(FileName());
            else
                answer = SaveAs() ? kQuerySaveGoOn : kQuerySaveCancelled;
            break;
        case IDNO: answer = kQuerySaveDiscarded; break;
        // Also covers a box closed without a button, so that nothing is lost by it.
        default: answer = kQuerySaveCancelled; break;
        }
    }
    queryAnswer_ = answer;
    return answer;
}

// A file "plan.x" under the caption "Макет" gives "plan.x - Макет", and a document without a name
// "Новый - Макет". A foreign format shows the caption alone.
void TFormDesignerForm::UpdateCaption() {
    const std::string caption = source_ ? source_->Caption : std::string();
    if (!IsOwnFormat())
        setWindowTitle(Q(caption));
    else if (!FileName().empty())
        setWindowTitle(Q(std::filesystem::path(FileName()).filename().string() + " - " + caption));
    else
        setWindowTitle(Q("Новый - " + caption));
}

void TFormDesignerForm::AdjustMargins() {
    const TDRect bounds = Picture().GetBounds();
    // A picture without figures, or with all of them on one line, has no area to fit the margins
    // to, so they stay as they are.
    if (bounds.Width() > 0 && bounds.Height() > 0) {
        Editor().BeginUndo("Изменение границ");
        try {
            // Records the margins before they change. BeginUndo and EndUndo must stay paired, so
            // the step is closed on the error path too before the exception goes on.
            Editor().AddUndo(std::make_unique<TUndoMargins>(Picture()));
            Picture().SetMargins(bounds);
        } catch (...) {
            Editor().EndUndo();
            throw;
        }
        Editor().EndUndo();
    }
    SetModified(true);
    editWindow_->Invalidate();
}

// ---- Pages, printing, rasters ------------------------------------------------------------------

void TFormDesignerForm::PageSetup() {
    if (!IsLayout()) return;
    TPageSetupForm form(this);
    form.SetPageSetup(printParams_);
    // Both a cancelled dialog and settings it cannot deliver leave without marking the document or
    // moving the view.
    if (form.ShowModal() != mrOk || !form.GetPageSetup(printParams_)) return;
    // The page setup is saved with the layout.
    SetModified(true);
    FitAll();
}

std::string TFormDesignerForm::PrintJobTitle() const {
    return (FileName().empty() ? std::string(kNewLayoutTitle) : FileName()) + " - ГИС Korvo";
}

std::string TFormDesignerForm::PrintFileTitle() const {
    // The name without folder and extension, for example "plan" for "maps/plan.x"; the job title
    // above uses the full file name instead.
    return FileName().empty() ? std::string(kNewLayoutTitle)
                              : std::filesystem::path(FileName()).stem().string();
}

void TFormDesignerForm::Print() {
    TLayoutPrintForm form(this);
    form.Init(printParams_, &Picture(), PrintJobTitle(), printerPrefs_);
    form.SetFileTitle(PrintFileTitle());
    form.SetFileFolder(PrintFileFolder(FileName()));
    form.ShowModal();
    // The parameters are taken back whatever button closed the dialog, so choices made without
    // printing are kept too. The pages are repainted only when the layout settings really differ.
    const TLayoutPrintParams before = printParams_;
    printParams_ = form.GetParams();
    if (!SameLayoutSettings(before, printParams_)) editWindow_->Invalidate();
}

void TFormDesignerForm::Rasterize() {
    // The right is tested before the dialog is made; without an access control the command is
    // open.
    if (designer_.AC && !designer_.AC->HasRights(kRasterizeRight)) throw Exception("У Вас нет прав на создание растра");
    TRasterizeImageForm form(this);
    form.Init({printParams_.PageSizeX, printParams_.PageSizeY}, kRasterSaveFilter, printerPrefs_,
              ComPtr<IImageRasterizer>(new TImageRasterizer(this)).Get());
    form.ShowModal();
}

bool TFormDesignerForm::PrintPreview() const {
    // The action's mark is the state itself. Qt flips it before the command runs, so the command
    // only has to pass this value to SetPrintPreview.
    return Action("ActionsViewPrintPreview")->isChecked();
}

void TFormDesignerForm::SetPrintPreview(bool on) {
    // Sets the mark for callers other than the command, so that mark and paint options agree.
    // setChecked does not raise triggered, so the command is not run again.
    Action("ActionsViewPrintPreview")->setChecked(on);
    TPaintOptions options = Editor().PaintOptions();
    options.PrintPreview = on ? 1 : 0;
    Editor().SetPaintOptions(options);
    editWindow_->Invalidate();
}

bool TFormDesignerForm::PageNumbersShown() const {
    return Action("ActionsViewPageNumbers")->isChecked();
}

void TFormDesignerForm::PaintPages(TDeviceInfo& device, TCanvas& canvas) {
    // Runs as the edit window's paint callback, ahead of PaintPageFrame, which is called after
    // painting and so puts the frame and page numbers over the picture. Pictures that are not
    // layouts have no pages.
    if (IsLayout()) PaintLayoutPages(device, canvas, printParams_);
}

void TFormDesignerForm::PaintPageFrame(TDeviceInfo& device, TCanvas& canvas) {
    if (IsLayout()) PaintLayoutPageFrame(device, canvas, printParams_, PageNumbersShown());
}

void TFormDesignerForm::ShowScripts() {
    ShowScriptingModules(*engine_, kModulesCaptionLayout);
}

// ---- Design mode and view --------------------------------------------------------------------------

void TFormDesignerForm::SetDesignMode(bool value) {
    // An unchanged value does nothing, so InitDesigner calls UpdateDesignMode itself to apply the
    // mode to a new source.
    if (value == designMode_) return;
    designMode_ = value;
    UpdateDesignMode();
}

void TFormDesignerForm::UpdateDesignMode() {
    // A figure half drawn could not be finished in view mode, so creation ends before the mode is
    // switched.
    Editor().CancelCreation();
    Editor().SetDesignMode(designMode_);
    editMenu_->menuAction()->setVisible(true);
    for (const char* name :
         {"ActionsEditUndo", "ActionsEditCut", "ActionsEditPaste", "ActionsEditDelete", "ActionsEditSelectAll",
          "ActionsEditBringToFront", "ActionsEditSendToBack", "ActionsEditFlipHor", "ActionsEditFlipVer",
          "ActionsEditRotate90Forward", "ActionsEditRotate90Backward", "ActionsSetFocusToGridStepComboBox"}) {
        Action(name)->setEnabled(designMode_);
        Action(name)->setVisible(designMode_);
    }
    // Needs both design mode and margins the designer may edit.
    const bool margins = designMode_ && (designer_.MarginsOptions() & imoEditable) != 0;
    Action("ActionsEditAdjustMargins")->setEnabled(margins);
    Action("ActionsEditAdjustMargins")->setVisible(margins);
    for (QAction* action : {gridStepBoxAction_, insertMenu_->menuAction(), gridSeparator_, Action("ActionsViewShowGrid"),
                            Action("ActionsViewSnapToGrid"), Action("ActionsViewOptions")})
        action->setVisible(designMode_);
    insertToolbar_->setVisible(designMode_);
    operationsToolbar_->setVisible(designMode_);
    Action("ActionsFilePageSetup")->setVisible(IsLayout());
    Action("ActionsFilePageSetup")->setEnabled(IsLayout());
    // The text names the mode the command leads to, not the present one.
    Action("ActionsFileDesignMode")->setText(Q(designMode_ ? "&Просмотр" : "&Конструктор"));
    inspectorPane_->setVisible(designMode_);
    // The edit window takes its new width first, so that the page fits it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    FitAll();
}

// Sets the marks from the navigator and the editor, which hold the real state. It is called after
// commands, mode changes and the designer's state notices, so it must not start commands itself.
void TFormDesignerForm::UpdateActions() {
    const TNavigatorMode mode = navigator_->Mode();
    Action("ActionsViewZoomByRect")->setChecked(mode == nmZoomRect || mode == nmZoomRectKeys);
    Action("ActionsViewScrollByHand")->setChecked(mode == nmHandScroll);
    Action("ActionsViewShowGrid")->setChecked(Editor().Options.GridVisible);
    Action("ActionsViewSnapToGrid")->setChecked(Editor().Options.SnapToGrid);
    Action("ActionsInsertNormalMode")->setChecked(Editor().CreationMode() == 0);
    Action("ActionsViewPrintPreview")->setEnabled(true);
    // Null when no kind is being created; all kind buttons are then unmarked and normal mode shows
    // its mark through the creation mode of 0.
    const TFigureSource* chosen = Editor().ChosenKind();
    for (TCreationAction* action : creationActions_)
        action->setChecked(chosen && chosen->TypeNumber() == action->KindId());
    UpdateGridStepBox();
}

void TFormDesignerForm::UpdateGridStepBox() {
    gridStepBox_->setEditText(Q(FloatToStr(Editor().Options.GridStep * 1000)));
}

void TFormDesignerForm::UpdateZoomBox() {
    // The scale is rounded to whole percent: 0.666 is shown as "67%". The view itself keeps the
    // exact scale.
    zoomBox_->setEditText(Q(IntToStr(std::lround(navigator_->GetZoomScale() * 100)) + "%"));
}

void TFormDesignerForm::FitAll() {
    // A layout is fitted by its page, other pictures by their margins. One positive extent is
    // enough to fit; only a rectangle without any is left out.
    const TDRect rect = IsLayout() ? TDRect{0, 0, printParams_.PageSizeX, printParams_.PageSizeY}
                                   : Picture().Margins();
    if (rect.Width() <= 0 && rect.Height() <= 0) return;
    navigator_->ZoomToFitWorldRect(rect);
}

// Any mode other than nmHandScroll toggles zooming by a rectangle. Both rectangle modes count as
// on, so the command ends either of them.
void TFormDesignerForm::ToggleNavigatorMode(int mode) {
    const TNavigatorMode now = navigator_->Mode();
    if (mode == nmHandScroll) {
        if (now == nmHandScroll)
            navigator_->StopScrollByHand();
        else
            navigator_->StartScrollByHand(false);
    } else if (now == nmZoomRect || now == nmZoomRectKeys) {
        navigator_->CancelMode();
    } else {
        navigator_->StartZoomByRect();
    }
    UpdateActions();
}

void TFormDesignerForm::ZoomBoxChosen() {
    std::string text = Trim(zoomBox_->currentText().toStdString());
    if (!text.empty()) {
        // The percent sign is optional: "150%" and "150" both give a scale of 1.5. The two named
        // entries have no sign and are compared as they are.
        if (text.back() == '%') text.pop_back();
        int32_t percent = 0;
        if (text == kZoomPageWidth) {
            TDRect rect = IsLayout() ? TDRect{0, 0, printParams_.PageSizeX, printParams_.PageSizeY}
                                     : Picture().Margins();
            // Leaves a border of 0.005 on each side of the page.
            rect.Inflate(0.005, 0.005);
            const int w = editWindow_->width(), h = editWindow_->height();
            // Gives the rectangle the window's proportions, keeping Y2, so that the width decides
            // the scale. For a page of 0.21 by 0.297 in a window of 1100 by 550, the width is
            // 0.22, the height becomes 0.11 and Y1 is 0.302 - 0.11 = 0.192. A window without a
            // size would divide by zero.
            if (w > 0 && h > 0) rect.Y1 = rect.Y2 - rect.Width() * h / w;
            navigator_->ZoomToFitWorldRect(rect);
        } else if (text == kZoomWholePage) {
            FitAll();
        } else if (TryStrToInt(text, percent)) {
            navigator_->Navigate(navigator_->GetCenter(), false, percent / 100.0);
        }
        // Puts back the real scale, which also replaces text that is neither a number nor a known
        // entry.
        UpdateZoomBox();
    }
    editWindow_->setFocus();
}

void TFormDesignerForm::GridStepChosen() {
    double value = 0;
    // Text that is no number or not above zero changes nothing and leaves the focus in the box for
    // a correction. Writing the test as !(value > 0) also refuses a NaN.
    if (!TryStrToFloatInvariant(Trim(gridStepBox_->currentText().toStdString()), value) || !(value > 0)) return;
    // The box works in thousandths of the picture unit: 2.5 becomes 0.0025.
    Editor().Options.GridStep = value / 1000;
    editWindow_->Invalidate();
    SaveOptions();
    UpdateActions();
    editWindow_->setFocus();
}

void TFormDesignerForm::GridStepReset() {
    // Drops the typed text and shows the step in use again.
    UpdateGridStepBox();
    editWindow_->setFocus();
}

bool TFormDesignerForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (watched == zoomBox_->lineEdit() && IsEnter(key)) {
            RunReportingErrors([this] { ZoomBoxChosen(); });
            // The key is used up here; passed on, the line edit or the combo box would handle the
            // same Enter once more.
            return true;
        }
        // Here a key with Shift, Ctrl or Alt is left to the box, while the zoom box above takes
        // Enter with any of them.
        if (watched == gridStepBox_->lineEdit() && HasNoModifiers(key)) {
            if (IsEnter(key)) {
                RunReportingErrors([this] { GridStepChosen(); });
                return true;
            }
            if (key.key() == Qt::Key_Escape) {
                GridStepReset();
                return true;
            }
        }
    }
    return TZeForm::eventFilter(watched, event);
}

// ---- Notifications, focus, lifecycle -----------------------------------------------------------------

void TFormDesignerForm::DesignerNotify(TImageDesignerNotify notify) {
    switch (notify) {
    case idnStateChanged: UpdateActions(); break;
    // Only marks the document; the file is written by the save commands.
    case idnImageChanged: SetModified(true); break;
    case idnUndoChanged: {
        const std::string caption = Editor().UndoCaption();
        QAction* undo = Action("ActionsEditUndo");
        // An empty caption means there is nothing to undo. After AdjustMargins the command reads
        // "Отменить Изменение границ".
        undo->setEnabled(designMode_ && !caption.empty());
        undo->setText(Q(caption.empty() ? std::string("Отменить") : "Отменить " + caption));
        break;
    }
    default: break;
    }
}

void TFormDesignerForm::FocusChanged(QWidget* now) {
    const auto within = [now](const QWidget* widget) {
        // A pane also counts as active when one of its children has the focus. now is null when
        // the focus leaves the application, and then no pane is active.
        return now && widget && (now == widget || widget->isAncestorOf(now));
    };
    const bool inEditWindow = within(editWindow_);
    // Delete is a shortcut only while the edit window has the focus. Otherwise it would delete
    // figures while the user edits text in the property list or in a toolbar box.
    Action("ActionsEditDelete")->setShortcut(inEditWindow ? QKeySequence(Qt::Key_Delete) : QKeySequence());
    activePane_ = within(propListBox_) ? 1 : inEditWindow ? 2 : 0;
    const auto mark = [](QLabel* header, bool active) {
        QPalette palette = header->palette();
        // Only the Window and WindowText colours are overwritten, and the others are read from the
        // same palette, so a header can be switched back and forth without losing its normal
        // colours.
        palette.setColor(QPalette::Window, header->palette().color(active ? QPalette::Highlight : QPalette::Button));
        palette.setColor(QPalette::WindowText,
                         header->palette().color(active ? QPalette::HighlightedText : QPalette::ButtonText));
        header->setPalette(palette);
    };
    mark(inspectorHeader_, activePane_ == 1);
    mark(imageHeader_, activePane_ == 2);
}

void TFormDesignerForm::FillToolbarList(QMenu& menu) {
    // Works on a copy of the list, because the menu changes during the loop. Items up to the first
    // separator are those of the last filling; without removing them, each opening would double
    // the list.
    const QList<QAction*> items = menu.actions();
    for (QAction* item : items) {
        if (item->isSeparator()) break;
        menu.removeAction(item);
        delete item;
    }
    // The first action left is the separator. Inserting each new item before it keeps the toolbars
    // in the order of the list.
    QAction* first = menu.actions().isEmpty() ? nullptr : menu.actions().first();
    for (const auto& [name, toolbar] : toolbarStore_->ListFormToolbars()) {
        if (!designMode_ && IsDesignOnly(*toolbar)) continue;
        menu.insertAction(first, new TToolbarPopupItem(toolbar, &menu));
    }
}

void TFormDesignerForm::ResetToolbars() {
    for (const auto& [name, toolbar] : toolbarStore_->ListFormToolbars()) {
        // A floating toolbar is a window of its own, so it is made a plain child of the docks
        // again before it is put in place.
        if (toolbar->isFloating()) toolbar->setParent(docks_, Qt::Widget);
        // Adding a toolbar that is already there moves it, so all of them line up at the top in
        // the order of the list.
        docks_->addToolBar(Qt::TopToolBarArea, toolbar);
        toolbar->setVisible(designMode_ || !IsDesignOnly(*toolbar));
    }
    toolbarStore_->DropMissingToolbars();
}

void TFormDesignerForm::showEvent(QShowEvent* event) {
    TZeForm::showEvent(event);
    // Only a shown window has its final size, so the fit made during InitDesigner is repeated
    // here.
    RunReportingErrors([this] { FitAll(); });
}

void TFormDesignerForm::done(int result) {
    // A failed save keeps the window open.
    int answer = kQuerySaveCancelled;
    // Forced, so a changed picture of a foreign format is asked about as well. If saving throws,
    // the answer keeps its start value.
    RunReportingErrors([&] { answer = QuerySave(true); });
    if (answer == kQuerySaveCancelled) return;
    // The modules are stopped only once closing is certain, and before the window closes. An error
    // in them is reported and does not hold the window open.
    RunReportingErrors([this] { engine_->StopScriptingEngineModules(); });
    // Read before the base class closes the window. A window run modally is still used by its
    // caller after it closes and is freed there; any other frees itself, through deleteLater
    // because its own methods are still running.
    const bool modalRun = testAttribute(Qt::WA_ShowModal);
    TZeForm::done(result);
    if (!modalRun) deleteLater();
}

} // namespace korvo
