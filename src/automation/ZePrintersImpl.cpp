// The printers of scripts and their share of "ZeScripting".
#include "automation/ZePrintersImpl.h"

#include <algorithm>

#include "automation/KorvoApplicationImpl.h"
#include "base/AutoUtils.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// Shows the program's printer list to scripts as a collection object and one object per printer. A
// script's request comes in through the tables at the end, whose handlers call the methods here,
// and these consult GetPrinterList() anew instead of storing positions or addresses. What ties a
// printer object to its list entry is the serial number, looked up with PrinterListIndex. The
// collection holds bare pointers to its printer objects, while each of them is built with the
// collection as its owner.
template <const IID& iid> const TAutoIntfRefObjectInfo& ZePrinterInfo() {
    // Each iid instantiates its own function and so its own static info; the two classes never
    // share one.
    static TAutoIntfRefObjectInfo info;
    // The types have to be registered before their dispatch information is looked up, so an object
    // may be created before the start-up has run.
    RegisterZePrinterTypes();
    return EnsureScriptingDispatchInfo(info, iid);
}

// The position of the information with serial in the program's list; -1 when it holds none.
int PrinterListIndex(uint64_t serial) {
    // The position holds only until the list changes, so callers use it at once and never store
    // it.
    const TPrinterList& list = GetPrinterList();
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetPrinter(i)->Serial() == serial) return i;
    return -1;
}

} // namespace

// ---- The collection

TZePrinters::TZePrinters(ComPtr<IUnknown> owner) : TChildIntf(ZePrinterInfo<IID_IZePrinters>(), std::move(owner)) {}

bool TZePrinters::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePrinters, IChildOwner>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

int32_t TZePrinters::Count() const {
    return GetPrinterList().Count();
}

ComPtr<IDispatch> TZePrinters::ObjectOf(TPrinterInfo& info) {
    // While a script holds the object of a printer, asking again by position or name gives that
    // same object.
    const auto found = std::find_if(printers_.begin(), printers_.end(),
                                    [&](const TZePrinter* printer) { return printer->Serial() == info.Serial(); });
    if (found != printers_.end()) return ComPtr<IDispatch>(static_cast<IZePrinter*>(*found));
    auto* const printer = new TZePrinter(*this, info);
    // The caller's reference is taken before the list grows; printers_ itself keeps nothing alive.
    ComPtr<IDispatch> made(static_cast<IZePrinter*>(printer));
    printers_.push_back(printer);
    return made;
}

ComPtr<IDispatch> TZePrinters::ItemAt(int32_t index) {
    return ObjectOf(*GetPrinterList().GetPrinter(index));
}

ComPtr<IDispatch> TZePrinters::Item(const Variant& index) {
    int32_t position = 0;
    // The integer is tried first, so a value that converts to one never reaches the name
    // comparison, and a position out of range raises the list's own error, not kZeNoSuchPrinter.
    if (VarTryToInt(index, position)) return ItemAt(position);
    std::string name;
    if (VarTryToStr(index, name)) {
        const TPrinterList& list = GetPrinterList();
        // If names differ only in letter case, the first in list order wins.
        for (int i = 0; i < list.Count(); ++i)
            if (AnsiSameText(list.Strings(i), name)) return ObjectOf(*list.GetPrinter(i));
    }
    throw Exception(kZeNoSuchPrinter);
}

ComPtr<IUnknown> TZePrinters::NewEnum() {
    // The lambdas below capture a bare this, so the enumerator also gets a counted reference to
    // the collection. Both lambdas read the current list, not a snapshot.
    const ComPtr<IUnknown> owner(static_cast<IZePrinters*>(this));
    const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Variant(ItemAt(index)); }));
    return ComPtr<IUnknown>(enumerator);
}

std::string TZePrinters::DefaultPrinterName() const {
    return GetDefaultPrinterName();
}

void TZePrinters::Refresh() {
    // printers_ stays as it is: the objects handed out find their entry again by serial on their
    // next request.
    GetPrinterList().Refresh();
}

