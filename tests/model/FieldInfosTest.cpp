// Field descriptions without a server: the field-info stream against bytes
// written out by hand (current and fixed-field items, short and cut streams),
// the XML form, and the value caches of reference books.
#include "model/FieldInfos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "geometry/Geomet.h"
#include "model/RefBooks.h"
#include "platform/Streams.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// The signature: length 21, "Дополнительные данные" in windows-1251, 9 zeros.
const std::string kFieldInfoSignatureHex = "15 C4 EE EF EE EB ED E8 F2 E5 EB FC ED FB E5 20 E4 E0 ED ED FB E5"
                                           " 00 00 00 00 00 00 00 00 00";

std::string FieldInfoBytesOf(const TFieldInfoList& list) {
    TMemoryStream stream;
    list.SaveToStream(stream);
    return std::string(stream.View());
}

ComPtr<TFieldInfoList> FieldInfosFromBytes(const std::string& bytes, int64_t* position = nullptr) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    ComPtr<TFieldInfoList> list(new TFieldInfoList(true));
    list->LoadFromStream(stream);
    if (position) *position = stream.Position();
    return list;
}

// A fixed field of an old item: length byte, text, zeros up to size.
std::string OldFieldInfoText(const std::string& text, size_t size) {
    std::string field(size, '\0');
    field[0] = static_cast<char>(text.size());
    field.replace(1, text.size(), text);
    return field;
}

ComPtr<TXmlDElement> FieldInfoElement(const std::string& xml) {
    const ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    TMemoryStream stream;
    stream.WriteBuffer(xml);
    stream.SetPosition(0);
    doc->LoadFromStream(stream, CP_UTF8);
    return ComPtr<TXmlDElement>(doc->GetDocumentElement());
}

TEST(FieldInfosTest, StreamItemsMatchTheirBytes) {
    const ComPtr<TFieldInfoList> empty(new TFieldInfoList(true));
    EXPECT_EQ(ToHex(FieldInfoBytesOf(*empty)), ToHex(HexString(kFieldInfoSignatureHex + " 1C 01 00 00")));

    const ComPtr<TFieldInfoList> list(new TFieldInfoList(true));
    list->Add(TFieldInfo::CreateField("AREA", "Код", nullptr, 4).Get());
    const ComPtr<TFieldInfo> coded = TFieldInfo::CreateField("KOD", "KOD", nullptr, 0);
    coded->RefBookID = "0001000000A1";
    coded->KeyField = "CODE";
    coded->DisplayFields = {"NAME", "NOTE"};
    list->Add(coded.Get());
    // Size and type are not part of the stream.
    const std::string bytes =
        HexString(kFieldInfoSignatureHex + " 1C 01 02 00"
                                           " 04 41 52 45 41 03 CA EE E4 00"
                                           " 03 4B 4F 44 03 4B 4F 44 0C"
                                           " 30 30 30 31 30 30 30 30 30 30 41 31"
                                           " 04 43 4F 44 45 02 00 04 4E 41 4D 45 04 4E 4F 54 45");
    EXPECT_EQ(ToHex(FieldInfoBytesOf(*list)), ToHex(bytes));

    const ComPtr<TFieldInfoList> read = FieldInfosFromBytes(bytes);
    ASSERT_EQ(read->GetCount(), 2);
    EXPECT_EQ(read->GetItem(0)->Caption, "Код");
    EXPECT_FALSE(read->GetItem(0)->HasRefBook());
    EXPECT_EQ(read->GetItem(0)->KeyField, "");
    EXPECT_TRUE(read->GetItem(0)->DisplayFields.empty());
    EXPECT_EQ(read->GetItem(1)->RefBookID, "0001000000A1");
    EXPECT_EQ(read->GetItem(1)->GetRefBookFields(), (TStringDynArray{"CODE", "NAME", "NOTE"}));
    EXPECT_TRUE(read->IsRefBookField("kod"));
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
}

TEST(FieldInfosTest, ShortAndUnsignedStreams) {
    // 32 bytes: nothing is read.
    int64_t position = -1;
    EXPECT_EQ(FieldInfosFromBytes(HexString(kFieldInfoSignatureHex + " 1C"), &position)->GetCount(), 0);
    EXPECT_EQ(position, 0);

    // No signature: version 283, the count at 31, fixed fields; the name is the caption.
    std::string old(31, 'x');
    old += HexString("01 00");
    old += OldFieldInfoText("KOD", 65) + OldFieldInfoText("CODE", 65) + OldFieldInfoText("0001000000A1", 13);
    old += HexString("01 00") + OldFieldInfoText("NAME", 65);
    ComPtr<TFieldInfoList> read = FieldInfosFromBytes(old);
    ASSERT_EQ(read->GetCount(), 1);
    EXPECT_EQ(read->GetItem(0)->Caption, "KOD");
    EXPECT_EQ(read->GetItem(0)->GetRefBookFields(), (TStringDynArray{"CODE", "NAME"}));
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);

    // An old item cut short reads what is there; its count of names is
    // bounded by the bytes left.
    std::string cut = old.substr(0, 31 + 2 + 65 + 65 + 13) + HexString("FF 7F") +
                      OldFieldInfoText("NAME", 65).substr(0, 10);
    read = FieldInfosFromBytes(cut);
    ASSERT_EQ(read->GetCount(), 1);
    EXPECT_EQ(read->GetItem(0)->DisplayFields, (TStringDynArray{"NAME"}));
}

