// The query by styles: its dialog, the object test and the set it makes.
#include "queries/QueryByStyles.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "baseui/LongOperations.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "queries/ObjectSets.h"

namespace korvo {

namespace {

// Runs a modal query that picks the active layer's objects by the styles of their shapes and puts
// the result in a new object set. RunQueryByStyles drives it in a fixed order: the form is filled
// from the layer, shown, and read only after an OK; a tester then visits the layer's objects and
// writes the matching IDs straight into a temporary exchanger's list; last, the set is created,
// named and offered that exchanger.
constexpr int kStyleIndexRole = Qt::UserRole + 1;
constexpr const char* kStyleQueryCaption = "Запрос по стилям...";
// The order matters: a caption's position is its radio button's position, which Criterion returns
// and TTestMapObject::Test compares with 0 and 1, taking the rest as "none".
const char* const kStyleCriteria[] = {
    "Хотя бы &одна форма объекта использует отмеченные стили",
    "&Все формы объекта используют отмеченные стили",
    "&Ни одна форма объекта не использует отмеченные стили",
};

} // namespace

void TLayerObjectsExchanger::GetObjectIDs(const std::string&, TStringList& strings) {
    strings.AddStrings(objectIDs_);
}

// Keeps a reference to found, so that list must outlive the tester. The ID list is made sorted
// before it is filled because Test looks styles up with Find.
TTestMapObject::TTestMapObject(const std::vector<std::string>& styleIDs, int criterion, TStringList& found)
    : criterion_(criterion), found_(found) {
    styleIDs_.SetSorted(true);
    for (const std::string& id : styleIDs) styleIDs_.Add(id);
}

// Counts the shapes with a checked style, then judges the count. With 3 shapes of which 2 match,
// criterion 0 finds the object, 1 does not (2 is not 3) and 2 does not. An object without shapes
// has used and the shape count both 0, so criteria 1 and 2 find it and 0 does not.
void TTestMapObject::Test(const TMapObject& object) {
    const TShapeList& shapes = object.Shapes();
    int32_t used = 0;
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        int index = 0;
        if (styleIDs_.Find(shapes.GetShape(i)->GetStyleID(), index)) ++used;
    }
    const bool found = criterion_ == 0 ? used > 0 : criterion_ == 1 ? used == shapes.GetCount() : used == 0;
    if (!found) return;
    found_.Add(object.ID);
    ++count_;
}

TQueryByStylesForm::TQueryByStylesForm(QWidget* parent) : TExForm(parent) {
    setObjectName("QueryByStylesForm");
    setWindowTitle(QString::fromStdString(kStyleQueryCaption));
    SetFormPosition(this, poScreenCenter);
    auto* layout = new QVBoxLayout(this);
    StyleNames = new TXListView(this);
    StyleNames->setObjectName("StyleNames");
    StyleNames->AddColumn("", 300);
    StyleNames->setHeaderHidden(true);
    StyleNames->SetCheckboxes(true);
    auto* label = new QLabel(QString::fromStdString("&Список стилей активного слоя:"), this);
    label->setBuddy(StyleNames);
    layout->addWidget(label);
    auto* listRow = new QHBoxLayout();
    listRow->addWidget(StyleNames, 1);
    auto* side = new QVBoxLayout();
    SelectAllBtn = NewNamedButton(this, "SelectAllBtn", "Выбрать все");
    ClearAllBtn = NewNamedButton(this, "ClearAllBtn", "Очистить все");
    // Qt makes push buttons of a dialog auto-default; switched off here so that Enter in the
    // dialog does not press one of these two in place of OK.
    SelectAllBtn->setAutoDefault(false);
    ClearAllBtn->setAutoDefault(false);
    side->addWidget(SelectAllBtn);
    side->addWidget(ClearAllBtn);
    side->addStretch(1);
    listRow->addLayout(side);
    layout->addLayout(listRow, 1);
    auto* group = new QGroupBox(QString::fromStdString(" &Критерий отбора объектов: "), this);
    group->setObjectName("SelectIf");
    auto* groupLayout = new QVBoxLayout(group);
    for (const char* caption : kStyleCriteria) {
        SelectIf.push_back(new QRadioButton(QString::fromStdString(caption), group));
        groupLayout->addWidget(SelectIf.back());
    }
    // One button is checked from the start, so Criterion has a real choice to report even when the
    // user touches nothing.
    SelectIf.front()->setChecked(true);
    layout->addWidget(group);
    layout->addLayout(NewDialogButtons(this, OkBtn, &CancelBtn, "ОК"));
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(SelectAllBtn, &QPushButton::clicked, this, [this] { CheckAllListItems(StyleNames, true); });
    connect(ClearAllBtn, &QPushButton::clicked, this, [this] { CheckAllListItems(StyleNames, false); });
}