void TZePrinters::ChildGoingAway(TChildIntf* child) {
    // Only addresses are compared, nothing is called on the departing child. Were its pointer left
    // here, the next ObjectOf would read the serial of a dead object.
    std::erase_if(printers_, [child](const TZePrinter* printer) { return printer == child; });
}

// ---- A printer

TZePrinter::TZePrinter(TZePrinters& owner, TPrinterInfo& info)
    : TChildIntf(ZePrinterInfo<IID_IZePrinter>(), ComPtr<IUnknown>(static_cast<IZePrinters*>(&owner))),
      serial_(info.Serial()), name_(info.Name()) {}

bool TZePrinter::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePrinter>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

TPrinterInfo* TZePrinter::Info() const {
    const int index = PrinterListIndex(serial_);
    return index < 0 ? nullptr : GetPrinterList().GetPrinter(index);
}

std::string TZePrinter::Name() const {
    const int index = PrinterListIndex(serial_);
    // name_ is set once in the constructor, so it may differ from the text the list gave last.
    return index < 0 ? name_ : GetPrinterList().Strings(index);
}

const TZePrinter::TKeptInfo2& TZePrinter::Info2() {
    if (TPrinterInfo* const info = Info()) {
        const TPrinterInfo2& info2 = info->GetInfo2();
        // The texts are copied because info2 belongs to an object that a refresh may free. If the
        // printer left the list before the first read, all three stay empty.
        kept_ = {info2.PortName, info2.DriverName, info2.Comment};
    }
    return kept_;
}

std::string TZePrinter::PortName() {
    return Info2().PortName;
}

std::string TZePrinter::DriverName() {
    return Info2().DriverName;
}

std::string TZePrinter::Comment() {
    return Info2().Comment;
}

bool TZePrinter::Selected() const {
    const TPrinterInfo* const info = Info();
    // Without the nil check, a printer gone from the list could compare equal to a list that has
    // no current printer.
    return info && GetPrinterList().Current() == info;
}

void TZePrinter::SetSelected(bool selected) {
    // A printer gone from the list is no entry of it: the list refuses it.
    if (selected) GetPrinterList().SetCurrentPrinter(Info());
}

// ---- Tables

namespace {

std::shared_ptr<const TInterfaceDesc> ZePrintersTable() {
    using Self = TZePrinters;
    TInterfaceTable<Self, IZePrinters> table("IZePrinters", IID_IZePrinters);
    // Id 0 is the default member in COM automation, so a script may write Printers(0) for
    // Printers.Item(0); DISPID_NEWENUM is what a For Each loop asks for.
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0)); },
             {InParam("anIndex", varVariant)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Get("DefaultPrinterName", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.DefaultPrinterName(); })
        .Method("Refresh", 3, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Refresh(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZePrinterTable() {
    using Self = TZePrinter;
    TInterfaceTable<Self, IZePrinter> table("IZePrinter", IID_IZePrinter);
    // Reading and writing Selected share id 5, which makes them one property; the other ids have
    // no Put and are read-only.
    table.Get("Name", 1, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Name(); })
        .Get("PortName", 2, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.PortName(); })
        .Get("DriverName", 3, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.DriverName(); })
        .Get("Comment", 4, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Comment(); })
        .Get("Selected", 5, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Selected(); })
        .Put("Selected", 5, varBoolean,
             [](Self& self, TDispatchCall& call) { self.SetSelected(call.Arg(0).AsBoolean()); });
    return table.Desc();
}

TApplicationTypes ZePrinterTypes() {
    return {{ZePrintersTable(), ZePrinterTable()}, {}};
}

} // namespace

void RegisterZePrinterTypes() {
    static bool done = false;
    if (done) return;
    // Set before the calls below, so that a nested call returns at once and nothing is added
    // twice.
    done = true;
    AddScriptingTypes(ZePrinterTypes);
    // The application object's Printers makes this object.
    SetPrintersFactory([](ComPtr<IUnknown> owner) { return ComPtr<TChildIntf>(new TZePrinters(std::move(owner))); });
}

} // namespace korvo