TEST(FieldInfosTest, BadStreamsRaiseAndRestoreTheVersion) {
    const std::string item = "04 4E 41 4D 45 00 00";
    // A cut second item: the read error, the first item kept.
    const ComPtr<TFieldInfoList> list(new TFieldInfoList(true));
    TMemoryStream stream;
    stream.WriteBuffer(HexString(kFieldInfoSignatureHex + " 1C 01 02 00 " + item + " 04 4E 41"));
    stream.SetPosition(0);
    EXPECT_EQ(MessageOf<EReadError>([&] { list->LoadFromStream(stream); }), "Stream read error");
    EXPECT_EQ(list->GetNames(), TStringDynArray{"NAME"});
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);

    // A newer version and a count the bytes cannot hold are refused up front.
    EXPECT_NE(MessageOf<EReadError>(
                  [&] { FieldInfosFromBytes(HexString(kFieldInfoSignatureHex + " 1D 01 01 00 " + item)); }),
              "");
    EXPECT_NE(MessageOf<EReadError>(
                  [&] { FieldInfosFromBytes(HexString(kFieldInfoSignatureHex + " 1C 01 FF 7F " + item)); }),
              "");
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
}

TEST(FieldInfosTest, CountsAboveSixteenBitsRaiseBeforeWriting) {
    const ComPtr<TFieldInfoList> list(new TFieldInfoList(true));
    const ComPtr<TFieldInfo> wide = TFieldInfo::CreateField("KOD", "", nullptr, 0);
    wide->RefBookID = "0001000000A1";
    wide->DisplayFields.assign(32768, "N");
    list->Add(wide.Get());
    TMemoryStream stream;
    EXPECT_THROW(list->SaveToStream(stream), EWriteError);
    EXPECT_EQ(stream.Size(), 0);

    wide->DisplayFields.resize(1);
    for (int i = 0; i < FieldInfoMaxCount; ++i)
        list->Add(TFieldInfo::CreateField("F", "", nullptr, 0).Get());
    EXPECT_THROW(list->SaveToStream(stream), EWriteError);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(FieldInfosTest, XmlForm) {
    const ComPtr<TFieldInfo> info(new TFieldInfo);
    info->LoadFromXml(*FieldInfoElement(
        "<Field Name=\"KOD\" Size=\"8\" Required=\"1\">"
        "<RefBook Id=\"0001000000A1BBBBBBBB\" KeyField=\"CODE\" DisplayFields=\"NAME,NOTE\"/>"
        "</Field>"));
    EXPECT_EQ(info->Caption, "KOD");
    EXPECT_EQ(info->RefBookID, "0001000000A1");
    EXPECT_EQ(info->DisplayFields, (TStringDynArray{"NAME", "NOTE"}));
    EXPECT_EQ(info->Size, 8);
    EXPECT_TRUE(info->Required);

    // Written and read back into a new description: the same values.
    info->FieldType = TSemFieldType::FindByName("Integer");
    const ComPtr<TXmlDElement> element(new TXmlDElement("Field"));
    info->SaveToXml(*element);
    const ComPtr<TFieldInfo> copy(new TFieldInfo);
    copy->LoadFromXml(*element);
    EXPECT_EQ(copy->FieldType, info->FieldType);
    EXPECT_EQ(copy->GetRefBookFields(), info->GetRefBookFields());
    EXPECT_EQ(copy->Size, 8);

    // Without a reference book the child goes, and reading clears the reference.
    info->ClearRefBook();
    info->SaveToXml(*element);
    EXPECT_EQ(element->FindChild("RefBook"), nullptr);
    copy->LoadFromXml(*element);
    EXPECT_FALSE(copy->HasRefBook());
    EXPECT_TRUE(copy->DisplayFields.empty());

    // An unknown type fails; what came before it was taken.
    EXPECT_EQ(MessageOf<Exception>(
                  [&] { copy->LoadFromXml(*FieldInfoElement("<Field Name=\"X\" Type=\"Nonsense\"/>")); }),
              "Невозможно определить тип поля по имени=Nonsense.");
    EXPECT_EQ(copy->Name, "X");
    EXPECT_EQ(copy->Size, 8);

    const ComPtr<TFieldInfo> simid = TFieldInfo::CreateField("simid", "Номер", nullptr, 0);
    EXPECT_EQ(simid->GetDisplayName(), "Record Id");
    EXPECT_FALSE(simid->IsUserField());
}

TEST(FieldInfosTest, ReferenceBookCachesIndexTheFirstRowOfAKey) {
    const ComPtr<TRefBookCache> cache(
        new TRefBookCache("CODE,NAME,NOTE", {{Variant(1), Variant("Пашня"), Variant("a")},
                                             {Variant(1), Variant("Луг"), Variant("b")},
                                             {Variant::Null(), Variant("Без кода"), Variant::Null()},
                                             {Variant("A"), Variant("upper"), Variant("")}}));
    ASSERT_NE(cache->FindRow(Variant(1)), nullptr);
    EXPECT_EQ(cache->GetRowText(Variant("1")), "Пашняa");
    EXPECT_EQ(cache->GetRowText(Variant::Null()), "Без кода");
    EXPECT_EQ(cache->GetRowText(Variant(2)), "");
    // Keys compare by their exact text.
    EXPECT_EQ(cache->FindRow(Variant("a")), nullptr);
    EXPECT_EQ(TRefBookCache::KeyText(Variant::Null()), "\x01");
}

} // namespace
} // namespace korvo::test
