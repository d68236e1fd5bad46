// The stream form of memory tables against bytes put together by hand from
// the layout: what a table writes, what a reader accepts, and the hostile
// streams a reader refuses before it reads outside the data or allocates
// what the data does not back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/AutoUtils.h"
#include "db/MemTables.h"
#include "platform/Exceptions.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexString;
using test::MessageOf;
using test::ToHex;

// The stream form built item by item.
struct StreamBytes {
    std::string Data;

    StreamBytes& Hex(std::string_view hex) {
        Data += HexString(hex);
        return *this;
    }
    // A compact length.
    StreamBytes& Length(uint32_t count) {
        if (count < 255) {
            Data += char(count);
        } else {
            Data += char(255);
            for (int i = 0; i < 4; ++i) Data += char(count >> (8 * i));
        }
        return *this;
    }
    // A single-byte text: its length and its bytes as given.
    StreamBytes& Text(std::string_view bytes) {
        Length(uint32_t(bytes.size()));
        Data += bytes;
        return *this;
    }
    // The table record up to the null-flag column count.
    StreamBytes& Table(std::string_view name, uint32_t pages, uint32_t capacity, uint32_t rows) {
        return Text(name).Length(pages).Length(capacity).Length(rows);
    }
    // The three texts that open a column record.
    StreamBytes& Column(std::string_view className, std::string_view name, std::string_view type) {
        return Text(className).Text(name).Text(type);
    }
    StreamBytes& FlagColumn() { return Column("TByteMemField", "", "Integer"); }
};

std::string SavedBytes(IMemTable& table) {
    TMemoryStream stream;
    table.SaveToStream(AnsiStringEncoding(), stream);
    return std::string(stream.View());
}

ComPtr<IMemTable> Loaded(const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    const ComPtr<IMemTable> table = CreateMemTable();
    table->LoadFromStream(AnsiStringEncoding(), stream);
    return table;
}

// The message of what loading the bytes raises.
std::string LoadError(const std::string& bytes) {
    return MessageOf<Exception>([&] { Loaded(bytes); });
}

TEST(MemTableStream, EmptyTableIsNameOnePageCapacity16AndNoColumns) {
    const ComPtr<IMemTable> table = CreateMemTable();
    table->SetName("T");
    EXPECT_EQ(ToHex(SavedBytes(*table)), "01 54 01 10 00 00 00");

    const ComPtr<IMemTable> loaded = Loaded(HexString("01 54 01 10 00 00 00"));
    EXPECT_EQ(loaded->GetName(), "T");
    EXPECT_EQ(loaded->GetFieldCount(), 0);
    EXPECT_EQ(loaded->GetRowCount(), 0);
}

TEST(MemTableStream, ThreeLongintRowsWriteOneFlagColumnAndTwelveValueBytes) {
    const ComPtr<IMemTable> table = CreateMemTable();
    table->SetName("T");
    table->AddField("N", TSemFieldType::FindByName("Integer"));
    table->AppendRow({0}, {Variant(1)});
    table->AppendRow({0}, {Variant(5)});
    table->AppendRow({0}, {Variant(-2)});
    table->SetNull(0, 1); // the value stays stored and is written as it is

    const std::string expected = StreamBytes()
                                     .Table("T", 1, 16, 3)
                                     .Length(1)
                                     .FlagColumn()
                                     .Hex("01 00 01")
                                     .Length(1)
                                     .Column("TLongintMemField", "N", "Integer")
                                     .Hex("01 00 00 00 05 00 00 00 FE FF FF FF")
                                     .Data;
    EXPECT_EQ(ToHex(SavedBytes(*table)), ToHex(expected));

    const ComPtr<IMemTable> loaded = Loaded(expected);
    EXPECT_EQ(loaded->GetRowCount(), 3);
    EXPECT_EQ(loaded->GetFieldName(0), "N");
    EXPECT_EQ(loaded->GetValue(0, 0).AsInteger(), 1);
    EXPECT_TRUE(loaded->IsNull(0, 1));
    EXPECT_EQ(loaded->GetValue(0, 2).AsInteger(), -2);
    EXPECT_EQ(SavedBytes(*loaded), expected);
}

