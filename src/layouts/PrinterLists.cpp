// The printer list and its entries over the installed printer source.
#include "layouts/PrinterLists.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

struct TPrinterStatusText {
    uint32_t Status;
    const char* Text;
};

// PrinterStatusText compares the whole status value with these entries, not single bits. The size
// is written out: with fewer entries the rest would have a null Text, and with more the table does
// not compile.
constexpr std::array<TPrinterStatusText, 24> kPrinterStatusTexts{{
    {0, "Свободен"},
    {0x1, "Приостановлен"},
    {0x4, "Удаление задания"},
    {0x200, "Занят"},
    {0x400000, "Открыта дверца"},
    {0x2, "Ошибка"},
    {0x8000, "Инициализация"},
    {0x100, "Активен"},
    {0x20, "Ручная подача"},
    {0x40000, "Кончился тонер"},
    {0x1000, "Не доступен"},
    {0x80, "Не подключен"},
    {0x200000, "Недостаточно памяти"},
    {0x800, "Переполнен выходной буфер"},
    {0x80000, "Нет подачи бумаги"},
    {0x8, "Зажевало бумагу"},
    {0x10, "Кончилась бумага"},
    {0x40, "Проблема с бумагой"},
    {0x400, "Печать"},
    {0x4000, "Обработка"},
    {0x20000, "Заканчивается тонер"},
    {0x100000, "Требуется вмешательство пользователя"},
    {0x2000, "Ожидание"},
    {0x10000, "Прогревается"},
}};

constexpr int kVirtualDpi = 300;
const char* const kVirtualName = "Виртуальный A4";

// Turns an error of the printer source into the list's own exception, with the source's code put
// into the message. As it does not return, functions such as CreateDC can end in a catch block
// without a return value.
[[noreturn]] void RaiseSourceError(const char* format, const EPrinterSource& error) {
    throw EPrinterList(Format(format, {error.ErrorCode()}));
}

// The hourglass over the application while it lives (when there is one).
class TPrinterWaitCursor {
public:
    // Without an application, or with one that has no user interface, there is no cursor to set.
    // The answer is kept so that the destructor takes back exactly what was set here, even if the
    // application has changed meanwhile.
    TPrinterWaitCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TPrinterWaitCursor() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time, and Qt keeps override cursors as a stack.
    TPrinterWaitCursor(const TPrinterWaitCursor&) = delete;
    TPrinterWaitCursor& operator=(const TPrinterWaitCursor&) = delete;

private:
    bool shown_;
};

// The first characters of text, at most count.
std::string FirstPrinterChars(const std::string& text, size_t count) {
    size_t bytes = 0;
    // Steps over whole characters, so the cut does not fall inside a multibyte one: with two-byte
    // characters, a count of 3 keeps 6 bytes.
    for (size_t chars = 0; bytes < text.size() && chars < count; ++chars) NextCodePoint(text, bytes);
    return text.substr(0, bytes);
}

} // namespace

std::string PrinterStatusText(uint32_t status, int32_t jobs) {
    auto found = std::find_if(kPrinterStatusTexts.begin(), kPrinterStatusTexts.end(),
                              [&](const TPrinterStatusText& entry) { return entry.Status == status; });
    // A status that is not in the table, including a combination of several flags, is shown as a
    // decimal number: 0x3 gives 3.
    std::string text = found != kPrinterStatusTexts.end() ? found->Text : std::to_string(status);
    // The queue is mentioned only when it is not empty: status 0x400 with 2 jobs gives "Печать: 2
    // документов в очереди".
    if (jobs != 0) text += Format(": %d документов в очереди", {jobs});
    return text;
}

// ---- TPrinterInfo ----------------------------------------------------------------

TPrinterInfo::TPrinterInfo(std::string name) : name_(std::move(name)) {
    // The counter is shared by all entries and goes only upward, so a new entry that happens to
    // get the address of a deleted one still has a different serial.
    static uint64_t made = 0;
    serial_ = ++made;
}

TPrinterInfo::~TPrinterInfo() = default;

