// The CREATE TABLE statement of add-ons (see the header).
#include "desktop/Q7AddonTableStatements.h"

#include <array>

#include "base/Parsers.h"
#include "db/SemDataTypes.h"
#include "model/DbTableInfos.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The field type of each type word; TID is a 12-character string.
struct TStatementType {
    const char* TypeName;
    bool Identifier;
};

constexpr int32_t StatementTidSize = 12;

// The type words in the order they are tried; the value is the word's index.
constexpr std::array<TStrParserKeyword, 27> StatementTypeWords{{
    {"STRING", 0},   {"SMALLINT", 1}, {"INTEGER", 2},    {"WORD", 3},   {"BOOLEAN", 4},  {"FLOAT", 5},
    {"CURRENCY", 6}, {"BCD", 7},      {"DATE", 8},       {"TIME", 9},   {"DATETIME", 10}, {"BYTES", 11},
    {"VARBYTES", 12}, {"BLOB", 13},   {"MEMO", 14},      {"GRAPHIC", 15}, {"TID", 16},  {"CHAR", 17},
    {"CHARACTER", 18}, {"VARCHAR", 19}, {"BINARY", 20}, {"VARBINARY", 21}, {"REAL", 22}, {"INT", 23},
    {"MONEY", 24},   {"TEXT", 25},    {"IMAGE", 26},
}};

constexpr std::array<TStatementType, 27> StatementWordTypes{{
    {"String", false},  {"Integer", false},     {"Integer", false},     {"Integer", false},
    {"Boolean", false}, {"Float", false},       {"Currency", false},    {"Float", false},
    {"Date", false},    {"Time", false},        {"DateTime", false},    {"OleDocument", false},
    {"OleDocument", false}, {"OleDocument", false}, {"Memo", false},    {"Picture", false},
    {"String", true},   {"String", false},      {"String", false},      {"String", false},
    {"OleDocument", false}, {"OleDocument", false}, {"Float", false},   {"Integer", false},
    {"Currency", false}, {"Memo", false},       {"Picture", false},
}};

constexpr int32_t StatementOptionUnique = 0;
constexpr std::array<TStrParserKeyword, 7> StatementIndexOptions{{
    {"UNIQUE", StatementOptionUnique},
    {"ASCENDING", 1},
    {"ASC", 2},
    {"DESCENDING", 3},
    {"DESC", 4},
    {"CASESENSITIVE", 5},
    {"CASEINSENSITIVE", 6},
}};

class TCreateTableParser {
public:
    TCreateTableParser(std::string_view statement, TDbTableInfo& info) : parser_(statement), info_(info) {}

    std::string Parse() {
        RequireWord("CREATE");
        RequireWord("TABLE");
        std::string tableName = RequireName(StatementNoTableNameText);
        parser_.RequireText("(", TStrMatchCase::Exact);
        do
            ParseElement();
        while (parser_.MatchText(",", TStrMatchCase::Exact));
        parser_.RequireText(")", TStrMatchCase::Exact);
        return tableName;
    }

private:
    // A keyword as a whole word, in any case.
    bool MatchWord(std::string_view word) {
        const TStrParserKeyword entry{word, 0};
        return parser_.MatchKeyword(std::span(&entry, 1), -1);
    }
    void RequireWord(std::string_view word) {
        if (!MatchWord(word)) throw EStrParser(parser_, "Ожидается: '" + std::string(word) + "'");
    }
    bool ReadName(std::string& name) {
        if (!parser_.ReadIdent() && !parser_.ReadQuoted('"', '"', true)) return false;
        name = parser_.Token();
        return true;
    }
    std::string RequireName(const char* message) {
        std::string name;
        if (!ReadName(name)) throw EStrParser(parser_, message);
        return name;
    }
    // "(" name { "," name } ")", joined by ";".
    std::string ReadFieldList(const char* message) {
        parser_.RequireText("(", TStrMatchCase::Exact);
        std::string fields = RequireName(message);
        while (parser_.MatchText(",", TStrMatchCase::Exact)) fields += ";" + RequireName(message);
        parser_.RequireText(")", TStrMatchCase::Exact);
        return fields;
    }

    void ParseElement() {
        if (MatchWord("INDEX"))
            ParseIndex();
        else if (MatchWord("PRIMARY"))
            ParsePrimaryKey();
        else
            ParseFields();
    }
    void ParseIndex() {
        RequireName(StatementNoIndexNameText);
        const std::string fields = ReadFieldList(StatementNoIndexFieldText);
        bool unique = false;
        int32_t option = 0;
        while (parser_.ReadKeyword(StatementIndexOptions, option)) unique = unique || option == StatementOptionUnique;
        info_.AddIndex(fields, false, -1, unique);
    }
    void ParsePrimaryKey() {
        RequireWord("KEY");
        info_.AddIndex(ReadFieldList(StatementNoPrimaryFieldText), true, -1, true);
    }
    void ParseFields() {
        std::vector<std::string> names{RequireName(StatementNoFieldNameText)};
        while (parser_.MatchText(",", TStrMatchCase::Exact)) names.push_back(RequireName(StatementNoFieldNameText));
        int32_t word = 0;
        parser_.RequireKeyword(StatementTypeWords, word);
        const TStatementType& type = StatementWordTypes[size_t(word)];
        int32_t size = 0;
        if (parser_.MatchText("(", TStrMatchCase::Exact)) {
            bool isInteger = false;
            if (!parser_.ReadNumber(isInteger) || !isInteger || !TryStrToInt(parser_.Token(), size))
                throw EStrParser(parser_, StatementFieldSizeText);
            parser_.RequireText(")", TStrMatchCase::Exact);
        }
        if (type.Identifier) size = StatementTidSize;
        bool required = false;
        if (MatchWord("NOT")) {
            RequireWord("NULL");
            required = true;
        } else {
            MatchWord("NULL");
        }
        const TSemFieldType* fieldType = TSemFieldType::FindByName(type.TypeName);
        for (const std::string& name : names) info_.AddField(name, fieldType, -1, required, 0, size);
    }

    TStrParser parser_;
    TDbTableInfo& info_;
};

} // namespace

std::string ParseCreateTableStatement(std::string_view statement, TDbTableInfo& info) {
    return TCreateTableParser(statement, info).Parse();
}

} // namespace korvo
