// The Korvo program's unit start-up: one ordered table of the units that set
// up program-wide state before the main block (registries, cursors, window
// messages, clipboard formats, the configuration and the options). Rows run
// in table order, a unit after every unit it uses; shut-down runs the rows'
// shut-down steps in the reverse order. TUnitStartup is the RAII holder the
// program's main() keeps for its whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace korvo {

struct TUnitStartupRow {
    int32_t Order = 0;          // the row's place in the program's unit order
    const char* Unit = "";      // the unit's name, for traces and tests
    void (*StartUp)() = nullptr;
    void (*ShutDown)() = nullptr; // nil when the unit frees nothing itself
};

// The program's rows, ordered by Order (several units may share an order
// when they belong to one unit group).
std::span<const TUnitStartupRow> UnitStartupTable();

// The registered message "KORVO_INTERNAL_COMMAND" of the main window's
// internal commands (registered by the last row).
uint32_t KorvoInternalCommandMessage();

// Runs the start-ups of rows in order when the program-wide counter leaves 0;
// the destructor runs the shut-downs in the reverse order when it comes back.
// A start-up that raises shuts down the rows already started and rethrows.
// The trace, when given, sees each row as it starts (true) and shuts down
// (false).
class TUnitStartup {
public:
    using TTrace = std::function<void(const TUnitStartupRow& row, bool startUp)>;

    explicit TUnitStartup(std::span<const TUnitStartupRow> rows = UnitStartupTable(), TTrace trace = {});
    ~TUnitStartup();
    TUnitStartup(const TUnitStartup&) = delete;
    TUnitStartup& operator=(const TUnitStartup&) = delete;

    // The number of rows whose start-up has run.
    std::size_t StartedCount() const noexcept { return started_; }

private:
    void ShutDownStarted() noexcept;

    std::span<const TUnitStartupRow> rows_;
    TTrace trace_;
    std::size_t started_ = 0;
    bool owner_ = false;
};

} // namespace korvo
