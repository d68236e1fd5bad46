// The attribute query builder: field tree, value list, insertion, checking
// against sample values and the run into an object set.
#include "queries/SimpleQueryBuilders.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/UserNumbers.h"
#include "baseui/Prompter.h"
#include "explorer/MapObjectsTableViews.h"
#include "model/FieldInfos.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/ProjectViews.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "queries/ObjectSets.h"
#include "queries/QueryFuncSelect.h"
#include "queries/QueryFunctionsGis.h"
#include "queries/QueryResult.h"

namespace korvo {

namespace {

// Role under which a table node stores its index in tables_. Field nodes carry no index of their
// own; TableOf climbs to the parent to read it.
constexpr int kBuilderTableRole = Qt::UserRole + 1;
// A value list item's text in the query language.
constexpr int kBuilderValueRole = Qt::UserRole + 2;
// Serves as the window title and as the caption of the message boxes of Verify and Execute.
constexpr const char* kBuilderCaption = "Запрос";

// The last query that found something, while the program runs.
struct TLastSemQuery {
    // An empty LayerID means that nothing is remembered; Init tests it before it compares layers.
    std::string LayerID;
    std::string Text;
};
// One copy shared by all builder forms, created at the first call. Execute writes it, Init reads
// it and ForgetLastQuery resets it.
TLastSemQuery& LastSemQuery() {
    static TLastSemQuery last;
    return last;
}

// Init leaves these key columns out of the field tree, so they can be neither checked as result
// columns nor inserted by a double click. The comparison ignores case, so "id" is skipped too.
bool IsBuilderKeyField(const std::string& name) {
    return AnsiSameText(name, "ID") || AnsiSameText(name, "SIMID");
}

// The description whose display name is text (any case); nil when none.
TFieldInfo* FieldInfoByDisplayName(TSemTable& table, const std::string& text) {
    // Field nodes keep nothing but their caption, so the callers come here to get from the caption
    // back to the field. A null result means that the caption is the raw field name, which Init
    // shows when a field has no description.
    TFieldInfoList& infos = table.GetFieldInfos();
    for (int i = 0; i < infos.GetCount(); ++i)
        if (AnsiSameText(infos.GetItem(i)->GetDisplayName(), text)) return infos.GetItem(i);
    return nullptr;
}

// One row of the button table. Field is a pointer to member, which lets the constructor's loop
// both create the button and store it in the matching form member.
struct TBuilderButton {
    QPushButton* TSimpleQueryBuilderForm::*Field;
    const char* Name;
    const char* Caption;
    const char* Hint;
};

// The operator buttons, then "( ... )", "Функция..." and "Пустое()".
const TBuilderButton kBuilderButtons[] = {
    {&TSimpleQueryBuilderForm::EqualBtn, "EqualBtn", "=", "Вставить проверку на равенство"},
    {&TSimpleQueryBuilderForm::LessBtn, "LessBtn", "<", "Вставить проверку на меньше"},
    {&TSimpleQueryBuilderForm::MoreBtn, "MoreBtn", ">", "Вставить проверку на больше"},
    {&TSimpleQueryBuilderForm::LessEqualBtn, "LessEqualBtn", "<=", "Вставить проверку на меньше или равно"},
    {&TSimpleQueryBuilderForm::MoreEqualBtn, "MoreEqualBtn", ">=", "Вставить проверку на больше или равно"},
    {&TSimpleQueryBuilderForm::NotEqualBtn, "NotEqualBtn", "<>", "Вставить проверку на неравенство"},
    {&TSimpleQueryBuilderForm::PlusBtn, "PlusBtn", "+", "Вставить сложение"},
    {&TSimpleQueryBuilderForm::MinusBtn, "MinusBtn", "-", "Вставить вычитание"},
    {&TSimpleQueryBuilderForm::MulBtn, "MulBtn", "*", "Вставить умножение"},
    {&TSimpleQueryBuilderForm::DivBtn, "DivBtn", "/", "Вставить деление"},
    {&TSimpleQueryBuilderForm::AndBtn, "AndBtn", "И", "Вставить связку условий по \"И\""},
    {&TSimpleQueryBuilderForm::OrBtn, "OrBtn", "ИЛИ", "Вставить связку условий по \"ИЛИ\""},
    {&TSimpleQueryBuilderForm::NotBtn, "NotBtn", "НЕ", "Вставить отрицание условия"},
    {&TSimpleQueryBuilderForm::BracketsBtn, "BracketsBtn", "( ... )", "Заключить выделенный текст в скобки"},
    {&TSimpleQueryBuilderForm::FuncBtn, "FuncBtn", "Функция...", "Вставить функцию"},
    {&TSimpleQueryBuilderForm::IsNullBtn, "IsNullBtn", "Пустое()", "Вставить проверку на пустое значение"},
};
// How many leading rows of kBuilderButtons insert their own caption as an operator. The
// constructor compares row positions with it, so a new operator must go before BracketsBtn and
// raise this count; the three rows after it have handlers of their own.
constexpr int kBuilderOperatorCount = 13;

} // namespace

// FillValues puts double quotes round text values, and ValueDoubleClicked passes them through here
// before they enter the query. For example "L'Est" in double quotes becomes 'L''Est', while an
// unquoted 12.5 comes back as it is.
std::string QuoteQueryValue(const std::string& text) {
    // The length test keeps a lone double quote from counting as both the opening and the closing
    // one. A pair of quotes with nothing between them passes and gives the empty literal ''.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string literal = "'";
    for (const char ch : std::string_view(text).substr(1, text.size() - 2)) {
        literal += ch;
        if (ch == '\'') literal += ch;
    }
    return literal + "'";
}

// ---- checking

TVerifyNameSpace::TVerifyNameSpace(TLayer& layer) : layer_(&layer) {}

// Splits the reference at its first dot: "Roads.Width" gives table "Roads" and field "Width", and
// any further dot stays in the field name. The table is looked up by its display name, the same
// Name that GetFieldRef writes, in any case. A text without a dot or with an unknown table raises
// an exception, which Verify shows to the user.
std::unique_ptr<TCpNameLink> TVerifyNameSpace::Resolve(const std::string& text) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) throw Exception(Format("Некорректно задано поле \"%s\"", {text}));
    const std::string tableName = text.substr(0, dot);
    const std::string fieldName = text.substr(dot + 1);
    const TSemTableList& tables = layer_->SemTables();
    for (int i = 0; i < tables.Count(); ++i) {
        TSemTable* table = tables.GetItem(i);
        if (!AnsiSameText(table->Name, tableName)) continue;
        const TFieldInfo& info = table->GetFieldInfo(fieldName);
        // A field with a reference book is checked as text whatever its stored type, because
        // FillValues likewise offers its values as quoted display texts.
        const TSemFieldType* type = info.HasRefBook() ? TSemFieldType::FindByName("String") : info.FieldType;
        return std::make_unique<TVerifyNameLink>(fieldName, type);
    }
    throw Exception(Format(QueryTableNotFoundText, {tableName}));
}

