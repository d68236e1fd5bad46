// The picture and document value editors offscreen: the picture value
// reader against values built byte by byte, the kinds the writer gives to
// opened files, metafiles kept through open, copy and OK, the read-only
// refusals of both windows, the picture layout and the stretch button kept
// in the preferences.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "baseui/Prompter.h"
#include "explorer/DocForm.h"
#include "explorer/PictForm.h"
#include "explorer/PictureValues.h"
#include "explorer/SemValueEditors.h"
#include "model/FieldInfos.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/UIServices.h"
#include "platform/gdi/Metafiles.h"
#include "support/MapPrefs.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::WhenFormModal;

// The tests build picture and document values byte by byte, pass them through the value editors
// and their windows, and compare what comes back with the original bytes. A stored picture is an
// 8-byte header (signature, kind, data length) followed by the image data, and the Pict helpers
// produce both parts. The fixture replaces the shared UI services, prompter and clipboard, so file
// dialogs and message boxes are answered without a user. Tests that run Edit first arrange an
// action with WhenFormModal, because Edit blocks until its window closes. Button handlers called
// directly let exceptions reach the test, while triggered actions report them in a box.
const std::string kNoRights = "У Вас нет прав на внесение изменений";

// The low byte goes first whatever the machine's own byte order: 0xAF02 gives the bytes 02 AF.
std::string PictLe16(uint16_t v) {
    return {char(v & 0xFF), char(v >> 8)};
}

// The low word goes first, so 0x9AC6CDD7 gives the bytes D7 CD C6 9A.
std::string PictLe32(uint32_t v) {
    return PictLe16(uint16_t(v & 0xFFFF)) + PictLe16(uint16_t(v >> 16));
}

// A value header written by hand: signature, kind, data length.
std::string PictHeader(uint16_t signature, uint16_t kind, uint32_t length) {
    return PictLe16(signature) + PictLe16(kind) + PictLe32(length);
}

// Encodes the image through Qt's writer for the format. A missing format plugin shows up here as a
// failed save, not later as a puzzling mismatch. The result may hold zero bytes, which the
// conversion from QByteArray keeps.
std::string PictEncoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

QImage PictSampleImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 200));
    // One red corner pixel on a plain fill gives the image an orientation, so a flip or a swap of
    // colour channels is caught after a lossless round trip.
    image.setPixel(0, 0, qRgb(255, 0, 0));
    return image;
}

// A placeable metafile: bounding box (0,0)-(right,bottom) in units of
// 1/inch of an inch, with its checksum, the metafile header (objects
// entries), the records given and an end record.
std::string PictPlaceableWmf(int16_t right, int16_t bottom, uint16_t inch, const std::string& records = {},
                             uint16_t objects = 0) {
    // These fields take 4 + 7 * 2 - 2 + 4 = 20 bytes, and the checksum after them brings the
    // placeable header to 22. Tests that patch single bytes rely on these offsets.
    std::string head = PictLe32(0x9AC6CDD7) + PictLe16(0) + PictLe16(0) + PictLe16(0) +
                       PictLe16(uint16_t(right)) + PictLe16(uint16_t(bottom)) + PictLe16(inch) + PictLe32(0);
    uint16_t checksum = 0;
    // The checksum is the XOR of the ten 16-bit words before it, each read low byte first. The
    // casts through uint8_t stop bytes above 0x7F from being sign-extended.
    for (size_t at = 0; at < head.size(); at += 2)
        checksum ^= uint16_t(uint8_t(head[at]) | uint8_t(head[at + 1]) << 8);
    head += PictLe16(checksum);
    // Sizes here are in 16-bit words. The header takes 9 and the end record 3, hence the 12, and
    // records.size() / 2 adds the given records, which must therefore have an even byte length.
    const std::string body = PictLe16(1) + PictLe16(9) + PictLe16(0x300) +
                             PictLe32(uint32_t(12 + records.size() / 2)) + PictLe16(objects) + PictLe32(3) +
                             PictLe16(0) + records + PictLe32(3) + PictLe16(0);
    return head + body;
}

// The records of a placeable metafile filling its box (right, bottom) with
// a solid brush of a colour: the brush made and selected, the rectangle.
std::string PictFilledWmfRecords(int16_t right, int16_t bottom, QRgb color) {
    // A metafile colour keeps red in the low byte, while QRgb keeps it in the third, so the
    // channels are repacked: qRgb(0, 200, 0) becomes 0x0000C800.
    const uint32_t colorRef =
        uint32_t(qRed(color)) | uint32_t(qGreen(color)) << 8 | uint32_t(qBlue(color)) << 16;
    // Each record starts with its length in words, counting the length itself: 2 + 1 + 1 + 2 + 1 =
    // 7 for the brush and 2 + 1 + 1 = 4 for the selection. The rectangle stores its corners in
    // reverse, as bottom, right, top, left. The brush is object 0, so the metafile header has to
    // announce one object.
    return PictLe32(7) + PictLe16(0x02FC) + PictLe16(0) + PictLe32(colorRef) + PictLe16(0) + // brush
           PictLe32(4) + PictLe16(0x012D) + PictLe16(0) +                                    // selected
           PictLe32(7) + PictLe16(0x041B) + PictLe16(uint16_t(bottom)) + PictLe16(uint16_t(right)) +
           PictLe16(0) + PictLe16(0); // the rectangle
}

