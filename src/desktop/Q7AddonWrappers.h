// The records through which the program calls the interfaces that add-ons
// implement or hand in: each keeps the interface reference and has one
// operation per method the program uses. Every result goes through
// CheckAddonResult, so a failure raises EHResultError with the add-on's error
// text; a count or an item is the operation's result; a yes-or-no question
// answers true for S_OK and false for any other success code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/Q7Addon.h"

namespace korvo {

template <class I>
struct TQ7Wrapper {
    ComPtr<I> Intf;
};

struct TQ7AddOn : TQ7Wrapper<IQ7AddOn> {
    TQ7AddonInfoRec GetInfo();
    void Connect(IQ7AddOnManager* manager);
    void Disconnect();
    // nil: no macros.
    ComPtr<IQ7MacroAttrsList> GetMacros();
    void RunMacro(int32_t macroID, std::string_view context);
    void Notify(int32_t event, IQ7ParamsList* params);
    // True when the add-on wrote a bitmap.
    bool GetMacroBitmap(IStream* stream, int32_t bitmapID);
};

struct TQ7MacroAttrsList : TQ7Wrapper<IQ7MacroAttrsList> {
    TQ7MacroAttrs GetItem(int32_t index);
    int32_t GetCount();
};

struct TQ7ContextMacroAttrsList : TQ7Wrapper<IQ7ContextMacroAttrsList> {
    TQ7ContextMacroAttrs GetItem(int32_t index);
    int32_t GetCount();
};

struct TQ7Editor : TQ7Wrapper<IQ7Editor> {
    int32_t GetOptions();
    void DrawOverlay();
    void MouseDown(int32_t button, int32_t shift, int32_t x, int32_t y);
    void MouseMove(int32_t shift, int32_t x, int32_t y);
    void MouseUp(int32_t button, int32_t shift, int32_t x, int32_t y);
    void KeyDown(int32_t key, int32_t shift);
    void KeyUp(int32_t key, int32_t shift);
    void TimerTick();
    void WindowNotify(int32_t code);
    // nil: no macros.
    ComPtr<IQ7ContextMacroAttrsList> GetContextMacros(int32_t x, int32_t y);
    void RunContextMacro(int32_t macroID, std::string_view context);
    void Cancel();
    void Paint();
};

struct TQ7Callback : TQ7Wrapper<IQ7Callback> {
    // True: the add-on asks the operation to stop.
    bool Invoke(int32_t code, int32_t value);
};

struct TQ7IDsList : TQ7Wrapper<IQ7IDsList> {
    std::string GetItem(int32_t index);
    int32_t GetCount();
    void Insert(int32_t index, std::string_view id);
    void SetItem(int32_t index, std::string_view id);
    void Delete(int32_t index);
    void Clear();
};

struct TQ7ParamsList : TQ7Wrapper<IQ7ParamsList> {
    std::string GetParam(int32_t key);
    bool HasParam(int32_t key);
    void Clear();
    void AddParam(int32_t key, std::string_view value);
};

struct TQ7ShapeList : TQ7Wrapper<IQ7ShapeList> {
    void Clear();
    void Add(IQ7Contour* contour, std::string_view styleID);
    void Insert(int32_t index, IQ7Contour* contour, std::string_view styleID);
    void Delete(int32_t index);
    int32_t GetCount();
    ComPtr<IQ7Contour> GetContour(int32_t index);
    std::string GetStyleID(int32_t index);
    void SetStyleID(int32_t index, std::string_view styleID);
};

struct TQ7Contour : TQ7Wrapper<IQ7Contour> {
    void Clear();
    // False when there is no command (S_FALSE).
    bool GetFirst(TQ7ContourCommand& command);
    bool GetNext(TQ7ContourCommand& command);
    void Add(const TQ7ContourCommand& command);
    void Insert(int32_t index, const TQ7ContourCommand& command);
    void SetItem(int32_t index, const TQ7ContourCommand& command);
    void Delete(int32_t index);
    TQ7ContourCommand GetItem(int32_t index);
    int32_t GetCount();
    ComPtr<IQ7Contour> Clone();
};

} // namespace korvo
