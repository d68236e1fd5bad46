// A connection of the built KorvoServer that sends its requests itself, as
// any program that speaks the protocol may: attached to the fixture's
// database as one user, it sends attribute-data requests (free SQL, cached
// tables, rows by condition or key, distinct values, row changes) and server
// XML requests and reads their whole answers; RaisedText gives what a call
// raised; ExecOnDatabaseFile runs statements on the database file past the
// server; MakePricesLayer gives a database an attribute table that only its
// administrator changes.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "base/AutoUtils.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "db/StrMarshals.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "remote/DbClients.h"
#include "server/StoragesRig.h"
#include "support/KorvoServerFixture.h"

namespace korvo::test {

struct TRawDbSession {
    ComPtr<IKorvoClient> Client;
    TDbClient Db;

    void Attach(const TKorvoServerFixture& server, const std::string& userName) {
        Client = server.Connect();
        Db.Connect(Client, server.AttachDb(*Client, userName));
    }
    // The bytes of every chunk of the answer to an attribute-data request.
    std::vector<uint8_t> Sem(const TStrMarshal& request) {
        std::string bytes = "<SemDataServerBinaryRequest/><!--";
        bytes.append(request.GetBytes().begin(), request.GetBytes().end());
        bytes += "-->";
        const ComPtr<IResponseReader> answer =
            Db.Db->DbXmlRequest(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        std::vector<uint8_t> all;
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);)
            all.insert(all.end(), chunk.begin(), chunk.end());
        return all;
    }
    TExecSqlResult Sql(const std::string& text) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrExecSql);
        WriteExecSql(m, {text, {}, {}});
        TStrUnmarshal answer(Sem(m), MarshalAnsiStrings);
        return ReadExecSqlResult(answer);
    }
    // The first value of the statement's first row as text; "<none>" without rows.
    std::string Scalar(const std::string& text) {
        const TExecSqlResult result = Sql(text);
        return result.Rows.empty() ? "<none>" : VarToStrSafe(result.Rows.at(0).at(0));
    }
    // The bytes of the table's stream (request 13).
    size_t TableData(const std::string& table) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrGetTableData);
        m.WriteString(table);
        return Sem(m).size();
    }
    // The rows of request 5: the fields of table's rows that meet condition.
    TVariantTable Rows(const std::string& table, const TStringDynArray& fields, const std::string& condition = {}) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrSelectTableRows);
        m.WriteString(table);
        m.WriteStringArray(fields);
        m.WriteString(condition);
        WriteVariantDynArray(m, {});
        m.WriteInteger(0);
        TStrUnmarshal answer(Sem(m), MarshalAnsiStrings);
        return ReadVariantTable(answer);
    }
    // The rows of request 4: the fields of table's rows whose key field holds one of keys.
    TVariantTable RowsByKeys(const std::string& table, const TStringDynArray& fields, const std::string& keyField,
                             const TVariantDynArray& keys) {
        TDbTableSelect select;
        select.Init(table, fields, DbTableSelectCached, {keyField}, keys);
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrSelectByKeys);
        WriteDbTableSelects(m, {select});
        TStrUnmarshal answer(Sem(m), MarshalAnsiStrings);
        return ReadVariantTables(answer).at(0);
    }
    // The distinct values of the field (request 6).
    TVariantDynArray Distinct(const std::string& table, const std::string& field) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrSelectDistinct);
        m.WriteString(table);
        m.WriteString(field);
        m.WriteInteger(0);
        TStrUnmarshal answer(Sem(m), MarshalAnsiStrings);
        return ReadVariantDynArray(answer);
    }
    void ApplyChange(const TDbTableChange& change) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrApplyTableChanges);
        WriteDbTableChanges(m, {change});
        m.WriteInt64(0);
        Sem(m);
    }
    // The text of the answer to a server XML request.
    std::string ServerXml(const std::string& xml) {
        const ComPtr<IResponseReader> answer = Client->CreateKorvoServer()->ServerXmlRequest(
            std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
        std::string text;
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);)
            text.append(chunk.begin(), chunk.end());
        return text;
    }
};

// The message of what the call raised; "" when it raised nothing.
inline std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// The objects MakePricesLayer writes.
inline constexpr const char* kPricesArea = "000100000801";
inline constexpr const char* kPricesMap = "000100000803";
inline constexpr const char* kPricesLayer = "000100000804";
inline constexpr const char* kPricesTable = "000100000805";

// Through an administrator's session: an area, a vector map, its layer
// "Roads" and the layer's attribute table "Prices" (PRICES, with the row
// ID 'a', V 5), which no other user may change until granted.
inline void MakePricesLayer(TRawDbSession& admin) {
    const ComPtr<IKorvoServerDb> db = admin.Db.Db;
    db->GetStorage("Areas")->AppendData(
        kPricesArea, TStorageRecordBytes().Text("Area", 65).Zeros(32).Int32(0).Double(0).Vector());
    db->GetStorage("Maps")->AppendData(
        kPricesMap,
        TStorageRecordBytes().Id(kPricesArea).Text("Map", 65).Int16(3).Double(0).Double(1e9).Vector());
    db->GetStorage("Layers")->AppendData(
        kPricesLayer,
        TStorageRecordBytes().Id(kPricesMap).Text("Roads", 129).Double(0).Double(1e9).Id("").Vector());
    db->GetStorage("SemTables")
        ->AppendData(kPricesTable, TStorageRecordBytes()
                                       .Id(kPricesLayer)
                                       .Text("Prices", 65)
                                       .Text("PRICES", 65)
                                       .Byte(0)
                                       .Blob("")
                                       .Vector());
    admin.Sql("CREATE TABLE PRICES (ID VARCHAR(12), V INTEGER)");
    admin.Sql("INSERT INTO PRICES VALUES ('a', 5)");
}

// Runs statements on the database file itself, past the server: what the
// file's owner may have left in it.
inline void ExecOnDatabaseFile(const std::filesystem::path& file,
                               std::initializer_list<std::string> statements) {
    const ComPtr<IZeDb> db = CreateSQLiteZeDB();
    db->Open(R"(<driver name="SQLite"><param name="file">)" + file.string() + "</param></driver>");
    for (const std::string& sql : statements)
        db->ExecSQL(sql, false);
    db->Close();
}

} // namespace korvo::test
