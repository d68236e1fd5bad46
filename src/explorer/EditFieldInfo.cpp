// The reference-book dialog of an attribute field (see the header).
#include "explorer/EditFieldInfo.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "db/SemDataTypes.h"
#include "explorer/SemDataTableViews.h"
#include "model/RefBooks.h"
#include "model/StoredObjects.h"

namespace korvo {

namespace {

// Lets the user choose a reference book, its key field and an ordered list of display fields, and
// keeps the controls consistent with those choices. SetProvider fills the book list; choosing a
// book goes through ChooseRefBook, which reads the table's field names into allFields_ and
// rebuilds the key list and the available list from them. The available list is derived, being
// recomputed as whatever is not selected after each change. The filling_ flag mutes the book
// list's signal while code alters it, and UpdateControls finally decides what is enabled. The
// choices live in the widgets until the getters read them.
QLabel* FieldInfoLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* const label = new QLabel(QString::fromUtf8(text), parent);
    label->setBuddy(buddy);
    return label;
}

// A null item gives an empty string.
std::string FieldInfoItemText(const QListWidgetItem* item) {
    return item ? item->text().toStdString() : std::string();
}

} // namespace

TFieldInfoForm::TFieldInfoForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle("Использовать справочник");
    setObjectName("FieldInfoForm");
    RefBooks = new QComboBox(this);
    KeyFields = new QComboBox(this);
    AvailableFields = new QListWidget(this);
    SelectedFields = new QListWidget(this);
    Add = new QPushButton("&>>", this);
    Remove = new QPushButton("&<<", this);
    OK = new QPushButton("ОК", this);
    OK->setDefault(true);
    Cancel = new QPushButton("Отмена", this);
    KeyFieldsLabel = FieldInfoLabel("Ключевое поле:", KeyFields, this);
    AvailableFieldsLabel = FieldInfoLabel("Все поля справочника:", AvailableFields, this);
    SelectedFieldsLabel = FieldInfoLabel("Отображаемые поля:", SelectedFields, this);

    auto* const top = new QFormLayout;
    top->addRow(FieldInfoLabel("Справочник:", RefBooks, this), RefBooks);
    top->addRow(KeyFieldsLabel, KeyFields);
    auto* const arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(Add);
    arrows->addWidget(Remove);
    arrows->addStretch(1);
    auto* const lists = new QGridLayout;
    lists->addWidget(AvailableFieldsLabel, 0, 0);
    lists->addWidget(SelectedFieldsLabel, 0, 2);
    lists->addWidget(AvailableFields, 1, 0);
    lists->addLayout(arrows, 1, 1);
    lists->addWidget(SelectedFields, 1, 2);
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    auto* const layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    RefBooks->setFocus();

    // These are enabled together. The arrow buttons and OK stay out of the group because each has
    // a further condition in UpdateControls.
    listControls_.AddControls({KeyFieldsLabel, KeyFields, AvailableFieldsLabel, AvailableFields,
                               SelectedFieldsLabel, SelectedFields});
    connect(RefBooks, &QComboBox::currentIndexChanged, this, [this] {
        // Without the flag, filling the list would choose a book by itself, since a combo box
        // makes its first added item current.
        if (!filling_) SetRefBook(static_cast<TRefBook*>(GetComboObject(*RefBooks)));
    });
    // Needs no filling_ guard: UpdateControls only reads the state, and ChooseRefBook calls it
    // again once everything is filled.
    connect(KeyFields, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    connect(SelectedFields, &QListWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    connect(AvailableFields, &QListWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    connect(Add, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(AvailableFields, &QListWidget::itemDoubleClicked, this, [this] { AddClick(); });
    connect(Remove, &QPushButton::clicked, this, [this] { RemoveClick(); });
    connect(SelectedFields, &QListWidget::itemDoubleClicked, this, [this] { RemoveClick(); });
    connect(OK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    UpdateControls();
}

void TFieldInfoForm::SetProvider(TStoredObjectProvider& provider) {
    filling_ = true;
    // Returning true keeps the walk going; objects that are not reference books are passed over by
    // the cast. Each item stores a raw TRefBook pointer as void*, so it must be cast back to
    // exactly TRefBook* and the book must outlive its item.
    provider.ForEachWhile([this](TStoredObject* object) {
        if (auto* const book = dynamic_cast<TRefBook*>(object))
            RefBooks->addItem(QString::fromStdString(book->Name),
                              QVariant::fromValue(static_cast<void*>(book)));
        return true;
    });
    // Undoes the automatic selection of the first item.
    RefBooks->setCurrentIndex(-1);
    filling_ = false;
    // Calls ChooseRefBook directly, because SetRefBook returns early when the current book is
    // already null and would leave the controls as they were.
    ChooseRefBook(nullptr);
}

void TFieldInfoForm::SetRefBook(TRefBook* book) {
    // Choosing the same book again keeps the key and display fields already picked.
    if (book != refBook_) ChooseRefBook(book);
}

void TFieldInfoForm::ChooseRefBook(TRefBook* book) {
    refBook_ = book;
    allFields_.clear();
    SelectedFields->clear();
    if (book) {
        const TSemTableDef def = SemDataClientOf(*book).GetTableDef(book->TableName);
        for (const TSemFieldDef& field : def.Fields)
            allFields_.push_back(field.Name);
    }
    // Covers the selection of the book further down, whose signal would otherwise come back
    // through SetRefBook.
    filling_ = true;
    KeyFields->clear();
    for (const std::string& name : allFields_)
        KeyFields->addItem(QString::fromStdString(name));
    // Adding items made the first one current; clearing it forces a deliberate choice of key, and
    // OK stays disabled until then.
    KeyFields->setCurrentIndex(-1);
    // Brings the book list into line when the book was set from code and not by the user.
    SelectComboObject(*RefBooks, book);
    filling_ = false;
    FillAvailable();
    UpdateControls();
}

std::string TFieldInfoForm::GetKeyField() const {
    return KeyFields->currentIndex() < 0 ? std::string() : KeyFields->currentText().toStdString();
}

void TFieldInfoForm::SetKeyField(const std::string& name) {
    if (name == GetKeyField()) return;
    // The match ignores case, so "id" selects a field named "ID", and GetKeyField then returns
    // "ID". A name that is not in the list gives -1, which clears the key.
    KeyFields->setCurrentIndex(KeyFields->findText(QString::fromStdString(name), Qt::MatchFixedString));
    UpdateControls();
}

// The order is that of the list from top to bottom, which is the order in which fields were added.
TStringDynArray TFieldInfoForm::GetDisplayFields() const {
    TStringDynArray names;
    for (int i = 0; i < SelectedFields->count(); ++i)
        names.push_back(FieldInfoItemText(SelectedFields->item(i)));
    return names;
}

void TFieldInfoForm::SetDisplayFields(const TStringDynArray& names) {
    SelectedFields->clear();
    for (const std::string& name : names)
        SelectedFields->addItem(QString::fromStdString(name));
    FillAvailable();
    UpdateControls();
}

// Rebuilds the list in table order: with fields A, B, C and B selected it shows A, C. Names are
// compared exactly, including case. A selected name the table lacks never appears here, so once
// removed it cannot be added back from the list.
void TFieldInfoForm::FillAvailable() {
    const TStringDynArray selected = GetDisplayFields();
    AvailableFields->clear();
    for (const std::string& name : allFields_)
        if (std::find(selected.begin(), selected.end(), name) == selected.end())
            AvailableFields->addItem(QString::fromStdString(name));
}

void TFieldInfoForm::UpdateControls() {
    const bool ready = refBook_ && !allFields_.empty();
    listControls_.SetEnabled(ready);
    Add->setEnabled(ready && !AvailableFields->selectedItems().isEmpty());
    Remove->setEnabled(ready && !SelectedFields->selectedItems().isEmpty());
    // A key is required, but the list of display fields may be empty.
    OK->setEnabled(ready && KeyFields->currentIndex() >= 0);
}

void TFieldInfoForm::AddClick() {
    const QList<QListWidgetItem*> selected = AvailableFields->selectedItems();
    if (selected.isEmpty()) return;
    // The text is taken before FillAvailable clears the list, which destroys the items that
    // selected points to.
    SelectedFields->addItem(selected.front()->text());
    FillAvailable();
    UpdateControls();
}

void TFieldInfoForm::RemoveClick() {
    const QList<QListWidgetItem*> selected = SelectedFields->selectedItems();
    if (selected.isEmpty()) return;
    // takeItem hands ownership to the caller, so the item has to be deleted here.
    delete SelectedFields->takeItem(SelectedFields->row(selected.front()));
    FillAvailable();
    UpdateControls();
}

} // namespace korvo
