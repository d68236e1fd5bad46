// The main window's status bar, toolbar docks and lists, the toolbar layout
// kept on the data server, the saved window state and the reaction to
// option changes.
#include "desktop/MainFormLayouts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QStringList>
#include <QTabBar>

#include <cstdio>
#include <memory>

#include "base/GisTypes.h"
#include "base/LogFiles.h"
#include "base/ZeSysUtilsStreams.h"
#include "baseui/ZeControlUtils.h"
#include "desktop/MainForms.h"
#include "editing/KorvoOptions.h"
#include "editing/ProjectMapWindows.h"
#include "editing/RasterMapEditors.h"
#include "layouts/FormDesigners.h"
#include "layouts/ToolbarInfos.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "platform/Registry.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// Shows the cursor's position as the mouse moves over the map and carries the window's arrangement
// through three separate stores. Mouse moves reach TSpyMapWindow, which turns them into text for
// the status panels that CreateStatusBar has to build first. The placement goes to the registry,
// the window state with its pane sizes to a stream, and the toolbar layout to the data server
// under a key that begins with the current user's ID. With nothing stored, the loaders leave the
// window as it is. The toolbar menus are rebuilt from the toolbar manager's list.
constexpr const char* kToolbarLayoutKeyTail = "\\NOID\\Zendrax\\Korvo\\ToolbarsPositions";
// One state byte, four 4-byte bounds and the 4-byte length of the pane text make 21 bytes. It has
// to change together with the fields that SaveToStream writes.
constexpr int kMainFormStateFixedBytes = 1 + 4 * 4 + 4;

// Removes every item above the first separator of menu.
void ClearMenuAboveSeparator(QMenu& menu) {
    // The loop walks a copy of the list, so removing actions does not disturb it. A menu without a
    // separator is emptied completely.
    const QList<QAction*> items = menu.actions();
    for (QAction* item : items) {
        if (item->isSeparator()) break;
        menu.removeAction(item);
        // Actions parented to the menu would otherwise pile up at each refill; one with another
        // parent is only taken out.
        if (item->parent() == &menu) delete item;
    }
}

// Sizes are joined in splitter order: panes of 240 and 900 give "240,900".
std::string MainFormPaneSizes(const QSplitter& frame) {
    QStringList parts;
    for (int size : frame.sizes()) parts << QString::number(size);
    return parts.join(',').toStdString();
}

// Applies all the sizes or none, so a damaged text cannot leave the panes half arranged.
void SetMainFormPaneSizes(QSplitter& frame, const std::string& text) {
    QList<int> sizes;
    for (const QString& part : QString::fromStdString(text).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int size = part.toInt(&ok);
        // One part that is not a number, or is negative, drops the whole text: "240,x" changes
        // nothing.
        if (!ok || size < 0) return;
        sizes << size;
    }
    // A text kept for another number of panes is ignored: "240,900" fits a splitter of two panes,
    // not of three.
    if (sizes.size() == frame.count()) frame.setSizes(sizes);
}

} // namespace

// ---- TSpyMapWindow

TSpyMapWindow::TSpyMapWindow(TProjectMapWindow* mapWindow, TMainForm* form) : mapWindow_(mapWindow), form_(form) {
    SetOptions(eoPrePass);
}

// Defined here because the header only forward-declares TLargeRaster, and unique_ptr needs the
// complete type to delete the image.
TSpyMapWindow::~TSpyMapWindow() = default;

TLargeRaster* TSpyMapWindow::RasterImage(TRaster& raster) {
    // Both the ID and the file name are compared, so pointing the same raster at another file
    // opens the new one.
    if (raster.ID() != imageRasterID_ || raster.FileName != imageFileName_) {
        image_.reset();
        // The key is recorded before the file is opened. If opening throws, image_ stays null
        // under the new key, and later moves over this raster return null without trying the file
        // again.
        imageRasterID_ = raster.ID();
        imageFileName_ = raster.FileName;
        if (TKorvoRasterFileProvider* const files = raster.GetRasterFileProvider())
            image_ = files->OpenLargeRaster(raster.FileName);
    }
    return image_.get();
}

void TSpyMapWindow::MouseMove(TShiftState, const TPoint& point) {
    // Both pointers are QPointers and turn null when the window or the form is destroyed before
    // this editor.
    if (!form_ || !mapWindow_) return;
    // With the option off the texts are blanked, so that the last coordinates do not stay in view.
    if (!KorvoOptions().ShowMouseCoords) {
        form_->SetStatusPanelText(0, "");
        form_->SetStatusPanelText(1, "");
        return;
    }
    const Geomet::TDPoint world = GetDeviceInfo().DeviceToWorld(point);
    form_->SetStatusPanelText(0, Format("X: %.2f; Y: %.2f", {world.X, world.Y}, UserFormatSettings()));
    TPoint tablet;
    TRasterMap* const map = FindRasterUnderCursor(point, world, tablet);
    // Panel 1 is written at each move, with an empty text when no map or no defined tablet is
    // found; otherwise the name of the last tablet would remain.
    form_->SetStatusPanelText(1, map && IsPointDefined(tablet) ? map->GetTabletName(tablet) : std::string());
}

