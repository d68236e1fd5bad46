// The stream form of a memory table, in which the attribute-data server hands
// a whole table to its client:
//   table:  name (text), page count P, last-page capacity, rows on the last
//           page R (compact lengths), the null-flag column count and records,
//           the value column count and records (in field order);
//   column: class name, column name and field type name (texts), the
//           class's header, then for each page the first 65536 (R on the last
//           page) values in the class's page form.
// Texts are a compact length and the characters in the given encoding.
//
// Loading validates before it allocates: the page layout, the column counts
// and every count and handle read; pages are allocated one at a time as they
// are read, so that memory follows the bytes that arrive. The last page gets
// the capacity its rows need. A load that fails keeps the columns completed
// before the failure, which always fit the table's layout.
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "base/ZeSysUtilsStreams.h"
#include "db/MemTables.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

static_assert(std::endian::native == std::endian::little, "pages are written as raw little-endian items");

namespace {

// Bounds of what a loaded table may declare.
constexpr int32_t MemStreamMaxFields = 32767;
constexpr int32_t MemStreamMaxFlagColumns = (MemStreamMaxFields + 7) / 8;
// The least bytes of one column record: three empty texts.
constexpr int64_t MemStreamMinColumnBytes = 3;

[[noreturn]] void RaiseBadMemTableData(const std::string& detail) {
    throw EReadError("Некорректные данные таблицы в памяти: " + detail);
}

using TMemStreamColumnFactory = ComPtr<TMemField> (*)(TMemTable*, const TSemFieldType*, const std::string&);

template <class TColumn>
ComPtr<TMemField> MakeMemStreamColumn(TMemTable* table, const TSemFieldType* fieldType, const std::string& name) {
    return ComPtr<TMemField>(new TColumn(table, fieldType, name));
}

struct TMemStreamColumnClass {
    std::string_view Name;
    TMemStreamColumnFactory Make;
};

// The column classes a stream may name, compared exactly.
constexpr std::array<TMemStreamColumnClass, 10> MemStreamColumnClasses{{
    {"TStringMemField", MakeMemStreamColumn<TStringMemField>},
    {"TStringWithCharPoolMemField", MakeMemStreamColumn<TStringWithCharPoolMemField>},
    {"TByteMemField", MakeMemStreamColumn<TByteMemField>},
    {"TLongintMemField", MakeMemStreamColumn<TLongintMemField>},
    {"TInt64MemField", MakeMemStreamColumn<TInt64MemField>},
    {"TDoubleMemField", MakeMemStreamColumn<TDoubleMemField>},
    {"TDateTimeMemField", MakeMemStreamColumn<TDateTimeMemField>},
    {"TCurrencyMemField", MakeMemStreamColumn<TCurrencyMemField>},
    {"TBooleanMemField", MakeMemStreamColumn<TBooleanMemField>},
    {"TBinaryMemField", MakeMemStreamColumn<TBinaryMemField>},
}};

TMemStreamColumnFactory MemStreamColumnFactory(const std::string& className) {
    for (const TMemStreamColumnClass& cls : MemStreamColumnClasses)
        if (cls.Name == className) return cls.Make;
    throw EZeDbException(
        Format("Внутренняя ошибка: невозможно определить класс поля по имени \"%s\".", {className}));
}

bool IsMemPageCapacity(int32_t capacity) {
    return capacity >= 16 && capacity <= MemPageRows && std::has_single_bit(uint32_t(capacity));
}

// A column count, checked against its bound (named by what) and the bytes left.
int32_t ReadMemStreamColumnCount(TStream& stream, int32_t bound, const char* what) {
    const int32_t count = ReadCompactLength(stream);
    if (count > bound) RaiseBadMemTableData(Format("%s %d", {what, count}));
    CheckStreamCount(stream, count, MemStreamMinColumnBytes, "column count");
    return count;
}

// True for handle 0, or a handle whose compact length and characters lie
// inside one block of the pool.
bool PooledTextInBounds(const TByteAllocator& pool, uint32_t handle) {
    if (handle == 0) return true;
    const uint32_t blockNumber = handle >> 16;
    if (blockNumber == 0 || blockNumber > uint32_t(pool.GetBlockCount())) return false;
    const int64_t size = pool.GetBlockSize(int32_t(blockNumber - 1));
    const int64_t offset = handle & 0xFFFF;
    if (offset >= size) return false;
    const uint8_t* position = pool.Blocks()[blockNumber - 1].data() + offset;
    const int64_t prefix = *position == 255 ? 5 : 1;
    if (offset + prefix > size) return false;
    const int32_t count = ReadCompactLength(position);
    return count >= 0 && offset + prefix + count <= size;
}

// Counts what is written to it and keeps nothing; past its bound it stops
// the writer.
class TMemStreamCounter final : public TStream {
public:
    struct TPassed {};

