// The printers of scripts ("ZeScripting"): IZePrinters (TZePrinters), the
// printers of the program's printer list, and IZePrinter (TZePrinter), one
// of them, with the choice of the list's current printer.
//
// The collection keeps the printer objects it handed out, uncounted; each
// tells it when it goes. A printer keeps one object while that object lives.
// A printer object follows its information object of the list by serial
// number, never by address: once the list no longer holds that information
// (a refresh freed it), the object answers from what it kept (its name, and
// the level-2 texts read before) and fails to become the current printer.
//
// RegisterZePrinterTypes is the unit's start-up: IZePrinters and IZePrinter
// in the "ZeScripting" library. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/MasterObjects.h"
#include "layouts/PrinterLists.h"

namespace korvo {

// {93FA05F3-6A93-4E66-91E9-6E2F144BD821}
constexpr IID IID_IZePrinters{0x93FA05F3, 0x6A93, 0x4E66, {0x91, 0xE9, 0x6E, 0x2F, 0x14, 0x4B, 0xD8, 0x21}};
// {F40EE1CB-5C98-453A-8158-AD690F4696C1}
constexpr IID IID_IZePrinter{0xF40EE1CB, 0x5C98, 0x453A, {0x81, 0x58, 0xAD, 0x69, 0x0F, 0x46, 0x96, 0xC1}};

struct IZePrinters : IDispatch {
protected:
    ~IZePrinters() = default;
};
KORVO_INTERFACE_ID(IZePrinters, IID_IZePrinters);
struct IZePrinter : IDispatch {
protected:
    ~IZePrinter() = default;
};
KORVO_INTERFACE_ID(IZePrinter, IID_IZePrinter);

inline constexpr char kZeNoSuchPrinter[] = "Ошибка получения принтера: некорректный индекс или имя принтера.";

class TZePrinter;

class TZePrinters final : public TChildIntf, public IZePrinters, public IChildOwner {
public:
    // owner: the application object (may be nil).
    explicit TZePrinters(ComPtr<IUnknown> owner);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    int32_t Count() const;
    // The printer at a position (the list's index error out of range).
    ComPtr<IDispatch> ItemAt(int32_t index);
    // A value that converts to an integer is a position; any other is a
    // printer name (letter case ignored); kZeNoSuchPrinter when none has it.
    ComPtr<IDispatch> Item(const Variant& index);
    ComPtr<IUnknown> NewEnum();
    std::string DefaultPrinterName() const;
    void Refresh();

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TZePrinters() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The handed-out object of info, else a new one.
    ComPtr<IDispatch> ObjectOf(TPrinterInfo& info);

    std::vector<TZePrinter*> printers_; // not counted
};

class TZePrinter final : public TChildIntf, public IZePrinter {
public:
    TZePrinter(TZePrinters& owner, TPrinterInfo& info);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    uint64_t Serial() const noexcept { return serial_; }
    // The information object while the program's list holds it, else nil.
    TPrinterInfo* Info() const;

    std::string Name() const;
    std::string PortName();
    std::string DriverName();
    std::string Comment();
    bool Selected() const;
    // True makes the printer current (the list's error when it is no longer
    // in the list); false does nothing.
    void SetSelected(bool selected);

protected:
    ~TZePrinter() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The texts of the level-2 information, read again while the list holds
    // the printer.
    struct TKeptInfo2 {
        std::string PortName;
        std::string DriverName;
        std::string Comment;
    };
    const TKeptInfo2& Info2();

    uint64_t serial_;
    std::string name_;
    TKeptInfo2 kept_;
};

// Adds IZePrinters and IZePrinter to the "ZeScripting" library.
void RegisterZePrinterTypes();

} // namespace korvo
