// The operation timing log on its own: switch, threshold, header and line form.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "server/DebugProfiler.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Checks which operations the timing log writes and the exact bytes of its lines. Log settings and
// date formats are global, so the fixture sets separators of its own and restores everything
// afterwards. The test changes the threshold step by step on one file and reads it once at the
// end, so the order of its calls decides the expected content.
struct DebugProfilerTest : ::testing::Test {
    test::TempDir dir;
    const std::string file = dir / "ops.prof";
    // Taken before the constructor body changes the formats.
    const TFormatSettings savedFormats = UserFormatSettings();

    DebugProfilerTest() {
        TFormatSettings formats = savedFormats;
        formats.DateSeparator = '-';
        formats.TimeSeparator = '.';
        SetUserFormatSettings(formats);
    }
    // Runs before dir is destroyed, so the log is off when its folder goes.
    ~DebugProfilerTest() override {
        SetOperationTimeLogSettings({});
        SetUserFormatSettings(savedFormats);
    }
};

TEST_F(DebugProfilerTest, ThresholdSwitchAndLineForm) {
    const TDateTime start = EncodeDateTime(2024, 3, 5, 7, 8, 9, 45);
    const TDateTime oneMs = EncodeTime(0, 0, 0, 1);
    const TDateTime long_ = EncodeTime(1, 2, 3, 4);

    // Off by default: nothing is written.
    EXPECT_FALSE(OperationTimeLogOn());
    LogOperationTime("Invoke TStub.1", start + long_, start);
    SetOperationTimeLogSettings({true, 0, file});
    EXPECT_TRUE(OperationTimeLogOn());
    LogOperationTime("Invoke TStub.1", start, start); // 0 ms is not above 0
    const TDateTime sixTenthsMs = 0.6 / MSecsPerDay;
    LogOperationTime("Invoke TStub.1", start + sixTenthsMs, start); // truncated to 0 ms
    LogOperationTime("", start + long_, start);        // no text, no line
    // Not even the header may exist after the calls so far.
    EXPECT_FALSE(std::filesystem::exists(file));

    // Creates the file, header first; later settings for the same file add no second header.
    LogOperationTime("Invoke TStub.1", start + long_, start);
    SetOperationTimeLogSettings({true, 1, file});
    LogOperationTime("Invoke TStub.2", start + oneMs, start); // not above 1 ms
    // A duration of 0 ms is above -1.
    SetOperationTimeLogSettings({true, -1, file});
    LogOperationTime("Create Сервер", start, start); // every operation
    // The Cyrillic name is written in Windows-1251, one byte a letter.
    EXPECT_EQ(test::ReadFileBytes(file), "operation\tstarttime\tduration\r\n"
                                         "Invoke TStub.1\t05-03-24 7.08.09.045\t1.02.03.004\r\n"
                                         "Create \xD1\xE5\xF0\xE2\xE5\xF0\t05-03-24 7.08.09.045\t0.00.00.000\r\n");
}

} // namespace
} // namespace korvo