TEST(MemTableStream, A65536RowTableWritesAFullPageAndAnEmptyOne) {
    const ComPtr<IMemTable> table = CreateMemTable();
    table->SetName("T");
    table->AddField("N", TSemFieldType::FindByName("Integer"));
    table->SetRowCount(65536);
    table->SetInteger(0, 65535, 0x01020304);

    std::string flags(65536, '\0');
    flags[65535] = 1;
    std::string values(65536 * 4, '\0');
    values.replace(65535 * 4, 4, HexString("04 03 02 01"));
    const std::string expected = StreamBytes()
                                     .Table("T", 2, 16, 0)
                                     .Length(1)
                                     .FlagColumn()
                                     .Hex(ToHex(flags))
                                     .Length(1)
                                     .Column("TLongintMemField", "N", "Integer")
                                     .Hex(ToHex(values))
                                     .Data;
    EXPECT_TRUE(SavedBytes(*table) == expected);

    const ComPtr<IMemTable> loaded = Loaded(expected);
    EXPECT_EQ(loaded->GetRowCount(), 65536);
    EXPECT_EQ(loaded->GetValue(0, 65535).AsInteger(), 0x01020304);
    EXPECT_TRUE(loaded->IsNull(0, 0));
    EXPECT_EQ(loaded->AppendRow({0}, {Variant(9)}), 65536);
}

// One column of two rows in each class's page form.
struct PageFormCase {
    const char* Type;
    const char* ClassName;
    Variant First, Second; // Null: the row has no value
    const char* Flags;
    const char* HeaderAndPage;
    bool Creatable; // AddField makes this class for the type
};

Variant ByteArray(std::initializer_list<uint8_t> bytes) { return Variant::CreateByteArray(TBytes(bytes)); }

TEST(MemTableStream, EveryColumnClassWritesAndReadsItsPageForm) {
    const PageFormCase cases[] = {
        {"Boolean", "TBooleanMemField", Variant(true), Variant(false), "01 01", "01 00", true},
        {"Integer", "TLongintMemField", Variant(1), Variant(-2), "01 01", "01 00 00 00 FE FF FF FF", true},
        {"Int64", "TInt64MemField", Variant(int64_t(1) << 40), Variant(int64_t(-1)), "01 01",
         "00 00 00 00 00 01 00 00 FF FF FF FF FF FF FF FF", true},
        {"Float", "TDoubleMemField", Variant(1.5), Variant::Null(), "01 00", "00 00 00 00 00 00 F8 3F 00 00 00 00 00 00 00 00", true},
        {"DateTime", "TDateTimeMemField", Variant::FromDate(2.25), Variant::Null(), "01 00",
         "00 00 00 00 00 00 02 40 00 00 00 00 00 00 00 00", true},
        {"Currency", "TCurrencyMemField", Variant(Currency::FromRaw(15000)), Variant::Null(), "01 00",
         "98 3A 00 00 00 00 00 00 00 00 00 00 00 00 00 00", true},
        // The pool (1 block of 3 bytes: the text "ab"), then the handles.
        {"String", "TStringWithCharPoolMemField", Variant("ab"), Variant::Null(), "01 00",
         "01 03 02 61 62 00 00 01 00 00 00 00 00", true},
        {"Binary", "TBinaryMemField", ByteArray({0xAA, 0xBB}), Variant::Null(), "01 00", "02 AA BB 00", true},
        {"Integer", "TByteMemField", Variant(7), Variant(255), "01 01", "07 FF", false},
        {"String", "TStringMemField", Variant("x"), Variant(""), "01 01", "01 78 00", false},
    };
    for (const PageFormCase& c : cases) {
        SCOPED_TRACE(c.ClassName);
        const std::string expected = StreamBytes()
                                         .Table("T", 1, 16, 2)
                                         .Length(1)
                                         .FlagColumn()
                                         .Hex(c.Flags)
                                         .Length(1)
                                         .Column(c.ClassName, "F", c.Type)
                                         .Hex(c.HeaderAndPage)
                                         .Data;
        if (c.Creatable) {
            const ComPtr<IMemTable> table = CreateMemTable();
            table->SetName("T");
            table->AddField("F", TSemFieldType::FindByName(c.Type));
            table->AppendRow({0}, {c.First});
            table->AppendRow({0}, {c.Second});
            EXPECT_EQ(ToHex(SavedBytes(*table)), ToHex(expected));
        }
        const ComPtr<IMemTable> loaded = Loaded(expected);
        EXPECT_EQ(loaded->GetObject()->GetField(0)->ClassName(), c.ClassName);
        EXPECT_EQ(loaded->GetFieldType(0)->Name, c.Type);
        EXPECT_TRUE(VariantsEqual(loaded->GetValue(0, 0), c.First));
        EXPECT_TRUE(VariantsEqual(loaded->GetValue(0, 1), c.Second));
        EXPECT_EQ(ToHex(SavedBytes(*loaded)), ToHex(expected));
    }
}