// The list is shown by name while styleIDs_ stays in layer order, so each line carries its index
// into styleIDs_. With "Road" at 0 and "Forest" at 1, the first line is "Forest" with index 1.
// Without a view or active layer both stay empty.
void TQueryByStylesForm::Init(TProjectView* view) {
    StyleNames->clear();
    styleIDs_.clear();
    const TLayerView* layerView = view ? view->ActiveLayerView() : nullptr;
    if (!layerView) return;
    const TStyleList& styles = layerView->Layer().Styles();
    std::vector<std::pair<std::string, int>> lines;
    for (int i = 0; i < styles.Count(); ++i) {
        styleIDs_.push_back(styles.GetStyle(i)->ID());
        lines.emplace_back(styles.GetStyle(i)->Name, i);
    }
    // Stable, so styles whose names compare equal keep their layer order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return AnsiCompareText(a.first, b.first) < 0; });
    for (const auto& [name, index] : lines) StyleNames->AddItem({name})->setData(0, kStyleIndexRole, index);
    if (StyleNames->topLevelItemCount() > 0) {
        StyleNames->SetItemFocused(StyleNames->topLevelItem(0));
        StyleNames->topLevelItem(0)->setSelected(true);
    }
}

std::vector<std::string> TQueryByStylesForm::CheckedStyleIDs() const {
    std::vector<std::string> ids;
    for (int i = 0; i < StyleNames->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = StyleNames->topLevelItem(i);
        // The row number is no use here, as the lines were sorted; the stored index leads back to
        // the style.
        if (StyleNames->Checked(item)) ids.push_back(styleIDs_.at(size_t(item->data(0, kStyleIndexRole).toInt())));
    }
    return ids;
}

int TQueryByStylesForm::Criterion() const {
    for (size_t i = 0; i < SelectIf.size(); ++i)
        if (SelectIf[i]->isChecked()) return int(i);
    return 0;
}

// The name is overwritten at each checked line and counts only if there was exactly one;
// RunQueryByStyles reads an empty result as "several styles".
std::string TQueryByStylesForm::SingleCheckedName() const {
    std::string name;
    int count = 0;
    for (int i = 0; i < StyleNames->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = StyleNames->topLevelItem(i);
        if (!StyleNames->Checked(item)) continue;
        ++count;
        name = item->text(0).toStdString();
    }
    return count == 1 ? name : std::string();
}

// Returning without calling the base keeps the dialog open. An accepted form therefore has at
// least one checked style.
void TQueryByStylesForm::done(int result) {
    if (result == mrOk && CheckedStyleIDs().empty()) {
        ShowMessageBox(QueryByStylesNoStyleText, kStyleQueryCaption, MB_OK | MB_ICONERROR);
        return;
    }
    TExForm::done(result);
}

TObjectSet* RunQueryByStyles(TProjectView* view, TObjectSetManager* manager) {
    const std::unique_ptr<TQueryByStylesForm> form = std::make_unique<TQueryByStylesForm>();
    form->Init(view);
    if (form->ShowModal() != mrOk) return nullptr;
    // view is not tested again: OK needs a checked style, and Init lists styles only when the view
    // and its active layer exist.
    TLayer& layer = view->ActiveLayerView()->Layer();
    const ComPtr<TLayerObjectsExchanger> exchanger(new TLayerObjectsExchanger(layer.ID()));
    TTestMapObject test(form->CheckedStyleIDs(), form->Criterion(), exchanger->ObjectIDs());
    {
        // The block ends the long-operation display before the set's window is made.
        const TLongOperationScope wait("Выполняется запрос по стилям...", false);
        view->Database()->MapObjects().ForEachObjectOfLayer(layer.ID(),
                                                            [&test](TMapObject& object, bool&) { test.Test(object); });
    }
    TSemFieldNameArray columns;
    GetDefaultObjectSetColumns(&layer, columns);
    TObjectSet* set = manager->CreateSet(layer.ID(), columns);
    const std::string single = form->SingleCheckedName();
    // Named after creation, since SetName also updates the caption of the window that CreateSet
    // has made.
    set->SetName(single.empty() ? std::string("Результат запроса по стилям")
                                : "Результат запроса по стилю \"" + single + "\"");
    set->Exchanger()->Accept(exchanger.Get(), kExchangeReplace);
    return set;
}

} // namespace korvo
