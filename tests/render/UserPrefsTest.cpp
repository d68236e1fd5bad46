// The typed text forms of the user preferences over a store in memory.
#include <gtest/gtest.h>

#include <map>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "render/UserPrefs.h"

namespace korvo {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

class TMemoryUserPrefs : public TUserPrefs {
public:
    std::string ReadString(std::string_view name, std::string_view defaultValue) override {
        auto found = Texts.find(std::string(name));
        return found == Texts.end() ? std::string(defaultValue) : found->second;
    }
    void WriteString(std::string_view name, std::string_view value) override {
        Texts[std::string(name)] = std::string(value);
    }
    void Delete(std::string_view name) override { Texts.erase(std::string(name)); }

    std::map<std::string, std::string> Texts;
};

// The user's decimal separator is "," for the time of a test.
class UserPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = UserFormatSettings();
        TFormatSettings russian;
        russian.DecimalSeparator = ',';
        SetUserFormatSettings(russian);
    }
    void TearDown() override { SetUserFormatSettings(saved_); }

    TMemoryUserPrefs prefs_;

private:
    TFormatSettings saved_;
};

TEST_F(UserPrefsTest, TheBaseClassAnswersDefaultsAndLosesWrites) {
    TUserPrefs base;
    base.WriteInteger("n", 5);
    base.WriteFloat("f", 1.5);
    base.Delete("n");
    EXPECT_EQ(base.ReadInteger("n", 7), 7);
    EXPECT_TRUE(base.ReadBoolean("b", true));
    EXPECT_FALSE(base.ReadBoolean("b", false));
    EXPECT_EQ(base.ReadFloat("f", 2.5), 2.5);
    EXPECT_EQ(base.ReadString("s", "x"), "x");
    EXPECT_EQ(base.ReadRect("r", TDRect{1, 2, 3, 4}), (TDRect{1, 2, 3, 4}));
    EXPECT_EQ(base.ReadPoint("p", TDPoint{5, 6}), (TDPoint{5, 6}));
}

TEST_F(UserPrefsTest, TextForms) {
    prefs_.WriteInteger("n", -12);
    prefs_.WriteBoolean("b", true);
    prefs_.WriteFloat("f", 0.1);
    prefs_.WriteRect("r", TDRect{1, 2.5, -3, 4});
    prefs_.WritePoint("p", TDPoint{0.25, 1e20});
    EXPECT_EQ(prefs_.Texts["n"], "-12");
    EXPECT_EQ(prefs_.Texts["b"], "1");
    EXPECT_EQ(prefs_.Texts["f"], "0.1");
    EXPECT_EQ(prefs_.Texts["r"], "1 2.5 -3 4");
    EXPECT_EQ(prefs_.ReadInteger("n", 0), -12);
    EXPECT_TRUE(prefs_.ReadBoolean("b", false));
    EXPECT_EQ(prefs_.ReadFloat("f", 0), 0.1);
    EXPECT_EQ(prefs_.ReadRect("r", TDRect{}), (TDRect{1, 2.5, -3, 4}));
    EXPECT_EQ(prefs_.ReadPoint("p", TDPoint{}), (TDPoint{0.25, 1e20}));
    prefs_.Delete("n");
    EXPECT_EQ(prefs_.ReadInteger("n", 3), 3);
}

TEST_F(UserPrefsTest, ReadingIsForgiving) {
    prefs_.Texts["f"] = "0,5";
    prefs_.Texts["b"] = "true";
    prefs_.Texts["r"] = "1 2";
    prefs_.Texts["p"] = " 7,5 junk";
    prefs_.Texts["q"] = "junk 1";
    EXPECT_EQ(prefs_.ReadFloat("f", 0), 0.5);
    EXPECT_FALSE(prefs_.ReadBoolean("b", true));
    EXPECT_EQ(prefs_.ReadRect("r", TDRect{10, 20, 30, 40}), (TDRect{1, 2, 30, 40}));
    EXPECT_EQ(prefs_.ReadPoint("p", TDPoint{8, 9}), (TDPoint{7.5, 9}));
    EXPECT_EQ(prefs_.ReadPoint("q", TDPoint{8, 9}), (TDPoint{8, 9}));
    EXPECT_EQ(prefs_.ReadFloat("missing", 2.5), 2.5); // the default passes as "2,5"
}

TEST_F(UserPrefsTest, ABadIntegerRaises) {
    prefs_.Texts["n"] = "abc";
    EXPECT_THROW(prefs_.ReadInteger("n", 0), EConvertError);
}

} // namespace
} // namespace korvo