// Picks a fixed sample by the name of the field type. The values matter only for their kind:
// evaluating the expression with them shows whether operators and functions accept operands of
// these types.
void TVerifyNameLink::GetValue(Variant& value) {
    // A missing type gives an empty name, which matches no branch and so ends in the exception
    // below.
    const std::string kind = type_ ? type_->Name : std::string();
    static const char* const kTextKinds[] = {"String", "FileName", "FolderName", "Url", "MapObjectGlobalId"};
    if (kind == "Boolean") {
        value = Variant(true);
    } else if (kind == "Integer") {
        value = Variant(int32_t(1000));
    } else if (kind == "Float") {
        value = Variant(1000.111111);
    } else if (kind == "Currency") {
        value = Variant(Currency::FromDouble(10001111));
    } else if (kind == "DateTime") {
        value = Variant::FromDate(Now());
    } else if (kind == "Date") {
        // The whole part of the date value is the day and the fraction the time of day. For
        // 45000.75 the Date sample is 45000 and the Time sample below is 0.75, that is 18:00.
        value = Variant::FromDate(std::floor(Now()));
    } else if (kind == "Time") {
        // The clock is read once, so that the whole part subtracted belongs to the same moment.
        const TDateTime now = Now();
        value = Variant::FromDate(now - std::floor(now));
    } else if (std::find(std::begin(kTextKinds), std::end(kTextKinds), kind) != std::end(kTextKinds)) {
        value = Variant("True");
    } else {
        throw Exception(Format(QueryFieldNotUsableText, {field_}));
    }
}

