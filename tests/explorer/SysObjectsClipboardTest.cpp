// The clipboard form of copied stored objects against bytes built by hand:
// strings, the value table (written, read, refused), the version header,
// the paste table's messages, the formats and the global identifier text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "explorer/SysObjectsClipboards.h"
#include "geometry/Geomet.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo {
namespace {

// Little-endian byte builder.
class TClipboardTestBytes {
public:
    // The value's memory is copied as the host holds it, so the bytes come out little-endian on a
    // little-endian machine. I16(284), for example, appends 1C 01.
    TClipboardTestBytes& I16(int16_t v) { return Raw(&v, 2); }
    TClipboardTestBytes& I32(int32_t v) { return Raw(&v, 4); }
    TClipboardTestBytes& F64(double v) { return Raw(&v, 8); }
    TClipboardTestBytes& B(uint8_t v) { return Raw(&v, 1); }
    // Takes text that is already in the single-byte encoding. The 4-byte prefix counts bytes and
    // no terminator follows, so a four-letter word takes 4 + 4 = 8 bytes.
    TClipboardTestBytes& Str1251(const std::string& bytes) {
        I32(static_cast<int32_t>(bytes.size()));
        return Raw(bytes.data(), bytes.size());
    }
    TClipboardTestBytes& Raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        Data.insert(Data.end(), b, b + n);
        return *this;
    }
    std::string View() const { return {Data.begin(), Data.end()}; }
    size_t Size() const { return Data.size(); }
    std::vector<uint8_t> Data;
};

// The rewind matters: after the write the position stands at the end, and a reader started there
// would find nothing.
void LoadBytes(TMemoryStream& stream, const std::string& bytes) {
    stream.Clear();
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
}

// A layer record (index 0, no values) followed by a style record (index 1)
// whose value list holds the integer 7 at position 0.
TClipboardTestBytes GoldenLayerWithStyle() {
    TClipboardTestBytes b;
    b.I16(284).B(6).Str1251("\xD1\xEB\xEE\xE9").F64(500).F64(5000); // "Слой"
    b.I32(1).B(8).Str1251("\xC7\xED\xE0\xEA");                      // "Знак", style data empty here
    b.I32(0);                                                          // no tables
    // Measured before the mark is appended, so the offset points at the mark and not behind it.
    // The bytes so far are 2 + 1 + 8 + 16 + 4 + 1 + 8 + 4 = 44.
    const int32_t offset = static_cast<int32_t>(b.Size());
    b.I32(0x0FFFFFFF);
    // root: 1 position, a list: 2 positions, nil, a list: 1 position, integer 7
    b.B(1).B(34).B(2).B(0).B(34).B(1).B(3).I32(7).B(32).B(32).B(32);
    // The 8-byte trailer lets a reader find the table from the end of the block. The whole block
    // is 44 + 4 + 14 + 8 = 70 bytes, and the damaged copies in BadValueTablesLeaveNoValues count
    // back from that end.
    b.I32(offset).I32(0x0FFFFFFF);
    return b;
}

TEST(StoredObjectsClipboardTest, WriterProducesGoldenBytesAndReaderTakesThem) {
    const TClipboardTestBytes golden = GoldenLayerWithStyle();
    TMemoryStream out;
    TSysObjectValueTable table;
    // The golden block spells the version as 284. When the constant is raised, the byte comparison
    // fails until the golden block and the version limits tested further down are raised with it.
    StreamWriteSmallInt(out, static_cast<int16_t>(Geomet::kCurrentStreamVersion));
    StreamWriteByte(out, 6);
    // A record without values still uses up an index. That is why the style gets 1 and why the
    // written list has nil at position 0.
    EXPECT_EQ(table.AddRecord(nullptr), 0);
    // The golden block has one byte per letter here, so the call must convert the text and store
    // the length of the converted form, 4.
    WriteSysObjectStr(out, "Слой");
    StreamWriteDouble(out, 500);
    StreamWriteDouble(out, 5000);
    StreamWriteInteger(out, 1);
    StreamWriteByte(out, 8);
    const ComPtr<TValueList> values(new TValueList);
    values->SetVariant(0, Variant(int32_t{7}));
    EXPECT_EQ(table.AddRecord(values.Get()), 1);
    WriteSysObjectStr(out, "Знак");
    StreamWriteInteger(out, 0);
    // Comes after the last record, because the trailer has to end the block and its offset is the
    // length of what was written before the table.
    table.Write(out);
    EXPECT_EQ(out.View(), golden.View());

    TMemoryStream in;
    LoadBytes(in, golden.View());
    TSysObjectValueTable read;
    ASSERT_TRUE(read.Read(in));
    // The table sits behind the records, yet Read leaves the position at the start. The version,
    // kind and name are then read from the front without another seek.
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(read.RecordValues(0), nullptr);
    ASSERT_NE(read.RecordValues(1), nullptr);
    EXPECT_EQ(read.RecordValues(1)->GetVariant(0).AsInteger(), 7);
    EXPECT_EQ(ReadSysObjectStreamVersion(in), 284);
    EXPECT_EQ(StreamReadByte(in), 6);
    EXPECT_EQ(ReadSysObjectStr(in), "Слой");
}

