// ODBC column types and the ADO numbers they give.
#include <gtest/gtest.h>

#include "platform/ado/AdoOdbc.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

TEST(AdoTypes, OdbcTypesGiveAdoNumbers) {
    const struct {
        SQLSMALLINT SqlType;
        bool Unsigned;
        const char* TypeName;
        int32_t Ado;
    } cases[] = {
        {SQL_INTEGER, false, "int", 3},
        {SQL_SMALLINT, false, "smallint", 2},
        {SQL_TINYINT, false, "tinyint", 16},
        {SQL_TINYINT, true, "tinyint", 17},
        {SQL_BIGINT, false, "bigint", 20},
        {SQL_REAL, false, "real", 4},
        {SQL_FLOAT, false, "float", 5},
        {SQL_DOUBLE, false, "double", 5},
        {SQL_DECIMAL, false, "decimal", 14},
        {SQL_NUMERIC, false, "numeric", 131},
        {SQL_BIT, false, "bit", 11},
        {SQL_CHAR, false, "char", 129},
        {SQL_WCHAR, false, "nchar", 130},
        {SQL_VARCHAR, false, "varchar", 200},
        {SQL_WVARCHAR, false, "nvarchar", 202},
        {SQL_LONGVARCHAR, false, "text", 201},
        {SQL_WLONGVARCHAR, false, "ntext", 203},
        {SQL_BINARY, false, "binary", 128},
        {SQL_VARBINARY, false, "varbinary", 204},
        {SQL_LONGVARBINARY, false, "image", 205},
        {SQL_TYPE_DATE, false, "date", 133},
        {SQL_TYPE_TIME, false, "time", 134},
        {SQL_TYPE_TIMESTAMP, false, "datetime", 135},
        {SQL_GUID, false, "uniqueidentifier", 72},
        {SQL_DECIMAL, false, "money", 6},
        {SQL_DECIMAL, false, "SmallMoney", 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::AdoTypeOfOdbc(c.SqlType, c.Unsigned, c.TypeName), c.Ado) << c.TypeName;
}

TEST(AdoTypes, LongColumns) {
    EXPECT_TRUE(detail::IsLongOdbcColumn(SQL_LONGVARCHAR, 8190));
    EXPECT_TRUE(detail::IsLongOdbcColumn(SQL_WLONGVARCHAR, 100));
    EXPECT_TRUE(detail::IsLongOdbcColumn(SQL_LONGVARBINARY, 100));
    EXPECT_TRUE(detail::IsLongOdbcColumn(SQL_VARCHAR, 0));
    EXPECT_TRUE(detail::IsLongOdbcColumn(SQL_WVARCHAR, int64_t(1) << 30));
    EXPECT_TRUE(detail::IsLongOdbcColumn(SQL_VARBINARY, 0));
    EXPECT_FALSE(detail::IsLongOdbcColumn(SQL_VARCHAR, (int64_t(1) << 30) - 1));
    EXPECT_FALSE(detail::IsLongOdbcColumn(SQL_CHAR, 10));
    EXPECT_FALSE(detail::IsLongOdbcColumn(SQL_INTEGER, 0));
}

} // namespace
} // namespace korvo::test
