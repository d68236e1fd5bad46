// The Korvo program's command line in a test: "Korvo" and the given
// parameters, cleared when the object goes.
#pragma once

#include <string>
#include <vector>

#include "platform/CommandLine.h"

namespace korvo::test {

class KorvoCommandLine {
public:
    explicit KorvoCommandLine(std::vector<std::string> params) : params_(std::move(params)) {
        argv_.push_back("Korvo");
        for (const std::string& param : params_) argv_.push_back(param.c_str());
        SetCommandLine(static_cast<int>(argv_.size()), argv_.data());
    }
    ~KorvoCommandLine() { SetCommandLine(0, nullptr); }
    KorvoCommandLine(const KorvoCommandLine&) = delete;
    KorvoCommandLine& operator=(const KorvoCommandLine&) = delete;

private:
    std::vector<std::string> params_;
    std::vector<const char*> argv_;
};

} // namespace korvo::test
