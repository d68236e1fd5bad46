// The window "Параметры отображения (фильтры)" in which the user edits the
// display theme of the map window: the layer themes with their on/off state
// (the check box) and show/hide mode (the second column, toggled by a
// click), the identifiers of the current layer theme's filter, objects added
// from and selected on the map, exchanges with other object lists, and
// theme files (".kdt"). One window per theme, registered in the object-forms
// registry; it closes when the database deactivates or the theme lets its
// windows go.
//
// Invariant: while lock_ is above 0 the window itself changes the lists and
// the list events it causes are ignored. Main thread only.
#pragma once

#include <QMimeData>

#include <cstdint>
#include <memory>
#include <string>

#include "baseui/FormUtils.h"
#include "baseui/XListView.h"
#include "model/GisDatabases.h"
#include "model/MapObjectExchanges.h"
#include "model/ObjectForms.h"
#include "model/Themes.h"

class QAction;
class QToolBar;

namespace korvo {

class TIDConverter;
class TSelectedObjectList;
class TThemeForm;

inline constexpr const char* ThemeFormCaption = "Параметры отображения (фильтры)";
inline constexpr const char* ThemeFormQuerySaveText = "Текущая тема была изменена. Сохранить изменения?";
inline constexpr const char* ThemeFormQuerySaveCaption = "Korvo";
inline constexpr const char* ThemeFormFileFilter = "Темы отображения (*.kdt)|*.kdt|Все файлы (*.*)|*.*";
inline constexpr const char* ThemeFormOpenTitle = "Открыть тему";
inline constexpr const char* ThemeFormSaveTitle = "Сохранить тему";
inline constexpr const char* ThemeFormHideText = "Скрыть";
inline constexpr const char* ThemeFormShowText = "Отображать";
inline constexpr const char* ThemeFormNoLayerText = "ОШИБКА! Не найден слой [";

// The exchanger a drag from the layer themes carries: the objects of the
// selected layer themes. Accepts nothing.
class TSelectionSource : public TMapObjectExchanger {
public:
    explicit TSelectionSource(TThemeForm* form) : form_(form) {}

    void GetLayerIDs(TStringList& strings) override;
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override;

protected:
    ~TSelectionSource() override = default;

private:
    TThemeForm* form_;
};

// The layer-theme list: forwards mouse, drag and drop to its window.
class TThemeLayerList : public TXListView {
    Q_OBJECT
public:
    TThemeLayerList(TThemeForm& form, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TThemeForm& form_;
};

class TThemeForm : public TNonModalForm, public TObjectFormWindow {
    Q_OBJECT
public:
    TThemeForm(QObject* owner, QWidget* parentWnd);
    ~TThemeForm() override;

    QToolBar* ToolBar = nullptr;
    TThemeLayerList* LayerThemes = nullptr;
    TXListView* FilterIDs = nullptr;
    QAction* FileNew = nullptr;
    QAction* FileOpen = nullptr;
    QAction* FileSaveAs = nullptr;
    QAction* FileSave = nullptr;
    QAction* FilterAddIDsFromMap = nullptr;
    QAction* FilterSelectOnMap = nullptr;
    QAction* FilterRemoveSelection = nullptr;
    QAction* FilterRemoveAll = nullptr;
    QAction* FilterExchange = nullptr;

    void Bind(TTheme* theme, TGisDatabase* database, TSelectedObjectList* selection);
    TTheme* Theme() const noexcept { return theme_.Get(); }
    // The layer theme of an item; nil for none.
    TLayerTheme* ItemLayerTheme(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* FindItem(const TLayerTheme* layerTheme) const;
    // The layer theme last shown as current; nil when none.
    TLayerTheme* CurrentLayerTheme() const;

    void RefreshLayerThemes();
    QTreeWidgetItem* AddItem(TLayerTheme* layerTheme);
    void UpdateItem(QTreeWidgetItem* item);
    void RefreshFilterIDs();
    void SelectLayerTheme(TLayerTheme* layerTheme);
    void ThemeChanged(int32_t kind, TLayerTheme* layerTheme);
    void DatabaseNotify(int32_t event);

    // List events.
    void LayerThemesChange(QTreeWidgetItem* item);
    // A press at pos of the list's viewport; true when it hit the second column.
    bool LayerThemesMouseDown(const QPoint& pos);
    void LayerThemesMouseMove(const QPoint& pos);
    std::unique_ptr<QMimeData> LayerThemesStartDrag();
    bool LayerThemesDragOver(const QMimeData* data);
    void LayerThemesDragDrop(const QMimeData* data);

    void FileNewExecute();
    void FileOpenExecute();
    void FileSaveExecute();
    void FileSaveAsExecute();
    void FilterAddIDsFromMapExecute();
    void FilterSelectOnMapExecute();
    void FilterRemoveSelectionExecute();
    void FilterRemoveAllExecute();
    void FilterExchangeExecute();

    void Save(const std::string& fileName);
    std::unique_ptr<TIDConverter> CreateIDConverter();
    bool QuerySave();

    // The object-forms registry's side.
    void ShowForm() override;
    void CloseForm() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddAction(const char* name, const char* caption, const char* hint, void (TThemeForm::*handler)());
    // Asks for a file name with the save dialog; false when cancelled.
    bool AskSaveName(std::string& fileName);

    TGisDatabase* database_ = nullptr;
    ComPtr<TTheme> theme_;
    TThemeNotifyClient themeClient_;
    TGisDatabaseNotifyClient databaseClient_;
    TSelectedObjectList* selection_ = nullptr;
    std::string currentLayerID_;
    int lock_ = 0;
    bool released_ = false;
};

// The theme's window: the registered one brought to the front, else a new
// one bound and registered, then shown.
TThemeForm* ShowThemeForm(TTheme* theme, TGisDatabase* database, TSelectedObjectList* selection);

} // namespace korvo
