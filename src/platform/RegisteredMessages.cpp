// The table of registered window messages (see the header).
#include "platform/RegisteredMessages.h"

#include <map>
#include <mutex>
#include <string>

namespace korvo {

namespace {

constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

std::string RegisteredMessageKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

} // namespace

uint32_t RegisterWindowMessage(std::string_view name) {
    if (name.empty()) return 0;
    static std::mutex lock;
    static std::map<std::string, uint32_t> numbers;
    const std::lock_guard guard(lock);
    const auto [it, added] = numbers.try_emplace(RegisteredMessageKey(name), 0);
    if (added) {
        const uint32_t next = kFirstRegisteredMessage + static_cast<uint32_t>(numbers.size() - 1);
        if (next > kLastRegisteredMessage) {
            numbers.erase(it);
            return 0;
        }
        it->second = next;
    }
    return it->second;
}

} // namespace korvo