    explicit TMemStreamCounter(int64_t bound) : bound_(bound) {}

    int64_t Read(void*, int64_t) override { throw EStreamError("write-only"); }
    int64_t Write(const void*, int64_t count) override {
        written_ += count;
        if (written_ > bound_) throw TPassed{};
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset == 0 && origin != TSeekOrigin::soBeginning) return written_;
        throw EStreamError("no seek");
    }
    int64_t Written() const noexcept { return written_; }

private:
    int64_t bound_;
    int64_t written_ = 0;
};

} // namespace

// ---- columns

void TMemField::WriteHeader(const TStringEncoding&, TStream&) const {}
void TMemField::ReadHeader(const TStringEncoding&, TStream&) {}

void TMemField::WritePage(const TStringEncoding&, const uint8_t* block, TStream& stream, int32_t count) const {
    if (count > 0) stream.WriteBuffer(block, int64_t(count) * itemSize_);
}

void TMemField::ReadPage(const TStringEncoding&, uint8_t* block, TStream& stream, int32_t count) {
    if (count > 0) stream.ReadBuffer(block, int64_t(count) * itemSize_);
}

void TStringMemField::WritePage(const TStringEncoding& encoding, const uint8_t* block, TStream& stream,
                                int32_t count) const {
    for (int32_t i = 0; i < count; ++i)
        encoding.WriteToStream(GetAsString(block + size_t(i) * size_t(GetItemSize())), stream);
}

void TStringMemField::ReadPage(const TStringEncoding& encoding, uint8_t* block, TStream& stream, int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        encoding.ReadFromStream(stream, text);
        SetAsString(block + size_t(i) * size_t(GetItemSize()), text);
    }
}

void TStringWithCharPoolMemField::WriteHeader(const TStringEncoding&, TStream& stream) const {
    pool_.SaveToStream(stream);
}

void TStringWithCharPoolMemField::ReadHeader(const TStringEncoding&, TStream& stream) { pool_.LoadFromStream(stream); }

void TStringWithCharPoolMemField::ReadPage(const TStringEncoding& encoding, uint8_t* block, TStream& stream,
                                           int32_t count) {
    TMemField::ReadPage(encoding, block, stream, count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t handle;
        std::memcpy(&handle, block + size_t(i) * sizeof handle, sizeof handle);
        if (!PooledTextInBounds(pool_, handle))
            RaiseBadMemTableData(Format("ссылка на текст %u вне пула поля \"%s\"", {handle, GetName()}));
    }
}

void TBinaryMemField::WritePage(const TStringEncoding&, const uint8_t* block, TStream& stream, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) {
        const TBytes* bytes;
        std::memcpy(&bytes, block + size_t(i) * sizeof bytes, sizeof bytes);
        const size_t size = bytes ? bytes->size() : 0;
        if (size > size_t(std::numeric_limits<int32_t>::max()))
            throw EWriteError("Binary value too long to store in a stream");
        WriteCompactLength(stream, int32_t(size));
        if (size > 0) stream.WriteBuffer(bytes->data(), int64_t(size));
    }
}

void TBinaryMemField::ReadPage(const TStringEncoding&, uint8_t* block, TStream& stream, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t size = ReadCompactLength(stream);
        CheckStreamCount(stream, size, 1, "binary value length");
        if (size == 0) continue; // the zeroed item is the empty value
        auto bytes = std::make_unique<TBytes>();
        StreamAppendBytes(stream, *bytes, size);
        TBytes* owned = bytes.release();
        std::memcpy(block + size_t(i) * sizeof owned, &owned, sizeof owned);
    }
}

// ---- tables

void TMemTable::SaveToStream(const TStringEncoding& encoding, TStream& stream) {
    encoding.WriteToStream(name_, stream);
    WriteCompactLength(stream, pageCount_);
    WriteCompactLength(stream, lastCapacity_);
    WriteCompactLength(stream, lastRows_);
    const auto writeColumns = [&](const std::vector<ComPtr<TMemField>>& columns) {
        WriteCompactLength(stream, static_cast<int32_t>(columns.size()));
        for (const auto& column : columns) {
            encoding.WriteToStream(column->ClassName(), stream);
            encoding.WriteToStream(column->GetName(), stream);
            encoding.WriteToStream(column->GetFieldType()->Name, stream);
            column->WriteHeader(encoding, stream);
            for (int32_t page = 0; page < pageCount_; ++page)
                column->WritePage(encoding, column->Item(page << MemPageShift), stream,
                                  page < pageCount_ - 1 ? MemPageRows : lastRows_);
        }
    };
    writeColumns(nullFlags_);
    writeColumns(fields_);
}

