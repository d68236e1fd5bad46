// The base of the tool windows that scripts can reach, and their window
// object.
//
// A TZeForm is a non-modal form with an automation object, IZeWindow of the
// "ZeScripting" library (TZeWindow, or a descendant made by the form's
// CreateWindowIntf), through which a script moves, sizes, shows, hides,
// renames and closes the window. The form and its window object point at
// each other without counting; whichever goes first clears the other's link,
// and a window object without a form answers 0, empty or False and ignores
// writes.
//
// PostShow posts a show request (WM_USER+1 with 1) that the form handles on
// the next pass of the event loop; a Visible write in between swallows it
// (SkipShowHide is one-shot). A form bound to a context card goes away when
// the card is released. RegisterZeWindowTypes is the unit's start-up.
// Main thread only.
#pragma once

#include <QEvent>

#include <cstdint>
#include <memory>
#include <string>

#include "base/ApplicationTypeLibs.h"
#include "base/RefObjects.h"
#include "baseui/FormUtils.h"
#include "platform/MessageQueue.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

enum TZeWindowState : int32_t { zewsNormal = 0, zewsMinimized = 1, zewsMaximized = 2 };

// {5B0E6C2D-7A41-4F38-9E2B-0D8C3F6A1B47}
constexpr IID IID_IZeWindow{0x5B0E6C2D, 0x7A41, 0x4F38, {0x9E, 0x2B, 0x0D, 0x8C, 0x3F, 0x6A, 0x1B, 0x47}};

// The window object's interface; its members are those of the type library.
struct IZeWindow : IDispatch {
protected:
    ~IZeWindow() = default;
};
KORVO_INTERFACE_ID(IZeWindow, IID_IZeWindow);

// The form's show-or-hide request.
constexpr uint32_t WM_ZE_SHOWHIDE = WM_USER + 1;

class TZeWindow;

class TZeForm : public TNonModalForm {
    Q_OBJECT
public:
    // Use TNonModalForm::Create<Form>(owner): owner or the application, the
    // default owner window.
    TZeForm(QObject* owner, QWidget* parentWnd);
    // Frees the card client and clears the window object's link.
    ~TZeForm() override;

    const std::string& WindowName() const noexcept { return windowName_; }
    void SetWindowName(std::string name) { windowName_ = std::move(name); }

    // The window object, made on the first request (and again after the last
    // holder let the previous one go).
    ComPtr<IZeWindow> GetWindowIntf();
    // The current window object, nil when none; not counted.
    TZeWindow* WindowIntf() const noexcept { return windowIntf_; }

    // Posts WM_ZE_SHOWHIDE with 1: the form shows on the next pass of the event loop.
    void PostShow();
    // The request: swallowed once when SkipShowHide is set; otherwise 1
    // shows the form and any other value hides it.
    void WMUserShowHide(WPARAM wParam);
    bool SkipShowHide() const noexcept { return skipShowHide_; }
    void SetSkipShowHide(bool skip) noexcept { skipShowHide_ = skip; }

    // Ties the form to card cardNumber of cards: the form goes when that card
    // is released. A second binding replaces the first.
    void BindContextCard(TContextCards* cards, int32_t cardNumber);
    // The bound card's release: the client detaches, CardNumber becomes 0,
    // the window object loses the form at once and the form is freed once
    // the events queued for it are handled. Another number changes nothing.
    void CardReleased(int32_t cardNumber);
    int32_t CardNumber() const noexcept { return cardNumber_; }

    // Ends a modal run with mrCancel, then frees the form once the events
    // queued for it are handled.
    void CloseAndRelease();

protected:
    // The factory of the window object: the base makes a TZeWindow over IZeWindow.
    virtual TZeWindow* CreateWindowIntf();
    bool event(QEvent* event) override;

private:
    friend class TZeWindow;
    // Both sides' halves of the link.
    void ForgetWindowIntf(const TZeWindow* window) noexcept;
    void DetachWindowIntf() noexcept;

    std::string windowName_;
    TZeWindow* windowIntf_ = nullptr; // not counted
    std::unique_ptr<TContextCardsNotifyClient> cardClient_;
    int32_t cardNumber_ = 0;
    bool skipShowHide_ = false;
};

// The window object. Descendants pass the dispatch information of their own
// interface (one that extends IZeWindow) and answer it in GetInterface.
class TZeWindow : public TAutoIntfRefObject, public IZeWindow {
public:
    // Over IZeWindow.
    TZeWindow();

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    // The form, nil once it is gone.
    TZeForm* Form() const noexcept { return form_; }

    // The members behind IZeWindow; without a form each calls FormGone,
    // then reads the default or ignores the write.
    int32_t Left() const;
    void SetLeft(int32_t value);
    int32_t Top() const;
    void SetTop(int32_t value);
    int32_t Width() const;
    void SetWidth(int32_t value);
    int32_t Height() const;
    void SetHeight(int32_t value);
    TZeWindowState WindowState() const;
    void SetWindowState(int32_t value);
    std::string Name() const;
    void Close();
    bool Visible() const;
    // SkipShowHide first, so that a show request already posted is swallowed.
    void SetVisible(bool value);
    std::string Caption() const;
    void SetCaption(const std::string& value);

    // Leaves the form (its window object link is cleared).
    void ReleaseLinks() override;

protected:
    explicit TZeWindow(const TAutoIntfRefObjectInfo& info);
    ~TZeWindow() override;
    bool GetInterface(const IID& iid, void** object) override;
    // A member reached the window object after its form went. The base
    // answers the defaults (nothing here); a window interface whose members
    // all fail once the window is gone raises its error.
    virtual void FormGone() const {}

private:
    friend class TZeForm;
    // The form, else FormGone and nil.
    TZeForm* Reach() const;
    TZeForm* form_ = nullptr; // not counted; cleared by the form's destructor
};

// IZeWindow's members, for the window interfaces that extend it.
std::shared_ptr<const TInterfaceDesc> ZeWindowInterfaceDesc();

// Adds IZeWindow and TZeWindowState to the "ZeScripting" library.
void RegisterZeWindowTypes();

} // namespace korvo
