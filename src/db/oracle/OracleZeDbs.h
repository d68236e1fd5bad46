// The "ADO.ORACLE" driver: a database on Oracle through the ADO layer with
// the provider "OraOLEDB.Oracle" (platform/ado maps it to the ODBC driver
// configured for it). It derives from the ADO driver base (AdoZeDbs.h) and
// adds what is particular to Oracle: the type names, NUMBER(1,0) read as a
// boolean, the connected user as the default schema, primary keys from the
// Oracle catalogue, index names of at most 30 characters, and table changes
// by index statements or by a rebuild through a saved copy
// (OracleZeDbsSchema.cpp).
//
// Every statement of the driver layer writes names in square brackets; the
// Oracle command turns brackets outside quoted spans into double quotes
// before the text reaches the server.
//
// Invariant: the default schema is Null until it is first asked for after an
// open, then the server's answer (Unassigned when it gave no row) until the
// next open or close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/AdoZeDbs.h"

namespace korvo {

// The ADO provider of the driver.
inline constexpr std::string_view OracleProviderName = "OraOLEDB.Oracle";
// The longest index name the driver generates.
inline constexpr int32_t OracleMaxIndexNameLength = 30;

// What an Oracle back end accepts: names counted in UTF-8 bytes, maxima 8,
// 30, 30, 30, 2000, 4000, 16777216, 4000, 4000; the values 32, 1000, 255000;
// dates from 0001-01-01 to 9999-01-01.
TZeDbLimits OracleLimits();

// The Oracle type name of a driver type; empty for a type without one.
std::string OracleTypeName(TZeDbDataType type);

// An index name for table: the table name, "_IND" and counter in two or more
// hexadecimal digits, the table name cut so that the whole fits maxLength
// UTF-8 bytes.
std::string OracleIndexName(std::string_view table, int32_t counter, int32_t maxLength);

class TOracleDb : public TAdoDb {
public:
    TOracleDb() = default;

    std::string GetTypeName(TZeDbDataType type) override { return OracleTypeName(type); }
    // A decimal of precision 1 and scale 0 is Boolean; all else as MapAdoType.
    TZeDbDataType MapProviderType(const std::string& typeName, int32_t adoType, bool isLong,
                                  int32_t precision, int32_t scale) override;
    // The connected user ("SELECT USER FROM DUAL", field 0 of the first row;
    // Unassigned without a row), asked once per open. A closed database
    // raises "Can't get schema name: database close"; a failing query
    // raises the server's error.
    Variant GetDefaultSchema() override;

protected:
    ComPtr<TZeDbTableDef> CreateTableDef() override;
    ComPtr<TZeDbSQLCommand> CreateSQLCommand() override;
    // The time-outs of the base, then the provider with "Data Source" :=
    // "service-name", "User ID" := "login-name", "Password" :=
    // "login-password", and the connection opened.
    void DoOpen() override;
    void DoClose() override;
    // Kind 3 lists the eight types the driver writes; the others as the base.
    ComPtr<IZeDbCursor> DoGetMetadata(TZeDbMetadataKind kind) override;
    // "drop table" and the name in double quotes, run on the connection.
    void DoDropTable(const std::string& name) override;
    TZeDbLimits DoGetLimits() override { return OracleLimits(); }

private:
    ComPtr<IZeDbCursor> OracleDataTypes();

    Variant defaultSchema_ = Variant::Null();
};

// Definitions are read with index names compared exactly.
class TOracleDbTableDef : public TAdoTableDef {
public:
    explicit TOracleDbTableDef(TOracleDb* connection);

    int32_t MaxNameLength() const noexcept { return maxNameLength_; }

protected:
    // Fresh index names (NameIndexes), then the table with its primary key
    // and, with indexes, every other index.
    void DoCreateTable(const std::string& name, const TTableDef& def, bool withIndexes) override;
    // The base reading; then the primary key from ALL_CONSTRAINTS or, when
    // no index is primary yet, from the primary-keys rowset.
    void DoReadTableDef(const std::string& name, TTableDef& def) override;
    // Field changes rebuild the table (through a "_SAVE" copy unless it is
    // renamed); otherwise the table is renamed and its indexes dropped and
    // created. A failed step undoes the renames before the failure passes on.
    void DoAlterTable(const TTableDef& stored, const TTableDef& working) override;
    // The type name; a String column as "VARCHAR2(" size " CHAR)".
    std::string TypeDeclaration(TZeDbDataType type, int32_t size) override;

private:
    // Names every non-primary index of def, in list order, after table:
    // the first name neither given in this run nor an index of the database.
    void NameIndexes(TTableDef& def, const std::string& table);
    bool IndexExists(const std::string& name);
    void MarkPrimaryByConstraint(const std::string& name, TTableDef& def);
    void MarkPrimaryByKeyColumns(const std::string& name, TTableDef& def);
    // CREATE TABLE with the primary key only; the other index statements.
    void CreateTableHead(const std::string& table, const TTableDef& def);
    void CreateOtherIndexes(const std::string& table, const TTableDef& def);
    // The new table from source: made, rows copied, source dropped; a
    // failure after the table was made drops it again.
    void BuildTableFrom(const std::string& source, const TTableDef& stored, const TTableDef& target);
    void Rebuild(const TTableDef& stored, const TTableDef& target);
    void ChangeIndexes(const TTableDef& stored, const TTableDef& target,
                       const TTableModificationInfo& changes);
    void RenameTable(const std::string& from, const std::string& to);
    // A statement without parameters, prepared, through the Oracle command.
    void RunStatement(const std::string& text);

    int32_t maxNameLength_ = OracleMaxIndexNameLength;
};

class TOracleSQLCommand : public TAdoSQLCommand {
public:
    explicit TOracleSQLCommand(TOracleDb* connection) : TAdoSQLCommand(connection) {}

protected:
    // The base command with brackets outside quoted spans turned into double
    // quotes; Boolean parameters go as signed adInteger, Currency ones as
    // signed adDouble; Boolean, Integer, Float, DateTime, Currency and Int64
    // parameters get size 0, all others -1.
    void DoPrepare() override;
    ComPtr<TAdoCursor> CreateCursor() override;
};

class TOracleCursor : public TAdoCursor {
public:
    explicit TOracleCursor(TOracleDb* connection) : TAdoCursor(connection) {}

protected:
    // The value as the field's driver type reads it (a NUMBER(1,0) as a
    // boolean); Binary and types without a reading as the provider gives it.
    Variant DoGetVariant(int32_t column) override;
};

// Brackets outside quoted spans ('...' or "...") as double quotes.
std::string OracleQuotedNames(std::string_view sql);

} // namespace korvo
