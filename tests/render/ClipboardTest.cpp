// The clipboard wrapper over the in-memory clipboard and over the desktop's
// clipboard: the length-prefixed blocks against hand-built bytes, brackets
// and emptying, text with its locale, refusals, and the Qt mapping.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>
#include <memory>

#include "baseui/QtClipboard.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/ClipboardUtils.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::HexBytes;

// Each test gets its own in-memory clipboard behind the global WinClipboard(). Tests write through
// the wrapper and look at the stored bytes through memory_, or the other way round, so an error in
// the wrapper can't cancel itself out.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = std::make_shared<TMemoryClipboard>();
        SetClipboard(memory_);
        figures_ = RegisterClipboardFormat("KORVO_FIGURES");
        objects_ = RegisterClipboardFormat("KORVO_SYSOBJECT");
    }
    void TearDown() override {
        // Checked before the clipboard is detached: a test that leaves an opening unbalanced fails
        // here, even if its own checks passed.
        EXPECT_EQ(WinClipboard().OpenCount(), 0);
        SetClipboard(nullptr);
    }

    // Reads the stored bytes directly from memory_, past the wrapper's own decoding. Works only
    // while memory_ is the installed clipboard.
    TClipboardBlock Block(uint32_t format) {
        memory_->Open();
        std::optional<TClipboardBlock> block = memory_->GetData(format);
        memory_->Close();
        // A missing format comes back as the single byte EE, which no expected block here equals,
        // so absence can't pass for an empty block.
        return block.value_or(TClipboardBlock{0xEE});
    }

    // The stream is handed over with its position at the end, after the write. Without an outer
    // TClipboardOpening the put makes a bracket of its own, and that drops earlier content even
    // when clearFirst is false.
    static void PutBytes(uint32_t format, std::string_view bytes, bool clearFirst = false) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes);
        WinClipboard().PutStream(format, stream, clearFirst);
    }

    std::shared_ptr<TMemoryClipboard> memory_;
    uint32_t figures_ = 0, objects_ = 0;
};

TEST_F(ClipboardTest, NamedFormatsKeepTheirNumbers) {
    EXPECT_GE(figures_, 0xC000u);
    // Lookup ignores case, while the name read back below keeps the spelling of the first
    // registration.
    EXPECT_EQ(RegisterClipboardFormat("korvo_figures"), figures_);
    EXPECT_NE(objects_, figures_);
    EXPECT_EQ(GetClipboardFormatName(figures_), "KORVO_FIGURES");
    // 0 stands for failure here, as real registered numbers start at 0xC000.
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    EXPECT_EQ(GetClipboardFormatName(CF_TEXT), "");
}