// Fills in beforehand everything that the getters otherwise fetch on demand, so they find their
// values present and do not ask the printer source about a printer it does not know.
std::unique_ptr<TPrinterInfo> TPrinterInfo::MakeVirtual() {
    auto printer = std::make_unique<TPrinterInfo>(kVirtualName);
    printer->virtual_ = true;
    TDeviceMode settings; // the defaults are the virtual printer's record
    settings.DeviceName = "";
    printer->settings_ = settings;
    printer->info1_ = TPrinterInfo1{};
    TPrinterInfo2 info2;
    // Points at the record stored in the entry, not at the local one, which ends with this
    // function. That is why settings_ is assigned first.
    info2.Settings = &*printer->settings_;
    printer->info2_ = info2;
    printer->dpiX_ = printer->dpiY_ = kVirtualDpi;
    // At 300 dpi, 8.3 x 11.7 inches are 2490 x 3510 pixels.
    printer->paperWidth_ = int32_t(std::lround(kVirtualDpi * 8.3));
    printer->paperHeight_ = int32_t(std::lround(kVirtualDpi * 11.7));
    printer->capsValid_ = true;
    return printer;
}

// Checks that the source can reach the printer and drops the details it gets. The flag is set only
// after success, so a failed check is repeated at the next call.
void TPrinterInfo::GetHandle() {
    if (handleOpen_ || virtual_) return;
    try {
        PrinterSource().Details(name_);
    } catch (const EPrinterSource& error) {
        RaiseSourceError("Ошибка получения доступа к принтеру: %d", error);
    }
    handleOpen_ = true;
}

// Read once and then kept. The reference points into the entry and ends with FreeSettings. A
// change made through it does not clear capsValid_, so a cached resolution and paper size stay as
// they were.
TDeviceMode& TPrinterInfo::GetSettings() {
    if (!settings_) {
        // Called outside the try block, so a printer that cannot be reached is reported with the
        // message of GetHandle.
        GetHandle();
        try {
            settings_ = PrinterSource().Settings(name_);
        } catch (const EPrinterSource& error) {
            RaiseSourceError("Ошибка получения настроек принтера: %d", error);
        }
    }
    return *settings_;
}

const TPrinterInfo1& TPrinterInfo::GetInfo1() {
    if (!info1_) {
        GetHandle();
        try {
            const TPrinterDetails details = PrinterSource().Details(name_);
            // The description joins name, driver and location with commas.
            info1_ = TPrinterInfo1{0, details.Name + "," + details.Driver + "," + details.Location, details.Name,
                                   details.Comment};
        } catch (const EPrinterSource& error) {
            RaiseSourceError("Ошибка получения информации о принтере: %d", error);
        }
    }
    return *info1_;
}

const TPrinterInfo2& TPrinterInfo::GetInfo2() {
    if (!info2_) {
        GetHandle();
        // Fetched before the details because the information keeps a pointer to this record.
        TDeviceMode& settings = GetSettings();
        try {
            const TPrinterDetails details = PrinterSource().Details(name_);
            // Status and job count are a snapshot. GetStatusText repeats them until FreeInfo or
            // FreeSettings drops the information.
            info2_ = TPrinterInfo2{details.Name,     details.Port, details.Driver, details.Comment,
                                   details.Location, &settings,    details.Status, details.Jobs,
                                   details.PdfOutput};
        } catch (const EPrinterSource& error) {
            RaiseSourceError("Ошибка получения информации о принтере: %d", error);
        }
    }
    return *info2_;
}

void TPrinterInfo::FreeSettings() {
    // The virtual printer's values were set once in MakeVirtual and could not be read again.
    if (virtual_) return;
    info2_.reset(); // it points at the settings
    settings_.reset();
    // Resolution and paper size follow from the settings, so they have to be read anew too.
    capsValid_ = false;
}

// The settings and the result of the reachability check are kept.
void TPrinterInfo::FreeInfo() {
    if (virtual_) return;
    info1_.reset();
    info2_.reset();
    capsValid_ = false;
}

HDC TPrinterInfo::CreateDC() {
    try {
        // Thrown inside the try block, so the handler below turns it into EPrinterList and callers
        // meet the same error as for a device that fails. On success the caller owns the context.
        if (virtual_) throw EPrinterSource("The virtual printer has no device", ERROR_INVALID_PRINTER_NAME);
        return PrinterSource().CreateDC(name_, GetSettings());
    } catch (const EPrinterSource& error) {
        RaiseSourceError("Ошибка получения доступа к принтеру: %d", error);
    }
}

