// Paradox table definitions: read from the table files, created through
// TTable, changed by a rename or a rebuild with a record copy.
#include "db/paradox/PdoxZeDbs.h"

#include "platform/SysUtils.h"

namespace korvo {

namespace {

bool PdoxHasIndexName(const bde::TIndexDefs& defs, const std::string& name) {
    for (int i = 0; i < defs.Count(); ++i)
        if (SameName(defs.Items(i).Name, name, false)) return true;
    return false;
}

// The name of a created index: its single field, else "Ind<n>" free in
// both the definition and the table's index definitions.
std::string PdoxCreatedIndexName(const TTableDef& def, const TIndexDef& index, const bde::TIndexDefs& defs) {
    if (index.Fields.size() == 1) return index.Fields[0];
    for (int n = 0;; ++n) {
        const std::string name = "Ind" + std::to_string(n);
        if (def.Indexes.IndexOfName(name, false) < 0 && !PdoxHasIndexName(defs, name)) return name;
    }
}

std::string PdoxJoinFields(const TStringDynArray& fields) {
    std::string text;
    for (const std::string& field : fields) {
        if (!text.empty()) text += ';';
        text += field;
    }
    return text;
}

} // namespace

TPdoxZeDb& TPdoxTableDef::Db() const {
    TZeDb* connection = Connection();
    KORVO_ASSERT_MSG(connection != nullptr, "Object not initialized");
    return static_cast<TPdoxZeDb&>(*connection);
}

void TPdoxTableDef::DoReadTableDef(const std::string& name, TTableDef& def) {
    def.Clear();
    def.Name = name;
    const std::unique_ptr<bde::TTable> table = Db().NewTable(name);
    table->FieldDefs().Update();
    for (int i = 0; i < table->FieldDefs().Count(); ++i) {
        const bde::TFieldDef& source = table->FieldDefs().Items(i);
        TFieldDef& field = def.Fields.Add();
        field.Name = source.Name;
        field.DataType = PdoxZeDbTypeOf(source.DataType);
        field.Size = source.Size;
        field.Required = source.Required;
    }
    bde::TIndexDefs& indexes = table->IndexDefs();
    indexes.Update();
    int counter = 0;
    for (int i = 0; i < indexes.Count(); ++i) {
        const bde::TIndexDef& source = indexes.Items(i);
        TIndexDef& index = def.Indexes.Add();
        index.Primary = (source.Options & bde::ixPrimary) != 0;
        index.Unique = (source.Options & bde::ixUnique) != 0;
        ParseNameList(index.Fields, source.Fields, ';');
        index.Name = source.Name;
        if (!index.Name.empty()) continue;
        if (index.Primary) {
            index.Name = name + "_PK";
            continue;
        }
        do
            index.Name = Format("%s_I%d", {name, counter++});
        while (PdoxHasIndexName(indexes, index.Name));
    }
}

void TPdoxTableDef::DoCreateTable(const std::string& name, const TTableDef& def, bool withKeys) {
    const std::unique_ptr<bde::TTable> table = Db().NewTable(name);
    for (int32_t i = 0; i < def.Fields.Count(); ++i) {
        const TFieldDef& field = def.Fields[i];
        const bool sized = field.DataType == zdtString || field.DataType == zdtMemo || field.DataType == zdtBinary;
        table->FieldDefs().Add(field.Name, PdoxFieldTypeOf(field.DataType), sized ? field.Size : 0,
                               field.Required);
    }
    if (withKeys) {
        for (int32_t i = 0; i < def.Indexes.Count(); ++i) {
            const TIndexDef& index = def.Indexes[i];
            const bde::TIndexOptions options =
                bde::TIndexOptions((index.Primary ? bde::ixPrimary : 0) | (index.Unique ? bde::ixUnique : 0));
            table->IndexDefs().Add(PdoxCreatedIndexName(def, index, table->IndexDefs()),
                                   PdoxJoinFields(index.Fields), options);
        }
    }
    try {
        table->CreateTable();
    } catch (Exception& error) {
        error.SetMessage(error.Message() + "\r\nТаблица: " + name);
        throw;
    }
}

void TPdoxTableDef::DoAlterTable(const TTableDef& stored, const TTableDef& working) {
    const TTableModificationInfo changes = working.Compare(stored, false);
    if (changes.empty()) return;
    TPdoxZeDb& db = Db();
    if (HasModification(tmTableName, changes, true)) {
        db.NewTable(stored.Name)->RenameTable(working.Name);
        return;
    }
    const std::string tmp = MakeUniqueTableName(&db, stored.Name, "_TMP");
    db.NewTable(stored.Name)->RenameTable(tmp);
    bool created = false;
    try {
        DoCreateTable(working.Name, working, true);
        created = true;
        const TZeDbFieldMap map = BuildFieldMap(stored, working);
        if (!map.empty()) {
            const std::unique_ptr<bde::TTable> source = db.NewTable(tmp);
            const std::unique_ptr<bde::TTable> target = db.NewTable(working.Name);
            source->FieldDefs().Update();
            target->FieldDefs().Update();
            for (const TZeDbFieldMapItem& item : map) {
                KORVO_ASSERT_MSG(source->FieldDefs().Find(item.First.Name) != nullptr, "Field not found");
                KORVO_ASSERT_MSG(target->FieldDefs().Find(item.Second.Name) != nullptr, "Field not found");
            }
            target->Open();
            source->Open();
            std::vector<std::pair<bde::TField*, bde::TField*>> pairs;
            for (const TZeDbFieldMapItem& item : map)
                pairs.emplace_back(&source->FieldByName(item.First.Name), &target->FieldByName(item.Second.Name));
            for (; !source->Eof(); source->Next()) {
                target->Append();
                for (const auto& [from, to] : pairs)
                    to->SetValue(from->Value());
                target->Post();
            }
        }
        db.DropTable(tmp);
    } catch (...) {
        if (created) {
            try {
                db.DropTable(working.Name);
            } catch (...) {
                // The old table goes back all the same.
            }
        }
        db.NewTable(tmp)->RenameTable(stored.Name);
        throw;
    }
}

} // namespace korvo
