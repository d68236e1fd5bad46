#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/ComBase.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

TEST(Guid, TextRoundTrip) {
    const TGUID dispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(GUIDToString(dispatch), "{00020400-0000-0000-C000-000000000046}");
    const TGUID mixed{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    EXPECT_EQ(GUIDToString(mixed), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
    EXPECT_EQ(StringToGUID("{1cf2b120-547d-101b-8e65-08002b2bd119}"), mixed);
    EXPECT_EQ(StringToGUID(GUIDToString(mixed)), mixed);
    EXPECT_EQ(GUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, MalformedTexts) {
    for (const char* text : {"", "{}", "1CF2B120-547D-101B-8E65-08002B2BD119",
                             "{1CF2B120-547D-101B-8E65-08002B2BD119", "{1CF2B120-547D-101B-8E65-08002B2BD1190}",
                             "{1CF2B120-547D-101B-8E65-08002B2BD11G}", "{1CF2B120+547D-101B-8E65-08002B2BD119}",
                             "{1CF2B12-0547D-101B-8E65-08002B2BD119}", " {1CF2B120-547D-101B-8E65-08002B2BD119}",
                             "{1CF2B120-547D-101B-8E65-08002B2BD1 9}"}) {
        TGUID guid{1};
        EXPECT_FALSE(TryStringToGUID(text, guid)) << text;
        EXPECT_EQ(guid, TGUID{1}) << text;
        try {
            StringToGUID(text);
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid GUID value");
        }
    }
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
    std::set<TGUID> seen;
    for (int i = 0; i < 64; ++i) {
        const TGUID guid = CreateGUID();
        EXPECT_EQ(guid.D3 >> 12, 4);
        EXPECT_EQ(guid.D4[0] >> 6, 2);
        EXPECT_TRUE(seen.insert(guid).second);
    }
}

} // namespace
} // namespace korvo
