// Menu items made at run time for the main form: one item per attribute
// table of the active layer (opening the table's window bound to a map
// window) and one item per project of the database (opening it), with a
// closing item while a project is open. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>

#include <cstdint>
#include <functional>
#include <memory>

#include "base/GisTypes.h"
#include "platform/ComBase.h"

namespace korvo {

class TProject;
class TProjectMapWindow;
class TProjectView;
class TSemTable;

// Opens the attribute table's window; captioned with the table's caption.
// Holds a reference on the table while it lives.
class TSemTablePopupItem : public QAction {
    Q_OBJECT
public:
    TSemTablePopupItem(TProjectMapWindow* mapWindow, TSemTable* semTable, QObject* parent = nullptr);
    ~TSemTablePopupItem() override;

    TProjectMapWindow* MapWindow() const noexcept { return mapWindow_; }
    TSemTable* SemTable() const noexcept { return semTable_.Get(); }
    // Right 128 on the table, else "У Вас нет прав на просмотр содержимого
    // семантической таблицы"; then a further table window.
    void Click();

private:
    TProjectMapWindow* mapWindow_;
    ComPtr<TSemTable> semTable_;
};

// Kind 0 opens ProjectID in the project view, 1 closes the open project.
class TProjectPopupItem : public QAction {
    Q_OBJECT
public:
    TProjectPopupItem(TProjectView* projectView, uint8_t kind, const TID& projectID);

    TProjectView* ProjectView() const noexcept { return projectView_; }
    const TID& ProjectID() const noexcept { return projectID_; }
    uint8_t Kind() const noexcept { return kind_; }
    // The project view's errors reach the caller.
    void Click();

private:
    TProjectView* projectView_;
    TID projectID_;
    uint8_t kind_;
};

// The attribute table window of a map window's table; empty until the
// explorer's table windows are there (their start-up installs it).
using TSemTableFormHook = std::function<void(TProjectMapWindow* mapWindow, TSemTable* table)>;
TSemTableFormHook SetSemTableFormHook(TSemTableFormHook hook);

// Replaces menu's items by the attribute tables of the active layer,
// sorted by caption without case; empty without an active layer.
void FillSemTablesMenu(QMenu* menu, TProjectMapWindow* mapWindow);
// Kind 0: the project's name, a radio item checked while it is open; kind 1:
// "Закрыть", enabled while a project is open. No owner.
std::unique_ptr<TProjectPopupItem> CreateProjectMenuItem(TProjectView* projectView, uint8_t kind,
                                                         TProject* project);
// Replaces menu's items by the database's projects sorted by name without
// case; while one is open a separator (when there are projects) and "Закрыть".
void FillProjectsMenu(QMenu* menu, TProjectView* projectView);

} // namespace korvo
