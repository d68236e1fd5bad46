// The scripting objects of the layout designer window ("ZeScripting"): the
// window object (IZeLayoutWindow on IZeWindow), the figures of its picture,
// its print parameters and its selection; and the scripting site of the
// window's engine.
//
// The window object links to its form without counting (TZeWindow); its
// children (figures, actions, menu, print parameters, selection) are made on
// first request and cached uncounted: each holds the window object and tells
// it when it goes. Every window member and the print parameters and
// selection fail with kLayoutWindowGone once the form is gone.
//
// The figures collection keeps one figure object per figure. When the
// document is replaced or the window goes, those objects are detached
// (their figures are freed by the picture). A figure Delete takes out of the
// picture is freed at once, or handed to its figure object when a script
// still holds one, which then frees it with itself.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/MasterObjects.h"
#include "layouts/FigureAutomation.h"
#include "layouts/PrintParams.h"
#include "scripting/ScriptingModules.h"
#include "scripting/ZeWindowsImpl.h"

namespace korvo {

class TFormDesignerForm;

inline constexpr char kLayoutWindowGone[] = "Ошибка обращения к окну макета печати: окно было уничтожено.";

// {EDCAB1D8-5489-4F37-AE7B-0F542C1B0DFB}
constexpr IID IID_IZeLayoutWindow{
    0xEDCAB1D8, 0x5489, 0x4F37, {0xAE, 0x7B, 0x0F, 0x54, 0x2C, 0x1B, 0x0D, 0xFB}};
// {1B2FD491-8EA7-4900-BEC2-2EC1D361ABA6}
constexpr IID IID_IZePrintParams{
    0x1B2FD491, 0x8EA7, 0x4900, {0xBE, 0xC2, 0x2E, 0xC1, 0xD3, 0x61, 0xAB, 0xA6}};
// {A456D58C-4C21-4B54-8CF8-B2EBA9793FEA}
constexpr IID IID_IZeLayoutSelection{
    0xA456D58C, 0x4C21, 0x4B54, {0x8C, 0xF8, 0xB2, 0xEB, 0xA9, 0x79, 0x3F, 0xEA}};

struct IZeLayoutWindow : IZeWindow {
protected:
    ~IZeLayoutWindow() = default;
};
KORVO_INTERFACE_ID(IZeLayoutWindow, IID_IZeLayoutWindow);
struct IZePrintParams : IDispatch {
protected:
    ~IZePrintParams() = default;
};
KORVO_INTERFACE_ID(IZePrintParams, IID_IZePrintParams);
struct IZeLayoutSelection : IDispatch {
protected:
    ~IZeLayoutSelection() = default;
};
KORVO_INTERFACE_ID(IZeLayoutSelection, IID_IZeLayoutSelection);

class TZePictureFigures;

class TZeLayoutWindow final : public TZeWindow, public IZeLayoutWindow, public IChildOwner {
public:
    TZeLayoutWindow();

    KORVO_FORWARD_IDISPATCH(TZeWindow)

    // The designer; kLayoutWindowGone once it is gone.
    TFormDesignerForm& Window() const;

    ComPtr<IDispatch> Figures();
    ComPtr<IDispatch> Actions();
    ComPtr<IDispatch> Menu();
    ComPtr<IDispatch> PrintParams();
    ComPtr<IDispatch> Selection();
    // The figures collection when one lives, else nil; not counted.
    TZePictureFigures* FiguresIntf() const noexcept { return figures_; }

    void PrintPage(int32_t pageX, int32_t pageY, int32_t copies, const std::string& jobTitle,
                   const std::string& fileName);
    // The document is about to be replaced, or the window goes: the figure
    // objects let their figures go.
    void DocumentReplacing();

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TZeLayoutWindow() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    // The IZeWindow members too raise kLayoutWindowGone once the form is gone.
    void FormGone() const override;

private:
    ComPtr<IUnknown> Self() { return ComPtr<IUnknown>(static_cast<IZeLayoutWindow*>(this)); }

    // Not counted; each clears its slot when it goes.
    TZePictureFigures* figures_ = nullptr;
    TChildIntf* actions_ = nullptr;
    TChildIntf* menu_ = nullptr;
    TChildIntf* printParams_ = nullptr;
    TChildIntf* selection_ = nullptr;
};

// The figures of the window's picture, with one cached object per figure.
class TZePictureFigures final : public TChildIntf, public IZePictureFigures, public IChildOwner {
public:
    explicit TZePictureFigures(TZeLayoutWindow& window);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    TVectImage& Picture();
    int32_t Count();
    ComPtr<IDispatch> ItemAt(int32_t index);
    // An index (anything convertible to an integer) or a figure name.
    ComPtr<IDispatch> Item(const Variant& index);
    ComPtr<IUnknown> NewEnum();
    ComPtr<IDispatch> Add(int32_t figureType);
    int32_t IndexOf(IUnknown* figureObject);
    // The first figure named name (any letter case), nil when none.
    ComPtr<IDispatch> Find(const std::string& name);
    void Delete(int32_t index);
    // The object of figure: the cached one, else a new one from the figure's source.
    ComPtr<IDispatch> ObjectOf(TFigure& figure);
    // Detaches every cached figure object.
    void DropObjects();

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TZePictureFigures() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TZeLayoutWindow& Owner();
    TFigure* FindFigure(const std::string& name);

    struct TCached {
        TZePictureFigure* Object; // not counted
        IDispatch* Dispatch;      // the same object's interface, not counted
    };
    std::map<const TFigure*, TCached> cache_;
};

class TZePrintParams final : public TChildIntf, public IZePrintParams {
public:
    explicit TZePrintParams(TZeLayoutWindow& window);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    TFormDesignerForm& Window();
    const TLayoutPrintParams& Read();
    // change(params) on a copy; a real change is stored and the common step runs.
    template <class Change> void Modify(Change&& change) {
        TLayoutPrintParams params = Read();
        change(params);
        Store(params);
    }

protected:
    ~TZePrintParams() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void Store(const TLayoutPrintParams& params);
};

class TZeLayoutSelection final : public TChildIntf, public IZeLayoutSelection {
public:
    explicit TZeLayoutSelection(TZeLayoutWindow& window);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    TFormDesignerForm& Window();
    ComPtr<IDispatch> Item(int32_t index);

protected:
    ~TZeLayoutSelection() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// The common step after the page setup changed from a script: the modified
// flag, the page size again from the format's table (formats 1 to 5, when
// the table has the index), the edit window repainted.
void ApplyPageSetupChange(TFormDesignerForm& form);

// The scripting site of a designer window's engine: the window's handle,
// its context cards and its named objects.
class TFormDesignerScriptingSite final : public TInterfacedObject, public IScriptingModuleSite {
public:
    explicit TFormDesignerScriptingSite(TFormDesignerForm* form);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    TContextCards* GetContextCards() override;
    HWND GetWindowHandle() override;
    void AddNamedComponents(TNamedComponentList& list) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<TFormDesignerForm> form_;
};

// Adds this unit's interfaces to "ZeScripting"; runs once (the objects'
// first construction calls it).
void RegisterLayoutWindowTypes();

} // namespace korvo
