// The "ADO.MSSQL" driver: a database on Microsoft SQL Server reached through
// the ADO driver base with the provider "SQLOLEDB" (FreeTDS's ODBC driver
// here). TMSSQLDb adds the connection properties, the T-SQL type names, the
// default schema and the "dbo." prefix, per-row inserts with inline literals
// and the limits of the back end; TMSSQLSQLCommand widens varchar parameters
// and has the statement prepared again; TMSSQLTableDef names indexes
// table_IndN and changes a table in place (ALTER TABLE, sp_rename) or by a
// rebuild through a temporary table, inside a transaction
// (MSSQLZeDbsTables.cpp).
//
// Every table, field and index name passes CheckSqlName before a statement
// that holds it runs: names go into brackets and into sp_rename literals.
//
// Invariant: DefaultSchema is Null until it is read (from "schema-name" on
// open, else from the server on first use) and again after a close.
#pragma once

#include <string>

#include "db/AdoZeDbs.h"
#include "db/ZeDbDefs.h"

namespace korvo {

// Opens connection with password handed to this one open only (never kept
// among the properties); the copy is blanked afterwards.
void OpenMSSQLConnection(ado::TAdoConnection& connection, std::string password);

class TMSSQLDb : public TAdoDb {
public:
    TMSSQLDb() = default;

    // bit, Int, Float, Money, datetime, varchar, text, image, Bigint; a code
    // outside the driver types raises the data-type lookup message.
    std::string GetTypeName(TZeDbDataType type) override;
    // The common ADO mapping (MapAdoType); the type name is not used.
    TZeDbDataType MapProviderType(const std::string& typeName, int32_t adoType, bool isLong,
                                  int32_t precision, int32_t scale) override;
    // When not yet read: the check of the base ("Can't get schema name:
    // database close"), then SCHEMA_NAME(), else SESSION_USER, else
    // Unassigned; never raises on an open connection. Kept until close.
    Variant GetDefaultSchema() override;

    const Variant& DefaultSchema() const noexcept { return defaultSchema_; }

protected:
    ComPtr<TZeDbTableDef> CreateTableDef() override;
    ComPtr<TZeDbSQLCommand> CreateSQLCommand() override;
    // The base's time-outs, then "schema-name", the provider SQLOLEDB with
    // "server", "database", "authentication", "login-name" and
    // "login-password", 300-second time-outs, and the connection opened.
    void DoOpen() override;
    void DoClose() override;
    // schema: the default schema's text; table: the name without a leading
    // "dbo." (any letter case).
    void DoSplitTableName(const std::string& name, std::string& schema, std::string& table) override;
    // "drop table [table]" on the connection.
    void DoDropTable(const std::string& name) override;
    // One INSERT per row with the values written by FormatSqlValue; more
    // than one row outside a transaction run in one of their own.
    void DoInsertRows(const std::string& table, const TStringDynArray& fieldNames,
                      const TVariantTable& rows) override;
    TZeDbLimits DoGetLimits() override;

private:
    // Field 0 of the first row of "SELECT expression"; false for no row or
    // any failure.
    bool QueryServerValue(const std::string& expression, Variant& value);

    Variant defaultSchema_ = Variant::Null();
};

class TMSSQLTableDef : public TAdoTableDef {
public:
    explicit TMSSQLTableDef(TMSSQLDb* connection) : TAdoTableDef(connection) { SetCaseSensitive(true); }

    // Every non-primary index of def becomes table + "_Ind" + N, table the
    // table part of def's name, N counting from 1 in list order and raised
    // past the names older has (without case). Assertion "Object required"
    // without def.
    void AssignIndexNames(TTableDef* def, const TTableDef* older);

protected:
    // Index names as above, then the creation of the base.
    void DoCreateTable(const std::string& name, const TTableDef& def, bool withIndexes) override;
    // In a transaction: a rebuild through a "_TMP" table when a field is
    // added, retyped, resized, made (not) required or moved; else index
    // drops, column drops and renames, the table rename and index creation.
    // A failure rolls back and passes on.
    void DoAlterTable(const TTableDef& stored, const TTableDef& working) override;

private:
    TMSSQLDb& MSSQLDb() const;
    // Runs a statement without parameters as a prepared command.
    void RunStatement(const std::string& sql);
    void CreateIndex(const std::string& table, const TIndexDef& index);
    void DropIndex(const std::string& table, const TIndexDef& index);
    void Rebuild(const TTableDef& stored, const TTableDef& target, const std::string& oldName,
                 const std::string& newName);
    void Alter(const TTableDef& stored, const TTableDef& target, const TTableModificationInfo& changes,
               const std::string& oldName, const std::string& newName);
};

class TMSSQLSQLCommand : public TAdoSQLCommand {
public:
    explicit TMSSQLSQLCommand(TMSSQLDb* connection) : TAdoSQLCommand(connection) {}

protected:
    // A varchar parameter whose size is below the value's length (1 for Null
    // or a text shorter than 2 characters) takes that length and asks for
    // the statement to be prepared again; then the value is set.
    void SetParameter(int32_t index, const Variant& value, bool& prepareAgain) override;
};

} // namespace korvo
