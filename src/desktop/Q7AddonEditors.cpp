// The editor proxy of the add-on interface (see the header).
#include "desktop/Q7AddonEditors.h"

#include <algorithm>
#include <utility>

#include "baseui/FormUtils.h"
#include "baseui/MenuUtils.h"
#include "baseui/VirtualKeys.h"
#include "desktop/Q7AddonD.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Passes the map window's editor events on to an add-on's editor. The constructor asks for the
// options and enters the proxy in the shared list, and the destructor takes it out. Most handlers
// first test their option bit, then reduce the shift state to its low seven bits and check codes
// before the add-on is called; timer ticks, cancelling and context macros go through without an
// option. Context menu items come back through RunContextMacro with the macro's id as their tag.
constexpr TShiftState AddonShiftMask = 0x7F;
constexpr int32_t AddonPassBits = q7eoPrePass | q7eoFirstPass | q7eoNormalPass;

// A code checked against its range; else "!!!".
int32_t CheckedCode(int32_t code, int32_t last) {
    // The range includes both ends: with last equal to 2, the codes 0, 1 and 2 pass, while -1 and
    // 3 raise.
    if (code < 0 || code > last) throw Exception(AddonBadCodeText);
    return code;
}

} // namespace

TEditorProxy::TEditorProxy(IQ7Editor* editor, TEditorProxyList& proxies) : proxies_(&proxies) {
    // Must precede the GetOptions call below, which goes through this interface.
    if (!editor) throw EInvalidPointer(AddonNilPointerText);
    editor_.Intf = editor;
    options_ = editor_.GetOptions();
    // Only the pass bits reach the base class. The full set stays in options_, where Wants tests
    // it.
    SetOptions(TEditorOptions(options_ & AddonPassBits));
    // Registered last: the destructor does not run when a constructor throws, so an earlier
    // failure must not leave a dangling pointer in the list.
    proxies_->push_back(this);
}

TEditorProxy::~TEditorProxy() {
    // The pointer is nil after ForgetList, when the list may already be gone.
    if (proxies_) std::erase(*proxies_, this);
}

void TEditorProxy::DrawOverlay(TCanvas&) {
    if (Wants(q7eoDrawOverlay)) editor_.DrawOverlay();
}

void TEditorProxy::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    // The button is checked only when the add-on wants the event, so an out-of-range code raises
    // nothing for an add-on that did not ask for it.
    if (Wants(q7eoMouseDown)) editor_.MouseDown(CheckedCode(button, mbMiddle), shift & AddonShiftMask, point.X, point.Y);
}

void TEditorProxy::MouseMove(TShiftState shift, const TPoint& point) {
    if (Wants(q7eoMouseMove)) editor_.MouseMove(shift & AddonShiftMask, point.X, point.Y);
}

void TEditorProxy::MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) {
    if (Wants(q7eoMouseUp)) editor_.MouseUp(CheckedCode(button, mbMiddle), shift & AddonShiftMask, point.X, point.Y);
}

void TEditorProxy::KeyDown(uint16_t key, TShiftState shift) {
    if (Wants(q7eoKeyDown)) editor_.KeyDown(key, shift & AddonShiftMask);
}

void TEditorProxy::KeyUp(uint16_t key, TShiftState shift) {
    if (Wants(q7eoKeyUp)) editor_.KeyUp(key, shift & AddonShiftMask);
}

void TEditorProxy::TimerTick() {
    editor_.TimerTick();
}

void TEditorProxy::WindowNotify(TEditWindowEvent event) {
    if (Wants(q7eoWindowNotify)) editor_.WindowNotify(CheckedCode(event, ewnViewChanged));
}

void TEditorProxy::Paint(TCanvas&) {
    if (Wants(q7eoPaint)) editor_.Paint();
}

void TEditorProxy::FillContextMenu(TContextMenu& menu) {
    TEditor::FillContextMenu(menu);
    if (!Wants(q7eoContextMenu)) return;
    const TPoint cursor = GetValidOwner().GetCursorPoint();
    TQ7ContextMacroAttrsList macros{editor_.GetContextMacros(cursor.X, cursor.Y)};
    if (!macros.Intf) return;
    bool shortCutShown = false;
    const int32_t count = macros.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const TQ7ContextMacroAttrs item = macros.GetItem(i);
        QKeySequence shortCut;
        // A shortcut must fit in 16 bits. An item whose value does not fit is still added, with an
        // empty key sequence.
        if (item.ShortCut >= 0 && item.ShortCut <= 0xFFFF) {
            shortCut = ShortCutToKeySequence(uint16_t(item.ShortCut));
        } else if (!std::exchange(shortCutShown, true)) {
            ShowFormError(ERangeError("Range check error"));
        }
        // Each item's handler holds this reference, so the proxy outlives its removal from the
        // editor chain for as long as the menu can still call it.
        const ComPtr<TEditorProxy> self(this);
        // The macro id travels as the item's tag and returns in the click handler. Only the low
        // two bits of the state are used, so 5 becomes 1.
        menu.AddItem(ShortStringToText(item.Caption), shortCut, [self](int32_t tag) { self->RunContextMacro(tag); },
                     uint8_t(item.State & 3), 0, item.MacroID, true);
    }
}

bool TEditorProxy::Cancel() {
    editor_.Cancel();
    // The answer does not depend on the add-on, whose Cancel can stop this only by raising.
    return true;
}

void TEditorProxy::RunContextMacro(int32_t tag) {
    editor_.RunContextMacro(tag, {});
}

} // namespace korvo