TRasterMap* TSpyMapWindow::FindRasterUnderCursor(const TPoint& point, const Geomet::TDPoint& world, TPoint& tablet) {
    // Cleared first, so that the exits without a map hand back an undefined tablet.
    ClearPoint(tablet);
    TProjectView* const view = mapWindow_->ProjectView();
    if (!view) return nullptr;
    TMapView* const active = view->ActiveMapView();
    // An active raster map takes precedence over the grid search below, and the function returns
    // it even when it has no current tablet or no image.
    if (auto* const map = active ? dynamic_cast<TRasterMap*>(&active->Map()) : nullptr) {
        // The tablet chosen in the raster editor; the pixel under the cursor in panel 2.
        tablet = mapWindow_->RasterMapEditor().CurrentTablet();
        TRaster* const raster = IsPointDefined(tablet) ? map->FindRasterAt(tablet) : nullptr;
        if (TLargeRaster* const image = raster ? RasterImage(*raster) : nullptr) {
            // Again at every move: the raster may have been aligned since.
            GeoreferenceRaster(*image, *map, *raster, map->GetTabletRect(tablet));
            TPoint pixel;
            // World coordinates go back through the map's projection before the image converts
            // them, since the image was georeferenced with the map's own tablet rectangle.
            image->WorldToPixel(map->Projection().Inverse(world), pixel);
            // Two int values of 11 characters at most, with the labels, need 31 bytes including
            // the terminator, so 64 is enough.
            char text[64];
            std::snprintf(text, sizeof text, "X: %d; Y: %d", pixel.X, pixel.Y);
            form_->SetStatusPanelText(2, text);
        }
        return map;
    }
    // Else the last visible raster map that shows its grid.
    for (int i = view->GetMapViewCount() - 1; i >= 0; --i) {
        // Walks from the last map view to the first, so where several raster maps show a grid the
        // later one answers.
        TMapView* const mapView = view->GetMapView(i);
        auto* const map = dynamic_cast<TRasterMap*>(&mapView->Map());
        // A map view has to pass all three tests: raster map, visible, and grid painting switched
        // on.
        if (!map || !mapView->Visible() || !(mapView->PaintFlags() & MapPaintGrid)) continue;
        // The first map that passes ends the search even if the cursor is outside its tablets;
        // MouseMove then leaves panel 1 empty.
        tablet = map->GetTabletAtPoint(GetDeviceInfo(), point);
        return map;
    }
    return nullptr;
}

// ---- the place on the workstation

void RestoreMainFormPlacement(QWidget& form) {
    std::string placement;
    if (!RegReadString(MainFormPlacementRegValue, placement)) return;
    SetFormPlacementFromStr(&form, placement, true);
    // Only the minimised bit is cleared, so a window left maximised still opens maximised.
    form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
}

void StoreMainFormPlacement(const QWidget& form) {
    // A failed write is logged and not raised, so the caller carries on without the stored place.
    if (!RegWriteString(MainFormPlacementRegValue, FormPlacementToStr(&form)))
        LogError("Не удалось сохранить положение главного окна: " + RegistryFileName());
}

// ---- TMainFormUIContextState

TMainFormUIContextState::TMainFormUIContextState(TMainForm* form) : TUIContextState(MainFormStateName), form_(form) {}

void TMainFormUIContextState::SaveToStream(TStream& stream) {
    if (!form_) return;
    const Qt::WindowStates states = form_->windowState();
    // Minimised is tested first: a window that is both minimised and maximised is stored as 1.
    const uint8_t state = states & Qt::WindowMinimized ? 1 : states & Qt::WindowMaximized ? 2 : 0;
    StreamWriteByte(stream, state);
    // The normal geometry keeps the restored bounds of a maximised window. Where Qt has no valid
    // one, the current geometry is used.
    const QRect normal = form_->normalGeometry().isValid() ? form_->normalGeometry() : form_->geometry();
    StreamWriteInteger(stream, normal.left());
    StreamWriteInteger(stream, normal.top());
    // Right and bottom are left plus width and top plus height, not QRect::right(), which is one
    // less. Left 100 and width 800 store 900, and LoadFromStream gets 900 - 100 = 800 back.
    StreamWriteInteger(stream, normal.left() + normal.width());
    StreamWriteInteger(stream, normal.top() + normal.height());
    const std::string sizes = MainFormPaneSizes(*form_->Frame);
    StreamWriteInteger(stream, static_cast<int32_t>(sizes.size()));
    if (!sizes.empty()) stream.WriteBuffer(sizes.data(), static_cast<int64_t>(sizes.size()));
}