bool TPrinterInfo::ReadCaps() {
    if (capsValid_) return true;
    HDC dc = 0;
    try {
        dc = CreateDC();
    } catch (const EPrinterList&) {
        // The failure is not remembered, so the next call tries the device again.
        return false;
    }
    paperWidth_ = GetDeviceCaps(dc, PHYSICALWIDTH);
    paperHeight_ = GetDeviceCaps(dc, PHYSICALHEIGHT);
    dpiX_ = GetDeviceCaps(dc, LOGPIXELSX);
    dpiY_ = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
    capsValid_ = true;
    return true;
}

TPoint TPrinterInfo::GetPaperSizePx() { return ReadCaps() ? TPoint{paperWidth_, paperHeight_} : TPoint{0, 0}; }

// The fallback is 1, not 0, because GetPaperSize divides by it: an unreachable printer then has a
// paper size of 0.
TPoint TPrinterInfo::GetDpi() { return ReadCaps() ? TPoint{dpiX_, dpiY_} : TPoint{1, 1}; }

Geomet::TDPoint TPrinterInfo::GetPaperSize() {
    const TPoint size = GetPaperSizePx(), dpi = GetDpi();
    // Pixels over dpi are inches: for the virtual printer, 2490 / 300 * 0.0254 = 0.21082 m and
    // 3510 / 300 * 0.0254 = 0.29718 m.
    return {double(size.X) / dpi.X * 0.0254, double(size.Y) / dpi.Y * 0.0254};
}

bool TPrinterInfo::ShowProperties(QWidget* window) {
    if (virtual_) return false;
    // The dialog works on a copy, so cancelling leaves the stored settings alone.
    TDeviceMode settings = GetSettings();
    const bool confirmed = ShowPrinterProperties(window, name_, settings);
    // Assigned into the existing record, so the pointer kept in info2_ stays valid and shows the
    // new settings.
    if (confirmed) *settings_ = settings;
    capsValid_ = false;
    return confirmed;
}

bool TPrinterInfo::StartDocument(HDC dc, const std::string& documentName, const std::string& outputFile,
                                 const std::string& fileTitle) {
    const int job = StartDoc(dc, DOCINFO{documentName, outputFile, fileTitle});
    // Tested before the general failure below, since SP_USERABORT is itself negative. Cancelling
    // by the user is an ordinary answer, not an error.
    if (job == SP_USERABORT) return false;
    if (job <= 0) throw EPrinterList("Ошибка печати: сбой при постановке нового задания на печать");
    return true;
}

std::string TPrinterInfo::GetStatusText() {
    const TPrinterInfo2& info = GetInfo2();
    return PrinterStatusText(info.Status, info.Jobs);
}

int32_t TPrinterInfo::GetDeviceCapability(int capability, TDeviceCapabilityOutput* output, int32_t defaultValue) {
    // Other capabilities, and the virtual printer, get the caller's default and leave output
    // untouched.
    if (virtual_ || (capability != DC_PAPERS && capability != DC_PAPERSIZE && capability != DC_PAPERNAMES))
        return defaultValue;
    const std::vector<TPaperEntry> papers = PrinterSource().Papers(GetSettings().DeviceName);
    // Without output only the number of papers is wanted. With it, entries are appended to what
    // the vectors already hold, in the order of the source.
    if (output) {
        for (const TPaperEntry& paper : papers) {
            if (capability == DC_PAPERS) output->Papers.push_back(paper.Code);
            if (capability == DC_PAPERSIZE) output->Sizes.push_back({paper.Width, paper.Height});
            if (capability == DC_PAPERNAMES) output->Names.push_back(FirstPrinterChars(paper.Name, 64));
        }
    }
    return int32_t(papers.size());
}

// ---- TPrinterList ----------------------------------------------------------------

TPrinterList::TPrinterList() : virtual_(TPrinterInfo::MakeVirtual()) { SetCurrentIndex(Enumerate()); }

TPrinterList::~TPrinterList() { Clear(); }

void TPrinterList::Delete(int index) {
    // Takes over the entry, which is then deleted when the function returns, after its row has
    // left the list.
    std::unique_ptr<TObject> printer(Objects(index));
    // Otherwise current_ would point at a deleted entry.
    if (printer.get() == current_) current_ = nullptr;
    TStringList::Delete(index);
}

