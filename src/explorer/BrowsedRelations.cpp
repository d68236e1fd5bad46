// The relations node of a layer and its page (see the header).
#include "explorer/BrowsedRelations.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

#include "baseui/ImageLists.h"
#include "baseui/MenuUtils.h"
#include "explorer/AddRelations.h"
#include "explorer/BrowsedDbItems.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// Shows the topological relations of one layer as an editable tree and writes the edits back in
// one batch. Attaching the page copies the relations from the provider into a list of infos, and
// the tree is built from that list, with raw pointers to the infos in its nodes. The dialogs and
// buttons change the list, so the stored relations keep their values until applying compares both
// sides to decide what to save, delete or append. Because of the raw pointers, the tree has to be
// rebuilt or cleared whenever infos are destroyed.
constexpr int kRelationInfoRole = Qt::UserRole;
constexpr int kRelationImageRole = Qt::UserRole + 1;
constexpr int kRelationMapKeyRole = Qt::UserRole + 2;

// The colours of the three reactions in the list order.
constexpr QRgb kRelationReactionColors[] = {0x2E7D32, 0x1565C0, 0xC62828};

// Tile i shows two bars, the left coloured by i / 3 and the right by i % 3, which undoes
// RelationImageIndex: tile 5 has colour 1 on the left for this layer and colour 2 on the right for
// the other.
QImage LayerRelationsStrip() {
    constexpr int side = 16;
    QImage strip(side * 10, side, QImage::Format_ARGB32);
    // Must equal the mask colour in LayerRelationsImages, or the gaps between the bars would show
    // as a solid fill.
    strip.fill(QColor(0, 128, 128));
    QPainter painter(&strip);
    for (int i = 0; i < 9; ++i) {
        const int x = i * side;
        painter.fillRect(x + 1, 3, 6, 10, QColor(kRelationReactionColors[i / 3]));
        painter.fillRect(x + 9, 3, 6, 10, QColor(kRelationReactionColors[i % 3]));
    }
    // Tile 9 is RelationsMapImage, so moving it means changing that constant too.
    painter.setBrush(QColor(0x1565C0));
    painter.setPen(Qt::black);
    painter.drawRect(9 * side + 2, 2, side - 5, side - 5);
    return strip;
}

void SetRelationNodeImage(QTreeWidgetItem& node, int image) {
    node.setData(0, kRelationImageRole, image);
    node.setIcon(0, QIcon(LayerRelationsImages().Image(image)));
}

// The relation's other layer seen from layerID, or "" when it does not name the layer.
const std::string* OtherLayerOf(const TRelation& relation, const std::string& layerID, bool& thisIsFirst) {
    // The returned pointer points into the relation and must not outlive it.
    thisIsFirst = relation.LayerID1 == layerID;
    if (thisIsFirst) return &relation.LayerID2;
    if (relation.LayerID2 == layerID) return &relation.LayerID1;
    return nullptr;
}

} // namespace

// Both list indexes have to be 0 to 2 for a result of 0 to 8; indexes 1 and 2 give 3 * 1 + 2 = 5.
int RelationImageIndex(const TRelationInfo& info) {
    return 3 * RelationReactionToIndex(info.ThisReaction) + RelationReactionToIndex(info.OtherReaction);
}

// Makes copies, so edits on the page leave the relations alone. A relation from A to B with
// Reaction1 = 0 and Reaction2 = 1 gives layer B the other layer A, ThisReaction 1 and
// OtherReaction 0.
void LoadLayerRelations(const TStoredObjectProvider& relations, const std::string& layerID,
                        TRelationInfoList& infos) {
    infos.clear();
    for (int i = 0; i < relations.GetCount(); ++i) {
        const auto& relation = static_cast<const TRelation&>(*relations.Item(i));
        bool first = false;
        const std::string* const other = OtherLayerOf(relation, layerID, first);
        if (!other) continue;
        auto info = std::make_unique<TRelationInfo>();
        info->OtherLayerID = *other;
        info->ThisReaction = first ? relation.Reaction1 : relation.Reaction2;
        info->OtherReaction = first ? relation.Reaction2 : relation.Reaction1;
        infos.push_back(std::move(info));
    }
}

// Growing the vector moves the unique_ptr items but not the infos, so addresses held by the tree
// nodes stay valid.
void MergeRelationInfos(TRelationInfoList& infos, const std::vector<std::string>& otherIDs,
                        uint8_t thisReaction, uint8_t otherReaction) {
    for (const std::string& id : otherIDs) {
        TRelationInfo* found = nullptr;
        // Infos appended by earlier rounds are searched too, so an ID that occurs twice in
        // otherIDs yields one info.
        for (const auto& info : infos) {
            if (info->OtherLayerID == id) {
                found = info.get();
                break;
            }
        }
        if (!found) {
            infos.push_back(std::make_unique<TRelationInfo>());
            found = infos.back().get();
            found->OtherLayerID = id;
        }
        found->ThisReaction = thisReaction;
        found->OtherReaction = otherReaction;
    }
}

