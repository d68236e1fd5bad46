// A test descendant of the ADO driver base: the back end's type names of one
// of three dialects (the MS SQL names, PostgreSQL or SQLite ones), the common
// ADO type mapping, a connection set up by a function of the test, and
// "DROP TABLE". On PostgreSQL the statements' bracketed names become double
// quoted before they reach the server.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/AdoZeDbs.h"

namespace korvo::test {

enum class TAdoTestDialect { MsSql, Postgres, Sqlite };

// text with "[" and "]" outside apostrophe-quoted parts turned into '"'.
std::string AdoTestQuotedNames(const std::string& text);

// A table definition of the test database; CreateTable reaches
// DoCreateTable directly (the base always asks for the indexes).
class TTestAdoTableDef : public TAdoTableDef {
public:
    TTestAdoTableDef(TAdoDb* connection, bool caseSensitive) : TAdoTableDef(connection) {
        SetCaseSensitive(caseSensitive);
    }

    void CreateTable(const std::string& name, const TTableDef& def, bool withIndexes) {
        DoCreateTable(name, def, withIndexes);
    }

protected:
    void DoAlterTable(const TTableDef& stored, const TTableDef& working) override;
};

class TTestAdoDb : public TAdoDb {
public:
    using TConfigure = std::function<void(ado::TAdoConnection&)>;

    TTestAdoDb(TAdoTestDialect dialect, TConfigure configure, bool caseSensitive = false)
        : dialect_(dialect), configure_(std::move(configure)), caseSensitive_(caseSensitive) {}

    TAdoTestDialect Dialect() const noexcept { return dialect_; }

    std::string GetTypeName(TZeDbDataType type) override;
    TZeDbDataType MapProviderType(const std::string& typeName, int32_t adoType, bool isLong,
                                  int32_t precision, int32_t scale) override;

    // Opens with a "driver" element holding the given "param" elements.
    void OpenTest(const std::string& params = {});
    // The statement text as the back end receives it.
    std::string BackEndText(const std::string& text) const;

    ComPtr<TTestAdoTableDef> NewTableDef() {
        return ComPtr<TTestAdoTableDef>(new TTestAdoTableDef(this, caseSensitive_));
    }

    // Every parameter value asks for the statement to be prepared again.
    bool PrepareAgainOnEveryValue = false;
    // The connection's command time-out when each command was made.
    std::vector<int32_t> CommandTimeouts;

protected:
    ComPtr<TZeDbTableDef> CreateTableDef() override;
    ComPtr<TZeDbSQLCommand> CreateSQLCommand() override;
    void DoOpen() override;
    void DoDropTable(const std::string& name) override;

private:
    TAdoTestDialect dialect_;
    TConfigure configure_;
    bool caseSensitive_;
};

} // namespace korvo::test
