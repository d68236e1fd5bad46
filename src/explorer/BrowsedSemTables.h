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
#include <string>

#include <QPointer>

#include "explorer/BrowsedDbPages.h"
#include "explorer/TableStructureFrames.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

namespace korvo {

class TBrowsedSemTableProperties;
class TRefBook;
class TSemTable;
class TSemTableInfo;
struct TSemFieldInfo;

inline constexpr const char* SemTableNoStructureRightText = "У Вас нет прав на изменение структуры таблицы";
// Asked before fields that hold values are deleted: the table, then one line a field.
inline constexpr const char* SemTableDeleteFieldsFormat =
    "Из таблицы «%s» удаляются поля, в которых есть значения:\n%s\nЭти значения будут удалены безвозвратно; "
    "пользователи, вводящие их сейчас, не смогут их сохранить. Продолжить?";
inline constexpr const char* SemTableDeletedFieldFormat = "«%s» — значений: %d";
inline constexpr const char* SemTableNameTakenText =
    "Таблица с указанным именем файла уже существует. Измените имя файла таблицы.";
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

class TBrowsedSemTableFrame : public TTableStructureFrame {
public:
    explicit TBrowsedSemTableFrame(QWidget* parent = nullptr);
    ~TBrowsedSemTableFrame() override;

    TBrowsedSemTableProperties* Properties = nullptr;
    TSemTableInfo& Structure() const;

    // "Таблица"
    QLineEdit* Caption = nullptr;
    QButtonGroup* LinkType = nullptr;
    QRadioButton* LinkOneToOne = nullptr;
    QRadioButton* LinkOneToMany = nullptr;
    // "Поля", besides the shared controls
    QLabel* FieldCaptionLabel = nullptr;
    QLineEdit* FieldCaption = nullptr;
    QCheckBox* UseRefBook = nullptr;
    QPushButton* SelectRefBook = nullptr;
    QPushButton* MoveUpButton = nullptr;
    QPushButton* MoveDownButton = nullptr;
    QAction* MenuFieldAdd = nullptr;
    QAction* MenuFieldDelete = nullptr;
    // "Индексы", besides the shared controls
    QAction* MenuIndexAdd = nullptr;
    QAction* MenuIndexDelete = nullptr;

    void Init();
    void LoadFromTable(TSemTable& table);
    // False when the relational table name is taken (after the message).
    bool ApplyToTable(TSemTable& table);

    // 1 for one row per object, 2 for several (by the link kind chosen).
    int KeyFieldCount() const;
    // Caption, type, size and reference book.
    void UpdateFieldItem(QTreeWidgetItem& item) override;
    // The field's description for users, made with the default caption on first use.
    TSemFieldInfo& GetFieldExtra(TDbFieldInfo& field);
    std::string DefaultFieldCaption(const TDbFieldInfo& field) const;
    TRefBook* FindRefBook(const std::string& id) const;
    void UpdateControls() override;
    void MoveField(int delta);
    // Needs the structure right while the relational table exists.
    void CheckStructureRight() override;

    // Handlers of the page's own controls.
    void CaptionChange();
    void LinkTypeClick();
    void FieldCaptionChange();
    void UseRefBookClick();
    void SelectRefBookClick();

protected:
    TBrowsedDbProperties* Page() const override;
    TStoredObject* Owner() const override;
    std::string OwnerTableName() const override;
    // "ID" and "SIMID".
    bool IsFixedField(TDbFieldInfo& field) override;
    // A field linked to a reference book takes the book key's type.
    bool IsFieldTypeLocked(TDbFieldInfo& field) override;
    bool IsFixedIndex(const TDbIndexInfo& index) const override;
    void ShowFieldDetails(TDbFieldInfo* field) override;
    void ShowIndexDetails(TDbIndexInfo* index) override;
    void CheckIndexFieldsRight() override { CheckStructureRight(); }

private:
    TSemTable* Table() const;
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
