// The attribute and link panels of the map-object properties window; see
// MapObjectPropertiesBoxes.h.
#include "explorer/MapObjectPropertiesBoxes.h"

#include <QMouseEvent>

#include <algorithm>

#include "db/SemDataTypes.h"
#include "explorer/SemTableOrders.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/TopoLinks.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// The attribute-data client of a table, else the database's.
TSemDataClient& ObjPropSemClient(const TSemTable& table, TGisDatabase* database) {
    // Both callers in these panels pass a null database, so for them a table without its own
    // client ends in the exception.
    if (TSemDataClient* client = TSemDataClient::ForStoredObject(table)) return *client;
    if (database) return database->SemDataClient();
    throw Exception("Нет соединения с базой данных");
}

// TLinksGrid::Load gives these two fields no column.
bool ObjPropIsSystemField(std::string_view name) {
    return SameText(name, "ID") || SameText(name, "SIMID");
}

// A null table counts as viewable: a box that has just been added without a table must still be
// able to expand.
bool ObjPropHasViewRight(TSemTable* table) {
    return table == nullptr || table->GetAccessControl().HasRights(SemTableViewContentRight);
}

} // namespace

// Reads the order at user scope under the layer's ID. SaveOrder writes to the same place, so
// scope, section and key must change in both together.
std::vector<std::string> LoadSemTableBoxOrder(TProjectPrefs& prefs, const TLayer& layer, const std::string& key) {
    return CompleteSemTableOrder(layer.SemTables(), prefs.ReadStringList(layer.ID(), key, psUser));
}

// ---- TObjPropBox

void TObjPropBox::SetBoxID(std::string_view id) {
    // The ID is kept in its cut form and FindBox compares it exactly, so a lookup must also pass a
    // cut ID.
    boxID_ = CutSemDataID(id);
}

// ---- TObjPropBoxSet

TObjPropBoxSet::TObjPropBoxSet(QWidget* parent) : TExpandBoxSet(parent) {}

TObjPropBoxSet::~TObjPropBoxSet() {
    // The grids go before the boxes that show them.
    while (BoxCount() > 0) RemoveBox(GetBox(BoxCount() - 1));
}

// The comparison is by pointer, so setting the same layer again does not rebuild the boxes.
void TObjPropBoxSet::SetLayer(TLayer* layer) {
    if (layer == layer_.Get()) return;
    layer_ = ComPtr<TLayer>(layer);
    LayerChanged();
}

// IDs are compared after cutting, so two forms of one ID do not trigger a second load. Setting the
// current object again reloads nothing; fresh values have to come through a grid's Reload or
// LoadValues.
void TObjPropBoxSet::SetObjectID(std::string_view id) {
    const std::string cut = CutSemDataID(id);
    if (cut == objectID_) return;
    objectID_ = cut;
    ObjectChanged();
}

// The unchecked cast relies on every box in the set having been added through AddGridBox.
TObjPropBox* TObjPropBoxSet::GetBox(int index) const {
    return static_cast<TObjPropBox*>(Box(index));
}

TObjPropBox* TObjPropBoxSet::FindBox(std::string_view id) const {
    for (int i = 0; i < BoxCount(); ++i)
        if (GetBox(i)->BoxID() == id) return GetBox(i);
    return nullptr;
}

// The grid must be the one the box returns from Grid(), because RemoveBox unregisters and deletes
// that one.
TObjPropBox* TObjPropBoxSet::AddGridBox(std::unique_ptr<TObjPropBox> box, TDataGrid& grid) {
    auto* const added = static_cast<TObjPropBox*>(AddBox(std::move(box)));
    gridList_.Add(grid);
    return added;
}

void TObjPropBoxSet::RemoveBox(TObjPropBox* box) {
    if (box == nullptr) return;
    // Holding the detached box here keeps it alive to the end of the function, so Grid() can still
    // be asked and the grid is deleted before its box.
    std::unique_ptr<TExpandBox> taken = TExpandBoxSet::RemoveBox(box);
    if (TDataGrid* grid = box->Grid()) {
        gridList_.Remove(*grid);
        delete grid;
    }
}

void TObjPropBoxSet::LoadOrder(TProjectPrefs& prefs) {
    if (BoxCount() == 0 || !layer_) return;
    const std::vector<std::string> order = LoadSemTableBoxOrder(prefs, *layer_, OrderKey);
    bool moved = false;
    // Positions are settled from the front. With boxes A, B, C and the order C, A, B, the first
    // step finds C at index 2 and moves it to 0; a box already in its place is not moved. The set
    // is realigned once at the end, and only if something moved.
    for (size_t i = 0; i < order.size() && static_cast<int>(i) < BoxCount(); ++i) {
        TObjPropBox* const box = FindBox(order[i]);
        if (box && IndexOfBox(box) != static_cast<int>(i)) {
            MoveBox(box, static_cast<int>(i));
            moved = true;
        }
    }
    if (moved) Realign(true);
}