// Matches stored relations with infos by the other layer's ID before it writes. With stored
// relations to B and C and infos for C and D, C is saved, B deleted and D appended.
void ApplyLayerRelations(TStoredObjectProvider& relations, TDbClient& client, const std::string& layerID,
                         const TRelationInfoList& infos) {
    std::map<std::string, const TRelationInfo*> pending;
    // emplace leaves an existing key alone, so of two infos for one layer the first counts.
    for (const auto& info : infos) pending.emplace(info->OtherLayerID, info.get());
    std::vector<ComPtr<TRelation>> kept;
    std::vector<ComPtr<TRelation>> dropped;
    // Nothing is saved or deleted inside this loop, so the index runs over a provider not yet
    // altered here; the ComPtr lists keep the relations alive for the writes below.
    for (int i = 0; i < relations.GetCount(); ++i) {
        auto* const relation = static_cast<TRelation*>(relations.Item(i));
        bool first = false;
        const std::string* const other = OtherLayerOf(*relation, layerID, first);
        if (!other) continue;
        const auto it = pending.find(*other);
        if (it == pending.end()) {
            dropped.emplace_back(relation);
            continue;
        }
        (first ? relation->Reaction1 : relation->Reaction2) = it->second->ThisReaction;
        (first ? relation->Reaction2 : relation->Reaction1) = it->second->OtherReaction;
        kept.emplace_back(relation);
        // A matched info leaves pending, so a second stored relation to the same layer is dropped,
        // and what remains at the end is new.
        pending.erase(it);
    }
    for (const ComPtr<TRelation>& relation : kept) relation->Save();
    for (const ComPtr<TRelation>& relation : dropped) relation->Delete();
    // The map iterates by key, so new relations are appended in the order of the other layers'
    // IDs, not in list order.
    for (const auto& [otherID, info] : pending) {
        const std::string id = client.GenerateID();
        if (id.empty()) throw Exception(RelationNoIDText);
        const ComPtr<TRelation> relation(new TRelation(&relations, id));
        relation->LayerID1 = layerID;
        relation->LayerID2 = otherID;
        relation->Reaction1 = info->ThisReaction;
        relation->Reaction2 = info->OtherReaction;
        relation->Append();
    }
}

const TImageList& LayerRelationsImages() {
    static const TImageList images = [] {
        TImageList list;
        list.AddMasked(LayerRelationsStrip(), QColor(0, 128, 128));
        return list;
    }();
    return images;
}

// ---- TBrowsedLayerRelations

TBrowsedLayerRelations::TBrowsedLayerRelations(TObjectBrowser* browser, TStoredObject* layer)
    : TBrowsedStoredObject(browser, layer) {}

std::string TBrowsedLayerRelations::RelationsID(const TStoredObject& layer) {
    return layer.ID() + "#relations";
}

std::string TBrowsedLayerRelations::GetID() {
    return RelationsID(*Stored());
}

int TBrowsedLayerRelations::GetImageIndex() {
    return ExplorerIconRelations;
}

const TBrowsedPropertiesClass* TBrowsedLayerRelations::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedLayerRelationsProperties>();
}

// Calls TBrowsedObject's version by name, which bypasses any override in TBrowsedStoredObject.
void TBrowsedLayerRelations::FillContextMenu(TContextMenu& menu) {
    TBrowsedObject::FillContextMenu(menu);
    menu.AddItem("Копировать", QKeySequence(Qt::CTRL | Qt::Key_C), [this](int32_t) { CopyToClipboard(*this, false); });
    menu.AddItem("Вставить", QKeySequence(Qt::CTRL | Qt::Key_V), [this](int32_t) { PasteFromClipboard(*this); });
}

// ---- TBrowsedLayerRelationsFrame