TEST(StoredObjectsClipboardTest, BadValueTablesLeaveNoValues) {
    const std::string good = GoldenLayerWithStyle().View();
    struct TCase {
        const char* Name;
        std::string Bytes;
    };
    std::string badTail = good;
    // The closing mark ends in 0F, so zeroing that byte spoils the mark and leaves the offset
    // intact.
    badTail[badTail.size() - 1] = 0;
    std::string badOffset = good;
    // The offset field starts 8 bytes before the end. The value 70 is the first position past the
    // block, whose last byte is at 69.
    const int32_t far = static_cast<int32_t>(good.size());
    std::memcpy(badOffset.data() + good.size() - 8, &far, 4);
    std::string negOffset = good;
    const int32_t neg = -1;
    std::memcpy(negOffset.data() + good.size() - 8, &neg, 4);
    std::string notMarked = good;
    // Offset 2 is inside the block but lands on the kind byte and the start of the name's length:
    // 06 04 00 00, which is not the mark.
    const int32_t two = 2;
    std::memcpy(notMarked.data() + good.size() - 8, &two, 4);
    std::string brokenList = good;
    // This is byte 61, right before the trailer. Both marks and the offset stay valid, so the
    // refusal has to come from parsing the list itself.
    brokenList[good.size() - 9] = 99; // the root's end code
    // Two marks and an offset alone need 12 bytes, so a block of 11 cannot hold a table.
    const TCase cases[] = {{"short", good.substr(0, 11)}, {"tail mark", badTail}, {"offset past end", badOffset},
                           {"negative offset", negOffset}, {"offset not at a mark", notMarked},
                           {"broken list", brokenList}};
    for (const TCase& c : cases) {
        TMemoryStream in;
        LoadBytes(in, c.Bytes);
        TSysObjectValueTable read;
        EXPECT_FALSE(read.Read(in)) << c.Name;
        // A refused table answers like a record without values, and the position is back at 0, so
        // the records in front of it can still be read.
        EXPECT_EQ(read.RecordValues(1), nullptr) << c.Name;
        EXPECT_EQ(in.Position(), 0) << c.Name;
    }
}

TEST(StoredObjectsClipboardTest, ShortOrNewerBlocksAreRefused) {
    const std::string refusal(kSysObjectPasteNoData);
    // True only for an Exception that carries the paste refusal text. A different message or a
    // read that succeeds gives false, so a case cannot pass on an unrelated error.
    auto refused = [&](const std::string& bytes, auto&& read) {
        TMemoryStream in;
        LoadBytes(in, bytes);
        try {
            read(in);
        } catch (const Exception& e) {
            return e.Message() == refusal;
        }
        return false;
    };
    EXPECT_TRUE(refused(std::string("\x01", 1), [](TStream& s) { ReadSysObjectStreamVersion(s); }));
    // 285 is one above the current version, the smallest number that counts as newer.
    EXPECT_TRUE(refused(TClipboardTestBytes().I16(285).View(), [](TStream& s) { ReadSysObjectStreamVersion(s); }));
    EXPECT_TRUE(refused(TClipboardTestBytes().I16(-3).View(), [](TStream& s) { ReadSysObjectStreamVersion(s); }));
    // The prefix promises 10 bytes and one follows, so the length has to be checked against what
    // the stream still holds.
    EXPECT_TRUE(refused(TClipboardTestBytes().I32(10).B('a').View(), [](TStream& s) { ReadSysObjectStr(s); }));
    EXPECT_TRUE(refused(TClipboardTestBytes().I32(-1).View(), [](TStream& s) { ReadSysObjectStr(s); }));
    // The explicit length 2 keeps the zero byte, at which a plain literal would end. Two bytes are
    // half of a length prefix.
    EXPECT_TRUE(refused(std::string("\x01\x00", 2), [](TStream& s) { ReadSysObjectStr(s); }));
    // An older version is accepted, so the check is an upper limit and not a test for equality.
    EXPECT_FALSE(refused(TClipboardTestBytes().I16(270).View(), [](TStream& s) { ReadSysObjectStreamVersion(s); }));
}