void TObjPropBoxSet::SaveOrder(TProjectPrefs& prefs) {
    if (!layer_) return;
    std::vector<std::string> ids;
    for (int i = 0; i < BoxCount(); ++i) ids.push_back(GetBox(i)->BoxID());
    prefs.WriteStringList(layer_->ID(), OrderKey, ids, psUser);
}

// Expansion and column widths are stored per user and project under the box ID, so they follow the
// table and not the box's position. A box with nothing stored is asked to expand.
void TObjPropBoxSet::LoadState(TProjectPrefs& prefs) {
    for (int i = 0; i < BoxCount(); ++i) {
        TObjPropBox* const box = GetBox(i);
        box->SetExpanded(prefs.ReadBool(psUserAndProject, box->BoxID(), ExpandedKey, true));
        if (TDataGrid* grid = box->Grid())
            grid->SetColumnWidths(prefs.ReadString(psUserAndProject, box->BoxID(), WidthsKey, ""));
    }
    LoadOrder(prefs);
}

// The box order is not written here, although LoadState restores it; a caller that wants it kept
// must also call SaveOrder.
void TObjPropBoxSet::SaveState(TProjectPrefs& prefs) {
    for (int i = 0; i < BoxCount(); ++i) {
        TObjPropBox* const box = GetBox(i);
        prefs.WriteBool(psUserAndProject, box->BoxID(), ExpandedKey, box->Expanded());
        if (TDataGrid* grid = box->Grid()) {
            const std::string widths = grid->GetColumnWidths();
            grid->SetColumnWidths(widths);
            prefs.WriteString(psUserAndProject, box->BoxID(), WidthsKey, widths);
        }
    }
}

// ---- TSemDataBoxGrid

TSemDataBoxGrid::TSemDataBoxGrid(QWidget* parent)
    : TDataGrid(parent), tableData_(std::make_unique<TMapObjectSemTableData>()) {}

TSemDataBoxGrid::~TSemDataBoxGrid() {
    // The grid has to let go of tableData_ first: members are destroyed before the base class
    // destructor runs, which would otherwise still hold a pointer to it.
    SetTable(nullptr);
}

void TSemDataBoxGrid::SetSemTable(TSemTable* table) {
    tableData_->BindTable(table);
    // A table with one record per object is shown transposed, a one-to-many table in normal
    // orientation. A null table leaves the orientation as it was.
    if (table) SetTransposed(!table->IsOneToMany());
    // The grid keeps one data object for all the attribute tables it shows, so after the first
    // attachment a new binding only needs a rebuild.
    if (Table() == tableData_.get())
        Rebuild();
    else
        SetTable(tableData_.get());
}

void TSemDataBoxGrid::Reload(const std::string& objectID) {
    TSemTable* const table = tableData_->AttributeTable();
    if (!table) return;
    // Keeps the table alive while it is unbound and bound again, in case the binding held the last
    // reference.
    const ComPtr<TSemTable> pin(table);
    tableData_->BindTable(nullptr);
    tableData_->BindTable(table);
    TObjectSemData data;
    data.ObjectID = objectID;
    // An empty ID skips the load, and LoadValues then clears the rows.
    if (!objectID.empty()) ObjPropSemClient(*table, nullptr).LoadObjectSemData(objectID, data);
    LoadValues(data);
}

void TSemDataBoxGrid::LoadValues(const TObjectSemData& data) {
    if (data.ObjectID.empty()) {
        // Nothing shown: no rows.
        for (int r = tableData_->GetRowCount() - 1; r >= 0; --r) tableData_->DeleteRow(r);
        tableData_->ClearModified();
    } else {
        tableData_->LoadValues(data);
    }
    // The current widths are handed to the rebuild so that columns keep their size from one object
    // to the next. The modified mark is cleared last, since loaded values are not user edits.
    Rebuild(ColumnWidths());
    SetModified(false);
}

// ---- TSemDataBox

void TSemDataBox::SetTable(TSemTable* table) {
    // With a null table only the grid is unbound; the caption and box ID keep their previous
    // values.
    if (table) {
        SetCaption(QString::fromStdString(table->Name));
        SetBoxID(table->ID());
    }
    if (TSemDataBoxGrid* grid = SemGrid()) grid->SetSemTable(table);
}