void TMainFormUIContextState::LoadFromStream(TStream& stream) {
    if (!form_) return;
    // A block shorter than its fields loads nothing.
    if (stream.Size() - stream.Position() < kMainFormStateFixedBytes) return;
    const uint8_t state = StreamReadByte(stream);
    int32_t bounds[4];
    for (int32_t& value : bounds) value = StreamReadInteger(stream);
    const int32_t length = StreamReadInteger(stream);
    // The length comes from the stream, so it is checked against the bytes that remain before it
    // sizes the buffer. The form is not touched until the whole block has been read.
    if (length < 0 || length > stream.Size() - stream.Position()) return;
    std::string sizes(static_cast<size_t>(length), '\0');
    if (length > 0) stream.ReadBuffer(sizes.data(), length);

    form_->setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    // Reversed bounds give a size of 0 and not a negative one: left 100 with right 80 becomes
    // width 0.
    form_->setGeometry(bounds[0], bounds[1], std::max(0, bounds[2] - bounds[0]), std::max(0, bounds[3] - bounds[1]));
    // The work area grown by a sizeable window's frame on each side.
    const TRect area = GetDesktopWorkArea();
    // Half the difference between the outer and inner width is the frame on one side: 816 against
    // 800 gives 8. With a work area starting at 0, a left bound of -8 is then accepted and -9
    // makes the window be fitted.
    const int frameX = std::max(0, form_->frameGeometry().width() - form_->geometry().width()) / 2;
    const int frameY = std::max(0, form_->frameGeometry().height() - form_->geometry().height()) / 2;
    if (area.Right >= area.Left &&
        (bounds[0] < area.Left - frameX || bounds[1] < area.Top - frameY || bounds[2] > area.Right + frameX ||
         bounds[3] > area.Bottom + frameY))
        FitControlToWorkArea(form_.data());
    SetMainFormPaneSizes(*form_->Frame, sizes);
}

// ---- status bar

void TMainForm::CreateStatusBar() {
    // The order of creation gives the panels the indexes that SetStatusPanelText uses, so this has
    // to run before any text is set.
    for (size_t i = 0; i < std::size(MainFormStatusPanelWidths); ++i) {
        auto* panel = new QLabel(StatusBar);
        panel->setObjectName(QString("StatusPanel%1").arg(i));
        // The last panel takes the rest of the bar, so its design width is only its least.
        const bool last = i + 1 == std::size(MainFormStatusPanelWidths);
        if (last)
            panel->setMinimumWidth(MainFormStatusPanelWidths[i]);
        else
            panel->setFixedWidth(MainFormStatusPanelWidths[i]);
        panel->setFrameShape(QFrame::StyledPanel);
        StatusBar->addWidget(panel, last ? 1 : 0);
        statusPanels_.push_back(panel);
    }
    statusPanels_[0]->installEventFilter(this);
    // Without mouse tracking Qt sends move events only while a button is down, and the event
    // filter would miss plain hovering.
    statusPanels_[0]->setMouseTracking(true);
}

void TMainForm::SetStatusPanelText(int panel, const std::string& text) {
    QLabel* label = StatusPanel(panel);
    const QString value = QString::fromStdString(text);
    label->setText(value);
    // A panel grows to fit its text and does not shrink again: one 100 wide whose text and margin
    // need 130 stays at 130 for shorter texts, so the bar does not jump as coordinates change.
    const int needed = QFontMetrics(label->font()).horizontalAdvance(value) + MainFormStatusPanelMargin;
    // The last panel takes the rest of the bar.
    if (panel + 1 < static_cast<int>(statusPanels_.size()) && label->width() < needed) label->setFixedWidth(needed);
}

// ---- toolbars

void TMainForm::FillToolbarsMenu(const std::function<bool(QToolBar&)>& filter) {
    const auto toolbars = toolbarManager_->ListFormToolbars();
    ClearMenuAboveSeparator(*ToolbarsPopup);
    ClearMenuAboveSeparator(*MenusViewToolbars);
    // The items go above the separator, in the toolbars' order.
    const auto insert = [](QMenu& menu, QToolBar* toolbar) {
        // Stays null when the menu has no separator; insertAction then appends the item at the
        // end.
        QAction* separator = nullptr;
        for (QAction* item : menu.actions())
            if (item->isSeparator()) {
                separator = item;
                break;
            }
        auto* item = new TToolbarPopupItem(toolbar, &menu);
        item->setObjectName(toolbar->objectName() + "PopupItem");
        menu.insertAction(separator, item);
    };
    for (const auto& [name, toolbar] : toolbars) {
        // The filter applies to the pop-up alone; the View menu lists all the toolbars. An empty
        // filter lets them all through.
        if (!filter || filter(*toolbar)) insert(*ToolbarsPopup, toolbar);
        insert(*MenusViewToolbars, toolbar);
    }
}