void TPrinterList::Clear() {
    // The list owns its entries, so pointers got from GetPrinter end here. The virtual printer is
    // held apart and is not affected.
    for (int i = 0; i < Count(); ++i) delete Objects(i);
    TStringList::Clear();
    current_ = nullptr;
}

int TPrinterList::CurrentIndex() const {
    // The position is searched, not stored, so it stays right when rows are added or removed.
    for (int i = 0; current_ && i < Count(); ++i)
        if (GetPrinter(i) == current_) return i;
    return -1;
}

// Rebuilds the list and returns the row of the default printer, or -1. Nothing is current
// afterwards until the caller passes that row to SetCurrentIndex, as the constructor does.
int TPrinterList::Enumerate() {
    TPrinterWaitCursor wait;
    Clear();
    std::vector<std::string> names;
    try {
        names = PrinterSource().PrinterNames();
    } catch (const Exception&) {
        // A source that fails counts as one without printers, so the list can still be built.
        names.clear();
    }
    const std::string defaultName = GetDefaultPrinterName();
    int defaultIndex = -1;
    for (const std::string& name : names) {
        const int index = AddObject(name, new TPrinterInfo(name));
        if (defaultIndex < 0 && name == defaultName) defaultIndex = index;
    }
    return defaultIndex;
}

TPrinterInfo* TPrinterList::GetPrinter(int index) const { return static_cast<TPrinterInfo*>(Objects(index)); }

void TPrinterList::SetCurrentIndex(int index) {
    if (index == CurrentIndex()) return;
    // A negative index leaves no printer current.
    current_ = index < 0 ? nullptr : GetPrinter(index);
}

void TPrinterList::SetCurrentPrinter(TPrinterInfo* printer) {
    // A null pointer is not accepted as a way to clear the choice: it goes on to the search, is
    // not found and throws. SetCurrentIndex(-1) clears it.
    if (printer && printer == current_) return;
    int index = -1;
    for (int i = 0; i < Count() && index < 0; ++i)
        if (GetPrinter(i) == printer) index = i;
    if (index < 0) throw EPrinterList("Ошибка установки текущего принтера: отсутствует указанный принтер");
    SetCurrentIndex(index);
}

void TPrinterList::Refresh() {
    // Serves as the present state to compare with by name. Printers found in both keep their
    // entries here, with their pointers and cached values. New ones get entries of their own,
    // because those of fresh are deleted with it.
    TPrinterList fresh;
    for (int i = fresh.Count() - 1; i >= 0; --i)
        if (IndexOf(fresh.Strings(i)) < 0) AddObject(fresh.Strings(i), new TPrinterInfo(fresh.Strings(i)));
    // Deleting the current entry leaves none current; any other keeps it.
    for (int i = Count() - 1; i >= 0; --i)
        if (fresh.IndexOf(Strings(i)) < 0) Delete(i);
}

namespace {

std::unique_ptr<TPrinterList>& ProgramPrinterList() {
    // Made empty at the first call. The list itself is built by GetPrinterList, so it can be freed
    // and built again.
    static std::unique_ptr<TPrinterList> list;
    return list;
}

} // namespace

TPrinterList& GetPrinterList() {
    auto& list = ProgramPrinterList();
    // The first call asks the source for the printers. The reference is good until
    // FreePrinterList, after which the next call builds a new list.
    if (!list) list = std::make_unique<TPrinterList>();
    return *list;
}

void FreePrinterList() { ProgramPrinterList().reset(); }

std::string GetDefaultPrinterName() {
    std::string name;
    try {
        name = PrinterSource().DefaultPrinterName();
    } catch (const Exception&) {
        // Without a default the name is empty, and Enumerate then finds no row for it.
        return {};
    }
    name = FirstPrinterChars(name, 256);
    const size_t start = name.find_first_not_of(' ');
    // A name of nothing but blanks becomes empty; calling substr with npos would throw.
    name = start == std::string::npos ? std::string() : name.substr(start);
    // Keeps what stands before the first comma, so "Office,driver,port" gives "Office". Without a
    // comma the whole name stays.
    return name.substr(0, name.find(','));
}

} // namespace korvo
