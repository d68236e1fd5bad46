// The commands shared by the windows over a project map window.
#include "desktop/MapWindowCommands.h"

#include <QFrame>
#include <QTabWidget>
#include <QVBoxLayout>

#include "automation/KorvoApplicationImpl.h"
#include "baseui/FormUtils.h"
#include "desktop/AddonManager.h"
#include "desktop/ClipPropertiesForms.h"
#include "desktop/ContourOperations.h"
#include "desktop/GisModulesForms.h"
#include "desktop/GisOptionsForms.h"
#include "desktop/IntegrityCheckingForms.h"
#include "desktop/OpenDbForms.h"
#include "desktop/UnitStartup.h"
#include "editing/GeoAlg.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/RasterMapEditors.h"
#include "editing/ZeEditors.h"
#include "explorer/ExploreDb.h"
#include "explorer/MapObjectProperties.h"
#include "layouts/DirectionPropertiesForms.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/PrintParams.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/UndoManagers.h"
#include "platform/Exceptions.h"
#include "queries/AutoTopoLinks.h"
#include "queries/ExportGisData.h"
#include "queries/ImportGisData.h"
#include "queries/MapTransformForms.h"
#include "queries/MassOperationsForms.h"
#include "queries/ObjectSets.h"
#include "queries/QueryByStyles.h"
#include "queries/SimpleQueryBuilders.h"
#include "remote/AccessProvider.h"
#include "remote/DbInfo.h"
#include "remote/forms/AddOnTrees.h"
#include "render/ViewNavigation.h"

