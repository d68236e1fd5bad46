// A preference store kept in a map, for tests of whatever reads and writes
// preferences.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "base/Prefs.h"

namespace korvo {

// Serves string reads and writes from one map keyed by scope, id and name, which a test can fill
// beforehand or inspect afterwards.
class TMapPrefs : public TPrefs {
public:
    std::map<std::tuple<TPrefsScope, std::string, std::string>, std::string> Values;

    std::string DoReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                             std::string_view defaultValue) override {
        const auto found = Values.find({scope, std::string(id), std::string(name)});
        return found == Values.end() ? std::string(defaultValue) : found->second;
    }
    void DoWriteString(TPrefsScope scope, std::string_view id, std::string_view name,
                       std::string_view value) override {
        Values[{scope, std::string(id), std::string(name)}] = value;
    }
    // Reaches the psUser value under id "NOID"; an absent name is inserted with an empty string,
    // so later reads return that instead of their default.
    std::string& At(std::string_view name) { return Values[{psUser, "NOID", std::string(name)}]; }
};

} // namespace korvo
