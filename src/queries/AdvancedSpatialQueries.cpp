// The advanced spatial query dialog.
#include "queries/AdvancedSpatialQueries.h"

#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

namespace korvo {

namespace {

// Builds a modal dialog from a table of four rows and converts between its lists and a pair of bit
// masks. The constructor creates one list per row, stores it in the form's public field and pairs
// it with its bit in tests_. SetQuery, GetQuery and UpdateOk then loop over tests_ alone, so a new
// relation needs a table row and a field, not new code in them. ShowAdvancedSpatialQuery runs the
// whole cycle: load the pair, show the form, read the pair back.
struct TAdvancedSpatialRow {
    QComboBox* TAdvancedSpatialQueryForm::*List;
    const char* Name;
    int32_t Bit;
    const char* Label;
    const char* Entries[3];
};

// The field names and the bits cross on purpose of the labels: TestContains asks whether the found
// object lies inside the selected one, which is SpatialContained, and TestContained carries
// SpatialContains. The order of Entries must stay as it is, because the entry index is the state
// that SetQuery and GetQuery use.
const TAdvancedSpatialRow kAdvancedSpatialRows[] = {
    {&TAdvancedSpatialQueryForm::TestIntersected, "TestIntersected", SpatialIntersected,
     "Укажите способ проверки на пересечение искомого объекта с выделенным",
     {"Не проверять", "Искомый объект должен пересекаться с выделенным",
      "Искомый объект не должен пересекаться с выделенным"}},
    {&TAdvancedSpatialQueryForm::TestContains, "TestContains", SpatialContained,
     "Укажите способ проверки на расположение искомого объекта внутри выделенного",
     {"Не проверять", "Искомый объект должен располагаться внутри выделенного",
      "Искомый объект не должен располагаться внутри выделенного"}},
    {&TAdvancedSpatialQueryForm::TestContained, "TestContained", SpatialContains,
     "Укажите способ проверки на расположение выделенного объекта внутри искомого",
     {"Не проверять", "Выделенный объект должен располагаться внутри искомого",
      "Выделенный объект не должен располагаться внутри искомого"}},
    {&TAdvancedSpatialQueryForm::TestTouched, "TestTouched", SpatialTouched,
     "Укажите способ проверки на соприкосновение искомого объекта с выделенным",
     {"Не проверять", "Искомый объект должен соприкасаться с выделенным",
      "Искомый объект не должен соприкасаться с выделенным"}},
};

} // namespace

TAdvancedSpatialQueryForm::TAdvancedSpatialQueryForm(QWidget* parent) : TExForm(parent) {
    setObjectName("AdvancedSpatialQueryForm");
    setWindowTitle(QString::fromStdString("Сложный пространственный запрос"));
    SetFormPosition(this, poScreenCenter);
    auto* layout = new QVBoxLayout(this);
    auto* rows = new QGridLayout();
    int row = 0;
    for (const TAdvancedSpatialRow& r : kAdvancedSpatialRows) {
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(24, 24));
        auto* list = new QComboBox(this);
        list->setObjectName(r.Name);
        for (const char* entry : r.Entries) list->addItem(QString::fromStdString(entry));
        auto* label = new QLabel(QString::fromStdString(r.Label), this);
        label->setBuddy(list);
        rows->addWidget(icon, row, 0, 2, 1);
        rows->addWidget(label, row, 1);
        rows->addWidget(list, row + 1, 1);
        this->*r.List = list;
        tests_.emplace_back(list, r.Bit);
        // Connected after the entries are added, because the first addItem moves the index from -1
        // to 0 and would call UpdateOk while OkBtn is not yet created.
        connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
        // Each relation takes two grid rows, the label above its list, with the icon spanning
        // both.
        row += 2;
    }
    layout->addLayout(rows);
    layout->addLayout(NewDialogButtons(this, OkBtn, &CancelBtn, "ОК"));
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    UpdateOk();
}

// A bit missing in mask gives entry 0 whatever value holds. With mask 5 and value 1, intersection
// is required, SpatialContained is excluded and the other two are not tested.
void TAdvancedSpatialQueryForm::SetQuery(int32_t mask, int32_t value) {
    for (const auto& [list, bit] : tests_) list->setCurrentIndex((mask & bit) == 0 ? 0 : (value & bit) != 0 ? 1 : 2);
    UpdateOk();
}

// Rebuilds both numbers from zero, so value has no bit outside mask, and bits that belong to no
// list are dropped.
void TAdvancedSpatialQueryForm::GetQuery(int32_t& mask, int32_t& value) const {
    mask = 0;
    value = 0;
    for (const auto& [list, bit] : tests_) {
        if (list->currentIndex() != 0) mask |= bit;
        if (list->currentIndex() == 1) value |= bit;
    }
}

// At least one relation must be tested before the query can be confirmed.
void TAdvancedSpatialQueryForm::UpdateOk() {
    bool any = false;
    for (const auto& test : tests_) any = any || test.first->currentIndex() != 0;
    OkBtn->setEnabled(any);
}

// On cancel both references keep the caller's numbers, since GetQuery runs only after mrOk.
bool ShowAdvancedSpatialQuery(int32_t& mask, int32_t& value) {
    const std::unique_ptr<TAdvancedSpatialQueryForm> form = std::make_unique<TAdvancedSpatialQueryForm>();
    form->SetQuery(mask, value);
    if (form->ShowModal() != mrOk) return false;
    form->GetQuery(mask, value);
    return true;
}

} // namespace korvo
