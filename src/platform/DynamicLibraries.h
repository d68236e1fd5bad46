// A shared library loaded at run time by its absolute path. The path is never
// handed to the loader's search (no LD_LIBRARY_PATH, no system folders): a
// relative path or a bare name is refused before anything is opened.
#pragma once

#include <string>
#include <string_view>

namespace korvo {

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    ~TDynamicLibrary() { Unload(); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

    // Loads the library (its symbols resolved now, kept local to it); a
    // loaded one is unloaded first. With keep the library stays mapped after
    // Unload, for code of objects it made that may still run. False with
    // ErrorText when the path is not absolute or the loader refuses the file.
    bool Load(const std::string& path, bool keep = false);
    // Nothing when not loaded.
    void Unload() noexcept;
    bool Loaded() const noexcept { return handle_ != nullptr; }
    // The address of an exported symbol; nil when absent or not loaded.
    void* Symbol(const std::string& name) const;
    // Why the last Load failed.
    const std::string& ErrorText() const noexcept { return errorText_; }

private:
    void* handle_ = nullptr;
    std::string errorText_;
};

// The folder of the running program file, without a trailing "/" (but for
// the root folder); "" when
// /proc/self/exe cannot be read.
std::string ProgramFolder();

} // namespace korvo