TEST_F(ClipboardTest, EmptyStreamIsFourZeroBytesAndReadsBackEmpty) {
    PutBytes(figures_, "");
    EXPECT_EQ(Block(figures_), HexBytes("00000000"));
    TMemoryStream stream;
    // Old content shows that reading replaces the stream: a length of 0 must still cut it to
    // nothing.
    stream.WriteBuffer("old");
    WinClipboard().GetStream(figures_, stream);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

TEST_F(ClipboardTest, StreamBlockIsLengthThenBytesFromTheStart) {
    TMemoryStream source;
    source.WriteBuffer("\x01\x02\x03\x04\x05");
    source.SetPosition(3); // read from the beginning whatever the position
    WinClipboard().PutStream(objects_, source, false);
    // The length is a little-endian 32-bit number, so 5 is stored as 05 00 00 00, followed by the
    // five bytes.
    EXPECT_EQ(Block(objects_), HexBytes("05000000 0102030405"));

    TMemoryStream target;
    WinClipboard().GetStream(objects_, target);
    EXPECT_EQ(target.View(), "\x01\x02\x03\x04\x05");
    EXPECT_EQ(target.Position(), 0);
}

TEST_F(ClipboardTest, OneBracketKeepsBothFormatsTwoBracketsOnlyTheSecond) {
    {
        // The outer opening makes both puts nest, so the clipboard is opened and emptied once and
        // the second put keeps the first one's data.
        TClipboardOpening opening(WinClipboard());
        PutBytes(figures_, "a");
        PutBytes(objects_, "b");
    }
    EXPECT_TRUE(WinClipboard().HasFormat(figures_));
    EXPECT_TRUE(WinClipboard().HasFormat(objects_));
    EXPECT_EQ(memory_->OpenCalls, 1);

    // Now each put is its own bracket: "d" empties the clipboard and takes "c" with it. 64 is the
    // code of "d".
    PutBytes(figures_, "c");
    PutBytes(objects_, "d");
    EXPECT_FALSE(WinClipboard().HasFormat(figures_));
    EXPECT_EQ(Block(objects_), HexBytes("01000000 64"));
}

TEST_F(ClipboardTest, ClearFirstDropsWhatTheBracketPutBefore) {
    TClipboardOpening opening(WinClipboard());
    WinClipboard().SetText("текст");
    PutBytes(figures_, "a");
    // clearFirst empties even in the middle of a bracket, so both the text and the figures go.
    PutBytes(objects_, "b", true);
    EXPECT_EQ(memory_->Formats(), std::vector<uint32_t>{objects_});
}

TEST_F(ClipboardTest, MissingFormatIsRefusedBeforeOpening) {
    TMemoryStream stream;
    try {
        WinClipboard().GetStream(figures_, stream);
        FAIL() << "no refusal";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Буфер обмена не содержит данных в необходимом формате");
    }
    // The format is looked up without opening, so a refusal leaves no bracket to close.
    EXPECT_EQ(memory_->OpenCalls, 0);
}

TEST_F(ClipboardTest, BlockWhoseLengthDoesNotFitIsRefused) {
    // In turn: five bytes promised and two present; a length that is -1 when read as signed; a
    // block shorter than the length field; and the largest signed length with no data at all.
    const std::vector<TClipboardBlock> bad = {HexBytes("05000000 0102"), HexBytes("FFFFFFFF 01"), HexBytes("0100"),
                                              HexBytes("FFFFFF7F")};
    for (const TClipboardBlock& block : bad) {
        // Stored directly, because PutStream writes a length that matches its data.
        memory_->Open();
        memory_->SetData(figures_, block);
        memory_->Close();
        TMemoryStream stream;
        EXPECT_THROW(WinClipboard().GetStream(figures_, stream), Exception) << test::ToHex(block);
        EXPECT_EQ(stream.Size(), 0);
        // The exception must not leave the clipboard open.
        EXPECT_FALSE(memory_->IsOpen());
    }
}

TEST_F(ClipboardTest, OpeningNestsAndFailsWhenTheClipboardIsTaken) {
    WinClipboard().Open();
    WinClipboard().Open();
    EXPECT_EQ(WinClipboard().OpenCount(), 2);
    // The inner Close only lowers the count from 2 to 1; the real clipboard is released when it
    // reaches 0.
    WinClipboard().Close();
    EXPECT_TRUE(memory_->IsOpen());
    WinClipboard().Close();
    EXPECT_FALSE(memory_->IsOpen());

    memory_->Locked = true;
    try {
        WinClipboard().SetText("x");
        FAIL() << "opened a taken clipboard";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Cannot open clipboard");
    }
    // A failed opening must not raise the count, or the next Open would be taken for a nested one.
    EXPECT_EQ(WinClipboard().OpenCount(), 0);
}

TEST_F(ClipboardTest, TextGoesAsAnsiWithItsLocale) {
    WinClipboard().PutText("Карта 1", false);
    // Windows-1251 bytes: five letters, a space (20), "1" (31) and a closing zero.
    EXPECT_EQ(Block(CF_TEXT), HexBytes("CAE0F0F2E0 2031 00"));
    // Locale 0x0419, Russian, as a little-endian 32-bit number; it tells readers which code page
    // the text is in.
    EXPECT_EQ(Block(CF_LOCALE), HexBytes("19040000"));
    EXPECT_EQ(WinClipboard().GetText(), "Карта 1");
}

TEST_F(ClipboardTest, UnicodeTextOfferedFirstIsReadThroughTheAnsiCodePage) {
    memory_->Open();
    // UTF-16 units, low byte first: 1F04 is U+041F and AC20 is U+20AC. This format is set first,
    // and the order of setting decides which text is read.
    memory_->SetData(CF_UNICODETEXT, HexBytes("1F04 3804 40 00 AC20 4E00 0000"));
    memory_->SetData(CF_TEXT, HexBytes("616E736900"));
    memory_->Close();
    // "Пи@€N": the euro sign is in windows-1251, so nothing is lost.
    EXPECT_EQ(WinClipboard().GetText(), "Пи@€N");

    memory_->Open();
    memory_->Empty();
    memory_->SetData(CF_TEXT, HexBytes("616E736900"));
    // The same two formats in reverse order: now CF_TEXT comes first and wins.
    memory_->SetData(CF_UNICODETEXT, HexBytes("4100 0000"));
    memory_->Close();
    EXPECT_EQ(WinClipboard().GetText(), "ansi");

    memory_->Open();
    memory_->Empty();
    memory_->Close();
    EXPECT_EQ(WinClipboard().GetText(), "");
}

TEST_F(ClipboardTest, IntegersAndMetafilesArePutWhole) {
    WinClipboard().PutInteger(figures_, -2);
    // Two's complement, low byte first, with no length in front, unlike a stream.
    EXPECT_EQ(Block(figures_), HexBytes("FEFFFFFF"));
    // The size of 8 is given because the data holds zero bytes, at which a plain literal would
    // end.
    WinClipboard().PutMetafile(std::string("\x01\x00\x00\x00 EMF", 8));
    const uint32_t emf = RegisterClipboardFormat(kClipboardMetafileFormat);
    EXPECT_EQ(Block(emf), HexBytes("01000000 20454D46"));
    EXPECT_FALSE(WinClipboard().HasFormat(figures_));
}

TEST_F(ClipboardTest, DesktopClipboardCarriesBlocksAndText) {
    // Replaces the fixture's memory clipboard, so Block() is of no use from here on.
    SetClipboard(std::make_shared<TQtClipboard>());
    {
        TClipboardOpening opening(WinClipboard());
        PutBytes(figures_, "xyz");
        WinClipboard().SetText("Слой");
    }
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QStringLiteral("Слой"));
    // Seven bytes: four of length and three of data, the same block as on the memory clipboard.
    EXPECT_EQ(mime->data(QStringLiteral("application/x-korvo.KORVO_FIGURES")), QByteArray("\x03\x00\x00\x00xyz", 7));
    EXPECT_EQ(ClipboardFormatMimeType(RegisterClipboardFormat(kClipboardMetafileFormat)), QStringLiteral("image/x-emf"));

    TMemoryStream stream;
    WinClipboard().GetStream(figures_, stream);
    EXPECT_EQ(stream.View(), "xyz");
    EXPECT_EQ(WinClipboard().GetText(), "Слой");
    EXPECT_TRUE(WinClipboard().HasFormat(CF_LOCALE));

    // A second bracket replaces the content.
    PutBytes(objects_, "q");
    EXPECT_FALSE(WinClipboard().HasFormat(figures_));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasText());
    EXPECT_TRUE(WinClipboard().HasFormat(objects_));
}

} // namespace
} // namespace korvo