void TMainForm::ResetToolbars() {
    for (const auto& [name, toolbar] : toolbarManager_->ListFormToolbars()) {
        // For a toolbar the window already manages, addToolBar only moves it to the top area.
        addToolBar(Qt::TopToolBarArea, toolbar);
        toolbar->setVisible(true);
    }
    toolbarManager_->DropMissingToolbars();
}

void TMainForm::UpdateDockColors() {
    const QColor color = KorvoOptions().UseMenuBarColorForToolbarsBackground
                             ? menuBar()->palette().color(QPalette::Button)
                             : palette().color(QPalette::Window);
    for (QWidget* widget : std::initializer_list<QWidget*>{ContextPages}) {
        // Qt hands out a widget's palette read-only, so a copy is changed and set back. Only the
        // Window role differs; the other colours are kept.
        QPalette colours = widget->palette();
        colours.setColor(QPalette::Window, color);
        widget->setPalette(colours);
    }
    for (QToolBar* toolbar : Toolbars) {
        QPalette colours = toolbar->palette();
        colours.setColor(QPalette::Window, color);
        toolbar->setPalette(colours);
    }
}

void TMainForm::ProjectTreeEnter() {
    const QWidget* const focus = QApplication::focusWidget();
    // The scale box counts as part of the map although it lies outside the map window. With no
    // focused widget the context pages are marked.
    const bool inMap = focus && (focus == mapWindow_ || mapWindow_->isAncestorOf(focus) || focus == ZoomScale);
    SetActivePane(inMap ? nullptr : ContextPages);
}

void TMainForm::SetActivePane(QWidget* pane) {
    activePane_ = pane;
    // The marked pane's tabs are drawn in the highlight colour.
    const QColor color = pane == ContextPages ? palette().color(QPalette::Highlight) : QColor();
    for (int i = 0; i < ContextPages->count(); ++i) ContextPages->tabBar()->setTabTextColor(i, color);
}

void TMainForm::OnOptionsChanged(TKorvoOptions& options, uint8_t code) {
    // Codes 0 and 2 pass the options on to the map window, and 2 also redraws it. Any other code
    // only refreshes the dock colours and the status bar.
    if (code == 0 || code == 2) {
        TMatrixProjectionNavigator& navigator = mapWindow_->MapNavigator();
        navigator.SetZoomFactor(options.ZoomMultiplier);
        navigator.SetLiveHandScroll(true);
        mapWindow_->SetScrollbars(options.ShowScrollBars);
        ActionsViewToggleVertexVisible->setChecked(options.ShowVertexes);
    }
    if (code == 2) mapWindow_->InvalidateAll();
    UpdateDockColors();
    StatusBar->update();
}

std::string TMainForm::ToolbarLayoutKey() const {
    return database_->DbClient().CurrentUserID + kToolbarLayoutKeyTail;
}

void TMainForm::LoadToolbarLayout() {
    try {
        const std::vector<uint8_t> bytes = database_->DbClient().AddonData.Get(ToolbarLayoutKey());
        // With no stored layout the toolbars stay as they are; the manager is cleared only once
        // there are bytes to load.
        if (bytes.empty()) return;
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing leaves the position at the end of the stream, so it is rewound before the
        // manager reads.
        stream.SetPosition(0);
        toolbarManager_->Clear();
        toolbarManager_->LoadFromStream(stream);
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
}

void TMainForm::SaveToolbarLayout() {
    try {
        TMemoryStream stream;
        // The layout is serialised in full before the server is touched, so a failure here leaves
        // the stored one unchanged.
        toolbarManager_->SaveToStream(stream);
        const std::string key = ToolbarLayoutKey();
        // Updated in place when present: a failed append never loses the old layout.
        TAddonDataHelper& data = database_->DbClient().AddonData;
        const std::string_view bytes = stream.View();
        // The span only points into the stream's memory, so stream must stay alive and unchanged
        // until the call below returns.
        const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (data.IsExists(key))
            data.Update(key, span);
        else
            data.Append(key, span);
    } catch (const std::exception& error) {
        ApplicationException(error);
    }
}

} // namespace korvo