TBrowsedLayerRelationsFrame::TBrowsedLayerRelationsFrame(TBrowsedLayerRelationsProperties& properties,
                                                         QWidget* parent)
    : QFrame(parent), properties_(properties) {
    auto* const layout = new QVBoxLayout(this);
    auto* const panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* const texts = new QVBoxLayout(panel);
    auto* const title = new QLabel("Топологические отношения", panel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(new QLabel("Здесь Вы можете добавить, изменить и удалить топологические отношения", panel));
    layout->addWidget(panel);
    TreeView = new QTreeWidget(this);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(TreeView, 1);
    auto* const buttons = new QHBoxLayout;
    Add = new QPushButton("&Добавить...", this);
    Remove = new QPushButton("&Удалить", this);
    Edit = new QPushButton("&Изменить...", this);
    buttons->addWidget(Add);
    buttons->addWidget(Remove);
    buttons->addWidget(Edit);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    RelationPopup = new QMenu(this);
    // A refusal of a handler goes to the form's error report.
    const auto guarded = [this](void (TBrowsedLayerRelationsFrame::*handler)()) {
        // The handlers throw when the right is missing, and an exception must not pass through
        // Qt's signal dispatch. The lambda takes no parameters, so it fits signals with different
        // arguments.
        return [this, handler] { RunReportingErrors([this, handler] { (this->*handler)(); }); };
    };
    connect(RelationPopup->addAction("Добавить..."), &QAction::triggered, this, guarded(&TBrowsedLayerRelationsFrame::AddClick));
    connect(RelationPopup->addAction("Изменить..."), &QAction::triggered, this, guarded(&TBrowsedLayerRelationsFrame::EditClick));
    connect(RelationPopup->addAction("Удалить"), &QAction::triggered, this, guarded(&TBrowsedLayerRelationsFrame::RemoveClick));
    connect(Add, &QPushButton::clicked, this, guarded(&TBrowsedLayerRelationsFrame::AddClick));
    connect(Remove, &QPushButton::clicked, this, guarded(&TBrowsedLayerRelationsFrame::RemoveClick));
    connect(Edit, &QPushButton::clicked, this, guarded(&TBrowsedLayerRelationsFrame::EditClick));
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, guarded(&TBrowsedLayerRelationsFrame::EditClick));
    // For a scroll area the requested position is relative to the viewport, so it is mapped from
    // there and not from the tree.
    connect(TreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { RelationPopup->popup(TreeView->viewport()->mapToGlobal(at)); });
}

// Does nothing without a layer, so a caller that needs one still has to test for it.
void TBrowsedLayerRelationsFrame::CheckRelationsRight() const {
    if (!Layer) return;
    if (!Layer->GetAccessControl().HasRights(LayerRelationsRight))
        throw Exception(Format(LayerNoRelationsRightFormat, {Layer->GetCaption()}));
}

TRelationInfo* TBrowsedLayerRelationsFrame::SelectedInfo() const {
    const QTreeWidgetItem* const node = TreeView->currentItem();
    if (!node) return nullptr;
    // A map node has no value under this role; the invalid QVariant converts to 0 and the result
    // is nullptr. The pointer is borrowed from Infos and dies with its entry.
    return reinterpret_cast<TRelationInfo*>(node->data(0, kRelationInfoRole).value<quintptr>());
}

void TBrowsedLayerRelationsFrame::AddClick() {
    CheckRelationsRight();
    if (!Layer) return;
    TAddRelationsForm form(DefaultOwnerWnd());
    form.Init(*Layer);
    if (form.ShowModal() != mrOk) return;
    MergeRelationInfos(Infos, form.CheckedLayerIDs(), form.ThisReaction(), form.OtherReaction());
    RebuildTree();
    properties_.MarkModified();
}

void TBrowsedLayerRelationsFrame::EditClick() {
    CheckRelationsRight();
    TRelationInfo* const info = SelectedInfo();
    if (!info) return;
    TEditRelationForm form(DefaultOwnerWnd(), *info);
    if (form.ShowModal() != mrOk) return;
    info->ThisReaction = RelationIndexToReaction(form.Reaction1->currentIndex());
    info->OtherReaction = RelationIndexToReaction(form.Reaction2->currentIndex());
    // The reactions affect neither the node's text nor its map group, so a new icon is enough and
    // the selection survives.
    SetRelationNodeImage(*TreeView->currentItem(), RelationImageIndex(*info));
    properties_.MarkModified();
}

// Any stored relation stays until ApplyLayerRelations finds no info naming it.
void TBrowsedLayerRelationsFrame::RemoveClick() {
    CheckRelationsRight();
    TRelationInfo* const info = SelectedInfo();
    if (!info) return;
    std::erase_if(Infos, [info](const std::unique_ptr<TRelationInfo>& item) { return item.get() == info; });
    // The erased info is already freed while its node still holds the address, so the tree is
    // rebuilt before anything can read it.
    RebuildTree();
    properties_.MarkModified();
}

// Looks the node up by key, not by caption, so two maps with the same caption keep separate
// groups. The text matters just when the node is created.
QTreeWidgetItem* TBrowsedLayerRelationsFrame::MapNode(const std::string& key, const std::string& text) {
    const QString wanted = QString::fromStdString(key);
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* const node = TreeView->topLevelItem(i);
        if (node->data(0, kRelationMapKeyRole).toString() == wanted) return node;
    }
    auto* const node = new QTreeWidgetItem(TreeView, {QString::fromStdString(text)});
    node->setData(0, kRelationMapKeyRole, wanted);
    SetRelationNodeImage(*node, RelationsMapImage);
    return node;
}

