// TShellBrowseDialog: a component that lets the user choose a folder. Title
// is the dialog's caption; Folder is the folder it opens at (when it exists)
// and, after a choice, the chosen folder; DisplayName the chosen folder's
// name as shown. The dialog is Qt's folder dialog (not the platform's own),
// owned by the window of the component's nearest widget owner. Of the
// flags, sbFileSysDirs and sbFileSysAncestors are what that dialog does
// anyway; the others have no counterpart and are ignored. Main thread only.
#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <utility>

namespace korvo {

using TShellBrowseFlags = uint32_t;
inline constexpr TShellBrowseFlags sbFileSysDirs = 1;
inline constexpr TShellBrowseFlags sbDisableNetwork = 2;
inline constexpr TShellBrowseFlags sbStatusText = 4;
inline constexpr TShellBrowseFlags sbFileSysAncestors = 8;
inline constexpr TShellBrowseFlags sbComputers = 4096;
inline constexpr TShellBrowseFlags sbPrinters = 8192;

class TShellBrowseDialog : public QObject {
    Q_OBJECT
public:
    explicit TShellBrowseDialog(QObject* owner = nullptr) : QObject(owner) {}

    const std::string& Title() const noexcept { return title_; }
    void SetTitle(std::string value) { title_ = std::move(value); }
    TShellBrowseFlags Flags() const noexcept { return flags_; }
    void SetFlags(TShellBrowseFlags value) noexcept { flags_ = value; }
    const std::string& Folder() const noexcept { return folder_; }
    void SetFolder(std::string value) { folder_ = std::move(value); }
    const std::string& DisplayName() const noexcept { return displayName_; }

    // Runs the dialog; false when it was cancelled (Folder and DisplayName
    // stay), else Folder is the absolute path of the chosen folder and
    // DisplayName its name.
    bool Execute();

private:
    std::string title_;
    TShellBrowseFlags flags_ = 0;
    std::string folder_;
    std::string displayName_;
};

} // namespace korvo
