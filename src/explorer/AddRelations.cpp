// The dialog adding topological relations (see the header).
#include "explorer/AddRelations.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/ZeSysUtils.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/Maps.h"

namespace korvo {

namespace {

// Runs parallel to the captions below: the position in both arrays is the index in the drop-down
// list. Reordering or extending one means doing the same to the other, and to the bounds in the
// two conversion functions.
constexpr uint8_t kRelationReactionByIndex[] = {zetrMoveVertices, zetrMoveObject, zetrProhibitMoving};
constexpr const char* kRelationReactionCaptions[] = {"Перемещать узлы", "Перемещать объект",
                                                     "Запретить перемещение"};
// The data role under which a layer's node carries its ID. Map nodes don't get it.
constexpr int kAddRelationsLayerRole = Qt::UserRole;

} // namespace

// Only the first two entries are searched. The third, zetrProhibitMoving, and any unknown code
// both end at index 2, so the result always fits the list.
int RelationReactionToIndex(uint8_t reaction) {
    for (int i = 0; i < 2; ++i) {
        if (kRelationReactionByIndex[i] == reaction) return i;
    }
    return 2;
}

// The range check also covers -1, which QComboBox reports when nothing is selected; that gives
// zetrProhibitMoving.
uint8_t RelationIndexToReaction(int index) {
    return index >= 0 && index < 3 ? kRelationReactionByIndex[index] : zetrProhibitMoving;
}

// The captions are added in array order, which is what makes the list index usable in
// RelationIndexToReaction. The parent owns the box.
QComboBox* CreateRelationReactionBox(QWidget* parent, uint8_t reaction) {
    auto* const box = new QComboBox(parent);
    for (const char* caption : kRelationReactionCaptions) box->addItem(QString::fromUtf8(caption));
    box->setCurrentIndex(RelationReactionToIndex(reaction));
    return box;
}

TAddRelationsForm::TAddRelationsForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle("Добавить отношения");
    SetFormPosition(this, poScreenCenter);
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Список слоёв:", this));
    LayerTree = new QTreeWidget(this);
    LayerTree->setHeaderHidden(true);
    layout->addWidget(LayerTree, 1);
    auto* const form = new QFormLayout;
    Reaction1 = CreateRelationReactionBox(this, zetrMoveVertices);
    Reaction2 = CreateRelationReactionBox(this, zetrMoveVertices);
    form->addRow("Реакция данного слоя:", Reaction1);
    form->addRow("Реакция добавляемых слоёв:", Reaction2);
    layout->addLayout(form);
    // This call supplies the OK button, so it has to come before the connect below.
    layout->addLayout(NewDialogButtons(this, OK, &Cancel));
    connect(OK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

// The object must really be a TLayer, as the cast is not checked. From it the way goes up by ID to
// its map and from there to the area, whose maps then fill the tree.
void TAddRelationsForm::Init(TStoredObject& layer) {
    const std::string& mapID = static_cast<TLayer&>(layer).MapID;
    // The cast gives null for a missing object and also for one of another kind, so both cases end
    // in the error. The same holds for the area below.
    auto* const map = dynamic_cast<TMap*>(layer.GetProvider(sokMaps).FindObject(mapID));
    if (!map) RaiseInternalError(AddRelationsContext, "Не найдена карта [" + mapID + "]");
    auto* const area = dynamic_cast<TArea*>(layer.GetProvider(sokAreas).FindObject(map->AreaID));
    if (!area) RaiseInternalError(AddRelationsContext, "Не найдена территория [" + map->AreaID + "]");
    // The tree is cleared only after both lookups have succeeded, and a repeated Init starts from
    // an empty tree.
    LayerTree->clear();
    const TStoredObjectList& maps = area->Maps();
    for (int i = 0; i < maps.Count(); ++i) {
        auto* const vectMap = dynamic_cast<TVectMap*>(maps.GetItem(i));
        if (!vectMap) continue;
        auto* const mapNode = new QTreeWidgetItem(LayerTree, {QString::fromStdString(vectMap->Name)});
        // With auto-tristate Qt derives the map's box from its layers: checking the map checks
        // them all, and a mixture shows as partly checked.
        mapNode->setFlags(mapNode->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        mapNode->setCheckState(0, Qt::Unchecked);
        const TStoredObjectList& layers = vectMap->Layers();
        for (int j = 0; j < layers.Count(); ++j) {
            auto* const other = static_cast<TLayer*>(layers.GetItem(j));
            auto* const node = new QTreeWidgetItem(mapNode, {QString::fromStdString(other->Name)});
            node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
            // The state must be set explicitly, even to unchecked: Qt draws no check box for an
            // item that has no check state.
            node->setCheckState(0, Qt::Unchecked);
            node->setData(0, kAddRelationsLayerRole, QString::fromStdString(other->ID()));
        }
        mapNode->setExpanded(true);
    }
}

// Only the layer nodes are read, never the map's own box. A partly checked map with layers A
// (checked) and B (unchecked) therefore gives just A's ID. The result is empty when nothing is
// checked.
std::vector<std::string> TAddRelationsForm::CheckedLayerIDs() const {
    std::vector<std::string> ids;
    for (int i = 0; i < LayerTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* const mapNode = LayerTree->topLevelItem(i);
        for (int j = 0; j < mapNode->childCount(); ++j) {
            const QTreeWidgetItem* const node = mapNode->child(j);
            if (node->checkState(0) == Qt::Checked)
                ids.push_back(node->data(0, kAddRelationsLayerRole).toString().toStdString());
        }
    }
    return ids;
}

uint8_t TAddRelationsForm::ThisReaction() const {
    return RelationIndexToReaction(Reaction1->currentIndex());
}

uint8_t TAddRelationsForm::OtherReaction() const {
    return RelationIndexToReaction(Reaction2->currentIndex());
}

} // namespace korvo