TEST(StoredObjectsClipboardTest, PasteTableMessages) {
    struct TCase {
        uint8_t Kind;
        TSysObjectPasteTarget Target;
        int32_t Right;
        const char* Missing;
        const char* Rights;
    };
    using T = TSysObjectPasteTarget;
    // A right is a bit whose meaning depends on the target: 64 covers projects in an area but
    // styles in a layer. The first row has no message for a missing target, so that check is
    // skipped for it.
    const TCase cases[] = {
        {1, T::Database, 4, nullptr, "У Вас нет прав создавать территории"},
        {2, T::Area, 64, "Для вставки проекта необходимо выделить территорию",
         "У Вас нет прав создавать проекты в текущей территории"},
        {4, T::Area, 16, "Для вставки растровой карты необходимо выделить территорию",
         "У Вас нет прав создавать растровые карты в текущей территории"},
        {5, T::Area, 32, "Для вставки векторной карты необходимо выделить территорию",
         "У Вас нет прав создавать векторные карты в текущей территории"},
        {6, T::VectMap, 32, "Для вставки слоя необходимо выделить векторную карту",
         "У Вас нет прав создавать слои в текущей векторной карте"},
        {7, T::Layer, 128, "Для вставки таблицы необходимо выделить слой",
         "У Вас нет прав создавать таблицы в текущем слое"},
        {8, T::Layer, 64, "Для вставки стиля необходимо выделить слой",
         "У Вас нет прав создавать стили в текущем слое"},
        {9, T::Style, 2, "Для вставки метода отображения необходимо выделить стиль",
         "У Вас нет прав изменять текущий стиль"},
    };
    for (const TCase& c : cases) {
        const TSysObjectPasteRule rule = SysObjectPasteRuleOf(c.Kind);
        // The cast makes a failure print the kind as a number, since a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(rule.Target, c.Target) << int(c.Kind);
        EXPECT_EQ(rule.Right, c.Right) << int(c.Kind);
        if (c.Missing != nullptr) {
            EXPECT_EQ(SysObjectMissingTargetMessage(rule), c.Missing);
        }
        EXPECT_EQ(SysObjectRightsMessage(rule), c.Rights);
    }
    // Kinds outside the table, including the gap at 3, give the target None instead of an error.
    for (const uint8_t kind : {0, 3, 10, 11, 255}) EXPECT_EQ(SysObjectPasteRuleOf(kind).Target, T::None) << int(kind);
}

TEST(StoredObjectsClipboardTest, FormatsAreRegisteredByName) {
    const TSysObjectClipboardFormats formats = RegisterSysObjectClipboardFormats();
    // Registered clipboard formats are numbered from 0xC000 up, which keeps them apart from the
    // predefined ones.
    EXPECT_GE(formats.Plain, 0xC000u);
    EXPECT_NE(formats.Plain, formats.WithSubObjects);
    EXPECT_EQ(GetClipboardFormatName(formats.Plain), "KORVO_SYSOBJECT");
    EXPECT_EQ(GetClipboardFormatName(formats.WithSubObjects), "CF_KORVO_SYSOBJECT_WITH_SUBOBJECTS");
    // Registering the same name again returns the same number, so callers may register repeatedly
    // and still agree on the format.
    EXPECT_EQ(RegisterSysObjectClipboardFormats().Plain, formats.Plain);
}

TEST(StoredObjectsClipboardTest, GlobalIdentifierInBothRadixModes) {
    EXPECT_EQ(FormatStoredObjectGlobalID("MSK", 1234567, false), "MSK1234567");
    // 1234567 is 12D687 in hexadecimal and is padded to eight digits. The decimal form has no
    // padding.
    EXPECT_EQ(FormatStoredObjectGlobalID("MSK", 1234567, true), "MSK0012D687");
    // A negative number is printed as its 32-bit two's complement pattern, without a sign.
    EXPECT_EQ(FormatStoredObjectGlobalID("", -1, true), "FFFFFFFF");
    EXPECT_EQ(FormatStoredObjectGlobalID("A", 0, false), "A0");
}

} // namespace
} // namespace korvo
