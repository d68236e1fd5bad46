// The "Отношения" node of a layer in the explorer and its page: the layer's
// topological relations, grouped by the other layer's map. Additions,
// changes and removals stay on the page (a TRelationInfo each, seen from
// this layer) until it is applied; applying saves the relations that stay,
// deletes the removed ones and appends the new ones. Viewing needs no right;
// every change needs right 32 on the layer. The page takes no server lock.
//
// Loading, merging and applying are free functions over the relation
// provider, apart from the widgets.
#pragma once

#include <QFrame>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "explorer/BrowsedStoredObjects.h"

class QComboBox;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class TDbClient;
class TImageList;

// Right on a layer: "Настройка списка отношений".
constexpr uint32_t LayerRelationsRight = 32;
inline constexpr const char* LayerNoRelationsRightFormat =
    "У Вас нет прав изменять топологические отношения слоя '%s'";
inline constexpr const char* RelationNoIDText = "Не удалось получить идентификатор нового отношения";
inline constexpr const char* RelationsNoMapText = "< карта >";
// The map image of the page's tree; relation images are 0..8.
constexpr int RelationsMapImage = 9;

// One relation as the page sees it: from this layer to OtherLayerID.
struct TRelationInfo {
    std::string OtherLayerID;
    uint8_t ThisReaction = 0;
    uint8_t OtherReaction = 0;
};
using TRelationInfoList = std::vector<std::unique_ptr<TRelationInfo>>;

// 3 × the list index of ThisReaction + the list index of OtherReaction.
int RelationImageIndex(const TRelationInfo& info);
// The relations of relations naming layerID, in the provider's order, the
// roles swapped where the layer is the second one.
void LoadLayerRelations(const TStoredObjectProvider& relations, const std::string& layerID,
                        TRelationInfoList& infos);
// An info already there for a layer of otherIDs gets the two reactions; the
// others are appended.
void MergeRelationInfos(TRelationInfoList& infos, const std::vector<std::string>& otherIDs,
                        uint8_t thisReaction, uint8_t otherReaction);
// Saves the relations of layerID found in infos (with their reactions),
// deletes the others, appends one relation per info left with an ID from
// client. An empty ID (no connection) raises before anything is appended.
void ApplyLayerRelations(TStoredObjectProvider& relations, TDbClient& client, const std::string& layerID,
                         const TRelationInfoList& infos);

// The drawn images "LAYER_RELATIONS": nine reaction pairs and a map.
const TImageList& LayerRelationsImages();

class TBrowsedLayerRelations final : public TBrowsedStoredObject {
public:
    TBrowsedLayerRelations(TObjectBrowser* browser, TStoredObject* layer);

    TStoredObject* Layer() const noexcept { return Stored(); }
    // The item's ID for a layer: the layer's ID + "#relations".
    static std::string RelationsID(const TStoredObject& layer);
    std::string GetID() override;
    std::string GetCaption() override { return "Отношения"; }
    int GetImageIndex() override;
    // No rights test for viewing.
    const TBrowsedPropertiesClass* GetPropertiesClass() override { return GetStoredPropertiesClass(); }
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
    bool CanDelete() override { return true; }
    // The confirmation deletes nothing.
    void Delete() override {}
    // "Удалить", "Копировать", "Вставить".
    void FillContextMenu(TContextMenu& menu) override;
    TSysObjectKind GetClipboardKind() override { return TSysObjectKind::Relations; }
    // A save of the layer redraws nothing here; its deletion removes the layer's node.
    void ObjectChanged(TStoredObject*, int32_t) override {}
};

class TBrowsedLayerRelationsProperties;

class TBrowsedLayerRelationsFrame : public QFrame {
public:
    explicit TBrowsedLayerRelationsFrame(TBrowsedLayerRelationsProperties& properties, QWidget* parent = nullptr);

    QTreeWidget* TreeView = nullptr;
    QPushButton* Add = nullptr;
    QPushButton* Remove = nullptr;
    QPushButton* Edit = nullptr;
    QMenu* RelationPopup = nullptr;

    ComPtr<TStoredObject> Layer;
    TRelationInfoList Infos;

    // Each first needs right 32 on the layer.
    void AddClick();
    void EditClick();
    void RemoveClick();
    void RebuildTree();
    // The info of the selected relation node, or nullptr.
    TRelationInfo* SelectedInfo() const;

private:
    void CheckRelationsRight() const;
    QTreeWidgetItem* MapNode(const std::string& key, const std::string& text);

    TBrowsedLayerRelationsProperties& properties_;
};

class TBrowsedLayerRelationsProperties final : public TPropertiesFrame {
public:
    TBrowsedLayerRelationsProperties() { InitFrame(); }

    TBrowsedLayerRelationsFrame* RelationsFrame() const noexcept { return frame_; }
    void Attach() override;
    void Cancel() override;
    void Detach() override;
    bool Apply() override;
    void SetParentControl(QWidget* parent) override;
    void RemoveFromParent(QWidget* parent) override;
    void MarkModified() { SetModified(true); }

protected:
    QWidget* CreateFrame() override;

private:
    void Reload();

    TBrowsedLayerRelationsFrame* frame_ = nullptr;
};

class TEditRelationForm : public TExForm {
    Q_OBJECT
public:
    TEditRelationForm(QWidget* parent, const TRelationInfo& info);

    QComboBox* Reaction1 = nullptr;
    QComboBox* Reaction2 = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* Cancel = nullptr;
};

} // namespace korvo
