// The structure-editing frame shared by the explorer's pages that edit a
// relational table: a "Поля" tab (a list of fields and a box with the current
// field's name, type and size), an "Индексы" tab (a list of indexes and a box
// with the current index's fields) and a validation line under the tabs. The
// frame is a view and controller over a TDbTableInfo; the structure's change
// event refreshes the lists and begins the page's edit.
//
// A page derives from it, builds its own tabs around the shared ones (the
// Build* calls, in tab order, then FinishFrame) and supplies what differs as
// hooks: the page, the stored object and its table name, the structure right,
// fields and indexes that may not be edited, and extra columns and boxes.
// While Loading is set nothing begins an edit. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFrame>
#include <QStringList>

#include "base/RefObjects.h"
#include "baseui/ControlGroups.h"

class QAction;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class TBrowsedDbFrame;
class TBrowsedDbProperties;
class TDbFieldInfo;
class TDbIndexInfo;
class TDbTableInfo;
class TObject;
class TSemFieldType;
class TStoredObject;

inline constexpr const char* SemTableNameExistsText = "Таблица с указанным именем уже существует";

// The captions that differ between the pages.
struct TStructureFrameTexts {
    const char* AddField;
    const char* DeleteField;
    const char* FieldName;
    const char* FieldType;
    const char* AddIndex;
    const char* DeleteIndex;
};

class TTableStructureFrame : public QFrame {
public:
    explicit TTableStructureFrame(QWidget* parent = nullptr);
    ~TTableStructureFrame() override;

    TDbTableInfo& Structure() const { return *structure_; }
    TDbFieldInfo* CurrentField() const noexcept { return currentField_.Get(); }
    TDbIndexInfo* CurrentIndex() const noexcept { return currentIndex_.Get(); }
    bool Loading = false;

    QTabWidget* Pages = nullptr;
    QLineEdit* TableName = nullptr;
    // "Поля"
    QTreeWidget* FieldList = nullptr;
    QPushButton* AddField = nullptr;
    QPushButton* DeleteField = nullptr;
    QLabel* FieldNameLabel = nullptr;
    QLineEdit* FieldName = nullptr;
    QLabel* FieldTypeLabel = nullptr;
    QComboBox* FieldType = nullptr;
    QLabel* FieldSizeLabel = nullptr;
    QLineEdit* FieldSize = nullptr;
    // "Индексы"
    QTreeWidget* IndexList = nullptr;
    QLabel* IndexFieldsLabel = nullptr;
    QLineEdit* IndexFields = nullptr;
    QPushButton* EditIndexFields = nullptr;
    QPushButton* AddIndex = nullptr;
    QPushButton* DeleteIndex = nullptr;
    // The validation line under the pages.
    QFrame* ValidationPanel = nullptr;
    QLabel* ValidationLabel = nullptr;

    TControlGroup FieldControls;
    TControlGroup IndexControls;
    TControlGroup TypeControls;

    void Done();

    void FillFieldList();
    void FillIndexList();
    // Name, type and size of the row's field; pages add their columns.
    virtual void UpdateFieldItem(QTreeWidgetItem& item);
    // The index's fields; pages add their columns.
    virtual void UpdateIndexItem(QTreeWidgetItem& item);
    void SetCurrentField(TDbFieldInfo* field);
    void SetCurrentIndex(TDbIndexInfo* index);
    virtual void UpdateControls();
    // Throws when the user may not change the structure.
    virtual void CheckStructureRight() = 0;
    void ValidateTableName();

    // Handlers of the shared controls.
    void TableNameChange();
    void FieldNameChange();
    void FieldTypeChange();
    void FieldSizeChange();
    void AddFieldClick();
    void DeleteFieldClick();
    void AddIndexClick();
    void DeleteIndexClick();
    void EditIndexFieldsClick();

protected:
    // What the fields tab is made of, between BuildFieldPage and LayOutFieldPage.
    struct TFieldPageParts {
        QWidget* Page;
        QGroupBox* Box;
        // Name in row 0, type and size in row 1, four columns.
        QGridLayout* BoxLayout;
    };
    struct TIndexPageParts {
        QWidget* Page;
        QGroupBox* Box;
    };

