// "Запрос": the attribute query builder of the active layer. A tree of the
// layer's attribute tables and fields (the checked fields become the
// columns of the result), the distinct values of the selected field,
// buttons that insert operators and functions into the query text, a check
// that binds every field reference to a sample value of its type, and on OK
// the query run over the layer into a new object set "Запрос по семантике".
// The last successful query and its layer are remembered while the program
// runs.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "baseui/FormUtils.h"
#include "baseui/xTreeView.h"
#include "queries/QueryParsers.h"

namespace korvo {

class TFunctionSpaceGis;
class TGisDatabase;
class TLayer;
class TObjectSet;
class TObjectSetManager;
class TSelectFunctionForm;
class TSemFieldType;
class TSemTable;

inline constexpr const char* QueryNoTablesText = "Текущий слой не имеет таблиц";
inline constexpr const char* QueryNoColumnsText = "Не выбраны отображаемые поля";
inline constexpr const char* QueryNothingFoundText = "Нет записей, удовлетворяющих заданному условию";
inline constexpr const char* QueryFieldNotUsableText = "Поле \"%s\" не может участвовать в условии";
inline constexpr const char* QueryTableNotFoundText = "Не найдена таблица \"%s\"";
inline constexpr const char* QueryValueEmpty = "< пусто >";
inline constexpr const char* QueryValueNotEmpty = "< не пусто >";
inline constexpr const char* QueryBuilderBoundsPref = "QueryBuilderForm/Bounds";

// A text in double quotes becomes a single-quoted literal of the text between
// them, each single quote doubled; any other text is kept.
std::string QuoteQueryValue(const std::string& text);

// Binds {table.field} of the layer's tables to a sample value of the field's type.
class TVerifyNameSpace final : public TCpNameSpace {
public:
    explicit TVerifyNameSpace(TLayer& layer);
    std::unique_ptr<TCpNameLink> Resolve(const std::string& text) override;

private:
    ComPtr<TLayer> layer_;
};

class TVerifyNameLink final : public TCpNameLink {
public:
    TVerifyNameLink(std::string field, const TSemFieldType* type) : field_(std::move(field)), type_(type) {}
    // A value of the type; types that take no part in conditions raise QueryFieldNotUsableText.
    void GetValue(Variant& value) override;

private:
    std::string field_;
    const TSemFieldType* type_;
};

class TSimpleQueryBuilderForm : public TExForm {
    Q_OBJECT
public:
    explicit TSimpleQueryBuilderForm(QWidget* parent = nullptr);
    ~TSimpleQueryBuilderForm() override;

    TXTreeView* FieldsTV;
    QLabel* ValuesLabel;
    QListWidget* ValuesLbx;
    QPushButton* EqualBtn;
    QPushButton* LessBtn;
    QPushButton* MoreBtn;
    QPushButton* LessEqualBtn;
    QPushButton* MoreEqualBtn;
    QPushButton* NotEqualBtn;
    QPushButton* PlusBtn;
    QPushButton* MinusBtn;
    QPushButton* MulBtn;
    QPushButton* DivBtn;
    QPushButton* AndBtn;
    QPushButton* OrBtn;
    QPushButton* NotBtn;
    QPushButton* BracketsBtn;
    QPushButton* FuncBtn;
    QPushButton* IsNullBtn;
    QPlainTextEdit* QueryMemo;
    QPushButton* VerifyBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Binds the builder; the manager and the database outlive it.
    void Init(TGisDatabase* database, TLayer* layer, TObjectSetManager* manager);

    TSelectFunctionForm& FunctionPicker() const noexcept { return *picker_; }
    // The set made by the last successful OK; nil before.
    TObjectSet* ResultSet() const noexcept { return resultSet_; }

    // "{table.field}" of a field node.
    std::string GetFieldRef(const QTreeWidgetItem* node) const;
    // The value list of the selected node.
    void FillValues();
    // Replaces the memo's selection by text (undoable).
    void InsertText(const std::string& text);
    void InsertOperator(const QPushButton* button);
    void InsertBrackets();
    void InsertFunction();
    void InsertIsNull();
    void FieldDoubleClicked(QTreeWidgetItem* node);
    void ValueDoubleClicked(const QListWidgetItem* item);
    // "Про&верить".
    void Verify();
    // OK: true when the set was made and the dialog closed.
    bool Execute();

    void done(int result) override;

    // The last-query memory (tests start from none).
    static void ForgetLastQuery();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSemTable* TableOf(const QTreeWidgetItem* node) const;
    void RestoreBounds();
    void SaveBounds();

    TGisDatabase* database_ = nullptr;
    ComPtr<TLayer> layer_;
    TObjectSetManager* manager_ = nullptr;
    // Every table node carries the index of its table here.
    std::vector<ComPtr<TSemTable>> tables_;
    std::unique_ptr<TFunctionSpaceGis> functions_;
    TSelectFunctionForm* picker_;
    TObjectSet* resultSet_ = nullptr;
    bool boundsRestored_ = false;
};

// The dialog for layer; the set's window shows when it made one. A layer
// without attribute tables raises QueryNoTablesText.
void RunQueryBySemTables(TGisDatabase* database, TLayer* layer, TObjectSetManager* manager);

} // namespace korvo
