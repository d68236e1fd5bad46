// Compiling and evaluating query texts in the tests: a name space of named
// values that counts its reads, and the user's regional forms set for a test
// (decimal ",", list separator ";" unless a test says otherwise).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/SysUtils.h"
#include "queries/QueryParsers.h"

namespace korvo::test {

// {name} reads Values[name]; every read is counted.
class TValueNameSpace final : public TCpNameSpace {
public:
    std::map<std::string, Variant> Values;
    int Reads = 0;

    std::unique_ptr<TCpNameLink> Resolve(const std::string& text) override {
        return std::make_unique<TLink>(*this, Values[text]);
    }

private:
    class TLink final : public TCpNameLink {
    public:
        TLink(TValueNameSpace& space, const Variant& value) : space_(space), value_(value) {}
        void GetValue(Variant& value) override {
            ++space_.Reads;
            value = value_;
        }

    private:
        TValueNameSpace& space_;
        const Variant& value_;
    };
};

// The user's forms for the life of the object.
class TQueryFormats {
public:
    explicit TQueryFormats(char listSeparator = ';') : saved_(UserFormatSettings()) {
        TFormatSettings fs = saved_;
        fs.DecimalSeparator = ',';
        fs.ListSeparator = listSeparator;
        fs.DateSeparator = '.';
        fs.ShortDateFormat = "dd.mm.yyyy";
        fs.TimeSeparator = ':';
        SetUserFormatSettings(fs);
    }
    ~TQueryFormats() { SetUserFormatSettings(saved_); }
    TQueryFormats(const TQueryFormats&) = delete;
    TQueryFormats& operator=(const TQueryFormats&) = delete;

private:
    TFormatSettings saved_;
};

// The compiled text over a TValueNameSpace holding values (ValuesOf reaches it).
inline std::unique_ptr<TCpExpression> CompileQuery(const std::string& text,
                                                   std::map<std::string, Variant> values = {}) {
    TStrParser parser(text);
    TCpAtomPtr root = ParseQueryExpression(parser, true, true);
    auto space = std::make_unique<TValueNameSpace>();
    space->Values = std::move(values);
    return std::make_unique<TCpExpression>(std::move(root), std::make_unique<TFunctionSpace>(), std::move(space));
}

inline TValueNameSpace& ValuesOf(TCpExpression& expression) {
    return static_cast<TValueNameSpace&>(expression.NameSpace());
}

inline Variant EvaluateQuery(const std::string& text, std::map<std::string, Variant> values = {}) {
    Variant value;
    CompileQuery(text, std::move(values))->Evaluate(value);
    return value;
}

} // namespace korvo::test
