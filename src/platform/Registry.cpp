// The registry file: parsing, escaping and the rewrite through a temporary file.
#include "platform/Registry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/CodePages.h"
#include "platform/ShellFolders.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"

namespace korvo {

namespace {

constexpr std::uintmax_t kMaxFileSize = 4u << 20;

using Entries = std::vector<std::pair<std::string, std::string>>;

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '%':
            out += "%25";
            break;
        case '\t':
            out += "%09";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A "%" not followed by two hexadecimal digits stays as it is.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexCharValue(text[i + 1]), low = HexCharValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool Load(const std::string& fileName, Entries& entries) {
    entries.clear();
    std::error_code ec;
    const auto status = std::filesystem::status(fileName, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (ec || status.type() != std::filesystem::file_type::regular) return false;
    const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
    if (ec || size > kMaxFileSize) return false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        entries.emplace_back(Unescape(std::string_view(line).substr(0, tab)),
                             Unescape(std::string_view(line).substr(tab + 1)));
    }
    return !in.bad();
}

bool Save(const std::string& fileName, const Entries& entries) {
    const std::filesystem::path path(fileName);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
    std::string temp;
    try {
        temp = CreateTempFile(path.parent_path().string(), path.filename().string() + ".");
    } catch (const std::exception&) {
        return false;
    }
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const auto& [name, value] : entries)
            out << Escape(name) << '\t' << Escape(value) << '\n';
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

Entries::iterator FindEntry(Entries& entries, std::string_view name) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (SameText(it->first, name)) return it;
    return entries.end();
}

// name itself, or a value below it.
bool IsInTree(std::string_view entry, std::string_view name) {
    return SameText(entry, name) || (entry.size() > name.size() && entry[name.size()] == '\\' &&
                                     SameText(entry.substr(0, name.size()), name));
}

} // namespace

std::string RegistryFileName() {
    return UserConfigFolder() + "/Korvo/registry";
}

bool RegReadString(std::string_view name, std::string& value) {
    std::lock_guard lock(RegistryMutex());
    Entries entries;
    if (!Load(RegistryFileName(), entries)) return false;
    const auto it = FindEntry(entries, name);
    if (it == entries.end()) return false;
    value = it->second;
    return true;
}

bool RegWriteString(std::string_view name, std::string_view value) {
    std::lock_guard lock(RegistryMutex());
    const std::string fileName = RegistryFileName();
    Entries entries;
    if (!Load(fileName, entries)) return false;
    if (const auto it = FindEntry(entries, name); it != entries.end()) {
        it->second = value;
    } else {
        entries.emplace_back(name, value);
    }
    return Save(fileName, entries);
}

bool RegDeleteTree(std::string_view name) {
    std::lock_guard lock(RegistryMutex());
    const std::string fileName = RegistryFileName();
    Entries entries;
    if (!Load(fileName, entries)) return false;
    std::erase_if(entries, [&](const auto& entry) { return IsInTree(entry.first, name); });
    return Save(fileName, entries);
}

bool RegKeyExists(std::string_view name) {
    std::lock_guard lock(RegistryMutex());
    Entries entries;
    if (!Load(RegistryFileName(), entries)) return false;
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return IsInTree(entry.first, name); });
}

std::vector<std::string> RegSubkeyNames(std::string_view name) {
    std::lock_guard lock(RegistryMutex());
    Entries entries;
    std::vector<std::string> names;
    if (!Load(RegistryFileName(), entries)) return names;
    for (const auto& [entry, value] : entries) {
        if (!IsInTree(entry, name) || entry.size() <= name.size()) continue;
        std::string_view rest = std::string_view(entry).substr(name.size() + 1);
        rest = rest.substr(0, rest.find('\\'));
        if (rest.empty()) continue;
        if (std::none_of(names.begin(), names.end(), [&](const std::string& known) { return SameText(known, rest); }))
            names.emplace_back(rest);
    }
    return names;
}

} // namespace korvo