ComPtr<TMemField> TMemTable::LoadColumn(const TStringEncoding& encoding, TStream& stream) {
    std::string className, name, typeName;
    encoding.ReadFromStream(stream, className);
    const TMemStreamColumnFactory make = MemStreamColumnFactory(className);
    encoding.ReadFromStream(stream, name);
    encoding.ReadFromStream(stream, typeName);
    const ComPtr<TMemField> column = make(this, TSemFieldType::FindByName(typeName), name);
    column->ReadHeader(encoding, stream);
    // One page at a time, each allocated just before its values are read.
    for (int32_t page = 0; page < pageCount_; ++page) {
        const bool last = page == pageCount_ - 1;
        column->AppendPage(last ? lastCapacity_ : MemPageRows);
        column->ReadPage(encoding, column->Item(page << MemPageShift), stream, last ? lastRows_ : MemPageRows);
    }
    return column;
}

void TMemTable::LoadFromStream(const TStringEncoding& encoding, TStream& stream) {
    indexes_.clear();
    fields_.clear();
    nullFlags_.clear();
    columns_.clear();

    std::string name;
    encoding.ReadFromStream(stream, name);
    const int32_t pageCount = ReadCompactLength(stream);
    const int32_t capacity = ReadCompactLength(stream);
    const int32_t rows = ReadCompactLength(stream);
    if (pageCount < 1) RaiseBadMemTableData(Format("число страниц %d", {pageCount}));
    if (!IsMemPageCapacity(capacity)) RaiseBadMemTableData(Format("ёмкость последней страницы %d", {capacity}));
    // A full last page would be one page more (see the layout in MemTables.h).
    if (rows > capacity || rows >= MemPageRows)
        RaiseBadMemTableData(Format("строк на последней странице %d при ёмкости %d", {rows, capacity}));
    if (int64_t(pageCount - 1) * MemPageRows + rows > std::numeric_limits<int32_t>::max())
        RaiseBadMemTableData(Format("число страниц %d", {pageCount}));
    name_ = name;
    pageCount_ = pageCount;
    lastCapacity_ = MemPageCapacityFor(rows);
    lastRows_ = rows;

    const int32_t flagCount = ReadMemStreamColumnCount(stream, MemStreamMaxFlagColumns, "столбцов флагов");
    for (int32_t i = 0; i < flagCount; ++i) {
        const ComPtr<TMemField> flags = LoadColumn(encoding, stream);
        // The flags are single bytes of a byte column.
        if (!dynamic_cast<TByteMemField*>(flags.Get()))
            RaiseBadMemTableData(Format("столбец флагов класса \"%s\"", {flags->ClassName()}));
        columns_.push_back(flags);
        nullFlags_.push_back(flags);
    }
    const int32_t fieldCount = ReadMemStreamColumnCount(stream, MemStreamMaxFields, "полей");
    if (flagCount != (fieldCount + 7) / 8)
        RaiseBadMemTableData(Format("столбцов флагов %d при %d полях", {flagCount, fieldCount}));
    for (int32_t i = 0; i < fieldCount; ++i) {
        const ComPtr<TMemField> column = LoadColumn(encoding, stream);
        columns_.push_back(column);
        fields_.push_back(column);
    }
    // All columns: the null-flag columns, then the value columns.
}

int64_t TMemTable::StreamSize(const TStringEncoding& encoding, int64_t bound) {
    TMemStreamCounter counter(bound);
    try {
        SaveToStream(encoding, counter);
    } catch (const TMemStreamCounter::TPassed&) {
    }
    return counter.Written();
}

void TMemTable::SaveToResponse(const TStringEncoding& encoding, const ComPtr<IResponseWriter>& writer) {
    TResponseWriterStream stream(writer, MemTableResponseChunk);
    SaveToStream(encoding, stream);
}

void TMemTable::LoadFromResponse(const TStringEncoding& encoding, const ComPtr<IResponseReader>& reader) {
    TResponseReaderStream stream(reader);
    LoadFromStream(encoding, stream);
}

} // namespace korvo
