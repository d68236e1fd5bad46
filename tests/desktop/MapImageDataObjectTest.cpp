// The map picture data object and its format enumerator: which requests
// match, the enumerator's ends, the canonical format, a picture drawn anew
// at every request, checked target devices and sizes, and the picture on the
// Qt clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/GisDataObjects.h"
#include "layouts/PrinterTestRig.h"
#include "model/GisDatabaseRecorders.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "platform/ComStreams.h"
#include "platform/gdi/Gdi.h"
#include "render/DibBitmaps.h"

namespace korvo::test {
namespace {

constexpr uint32_t kBack = 0x00336699; // COLORREF: red 0x99, green 0x66, blue 0x33

// The defaults ask for format 2, the one the data object offers, with no target device. An lindex
// of -1 asks for the whole content.
FORMATETC Request(uint32_t tymed, uint32_t format = 2, DVTARGETDEVICE* device = nullptr) {
    return FORMATETC{format, device, DVASPECT_CONTENT, -1, tymed};
}

// A target device record with the given names at their offsets.
std::vector<uint8_t> TargetDevice(const std::string& driver, const std::string& device) {
    // The names begin where tdData does, and both offsets count from the start of the record. With
    // the driver "winspool" the device name starts 9 bytes after the driver's: 8 letters and the
    // closing zero.
    std::vector<uint8_t> bytes(offsetof(DVTARGETDEVICE, tdData));
    auto* header = reinterpret_cast<DVTARGETDEVICE*>(bytes.data());
    header->tdDriverNameOffset = uint16_t(bytes.size());
    bytes.insert(bytes.end(), driver.begin(), driver.end());
    bytes.push_back(0);
    // The header is taken from data() again because the inserts may have moved the vector's
    // storage, which would leave the earlier pointer dangling.
    reinterpret_cast<DVTARGETDEVICE*>(bytes.data())->tdDeviceNameOffset = uint16_t(bytes.size());
    bytes.insert(bytes.end(), device.begin(), device.end());
    bytes.push_back(0);
    reinterpret_cast<DVTARGETDEVICE*>(bytes.data())->tdSize = uint32_t(bytes.size());
    return bytes;
}

// A device-mode block of size bytes naming the device, with fields set and
// the orientation, paper length and paper width given.
std::vector<uint8_t> DeviceModeBlock(const std::string& device, uint32_t fields, int16_t orientation,
                                     int16_t length, int16_t width, uint16_t size = 156) {
    // At least 66 bytes are allocated even for a smaller size, so the fixed offsets written below
    // stay inside the vector. The size recorded at offset 36 is still the one passed in.
    std::vector<uint8_t> block(size < 66 ? 66 : size);
    // At most 31 bytes of the name are copied, so the byte at offset 31 stays zero and ends even a
    // longer name before the words from offset 32 on.
    std::memcpy(block.data(), device.data(), std::min<size_t>(device.size(), 31));
    // Words go in low byte first, whatever the alignment: a paper length of 2970, 0x0B9A, puts
    // 0x9A at offset 48 and 0x0B at 49.
    const auto word = [&](size_t at, uint16_t value) {
        block[at] = uint8_t(value);
        block[at + 1] = uint8_t(value >> 8);
    };
    word(32, 0x401);
    word(36, size);
    // The 32-bit field mask is written as two words, the low half at 40 and the high half at 42.
    word(40, uint16_t(fields));
    word(42, uint16_t(fields >> 16));
    word(44, uint16_t(orientation));
    word(48, uint16_t(length));
    word(50, uint16_t(width));
    return block;
}

// The target device record with block as its device-mode part.
std::vector<uint8_t> WithDeviceMode(std::vector<uint8_t> device, const std::vector<uint8_t>& block) {
    // The block is appended at the end, so its offset is the record's size before the insert. The
    // size field is set afterwards through a fresh pointer, as the insert may move the bytes.
    reinterpret_cast<DVTARGETDEVICE*>(device.data())->tdExtDevmodeOffset = uint16_t(device.size());
    device.insert(device.end(), block.begin(), block.end());
    reinterpret_cast<DVTARGETDEVICE*>(device.data())->tdSize = uint32_t(device.size());
    return device;
}

// Tests draw an empty project view, so the expected picture is plain back colour and a few corner
// pixels are enough to check it.
class MapImageDataObjectTest : public ::testing::Test {
protected:
    // Each call makes a separate data object over the same view_, which is why view_ is a fixture
    // member and outlives the objects the tests hold.
    ComPtr<IMapImageDataObject> MakeData(int32_t width = 40, int32_t height = 30) {
        TMapImageParams params;
        params.Width = width;
        params.Height = height;
        params.BackColor = kBack;
        params.Scale = 0.001;
        return ComPtr<IMapImageDataObject>(new IMapImageDataObject(params, view_));
    }