TEST(MemTableStream, PooledTextsComeBackWithTheSameHandlesAndPool) {
    const ComPtr<IMemTable> table = CreateMemTable();
    table->SetName("Таблица");
    table->AddField("Имя", TSemFieldType::FindByName("String"));
    table->AddField("N", TSemFieldType::FindByName("Integer"));
    table->SetRowCount(40);
    for (int32_t row = 0; row < 40; row += 2) table->SetString(0, row, "Привет " + std::to_string(row));
    table->SetString(0, 4, "again"); // the first text of row 4 stays in the pool
    table->SetInteger(1, 39, 39);

    const ComPtr<IMemTable> loaded = Loaded(SavedBytes(*table));
    EXPECT_EQ(loaded->GetName(), "Таблица");
    ASSERT_EQ(loaded->GetRowCount(), 40);
    // The used bytes of every block of the pool.
    const auto pool = [](IMemTable& t) {
        const TByteAllocator& p = static_cast<TStringWithCharPoolMemField*>(t.GetObject()->GetField(0))->Pool();
        std::vector<std::string> blocks;
        for (int32_t i = 0; i < p.GetBlockCount(); ++i)
            blocks.emplace_back(reinterpret_cast<const char*>(p.Blocks()[size_t(i)].data()),
                                size_t(p.GetBlockSize(i)));
        return blocks;
    };
    ASSERT_EQ(pool(*table).size(), 1u);
    EXPECT_EQ(pool(*loaded), pool(*table));
    for (int32_t row = 0; row < 40; ++row) {
        uint32_t before, after;
        std::memcpy(&before, table->GetObject()->GetField(0)->Item(row), 4);
        std::memcpy(&after, loaded->GetObject()->GetField(0)->Item(row), 4);
        EXPECT_EQ(after, before) << row;
        EXPECT_TRUE(VariantsEqual(loaded->GetValue(0, row), table->GetValue(0, row))) << row;
    }
    EXPECT_EQ(loaded->GetValue(0, 4).AsString(), "again");
    EXPECT_EQ(loaded->GetValue(1, 39).AsInteger(), 39);
    // A loaded table has no indexes; one is built on demand over the loaded rows.
    EXPECT_EQ(loaded->GetIndex({"Имя"})->GetRows({Variant("Привет 2")}), TIntegerDynArray{2});
    // The pool keeps growing after a load.
    loaded->SetString(0, 1, "new");
    EXPECT_EQ(loaded->GetValue(0, 1).AsString(), "new");
    EXPECT_EQ(loaded->GetValue(0, 2).AsString(), "Привет 2");
}

TEST(MemTableStream, LoadingReplacesColumnsAndIndexes) {
    const ComPtr<IMemTable> table = CreateMemTable();
    table->AddField("Old", TSemFieldType::FindByName("Integer"));
    table->AppendRow({0}, {Variant(1)});
    ASSERT_TRUE(table->GetIndex({"Old"}));
    TMemoryStream stream;
    stream.WriteBuffer(HexString("01 54 01 10 00 00 00"));
    stream.SetPosition(0);
    table->LoadFromStream(AnsiStringEncoding(), stream);
    EXPECT_EQ(table->GetFieldCount(), 0);
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(table->GetObject()->GetNullFlagColumnCount(), 0);
}

// Keeps the chunks written to it and hands them back as an answer's packets.
class TMemTableLoopbackAnswer final : public TInterfacedObject, public IResponseWriter, public IResponseReader {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool IsCancelled() override { return false; }
    void Write(std::span<const uint8_t> data) override { Chunks.emplace_back(data.begin(), data.end()); }
    bool ReadResponse(std::vector<uint8_t>& data) override {
        if (next_ == Chunks.size()) return false;
        data = Chunks[next_++];
        return true;
    }
    void Cancel() override {}

    std::vector<std::vector<uint8_t>> Chunks;

private:
    ~TMemTableLoopbackAnswer() override = default;
    size_t next_ = 0;
};

