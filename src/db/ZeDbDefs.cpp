// Table definitions: items and their records, the identity-numbered lists,
// and the comparison of two definitions.
#include "db/ZeDbDefs.h"

#include <algorithm>

#include "base/XStrUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Sizes of this value mean "no size" as 0 does.
constexpr int32_t kUnlimitedSize = 2147483647;

int32_t NormalizedSize(int32_t size) {
    return size == kUnlimitedSize ? 0 : size;
}

// The identities of the fields an index names, in key order.
std::vector<int32_t> IndexFieldIDs(const TIndexDef& index, const TTableDef& def, bool caseSensitive) {
    std::vector<int32_t> ids;
    ids.reserve(index.Fields.size());
    for (const std::string& name : index.Fields) {
        const int32_t position = def.Fields.IndexOfName(name, caseSensitive);
        KORVO_ASSERT_MSG(position != -1, "In TableDef not found field, defined in index fields list");
        ids.push_back(def.Fields[position].ID);
    }
    return ids;
}

TTableModifications FieldChanges(const TFieldDef& field, int32_t position, const TFieldDef& old,
                                 int32_t oldPosition, bool caseSensitive) {
    const bool renamed = !SameName(field.Name, old.Name, caseSensitive);
    TTableModifications flags = 0;
    if (field.DataType == old.DataType) {
        if (renamed) flags |= tmFieldName;
    } else {
        flags |= renamed ? tmFieldType | tmFieldName : tmFieldType;
    }
    if (NormalizedSize(field.Size) != NormalizedSize(old.Size)) flags |= tmFieldSize;
    if (field.Required != old.Required) flags |= tmFieldRequired;
    if (position != oldPosition) flags |= tmFieldMoved;
    return flags;
}

} // namespace

void ParseNameList(TStringDynArray& list, std::string_view text, char separator) {
    TStringDynArray items;
    for (const std::string& part : SplitAtChar(text, separator)) {
        std::string item = Trim(part);
        if (!item.empty()) items.push_back(std::move(item));
    }
    list = std::move(items);
}

bool SameName(std::string_view a, std::string_view b, bool caseSensitive) {
    return caseSensitive ? a == b : AnsiSameText(a, b);
}

// ---- items

TZeDbFieldDef TFieldDef::ToRecord() const {
    return TZeDbFieldDef{Name, DataType, Size, Required};
}

void TFieldDef::FromRecord(const TZeDbFieldDef& record) {
    Name = record.Name;
    DataType = record.DataType;
    Size = record.Size;
    Required = record.Required;
}

TZeDbIndexDef TIndexDef::ToRecord() const {
    return TZeDbIndexDef{Name, JoinStrArray(Fields, ";"), Primary, Unique};
}

void TIndexDef::FromRecord(const TZeDbIndexDef& record) {
    ParseNameList(Fields, record.Fields, ';');
    Primary = record.Primary;
    Unique = record.Unique;
}

std::string TIndexDef::FieldsText(std::string_view separator, std::string_view leftQuote,
                                  std::string_view rightQuote) const {
    KORVO_ASSERT_MSG(!Fields.empty(), "Index fields list empty");
    std::string text;
    for (const std::string& field : Fields) {
        if (!text.empty()) text += separator;
        text.append(leftQuote).append(field).append(rightQuote);
    }
    return text;
}

// ---- lists

void TTableDefItemList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
}

int32_t TTableDefItemList::AddItem(std::unique_ptr<TTableDefItem> item) {
    KORVO_ASSERT_MSG(item != nullptr, "Unknown object type");
    if (item->ID == -1) item->ID = nextID_++;
    items_.push_back(std::move(item));
    return Count() - 1;
}

TTableDefItem& TTableDefItemList::ItemAt(int32_t index) const {
    CheckIndex(index);
    return *items_[size_t(index)];
}

void TTableDefItemList::RaiseNextID(int32_t nextID) noexcept {
    nextID_ = std::max(nextID_, nextID);
}

int32_t TTableDefItemList::IndexOfID(int32_t id) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (items_[size_t(i)]->ID == id) return i;
    }
    return -1;
}