// ---- the form

TSimpleQueryBuilderForm::TSimpleQueryBuilderForm(QWidget* parent) : TExForm(parent) {
    setObjectName("QueryBuilderForm");
    setWindowTitle(QString::fromStdString(kBuilderCaption));
    SetFormPosition(this, poScreenCenter);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QGridLayout();
    FieldsTV = new TXTreeView(this);
    FieldsTV->setObjectName("FieldsTV");
    FieldsTV->setHeaderHidden(true);
    FieldsTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Table nodes get check boxes as well, but Execute reads the state of the field nodes alone.
    FieldsTV->SetCheckboxes(cbmHierarchical);
    ValuesLbx = new QListWidget(this);
    ValuesLbx->setObjectName("ValuesLbx");
    auto* fieldLabel = new QLabel(QString::fromStdString("&Поле:"), this);
    fieldLabel->setBuddy(FieldsTV);
    ValuesLabel = new QLabel(QString::fromStdString("&Значение:"), this);
    ValuesLabel->setBuddy(ValuesLbx);
    top->addWidget(fieldLabel, 0, 0);
    top->addWidget(ValuesLabel, 0, 1);
    top->addWidget(FieldsTV, 1, 0);
    top->addWidget(ValuesLbx, 1, 1);
    layout->addLayout(top, 1);
    auto* buttons = new QGridLayout();
    // Position in kBuilderButtons; it gives both the grid cell and the kind of handler.
    int index = 0;
    for (const TBuilderButton& b : kBuilderButtons) {
        QPushButton* button = NewNamedButton(this, b.Name, b.Caption);
        button->setToolTip(QString::fromStdString(b.Hint));
        // An auto-default button of a Qt dialog reacts to Enter while it has the focus. Turning
        // this off keeps Enter from inserting text into the query by accident.
        button->setAutoDefault(false);
        this->*b.Field = button;
        // Eight buttons to a row: index 9 lands in row 1, column 1.
        buttons->addWidget(button, index / 8, index % 8);
        // The last three rows are skipped here and connected below, since their text depends on
        // the selection, the picker or the current field.
        if (index < kBuilderOperatorCount)
            connect(button, &QPushButton::clicked, this, [this, button] { InsertOperator(button); });
        ++index;
    }
    layout->addLayout(buttons);
    auto* queryLabel = new QLabel(QString::fromStdString("&Условие отбора записей:"), this);
    QueryMemo = new QPlainTextEdit(this);
    QueryMemo->setObjectName("QueryMemo");
    queryLabel->setBuddy(QueryMemo);
    layout->addWidget(queryLabel);
    layout->addWidget(QueryMemo, 1);
    VerifyBtn = NewNamedButton(this, "VerifyBtn", "Про&верить");
    VerifyBtn->setAutoDefault(false);
    auto* row = NewDialogButtons(this, OkBtn, &CancelBtn, "ОК");
    OkBtn->setObjectName("OkBtn");
    CancelBtn->setObjectName("CancelBtn");
    row->insertWidget(0, VerifyBtn);
    layout->addLayout(row);
    // The picker is a child of the form and is reused for every call of InsertFunction; Init must
    // give it a function space first.
    picker_ = new TSelectFunctionForm(this);

    connect(BracketsBtn, &QPushButton::clicked, this, [this] { InsertBrackets(); });
    connect(FuncBtn, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { InsertFunction(); }); });
    connect(IsNullBtn, &QPushButton::clicked, this, [this] { InsertIsNull(); });
    // Filling the list reads the database and may throw, so errors are reported here and do not
    // escape into Qt's event handling.
    connect(FieldsTV, &QTreeWidget::currentItemChanged, this, [this] { RunReportingErrors([this] { FillValues(); }); });
    connect(FieldsTV, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* node) { FieldDoubleClicked(node); });
    connect(ValuesLbx, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ValueDoubleClicked(item); });
    // Verify and Execute catch their own exceptions, so they are connected without the reporting
    // wrapper.
    connect(VerifyBtn, &QPushButton::clicked, this, [this] { Verify(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { Execute(); });
}

TSimpleQueryBuilderForm::~TSimpleQueryBuilderForm() = default;

// Must run before the form is used: it sets the database and layer that the other methods rely on,
// builds the field tree and brings back the remembered query. The manager may be null; then no
// object set is made and the window bounds are neither read nor saved.
void TSimpleQueryBuilderForm::Init(TGisDatabase* database, TLayer* layer, TObjectSetManager* manager) {
    KORVO_ASSERT(database != nullptr && layer != nullptr);
    database_ = database;
    layer_ = layer;
    manager_ = manager;
    // The picker receives a plain pointer to this object, so whoever replaces functions_ must also
    // initialise the picker again, as the next line does.
    functions_ = std::make_unique<TFunctionSpaceGis>(database);
    picker_->Init(functions_.get());
    // The tree is emptied before tables_, because its nodes hold indexes into that vector.
    FieldsTV->clear();
    tables_.clear();
    const TSemTableList& tables = layer->SemTables();
    for (int i = 0; i < tables.Count(); ++i) {
        TSemTable* table = tables.GetItem(i);
        // Stored before anything can fail, so the index written to the node is the last position.
        // A table that fails below keeps its entry but gets no node, and the indexes of the later
        // tables stay right.
        tables_.emplace_back(table);
        // The wrapper stands inside the loop, so a table that cannot be read is reported and the
        // remaining ones are still loaded.
        RunReportingErrors([&] {
            TSemDataClient* client = TSemDataClient::ForStoredObject(*table);
            if (!client) throw Exception(Format(QueryTableNotFoundText, {table->TableName}));
            const TSemTableDef def = client->GetTableDef(table->TableName);
            QTreeWidgetItem* node = FieldsTV->AddNode(nullptr, table->Name);
            node->setData(0, kBuilderTableRole, int(tables_.size() - 1));
            // The fields come from the stored table definition, not from the descriptions, so a
            // column without a description is listed too, under its raw name.
            for (const TSemFieldDef& field : def.Fields) {
                if (IsBuilderKeyField(field.Name)) continue;
                const TFieldInfo* info = table->GetFieldInfos().FindByName(field.Name);
                FieldsTV->AddNode(node, info ? info->GetDisplayName() : field.Name);
            }
            node->setExpanded(true);
        });
    }
    const TLastSemQuery& last = LastSemQuery();
    // The text is restored for the same layer only, since its references name that layer's tables
    // and fields.
    if (!last.LayerID.empty() && last.LayerID == layer->ID()) {
        QueryMemo->setPlainText(QString::fromStdString(last.Text));
        // With the whole text selected, the first thing typed or inserted replaces it, while OK
        // runs it again unchanged.
        QueryMemo->selectAll();
    }
}

// Works for a table node and for its field nodes alike. Gives null for a null node or an index
// outside tables_, and callers rely on that to test the node and the table in one step.
TSemTable* TSimpleQueryBuilderForm::TableOf(const QTreeWidgetItem* node) const {
    if (!node) return nullptr;
    if (node->parent()) node = node->parent();
    const int index = node->data(0, kBuilderTableRole).toInt();
    return index >= 0 && size_t(index) < tables_.size() ? tables_[size_t(index)].Get() : nullptr;
}

// Gives an empty string for no node and for a table node. A field shown as "Ширина" whose name is
// WIDTH in table Roads gives {Roads.WIDTH}: the user sees display names, the query holds field
// names.
std::string TSimpleQueryBuilderForm::GetFieldRef(const QTreeWidgetItem* node) const {
    TSemTable* table = TableOf(node);
    // The order matters: TableOf returns null for a null node, so node->parent() is not reached in
    // that case.
    if (!table || !node->parent()) return {};
    const std::string caption = node->text(0).toStdString();
    const TFieldInfo* info = FieldInfoByDisplayName(*table, caption);
    return "{" + table->Name + "." + (info ? info->Name : caption) + "}";
}

// Rebuilds the list for the current field: reads the distinct values, turns them into display
// texts, sorts them and puts the two emptiness entries on top. Each item keeps a second text, the
// one ValueDoubleClicked writes into the query. A table node or no node leaves the list empty.
void TSimpleQueryBuilderForm::FillValues() {
    ValuesLbx->clear();
    const QTreeWidgetItem* node = FieldsTV->currentItem();
    TSemTable* table = TableOf(node);
    if (!table || !node->parent()) return;
    const std::string caption = node->text(0).toStdString();
    const TFieldInfo* found = FieldInfoByDisplayName(*table, caption);
    // Without a match the caption is the raw field name, so the table is asked for the description
    // by that name.
    const TFieldInfo& info = found ? *found : table->GetFieldInfo(caption);
    // Each value as the user reads it, and as the query text writes it.
    struct TValueText {
        std::string Shown, Written;
        std::optional<double> Number; // numbers sort by value
    };
    std::vector<TValueText> texts;
    // Blob values are not read; such a field offers just the two emptiness entries. A field
    // without a known type is treated as an ordinary one.
    if (!info.FieldType || !info.FieldType->IsBlob()) {
        TSemDataClient* client = TSemDataClient::ForStoredObject(*table);
        if (!client) throw Exception(Format(QueryTableNotFoundText, {table->TableName}));
        const TVariantDynArray values = client->GetDistinctValues(table->TableName, info.Name, false);
        // Nulls are dropped because the entries "< пусто >" and "< не пусто >" stand for that
        // test. The display texts are made from this filtered list, so present[i] and display[i]
        // speak of the same value.
        TVariantDynArray present;
        for (const Variant& value : values)
            if (!QueryIsNull(value)) present.push_back(value);
        const bool quoted = info.HasRefBook() || (info.FieldType && info.FieldType->Name == "String");
        const TStringDynArray display = table->ValuesToDisplayTexts(&info, present);
        for (size_t i = 0; i < display.size(); ++i) {
            std::string text = display[i];
            if (quoted) {
                // The double quotes mark the value as text, and QuoteQueryValue later turns them
                // into a query literal. They also keep a stored text that reads "< пусто >" from
                // being taken for the emptiness entry.
                text = "\"" + text + "\"";
                texts.push_back({text, text, std::nullopt});
                continue;
            }
            // The query language takes a decimal point; the list shows the user's separator.
            if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
            const Variant& value = present[i].Deref();
            // A number gets two texts and a sort key. With a decimal comma, 12.5 is shown as 12,5
            // and written as 12.5; other unquoted values use one text for both.
            if (IsUserNumberType(value.Type()))
                texts.push_back({VarToUserText(value), text, value.AsDouble()});
            else
                texts.push_back({text, text, std::nullopt});
        }
        // Numbers go by value, so 9 comes before 10, which a text comparison would reverse. Should
        // numbers and other values meet, the numbers come first, which keeps the order consistent
        // for the sort; the rest are compared as texts.
        std::stable_sort(texts.begin(), texts.end(), [](const TValueText& a, const TValueText& b) {
            if (a.Number && b.Number) return *a.Number < *b.Number;
            if (a.Number || b.Number) return a.Number.has_value();
            return AnsiCompareText(a.Shown, b.Shown) < 0;
        });
    }
    // Added after the sort, so that these two stay at the top whatever the values are.
    texts.insert(texts.begin(), {{QueryValueEmpty, QueryValueEmpty}, {QueryValueNotEmpty, QueryValueNotEmpty}});
    for (const TValueText& text : texts) {
        auto* item = new QListWidgetItem(QString::fromStdString(text.Shown), ValuesLbx);
        item->setData(kBuilderValueRole, QString::fromStdString(text.Written));
    }
    ValuesLabel->setText(QString::fromStdString("&Значение:"));
}

void TSimpleQueryBuilderForm::InsertText(const std::string& text) {
    // The edit goes through the memo's text cursor and not through setPlainText, which would clear
    // the undo history.
    QueryMemo->textCursor().insertText(QString::fromStdString(text));
    // The click on a button or list took the focus away; giving it back lets the user go on typing
    // after the inserted text.
    QueryMemo->setFocus();
}

void TSimpleQueryBuilderForm::InsertOperator(const QPushButton* button) {
    // The caption itself is the operator text, so changing a caption in kBuilderButtons changes
    // what the query receives. The spaces keep it apart from its operands.
    InsertText(" " + button->text().toStdString() + " ");
}

void TSimpleQueryBuilderForm::InsertBrackets() {
    // The selection is read before InsertText replaces it, so the selected text ends up inside the
    // brackets. With nothing selected, "()" is inserted.
    const std::string selected = QueryMemo->textCursor().selectedText().trimmed().toStdString();
    InsertText("(" + selected + ")");
}

void TSimpleQueryBuilderForm::InsertFunction() {
    if (picker_->ShowModal() == mrOk) InsertText(picker_->ChosenText());
}

void TSimpleQueryBuilderForm::InsertIsNull() {
    const QTreeWidgetItem* node = FieldsTV->currentItem();
    // With a field selected the result is, for example, Пустое({Roads.WIDTH}); otherwise the word
    // "значение" marks the place the user has to fill in.
    const std::string ref = node && node->parent() ? GetFieldRef(node) : std::string();
    InsertText(ref.empty() ? std::string("Пустое(значение)") : Format("Пустое(%s)", {ref}));
}

void TSimpleQueryBuilderForm::FieldDoubleClicked(QTreeWidgetItem* node) {
    if (node && node->parent()) InsertText(GetFieldRef(node));
}

// Builds a whole condition when a field is current, such as {Roads.Name} = 'L''Est'. The emptiness
// entries become a comparison with Пусто(), using = for empty and <> for not empty.
void TSimpleQueryBuilderForm::ValueDoubleClicked(const QListWidgetItem* item) {
    if (!item) return;
    const QVariant written = item->data(kBuilderValueRole);
    // The stored query text is preferred, as the visible one may hold the user's decimal
    // separator; an item without it falls back to what it shows.
    const std::string text = (written.isValid() ? written.toString() : item->text()).toStdString();
    std::string op = "=";
    std::string value;
    if (text == QueryValueEmpty) {
        value = "Пусто()";
    } else if (text == QueryValueNotEmpty) {
        op = "<>";
        value = "Пусто()";
    } else {
        value = QuoteQueryValue(text);
    }
    const QTreeWidgetItem* node = FieldsTV->currentItem();
    // Without a field there is nothing to compare with, so the value goes in alone and the
    // operator is dropped.
    if (node && node->parent()) {
        InsertText(GetFieldRef(node) + " " + op + " " + value);
    } else {
        InsertText(value);
    }
}

// Parses the memo's text and evaluates it once with the sample values of TVerifyNameSpace, so no
// records are read through the field references. Evaluation is needed besides parsing, since
// unsuitable field types are reported by TVerifyNameLink::GetValue. The computed value itself is
// ignored.
void TSimpleQueryBuilderForm::Verify() {
    try {
        const std::string text = QueryMemo->toPlainText().toStdString(); // the parser reads it in place
        TStrParser parser(text);
        TCpAtomPtr root = ParseQueryExpression(parser, true, true);
        // The expression owns its name and function spaces, so it gets a new function space here;
        // functions_ stays with the form for the picker.
        TCpExpression expression(std::move(root), std::make_unique<TFunctionSpaceGis>(database_),
                                 std::make_unique<TVerifyNameSpace>(*layer_));
        Variant value;
        expression.Evaluate(value);
        ShowMessageBox("Выражение синтаксически правильное", kBuilderCaption, MB_OK | MB_ICONINFORMATION);
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
        ShowMessageBox(error.what(), kBuilderCaption, MB_OK | MB_ICONERROR);
    }
}

// Gathers the checked fields, runs the query, makes the object set and closes the dialog. Every
// failure returns false before done is called, so the dialog stays open with the query text
// intact.
bool TSimpleQueryBuilderForm::Execute() {
    TSemFieldNameArray columns;
    std::vector<std::pair<std::string, std::string>> checked;
    for (int t = 0; t < FieldsTV->topLevelItemCount(); ++t) {
        const QTreeWidgetItem* tableNode = FieldsTV->topLevelItem(t);
        TSemTable* table = TableOf(tableNode);
        for (int f = 0; table && f < tableNode->childCount(); ++f) {
            const QTreeWidgetItem* fieldNode = tableNode->child(f);
            if (GetNodeCheckState(fieldNode) != NODE_CHECKED) continue;
            const std::string caption = fieldNode->text(0).toStdString();
            const TFieldInfo* info = FieldInfoByDisplayName(*table, caption);
            // The table's ID is kept and not its name, and the field goes by its real name where a
            // description supplies one.
            checked.emplace_back(table->ID(), info ? info->Name : caption);
        }
    }
    // Tested before the query runs, so the user does not wait for a search whose result would have
    // no columns.
    if (checked.empty()) {
        ShowMessageBox(QueryNoColumnsText, kBuilderCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    try {
        const std::string text = QueryMemo->toPlainText().toStdString();
        TStringList found;
        // A query that did not complete and one that found nothing get the same message, and
        // neither replaces the remembered query.
        if (!RunLayerQuery(text, database_, layer_.Get(), &found) || found.Count() == 0) {
            ShowMessageBox(QueryNothingFoundText, kBuilderCaption, MB_OK | MB_ICONINFORMATION);
            return false;
        }
        for (const auto& [tableID, field] : checked) AddSemFieldName(tableID, field, columns);
        // Without a manager no set is made, yet the query still counts as successful: it is
        // remembered and the dialog closes.
        if (manager_) {
            resultSet_ = manager_->CreateSet(layer_->ID(), columns);
            resultSet_->SetName("Запрос по семантике");
            resultSet_->AddIDs(found);
        }
        // Reached only after the query has found something and any set has been filled, so a text
        // that fails is not offered again.
        LastSemQuery() = {layer_->ID(), text};
    } catch (const EAbort&) {
        return false;
    } catch (const std::exception& error) {
        ShowMessageBox(error.what(), kBuilderCaption, MB_OK | MB_ICONERROR);
        return false;
    }
    // Goes through the override below, which saves the window bounds before the dialog closes.
    done(mrOk);
    return true;
}

void TSimpleQueryBuilderForm::showEvent(QShowEvent* event) {
    TExForm::showEvent(event);
    // A later show of the same form keeps the bounds the user has given it since.
    if (boundsRestored_) return;
    boundsRestored_ = true;
    // Queued, so the stored bounds are applied after the current show handling has finished and
    // are not overridden by the initial placement.
    QMetaObject::invokeMethod(this, [this] { RestoreBounds(); }, Qt::QueuedConnection);
}

void TSimpleQueryBuilderForm::RestoreBounds() {
    TProjectView* view = manager_ ? manager_->ProjectView() : nullptr;
    if (!view) return;
    const QRect g = geometry();
    // QRect::right() is the last pixel inside, while TRect::Right lies one past it. A window at
    // 100 and 400 wide has right() 499 and is stored as 500, so Right - Left gives 400 again.
    const TRect current{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    TRect bounds = current;
    view->Prefs().ReadRect(psUserAndProject, "", QueryBuilderBoundsPref, current, bounds);
    // An empty or inverted rectangle is ignored and the window stays where it is.
    if (bounds.Right > bounds.Left && bounds.Bottom > bounds.Top)
        setGeometry(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
}

void TSimpleQueryBuilderForm::SaveBounds() {
    TProjectView* view = manager_ ? manager_->ProjectView() : nullptr;
    if (!view) return;
    const QRect g = geometry();
    // Must keep the same +1 convention as RestoreBounds, or the window would change size at each
    // opening.
    view->Prefs().WriteRect(psUserAndProject, "", QueryBuilderBoundsPref, {g.left(), g.top(), g.right() + 1, g.bottom() + 1});
}

void TSimpleQueryBuilderForm::done(int result) {
    // Accepting and rejecting a Qt dialog both end in done, so the bounds are saved either way.
    // The wrapper keeps a failed save from blocking the close.
    RunReportingErrors([this] { SaveBounds(); });
    TExForm::done(result);
}

void TSimpleQueryBuilderForm::ForgetLastQuery() {
    LastSemQuery() = {};
}

void RunQueryBySemTables(TGisDatabase* database, TLayer* layer, TObjectSetManager* manager) {
    KORVO_ASSERT(database != nullptr && layer != nullptr);
    // Checked before the form is built, since without tables there would be no field to choose and
    // OK could not succeed.
    if (layer->SemTables().Count() == 0) throw Exception(QueryNoTablesText);
    // The form lives just for this modal call; what outlasts it is the object set made through the
    // manager and the remembered query.
    const std::unique_ptr<TSimpleQueryBuilderForm> form = std::make_unique<TSimpleQueryBuilderForm>();
    form->Init(database, layer, manager);
    form->ShowModal();
}

} // namespace korvo
