// A prompter for tests: answers from a script, in order, and records every
// box it was asked to show. With the script used up it answers the box's
// default button, so no test blocks on a dialog.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "baseui/Prompter.h"

namespace korvo::test {

struct PromptRecord {
    std::string text;
    std::string caption;
    uint32_t flags;
};

class ScriptedPrompter final : public TPrompter {
public:
    std::deque<int> answers;
    std::vector<PromptRecord> asked;

    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
        asked.push_back({text, caption, flags});
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        const bool yesNo = (flags & MB_TYPEMASK) == MB_YESNO || (flags & MB_TYPEMASK) == MB_YESNOCANCEL;
        if (yesNo) return (flags & MB_DEFMASK) == MB_DEFBUTTON2 ? IDNO : IDYES;
        return IDOK;
    }
};

// Installs a scripted prompter for the scope and restores the previous one.
class ScopedPrompter {
public:
    ScopedPrompter() : prompter(std::make_shared<ScriptedPrompter>()), previous_(SetPrompter(prompter)) {}
    ~ScopedPrompter() { SetPrompter(previous_); }
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

    std::shared_ptr<ScriptedPrompter> prompter;

private:
    std::shared_ptr<TPrompter> previous_;
};

} // namespace korvo::test