void TSemDataBox::BeforeExpand() {
    TSemDataBoxGrid* const grid = SemGrid();
    // Expanding without the view right is refused with a message, whereas SetExpanded quietly
    // leaves the box collapsed.
    if (grid && !ObjPropHasViewRight(grid->TableData().AttributeTable())) throw Exception(ObjPropNoViewRightText);
}

void TSemDataBox::SetExpanded(bool value) {
    TSemDataBoxGrid* const grid = SemGrid();
    TObjPropBox::SetExpanded(value && (!grid || ObjPropHasViewRight(grid->TableData().AttributeTable())));
}

// ---- TSemDataBoxSet

TSemDataBox* TSemDataBoxSet::AddBox(TSemTable* table) {
    auto* const grid = new TSemDataBoxGrid(ContentParent());
    // The handlers are looked up when the event fires, so OnGridBeginEdit and OnGridEndEdit may be
    // assigned after the boxes exist.
    grid->OnBeginEdit = [this](TDataGrid& g) {
        if (OnGridBeginEdit) OnGridBeginEdit(g);
    };
    grid->OnEndEdit = [this](TDataGrid& g) {
        if (OnGridEndEdit) OnGridEndEdit(g);
    };
    auto* const box = static_cast<TSemDataBox*>(AddGridBox(std::make_unique<TSemDataBox>(grid), *grid));
    box->SetTable(table);
    return box;
}

void TSemDataBoxSet::LoadValues(const TObjectSemData& data) {
    // A single load of the object serves all the grids.
    for (int i = 0; i < BoxCount(); ++i)
        if (TSemDataBoxGrid* grid = SemBox(i)->SemGrid()) grid->LoadValues(data);
}

void TSemDataBoxSet::LayerChanged() {
    // Boxes are reused between layers: going from 5 tables to 3 removes the last two and binds the
    // other three again. Boxes end up in the layer's own table order, and no values are loaded
    // here; the user's order comes from LoadOrder.
    const int count = Layer() ? Layer()->SemTables().Count() : 0;
    while (BoxCount() > count) RemoveBox(GetBox(BoxCount() - 1));
    while (BoxCount() < count) AddBox(nullptr);
    for (int i = 0; i < count; ++i) SemBox(i)->SetTable(Layer()->SemTables().GetItem(i));
}

void TSemDataBoxSet::ObjectChanged() {
    TObjectSemData data;
    data.ObjectID = ObjectID();
    // Without an object or a database nothing is read, but the grids are still passed the empty
    // data so that old values do not stay on screen.
    if (!ObjectID().empty() && Database()) Database()->SemDataClient().LoadObjectSemData(ObjectID(), data);
    LoadValues(data);
}

// ---- TLinksGrid

TLinksGrid::TLinksGrid(QWidget* parent) : TDataGrid(parent) {}

TLinksGrid::~TLinksGrid() {
    // Detaches the grid from table_, which is destroyed before the base class.
    SetTable(nullptr);
}

void TLinksGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    TDataGrid::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick(*this);
}

void TLinksGrid::Load(TLayer* layer, const std::vector<std::string>& ids) {
    layer_ = ComPtr<TLayer>(layer);
    // Row i of the table built below stands for ids[i], so each ID must give exactly one row, even
    // when it has no data.
    ids_ = ids;
    // The widths are read before the table is detached and are applied again by the final Rebuild.
    // Detaching comes before Clear so that the grid is not attached to a table being refilled.
    const std::string widths = GetColumnWidths();
    SetTable(nullptr);
    table_.Clear();
    TSemTable* chosen = nullptr;
    if (layer) {
        const TSemTableList& tables = layer->SemTables();
        // The first one-to-one table describes the linked objects, since it has a single record
        // for each; failing that, the layer's first table is used.
        for (int i = 0; i < tables.Count() && !chosen; ++i)
            if (tables.GetItem(i)->IsOneToOne()) chosen = tables.GetItem(i);
        if (!chosen && tables.Count() > 0) chosen = tables.GetItem(0);
    }
    const auto addColumn = [this](const std::string& caption) {
        auto column = std::make_unique<TDataColumn>();
        column->Caption = caption;
        column->Flags = SemColumnReadOnly;
        table_.AddColumn(std::move(column));
    };
    const auto addRow = [this](const std::vector<std::string>& texts) {
        auto row = std::make_unique<TMemDataRow>();
        for (const std::string& text : texts) {
            auto cell = std::make_unique<TMemDataValue>();
            cell->Value = Variant(text);
            row->Add(std::move(cell));
        }
        table_.AddRow(std::move(row));
    };
    // With no layer, as for deleted objects, or a layer without tables, the identifiers themselves
    // are listed in one column.
    if (!chosen) {
        addColumn(LinksIdentifierCaption);
        for (const std::string& id : ids) addRow({id});
    } else {
        std::vector<TFieldInfo*> fields;
        TFieldInfoList& infos = chosen->GetFieldInfos();
        for (int i = 0; i < infos.GetCount(); ++i) {
            TFieldInfo* const field = infos.GetItem(i);
            // Columns and the fields list grow together here, so the cell texts built from fields
            // line up with the columns.
            if (ObjPropIsSystemField(field->Name) || (field->FieldType && field->FieldType->IsBlob())) continue;
            fields.push_back(field);
            addColumn(field->Name);
        }
        TSemDataClient& client = ObjPropSemClient(*chosen, nullptr);
        for (const std::string& id : ids) {
            TObjectSemData data;
            client.LoadObjectSemData(id, data);
            const TObjectSemTableData* const entry = data.FindTable(chosen->ID());
            std::vector<std::string> texts;
            for (TFieldInfo* field : fields) {
                // An object without a record shows LinksNoDataText in each cell, which sets it
                // apart from a record whose value is null.
                if (!entry || entry->Records.empty()) {
                    texts.emplace_back(LinksNoDataText);
                    continue;
                }
                // The value is found by field name in the loaded record's own field order, which
                // need not match the columns. A field absent from the record is treated as null.
                // Only the first record is shown.
                const int32_t index = entry->IndexOfField(field->Name);
                const auto& values = entry->Records.front().Values;
                const Variant value = index >= 0 && static_cast<size_t>(index) < values.size()
                                          ? values[static_cast<size_t>(index)]
                                          : Variant::Null();
                texts.push_back(value.IsNull() ? std::string(LinksEmptyValueText)
                                               : chosen->ValueToDisplayText(field, value));
            }
            addRow(texts);
        }
    }
    SetTransposed(false);
    SetTable(&table_);
    Rebuild(widths);
}

