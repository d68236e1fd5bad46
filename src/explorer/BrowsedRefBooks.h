// The explorer's reference-book item and its structure page. The item sits at
// the top level after the areas; its default entry "Редактировать" opens the
// book's contents window (one per item). The page renames the book, names its
// relational table and edits the table's fields and indexes held in a plain
// TDbTableInfo. A book without a table (or whose table is missing) gets the
// default one ("Код", "Название", primary index "Код") as soon as its page
// loads. Applying a changed structure asks first; "Нет" saves the name only
// and reloads the stored structure. Main thread only.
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

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class TBrowsedRefBookProperties;
class TDbFieldInfo;
class TDbIndexInfo;
class TDbTableInfo;
class TRefBook;
class TRefBookForm;
class TSemDataClient;

inline constexpr const char* RefBookNoContentsRightText = "У Вас нет прав на редактирование содержимого справочника";
inline constexpr const char* RefBookDropTableQuestion = "Информация о справочнике удалена. Удалить таблицу справочника?";
inline constexpr const char* RefBookApplyQuestion = "Вы внесли изменения в структуру таблицы. Применить изменения ?";
inline constexpr const char* RefBookApplyCaption = "Редактирование справочника";
inline constexpr const char* RefBookLoadErrorFormat = "Ошибка загрузки структуры таблицы \"%s\" справочника \"%s\"\r\n%s";
inline constexpr const char* RefBookTableMissingFormat = "ВНИМАНИЕ! Не найдена таблица \"%s\" для справочника";
inline constexpr const char* RefBookDefaultTableName = "Справочник";
// Rights on a reference book: change the structure, edit the contents.
constexpr uint32_t RefBookStructureRight = 16;
constexpr uint32_t RefBookContentsRight = 32;
constexpr int32_t RefBookNameMaxLength = 64;

class TBrowsedRefBook final : public TBrowsedStoredObject {
public:
    TBrowsedRefBook(TObjectBrowser* browser, TStoredObject* book);

    TRefBook& Book() const;
    // The open contents window; nil when none (it frees itself when closed).
    QWidget* ContentsWindow() const { return contentsWindow_.data(); }

    int GetImageIndex() override;
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
    // "Редактировать" (the default entry), then the stored-object entries.
    void FillContextMenu(TContextMenu& menu) override;
    // Deletes the book, then offers to drop its table.
    void Delete() override;
    // Needs right 32; makes the window once and brings it forward.
    void OpenContents();

protected:
    ~TBrowsedRefBook() override;

private:
    QPointer<QWidget> contentsWindow_;
};

class TBrowsedRefBookFrame : public QFrame {
public:
    explicit TBrowsedRefBookFrame(QWidget* parent = nullptr);
    ~TBrowsedRefBookFrame() override;

    TBrowsedRefBookProperties* Properties = nullptr;
    TDbTableInfo& Structure() const { return *structure_; }
    TDbFieldInfo* CurrentField() const noexcept { return currentField_.Get(); }
    TDbIndexInfo* CurrentIndex() const noexcept { return currentIndex_.Get(); }

    QTabWidget* Pages = nullptr;
    // "Справочник"
    QLineEdit* RefBookName = nullptr;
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
    QLabel* IndexNameLabel = nullptr;
    QLineEdit* IndexName = nullptr;
    QLabel* IndexFieldsLabel = nullptr;
    QLineEdit* IndexFields = nullptr;
    QPushButton* EditIndexFields = nullptr;
    QCheckBox* IndexPrimary = nullptr;
    QPushButton* AddIndex = nullptr;
    QPushButton* DeleteIndex = nullptr;
    QFrame* ValidationPanel = nullptr;
    QLabel* ValidationLabel = nullptr;

    TControlGroup FieldControls;
    TControlGroup IndexControls;
    TControlGroup TypeControls;

    void Init();
    void Done();
    void LoadFromRefBook(TRefBook& book);
    // False on "Отмена" (nothing saved).
    bool ApplyToRefBook(TRefBook& book);
    // The default structure under name, created at once; the book is saved.
    void CreateDefaultTable(TRefBook& book, const std::string& name);

    void FillFieldList();
    void FillIndexList();
    void UpdateFieldItem(QTreeWidgetItem& item);
    void UpdateIndexItem(QTreeWidgetItem& item);
    void SetCurrentField(TDbFieldInfo* field);
    void SetCurrentIndex(TDbIndexInfo* index);
    void UpdateControls();
    // Right 16 on the book, whether or not its table exists.
    void CheckStructureRight();
    void ValidateTableName();

    void RefBookNameChange();
    void TableNameChange();
    void FieldNameChange();
    void FieldTypeChange();
    void FieldSizeChange();
    void AddFieldClick();
    void DeleteFieldClick();
    void IndexPrimaryClick();
    void AddIndexClick();
    void DeleteIndexClick();
    void EditIndexFieldsClick();

private:
    void OnStructureChange(TObject* item);
    TRefBook* Book() const;
    void BeginEdit();
    void Guard(const std::function<void()>& handler) noexcept;
    // Loads the stored structure of the book's table (or reports and clears).
    void LoadStructure(TRefBook& book, TSemDataClient& client);

    std::unique_ptr<TDbTableInfo> structure_;
    ComPtr<TDbFieldInfo> currentField_;
    ComPtr<TDbIndexInfo> currentIndex_;
    bool loading_ = false;
};

class TBrowsedRefBookProperties final : public TBrowsedDbProperties {
public:
    TBrowsedRefBookProperties() { InitFrame(); }
    ~TBrowsedRefBookProperties() override;

    TBrowsedRefBookFrame* RefBookFrame() const noexcept { return bookFrame_; }
    void Detach() override;

protected:
    const char* Note() const override { return "Здесь Вы можете изменить параметры справочника"; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

private:
    QPointer<TBrowsedRefBookFrame> bookFrame_;
};

} // namespace korvo
