// The string enumerator of the COM stand-in: what a list of text candidates
// hands to a consumer that pulls them a few at a time (the edit
// auto-completion). Strings come out as wide (UTF-16) text owned by the
// caller.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ComBase.h"

namespace korvo {

struct IEnumString : IUnknown {
    // Up to celt strings into elements (celt entries); fetched, when given,
    // receives their number. S_OK when celt strings came, else S_FALSE.
    virtual HRESULT Next(uint32_t celt, std::u16string* elements, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t celt) = 0;
    virtual HRESULT Reset() = 0;
    // A new enumerator over the same strings at the same position.
    virtual HRESULT Clone(IEnumString** enumerator) = 0;

protected:
    ~IEnumString() = default;
};

// {00000101-0000-0000-C000-000000000046}
constexpr IID IID_IEnumString{0x00000101, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
KORVO_INTERFACE_ID(IEnumString, IID_IEnumString);

} // namespace korvo
