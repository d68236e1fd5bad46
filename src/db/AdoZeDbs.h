// The part of the relational drivers common to every back end reached through
// the ADO layer (platform/ado): the connection TAdoDb, table definitions
// TAdoTableDef, statements TAdoSQLCommand and cursors TAdoCursor over ADO
// recordsets, the mapping of ADO data types to driver types and back, and
// the CREATE TABLE and CREATE INDEX texts of a table definition.
//
// TAdoDb is never a driver itself: a descendant names the back end's types
// (GetTypeName), maps the provider's types (MapProviderType, usually
// MapAdoType), gives the default schema, makes its table definitions and
// drops tables; its DoOpen calls this one, then sets the provider and its
// properties and opens the connection.
//
// Invariants: the ADO connection is made with the object and lives as long
// as it (opened and closed, never replaced); the transaction depth counts the
// transactions begun on it and not yet ended, and is 0 while it is closed; the
// cached connected state is 0 (not yet read), 1 (open) or 2 (closed) and is
// read again from the connection only after DoOpen sets it to 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/ZeDbUtils.h"
#include "platform/ado/Ado.h"

namespace korvo {

// The driver type of an ADO data type: the integer, float, currency, date,
// text (Memo when isLong), boolean, big-integer and binary families; a
// decimal is Integer when scale <= 0 and precision - scale <= 10, Currency
// when (precision, scale) is (20, 4), else Float; any other type gives 0.
TZeDbDataType MapAdoType(int32_t adoType, bool isLong, int32_t precision, int32_t scale);
// The ADO type of a parameter of a driver type; -1 for types without one.
int32_t AdoParameterType(TZeDbDataType type);

class TAdoCursor;

class TAdoDb : public TZeDb {
public:
    TAdoDb();

    // The ADO connection of this database.
    const std::shared_ptr<ado::TAdoConnection>& AdoConnection() const noexcept { return connection_; }
    int32_t TransactionDepth() const noexcept { return transactionDepth_; }

    // The back end's name of a driver type (used in column declarations).
    virtual std::string GetTypeName(TZeDbDataType type) = 0;
    // The driver type of a provider type: its name (may be empty), ADO data
    // type, long flag, precision and scale; 0 for none.
    virtual TZeDbDataType MapProviderType(const std::string& typeName, int32_t adoType, bool isLong,
                                          int32_t precision, int32_t scale) = 0;
    // Raises EZeDbException "Can't get schema name: database close" when not
    // connected; else Unassigned (no schema).
    virtual Variant GetDefaultSchema();

    // The schema and table of a name (SplitTableName): a non-empty schema as
    // a string, else GetDefaultSchema.
    Variant SplitSchemaName(const std::string& name, std::string& table);
    // The table part of a name.
    std::string TablePartOfName(const std::string& name);
    // The first provider type whose TYPE_NAME equals typeName without regard
    // to case; false when none does. Null numbers read as 0, Null flags as false.
    bool FindProviderType(const std::string& typeName, int32_t& adoType, int64_t& columnSize,
                          int32_t& minScale, int32_t& maxScale, bool& isLong);

protected:
    ComPtr<TZeDbSQLCommand> CreateSQLCommand() override;
    // The time-outs "command-timeout" (default 30) and "connection-timeout"
    // (default 15), in seconds; the connected state is to be read again.
    void DoOpen() override;
    // Closes the connection when it is open (an open transaction rolls back).
    void DoClose() override;
    bool DoGetConnected() override;
    bool DoGetInTransaction() override { return transactionDepth_ > 0; }
    void DoBeginTransaction() override;
    void DoCommit() override;
    void DoRollback() override;
    // schema: the text of GetDefaultSchema; table: the whole name.
    void DoSplitTableName(const std::string& name, std::string& schema, std::string& table) override;
    // Kinds 0 (tables and views), 1 (name literals), 2 (reserved words: the
    // built-in list merged with the provider's keywords, sorted, each once)
    // and 3 (the provider types GetTypeName writes); nil for other kinds.
    ComPtr<IZeDbCursor> DoGetMetadata(TZeDbMetadataKind kind) override;
    // Whether the tables rowset has a row for the schema and table of name.
    bool DoTableExists(const std::string& name) override;

private:
    ComPtr<IZeDbCursor> TablesMetadata();
    ComPtr<IZeDbCursor> LiteralsMetadata();
    ComPtr<IZeDbCursor> ReservedWordsMetadata();
    ComPtr<IZeDbCursor> DataTypesMetadata();

    std::shared_ptr<ado::TAdoConnection> connection_;
    int32_t transactionDepth_ = 0;
    int32_t connectedState_ = 0;
};

// One column read from the columns rowset with its ordinal position (-1 when
// the provider gives none), owned until it is handed to a definition.
class TFieldDefWithPosition {
public:
    TFieldDefWithPosition(std::unique_ptr<TFieldDef> field, int32_t position)
        : field_(std::move(field)), position_(position) {}

