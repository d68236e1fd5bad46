// The errors a test's windows would show, recorded instead of shown: error
// boxes (UI services) and message boxes (the prompter) both land in Errors,
// so nothing modal ever blocks a test. Install it with SetUIServices and
// SetPrompter, and put the previous ones back at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "platform/UIServices.h"

namespace korvo::test {

class TErrorBoxRecorder final : public TUIServices, public TPrompter {
public:
    std::vector<std::string> Errors;
    void ShowError(const std::string& text) override { Errors.push_back(text); }
    using TUIServices::MessageBox;
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Errors.push_back(text);
        return IDOK;
    }
};

} // namespace korvo::test
