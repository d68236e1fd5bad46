// The Korvo program's unit start-up table and its runner. Units whose
// start-up has no work of its own (or makes its state on first use) have no
// row; the rows below call the start-up functions their units export.
#include "desktop/UnitStartup.h"

#include "automation/KorvoAccountsImpl.h"
#include "automation/KorvoApplicationImpl.h"
#include "automation/KorvoMainWindowImpl.h"
#include "automation/KorvoMapObjectParts.h"
#include "automation/KorvoMapObjectsImpl.h"
#include "automation/KorvoMapWindowImpl.h"
#include "automation/KorvoProjectViewImpl.h"
#include "automation/KorvoRasterLinksImpl.h"
#include "automation/KorvoRefBooksRelations.h"
#include "automation/KorvoSemDbImpl.h"
#include "automation/KorvoSemTablesImpl.h"
#include "automation/KorvoStoredObjects.h"
#include "automation/KorvoStyles.h"
#include "automation/ZeHTMLWindowImpl.h"
#include "automation/ZeImageImpl.h"
#include "automation/ZePrintersImpl.h"
#include "base/ProgConfigs.h"
#include "db/ZeDbDrivers.h"
#include "desktop/AccessRightsForms.h"
#include "desktop/UserListForms.h"
#include "editing/Cursors.h"
#include "editing/GisAdjusters.h"
#include "editing/GisGlues.h"
#include "editing/KorvoOptions.h"
#include "editing/RasterMapEditors.h"
#include "editing/ShapeEditors.h"
#include "editing/Topo.h"
#include "editing/TopoChanges.h"
#include "editing/ZeEditors.h"
#include "explorer/ExploreDb.h"
#include "explorer/MapObjectProperties.h"
#include "explorer/SemTableForms.h"
#include "explorer/SemValueEditors.h"
#include "explorer/SysObjectsClipboards.h"
#include "figures/GridFigures.h"
#include "figures/ObjProps.h"
#include "figures/StdFigures.h"
#include "figures/StdObjProps.h"
#include "layouts/FigureAutomation.h"
#include "layouts/GisFigures.h"
#include "layouts/ImageDesigners.h"
#include "layouts/TransformControls.h"
#include "model/KorvoDbRender.h"
#include "model/KorvoDbs.h"
#include "model/ObjectForms.h"
#include "model/ProjectViews.h"
#include "model/StdPainters.h"
#include "platform/RegisteredMessages.h"
#include "platform/activescript/ScriptEngines.h"
#include "remote/forms/RemoteOpenDialogs.h"
#include "render/GraphicUtilsDevPoints.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/BrowsedScriptingMenus.h"
#include "scripting/KorvoEvents.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingEnginesRes.h"
#include "scripting/ScriptingIDE.h"
#include "scripting/ScriptingModuleActions.h"
#include "scripting/ScriptingModuleMenus.h"
#include "scripting/ScriptingModules.h"
#include "scripting/ZeUIImpl.h"
#include "scripting/ZeWindowsImpl.h"

