// The CREATE TABLE statement through which an add-on defines an attribute
// table: parsed into a table description that already holds its key fields.
//
//   CREATE TABLE name ( element { , element } )
//   element: INDEX name ( field { , field } ) { option }
//          | PRIMARY KEY ( field { , field } )
//          | field { , field } type [ ( size ) ] [ NOT NULL | NULL ]
//
// Keywords and type words match in any letter case and only as whole words;
// a name is an identifier or a text in double quotes (two stand for one).
// Anything after the closing parenthesis is ignored.
#pragma once

#include <string>
#include <string_view>

namespace korvo {

class TDbTableInfo;

inline constexpr const char* StatementNoTableNameText = "Не задано имя таблицы";
inline constexpr const char* StatementNoIndexNameText = "Не задано имя индекса";
inline constexpr const char* StatementNoIndexFieldText = "Не задано имя поля таблицы, входящее в индекс";
inline constexpr const char* StatementNoPrimaryFieldText =
    "Не задано имя поля таблицы, входящее в первичный индекс";
inline constexpr const char* StatementNoFieldNameText = "Не задано имя поля таблицы";
inline constexpr const char* StatementFieldSizeText = "Ошибка при задании размера поля";

// Appends the statement's fields and indexes to info and answers the table
// name; a failure raises EStrParser with its message. statement is UTF-8.
std::string ParseCreateTableStatement(std::string_view statement, TDbTableInfo& info);

} // namespace korvo