void TTableDefItemList::Delete(int32_t index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TTableDefItemList::Move(int32_t curIndex, int32_t newIndex) {
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    const auto from = items_.begin() + curIndex;
    const auto to = items_.begin() + newIndex;
    if (curIndex < newIndex) {
        std::rotate(from, from + 1, to + 1);
    } else {
        std::rotate(to, from, from + 1);
    }
}

int32_t TIndexList::FindByFields(const TStringDynArray& names, bool caseSensitive, bool all) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const TStringDynArray& fields = Get(i).Fields;
        const auto present = [&](const std::string& name) {
            return std::any_of(fields.begin(), fields.end(), [&](const std::string& field) {
                return SameName(field, name, caseSensitive);
            });
        };
        const size_t found = size_t(std::find_if_not(names.begin(), names.end(), present) - names.begin());
        if (found == names.size() || (found > 0 && !all)) return i;
    }
    return -1;
}

TIndexDef* TIndexList::GetPrimary() const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (Get(i).Primary) return &Get(i);
    }
    return nullptr;
}

// ---- the table

void TTableDef::Clear() {
    Name.clear();
    Fields.Clear();
    Indexes.Clear();
}

void TTableDef::Assign(const TTableDef& source) {
    if (&source == this) return;
    Clear();
    Name = source.Name;
    Fields.AppendCopies(source.Fields);
    Indexes.AppendCopies(source.Indexes);
}

TTableModificationInfo TTableDef::Compare(const TTableDef& oldDef, bool caseSensitive) const {
    TTableModificationInfo info;
    if (!SameName(Name, oldDef.Name, caseSensitive)) info.push_back({-1, tmTableName});

    for (int32_t i = 0; i < Fields.Count(); ++i) {
        const TFieldDef& field = Fields[i];
        const int32_t oldPosition = oldDef.Fields.IndexOfID(field.ID);
        if (oldPosition == -1) {
            info.push_back({field.ID, tmFieldAdded});
            continue;
        }
        const TTableModifications flags =
            FieldChanges(field, i, oldDef.Fields[oldPosition], oldPosition, caseSensitive);
        if (flags != 0) info.push_back({field.ID, flags});
    }
    for (int32_t i = 0; i < oldDef.Fields.Count(); ++i) {
        const int32_t id = oldDef.Fields[i].ID;
        if (Fields.IndexOfID(id) == -1) info.push_back({id, tmFieldDeleted});
    }

    for (int32_t i = 0; i < Indexes.Count(); ++i) {
        const TIndexDef& index = Indexes[i];
        const int32_t oldPosition = oldDef.Indexes.IndexOfID(index.ID);
        if (oldPosition == -1) {
            info.push_back({index.ID, tmIndexAdded});
            continue;
        }
        const TIndexDef& old = oldDef.Indexes[oldPosition];
        TTableModifications flags = 0;
        if (index.Primary != old.Primary) flags |= tmIndexPrimary;
        if (index.Unique != old.Unique) flags |= tmIndexUnique;
        if (IndexFieldIDs(index, *this, caseSensitive) != IndexFieldIDs(old, oldDef, caseSensitive))
            flags |= tmIndexFields;
        if (flags != 0) info.push_back({index.ID, flags});
    }
    for (int32_t i = 0; i < oldDef.Indexes.Count(); ++i) {
        const int32_t id = oldDef.Indexes[i].ID;
        if (Indexes.IndexOfID(id) == -1) info.push_back({id, tmIndexDeleted});
    }
    return info;
}

bool HasModification(TTableModifications flags, const TTableModificationInfo& info, bool all) {
    TTableModifications found = 0;
    for (const TTableModificationEntry& entry : info)
        found |= entry.Flags;
    return all ? found == flags : (found & flags) != 0;
}

TZeDbFieldMap BuildFieldMap(const TTableDef& first, const TTableDef& second) {
    TZeDbFieldMap map;
    for (int32_t i = 0; i < second.Fields.Count(); ++i) {
        const TFieldDef& field = second.Fields[i];
        const int32_t position = first.Fields.IndexOfID(field.ID);
        if (position != -1) map.push_back({first.Fields[position].ToRecord(), field.ToRecord()});
    }
    return map;
}

} // namespace korvo