namespace korvo {

namespace {

// Row 3: the configuration for company "Zendrax", product "Korvo", file
// "Korvo", errors reported in a message box.
void StartUpProgConfigUnit() { InitProgConfig("Zendrax", "Korvo", "Korvo", 3, false); }

// Row 30: the driver list with its built-in drivers ("SQLite" among them).
void StartUpZeDbDriversUnit() { static_cast<void>(DriverList()); }

// Row 37: the clipboard format "KORVO_FIGURES".
void StartUpImageDesignerUnit() { static_cast<void>(FiguresClipboardFormat()); }

// Row 48: the browsed areas' clipboard formats.
void StartUpBrowsedAreasUnit() { static_cast<void>(RegisterSysObjectClipboardFormats()); }

// Row 57: the options read from the configuration file.
void StartUpGisOptionsUnit() {
    // This row stands far behind row 3, which sets up the program configuration, so the
    // configuration exists by the time the options are loaded.
    KorvoOptions().LoadFromConfig();
    // Called for what the call itself does during start-up; the returned value is discarded, and
    // the cast to void says so explicitly.
    static_cast<void>(DefaultKorvoOptions());
}

// Row 61: the main window's internal command message.
void StartUpMainFormsUnit() { static_cast<void>(KorvoInternalCommandMessage()); }

// Rows in the program's unit order. Rows sharing an order belong to one
// unit group; within a group a registry's unit comes before its users.
constexpr TUnitStartupRow kUnitStartupRows[] = {
    {3, "ProgConfigs", &StartUpProgConfigUnit, &FreeGlobalProgConfig},
    {15, "PaintSurfaces", &RegisterPaintSurfaceTypes, nullptr},
    {15, "MasterContours", &RegisterContourTypes, nullptr},
    {15, "GraphicUtilsDevPoints", &InitMapBrushSamples, nullptr},
    {16, "Cursors", &InitCursorsUnit, nullptr},
    {17, "ZeEditors", &InitZeEditorsUnit, nullptr},
    {18, "ObjProps", &InitObjPropsUnit, &DoneObjPropsUnit},
    {19, "StdObjProps", &InitStdObjPropsUnit, nullptr},
    {19, "SemValueEditors", &InitSemValueEditorsUnit, nullptr},
    {21, "GridFigures", &InitGridFiguresUnit, &DoneGridFiguresUnit},
    {22, "StdPainters", &RegisterStdPainterTypes, nullptr},
    {22, "StdFigures", &InitLayoutsResources, nullptr},
    {24, "RemoteOpenDialogs", &RegisterRemoteOpenDialogService, nullptr},
    {25, "ObjectForms", &InitObjectFormsUnit, nullptr},
    {25, "KorvoDbs", &RegisterKorvoDbTypes, nullptr},
    {25, "KorvoDbRender", &InstallKorvoDbRenderHooks, nullptr},
    {30, "ZeDbDrivers", &StartUpZeDbDriversUnit, nullptr},
    {36, "ProjectViews", &InitProjectViewsUnit, nullptr},
    {37, "ImageDesigner", &StartUpImageDesignerUnit, nullptr},
    {37, "FigureAutomation", &RegisterFigureAutomationTypes, nullptr},
    {37, "KorvoStyles", &RegisterKorvoStyleTypes, nullptr},
    {37, "KorvoStoredObjects", &RegisterKorvoStoredObjectTypes, nullptr},
    {37, "KorvoSemDbImpl", &RegisterKorvoSemDbTypes, nullptr},
    {37, "KorvoRefBooksRelations", &RegisterKorvoRefBookRelationTypes, nullptr},
    {37, "KorvoSemTablesImpl", &RegisterKorvoSemTableTypes, nullptr},
    {37, "KorvoEvents", &RegisterKorvoEventTypes, nullptr},
    {37, "GisGlues", &RegisterGisGluesTypes, nullptr},
    {37, "KorvoMainWindowImpl", &RegisterKorvoMainWindowTypes, nullptr},
    {37, "KorvoMapWindowImpl", &RegisterKorvoMapWindowTypes, nullptr},
    {37, "KorvoRasterLinksImpl", &RegisterKorvoRasterLinkTypes, nullptr},
    {37, "KorvoAccountsImpl", &RegisterKorvoAccountTypes, nullptr},
    {37, "KorvoMapObjectsImpl", &RegisterKorvoMapObjectTypes, nullptr},
    {37, "KorvoMapObjectParts", &RegisterKorvoMapObjectPartTypes, nullptr},
    {37, "KorvoProjectViewImpl", &RegisterKorvoProjectViewTypes, nullptr},
    {37, "ZeImageImpl", &RegisterZeImageTypes, nullptr},
    {37, "KorvoApplicationImpl", &RegisterKorvoApplicationTypes, nullptr},
    {38, "ScriptEngines", &RegisterScriptEngines, nullptr},
    {38, "ScriptingModuleMenus", &RegisterScriptingModuleMenus, nullptr},
    {38, "BrowsedScriptingMenus", &RegisterBrowsedScriptingMenus, nullptr},
    {39, "ScriptingModuleActions", &RegisterScriptingModuleActions, nullptr},
    {39, "BrowsedScriptingItems", &RegisterBrowsedScriptingItems, nullptr},
    {40, "ScriptingEnginesRes", &InitScriptingEnginesRes, nullptr},
    {40, "ZeUIImpl", &RegisterZeUITypes, nullptr},
    {40, "ZeWindowsImpl", &RegisterZeWindowTypes, nullptr},
    {40, "ZeHTMLWindowImpl", &RegisterZeHTMLWindowTypes, nullptr},
    {40, "ZePrintersImpl", &RegisterZePrinterTypes, nullptr},
    {44, "Topo", &Topo::InitTopoUnit, nullptr},
    {45, "TopoChanges", &Topo::InitTopoChangesUnit, nullptr},
    {47, "TransformControl", &InitTransformControlUnit, nullptr},
    {48, "BrowsedAreas", &StartUpBrowsedAreasUnit, nullptr},
    {49, "GisAdjusters", &InitGisAdjustersUnit, &DoneGisAdjustersUnit},
    {50, "ShapeEditors", &InitShapeEditorsUnit, nullptr},
    {51, "MapObjectProperties", &InitMapObjectPropertiesUnit, nullptr},
    {51, "ExploreDb", &InitExploreDbUnit, nullptr},
    {51, "SemTableForms", &InitSemTableFormsUnit, nullptr},
    {52, "RasterMapEditors", &InitRasterMapEditorsUnit, nullptr},
    {53, "GisFigures", &InitGisFiguresUnit, nullptr},
    {57, "GisOptions", &StartUpGisOptionsUnit, nullptr},
    {58, "ScriptPrograms", &RegisterScriptPrograms, nullptr},
    {59, "ScriptingModules", &RegisterScriptingModules, nullptr},
    {59, "ScriptingIDE", &RegisterScriptingIDE, nullptr},
    {60, "UserList", &RegisterUserListForm, nullptr},
    {60, "AccessRights", &RegisterAccessRightsForm, nullptr},
    {61, "MainForms", &StartUpMainFormsUnit, nullptr},
};

// The program-wide run-once counter of the start-up.
int32_t unitStartupCount = 0;

} // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run.
// TUnitStartup depends on this: it keeps the span and reads the rows again at shut-down.
std::span<const TUnitStartupRow> UnitStartupTable() { return kUnitStartupRows; }

uint32_t KorvoInternalCommandMessage() {
    // The message is registered on the first call and the number is kept in the static, so later
    // calls return the same value without registering again. The start-up table makes that first
    // call in its last row at the latest; an earlier caller gets the same number.
    static const uint32_t message = RegisterWindowMessage("KORVO_INTERNAL_COMMAND");
    return message;
}

// Keeps a view of rows and not a copy, so an array passed in by the caller must outlive this
// object. The work is done in the constructor body: take a place in the program-wide counter,
// then, as the first holder, run each row.
TUnitStartup::TUnitStartup(std::span<const TUnitStartupRow> rows, TTrace trace)
    : rows_(rows), trace_(std::move(trace)) {
    // The old counter value decides: the first holder sees 0 and becomes the owner, while a second
    // one made during its life sees 1 and merely raises the counter to 2. The counter is a plain
    // integer without a lock, so holders are to be created and destroyed on one thread.
    owner_ = unitStartupCount++ == 0;
    // A holder that is not the owner starts nothing, and its StartedCount stays 0.
    if (!owner_) return;
    // C++ does not run the destructor of an object whose constructor throws, so the rows started
    // so far have to be shut down here.
    try {
        for (const TUnitStartupRow& row : rows_) {
            // The trace comes before the start-up, so a row that raises has been reported as
            // starting but gets no matching shut-down report.
            if (trace_) trace_(row, true);
            // A row may have no start-up function; it still counts as started, so its shut-down
            // function, if it has one, runs later.
            if (row.StartUp) row.StartUp();
            // Counted after the start-up has returned. If the fifth row raises, started_ is 4 and
            // the rows at indexes 3 to 0 are shut down, while the fifth row's own shut-down is not
            // called.
            ++started_;
        }
    } catch (...) {
        ShutDownStarted();
        // Gives back the place taken above. Otherwise the counter would stay above 0, and a later
        // TUnitStartup would never become the owner or start any row.
        --unitStartupCount;
        throw;
    }
}

TUnitStartup::~TUnitStartup() {
    // The decrement is the left operand, so it happens for each holder, owner or not. With two
    // nested holders the inner one takes the counter from 2 to 1 and does nothing, then the outer
    // one takes it to 0 and shuts down. Both conditions must hold at once, so the owner has to be
    // the last holder destroyed, as nested scopes ensure.
    if (--unitStartupCount == 0 && owner_) ShutDownStarted();
}

// Shared by the destructor and the constructor's error path. Being noexcept, it ends the program
// through std::terminate if a shut-down function or the trace raises, so neither may let an
// exception out.
void TUnitStartup::ShutDownStarted() noexcept {
    while (started_ > 0) {
        // Lowering started_ first turns the count into the index of the last started row: with 3
        // rows started, the loop visits 2, 1 and 0. It also leaves the count at 0, so a further
        // call would do nothing.
        const TUnitStartupRow& row = rows_[--started_];
        if (trace_) trace_(row, false);
        // Rows with a null shut-down are still traced and counted down; they just have nothing to
        // call.
        if (row.ShutDown) row.ShutDown();
    }
}

} // namespace korvo
