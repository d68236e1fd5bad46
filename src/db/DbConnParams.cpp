// Connection parameters: the pair list, its text form, location texts and the
// conversion to driver XML.
#include "db/DbConnParams.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "base/AXmlDom.h"
#include "base/XMLSimpleParams.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

// Keeps an ordered list of name and value pairs and moves it between its text form, the short
// location texts and the XML of a driver element. StrToConnParams either strips the "<DB ...>"
// wrapper and leaves the rest to FromText, or splits the location and builds the list from its
// parts. Both routes store through SetValue, which keeps names unique and values non-empty. On the
// way out, ToDriverXml lets ENGINE choose the driver, looks its parameters up in the list and
// writes them in a fixed order.
constexpr char kQuote = '"';

bool IsBlankByte(char ch) {
    return static_cast<unsigned char>(ch) <= ' ';
}

// The value of an item of an OLE DB connection string ("Name=value;..."),
// names compared without case; nothing when the string has no such item.
std::optional<std::string> OleDbItem(std::string_view connectionString, std::string_view name) {
    size_t start = 0;
    // With "a=1;" the last pass starts at the very end and sees an empty item, which has no '='
    // and is skipped; then start passes size() and the loop ends.
    while (start <= connectionString.size()) {
        size_t end = connectionString.find(';', start);
        if (end == std::string_view::npos) end = connectionString.size();
        const std::string_view item = connectionString.substr(start, end - start);
        if (const size_t eq = item.find('='); eq != std::string_view::npos) {
            // The first matching item wins, and only its first '=' splits, so "Password=a=b" gives
            // "a=b". An item with nothing after '=' gives an empty string, not nullopt.
            if (AnsiSameText(Trim(item.substr(0, eq)), name)) return Trim(item.substr(eq + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A driver XML: the driver's name and its parameters in order.
struct TDriverXml {
    // The driver name and the parameter names are views, so they must point at storage that
    // outlives the struct, as string literals do; the values are owned.
    std::string_view DriverName;
    std::vector<std::pair<std::string_view, std::string>> Params;
};

constexpr std::array<std::string_view, 2> kMsSqlProviders{"SQLOLEDB", "SQLOLEDB.1"};
constexpr std::array<std::string_view, 2> kOracleProviders{"OraOLEDB.Oracle", "OraOLEDB.Oracle.1"};

bool IsOneOf(std::string_view provider, std::span<const std::string_view> names) {
    for (const std::string_view name : names) {
        if (AnsiSameText(provider, name)) return true;
    }
    return false;
}

TDriverXml OleDbDriverXml(IConnParams& params) {
    const std::string connectionString = params.GetValue("CONNECTIONSTRING");
    const auto item = [&](std::string_view name) { return OleDbItem(connectionString, name).value_or(""); };
    // The string's own credentials win over the separate keys.
    const std::string user = OleDbItem(connectionString, "User ID").value_or(params.GetValue("USER"));
    // The separate key counts only when the item is absent: "Password=;" still wins, with an empty
    // password.
    const std::string password =
        OleDbItem(connectionString, "Password").value_or(params.GetValue("PASSWORD"));
    const std::string provider = item("Provider");
    if (IsOneOf(provider, kMsSqlProviders)) {
        return {"ADO.MSSQL",
                {{"server", item("Data Source")},
                 {"authentication", item("Integrated Security")},
                 {"login-name", user},
                 {"login-password", password},
                 {"database", item("Initial Catalog")}}};
    }
    if (IsOneOf(provider, kOracleProviders)) {
        return {"ADO.ORACLE",
                {{"service-name", item("Data Source")}, {"login-name", user}, {"login-password", password}}};
    }
    throw Exception(Format("Ошибка считывания параметров подключения к базе данных. "
                           "Не известный OLEDB provider (\"%s\")",
                           {provider}));
}

// The engine is compared with case, unlike the names in the list. A list without ENGINE gives ""
// here and ends in the exception.
TDriverXml MakeDriverXml(IConnParams& params) {
    const std::string engine = params.GetValue("ENGINE");
    if (engine == "OLEDB") return OleDbDriverXml(params);
    if (engine == "PDOX") return {"BDE.Paradox", {{"folder", params.GetValue("FOLDER")}}};
    if (engine == "SQLite") return {"SQLite", {{"file", params.GetValue("FILE")}}};
    throw Exception("Ошибка считывания параметров подключения к базе данных. Не известный тип базы.");
}

} // namespace

// ---- TConnParams

bool TConnParams::GetInterface(const IID& iid, void** object) {
    // The cast is needed because IConnParams is the second base, at another address than the
    // TInterfacedObject part.
    if (iid == IID_IConnParams) {
        *object = static_cast<IConnParams*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

int32_t TConnParams::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < params_.size(); ++i) {
        if (AnsiSameText(params_[i].Name, name)) return static_cast<int32_t>(i);
    }
    return -1;
}

std::string TConnParams::GetValue(const std::string& name) {
    const int32_t index = IndexOf(name);
    // No pair is stored with an empty value, so an empty result always means that the name is
    // absent.
    return index < 0 ? std::string() : params_[size_t(index)].Value;
}

void TConnParams::SetValue(const std::string& name, const std::string& value) {
    const int32_t index = IndexOf(name);
    if (index >= 0) {
        // Apart from the clear() in FromText, the list changes only in these branches, so its
        // invariant rests on them. Replacing a value keeps the pair's place and the first spelling
        // of its name.
        if (value.empty())
            params_.erase(params_.begin() + index);
        else
            params_[size_t(index)].Value = value;
    } else if (!value.empty()) {
        params_.push_back({name, value});
    }
}

bool TConnParams::Exists(const std::string& name) {
    return IndexOf(name) >= 0;
}

std::string TConnParams::ToText() {
    std::string text;
    for (const TConnParam& param : params_) {
        // Each pair adds at least ="" to the text, so an empty text here means the first pair.
        if (!text.empty()) text += ' ';
        text += param.Name;
        text += '=';
        text += kQuote;
        for (const char ch : param.Value) {
            // A value a"b is written as "a""b", which FromText turns back into a"b. Names are
            // written as they are, without quoting.
            if (ch == kQuote) text += kQuote;
            text += ch;
        }
        text += kQuote;
    }
    return text;
}

void TConnParams::FromText(const std::string& text) {
    params_.clear();
    const size_t size = text.size();
    size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < size && IsBlankByte(text[pos]))
            ++pos;
    };
    for (;;) {
        skipBlanks();
        // The name is everything up to the next '='. A tail without '=' is dropped silently, so a
        // text with no pair leaves an empty list.
        const size_t eq = text.find('=', pos);
        if (eq == std::string::npos) return;
        const std::string name = text.substr(pos, eq - pos);
        pos = eq + 1;
        skipBlanks();
        std::string value;
        if (pos < size && text[pos] == kQuote) {
            // To the next lone quote; a doubled one stands for one quote.
            for (++pos; pos < size; ++pos) {
                if (text[pos] == kQuote) {
                    if (pos + 1 < size && text[pos + 1] == kQuote) {
                        value += kQuote;
                        // This step and the loop's own step together pass both quotes of the pair.
                        ++pos;
                    } else {
                        // The break skips the loop's step, so the closing quote is passed here;
                        // otherwise it would become part of the next name. A value whose quote is
                        // never closed runs to the end of the text.
                        ++pos;
                        break;
                    }
                } else {
                    value += text[pos];
                }
            }
        } else {
            const size_t start = pos;
            while (pos < size && !IsBlankByte(text[pos]))
                ++pos;
            value = text.substr(start, pos - start);
        }
        // Going through SetValue lets a later pair replace or remove an earlier one: A="1" a=""
        // leaves no pair.
        SetValue(name, value);
    }
}

bool TConnParams::Equals(IConnParams* other) {
    // Equal counts make the one-sided walk below enough: names are unique in a list, so if each
    // own name is in other, other has no further names.
    if (!other || other->GetCount() != GetCount()) return false;
    for (const TConnParam& param : params_) {
        if (!other->Exists(param.Name) || !AnsiSameText(other->GetValue(param.Name), param.Value))
            return false;
    }
    return true;
}

std::string TConnParams::ToDriverXml() {
    // Runs first, so an unknown engine or provider raises before an element is created.
    const TDriverXml xml = MakeDriverXml(*this);
    const ComPtr<TXmlDElement> driver(new TXmlDElement("driver"));
    driver->SetAttribute("name", xml.DriverName);
    const ComPtr<ISimpleParams> params = CreateXmlSimpleParams(driver.Get());
    for (const auto& [name, value] : xml.Params)
        params->SetAsString(Variant(std::string(name)), value);
    return driver->GetXml();
}

// ---- free functions

ComPtr<IConnParams> CreateConnParams(std::initializer_list<std::string_view> namesAndValues) {
    // The loop steps by two and reads it[1], so an odd count would read past the end.
    KORVO_ASSERT(namesAndValues.size() % 2 == 0);
    ComPtr<IConnParams> params(new TConnParams);
    for (auto it = namesAndValues.begin(); it != namesAndValues.end(); it += 2)
        params->SetValue(std::string(it[0]), std::string(it[1]));
    return params;
}

ComPtr<IConnParams> CreateConnParamsFromText(const std::string& text) {
    ComPtr<IConnParams> params(new TConnParams);
    params->FromText(text);
    return params;
}

ComPtr<IConnParams> StrToConnParams(std::string_view text) {
    std::string location = Trim(text);
    if (location.size() >= 4 && AnsiSameText(std::string_view(location).substr(0, 4), "<DB ")) {
        location.erase(0, 4);
        // Only the last '>' is taken off, so one inside a quoted value stays.
        if (!location.empty() && location.back() == '>') location.pop_back();
        return CreateConnParamsFromText(location);
    }
    // The views below point into location, which must not change from here on.
    const std::string_view all = location;
    const size_t q1 = all.find('?');
    const std::string_view first = all.substr(0, q1);
    std::string_view second;
    std::string_view rest;
    if (q1 != std::string_view::npos) {
        const size_t q2 = all.find('?', q1 + 1);
        // Only the first two '?' split: ":main:?sa?p?q" gives ":main:", "sa" and "p?q", so a
        // password may hold a '?'.
        second = all.substr(q1 + 1, q2 == std::string_view::npos ? std::string_view::npos : q2 - q1 - 1);
        if (q2 != std::string_view::npos) rest = all.substr(q2 + 1);
    }
    // Counts characters, not bytes. More than two also means that first is not empty for front()
    // and back(), and that an alias between the colons has at least one character.
    if (Utf8Length(first) <= 2) throw Exception("Ошибка открытия базы данных: некорректные параметры");
    if (first.front() == ':' && first.back() == ':') {
        // A missing user or password is an empty view here, and SetValue then adds no pair for it.
        return CreateConnParams(
            {"ENGINE", "BDE", "ALIAS", first.substr(1, first.size() - 2), "USER", second, "PASSWORD", rest});
    }
    return CreateConnParams({"ENGINE", "PDOX", "FOLDER", first});
}

std::string ConnParamsToStr(IConnParams& params) {
    return "<DB " + params.ToText() + ">";
}

} // namespace korvo
