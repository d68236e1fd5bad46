// The add-ons of the test add-on library (support/TestQ7AddOnLibrary.cpp):
// one class per entry of the control's Profiles, each answering as its entry
// says and writing what the program asks of it into Calls and Events. The
// test reaches the control through the library's export
// "TestQ7AddOnControl"; the library links nothing of the project.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/Q7Addon.h"

namespace korvo::test {

struct TTestAddOnProfile {
    TGUID ClassID{};
    std::string Name;
    int32_t EventMask = 0;
    int32_t BitmapMode = 0;
    HRESULT InfoResult = S_OK;
    HRESULT ConnectResult = S_OK;
    HRESULT DisconnectResult = S_OK;
    HRESULT RunMacroResult = S_OK;
    // Put into the program's error-info object before a failure is answered.
    TQ7String255 ErrorSource{};
    TQ7String255 ErrorMessage{};
    std::vector<TQ7MacroAttrs> Macros;
    // What GetMacroBitmap writes for a bitmap ID; other IDs answer S_FALSE.
    std::vector<std::pair<int32_t, std::string>> Bitmaps;
};

// One Notify: the add-on's name, the event, the parameters there (keys 1 to 7).
struct TTestAddOnEvent {
    std::string AddOn;
    int32_t Event = 0;
    std::vector<std::pair<int32_t, std::string>> Params;
};

struct TTestAddOnControl {
    std::vector<TTestAddOnProfile> Profiles;
    // "<name> <method>", in call order.
    std::vector<std::string> Calls;
    std::vector<TTestAddOnEvent> Events;
    // Add-on objects alive.
    int32_t Live = 0;
};

using TTestQ7AddOnControlEntry = TTestAddOnControl* (*)();

} // namespace korvo::test