void TBrowsedLayerRelationsFrame::RebuildTree() {
    TreeView->clear();
    for (const auto& info : Infos) {
        // Null without a layer or when the ID is not found. The dynamic_cast of null is null as
        // well, so such a relation shows its raw ID under the no-map group.
        TStoredObject* const other = Layer ? Layer->GetProvider(sokLayers).FindObject(info->OtherLayerID) : nullptr;
        QTreeWidgetItem* parent = nullptr;
        std::string text = info->OtherLayerID;
        if (auto* const layer = dynamic_cast<TLayer*>(other)) {
            TStoredObject* const map = layer->GetProvider(sokMaps).FindObject(layer->MapID);
            parent = MapNode(layer->MapID, map ? map->GetCaption() : layer->MapID);
            text = layer->Name;
        } else {
            // The key of no map ID: "< карта >" never clashes with one.
            parent = MapNode(RelationsNoMapText, RelationsNoMapText);
        }
        auto* const node = new QTreeWidgetItem(parent, {QString::fromStdString(text)});
        node->setData(0, kRelationInfoRole, QVariant::fromValue(reinterpret_cast<quintptr>(info.get())));
        SetRelationNodeImage(*node, RelationImageIndex(*info));
    }
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) TreeView->topLevelItem(i)->setExpanded(true);
}

// ---- TBrowsedLayerRelationsProperties

QWidget* TBrowsedLayerRelationsProperties::CreateFrame() {
    frame_ = new TBrowsedLayerRelationsFrame(*this);
    return frame_;
}

void TBrowsedLayerRelationsProperties::Reload() {
    BeginUpdate();
    try {
        frame_->Infos.clear();
        if (frame_->Layer)
            LoadLayerRelations(frame_->Layer->GetProvider(sokRelations), frame_->Layer->ID(), frame_->Infos);
        frame_->RebuildTree();
    } catch (...) {
        // EndUpdate must balance BeginUpdate on the error path too; the modified flag then keeps
        // its value.
        EndUpdate();
        throw;
    }
    EndUpdate();
    SetModified(false);
}

void TBrowsedLayerRelationsProperties::Attach() {
    auto* const item = dynamic_cast<TBrowsedStoredObject*>(Browsed());
    frame_->Layer = item ? ComPtr<TStoredObject>(item->Stored()) : ComPtr<TStoredObject>();
    Reload();
}

void TBrowsedLayerRelationsProperties::Cancel() {
    Reload();
}

void TBrowsedLayerRelationsProperties::Detach() {
    frame_->Layer = nullptr;
}

void TBrowsedLayerRelationsProperties::SetParentControl(QWidget* parent) {
    TPropertiesFrame::SetParentControl(parent);
    if (!frame_->Layer) return;
    for (int i = 0; i < frame_->TreeView->topLevelItemCount(); ++i) frame_->TreeView->topLevelItem(i)->setExpanded(true);
}

// Infos and tree are emptied together, as the nodes point into Infos.
void TBrowsedLayerRelationsProperties::RemoveFromParent(QWidget* parent) {
    frame_->Infos.clear();
    frame_->TreeView->clear();
    TPropertiesFrame::RemoveFromParent(parent);
}

bool TBrowsedLayerRelationsProperties::Apply() {
    // The local reference keeps the layer alive to the end, even if frame_->Layer is reset while
    // server messages are processed.
    const ComPtr<TStoredObject> layer = frame_->Layer;
    if (!layer) return true;
    TDbClient* const client = layer->GetDbClient();
    if (!client) throw Exception("Нет соединения с базой данных");
    ApplyLayerRelations(layer->GetProvider(sokRelations), *client, layer->ID(), frame_->Infos);
    // Not reached when the apply throws, so after a failure the page still counts as modified.
    SetModified(false);
    client->ProcessServerMessages();
    return true;
}

// ---- TEditRelationForm

TEditRelationForm::TEditRelationForm(QWidget* parent, const TRelationInfo& info) : TExForm(parent) {
    setWindowTitle("Изменить отношение");
    SetFormPosition(this, poScreenCenter);
    auto* const layout = new QVBoxLayout(this);
    auto* const form = new QFormLayout;
    // The reactions are just starting values and info is not written to; EditClick reads the boxes
    // after mrOk, so cancelling needs no undo.
    Reaction1 = CreateRelationReactionBox(this, info.ThisReaction);
    Reaction2 = CreateRelationReactionBox(this, info.OtherReaction);
    form->addRow("Реакция данного слоя:", Reaction1);
    form->addRow("Реакция изменяемого слоя:", Reaction2);
    layout->addLayout(form);
    layout->addLayout(NewDialogButtons(this, OK, &Cancel));
    // OK is null until NewDialogButtons has set it, so the connection comes after that call.
    connect(OK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

} // namespace korvo
