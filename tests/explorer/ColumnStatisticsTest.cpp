// Column statistics of the grid view: the accumulation by field type, the
// population variance, nulls and blank cells, exact currency, and the
// statistics window showing the nine texts.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "explorer/SemGridTesting.h"
#include "explorer/StatisticsForms.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

// Parses a displayed text back to a number, so the checks don't depend on how many decimals are
// shown. std::stod throws on an empty text, so a cell that is wrongly blank fails the test instead
// of reading as 0.
double Number(const std::string& text) {
    return std::stod(text);
}

// Fixes the order of the nine texts: total, count, minimum, maximum, range, sum, mean, variance,
// standard deviation. The null row raises the total to 4 but not the count, and the mean divides
// by the count: 6 / 3 = 2.
TEST(ColumnStatisticsTest, NumbersWithANull) {
    TTestGridView view({{"ID", "Integer"}, {"V", "Float"}});
    for (const Variant& value : {Variant(1.0), Variant(2.0), Variant(3.0), Variant::Null()})
        view.AddRecord({Variant(int32_t(0)), value});
    const TStatisticsTexts texts = ColumnStatisticsTexts(view.ComputeColumnStatistics(view.Column(1)));
    EXPECT_EQ(texts[0], "4");
    EXPECT_EQ(texts[1], "3");
    EXPECT_EQ(Number(texts[2]), 1);
    EXPECT_EQ(Number(texts[3]), 3);
    EXPECT_EQ(Number(texts[4]), 2);
    EXPECT_EQ(Number(texts[5]), 6);
    EXPECT_EQ(Number(texts[6]), 2);
    // The squares add up to 14, so the variance is (14 - 36/3) / 3 = 0.66667, dividing by n and
    // not by n - 1. The tolerance accepts a text rounded to four decimals.
    EXPECT_NEAR(Number(texts[7]), 0.6667, 5e-5);
    EXPECT_NEAR(Number(texts[8]), 0.8165, 5e-5);
}

TEST(ColumnStatisticsTest, IntegerInt64AndTextColumns) {
    TTestGridView view({{"I", "Integer"}, {"L", "Int64"}, {"S", "String"}, {"D", "DateTime"}});
    // 10000000000 does not fit in 32 bits, so a narrowing anywhere in the Int64 path would show up
    // in the maximum checked below.
    view.AddRecord({Variant(int32_t(5)), Variant(int64_t(10000000000)), Variant(std::string("a")), Variant::FromDate(45000.5)});
    view.AddRecord({Variant(int32_t(-1)), Variant(int64_t(2)), Variant::Null(), Variant::FromDate(45002.5)});
    const auto ints = view.ComputeColumnStatistics(view.Column(0));
    EXPECT_EQ(ints.Sum.AsDouble(), 4);
    EXPECT_EQ(ints.Min.AsDouble(), -1);
    // 25 + 1; the negative value adds a positive square while it lowers the sum to 4.
    EXPECT_EQ(ints.SumOfSquares.AsDouble(), 26);
    EXPECT_EQ(ints.Variance.AsDouble(), 9); // (26 - 16/2) / 2
    const auto large = view.ComputeColumnStatistics(view.Column(1));
    EXPECT_EQ(large.Max.AsDouble(), 1e10);
    // Text: only the counts.
    const TStatisticsTexts text = ColumnStatisticsTexts(view.ComputeColumnStatistics(view.Column(2)));
    EXPECT_EQ(text[0], "2");
    EXPECT_EQ(text[1], "1");
    // The remaining seven texts must be empty, not "0". The streamed index names the failing one.
    for (size_t i = 2; i < text.size(); ++i) EXPECT_EQ(text[i], "") << i;
    // Dates: counts, minimum, maximum and range; no sum.
    const auto dates = view.ComputeColumnStatistics(view.Column(3));
    // The minimum keeps the date type, while the range is read as a plain number of days: 45002.5
    // - 45000.5 = 2.
    EXPECT_EQ(dates.Min.BaseType(), varDate);
    EXPECT_EQ(dates.Min.AsDate(), 45000.5);
    EXPECT_EQ(dates.Max.AsDate(), 45002.5);
    EXPECT_EQ(dates.Range.AsDouble(), 2);
    EXPECT_TRUE(dates.Sum.IsNull());
    EXPECT_TRUE(dates.Mean.IsNull());
}

