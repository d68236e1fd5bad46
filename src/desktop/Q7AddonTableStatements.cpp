// The CREATE TABLE statement of add-ons (see the header).
#include "desktop/Q7AddonTableStatements.h"

#include <array>

#include "base/Parsers.h"
#include "db/SemDataTypes.h"
#include "model/DbTableInfos.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// A type word and the field type it gives; TID is a 12-character string.
struct TAddonStatementType {
    // Matched as a whole keyword against the statement.
    const char* Word;
    // Name under which ParseFields looks up the field type; several words may share one.
    const char* TypeName;
    // True makes ParseFields replace the size with StatementTidSize.
    bool Identifier;
};

constexpr int32_t StatementTidSize = 12;

// The type words in the order they are tried.
constexpr std::array<TAddonStatementType, 27> StatementTypes{{
    {"STRING", "String", false},
    {"SMALLINT", "Integer", false},
    {"INTEGER", "Integer", false},
    {"WORD", "Integer", false},
    {"BOOLEAN", "Boolean", false},
    {"FLOAT", "Float", false},
    {"CURRENCY", "Currency", false},
    {"BCD", "Float", false},
    {"DATE", "Date", false},
    {"TIME", "Time", false},
    {"DATETIME", "DateTime", false},
    {"BYTES", "OleDocument", false},
    {"VARBYTES", "OleDocument", false},
    {"BLOB", "OleDocument", false},
    {"MEMO", "Memo", false},
    {"GRAPHIC", "Picture", false},
    {"TID", "String", true},
    {"CHAR", "String", false},
    {"CHARACTER", "String", false},
    {"VARCHAR", "String", false},
    {"BINARY", "OleDocument", false},
    {"VARBINARY", "OleDocument", false},
    {"REAL", "Float", false},
    {"INT", "Integer", false},
    {"MONEY", "Currency", false},
    {"TEXT", "Memo", false},
    {"IMAGE", "Picture", false},
}};

// The type words as parser keywords; the value is the index into StatementTypes.
constexpr auto StatementTypeWords = [] {
    // Built from StatementTypes at compile time, so each value stays equal to its row number when
    // rows are added or moved. TID, for example, stands in row 16 and gets the value 16, which
    // ParseFields uses to find the row again.
    std::array<TStrParserKeyword, StatementTypes.size()> words{};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = {StatementTypes[i].Word, int32_t(i)};
    return words;
}();

// The one option value that ParseIndex tests; the other options are read past without changing the
// index.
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

// Reads the statement from left to right with one method for each grammar part; the parser member
// holds the position they share. Fields and indexes go to info as soon as their element is read,
// so a statement that raises at its third element has already added the first two.
class TCreateTableParser {
public:
    TCreateTableParser(std::string_view statement, TDbTableInfo& info) : parser_(statement), info_(info) {}

    // The table name is returned, not stored in info.
    std::string Parse() {
        RequireWord("CREATE");
        RequireWord("TABLE");
        std::string tableName = RequireName(StatementNoTableNameText);
        parser_.RequireText("(", TStrMatchCase::Exact);
        // The body runs before the first comma test, so at least one element is required: "()"
        // ends in ParseFields, which raises for the missing field name.
        do
            ParseElement();
        while (parser_.MatchText(",", TStrMatchCase::Exact));
        parser_.RequireText(")", TStrMatchCase::Exact);
        return tableName;
    }

private:
    // A keyword as a whole word, in any case.
    bool MatchWord(std::string_view word) {
        // A keyword table of one entry on the stack; the span is used only during this call, and
        // the value 0 is not read.
        const TStrParserKeyword entry{word, 0};
        return parser_.MatchKeyword(std::span(&entry, 1), -1);
    }
    void RequireWord(std::string_view word) {
        if (!MatchWord(word)) throw EStrParser(parser_, "Ожидается: '" + std::string(word) + "'");
    }
    bool ReadName(std::string& name) {
        // A plain identifier is tried first, then a name in double quotes. When neither is found,
        // name is left unchanged.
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
        // The list (A, B) gives "A;B". An empty list raises the caller's message, because the
        // first name is required.
        parser_.RequireText("(", TStrMatchCase::Exact);
        std::string fields = RequireName(message);
        while (parser_.MatchText(",", TStrMatchCase::Exact))
            fields += ";" + RequireName(message);
        parser_.RequireText(")", TStrMatchCase::Exact);
        return fields;
    }

    // The two keywords are tried before a field name, so an element that begins with the bare word
    // INDEX or PRIMARY is read as an index or a key.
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
        // Options may come in any order and number. "DESC UNIQUE" gives 4 and then 0, and the
        // index is unique; once set, the flag stays set.
        while (parser_.ReadKeyword(StatementIndexOptions, option))
            unique = unique || option == StatementOptionUnique;
        info_.AddIndex(fields, false, -1, unique);
    }
    void ParsePrimaryKey() {
        RequireWord("KEY");
        // The second argument marks the primary key, which is also added as unique.
        info_.AddIndex(ReadFieldList(StatementNoPrimaryFieldText), true, -1, true);
    }
    // Several names may share one type. In "A, B INTEGER, C DATE" the first comma is taken here
    // and gives A and B one type; the comma after INTEGER is left to Parse, which starts a new
    // element at C.
    void ParseFields() {
        std::vector<std::string> names{RequireName(StatementNoFieldNameText)};
        while (parser_.MatchText(",", TStrMatchCase::Exact))
            names.push_back(RequireName(StatementNoFieldNameText));
        int32_t word = 0;
        // Raises when no type word follows the names. The value read is a row number of
        // StatementTypes, so the lookup below stays in range.
        parser_.RequireKeyword(StatementTypeWords, word);
        const TAddonStatementType& type = StatementTypes[size_t(word)];
        int32_t size = 0;
        if (parser_.MatchText("(", TStrMatchCase::Exact)) {
            bool isInteger = false;
            // The size must be a whole number that fits 32 bits: (10.5) and (99999999999) both
            // raise. Without parentheses the size stays 0.
            if (!parser_.ReadNumber(isInteger) || !isInteger || !TryStrToInt(parser_.Token(), size))
                throw EStrParser(parser_, StatementFieldSizeText);
            parser_.RequireText(")", TStrMatchCase::Exact);
        }
        // Comes after the size is read, so TID(40) is accepted and still gets 12.
        if (type.Identifier) size = StatementTidSize;
        bool required = false;
        if (MatchWord("NOT")) {
            RequireWord("NULL");
            required = true;
        } else {
            // A lone NULL is only read past, since not required is the default. Left unread, it
            // would stand where Parse expects a comma or the closing parenthesis.
            MatchWord("NULL");
        }
        // Looked up once for the whole group: "A, B STRING(20) NOT NULL" adds two required fields,
        // both String with size 20.
        const TSemFieldType* fieldType = TSemFieldType::FindByName(type.TypeName);
        for (const std::string& name : names)
            info_.AddField(name, fieldType, -1, required, 0, size);
    }

    TStrParser parser_;
    TDbTableInfo& info_;
};

} // namespace

std::string ParseCreateTableStatement(std::string_view statement, TDbTableInfo& info) {
    return TCreateTableParser(statement, info).Parse();
}

} // namespace korvo