    // The page the frame edits for; nil before it is set.
    virtual TBrowsedDbProperties* Page() const = 0;
    // The stored object whose table is edited and its stored table name.
    virtual TStoredObject* Owner() const = 0;
    virtual std::string OwnerTableName() const = 0;
    // A field whose name, type and place may not change.
    virtual bool IsFixedField(TDbFieldInfo&) { return false; }
    // A field whose type and size follow something else.
    virtual bool IsFieldTypeLocked(TDbFieldInfo&) { return false; }
    // An index that may not be edited.
    virtual bool IsFixedIndex(const TDbIndexInfo&) const { return false; }
    // Fill (or, for nil, clear) the page's own controls for the current item.
    virtual void ShowFieldDetails(TDbFieldInfo*) {}
    virtual void ShowIndexDetails(TDbIndexInfo*) {}
    // Throws when the index fields dialog may not open.
    virtual void CheckIndexFieldsRight() {}

    // Takes the structure and hooks its change event; the shared control
    // groups get the shared controls (pages add theirs).
    void InitStructure(std::unique_ptr<TDbTableInfo> structure);
    TFieldPageParts BuildFieldPage(const QStringList& columns, const TStructureFrameTexts& texts);
    // Adds the tab; side, when given, stands right of the list.
    void LayOutFieldPage(const TFieldPageParts& parts, QLayout* side);
    // leading adds the box's controls that come before the fields edit.
    TIndexPageParts BuildIndexPage(const QStringList& columns, const TStructureFrameTexts& texts,
                                   const std::function<void(QGroupBox&)>& leading);
    void LayOutIndexPage(const TIndexPageParts& parts);
    // The validation line, the frame's layout and the shared handlers.
    void FinishFrame();

    // Begins the page's edit (not while loading); a refusal reverts the page and raises.
    void BeginEdit();
    // Runs a handler; what it raises goes to the application's exception handler.
    void Guard(const std::function<void()>& handler) noexcept;
    QTreeWidgetItem* FieldItem(const TDbFieldInfo* field) const;
    QTreeWidgetItem* IndexItem(const TDbIndexInfo* index) const;

    // The size a field of type gets: 0 for a fixed size, else size or 20.
    static int32_t SizeForType(const TSemFieldType* type, int32_t size);
    static void* RowObject(const QTreeWidgetItem* item);
    static QTreeWidgetItem* SelectedRow(const QTreeWidget& list);
    static void SelectRow(QTreeWidget& list, int index);
    static QTreeWidget* MakeList(const QStringList& columns, QWidget* parent);
    // A popup entry of a list with its shortcut, active while the list has the focus.
    static QAction* AddListMenuItem(QTreeWidget* list, const char* caption, int key);
    static QLabel* MakeLabel(const char* text, QWidget* buddy, QWidget* parent);
    static std::string TextOf(const QLineEdit* edit);
    // Sets the text without running the edit's change handler.
    static void SetTextOf(QLineEdit* edit, const std::string& text);

    // Whether the lists follow the structure while Loading is set.
    bool ListsFollowWhileLoading = false;

private:
    void OnStructureChange(TObject* item);

    std::unique_ptr<TDbTableInfo> structure_;
    ComPtr<TDbFieldInfo> currentField_;
    ComPtr<TDbIndexInfo> currentIndex_;
};

// Puts a structure frame into the page's frame, above its buttons.
void InsertStructureFrame(TBrowsedDbFrame& pageFrame, QWidget* frame);

// Empties the page's frame inside the page's update bracket: what Detach of
// a structure page does before the base's.
template <class TPage, class TFrame> void ReleaseStructureFrame(TPage& page, TFrame* frame) {
    if (!frame) return;
    page.BeginUpdate();
    try {
        frame->SetCurrentField(nullptr);
        frame->SetCurrentIndex(nullptr);
        frame->Structure().Clear();
    } catch (...) {
        page.EndUpdate();
        throw;
    }
    page.EndUpdate();
}

} // namespace korvo
