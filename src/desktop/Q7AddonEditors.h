// An add-on's IQ7Editor as a tool of the map window's editor chain. The
// editor's options are asked once: the low three bits become the dispatch
// passes, the others pick the calls the add-on gets. Every call goes through
// the TQ7Editor record, so a failure of the add-on raises EHResultError in
// the window's dispatch. The proxy is in its map view's proxy list while it
// lives.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/Q7AddonWrappers.h"
#include "editing/ZeEditors.h"

namespace korvo {

class TEditorProxy;
using TEditorProxyList = std::vector<TEditorProxy*>;

// The message of a button or notification code outside its range, and of
// dispatch state 5 in the map view.
inline constexpr const char* AddonBadCodeText = "!!!";

class TEditorProxy final : public TEditor {
public:
    TEditorProxy(IQ7Editor* editor, TEditorProxyList& proxies);

    IQ7Editor* Editor() const noexcept { return editor_.Intf.Get(); }
    int32_t AddonOptions() const noexcept { return options_; }

    void DrawOverlay(TCanvas& canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void KeyDown(uint16_t key, TShiftState shift) override;
    void KeyUp(uint16_t key, TShiftState shift) override;
    void TimerTick() override;
    void WindowNotify(TEditWindowEvent event) override;
    void Paint(TCanvas& canvas) override;
    // The add-on's context macros after the inherited items (option 0x200).
    void FillContextMenu(TContextMenu& menu) override;
    bool Cancel() override;

    // The click of a context item: the add-on's macro of that id.
    void RunContextMacro(int32_t tag);
    // The list is going: the proxy no longer takes itself out of it.
    void ForgetList() noexcept { proxies_ = nullptr; }

protected:
    ~TEditorProxy() override;

private:
    bool Wants(int32_t option) const noexcept { return (options_ & option) != 0; }

    TQ7Editor editor_;
    int32_t options_ = 0;
    TEditorProxyList* proxies_;
};

} // namespace korvo
