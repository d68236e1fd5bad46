// The scripted test driver: its commands, table definitions and log.
#include "TestZeDb.h"

#include "platform/CodePages.h"

namespace korvo::test {

namespace {

TTestDb& TestDbOf(TZeDbObject& object) {
    return *static_cast<TTestDb*>(object.Connection());
}

std::string ValueText(const Variant& value) {
    if (value.IsNull()) return "NULL";
    if (value.IsEmpty()) return "EMPTY";
    if (value.IsString()) return '\'' + value.AsString() + '\'';
    if (value.IsArray()) return "bytes(" + std::to_string(value.ElementCount()) + ")";
    return value.AsString();
}

class TTestCommand : public TZeDbSQLCommand {
public:
    using TZeDbSQLCommand::TZeDbSQLCommand;

protected:
    void DoPrepare() override {
        TTestDb& db = TestDbOf(*this);
        if (db.OnPrepare) db.OnPrepare(SQL());
        db.Log.push_back((Prepared() ? "prepare kept " : "prepare ") + SQL());
    }

    ComPtr<IZeDbCursor> DoExecute(std::span<const Variant> values, int32_t& rowsAffected) override {
        TTestDb& db = TestDbOf(*this);
        TExecutedSql call{SQL(), ParamTypes(), TVariantDynArray(values.begin(), values.end())};
        if (db.OnExecute) db.OnExecute(call);
        db.Log.push_back("exec " + SQL() + (values.empty() ? "" : " [" + ValuesText(call.Values) + "]"));
        db.Executed.push_back(std::move(call));
        rowsAffected = 1;
        const auto answer = db.Answers.find(SQL());
        if (answer == db.Answers.end()) return nullptr;
        ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(&db, 1, answer->second.Columns));
        for (const TVariantDynArray& row : answer->second.Rows)
            cursor->AddRow(row);
        return cursor;
    }
};

class TTestTableDef : public TZeDbTableDef {
public:
    using TZeDbTableDef::TZeDbTableDef;

protected:
    void DoReadTableDef(const std::string& name, TTableDef& def) override {
        TTestDb& db = TestDbOf(*this);
        ++db.TableDefReads;
        std::string schema;
        std::string table;
        db.SplitTableName(name, schema, table);
        def.Name = name;
        const auto found = db.Tables.find(AnsiUpperCase(table));
        if (found == db.Tables.end()) return;
        for (const TZeDbFieldDef& field : found->second)
            def.Fields.Add().FromRecord(field);
    }

    void DoCreateTable(const std::string& name, const TTableDef& def, bool) override {
        Store(name, def);
        TestDbOf(*this).Log.push_back("create " + name);
    }

    void DoAlterTable(const TTableDef& stored, const TTableDef& working) override {
        TestDbOf(*this).Tables.erase(AnsiUpperCase(stored.Name));
        Store(working.Name, working);
        TestDbOf(*this).Log.push_back("alter " + stored.Name);
    }

private:
    void Store(const std::string& name, const TTableDef& def) {
        TZeDbFieldDefs& fields = TestDbOf(*this).Tables[AnsiUpperCase(name)];
        fields.clear();
        for (int32_t i = 0; i < def.Fields.Count(); ++i)
            fields.push_back(def.Fields[i].ToRecord());
    }
};

} // namespace

std::string ValuesText(const TVariantDynArray& values) {
    std::string text;
    for (const Variant& value : values) {
        if (!text.empty()) text += ", ";
        text += ValueText(value);
    }
    return text;
}

void TTestDb::OpenTest() {
    Open(R"(<driver name="test"><param name="File">base.db</param></driver>)");
}

std::vector<std::string> TTestDb::LogFrom(size_t count) const {
    return {Log.begin() + std::ptrdiff_t(std::min(count, Log.size())), Log.end()};
}

ComPtr<TZeDbTableDef> TTestDb::CreateTableDef() {
    return ComPtr<TZeDbTableDef>(new TTestTableDef(this));
}

ComPtr<TZeDbSQLCommand> TTestDb::CreateSQLCommand() {
    return ComPtr<TZeDbSQLCommand>(new TTestCommand(this));
}

void TTestDb::DoOpen() {
    connected_ = true;
    if (!OpenFailure.empty()) throw Exception(OpenFailure);
}

void TTestDb::DoClose() {
    connected_ = false;
    inTransaction_ = false;
}

void TTestDb::DoBeginTransaction() {
    inTransaction_ = true;
    Log.push_back("begin");
}

void TTestDb::DoCommit() {
    inTransaction_ = false;
    Log.push_back("commit");
}

void TTestDb::DoRollback() {
    inTransaction_ = false;
    Log.push_back("rollback");
}

void TTestDb::DoSplitTableName(const std::string& name, std::string& schema, std::string& table) {
    const size_t point = name.rfind('.');
    schema = point == std::string::npos ? std::string() : name.substr(0, point);
    table = point == std::string::npos ? name : name.substr(point + 1);
}

ComPtr<IZeDbCursor> TTestDb::DoGetMetadata(TZeDbMetadataKind kind) {
    if (kind != zmkLiteralInfo) return nullptr;
    ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 1, LiteralInfoFieldDefs()));
    for (const TVariantDynArray& row : LiteralInfoRows)
        cursor->AddRow(row);
    return cursor;
}

bool TTestDb::DoTableExists(const std::string& name) {
    return Tables.contains(AnsiUpperCase(name));
}

void TTestDb::DoDropTable(const std::string& name) {
    Tables.erase(AnsiUpperCase(name));
    Log.push_back("drop " + name);
}

} // namespace korvo::test