// An enhanced metafile: the header with a frame of (0,0)-(right,bottom)
// hundredths of a millimetre, then the end record.
std::string PictEmf(int32_t right, int32_t bottom) {
    // The end record is five 32-bit fields, 20 bytes, and repeats its own size in the last one.
    const std::string eof = PictLe32(14) + PictLe32(20) + PictLe32(0) + PictLe32(16) + PictLe32(20);
    std::string h = PictLe32(1) + PictLe32(88);
    for (int32_t v : {0, 0, 100, 50})
        h += PictLe32(uint32_t(v));
    // The picture size comes from this frame. 2540 hundredths of a millimetre are 25.4 mm, one
    // inch, which the tests expect as 96 pixels.
    for (int32_t v : {0, 0, right, bottom})
        h += PictLe32(uint32_t(v));
    // The signature lands at offset 40 and the total byte count at offset 48, where the tests for
    // bad headers patch them. The count covers the 88 header bytes and the 20 of the end record,
    // 108 together, and the 2 after it counts those two records.
    h += PictLe32(0x464D4520) + PictLe32(0x10000) + PictLe32(uint32_t(88 + eof.size())) + PictLe32(2) +
         PictLe16(1) + PictLe16(0) + PictLe32(0) + PictLe32(0) + PictLe32(0) + PictLe32(1024) +
         PictLe32(768) + PictLe32(320) + PictLe32(240);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_EQ(h.size(), 88u);
    return h + eof;
}

// The command raises an exception with the text.
void ExpectPictRefusal(const std::function<void()>& command, const std::string& text) {
    // Only the program's own Exception is caught. An exception of an unrelated type passes through
    // and fails the test, so a crash of another kind does not count as a refusal.
    try {
        command();
        ADD_FAILURE() << "not refused: " << text;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), text);
    }
}

Variant PictValue(const std::string& bytes) {
    return BlobValueOf(bytes);
}

std::string PictValueBytes(const Variant& value) {
    return BlobValueBytes(value);
}

// File dialogs answered with a chosen name, and the error boxes recorded.
class TPictureTestServices final : public TUIServices {
public:
    std::string OpenName;
    std::string SaveName;
    std::vector<std::string> Errors;
    bool OpenFileDialog(TOpenFileRequest& request) override {
        // An empty name stands for a cancelled dialog. A name that is set stays in force for every
        // later dialog until the test changes it.
        if (OpenName.empty()) return false;
        request.FileName = OpenName;
        return true;
    }
    bool SaveFileDialog(TOpenFileRequest& request) override {
        if (SaveName.empty()) return false;
        request.FileName = SaveName;
        return true;
    }
};

class TPictureTestPrompter final : public TPrompter {
public:
    std::vector<std::string> Texts;
    // The box is answered with OK at once, so an error report cannot block the test, and its text
    // is kept for comparison.
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Texts.push_back(text);
        return IDOK;
    }
};

