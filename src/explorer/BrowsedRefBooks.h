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
#include <string>

#include <QPointer>

#include "explorer/BrowsedDbPages.h"
#include "explorer/TableStructureFrames.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeWidgetItem;

namespace korvo {

class TBrowsedRefBookProperties;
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

class TBrowsedRefBookFrame : public TTableStructureFrame {
public:
    explicit TBrowsedRefBookFrame(QWidget* parent = nullptr);
    ~TBrowsedRefBookFrame() override;

    TBrowsedRefBookProperties* Properties = nullptr;

    // "Справочник"
    QLineEdit* RefBookName = nullptr;
    // "Индексы", besides the shared controls
    QLabel* IndexNameLabel = nullptr;
    QLineEdit* IndexName = nullptr;
    QCheckBox* IndexPrimary = nullptr;

    void Init();
    void LoadFromRefBook(TRefBook& book);
    // False on "Отмена" (nothing saved).
    bool ApplyToRefBook(TRefBook& book);
    // The default structure under name, created at once; the book is saved.
    void CreateDefaultTable(TRefBook& book, const std::string& name);

    // Fields, primary and unique.
    void UpdateIndexItem(QTreeWidgetItem& item) override;
    // Right 16 on the book, whether or not its table exists.
    void CheckStructureRight() override;

    void RefBookNameChange();
    void IndexPrimaryClick();

protected:
    TBrowsedDbProperties* Page() const override;
    TStoredObject* Owner() const override;
    std::string OwnerTableName() const override;
    void ShowIndexDetails(TDbIndexInfo* index) override;

private:
    TRefBook* Book() const;
    // Loads the stored structure of the book's table (or reports and clears).
    void LoadStructure(TRefBook& book, TSemDataClient& client);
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