    TFieldDef& Field() const noexcept { return *field_; }
    int32_t Position() const noexcept { return position_; }
    // Hands the column over; the entry is empty afterwards.
    std::unique_ptr<TFieldDef> Release() noexcept { return std::move(field_); }

private:
    std::unique_ptr<TFieldDef> field_;
    int32_t position_;
};

class TFieldDefWithPositionList {
public:
    void Add(std::unique_ptr<TFieldDef> field, int32_t position);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    const TFieldDefWithPosition& operator[](int32_t index) const { return items_[size_t(index)]; }
    // Ascending positions, -1 after every known one; equal positions keep
    // their order.
    void SortByPosition();
    // Appends every column, in list order, to fields; the list empties.
    void MoveTo(TFieldList& fields);

private:
    std::vector<TFieldDefWithPosition> items_;
};

class TAdoTableDef : public TZeDbTableDef {
public:
    explicit TAdoTableDef(TAdoDb* connection) : TZeDbTableDef(connection) {}

    // Index names are matched with case while a definition is read.
    bool CaseSensitive() const noexcept { return caseSensitive_; }
    void SetCaseSensitive(bool value) noexcept { caseSensitive_ = value; }

protected:
    // CREATE TABLE with each column's declaration ("[" name "] " type, " NOT
    // NULL" when required) and, with indexes, the primary key; then, with
    // indexes, one CREATE [UNIQUE] INDEX per other index. The table, column
    // and index names pass CheckSqlName before any statement runs.
    void DoCreateTable(const std::string& name, const TTableDef& def, bool withIndexes) override;
    // Columns from the columns rowset in ordinal order, indexes from the
    // indexes rowset with their fields in ordinal order.
    void DoReadTableDef(const std::string& name, TTableDef& def) override;
    // The column type text: GetTypeName, for String with "(" size ")".
    virtual std::string TypeDeclaration(TZeDbDataType type, int32_t size);

    TAdoDb& Db() const;

private:
    void ReadColumns(const std::string& name, const Variant& schema, const std::string& table,
                     TTableDef& def);
    void ReadIndexes(const std::string& name, const Variant& schema, const std::string& table,
                     TTableDef& def);

    bool caseSensitive_ = false;
};

class TAdoSQLCommand : public TZeDbSQLCommand {
public:
    explicit TAdoSQLCommand(TAdoDb* connection) : TZeDbSQLCommand(connection) {}

    // The ADO command made by DoPrepare; nil before.
    const std::shared_ptr<ado::TAdoCommand>& Command() const noexcept { return command_; }

protected:
    // PrepareCommand with the statement's text.
    void DoPrepare() override;
    // Sets the values (SetParameter), prepares the text again when a value
    // asked for it, runs the command; a cursor only for an open recordset.
    // Rows affected are -1 when the provider does not know them.
    ComPtr<IZeDbCursor> DoExecute(std::span<const Variant> values, int32_t& rowsAffected) override;
    // A new cursor of the driver's cursor class.
    virtual ComPtr<TAdoCursor> CreateCursor();
    // Sets parameter index to value; a descendant sets prepareAgain when the
    // statement must be prepared anew for it.
    virtual void SetParameter(int32_t index, const Variant& value, bool& prepareAgain);

    // A new ADO command on the database's connection for text, with one
    // parameter per declared type (nullable; long for Memo and Binary, signed
    // for the number types). Descendants that rewrite the text call this.
    void PrepareCommand(const std::string& text);

    TAdoDb& Db() const;

private:
    std::shared_ptr<ado::TAdoCommand> command_;
};

class TAdoCursor : public TZeDbCursor {
public:
    explicit TAdoCursor(TAdoDb* connection) : TZeDbCursor(connection) {}

    void SetRecordset(std::shared_ptr<ado::TAdoRecordset> recordset) { recordset_ = std::move(recordset); }
    const std::shared_ptr<ado::TAdoRecordset>& Recordset() const noexcept { return recordset_; }

protected:
    // A long field (adFldLong) with a non-zero ActualSize is not Null without
    // its value being read; otherwise the value is tested.
    bool DoIsNull(int32_t column) override;
    bool DoGetBoolean(int32_t column) override;
    int32_t DoGetInteger(int32_t column) override;
    int64_t DoGetInt64(int32_t column) override;
    double DoGetFloat(int32_t column) override;
    Currency DoGetCurrency(int32_t column) override;
    TDateTime DoGetDateTime(int32_t column) override;
    std::string DoGetString(int32_t column) override;
    // Null or a one-dimensional byte array; anything else fails the
    // assertion "GetBlob return value of unknown type".
    Variant DoGetBytes(int32_t column) override;
    Variant DoGetVariant(int32_t column) override;
    int32_t DoGetFieldCount() override;
    // Without regard to case.
    int32_t DoIndexOfField(const std::string& name) override;
    std::string DoGetFieldName(int32_t column) override;
    // MapProviderType of the field's type, long flag, precision and scale.
    TZeDbDataType DoGetFieldType(int32_t column) override;
    // The field's ActualSize.
    int32_t DoGetDataSize(int32_t column) override;
    // At the end with no recordset or a closed one.
    bool DoGetEof() override;
    void DoNext() override;
    // Drops the recordset.
    void DoClose() override;

private:
    // The recordset (assertion "Recordset not initialized").
    ado::TAdoRecordset& Rows() const;
    const ado::TAdoField& Field(int32_t column) const;

    std::shared_ptr<ado::TAdoRecordset> recordset_;
};

} // namespace korvo