class PictureValueEditorsTest : public ::testing::Test {
protected:
    // The setters return what was installed before, which the destructor puts back. The member
    // initialisers have already created the two fakes when this body runs. Clearing the clipboard
    // keeps content copied in one test from reaching the next.
    PictureValueEditorsTest() {
        previousServices_ = SetUIServices(services_);
        previousPrompter_ = SetPrompter(prompter_);
        SetClipboard(nullptr);
    }
    ~PictureValueEditorsTest() override {
        SetUIServices(previousServices_);
        SetPrompter(previousPrompter_);
        SetClipboard(nullptr);
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is used. Binary mode keeps line-end bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so comparing it with expected image
    // bytes also proves that it was written under that name.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The value the picture editor gives after opening the file.
    Variant OpenedValue(const std::string& path) {
        TPictureValueEditor editor;
        editor.SetValue(Variant::Null());
        services_->OpenName = path;
        // The handler is called directly, so a refusal would come out of here as an exception and
        // not as a message box.
        editor.Form()->OpenBtnClick();
        EXPECT_TRUE(editor.Modified());
        Variant value;
        editor.GetValue(value);
        return value;
    }

    QTemporaryDir dir_;
    std::shared_ptr<TPictureTestServices> services_ = std::make_shared<TPictureTestServices>();
    std::shared_ptr<TPictureTestPrompter> prompter_ = std::make_shared<TPictureTestPrompter>();
    std::shared_ptr<TUIServices> previousServices_;
    std::shared_ptr<TPrompter> previousPrompter_;
};

TEST_F(PictureValueEditorsTest, ReaderTable) {
    const std::string bmp = PictEncoded(PictSampleImage(3, 2), "BMP");
    const std::string ico = PictEncoded(PictSampleImage(16, 16), "ICO");
    const std::string jpg = PictEncoded(PictSampleImage(8, 4), "JPEG");
    const std::string wmf = PictPlaceableWmf(1440, 720, 1440);
    const auto size = [](const std::string& s) { return uint32_t(s.size()); };
    struct Case {
        const char* Name;
        std::string Value;
        TPictureGraphicKind Kind;
        std::string Data;
        QSize Size;
    };
    // The metafile is 1440 by 720 units at 1440 per inch, that is 1 by 0.5 inch or 96 by 48
    // pixels. Kind 0xAF04 carries bitmap data and reads as a bitmap. The last case has no header
    // at all and is taken whole as a bitmap file.
    const std::vector<Case> cases = {
        {"bitmap", PictHeader(1, 0x0100, size(bmp)) + bmp, TPictureGraphicKind::pgBitmap, bmp, {3, 2}},
        {"icon", PictHeader(1, 0xAF01, size(ico)) + ico, TPictureGraphicKind::pgIcon, ico, {16, 16}},
        {"metafile", PictHeader(1, 0xAF02, size(wmf)) + wmf, TPictureGraphicKind::pgMetafile, wmf, {96, 48}},
        {"jpeg", PictHeader(1, 0xAF03, size(jpg)) + jpg, TPictureGraphicKind::pgJpeg, jpg, {8, 4}},
        {"png kind as bitmap",
         PictHeader(1, 0xAF04, size(bmp)) + bmp,
         TPictureGraphicKind::pgBitmap,
         bmp,
         {3, 2}},
        {"bare bitmap file", bmp, TPictureGraphicKind::pgBitmap, bmp, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<TPictureGraphic> graphic = ReadPictureValue(PictValue(c.Value));
        ASSERT_NE(graphic, nullptr);
        EXPECT_EQ(graphic->Kind(), c.Kind);
        // The graphic keeps the image data alone, without the 8 header bytes.
        EXPECT_EQ(graphic->Bytes(), c.Data);
        EXPECT_EQ(graphic->Size(), c.Size);
    }
    // A null, an unassigned and an empty value all mean that there is no picture, which is a null
    // result and not an error.
    for (const Variant& none : {Variant::Null(), Variant(), PictValue("")})
        EXPECT_EQ(ReadPictureValue(none), nullptr);

    // A header that does not match makes the whole value a bitmap file,
    // which these are not: the reader's error.
    const std::vector<std::string> asBitmap = {
        PictHeader(1, 0xAF03, size(jpg) + 1) + jpg, PictHeader(1, 0xAF03, size(jpg) - 1) + jpg,
        PictHeader(2, 0xAF03, size(jpg)) + jpg,     PictHeader(1, 0xAF05, size(jpg)) + jpg,
        PictHeader(1, 0x0100, 0xFFFFFFFF) + bmp,    PictHeader(1, 0xAF01, size(ico)).substr(0, 7),
    };
    // The cases break one header rule each: a length one too large and one too small, signature 2,
    // an unknown kind, a huge length, and a header cut to 7 bytes. Adding 8 to 0xFFFFFFFF in 32
    // bits would wrap to 7, so the length check must not rest on such a sum.
    for (const std::string& value : asBitmap)
        EXPECT_THROW(ReadPictureValue(PictValue(value)), EReadError);
}

TEST_F(PictureValueEditorsTest, CorruptValueRaisesAndKeepsTheField) {
    // The length of 4 matches "junk", so the header is accepted and the failure comes from
    // decoding the bitmap itself.
    const std::string value = PictHeader(1, 0x0100, 4) + "junk";
    Variant field = PictValue(value);
    TPictureValueEditor editor;
    // No window action is arranged: Edit has to raise before it opens the form, and the field must
    // keep its bytes.
    EXPECT_THROW(editor.Edit(nullptr, field), EReadError);
    EXPECT_EQ(PictValueBytes(field), value);
    // The two leading bytes are the JPEG start marker, so the data looks like a JPEG at first and
    // fails only when it is decoded.
    const std::string jpg = "\xFF\xD8 not a JPEG";
    try {
        ReadPictureValue(PictValue(PictHeader(1, 0xAF03, uint32_t(jpg.size())) + jpg));
        ADD_FAILURE() << "a corrupt JPEG image was read";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "The picture value cannot be read as a JPEG image");
    }
    // A metafile whose checksum is wrong.
    std::string wmf = PictPlaceableWmf(100, 100, 1440);
    // Byte 20 is the low byte of the checksum, right after the 20 bytes it covers. Flipping one
    // bit leaves every other field valid.
    wmf[20] = char(wmf[20] ^ 1);
    EXPECT_THROW(ReadPictureValue(PictValue(PictHeader(1, 0xAF02, uint32_t(wmf.size())) + wmf)), EReadError);
    // Metafile headers that do not hold: each raises before any size is taken.
    const std::string emf = PictEmf(2540, 1270);
    const std::string good = PictPlaceableWmf(1440, 720, 1440);
    // Overwrites bytes in a copy without changing the length, so each case differs from a valid
    // file in a single field.
    const auto patched = [](std::string bytes, size_t at, const std::string& with) {
        return bytes.replace(at, with.size(), with);
    };
    // Offsets in the placeable file count from its 22-byte header: the metafile type is at 22 and
    // the size in words at 22 + 6 = 28. In the enhanced file the header size is at 4, the
    // signature at 40 and the total at 48.
    const std::vector<std::string> badMetafiles = {
        "",
        good.substr(0, 21),                      // shorter than the placeable header
        good.substr(0, 30),                      // the metafile header cut
        PictPlaceableWmf(1440, 720, 0),          // no units per inch
        patched(good, 28, PictLe32(0xFFFFFFFF)), // more words than bytes
        patched(good, 22, PictLe16(3)),          // an unknown metafile type
        emf.substr(0, emf.size() - 1),           // fewer bytes than the header's total
        patched(emf, 4, PictLe32(40)),           // a header shorter than its fields
        patched(emf, 48, PictLe32(0xFFFFFFFF)),  // a total beyond the bytes
        patched(emf, 40, PictLe32(0x464D4521)),  // no EMF signature
    };
    for (const std::string& bad : badMetafiles)
        EXPECT_THROW(ReadMetafileHeader(bad), EReadError);
    // The unpatched sources read correctly, which shows that the failures above come from the
    // patches. Both describe 1 by 0.5 inch, one in units per inch and the other in hundredths of a
    // millimetre.
    EXPECT_EQ(ReadMetafileHeader(good).Size, QSize(96, 48));
    EXPECT_FALSE(ReadMetafileHeader(good).Enhanced);
    EXPECT_EQ(ReadMetafileHeader(emf).Size, QSize(96, 48));
    EXPECT_TRUE(ReadMetafileHeader(emf).Enhanced);
}

TEST_F(PictureValueEditorsTest, OpenedFilesGetTheirKinds) {
    const QImage sample = PictSampleImage(5, 7);
    const std::string png = PictEncoded(sample, "PNG");
    const std::string jpg = PictEncoded(sample, "JPEG");
    const std::string ico = PictEncoded(PictSampleImage(16, 16), "ICO");

    const std::string fromPng = PictValueBytes(OpenedValue(WriteFile("a.png", png)));
    // The lines below subtract 8 from this size and take substrings past the header, which a
    // shorter value would not allow.
    ASSERT_GT(fromPng.size(), 10u);
    // A PNG file is converted on opening: the header keeps the PNG kind 0xAF04, but the data
    // behind it is a bitmap that starts with "BM".
    EXPECT_EQ(fromPng.substr(0, 8), PictHeader(1, 0xAF04, uint32_t(fromPng.size() - 8)));
    EXPECT_EQ(fromPng.substr(8, 2), "BM");
    const std::unique_ptr<TPictureGraphic> back = ReadPictureValue(PictValue(fromPng));
    EXPECT_EQ(back->Kind(), TPictureGraphicKind::pgBitmap);
    EXPECT_EQ(back->Size(), QSize(5, 7));
    // The red corner is still at the top left, so the conversion neither flipped the rows nor
    // swapped the channels.
    EXPECT_EQ(back->Image().pixel(0, 0), qRgb(255, 0, 0));
    // Stored again it is a plain bitmap.
    EXPECT_EQ(PictureValueBytes(*back).substr(2, 2), PictLe16(0x0100));

    // The upper-case extension checks that the file type is found without regard to case. The JPEG
    // bytes are stored as they were read, with no second lossy encoding.
    const std::string fromJpg = PictValueBytes(OpenedValue(WriteFile("b.JPG", jpg)));
    EXPECT_EQ(fromJpg, PictHeader(1, 0xAF03, uint32_t(jpg.size())) + jpg);
    const std::string fromIco = PictValueBytes(OpenedValue(WriteFile("c.ico", ico)));
    EXPECT_EQ(fromIco, PictHeader(1, 0xAF01, uint32_t(ico.size())) + ico);

    TPictureValueEditor editor;
    editor.SetValue(Variant::Null());
    // The content is the same PNG that was accepted as a.png, so the refusal comes from the
    // extension alone.
    services_->OpenName = WriteFile("d.gif", png);
    ExpectPictRefusal([&] { editor.Form()->OpenBtnClick(); }, "Формат не поддерживается");
    EXPECT_EQ(editor.Form()->Graphic(), nullptr);
}

TEST_F(PictureValueEditorsTest, SaveForcesTheExtension) {
    TPictureValueEditor editor;
    editor.SetValue(Variant::Null());
    services_->OpenName = WriteFile("in.png", PictEncoded(PictSampleImage(4, 4), "PNG"));
    TPictureForm* form = editor.Form();
    form->OpenBtnClick();
    // Opening a file also sets the folder where the save dialog starts.
    EXPECT_EQ(form->SaveDialogFolder(), dir_.path().toStdString());
    services_->SaveName = dir_.filePath("out.png").toStdString();
    form->SaveBtnClick();
    // The typed out.png is written as out.bmp, because the opened PNG is held as a bitmap and the
    // extension has to match the bytes.
    const std::string saved = ReadFile(dir_.filePath("out.bmp").toStdString());
    EXPECT_EQ(saved, form->Graphic()->Bytes());

    // Each typed extension is wrong for its data. The two metafile rows show that the choice
    // between .emf and .wmf is made from the content, since both are stored under the same kind.
    const struct {
        std::string Value;
        std::string Typed;
        std::string Written;
    } cases[] = {
        {PictEmf(2540, 2540), "m.wmf", "m.emf"},
        {PictPlaceableWmf(100, 100, 1440), "w.emf", "w.wmf"},
        {PictEncoded(PictSampleImage(16, 16), "ICO"), "i.bmp", "i.ico"},
    };
    // The entries match the cases by index, so a new case needs its kind added here at the same
    // position.
    const uint16_t kinds[] = {0xAF02, 0xAF02, 0xAF01};
    for (size_t i = 0; i < std::size(cases); ++i) {
        editor.SetValue(PictValue(PictHeader(1, kinds[i], uint32_t(cases[i].Value.size())) + cases[i].Value));
        services_->SaveName = dir_.filePath(QString::fromStdString(cases[i].Typed)).toStdString();
        form->SaveBtnClick();
        // The saved file holds the bare image data, without the value header.
        EXPECT_EQ(ReadFile(dir_.filePath(QString::fromStdString(cases[i].Written)).toStdString()),
                  cases[i].Value);
    }
    // A JPEG image keeps the typed name.
    const std::string jpg = PictEncoded(PictSampleImage(4, 4), "JPEG");
    editor.SetValue(PictValue(PictHeader(1, 0xAF03, uint32_t(jpg.size())) + jpg));
    services_->SaveName = dir_.filePath("photo.dat").toStdString();
    form->SaveBtnClick();
    EXPECT_EQ(ReadFile(services_->SaveName), jpg);
}

TEST_F(PictureValueEditorsTest, MetafilesKeepTheirBytes) {
    const std::string emf = PictEmf(2540, 1270);
    const std::string wmf = PictPlaceableWmf(1440, 2880, 1440);
    for (const std::string& metafile : {emf, wmf}) {
        const std::string value = PictHeader(1, 0xAF02, uint32_t(metafile.size())) + metafile;
        Variant field = PictValue(value);
        TPictureValueEditor editor;
        // The action runs inside Edit while the form is modal, and the OK click at its end is what
        // lets Edit return.
        WhenFormModal<TPictureForm>([&](TPictureForm& form) {
            ASSERT_NE(form.Graphic(), nullptr);
            // At 1440 units per inch, 1440 by 2880 is 1 by 2 inches, so 96 by 192 pixels.
            EXPECT_EQ(form.Image->PictureSize(), metafile == emf ? QSize(96, 48) : QSize(96, 192));
            form.CopyBtn->trigger();
            QTest::mouseClick(form.OkButton, Qt::LeftButton);
        });
        // OK without a change gives false and leaves the field alone; copying does not count as a
        // change.
        EXPECT_FALSE(editor.Edit(nullptr, field));
        EXPECT_EQ(PictValueBytes(field), value);
        Variant read;
        editor.ReadValue(read);
        EXPECT_EQ(PictValueBytes(read), value);

        // The copy pastes back as the same metafile.
        TPictureValueEditor other;
        // The second editor starts empty, so whatever it holds after the paste can only have come
        // from the clipboard.
        other.SetValue(Variant::Null());
        other.Form()->PasteBtnClick();
        ASSERT_TRUE(other.Modified());
        other.ReadValue(read);
        EXPECT_EQ(PictValueBytes(read), value);
    }
    // An opened metafile file is stored as it was.
    const std::string opened = PictValueBytes(OpenedValue(WriteFile("x.wmf", wmf)));
    // Opening adds the 8-byte header and leaves the metafile as it was, including its placeable
    // header and checksum.
    EXPECT_EQ(opened, PictHeader(1, 0xAF02, uint32_t(wmf.size())) + wmf);
}

// A metafile value shows what it draws, placeable or enhanced: the picture
// window (also the object properties' picture) and the picture figure of
// layouts draw it, not an empty picture of its size.
TEST_F(PictureValueEditorsTest, MetafilesAreDrawnAtTheirSize) {
    const QRgb green = qRgb(0, 200, 0);
    // The records use one object, the brush, which is the 1 passed last. The filled rectangle
    // covers the whole box, so nearly every pixel must come out green.
    const std::string wmf = PictPlaceableWmf(1440, 720, 1440, PictFilledWmfRecords(1440, 720, green), 1);
    const HDC dc = CreateEnhMetaFileDC(96, 48, TPoint{96, 96});
    const HBRUSH brush = CreateSolidBrush(RGB(0, 200, 0));
    SelectObject(dc, brush);
    SelectObject(dc, GetStockObject(NULL_PEN));
    // Without a pen a rectangle ends one pixel short at the right and bottom, so 97 by 49 is drawn
    // to cover 96 by 48.
    Rectangle(dc, 0, 0, 97, 49);
    const std::string emf = CloseEnhMetaFileDC(dc);
    // The brush is deleted only after the drawing is closed, since it stays selected in that
    // device context until then.
    DeleteObject(brush);
    for (const std::string& metafile : {wmf, emf}) {
        SCOPED_TRACE(metafile == wmf ? "placeable" : "enhanced");
        TPictureValueEditor editor;
        editor.SetValue(PictValue(PictHeader(1, 0xAF02, uint32_t(metafile.size())) + metafile));
        TPictureForm& form = *editor.Form();
        form.show();
        // Layout requests are posted as events, and the sizes checked below are final only after
        // these have been delivered.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(form.Image->PictureSize(), QSize(96, 48));
        const QRect dest = form.Image->DestRect();
        ASSERT_EQ(dest.size(), QSize(96, 48)) << "a fitting picture at its size";
        const QImage shown = form.Image->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int greenPixels = 0;
        // QRect's bottom and right are the last coordinates inside the rectangle, so both loops
        // include them.
        for (int y = dest.top(); y <= dest.bottom(); ++y)
            for (int x = dest.left(); x <= dest.right(); ++x)
                greenPixels += shown.pixel(x, y) == green;
        // At least 96 * 48 * 9 / 10 = 4147 of the 4608 pixels have to be exactly green. The margin
        // leaves room for edges, while an empty picture would still fail.
        EXPECT_GE(greenPixels, 96 * 48 * 9 / 10);
        form.hide();

        const TFigureGraphic figure(kGraphicMetafile, metafile);
        ASSERT_EQ(figure.Image().size(), QSize(96, 48));
        EXPECT_EQ(figure.Image().pixel(48, 24), green);
    }
}

TEST_F(PictureValueEditorsTest, BitmapsCopyAndPaste) {
    const std::string jpg = PictEncoded(PictSampleImage(6, 3), "JPEG");
    TPictureValueEditor source;
    source.SetValue(PictValue(PictHeader(1, 0xAF03, uint32_t(jpg.size())) + jpg));
    source.Form()->CopyBtnClick();
    // The picture is offered as PNG, so a JPEG passes through the clipboard without further loss.
    EXPECT_TRUE(Clipboard().IsFormatAvailable(RegisterClipboardFormat("image/png")));
    TPictureValueEditor target;
    target.SetValue(Variant::Null());
    target.Form()->PasteBtnClick();
    ASSERT_NE(target.Form()->Graphic(), nullptr);
    // The JPEG kind is not kept through the clipboard: the pasted picture is a bitmap of the same
    // size.
    EXPECT_EQ(target.Form()->Graphic()->Kind(), TPictureGraphicKind::pgBitmap);
    EXPECT_EQ(target.Form()->Graphic()->Size(), QSize(6, 3));
    // An empty clipboard pastes nothing.
    SetClipboard(nullptr);
    TPictureValueEditor empty;
    empty.SetValue(Variant::Null());
    empty.Form()->PasteBtnClick();
    EXPECT_FALSE(empty.Modified());
}

// A document's stored bytes go to the clipboard as they are, also from a
// read-only window; without a document there is nothing to copy.
TEST_F(PictureValueEditorsTest, DocumentsCopyTheirStoredBytes) {
    const uint32_t format = RegisterClipboardFormat(kClipboardDocumentFormat);
    const std::string bytes("\xD0\xCF\x11\xE0\x00document", 13);
    TOleDocValueEditor document;
    document.SetValue(PictValue(bytes));
    document.SetReadOnly(true);
    TDocumentForm* form = document.Form();
    ASSERT_TRUE(form->CopyBtn->isEnabled());
    form->CopyBtn->trigger();
    ASSERT_TRUE(Clipboard().IsFormatAvailable(format));
    ASSERT_TRUE(Clipboard().Open());
    const std::optional<TClipboardBlock> block = Clipboard().GetData(format);
    // The clipboard is closed before the block is checked, so a failed assertion cannot leave it
    // open for later tests.
    Clipboard().Close();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(std::string(block->begin(), block->end()), bytes);
    EXPECT_FALSE(document.Modified());

    SetClipboard(nullptr);
    document.SetValue(Variant::Null());
    EXPECT_FALSE(form->CopyBtn->isEnabled());
    // Calling the handler directly bypasses the disabled button, which shows that the handler
    // itself also does nothing without a document.
    form->CopyBtnClick();
    EXPECT_FALSE(Clipboard().IsFormatAvailable(format));
}

TEST_F(PictureValueEditorsTest, NullAndUnchangedValuesGiveFalse) {
    Variant none = Variant::Null();
    TPictureValueEditor picture;
    // OK in an empty window leaves the field null and gives false, so opening a field just to look
    // at it does not mark it as changed.
    WhenFormModal<TPictureForm>([](TPictureForm& form) {
        EXPECT_TRUE(form.ModalModePanel->isVisible());
        EXPECT_EQ(form.Graphic(), nullptr);
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    EXPECT_FALSE(picture.Edit(nullptr, none));
    EXPECT_TRUE(none.IsNull());

    TOleDocValueEditor document;
    WhenFormModal<TDocumentForm>([](TDocumentForm& form) {
        EXPECT_FALSE(form.OleContainer->HasObject());
        QTest::keyClick(&form, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_FALSE(document.Edit(nullptr, none));
    EXPECT_TRUE(none.IsNull());

    // The length is given explicitly because the data contains a zero byte, at which a plain C
    // string would end.
    const std::string bytes("\xD0\xCF\x11\xE0\x00\x01 document", 15);
    Variant field = PictValue(bytes);
    WhenFormModal<TDocumentForm>([](TDocumentForm& form) {
        EXPECT_TRUE(form.OleContainer->HasObject());
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    EXPECT_FALSE(document.Edit(nullptr, field));
    EXPECT_EQ(PictValueBytes(field), bytes);
    // ReadValue returns the bytes even though Edit reported no change, so callers can fetch the
    // current value in either case.
    Variant read;
    document.ReadValue(read);
    EXPECT_EQ(PictValueBytes(read), bytes);

    // Clearing and OK gives null; Escape cancels.
    WhenFormModal<TDocumentForm>([](TDocumentForm& form) { QTest::keyClick(&form, Qt::Key_Escape); });
    EXPECT_FALSE(document.Edit(nullptr, field));
    WhenFormModal<TDocumentForm>([](TDocumentForm& form) {
        form.ClearBtn->trigger();
        QTest::mouseClick(form.OkButton, Qt::LeftButton);
    });
    // Clearing turns a stored document into a null field and not into an empty string of bytes,
    // and it is reported as a change.
    EXPECT_TRUE(document.Edit(nullptr, field));
    EXPECT_TRUE(field.IsNull());
}

TEST_F(PictureValueEditorsTest, ReadOnlyWindowsRefuseChanges) {
    const std::string bmp = PictEncoded(PictSampleImage(3, 3), "BMP");
    // The clipboard and the open dialog are both given something usable first. A refusal below can
    // then only come from the read-only state, not from having nothing to paste or open.
    TPictureValueEditor source;
    source.SetValue(PictValue(bmp));
    source.Form()->CopyBtnClick();
    services_->OpenName = WriteFile("r.bmp", bmp);

    TPictureValueEditor picture;
    picture.SetValue(PictValue(bmp));
    picture.SetReadOnly(true);
    TPictureForm* form = picture.Form();
    const std::vector<std::function<void()>> pictureCommands = {
        [form] { form->NewBtnClick(); }, [form] { form->OpenBtnClick(); }, [form] { form->PasteBtnClick(); }};
    for (const auto& command : pictureCommands)
        ExpectPictRefusal(command, kNoRights);
    // Through the toolbar the refusal is reported in an error box.
    for (QAction* action : {form->NewBtn, form->OpenBtn, form->PasteBtn})
        action->trigger();
    // There is one message for each of the three actions and none for the direct calls before
    // them, which raised their exceptions into the test.
    EXPECT_EQ(prompter_->Texts, std::vector<std::string>(3, kNoRights));
    EXPECT_FALSE(picture.Modified());
    ASSERT_NE(form->Graphic(), nullptr);
    // Saving and copying change nothing and are allowed.
    services_->SaveName = dir_.filePath("copy.bmp").toStdString();
    form->SaveBtnClick();
    form->CopyBtnClick();
    // Saving writes the stored bitmap unchanged even though the window refuses edits.
    EXPECT_EQ(ReadFile(services_->SaveName), bmp);

    TOleDocValueEditor document;
    document.SetValue(PictValue("doc"));
    document.SetReadOnly(true);
    TDocumentForm* doc = document.Form();
    // Here the read-only check is reached by direct calls, because some of these actions are
    // disabled in the window and could not be triggered.
    const std::vector<std::function<void()>> documentCommands = {
        [doc] { doc->ClearBtnClick(); }, [doc] { doc->NewBtnClick(); }, [doc] { doc->PasteBtnClick(); },
        [doc] { doc->PropsBtnClick(); }, [doc] { doc->OleContainerActivate(); }};
    for (const auto& command : documentCommands)
        ExpectPictRefusal(command, kNoRights);
    EXPECT_TRUE(doc->OleContainer->HasObject());
    EXPECT_FALSE(document.Modified());
    // A double click on the empty container asks for a new document: refused.
    document.SetValue(Variant::Null());
    // Earlier messages are dropped so that the comparison below counts only the one from the
    // double click.
    prompter_->Texts.clear();
    doc->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc));
    QTest::mouseDClick(doc->OleContainer, Qt::LeftButton);
    EXPECT_EQ(prompter_->Texts, std::vector<std::string>{kNoRights});
    doc->close();
    // The commands that need a document server are disabled, and so is the
    // menu; copying is without a document.
    for (QAction* action : {doc->NewBtn, doc->CopyBtn, doc->PasteBtn, doc->PropsBtn})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_TRUE(doc->ClearBtn->isEnabled());
    // The menu's items are brought up to date when it opens, so the handler runs before their
    // state is read.
    doc->DocumentMenuClick();
    EXPECT_FALSE(doc->DocumentVerbsMenu->isEnabled());
    EXPECT_FALSE(doc->DocumentCloseMenu->isEnabled());
}

TEST_F(PictureValueEditorsTest, LayoutRules) {
    const QSize box(200, 100);
    struct Case {
        QSize Picture;
        bool StretchDown;
        bool AutoSize, Stretch, Proportional, Center;
    };
    // A picture that fits is centred at its own size under either setting. A larger one is
    // stretched with stretching on and makes the control take the picture's size with it off. The
    // last case has the box's exact width of 200, and that already counts as not fitting.
    const Case cases[] = {
        {{50, 20}, true, false, false, true, true},    {{50, 20}, false, false, false, true, true},
        {{400, 50}, true, false, true, true, true},    {{400, 50}, false, true, false, false, false},
        {{200, 50}, false, true, false, false, false}, // not smaller: does not fit
    };
    for (const Case& c : cases) {
        const TPictureLayout layout = PictureLayout(c.Picture, box, c.StretchDown);
        EXPECT_EQ(layout.AutoSize, c.AutoSize);
        // FillBox is always the opposite of AutoSize: the control takes either the box's size or
        // the picture's.
        EXPECT_EQ(layout.FillBox, !c.AutoSize);
        EXPECT_EQ(layout.Stretch, c.Stretch);
        EXPECT_EQ(layout.Proportional, c.Proportional);
        EXPECT_EQ(layout.Center, c.Center);
    }
    // A small picture is never enlarged; a large one shrinks proportionally.
    EXPECT_EQ(PictureDestRect({50, 20}, box, PictureLayout({50, 20}, box, true)), QRect(75, 40, 50, 20));
    // The width of 400 is halved to 200 and the height of 50 follows to 25. Centring leaves (100 -
    // 25) / 2 = 37.5 above, cut to 37.
    EXPECT_EQ(PictureDestRect({400, 50}, box, PictureLayout({400, 50}, box, true)), QRect(0, 37, 200, 25));

    TPictureValueEditor editor;
    TPictureForm* form = editor.Form();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // This is the viewport's size without scroll bars, so it does not change when they appear or
    // vanish later in the test.
    const QSize client = form->ScrollBox->maximumViewportSize();
    for (const bool down : {true, false}) {
        form->StretchBtn->setChecked(down);
        editor.SetValue(PictValue(PictEncoded(PictSampleImage(20, 10), "BMP")));
        EXPECT_EQ(form->Image->DestRect().size(), QSize(20, 10));
        EXPECT_EQ(form->Image->size(), form->ScrollBox->viewport()->size());
    }
    // Three times the width and twice the height overflow in both directions, so both scroll bars
    // are needed.
    const QSize large(client.width() * 3, client.height() * 2);
    editor.SetValue(PictValue(PictEncoded(PictSampleImage(large.width(), large.height()), "BMP")));
    EXPECT_EQ(form->Image->size(), large);
    EXPECT_EQ(form->Image->DestRect(), QRect(QPoint(0, 0), large));
    EXPECT_GT(form->ScrollBox->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(form->ScrollBox->verticalScrollBar()->maximum(), 0);
    // The loop above ended with the button up, so this trigger presses it and the large picture is
    // fitted without a new SetValue.
    form->StretchBtn->trigger();
    ASSERT_TRUE(form->StretchBtn->isChecked());
    const QRect fitted = form->Image->DestRect();
    EXPECT_LE(fitted.width(), client.width());
    EXPECT_LE(fitted.height(), client.height());
    // The fitted picture lies wholly inside the viewport, so the scroll range of the large one has
    // to be gone.
    EXPECT_EQ(form->ScrollBox->horizontalScrollBar()->maximum(), 0);
    form->close();
}

TEST_F(PictureValueEditorsTest, StretchButtonComesFromThePreferences) {
    TMapPrefs prefs;
    const auto key = std::make_tuple(psUser, std::string(), std::string("PictureValueEditor.Stretch"));
    prefs.Values[key] = "1";
    Variant none = Variant::Null();
    TPictureValueEditor editor;
    WhenFormModal<TPictureForm>([](TPictureForm& form) {
        EXPECT_TRUE(form.StretchBtn->isChecked());
        // The stored "1" brought the button up pressed, and this click releases it. Escape then
        // cancels the edit, yet the new state is still written as "0": the preference does not
        // depend on OK.
        form.StretchBtn->trigger();
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    EXPECT_FALSE(editor.EditWithPrefs(&prefs, none));
    EXPECT_EQ(prefs.Values[key], "0");
    // Without a stored state the button starts up.
    TPictureValueEditor fresh;
    // The two editors have different defaults: the picture window starts with stretching off and
    // the document window with it on.
    EXPECT_FALSE(fresh.Form()->StretchBtn->isChecked());
    EXPECT_TRUE(TOleDocValueEditor().Form()->StretchBtn->isChecked());
}

TEST_F(PictureValueEditorsTest, FactoryGivesTheEditors) {
    // The editor is chosen by field type, found by its name. The cast gives null for any other
    // editor class, and the temporary editor lives until the end of the check.
    EXPECT_NE(dynamic_cast<TPictureValueEditor*>(
                  CreateValueEditorForType(TSemFieldType::FindByName("Picture"), nullptr).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<TOleDocValueEditor*>(
                  CreateValueEditorForType(TSemFieldType::FindByName("OleDocument"), nullptr).get()),
              nullptr);
    // The window bounds are stored under this name, so changing it would lose the positions users
    // have saved.
    EXPECT_EQ(TPictureValueEditor().BoundsKey(), "PictureValueEditor.Bounds");
}

} // namespace
} // namespace korvo
