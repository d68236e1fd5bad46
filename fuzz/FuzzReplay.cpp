// The main of a harness outside the fuzzing build: runs the harness over its
// seeds, then over every file named (folders: every file inside, in name
// order); --write-seeds DIR writes the seeds out as files instead. Any
// failure of a property aborts, as under the fuzzer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void Run(const std::string& input) {
    // A copy of its own, so that a read past the input is a read past a block.
    const std::vector<uint8_t> bytes(input.begin(), input.end());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::string> seeds = korvo::fuzz::Seeds();
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        fs::create_directories(argv[2]);
        for (size_t i = 0; i < seeds.size(); ++i)
            std::ofstream(fs::path(argv[2]) / ("seed-" + std::to_string(i)), std::ios::binary) << seeds[i];
        std::cout << seeds.size() << " seeds written\n";
        return 0;
    }
    size_t inputs = 0;
    for (const std::string& seed : seeds) {
        Run(seed);
        ++inputs;
    }
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.emplace_back(argv[i]);
        }
        for (const fs::path& file : files) {
            Run(ReadFile(file));
            ++inputs;
        }
    }
    std::cout << inputs << " inputs run\n";
    return inputs > 0 ? 0 : 1;
}
