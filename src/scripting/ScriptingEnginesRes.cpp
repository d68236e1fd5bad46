// Node images, cursors and content scrambling of the module store.
#include "scripting/ScriptingEnginesRes.h"

#include <chrono>
#include <mutex>

#include "platform/Exceptions.h"

// The resources are compiled into a static library: their initialiser must be
// called by name, or the linker leaves them out.
static void InitScriptingResourcesOnce() {
    // Q_INIT_RESOURCE declares an external function, so it must expand outside every namespace;
    // that is why this function stands before namespace korvo opens.
    Q_INIT_RESOURCE(ScriptingResources);
}

namespace korvo {

// 0 doubles as the "not registered yet" mark that InitScriptingEnginesRes tests.
TCursor crModuleRun = 0;
TCursor crModuleStop = 0;

namespace {

constexpr uint32_t kScrambleMultiplier = 0x08088405;
constexpr size_t kScrambleHeader = 8;

// The run-time library's generator: the next value in 0..255.
class TScrambleGenerator {
public:
    explicit TScrambleGenerator(uint32_t seed) : seed_(seed) {}
    uint8_t Next() {
        // Unsigned arithmetic wraps modulo 2^32, which the stored format relies on.
        seed_ = seed_ * kScrambleMultiplier + 1;
        // The value is the top byte of the new state. From seed 0 the states are 1 and then
        // 0x08088406, so the first two values are 0 and 8.
        return static_cast<uint8_t>((static_cast<uint64_t>(seed_) * 256) >> 32);
    }

private:
    uint32_t seed_;
};

void PutScrambleWord(std::string& block, size_t at, uint32_t value) {
    // Low byte first whatever the host's byte order, so blocks can move between machines. The
    // caller guarantees four bytes from at on.
    for (size_t i = 0; i < 4; ++i) block[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetScrambleWord(std::string_view block, size_t at) {
    uint32_t value = 0;
    // The cast through uint8_t keeps a byte above 0x7F from being sign-extended into the higher
    // bits.
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(block[at + i])) << (8 * i);
    return value;
}

void EnsureScriptingResources() {
    static std::once_flag ready;
    std::call_once(ready, InitScriptingResourcesOnce);
}

} // namespace

void LoadScriptingEngineImages(TImageList& images) {
    EnsureScriptingResources();
    images.AddMasked(LoadBitmapResource("SCRIPTING_ENGINE_ITEMS"), QColor(0x80, 0x00, 0x80));
}

void LoadScriptingModuleItemImages(TImageList& images) {
    EnsureScriptingResources();
    images.AddMasked(LoadBitmapResource("SCRIPTING_MODULE_ITEMS"), QColor(0x80, 0x00, 0x80));
}

void LoadScriptingIdeActionImages(TImageList& images) {
    EnsureScriptingResources();
    images.AddMasked(LoadBitmapResource("SCRIPTING_MODULE_IDE_ACTIONS"), QColor(0x80, 0x00, 0x80));
}

void InitScriptingEnginesRes() {
    // A second call would register the pair again and change the numbers already handed out.
    if (crModuleRun != 0) return;
    EnsureScriptingResources();
    crModuleRun = RegisterCursors({"MODULE_RUN", "MODULE_STOP"});
    crModuleStop = static_cast<TCursor>(crModuleRun + 1);
}

std::string ScrambleModuleContent(std::string_view data, int unit, uint32_t seed) {
    // Checked before the conversion to size_t: zero would divide by zero below and a negative unit
    // would turn into a huge step.
    if (unit <= 0) throw EInvalidArgument("Invalid scramble unit");
    const size_t step = static_cast<size_t>(unit);
    // Rounds content plus header up to whole units: 10 bytes with unit 16 give (10 + 8 + 15) / 16
    // * 16 = 32. Empty content still takes one unit of 16.
    const size_t length = (data.size() + kScrambleHeader + step - 1) / step * step;
    std::string block(length, '\0');
    PutScrambleWord(block, 0, seed);
    PutScrambleWord(block, 4, static_cast<uint32_t>(data.size()) ^ seed);
    TScrambleGenerator generator(seed);
    for (size_t i = 0; i < data.size(); ++i)
        block[kScrambleHeader + i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ generator.Next());
    // The tail goes on with the same generator, after the content has used its values.
    // Unscrambling stops at the stored length and never reads it.
    for (size_t i = kScrambleHeader + data.size(); i < length; ++i) block[i] = static_cast<char>(generator.Next());
    return block;
}

std::string ScrambleModuleContent(std::string_view data, int unit) {
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return ScrambleModuleContent(data, unit, static_cast<uint32_t>(ticks.count()));
}

std::string UnscrambleModuleContent(std::string_view block) {
    // This test comes first: the two words are read without a bounds check, and the subtraction
    // below would wrap on a shorter block.
    if (block.size() < kScrambleHeader) throw EReadError("Closed module block too short");
    const uint32_t seed = GetScrambleWord(block, 0);
    const uint32_t length = GetScrambleWord(block, 4) ^ seed;
    // Tested before the string is allocated, so a damaged length word ends in EReadError and not
    // in a huge allocation.
    if (length > block.size() - kScrambleHeader) throw EReadError("Closed module length beyond its block");
    std::string data(length, '\0');
    TScrambleGenerator generator(seed);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>(static_cast<uint8_t>(block[kScrambleHeader + i]) ^ generator.Next());
    return data;
}

} // namespace korvo
