// The dialog that adds topological relations of one layer to several layers
// at once: a tree of the vector maps of the layer's area with their layers
// (check boxes), and the two reactions the new relations get. Also the
// reactions as the dialogs list them, shared with the relation editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"

class QComboBox;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace korvo {

class TStoredObject;

// The lists show "Перемещать узлы", "Перемещать объект", "Запретить
// перемещение": index 0 is code 1, 1 is 2, 2 is 0. Any other code shows as
// index 2; any other index stores 0.
int RelationReactionToIndex(uint8_t reaction);
uint8_t RelationIndexToReaction(int index);
// A drop-down list of the three reactions, preset to reaction.
QComboBox* CreateRelationReactionBox(QWidget* parent, uint8_t reaction);

inline constexpr const char* AddRelationsContext = "TAddRelationsForm.Init";

class TAddRelationsForm : public TExForm {
    Q_OBJECT
public:
    explicit TAddRelationsForm(QWidget* parent = nullptr);

    // Lists every vector map of the layer's area in the area's order, each
    // with its layers. A missing map or area raises an internal error.
    void Init(TStoredObject& layer);
    // The IDs of the checked layers, in tree order.
    std::vector<std::string> CheckedLayerIDs() const;
    uint8_t ThisReaction() const;
    uint8_t OtherReaction() const;

    QTreeWidget* LayerTree = nullptr;
    QComboBox* Reaction1 = nullptr;
    QComboBox* Reaction2 = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
};

} // namespace korvo
