// The help pages shipped beside a program: what is wrong with its help
// folder (a missing start page, a missing page, a link that leads to no page
// of the folder), as texts.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "baseui/HtmlHelps.h"

namespace korvo::test {

inline std::vector<std::string> HelpFolderFaults(const std::string& folder, const std::vector<std::string>& pages) {
    std::vector<std::string> faults;
    const auto present = [&](const std::string& page) {
        const auto file = ResolveHelpPath(folder, page);
        return file && std::filesystem::is_regular_file(*file);
    };
    for (const std::string& page : pages)
        if (!present(page)) faults.push_back("no page " + page);
    static const std::regex link(R"re((?:href|src)="([^"#]*)(#[^"]*)?")re");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".html") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1];
            if (target.empty() || target.find("://") != std::string::npos) continue;
            if (!present(target)) faults.push_back(entry.path().filename().string() + " -> " + target);
        }
    }
    return faults;
}

} // namespace korvo::test
