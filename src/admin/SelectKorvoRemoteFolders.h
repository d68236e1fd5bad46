// The choice of a folder on the server machine through the server's
// remote-computer object: a tree of the fixed drives whose folders are read
// from the server when a node is first expanded, with a button that creates
// a folder under the selected one. Paths are the server's own ("C:\dir\sub").
//
// A node not yet read holds one placeholder child "*". Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <string_view>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

constexpr const char* SelectRemoteFolderHint =
    "Подсказка: Перед тем, как нажать кнопку \"Далее\", выделите папку, в которой размещена база данных.";

class TSelectRemoteFolderForm : public TExForm {
    Q_OBJECT
public:
    explicit TSelectRemoteFolderForm(QWidget* parent = nullptr);

    QLabel* PromptLabel;
    QTreeWidget* Tree;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QPushButton* CreateFolderBtn;
    TImageList Images;

    // Takes computer and prompt and lists its fixed drives (a failing call
    // leaves with its exception).
    void Init(const ComPtr<IKorvoServerRemoteComputer>& computer, std::string_view prompt);

    // The server path of a node: "C:" for a drive, the parent's path, "\" and
    // the text for a folder.
    static std::string NodePath(const QTreeWidgetItem* node);
    static bool HasPlaceholder(const QTreeWidgetItem* node);
    // The selected node's path; SelectRemoteFolderHint raised when none is selected.
    std::string SelectedFolder() const;
    // Asks for a name and creates the folder under the selected node, then
    // reads that node's folders again. A failing call passes on.
    void CreateFolder();

private:
    // Reads node's folders; false when there are none.
    bool ReadFolders(QTreeWidgetItem* node);
    // The expansion of a node not yet read: read it, or refuse (collapse
    // again) when it has no folders or the call fails (the error is shown).
    void NodeExpanded(QTreeWidgetItem* node);
    void NodeCollapsed(QTreeWidgetItem* node);
    void UpdateButtons();

    ComPtr<IKorvoServerRemoteComputer> computer_;
};

// Runs the dialog; true with the selected folder's path on OK. The starting
// folder is not preselected.
bool SelectRemoteFolder(const ComPtr<IKorvoServerRemoteComputer>& computer, std::string_view prompt,
                        std::string& folder);

} // namespace korvo