// With a count of 0 there is nothing to divide by, so the results stay blank and only the two
// counts are shown.
TEST(ColumnStatisticsTest, OnlyNulls) {
    TTestGridView view({TTestField{"V", "Float"}});
    view.AddRecord({Variant::Null()});
    view.AddRecord({Variant::Null()});
    const TStatisticsTexts texts = ColumnStatisticsTexts(view.ComputeColumnStatistics(view.Column(0)));
    EXPECT_EQ(texts[0], "2");
    EXPECT_EQ(texts[1], "0");
    for (size_t i = 2; i < texts.size(); ++i) EXPECT_EQ(texts[i], "") << i;
}

TEST(ColumnStatisticsTest, CurrencyStaysExact) {
    TTestGridView view({TTestField{"C", "Currency"}});
    // The raw value counts ten-thousandths, so ten rows of 1000 add exactly 10000, which is 1.
    for (int i = 0; i < 10; ++i) view.AddRecord({Variant(Currency::FromRaw(1000))}); // 0.1 each
    view.AddRecord({Variant(Currency::FromRaw(922337203685477))});
    // The checks compare raw integers, so an error of a single ten-thousandth fails. The square of
    // the large value fits in 64 bits neither raw nor in whole units, so the squares can't be
    // accumulated as Currency.
    const auto stats = view.ComputeColumnStatistics(view.Column(0));
    EXPECT_EQ(stats.Sum.BaseType(), varCurrency);
    EXPECT_EQ(stats.Sum.AsCurrency().Value, 922337203685477 + 10000);
    EXPECT_EQ(stats.Min.AsCurrency().Value, 1000);
    EXPECT_EQ(stats.Max.AsCurrency().Value, 922337203685477);
    EXPECT_EQ(stats.Range.AsCurrency().Value, 922337203685477 - 1000);
}

TEST(ColumnStatisticsTest, BlankCellsAreNotCounted) {
    TTestGridView view({TTestField{"V", "Integer"}});
    for (int i = 1; i <= 4; ++i) view.AddRecord({Variant(int32_t(i))});
    // Each pair is row, then column, both from zero. Rows 1 and 3 hold 2 and 4, which leaves 1 + 3
    // = 4. Unlike a null, a blank cell also drops out of the total.
    view.BlankCells = {{1, 0}, {3, 0}};
    const auto stats = view.ComputeColumnStatistics(view.Column(0));
    EXPECT_EQ(stats.Total, 2);
    EXPECT_EQ(stats.Count, 2);
    EXPECT_EQ(stats.Sum.AsDouble(), 4);
}

// 0.1 has no exact binary form, so the sum of squares less the squared sum over n may round to
// slightly below zero. The square root of that would be NaN, hence the checks on both results.
TEST(ColumnStatisticsTest, EqualValuesNeverGiveANegativeVariance) {
    TTestGridView view({TTestField{"V", "Float"}});
    for (int i = 0; i < 3; ++i) view.AddRecord({Variant(0.1)});
    const auto stats = view.ComputeColumnStatistics(view.Column(0));
    EXPECT_GE(stats.Variance.AsDouble(), 0.0);
    EXPECT_EQ(stats.StdDev.AsDouble(), std::sqrt(stats.Variance.AsDouble()));
    EXPECT_FALSE(std::isnan(stats.StdDev.AsDouble()));
}

TEST(ColumnStatisticsTest, WindowShowsTheFocusedColumn) {
    TTestGridView view({{"ID", "Integer"}, {"V", "Float"}});
    for (const Variant& value : {Variant(1.0), Variant(2.0), Variant(3.0), Variant::Null()})
        view.AddRecord({Variant(int32_t(0)), value});
    // The window takes no column argument; the focused cell selects the column. Focusing V instead
    // of ID is what makes the count 3 and the sum 6.
    view.SetFocusedCell(0, view.Column(1));
    std::vector<std::string> shown;
    std::string caption;
    // Must be registered before ShowColumnStatistics, which does not return while the form is
    // modal. The handler copies the texts out, because the form may be gone by the time they are
    // checked, and then clicks OK to end the modal state.
    WhenFormModal<TStatisticsForm>([&](TStatisticsForm& form) {
        caption = form.windowTitle().toStdString();
        for (QLineEdit* edit : form.Edits()) {
            shown.push_back(edit->text().toStdString());
            EXPECT_TRUE(edit->isReadOnly());
        }
        QTest::mouseClick(form.OkBtn, Qt::LeftButton);
    });
    view.ShowColumnStatistics();
    EXPECT_EQ(caption, "Статистика");
    // An assertion, not an expectation: if the handler never ran, the vector is empty and the
    // indexing below would be out of bounds.
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[0], "4");
    EXPECT_EQ(shown[1], "3");
    EXPECT_EQ(Number(shown[5]), 6);
}

} // namespace
} // namespace korvo::test