namespace korvo {

namespace {

// The layer editor's handler modes the toggles use.
constexpr int32_t kFindState = 1, kRectState = 3, kCircleState = 4, kPolygonState = 5, kReshapeState = 6,
                  kMoveState = 7, kRotateState = 8;
// The margin of the print layout's map figure, in page units.
constexpr double kPrintMargin = 0.01;

} // namespace

// Running the same command twice switches a tool on and off again. With state 3, an editor already
// in mode 3 is stopped, while one in mode 7 goes to start. StopHandler is not called in that
// second case, so leaving the earlier mode is up to start.
void ToggleLayerHandler(TLayerEditor& editor, int32_t state, const std::function<void()>& start) {
    if (static_cast<int32_t>(editor.HandlerMode()) == state)
        editor.StopHandler();
    else
        start();
}

// GetSelectionBounds both fills bounds and tells whether there was anything to measure. On false
// the view stays where it is, because bounds then holds nothing fit to show.
void FitSelectionBounds(TProjectMapWindow& window, bool firstShape, int fitMode) {
    Geomet::TDRect bounds;
    if (window.GetSelectionBounds(firstShape, bounds)) window.MapNavigator().FitWorldBounds(bounds, fitMode);
}

// The designer is not deleted here and stays open after the return. Without an open project it is
// still shown, only with no map figure added.
void ShowPrintLayout(TKorvoApplication& application, TProjectView& view, TProjectMapWindow& window) {
    // The application's layout window checks the print right first.
    TFormDesignerForm* const designer = application.NewLayoutWindow();
    if (view.Project()) {
        const TLayoutPrintParams& page = designer->PrintParams();
        auto figure = std::make_unique<TMapFigure>(&window);
        Geomet::TDRect rect;
        // The margin is taken off all four sides. For a page of 0.21 by 0.297 the figure runs from
        // (0.01, 0.01) to (0.20, 0.287).
        rect.Init(kPrintMargin, kPrintMargin, page.PageSizeX - kPrintMargin, page.PageSizeY - kPrintMargin);
        figure->SetBounds(rect);
        // The figure starts at the centre and zoom scale the window has at this moment, so the
        // layout opens on the place the user was looking at.
        const TMatrixProjectionNavigator& navigator = window.MapNavigator();
        figure->SetMapView(navigator.GetCenter(), navigator.GetZoomScale());
        // The picture takes ownership, so figure is empty after this line and must be fully set up
        // before it.
        designer->Picture().Add(std::move(figure));
        // This has to follow Add: the figure put in by the program should not count as an edit of
        // the user's.
        designer->SetModified(false);
    }
    designer->show();
}

// The right is tested before the wizard opens, so a user without it gets the exception and no
// dialog at all.
void ShowMapWindowExport(TGisDatabase& database, TProjectView& view, TProjectMapWindow& window, QWidget* parent) {
    if (!database.AccessProvider().ClassControl(TClassControl::Database).HasRights(MapWindowExportRight))
        throw Exception(MapWindowNoExportRights);
    ShowExportGisDataWizard(database, &window.Theme(), &view, parent);
}

// The dialog edits two lists: the general one, and the one belonging to the open database. Nothing
// is written until OK; Cancel returns before the first GetModules.
void EditAddonModules(QWidget* parent, TGisDatabase& database, const TProjectView& view, TAddonManager& addons) {
    TGisModulesForm form(parent);
    // A null info stands for "no database open" through the rest of the method. It decides both
    // whether the application page is shown and whether its list is written back.
    TDbInfo* const info = database.Active() ? database.DbInfo() : nullptr;
    if (info)
        form.ApplicationPage.Tree->LoadModules(info->Modules());
    else
        form.Pages->removeTab(form.Pages->indexOf(form.ApplicationPage.Page));
    // This is a local list, read afresh for each run of the dialog and saved under the same key
    // after OK.
    TModuleList general;
    general.LoadFromConfig("");
    form.SystemPage.Tree->LoadModules(general);
    if (form.ShowModal() != mrOk) return;
    form.SystemPage.Tree->GetModules(general);
    general.SaveToConfig("");
    // This must match the condition used when the page was filled. Without a database its tab was
    // removed and its tree never loaded, so there is nothing to read back.
    if (info) {
        form.ApplicationPage.Tree->GetModules(info->Modules());
        // The database's list is saved under its ID, which keeps it apart from the general list
        // and from those of other databases.
        info->Modules().SaveToConfig(info->ID);
    }
    // Without an active project the new lists are only saved, and the running add-ons are left
    // alone.
    if (!view.Active()) return;
    // Unloading comes first so that the start works from the lists just saved and not on top of
    // add-ons started from the old ones.
    addons.UnloadAddons();
    addons.StartAddons();
}

// The event type comes from KorvoInternalCommandMessage() at run time, so a receiver has to
// compare against that call and cannot use a case label. Command is constant once the event is
// built.
TInternalCommandEvent::TInternalCommandEvent(int32_t command)
    : QEvent(static_cast<QEvent::Type>(KorvoInternalCommandMessage())), Command(command) {}

// The returned page is a child of the sheet, and the sheet belongs to pages once the tab is added.
// The caller therefore must not delete the page; RemoveContextPageTab frees both.
TContextPage* AddContextPageTab(QTabWidget& pages, const std::string& caption) {
    const QString text = QString::fromStdString(caption);
    auto* const sheet = new QWidget();
    sheet->setObjectName("ContextPageSheet");
    auto* const layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* const page = new TContextPage(sheet);
    page->setFrameShape(QFrame::NoFrame);
    layout->addWidget(page);
    // addTab gives the sheet its parent and returns the new index, which is made current in the
    // same step.
    pages.setCurrentIndex(pages.addTab(sheet, text));
    pages.setWindowTitle(text);
    return page;
}

// A null page, or one whose sheet is not in pages, only brings layersPage to the front. The switch
// comes first so that removing the tab does not make some neighbouring tab current on the way.
void RemoveContextPageTab(QTabWidget& pages, TContextPage* page, QWidget* layersPage) {
    pages.setCurrentWidget(layersPage);
    // This relies on the nesting built by AddContextPageTab, where the page's direct parent is the
    // widget added as the tab. Another widget between them would make indexOf return -1 and leave
    // the tab in place.
    QWidget* const sheet = page ? page->parentWidget() : nullptr;
    const int index = sheet ? pages.indexOf(sheet) : -1;
    if (index < 0) return;
    // removeTab only takes the sheet out of the tab widget without deleting it, hence the hide and
    // deleteLater that follow. The page is freed along with the sheet.
    pages.removeTab(index);
    sheet->hide();
    sheet->deleteLater();
}

// An entry is preselected only when both ID and server match the last logon. When IndexOf finds
// none the dialog opens with no selection, but the user name is still filled in.
bool ExecuteLastLogonOpenDbForm(TGisDatabase& database, TOpenDbChoice& choice) {
    const TDbLogon logon = ReadLastDbLogon();
    TDbInfoList& known = database.DbInfoList();
    const int index = known.IndexOf(logon.ID, logon.Server);
    return ExecuteOpenDbForm(&database, known, logon.User, index >= 0 ? known.GetItem(index) : nullptr, choice);
}

// The layer is asked for first, so 1 wins even if a map is active as well. The cast then tells
// vector maps (2) from other maps (3).
int32_t ActiveSubjectOf(const TProjectView& view) {
    if (view.ActiveLayerView()) return 1;
    if (TMapView* map = view.ActiveMapView()) return dynamic_cast<TVectMap*>(&map->Map()) ? 2 : 3;
    return 0;
}

// An unknown mapID gives false. A vector map with three layers also gives false, since a layer
// activation is still expected; one with no layers, or a map of another kind, gives true.
bool MapActivationIsComplete(const TProjectView& view, const std::string& mapID) {
    TMapView* const map = view.FindMapView(mapID);
    const auto* const vectMap = map ? dynamic_cast<const TVectMap*>(&map->Map()) : nullptr;
    return map && (!vectMap || vectMap->Layers().Count() == 0);
}

// The commands hold references and pointers to the objects named in parts, not to parts itself.
// The caller may drop parts after the call, but those objects must live as long as any of the
// commands can run.
std::vector<TMapWindowCommand> MapWindowCommands(const TMapWindowCommandParts& parts) {
    TGisDatabase& database = *parts.Database;
    TProjectView& view = *parts.ProjectView;
    TProjectMapWindow& window = *parts.MapWindow;
    TLayerEditor& editor = window.LayerEditor();
    TMatrixProjectionNavigator& navigator = window.MapNavigator();
    TGeoAlgManager& geoAlg = *parts.GeoAlg;
    TObjectSetManager& sets = *parts.ObjectSets;
    QWidget* const parent = parts.Parent;
    // A copy, because the commands outlive parts. It is called when a selection tool starts, so
    // each start picks up the setting as it is then, not as it was when the table was built.
    const std::function<bool()> crossed = parts.SelectCrossed;
    // The inner lambda may take start by reference because ToggleLayerHandler calls it before
    // returning. The outer one, which is kept in the table, holds its own copy.
    const auto toggle = [&editor](int32_t state, std::function<void(TLayerEditor&)> start) {
        return [&editor, state, start] { ToggleLayerHandler(editor, state, [&editor, &start] { start(editor); }); };
    };
    // parts is used by reference only while the table is being built. The returned command copies
    // the selection pointer, so it does not reach back into parts later.
    const auto clip = [&database, &parts, &view, &window](int32_t operation) {
        TSelectedObjectList* const selection = parts.Selection;
        return [&database, selection, &view, &window, operation] {
            // The window is redrawn only when the clip operation reports success.
            if (ClipBySelectedShape(database, *selection, view, operation)) window.InvalidateAll();
        };
    };
    // The modes are 0 for off, 1 for design and 2 for on, as the three rows below pass them.
    // Setting the field does not repaint by itself here, so the redraw follows.
    const auto clipMode = [&view, &window](uint8_t mode) {
        return [&view, &window, mode] {
            view.ClipMode = mode;
            window.InvalidateAll();
        };
    };
    const auto fit = [&window](bool firstShape, int mode) {
        return [&window, firstShape, mode] { FitSelectionBounds(window, firstShape, mode); };
    };
    TSelectedObjectList* const selection = parts.Selection;
    return {
        {"ActionsFileExploreDb", [&view] { ShowExploreDbForm(&view, ""); }},
        {"ActionsEditUndo", [&database] { database.UndoManager().Undo(); }},
        {"ActionsEditStartSelection", [&editor] { editor.StopHandler(); }},
        {"ActionsEditStartFinding", toggle(kFindState, [](TLayerEditor& e) { e.StartSelectMode(); })},
        {"ActionsEditSelectByRect", toggle(kRectState, [crossed](TLayerEditor& e) { e.StartSelectByRect(crossed()); })},
        {"ActionsEditSelectByCircle",
         toggle(kCircleState, [crossed](TLayerEditor& e) { e.StartSelectByCircle(crossed()); })},
        {"ActionsEditSelectByPolygon",
         toggle(kPolygonState, [crossed](TLayerEditor& e) { e.StartSelectByPolygon(crossed()); })},
        {"ActionsEditReshapeSelection", toggle(kReshapeState, [](TLayerEditor& e) { e.StartShapeEditing(); })},
        {"ActionsEditMove", toggle(kMoveState, [](TLayerEditor& e) { e.StartMoveObjects(); })},
        {"ActionsEditRotate", toggle(kRotateState, [](TLayerEditor& e) { e.StartRotateObjects(); })},
        {"ActionsEditDelete", [&editor] { editor.DeleteSelectedObjects(); }},
        {"ActionsEditDeleteShape", [&editor] { editor.DeleteSelectedShape(); }},
        {"ActionsEditExtractShape", [&editor] { editor.MakeObjectFromShape(); }},
        {"ActionsEditCombineObjects", [&editor] { editor.MergeObjects(); }},
        {"ActionsEditRasterLink", [&window] { window.RasterMapEditor().LinkRaster(); }},
        {"ActionsEditRasterUnlink", [&window] { window.RasterMapEditor().UnlinkRaster(); }},
        {"ActionsEditRasterUnreper", [&window] { window.RasterMapEditor().UnreperRaster(); }},
        {"ActionsEditRasterShowHide", [&window] { window.RasterMapEditor().ShowHideRaster(); }},
        {"ActionsEditGeoAlgCapture", [&geoAlg] { geoAlg.CaptureShape(); }},
        {"ActionsEditGeoAlgOr", [&geoAlg] { geoAlg.ExecuteUnion(); }},
        {"ActionsEditGeoAlgSub", [&geoAlg] { geoAlg.ExecuteDifference(); }},
        {"ActionsEditGeoAlgAnd", [&geoAlg] { geoAlg.ExecuteIntersection(); }},
        {"ActionsEditGeoAlgXor", [&geoAlg] { geoAlg.ExecuteXDifference(); }},
        {"ActionsEditGeoAlgOptions", [&geoAlg] { geoAlg.SetRemoveObjects(!geoAlg.RemoveObjects()); }},
        {"ActionsViewZoomByRect",
         [&navigator] {
             // The navigator has its own mode, apart from the layer editor's, so this toggle is
             // written out instead of going through ToggleLayerHandler.
             if (navigator.Mode() == nmZoomRect)
                 navigator.CancelMode();
             else
                 navigator.StartZoomByRect();
         }},
        {"ActionsViewZoomAll", [&window] { window.ZoomToProjectArea(); }},
        {"ActionsViewZoomPrev", [&navigator] { navigator.ZoomPrev(); }},
        {"ActionsViewFitSelection", fit(false, kFitAlwaysScale)},
        {"ActionsViewFitShapeSelection", fit(true, kFitAlwaysScale)},
        {"ActionsViewPosSelection", fit(false, kFitScaleIfNeed)},
        {"ActionsViewPosShapeSelection", fit(true, kFitScaleIfNeed)},
        {"ActionsViewRefresh", [&window] { window.InvalidateAll(); }},
        {"ActionsViewSetAxis",
         [parent, &navigator] {
             TDirectionPropertiesForm form(parent);
             // The dialog starts from the navigator's present mirror and angle, and they are
             // written back only after OK.
             form.Init(nullptr, navigator.YMirror(), navigator.XAngle());
             if (form.ShowModal() != mrOk) return;
             navigator.SetXAngle(form.CurrentXAngle());
             navigator.SetYMirror(form.CurrentYMirror());
         }},
        {"ActionsViewShowMapObjectProperties", [&window] { ShowMapObjectPropertiesForm(window); }},
        {"ActionsViewClipOrShape", clip(ackUnion)},
        {"ActionsViewClipSubShape", clip(ackDifference)},
        {"ActionsViewClipAndShape", clip(ackIntersection)},
        {"ActionsViewClipXorShape", clip(ackXDifference)},
        {"ActionsViewClipClear",
         [&view, &window] {
             view.ClipContour().Clear();
             window.InvalidateAll();
         }},
        {"ActionsViewClipOff", clipMode(0)},
        {"ActionsViewClipDesign", clipMode(1)},
        {"ActionsViewClipOn", clipMode(2)},
        {"ActionsViewClipOptions",
         [&view, &window] {
             // The redraw is skipped when the style dialog reports false.
             if (EditClipStyles(view)) window.InvalidateAll();
         }},
        {"ActionsAnalysisQueryBySemTables",
         [&database, &view, &sets] {
             // Having no active layer is allowed here: the query gets a null layer. The new object
             // set command below does nothing in that case.
             TLayerView* layer = view.ActiveLayerView();
             RunQueryBySemTables(&database, layer ? &layer->Layer() : nullptr, &sets);
         }},
        {"ActionsAnalysisQueryByStyles", [&view, &sets] { RunQueryByStyles(&view, &sets); }},
        {"ActionsAnalysisNewObjectSet",
         [&view, &sets] {
             TLayerView* layer = view.ActiveLayerView();
             if (!layer) return;
             TSemFieldNameArray columns;
             // The default columns depend on the layer, so they are fetched for the active one
             // before the set is created under that layer's ID.
             GetDefaultObjectSetColumns(&layer->Layer(), columns);
             sets.CreateSet(layer->Layer().ID(), columns);
         }},
        {"ActionsToolsAutoTopoLinks",
         [parent, &window] {
             TAutoTopoLinksForm form(parent);
             form.Init(&window);
             form.ShowModal();
         }},
        {"ActionsToolsTransformMaps", [&database] { ShowMapTransformForm(&database); }},
        {"ActionsToolsCheckIntegrity", [&database] { ShowIntegrityCheckingForm(database); }},
        {"ActionsToolsMassOperation", [&view, selection] { ShowMassOperationsForm(&view, selection); }},
        {"ActionsToolsExportXEF",
         [&database, &view, &window, parent] { ShowMapWindowExport(database, view, window, parent); }},
        {"ActionsToolsImportXEF", [&database, parent] { ShowImportGisDataForm(database, parent); }},
        {"ActionsToolsOptions", [&view] { EditProgramOptions(KorvoOptions(), &view.Prefs()); }},
        {"ActionsHelpContents", [] { WhatsThis().ShowTopic(""); }},
        {"ActionsHelpWhatsThis", [] { WhatsThis().SetActive(true); }},
    };
}

} // namespace korvo
