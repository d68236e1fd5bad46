// The system-information dialog offscreen: the identifiers shown and the
// radix buttons re-formatting the global identifier.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "explorer/StoredObjectSysInfos.h"

namespace korvo {
namespace {

TEST(StoredObjectsClipboardTest, SysInfoFormShowsBothRadixModes) {
    // The fields are read straight after construction, without showing the dialog, so the
    // constructor must already have filled them and chosen the decimal radix.
    TStoredObjectSysInfosForm form("AB0000000012", "MSK", 1234567);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Системная информация"));
    EXPECT_EQ(form.LocalID->text(), QStringLiteral("AB0000000012"));
    EXPECT_TRUE(form.LocalID->isReadOnly());
    EXPECT_TRUE(form.GlobalID->isReadOnly());
    EXPECT_TRUE(form.DecNumber->isChecked());
    EXPECT_EQ(form.GlobalID->text(), QStringLiteral("MSK1234567"));
    QTest::mouseClick(form.HexNumber, Qt::LeftButton);
    // 1234567 is 0x12D687, padded with zeros to eight digits. The prefix stays outside the
    // conversion, and going back to decimal below must bring back the unpadded number.
    EXPECT_EQ(form.GlobalID->text(), QStringLiteral("MSK0012D687"));
    QTest::mouseClick(form.DecNumber, Qt::LeftButton);
    EXPECT_EQ(form.GlobalID->text(), QStringLiteral("MSK1234567"));
    EXPECT_TRUE(form.CloseButton->isDefault());
}

} // namespace
} // namespace korvo