    TProjectView view_;
};

TEST_F(MapImageDataObjectTest, RequestsMatchWhenTheOfferedKindsAreRequested) {
    const auto data = MakeData();
    struct TCase {
        FORMATETC Format;
        HRESULT Query;
        HRESULT Get;
    };
    // The medium kinds are bits, so a request for GDI or HGLOBAL matches through its GDI bit,
    // while HGLOBAL alone does not. For the same mismatch the query answers S_FALSE and the
    // request itself DV_E_FORMATETC.
    const TCase cases[] = {
        {Request(TYMED_GDI | TYMED_HGLOBAL), S_OK, S_OK},
        {Request(TYMED_GDI), S_OK, S_OK},
        {Request(TYMED_HGLOBAL), S_FALSE, DV_E_FORMATETC},
        {Request(TYMED_GDI, 1), S_FALSE, DV_E_FORMATETC},
        {FORMATETC{2, nullptr, DVASPECT_ICON, -1, TYMED_GDI}, S_FALSE, DV_E_FORMATETC},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Format.cfFormat << "/" << c.Format.tymed << "/" << c.Format.dwAspect);
        EXPECT_EQ(data->QueryGetData(&c.Format), c.Query);
        STGMEDIUM medium;
        EXPECT_EQ(data->GetData(&c.Format, &medium), c.Get);
        // This also runs after the refused requests, so a medium that received nothing must be fit
        // for release.
        ReleaseStgMedium(medium);
    }
    STGMEDIUM medium;
    const FORMATETC gdi = Request(TYMED_GDI);
    EXPECT_EQ(data->GetDataHere(&gdi, &medium), E_NOTIMPL);
    EXPECT_EQ(data->SetData(&gdi, &medium, false), E_NOTIMPL);
}

TEST_F(MapImageDataObjectTest, EnumeratorEndsAndClones) {
    const auto data = MakeData();
    ComPtr<IEnumFORMATETC> formats;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats.Put()), S_OK);
    FORMATETC entries[2]{};
    // The 7 is a value the call cannot leave behind unnoticed: one entry exists, so the count has
    // to be overwritten with 1 although two were asked for.
    uint32_t fetched = 7;
    EXPECT_EQ(formats->Next(2, entries, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(entries[0].cfFormat, 2u);
    EXPECT_EQ(entries[0].dwAspect, DVASPECT_CONTENT);
    EXPECT_EQ(entries[0].lindex, -1);
    EXPECT_EQ(entries[0].tymed, TYMED_GDI);
    EXPECT_EQ(entries[0].ptd, nullptr);

    ASSERT_EQ(formats->Reset(), S_OK);
    EXPECT_EQ(formats->Skip(1), S_OK);
    // Skipping past the end answers S_FALSE and stops at the end: the position stays 1, the number
    // of entries, and does not become 6.
    EXPECT_EQ(formats->Skip(5), S_FALSE);
    EXPECT_EQ(static_cast<IEnumFormatEtcImp*>(formats.Get())->Position(), 1u);
    // The entry is blanked so that the zero format seen after the next call proves that nothing
    // was written when nothing was fetched.
    entries[0] = FORMATETC{};
    EXPECT_EQ(formats->Next(1, entries, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(entries[0].cfFormat, 0u);

    ASSERT_EQ(formats->Reset(), S_OK);
    ComPtr<IEnumFORMATETC> clone;
    ASSERT_EQ(formats->Clone(clone.Put()), S_OK);
    // The count pointer may be null when a single entry is asked for. The clone starts at the
    // position of its source, which was just reset.
    EXPECT_EQ(clone->Next(1, entries, nullptr), S_OK);

    ComPtr<IEnumFORMATETC> none;
    // Nothing can be set on this object, yet the set direction gets a valid enumerator with no
    // entries instead of an error.
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_SET, none.Put()), S_OK);
    EXPECT_EQ(none->Next(1, entries, &fetched), S_FALSE);
    // A direction that is neither get nor set is refused, and the pointer must come back null
    // although it held an enumerator a moment ago.
    EXPECT_EQ(data->EnumFormatEtc(3, none.Put()), E_INVALIDARG);
    EXPECT_EQ(none.Get(), nullptr);
}

TEST_F(MapImageDataObjectTest, EnumeratorHandsOutCopiesOfTargetDevices) {
    std::vector<uint8_t> device = TargetDevice("winspool", "Плоттер");
    const FORMATETC entry = Request(TYMED_GDI, 2, reinterpret_cast<DVTARGETDEVICE*>(device.data()));
    const ComPtr<IEnumFormatEtcImp> formats(new IEnumFormatEtcImp(&entry, 1));
    // Wiping the caller's record after the enumerator is built shows that the enumerator works
    // from a copy of the device, not from the caller's pointer.
    std::fill(device.begin(), device.end(), 0);
    FORMATETC out{};
    ASSERT_EQ(formats->Next(1, &out, nullptr), S_OK);
    ASSERT_NE(out.ptd, nullptr);
    const TTargetDeviceNames names = ReadTargetDevice(*out.ptd);
    EXPECT_EQ(names.Driver, "winspool");
    EXPECT_EQ(names.Device, "Плоттер");
    // The device handed out belongs to the receiver of the entry, who frees it with the COM task
    // allocator.
    CoTaskMemFree(out.ptd);
}

TEST_F(MapImageDataObjectTest, CanonicalFormat) {
    const auto data = MakeData();
    FORMATETC out{};
    const FORMATETC offered = Request(TYMED_GDI);
    EXPECT_EQ(data->GetCanonicalFormatEtc(&offered, &out), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(out.tymed, TYMED_GDI);
    std::vector<uint8_t> device = TargetDevice("", "DISPLAY");
    const FORMATETC withDevice = Request(TYMED_HGLOBAL, 2, reinterpret_cast<DVTARGETDEVICE*>(device.data()));
    // A target device makes no difference to the canonical format, so it is dropped and the answer
    // is S_OK instead of "same". The medium kind passes through even when it is one that GetData
    // refuses; the clipboard format is what gets checked.
    EXPECT_EQ(data->GetCanonicalFormatEtc(&withDevice, &out), S_OK);
    EXPECT_EQ(out.ptd, nullptr);
    EXPECT_EQ(out.tymed, TYMED_HGLOBAL);
    const FORMATETC text = Request(TYMED_GDI, 1);
    EXPECT_EQ(data->GetCanonicalFormatEtc(&text, &out), DV_E_FORMATETC);
}

TEST_F(MapImageDataObjectTest, EveryRequestDrawsANewPicture) {
    const auto data = MakeData(40, 30);
    const FORMATETC request = Request(TYMED_GDI);
    STGMEDIUM first, second;
    ASSERT_EQ(data->GetData(&request, &first), S_OK);
    ASSERT_EQ(data->GetData(&request, &second), S_OK);
    EXPECT_EQ(first.tymed, TYMED_GDI);
    EXPECT_EQ(first.pUnkForRelease, nullptr);
    ASSERT_NE(first.hBitmap, 0u);
    // Two live handles that differ mean that the second request made its own bitmap. The receiver
    // owns each, as pUnkForRelease is null, and so both are released below.
    EXPECT_NE(first.hBitmap, second.hBitmap);
    for (const STGMEDIUM* medium : {&first, &second}) {
        const QImage image = BitmapToRGB32Image(medium->hBitmap);
        ASSERT_EQ(image.size(), QSize(40, 30));
        EXPECT_EQ(image.pixelColor(0, 0), QColor(0x99, 0x66, 0x33));
        // Pixel (39, 29) is the last one of a 40 by 30 picture, so together with (0, 0) it shows
        // that the fill reaches both ends.
        EXPECT_EQ(image.pixelColor(39, 29), QColor(0x99, 0x66, 0x33));
    }
    ReleaseStgMedium(first);
    ReleaseStgMedium(second);
    // Releasing clears the handle in the medium as well, so a stale handle is not left to be used
    // again.
    EXPECT_EQ(first.hBitmap, 0u);
}

TEST_F(MapImageDataObjectTest, BadTargetDevicesAndSizesAnswerUnexpected) {
    // Three different faults: a device name whose closing zero is overwritten, a name offset of
    // 4000 far beyond the record, and a well-formed record naming a printer that does not exist.
    std::vector<uint8_t> unterminated = TargetDevice("", "DISPLAY");
    unterminated.back() = 'X';
    std::vector<uint8_t> outside = TargetDevice("", "DISPLAY");
    reinterpret_cast<DVTARGETDEVICE*>(outside.data())->tdDeviceNameOffset = 4000;
    std::vector<uint8_t> noPrinter = TargetDevice("", "Нет такого принтера");
    for (std::vector<uint8_t>* device : {&unterminated, &outside, &noPrinter}) {
        const auto data = MakeData();
        const FORMATETC request = Request(TYMED_GDI, 2, reinterpret_cast<DVTARGETDEVICE*>(device->data()));
        STGMEDIUM medium;
        EXPECT_EQ(data->GetData(&request, &medium), E_UNEXPECTED);
        EXPECT_EQ(medium.hBitmap, 0u);
    }
    const FORMATETC request = Request(TYMED_GDI);
    // 32768 is one more than a signed 16-bit number holds and is refused on either side. 20000 by
    // 20000 passes that bound on each side but is refused for its 400 million pixels, and a zero
    // width is refused too.
    for (const auto& [width, height] : {std::pair{32768, 1}, std::pair{1, 32768}, std::pair{20000, 20000},
                                        std::pair{0, 10}}) {
        STGMEDIUM medium;
        EXPECT_EQ(MakeData(width, height)->GetData(&request, &medium), E_UNEXPECTED) << width << "x" << height;
    }
    // The counterpart of the bad records: an empty driver with the device "DISPLAY" is accepted
    // and draws.
    std::vector<uint8_t> display = TargetDevice("", "DISPLAY");
    const FORMATETC toDisplay = Request(TYMED_GDI, 2, reinterpret_cast<DVTARGETDEVICE*>(display.data()));
    STGMEDIUM medium;
    EXPECT_EQ(MakeData()->GetData(&toDisplay, &medium), S_OK);
    ReleaseStgMedium(medium);
}

TEST_F(MapImageDataObjectTest, PaintingIsAnnouncedToTheDatabasesSubscribers) {
    TGisDatabase db;
    const ComPtr<TRecordingEventSource> events(new TRecordingEventSource);
    db.SetEventSource(events.Get());
    view_.SetDatabase(&db);
    const FORMATETC request = Request(TYMED_GDI);
    // The project is painted between the announcements, at every request.
    const std::vector<std::string> once{"WillPaint surface", "ProjectWillPaint ", "ProjectPaintComplete ",
                                        "PaintComplete surface"};
    const auto data = MakeData();
    for (int i = 0; i < 2; ++i) {
        // The lines are cleared before each request, so the second pass has to produce the full
        // set of announcements by itself.
        events->Lines.clear();
        STGMEDIUM medium;
        ASSERT_EQ(data->GetData(&request, &medium), S_OK);
        ReleaseStgMedium(medium);
        EXPECT_EQ(events->Lines, once);
    }
    // The database is local to the test while view_ lives on in the fixture, so the view must let
    // go of it first. The event source is taken off the database for the same reason.
    view_.SetDatabase(nullptr);
    db.SetEventSource(nullptr);
}

TEST_F(MapImageDataObjectTest, APrinterTargetDeviceDrawsWithThePrintersContext) {
    TPdfPrinterRig printers;
    printers.Source().Put(TPdfPrinterRig::Printer("Плоттер", 300));
    std::vector<uint8_t> device = TargetDevice("winspool", "Плоттер");
    const FORMATETC request = Request(TYMED_GDI, 2, reinterpret_cast<DVTARGETDEVICE*>(device.data()));
    STGMEDIUM medium;
    ASSERT_EQ(MakeData(16, 10)->GetData(&request, &medium), S_OK);
    // One context made by the printer source shows that the request really went through the named
    // printer and not through the display.
    EXPECT_EQ(printers.Source().ContextsMade(), 1);
    const QImage image = BitmapToRGB32Image(medium.hBitmap);
    // The size comes from the picture's own parameters; the printer's page has no say in it.
    EXPECT_EQ(image.size(), QSize(16, 10));
    EXPECT_EQ(image.pixelColor(15, 9), QColor(0x99, 0x66, 0x33));
    ReleaseStgMedium(medium);
}

// The device-mode part of a target device sets the fields it names over the
// printer's own settings; a block shorter than it says is refused.
TEST_F(MapImageDataObjectTest, ATargetDevicesDeviceModeSetsThePrintersFields) {
    TPdfPrinterRig printers;
    printers.Source().Put(TPdfPrinterRig::Printer("Плоттер", 300));
    const std::vector<uint8_t> landscape = WithDeviceMode(
        TargetDevice("winspool", "Плоттер"),
        DeviceModeBlock("Плоттер", DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH, 2, 2970, 2100));
    const TTargetDeviceNames names = ReadTargetDevice(*reinterpret_cast<const DVTARGETDEVICE*>(landscape.data()));
    ASSERT_TRUE(names.DeviceMode.has_value());
    EXPECT_EQ(names.DeviceMode->DeviceName, "Плоттер");
    EXPECT_EQ(names.DeviceMode->Orientation, 2);
    EXPECT_EQ(names.DeviceMode->PaperLength, 2970);
    EXPECT_EQ(names.DeviceMode->PaperWidth, 2100);

    // Compares the page's width and height in a context made with the given mode. A failed
    // creation is reported by the expectation first, so the false returned then cannot pass for a
    // portrait page.
    const auto pageWider = [&](const TDeviceMode* mode) {
        const HDC dc = CreateDC("winspool", "Плоттер", mode);
        EXPECT_NE(dc, HDC(0));
        if (!dc) return false;
        const bool wider = GetDeviceCaps(dc, HORZRES) > GetDeviceCaps(dc, VERTRES);
        DeleteDC(dc);
        return wider;
    };
    EXPECT_FALSE(pageWider(nullptr)) << "the printer's own portrait page";
    EXPECT_TRUE(pageWider(&*names.DeviceMode)) << "landscape from the block";
    TDeviceMode unnamed = *names.DeviceMode;
    // The orientation and paper sizes are still in the copy, but with an empty field mask none of
    // them may count, and the page must be portrait again.
    unnamed.Fields = 0;
    EXPECT_FALSE(pageWider(&unnamed)) << "fields not named keep the printer's";

    // Through a request: the printer's context is made with the block.
    const FORMATETC request = Request(TYMED_GDI, 2, reinterpret_cast<DVTARGETDEVICE*>(
                                                         const_cast<uint8_t*>(landscape.data())));
    STGMEDIUM medium;
    ASSERT_EQ(MakeData(16, 10)->GetData(&request, &medium), S_OK);
    ReleaseStgMedium(medium);

    std::vector<uint8_t> cut = TargetDevice("winspool", "Плоттер");
    cut = WithDeviceMode(cut, DeviceModeBlock("Плоттер", DM_ORIENTATION, 2, 0, 0, 156));
    // The block loses its last 10 bytes, so 146 remain while its own size word still says 156. The
    // record's size is corrected next, which leaves the block's claim as the one thing wrong.
    cut.resize(cut.size() - 10);
    reinterpret_cast<DVTARGETDEVICE*>(cut.data())->tdSize = uint32_t(cut.size());
    // Reading the record directly throws; the same record passed in a request must come out as the
    // result code E_UNEXPECTED, not as an exception.
    EXPECT_THROW(ReadTargetDevice(*reinterpret_cast<const DVTARGETDEVICE*>(cut.data())), Exception);
    const FORMATETC bad = Request(TYMED_GDI, 2, reinterpret_cast<DVTARGETDEVICE*>(cut.data()));
    EXPECT_EQ(MakeData(16, 10)->GetData(&bad, &medium), E_UNEXPECTED);
}

// A sink that counts the changes it hears.
class TCountingSink final : public TInterfacedObject, public IAdviseSink {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    void OnDataChange(const FORMATETC&, const STGMEDIUM& medium) override {
        ++Changes;
        // The comparison adds 1 or 0, so Bitmaps counts the changes that arrived with a picture
        // and Changes counts them all.
        Bitmaps += medium.hBitmap != 0;
    }
    int Changes = 0;
    int Bitmaps = 0;

protected:
    // IAdviseSink is answered here and whatever it does not cover goes on to the base class.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IAdviseSink>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }
};

TEST_F(MapImageDataObjectTest, AdviseNeedsAHolderFirst) {
    const auto data = MakeData();
    // Before the first DAdvise there is no holder, and the answer is E_FAIL. Once a holder exists,
    // an unknown connection gives OLE_E_NOCONNECTION instead, as the end of this test shows.
    EXPECT_EQ(data->DUnadvise(1), E_FAIL);
    // The pointer starts as a meaningless non-null value, there only to be overwritten, so that
    // the null check proves the failing call clears it.
    IEnumSTATDATA* advises = reinterpret_cast<IEnumSTATDATA*>(&view_);
    EXPECT_EQ(data->EnumDAdvise(&advises), E_FAIL);
    EXPECT_EQ(advises, nullptr);

    const ComPtr<TCountingSink> sink(new TCountingSink);
    const FORMATETC request = Request(TYMED_GDI);
    uint32_t connection = 0;
    ASSERT_EQ(data->DAdvise(&request, 0, sink.Get(), &connection), S_OK);
    EXPECT_NE(connection, 0u);
    // This second holder belongs to the test and is the one told to send. The sink is connected to
    // both holders but hears one change, because the data object's own holder sends nothing here.
    ComPtr<IDataAdviseHolder> holder;
    ASSERT_EQ(CreateDataAdviseHolder(holder.Put()), S_OK);
    uint32_t other = 0;
    ASSERT_EQ(holder->Advise(data.Get(), &request, 0, sink.Get(), &other), S_OK);
    ASSERT_EQ(holder->SendOnDataChange(data.Get(), 0, 0), S_OK);
    EXPECT_EQ(sink->Changes, 1);
    EXPECT_EQ(sink->Bitmaps, 1);
    EXPECT_EQ(holder->Unadvise(other), S_OK);
    EXPECT_EQ(holder->Unadvise(other), OLE_E_NOCONNECTION);
    EXPECT_EQ(data->DUnadvise(connection), S_OK);
    EXPECT_EQ(data->DUnadvise(connection), OLE_E_NOCONNECTION);
}

// The holder lists the connections it keeps, each with a reference to its sink.
TEST_F(MapImageDataObjectTest, TheAdviseHolderEnumeratesItsConnections) {
    const auto data = MakeData();
    const ComPtr<TCountingSink> first(new TCountingSink), second(new TCountingSink);
    const FORMATETC request = Request(TYMED_GDI);
    uint32_t connections[2] = {};
    // The two connections differ in sink and flags, 1 and 4, so a mixed-up entry in the list would
    // be noticed.
    ASSERT_EQ(data->DAdvise(&request, 1, first.Get(), &connections[0]), S_OK);
    ASSERT_EQ(data->DAdvise(&request, 4, second.Get(), &connections[1]), S_OK);
    ComPtr<IEnumSTATDATA> advises;
    ASSERT_EQ(data->EnumDAdvise(advises.Put()), S_OK);
    ASSERT_TRUE(advises);

    STATDATA entries[3];
    uint32_t fetched = 0;
    // Three are asked for and two exist, so the answer is S_FALSE with a count of 2, and the loop
    // below goes by that count.
    EXPECT_EQ(advises->Next(3, entries, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    const IAdviseSink* sinks[] = {first.Get(), second.Get()};
    const uint32_t flags[] = {1, 4};
    for (uint32_t i = 0; i < fetched; ++i) {
        EXPECT_EQ(entries[i].dwConnection, connections[i]) << i;
        EXPECT_EQ(entries[i].advf, flags[i]) << i;
        EXPECT_EQ(entries[i].formatetc.cfFormat, 2u) << i;
        EXPECT_EQ(entries[i].pAdvSink, sinks[i]) << i;
        // Every entry fetched carries a reference to its sink that the caller has to give back, or
        // the sink would outlive the test.
        if (entries[i].pAdvSink) entries[i].pAdvSink->Release();
    }
    // Skip past the end, reset, clone at the position.
    EXPECT_EQ(advises->Skip(5), S_FALSE);
    EXPECT_EQ(advises->Next(1, entries, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(advises->Reset(), S_OK);
    EXPECT_EQ(advises->Skip(1), S_OK);
    // The source has skipped one entry, so the copy's first one is the second connection. The copy
    // shares the position at cloning, not the start.
    ComPtr<IEnumSTATDATA> copy;
    ASSERT_EQ(advises->Clone(copy.Put()), S_OK);
    ASSERT_EQ(copy->Next(1, entries, nullptr), S_OK);
    EXPECT_EQ(entries[0].dwConnection, connections[1]);
    entries[0].pAdvSink->Release();

    // A later unadvise leaves the list already made as it was.
    EXPECT_EQ(data->DUnadvise(connections[0]), S_OK);
    EXPECT_EQ(advises->Reset(), S_OK);
    // Both entries still come although the first connection is gone, so the enumerator holds its
    // own list. Their sinks are released here as before.
    EXPECT_EQ(advises->Next(2, entries, &fetched), S_OK);
    for (uint32_t i = 0; i < fetched; ++i) entries[i].pAdvSink->Release();
}

TEST_F(MapImageDataObjectTest, ClipboardTakesThePicture) {
    const auto data = MakeData(12, 8);
    ASSERT_EQ(OleSetClipboard(data.Get()), S_OK);
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(12, 8));
    EXPECT_EQ(image.pixelColor(11, 7), QColor(0x99, 0x66, 0x33));
    // A null object empties the clipboard, so later tests do not find this picture there.
    ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
}

} // namespace
} // namespace korvo::test