TEST(MemTableStream, AnAnswerCarriesTheStreamFormInChunksOfAMillionBytes) {
    const ComPtr<IMemTable> table = CreateMemTable();
    table->SetName("T");
    table->AddField("N", TSemFieldType::FindByName("Int64"));
    table->AddField("S", TSemFieldType::FindByName("String"));
    table->SetRowCount(150000);
    for (int32_t row = 0; row < 150000; row += 3) {
        table->SetValue(0, row, Variant(int64_t(row) << 20));
        table->SetString(1, row, "текст " + std::to_string(row));
    }
    const std::string bytes = SavedBytes(*table);
    ASSERT_GT(bytes.size(), 2000000u);

    const ComPtr<TMemTableLoopbackAnswer> answer(new TMemTableLoopbackAnswer);
    table->SaveToResponse(AnsiStringEncoding(), ComPtr<IResponseWriter>(answer.Get()));
    // Full chunks, and the rest sent when the writer stream was freed.
    ASSERT_EQ(answer->Chunks.size(), bytes.size() / 1000000 + 1);
    std::string sent;
    for (const auto& chunk : answer->Chunks) {
        if (&chunk != &answer->Chunks.back()) {
            EXPECT_EQ(chunk.size(), 1000000u);
        }
        sent.append(chunk.begin(), chunk.end());
    }
    EXPECT_TRUE(sent == bytes);

    const ComPtr<IMemTable> loaded = CreateMemTable();
    loaded->LoadFromResponse(AnsiStringEncoding(), ComPtr<IResponseReader>(answer.Get()));
    EXPECT_EQ(loaded->GetRowCount(), 150000);
    EXPECT_EQ(loaded->GetValue(1, 149997).AsString(), "текст 149997");
    EXPECT_TRUE(SavedBytes(*loaded) == bytes);
}

// A pooled-text column over one row whose pool and handle are given.
std::string PooledTextTable(std::string_view pool, std::string_view handle) {
    return StreamBytes()
        .Table("T", 1, 16, 1)
        .Length(1)
        .FlagColumn()
        .Hex("01")
        .Length(1)
        .Column("TStringWithCharPoolMemField", "S", "String")
        .Hex(pool)
        .Hex(handle)
        .Data;
}

