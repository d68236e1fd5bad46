// The HTML window of scripts: a tool window ("Окно HTML") with a web browser
// control and a back/forward toolbar, and its window object IZeHTMLWindow
// (TZeHTMLWindow on IZeWindow, "ZeScripting"), which adds a modal show, the
// browser's External object, the browser control's automation object and the
// toolbar's visibility.
//
// The form is owned by the program's default owner window, or, made
// overlapped, is a top-level window without owner. Once the form is gone its
// window object answers like the base members: reads empty, writes and
// ShowModal without effect.
//
// RegisterZeHTMLWindowTypes is the unit's start-up: IZeHTMLWindow in the
// "ZeScripting" library. Main thread only.
#pragma once

#include <cstdint>

#include "automation/XWebBrowsers.h"
#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "scripting/ZeWindowsImpl.h"

class QToolBar;
class QToolButton;

namespace korvo {

// {918D40A9-091E-4984-A7AC-CF1E65D6F99C}
constexpr IID IID_IZeHTMLWindow{0x918D40A9, 0x091E, 0x4984, {0xA7, 0xAC, 0xCF, 0x1E, 0x65, 0xD6, 0xF9, 0x9C}};

struct IZeHTMLWindow : IZeWindow {
protected:
    ~IZeHTMLWindow() = default;
};
KORVO_INTERFACE_ID(IZeHTMLWindow, IID_IZeHTMLWindow);

class TZeHTMLWindowForm : public TZeForm {
    Q_OBJECT
public:
    // Use TNonModalForm::Create<TZeHTMLWindowForm>(owner): owned by the
    // default owner window.
    TZeHTMLWindowForm(QObject* owner, QWidget* parentWnd);
    // A top-level window without owner window (the application frees it
    // when it goes).
    static TZeHTMLWindowForm* CreateOverlapped();

    bool Overlapped() const noexcept { return overlapped_; }

    // Command 1 (forward) enables or disables ActionsGoForward, command 2
    // (back) ActionsGoBack; other commands change nothing.
    void WebBrowserCommandStateChange(int32_t command, bool enabled);

    TXWebBrowser* WebBrowser;
    QToolBar* ToolBar;
    QToolButton* ButtonsGoBack;
    QToolButton* ButtonsGoForward;
    TActionList* Actions;
    QAction* ActionsGoBack;
    QAction* ActionsGoForward;
    TImageList Images;

protected:
    TZeWindow* CreateWindowIntf() override;

private:
    bool overlapped_ = false;
};

class TZeHTMLWindow final : public TZeWindow, public IZeHTMLWindow {
public:
    TZeHTMLWindow();

    KORVO_FORWARD_IDISPATCH(TZeWindow)

    // The form, nil once it is gone.
    TZeHTMLWindowForm* HTMLForm() const noexcept;

    // Returns when the form closes.
    void ShowModal();
    ComPtr<IDispatch> External() const;
    void SetExternal(ComPtr<IDispatch> external);
    // The browser control's automation object.
    ComPtr<IDispatch> Browser();
    bool ToolbarVisible() const;
    void SetToolbarVisible(bool visible);

protected:
    ~TZeHTMLWindow() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// Adds IZeHTMLWindow to the "ZeScripting" library.
void RegisterZeHTMLWindowTypes();

} // namespace korvo
