// The definition texts of the compiled-in drivers: one "drivers" document per
// driver, kept under its resource name. The texts are UTF-8; blanks between
// elements are dropped when they are parsed.
#include "db/ZeDbDrivers.h"

namespace korvo {
namespace {

// The delimiter xml in the raw string is needed: captions such as "connection-timeout (в сек)"
// contain a closing parenthesis followed by a quote, which would end a raw string with an empty
// delimiter in the middle of the text.
constexpr std::string_view kMsSqlDriver = R"xml(<drivers xml-builder-skin="zedb-drivers">
  <driver name="ADO.MSSQL" caption="MSSQL cервер">
    <param name="server" caption="Сервер"/>
    <param name="authentication" caption="Способ идентификации" editor="inline-lookup">
      <value caption="Система безопасности Windows NT">SSPI</value>
      <value caption="Указанный пользователь"/>
    </param>
    <param name="login-name" caption="Имя пользователя">sa</param>
    <param name="login-password" caption="Пароль" editor="password"/>
    <param name="database" caption="База данных" editor="query-lookup"/>
    <param name="schema-name" caption="Имя схемы" basic="0"/>
    <param name="connection-timeout" caption="connection-timeout (в сек)" basic="0">15</param>
    <param name="command-timeout" caption="command-timeout (в сек)" basic="0">600</param>
  </driver>
</drivers>
)xml";

// Here the timeouts stand in CDATA sections, which XML reads as character data, so the values are
// 15 and 30 just as if written plainly. The attribute basic is spelled "false" here and "0" in the
// MSSQL text, so code reading it meets both forms.
constexpr std::string_view kOracleDriver = R"xml(<drivers xml-builder-skin="zedb-drivers">
  <driver name="ADO.ORACLE" caption="ORACLE cервер ">
    <param name="service-name" caption="Источник данных"/>
    <param name="login-name" caption="Имя пользователя"/>
    <param name="login-password" caption="Пароль" editor="password"/>
    <param name="connection-timeout" caption="connection-timeout (в сек)" basic="false"><![CDATA[15]]></param>
    <param name="command-timeout" caption="command-timeout (в сек)" basic="false"><![CDATA[30]]></param>
  </driver>
</drivers>
)xml";

// Neither param holds text, unlike the login name and timeouts of the MSSQL definition; the
// attributes alone describe them.
constexpr std::string_view kParadoxDriver = R"xml(<drivers xml-builder-skin="zedb-drivers">
  <driver name="BDE.Paradox" caption="Paradox">
    <param name="folder" caption="Папка" editor="folder" hint="Выбирите папку в которой находится база данных" title="Выберите папку"/>
    <param name="password" caption="Пароль" editor="password" hint="Пароль для доступа к таблицам"/>
  </driver>
</drivers>
)xml";

// The description ends in a tab.
constexpr std::string_view kSQLiteDriver =
    "<drivers>\n"
    "  <driver name=\"SQLite\" caption=\"SQLite(native) driver\">\n"
    "    <description>Драйвер для подключения к базам SQLite\t</description>\n"
    "    <param name=\"file\" caption=\"Файл базы данных\" editor=\"file\"/>\n"
    "  </driver>\n"
    "</drivers>\n";

// In the order of the resource names.
constexpr TDriverListResource kResources[] = {
    {"MSSQLDRIVER", kMsSqlDriver},
    {"ORACLEDRIVERXML", kOracleDriver},
    {"PARADOX", kParadoxDriver},
    {"SQLITEDRIVER", kSQLiteDriver},
};

} // namespace

// The span covers a constant array of static storage whose views point at string literals, so it
// stays valid as long as the program runs and nobody frees it. Its length follows the array: a new
// driver text needs only its entry in kResources.
std::span<const TDriverListResource> DriverListResources() {
    return kResources;
}

} // namespace korvo