// ---- TLinksBoxSet and the grouping

TLinksByLayers GroupObjectLinks(TGisDatabase& database, const std::string& objectID) {
    TLinksByLayers groups;
    if (objectID.empty()) return groups;
    TStringList linked;
    database.TopoLinks().GetLinks(objectID, linked);
    for (int i = 0; i < linked.Count(); ++i) {
        const std::string id = linked.Get(i);
        TLayer* layer = nullptr;
        // A linked object that does not exist, or whose layer is not a TLayer, keeps a null layer,
        // and all of these share one group.
        if (database.MapObjects().ObjectExists(id)) layer = dynamic_cast<TLayer*>(database.GetObjectLayer(id));
        // Groups appear in the order their first object is met. Links a and c in layer L1 with a
        // deleted b between them give L1 with a, c, then the null group with b.
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [layer](const TLayerLinks& group) { return group.Layer.Get() == layer; });
        if (found != groups.end())
            found->IDs.push_back(id);
        else
            groups.push_back({ComPtr<TLayer>(layer), {id}});
    }
    return groups;
}

// Links are read only while the panel is active. The object ID is still tracked when it is not, so
// activation loads the links of the current object.
void TLinksBoxSet::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    if (active_)
        ObjectChanged();
    else
        while (BoxCount() > 0) RemoveBox(GetBox(BoxCount() - 1));
}

void TLinksBoxSet::ObjectChanged() {
    if (!active_) return;
    const TLinksByLayers groups = Database() ? GroupObjectLinks(*Database(), ObjectID()) : TLinksByLayers{};
    const int count = static_cast<int>(groups.size());
    while (BoxCount() > count) RemoveBox(GetBox(BoxCount() - 1));
    // Boxes are reused as in TSemDataBoxSet: only the difference in number is created or removed,
    // and the loop below gives each one its new group.
    while (BoxCount() < count) {
        auto* const grid = new TLinksGrid(ContentParent());
        grid->OnDblClick = [this](TDataGrid& g) {
            if (OnGridDblClick) OnGridDblClick(g);
        };
        AddGridBox(std::make_unique<TLinksBox>(grid), *grid)->SetExpanded(true);
    }
    for (int i = 0; i < count; ++i) {
        TLinksBox* const box = LinksBox(i);
        const TLayerLinks& group = groups[static_cast<size_t>(i)];
        if (group.Layer) {
            box->SetCaption(QString::fromStdString(group.Layer->Name));
            box->SetBoxID(group.Layer->ID());
        } else {
            box->SetCaption(QString::fromUtf8(LinksDeletedObjectsCaption));
            // Deleted objects have no layer ID, so their box gets a fixed one under which its
            // state can be stored.
            box->SetBoxID(LinksDeletedObjectsBoxID);
        }
        box->LinksGrid()->Load(group.Layer.Get(), group.IDs);
    }
    Realign(true);
}

} // namespace korvo