TEST(MemTableStream, HostileStreamsFailCleanly) {
    const std::string bad = "Некорректные данные таблицы в памяти: ";
    const std::string intColumn = StreamBytes().Column("TLongintMemField", "N", "Integer").Data;
    const struct {
        const char* What;
        std::string Bytes;
        std::string Message;
    } cases[] = {
        {"capacity 17", StreamBytes().Table("T", 1, 17, 0).Hex("00 00").Data, bad + "ёмкость последней страницы 17"},
        {"capacity 0", StreamBytes().Table("T", 1, 0, 0).Hex("00 00").Data, bad + "ёмкость последней страницы 0"},
        {"rows above capacity", StreamBytes().Table("T", 1, 16, 17).Hex("00 00").Data,
         bad + "строк на последней странице 17 при ёмкости 16"},
        {"capacity 65535", StreamBytes().Table("T", 1, 65535, 0).Data, bad + "ёмкость последней страницы 65535"},
        {"a full last page", StreamBytes().Table("T", 1, 65536, 65536).Data,
         bad + "строк на последней странице 65536 при ёмкости 65536"},
        {"no page", StreamBytes().Table("T", 0, 16, 0).Hex("00 00").Data, bad + "число страниц 0"},
        {"rows beyond 32 bits", StreamBytes().Table("T", 32769, 16, 0).Hex("00 00").Data,
         bad + "число страниц 32769"},
        {"flags for no field", StreamBytes().Table("T", 1, 16, 0).Length(1).FlagColumn().Length(0).Data,
         bad + "столбцов флагов 1 при 0 полях"},
        {"too many flag columns", StreamBytes().Table("T", 1, 16, 0).Length(4097).Data, bad + "столбцов флагов 4097"},
        {"more columns than bytes", StreamBytes().Table("T", 1, 16, 0).Length(10).FlagColumn().Data,
         "Invalid column count 10 in stream (23 bytes left)"},
        {"no flags for a field", StreamBytes().Table("T", 1, 16, 0).Length(0).Length(1).Data + intColumn,
         bad + "столбцов флагов 0 при 1 полях"},
        {"a text column for flags",
         StreamBytes().Table("T", 1, 16, 1).Length(1).Column("TStringMemField", "", "String").Hex("01 41").Data,
         bad + "столбец флагов класса \"TStringMemField\""},
        {"unknown class", StreamBytes().Table("T", 1, 16, 0).Length(1).Column("TFooMemField", "", "Integer").Data,
         "Внутренняя ошибка: невозможно определить класс поля по имени \"TFooMemField\"."},
        {"unknown type", StreamBytes().Table("T", 1, 16, 0).Length(1).Column("TByteMemField", "", "Integer2").Data,
         "Невозможно определить тип поля по имени=Integer2."},
        {"handle at the end of its block", PooledTextTable("01 03 02 61 62", "03 00 01 00"),
         bad + "ссылка на текст 65539 вне пула поля \"S\""},
        {"handle of a missing block", PooledTextTable("01 03 02 61 62", "00 00 02 00"),
         bad + "ссылка на текст 131072 вне пула поля \"S\""},
        {"handle without a block", PooledTextTable("01 03 02 61 62", "01 00 00 00"),
         bad + "ссылка на текст 1 вне пула поля \"S\""},
        {"text running past its block", PooledTextTable("01 03 05 61 62", "00 00 01 00"),
         bad + "ссылка на текст 65536 вне пула поля \"S\""},
        {"long length cut by its block", PooledTextTable("01 03 FF 01 00", "00 00 01 00"),
         bad + "ссылка на текст 65536 вне пула поля \"S\""},
        {"pool block of 2^31-1 bytes", PooledTextTable("01 FF FF FF FF 7F 02 61 62", "00 00 01 00"),
         "Invalid block size 2147483647 in stream (7 bytes left)"},
        // Many pages announced, a few bytes given: the first page fails.
        {"pages without data", StreamBytes().Table("T", 30000, 16, 0).Length(1).FlagColumn().Hex("00 00").Data,
         "Stream read error"},
        {"data ending early", StreamBytes().Table("T", 1, 16, 3).Length(1).FlagColumn().Hex("01 01 01 01").Data +
                                  intColumn + HexString("01 00 00 00 02 00"),
         "Stream read error"},
        {"a text ending early", StreamBytes().Table("T", 1, 16, 1).Length(1).FlagColumn().Hex("01 01").Data +
                                    StreamBytes().Column("TStringMemField", "S", "String").Hex("05 61").Data,
         "Invalid text length 5 in stream (1 bytes left)"},
        {"the name ending early", HexString("05 54"), "Invalid text length 5 in stream (1 bytes left)"},
        {"the record ending early", HexString("01 54 01 10"), "Stream read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(LoadError(c.Bytes), c.Message);
    }
}

TEST(MemTableStream, AnAnswerOfUnknownLengthIsCheckedAgainstTheBound) {
    const auto loadAnswer = [](const std::string& bytes) {
        const ComPtr<TMemTableLoopbackAnswer> answer(new TMemTableLoopbackAnswer);
        answer->Chunks.emplace_back(bytes.begin(), bytes.end());
        return MessageOf<Exception>([&] {
            CreateMemTable()->LoadFromResponse(AnsiStringEncoding(), ComPtr<IResponseReader>(answer.Get()));
        });
    };
    EXPECT_EQ(loadAnswer(PooledTextTable("01 FF FF FF FF 7F 02 61 62", "00 00 01 00")),
              "Invalid block size 2147483647 in stream (at most 268435456 bytes)");
    EXPECT_EQ(loadAnswer(StreamBytes().Table("T", 30000, 16, 0).Length(1).FlagColumn().Hex("00 00").Data),
              "Stream read error");
}

TEST(MemTableStream, AFailedLoadKeepsTheColumnsItCompleted) {
    // The flag column completes; the value column's data ends early.
    const std::string bytes = StreamBytes().Table("T", 1, 16, 1).Length(1).FlagColumn().Hex("01 01").Data +
                              StreamBytes().Column("TLongintMemField", "N", "Integer").Hex("01 00").Data;
    const ComPtr<IMemTable> table = CreateMemTable();
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    EXPECT_THROW(table->LoadFromStream(AnsiStringEncoding(), stream), EReadError);
    EXPECT_EQ(table->GetRowCount(), 1);
    EXPECT_EQ(table->GetObject()->GetNullFlagColumnCount(), 1);
    EXPECT_EQ(table->GetFieldCount(), 0);
    EXPECT_EQ(table->AppendRow({}, {}), 1);
}

} // namespace
} // namespace korvo
