// The explorer's attribute-table item and its structure page. The page edits
// the table's name, its relational table name and link kind, and the
// structure of the relational table (fields with captions and reference-book
// links, their order, indexes) held in a TSemTableInfo; the frame is a view
// and controller over that model, whose change event refreshes the lists and
// begins the page's edit. Applying restructures the relational table through
// the model, writes the field descriptions into the attribute table and lets
// the page base save it.
//
// Key fields: "ID" at position 0 (and "SIMID" at 1 for several rows per
// object) are never renamed, retyped, deleted or moved, and nothing moves
// above them. A table whose relational table does not exist yet opens as a
// new structure under a name made from its layer's, with the page modified,
// so that the next apply creates it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFrame>
#include <QPointer>

#include "base/RefObjects.h"
#include "baseui/ControlGroups.h"
#include "explorer/BrowsedDbPages.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class TBrowsedSemTableProperties;
class TDbFieldInfo;
class TDbIndexInfo;
class TRefBook;
class TSemTable;
class TSemFieldType;
class TSemTableInfo;
struct TSemFieldInfo;

inline constexpr const char* SemTableNoStructureRightText = "У Вас нет прав на изменение структуры таблицы";
inline constexpr const char* SemTableNameTakenText =
    "Таблица с указанным именем файла уже существует. Измените имя файла таблицы.";
inline constexpr const char* SemTableNameExistsText = "Таблица с указанным именем уже существует";
inline constexpr const char* SemTableNoKeyFieldFormat = "Не найдено поле %s";
// The right to change the structure of an attribute table.
constexpr uint32_t SemTableStructureRight = 16;
// The longest relational table name the page makes.
constexpr int32_t SemTableNameMaxLength = 64;

class TBrowsedSemTable final : public TBrowsedStoredObject {
public:
    TBrowsedSemTable(TObjectBrowser* browser, TStoredObject* table);
    int GetImageIndex() override;
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
};

class TBrowsedSemTableFrame : public QFrame {
public:
    explicit TBrowsedSemTableFrame(QWidget* parent = nullptr);
    ~TBrowsedSemTableFrame() override;

    TBrowsedSemTableProperties* Properties = nullptr;
    TSemTableInfo& Structure() const { return *structure_; }
    TDbFieldInfo* CurrentField() const noexcept { return currentField_.Get(); }
    TDbIndexInfo* CurrentIndex() const noexcept { return currentIndex_.Get(); }
    bool Loading = false;

    QTabWidget* Pages = nullptr;
    // "Таблица"
    QLineEdit* Caption = nullptr;
    QLineEdit* TableName = nullptr;
    QButtonGroup* LinkType = nullptr;
    QRadioButton* LinkOneToOne = nullptr;
    QRadioButton* LinkOneToMany = nullptr;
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
    QLabel* FieldCaptionLabel = nullptr;
    QLineEdit* FieldCaption = nullptr;
    QCheckBox* UseRefBook = nullptr;
    QPushButton* SelectRefBook = nullptr;
    QPushButton* MoveUpButton = nullptr;
    QPushButton* MoveDownButton = nullptr;
    QAction* MenuFieldAdd = nullptr;
    QAction* MenuFieldDelete = nullptr;
    // "Индексы"
    QTreeWidget* IndexList = nullptr;
    QLabel* IndexFieldsLabel = nullptr;
    QLineEdit* IndexFields = nullptr;
    QPushButton* EditIndexFields = nullptr;
    QPushButton* AddIndex = nullptr;
    QPushButton* DeleteIndex = nullptr;
    QAction* MenuIndexAdd = nullptr;
    QAction* MenuIndexDelete = nullptr;
    // The validation line under the pages.
    QFrame* ValidationPanel = nullptr;
    QLabel* ValidationLabel = nullptr;

    TControlGroup FieldControls;
    TControlGroup IndexControls;
    TControlGroup TypeControls;

    void Init();
    void Done();
    void LoadFromTable(TSemTable& table);
    // False when the relational table name is taken (after the message).
    bool ApplyToTable(TSemTable& table);

    // 1 for one row per object, 2 for several (by the link kind chosen).
    int KeyFieldCount() const;
    void FillFieldList();
    void FillIndexList();
    void UpdateFieldItem(QTreeWidgetItem& item);
    void UpdateIndexItem(QTreeWidgetItem& item);
    void SetCurrentField(TDbFieldInfo* field);
    void SetCurrentIndex(TDbIndexInfo* index);
    // The field's description for users, made with the default caption on first use.
    TSemFieldInfo& GetFieldExtra(TDbFieldInfo& field);
    std::string DefaultFieldCaption(const TDbFieldInfo& field) const;
    TRefBook* FindRefBook(const std::string& id) const;
    void UpdateControls();
    void MoveField(int delta);
    // Needs the structure right while the relational table exists.
    void CheckStructureRight();
    void ValidateTableName();

    // Handlers of the controls.
    void CaptionChange();
    void TableNameChange();
    void LinkTypeClick();
    void FieldNameChange();
    void FieldCaptionChange();
    void FieldTypeChange();
    void FieldSizeChange();
    void UseRefBookClick();
    void SelectRefBookClick();
    void AddFieldClick();
    void DeleteFieldClick();
    void AddIndexClick();
    void DeleteIndexClick();
    void EditIndexFieldsClick();

private:
    void OnStructureChange(TObject* item);
    TSemTable* Table() const;
    QTreeWidgetItem* FieldItem(const TDbFieldInfo* field) const;
    QTreeWidgetItem* IndexItem(const TDbIndexInfo* index) const;
    // Begins the page's edit; a refusal reverts the page and raises.
    void BeginEdit();
    // Runs a handler; what it raises goes to the application's exception handler.
    void Guard(const std::function<void()>& handler) noexcept;
    // The size a field of type gets: 0 for a fixed size, else size or 20.
    static int32_t SizeForType(const TSemFieldType* type, int32_t size);

    std::unique_ptr<TSemTableInfo> structure_;
    ComPtr<TDbFieldInfo> currentField_;
    ComPtr<TDbIndexInfo> currentIndex_;
};

class TBrowsedSemTableProperties final : public TBrowsedDbProperties {
public:
    TBrowsedSemTableProperties() { InitFrame(); }
    ~TBrowsedSemTableProperties() override;

    TBrowsedSemTableFrame* SemFrame() const noexcept { return semFrame_; }
    // Whether the relational table existed at the last load.
    bool TableExists = false;

    void Detach() override;
    void Refresh() override;

protected:
    const char* Note() const override { return "Здесь Вы можете изменить параметры семантической таблицы"; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

private:
    // The frame may go with its window before the page.
    QPointer<TBrowsedSemTableFrame> semFrame_;
};

} // namespace korvo
