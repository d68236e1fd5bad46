// The main block of the administration program: the main window under the
// application object, connected to the server the command line names (or
// the connection dialog without one), ended by "Вы&ход", by closing the
// window or by SIGTERM and SIGINT. Every error box the program shows is
// also written to its error log.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "baseui/Prompter.h"

namespace korvo {

// The host a command-line parameter names: "." (blanks trimmed) is the
// local machine (""); any other text is taken untrimmed.
std::string AdminHostOfParameter(const std::string& parameter);
// The first parameter that is not a switch ("-Name:value"); none without one.
std::optional<std::string> AdminHostParameter();

// Passes every box to the previous prompter; the text of an error box is
// first written to the error log.
class TErrorLoggingPrompter final : public TPrompter {
public:
    explicit TErrorLoggingPrompter(std::shared_ptr<TPrompter> next) : next_(std::move(next)) {}
    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;

private:
    std::shared_ptr<TPrompter> next_; // nullptr: the default prompter
};

// The error log beside the program's configuration ("KorvoServerAdmin.Err"),
// or in the user's data folder without one.
void SetAdminErrorLogPath();

// Runs the program under the existing QApplication and TApplication; the exit code.
int RunKorvoServerAdmin();

} // namespace korvo
