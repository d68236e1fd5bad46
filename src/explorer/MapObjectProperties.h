// The map-object properties window ("Свойства объекта"): one non-modal window
// that follows the selection of a project map window and shows the single
// selected object on four pages: its identifier, layer, map, area and
// perimeter; its attribute rows in every attribute table of its layer
// (editable, TSemDataBoxSet); its shapes (shown, edited, reordered, deleted);
// and its topologically linked objects (TLinksBoxSet), through which the user
// walks from object to object.
//
// Attribute edits lock the object on the data server at the first edit (the
// lock call alone decides) and are applied in one undoable transaction
// "Изменение свойства объекта": on DataApply, before another object is shown,
// before the object leaves the selection and when the window closes. Revert
// reloads the values and unlocks.
//
// Invariants: at most one window exists (MapObjectPropertiesForm); LockedID
// is the object this window holds locked on the server, empty when none.
// Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "baseui/ImageLists.h"
#include "explorer/MapObjectPropertiesBoxes.h"
#include "geometry/Geomet.h"
#include "model/SelectedObjects.h"
#include "model/SemDataClients.h"
#include "model/StoredObjects.h"
#include "remote/DbClients.h"
#include "scripting/ZeWindowsImpl.h"

class QAction;
class QLineEdit;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class TGisDatabase;
class TProjectMapWindow;
class TProjectView;

inline constexpr const char* MapObjectWindowName = "MapObjectWindow";
inline constexpr const char* MapObjNoObjectText = "Нет выделенных объектов или выделено более одного объекта";
inline constexpr const char* MapObjNoDataText = "Объект не содержит семантических данных";
inline constexpr const char* MapObjNoLinksText = "Объект не содержит топологических связей";
inline constexpr const char* MapObjLockedText = "Ошибка блокировки объекта: объект уже заблокирован";
// Added to the refusal of the lock while the user types: the typing goes on.
inline constexpr const char* MapObjTypedKeptText =
    " Введённое остаётся на странице «Данные»: «Применить» сохранит его, когда объект освободится.";
inline constexpr const char* MapObjNoChangeRightText = "У Вас нет прав на внесение изменений";
inline constexpr const char* MapObjDeletedFormat = "Объект \"%s\" удален";
inline constexpr const char* MapObjApplyCaption = "Изменение свойства объекта";
inline constexpr const char* MapObjShapeOrderCaption = "Изменение порядка форм в объекте";
inline constexpr const char* MapObjBoundsPref = "MapObjForm\\Bounds";
inline constexpr const char* MapObjPageIndexPref = "MapObjForm\\PageIndex";
inline constexpr const char* MapObjDataOrderPref = "MapObjForm\\DataOrder";
// The right to change the rows of an attribute table.
constexpr uint32_t SemTableChangeDataRight = 32;

// The unit's start-up: keeps the revert shortcut (Ctrl+Z) that DataRevert
// takes while it is enabled, and makes the layer editor's "Свойства" open
// the window.
void InitMapObjectPropertiesUnit();

// The area or perimeter text of the shapes page: 4 decimals, fixed.
std::string FormatShapeMeasure(double value);

// The pictures of the window's actions in the bitmap "MAPOBJECTPROPERTIES_ICONS",
// in this order.
enum TMapObjectPropertiesIcon : int {
    mopiDataAddRow,
    mopiDataDeleteRow,
    mopiDataApply,
    mopiDataRevert,
    mopiShapesFitToMapWindow,
    mopiShapesEditContour,
    mopiShapesMakeFirst,
    mopiShapesMakeLast,
    mopiShapesDelete,
    mopiLinksDelete,
    mopiLinksPrev,
    mopiLinksHighlight,
    mopiLinksGo,
    mopiDataSetNull,
    mopiDataUserTuning,
};
// Adds the pictures of "MAPOBJECTPROPERTIES_ICONS" to images, olive (32896) transparent.
void LoadMapObjectPropertiesIcons(TImageList& images);

// A text drawn word-wrapped and centred in the box less 8 pixels.
class TObjPropHintBox final : public QWidget {
    Q_OBJECT
public:
    TObjPropHintBox(const char* text, QWidget* parent);
    const QString& Text() const noexcept { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class TMapObjectPropertiesForm : public TZeForm {
    Q_OBJECT
public:
    TMapObjectPropertiesForm(QObject* owner, QWidget* parentWnd);
    ~TMapObjectPropertiesForm() override;

    // Follows the map window's selection and shows its single object.
    void BindMapWindow(TProjectMapWindow& mapWindow);

    void ShowObject(const std::string& id, int32_t shapeIndex);
    void ApplyChanges();
    void ReloadValues();
    // The values a refused write found stored, put into their cells.
    void ShowStoredValues(const ESemWriteConflict& conflict);
    void SetLockedObject(const std::string& id);
    void GoToObject(const std::string& id, bool remember);

    const std::string& ObjectID() const noexcept { return objectID_; }
    const std::string& LayerID() const noexcept { return layerID_; }
    int32_t ShapeIndex() const noexcept { return shapeIndex_; }
    const std::string& LockedID() const noexcept { return lockedID_; }
    const std::vector<std::string>& BackList() const noexcept { return backList_; }
    // The identifier at the current row of the links panel's active grid.
    std::string SelectedLink() const;
    TDataGrid* ActiveDataGrid() const;

    // The action states the idle handler keeps.
    void UpdateIdleActions();
    void UpdateShapeActions();
    void PageChanged();

    // ---- controls
    TObjPropHintBox* NoObjectHint = nullptr;
    QTabWidget* Pages = nullptr;
    QWidget* ObjectPage = nullptr;
    QWidget* SemDataPage = nullptr;
    QWidget* ShapesPage = nullptr;
    QWidget* LinksPage = nullptr;
    QLineEdit* ID = nullptr;
    QLineEdit* Layer = nullptr;
    QLineEdit* Map = nullptr;
    QLineEdit* Square = nullptr;
    QLineEdit* Perimeter = nullptr;
    TSemDataBoxSet* SemDataBox = nullptr;
    TObjPropHintBox* NoDataHint = nullptr;
    QTreeWidget* ShapeList = nullptr;
    TLinksBoxSet* LinksBack = nullptr;
    TObjPropHintBox* NoLinks = nullptr;
    QToolBar* LinksToolBar = nullptr;

    QAction* DataAddRow = nullptr;
    QAction* DataDeleteRow = nullptr;
    QAction* DataApply = nullptr;
    QAction* DataRevert = nullptr;
    QAction* DataSetNull = nullptr;
    QAction* DataUserTuning = nullptr;
    QAction* ShapesFitToMapWindow = nullptr;
    QAction* ShapesEditContour = nullptr;
    QAction* ShapesMakeFirst = nullptr;
    QAction* ShapesMakeLast = nullptr;
    QAction* ShapesDelete = nullptr;
    QAction* LinksDelete = nullptr;
    QAction* LinksPrev = nullptr;
    QAction* LinksHighlight = nullptr;
    QAction* LinksGo = nullptr;

    // The action handlers.
    void DataAddRowExecute();
    void DataDeleteRowExecute();
    void DataRevertExecute();
    void DataSetNullExecute();
    void DataUserTuningExecute();
    void ShapesFitExecute();
    void ShapesEditContourExecute();
    void ShapesDeleteExecute();
    void ShapesMoveExecute(bool toFront);
    void LinksDeleteExecute();
    void LinksPrevExecute();
    void LinksHighlightExecute();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* NewAction(const char* name, const char* caption, const char* hint, const QKeySequence& shortcut);
    void BuildControls();
    void SetPagesVisible(bool visible);
    void SetApplyEnabled(bool enabled);
    void LockForEdit(TDataGrid& grid);
    void EditEnded(TDataGrid& grid);
    void ActiveGridChanged(TDataGrid* grid);
    void FillShapes();
    void ShapeItemChanged(QTreeWidgetItem* item);
    void UpdateLinksPanel();
    bool IsOneToManyGrid(const TDataGrid* grid) const;
    void CheckChangeRight(const TDataGrid& grid) const;
    TProjectPrefs* Prefs() const;

    void SelectionNotify(uint8_t code, const TSelectedObjectItem& item);
    void StoredObjectNotify(TStoredObject* object, int32_t code);
    void TableNotify(bool remote, int32_t kind, int32_t sender, const std::string& tableName,
                     const std::string& tableID);
    void MapObjectNotify(int32_t kind, const std::string& id, uint8_t state);

    TProjectMapWindow* mapWindow_ = nullptr;
    TProjectView* projectView_ = nullptr;
    TGisDatabase* database_ = nullptr;
    TSelectedObjectList* selection_ = nullptr;
    std::string objectID_;
    std::string layerID_;
    int32_t shapeIndex_ = -1;
    std::string lockedID_;
    // The object whose lock was refused while the user typed (he was told once).
    std::string busyToldID_;
    TDataGrid* activeDataGrid_ = nullptr;
    std::vector<std::string> backList_;
    std::vector<Geomet::TDRect> shapeBounds_;
    int selfSelecting_ = 0;
    int fillingShapes_ = 0;
    int32_t sender_ = 0;

    std::unique_ptr<TSelectedObjectsNotifyClient> selectionNotify_;
    std::unique_ptr<TDbTableNotifyClient> tableNotify_;
    std::unique_ptr<TMapObjectsNotifyClient> mapObjectsNotify_;
    std::unique_ptr<TStoredObjectNotifyClient> storedNotify_;
};

// The single window, created and bound to mapWindow when there is none;
// shown and restored from the minimised state.
TMapObjectPropertiesForm* ShowMapObjectPropertiesForm(TProjectMapWindow& mapWindow);
// The open window, nullptr when none.
TMapObjectPropertiesForm* MapObjectPropertiesForm();

} // namespace korvo
