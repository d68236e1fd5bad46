// The program's own help window: the HTML pages of a help folder in a text
// browser, with the links between them, the moves back, forward and to the
// contents, and "Закрыть" (Esc), as a machine without a window manager draws
// no frame to close it by. Help pages open in it when no application is
// associated with HTML pages. One window per program, kept (hidden when
// closed) until the help ends; it never keeps the program running.
// Main thread only.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTextBrowser>
#include <QUrl>

#include <string>

namespace korvo {

class THelpWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window over folder, whose contents page is contents.
    THelpWindow(std::string folder, std::string contents);

    // Shows page (a file of the folder, "#anchor" allowed), remembered in the history.
    void ShowPage(const std::string& page);
    // Follows a link of the page shown: a page of the folder is shown, any
    // other target is named in the status line and not opened.
    void FollowLink(const QUrl& link);
    const std::string& Folder() const noexcept { return folder_; }
    // The file of the page shown (without its anchor).
    std::string PageFile() const;

    QTextBrowser* Browser;
    QAction* BackAction;
    QAction* ForwardAction;
    QAction* ContentsAction;
    QAction* CloseAction;
    QLabel* StatusText;

private:
    void UpdateCaption();

    std::string folder_;
    std::string contents_;
};

// Shows page of folder in the help window: the open one when it shows the
// same folder, else a new one; brought to the front.
THelpWindow* ShowHelpWindow(const std::string& folder, const std::string& contents, const std::string& page);
// The program's help window (perhaps closed by the user and hidden), or nullptr.
THelpWindow* CurrentHelpWindow();
// Closes and frees the help window, when there is one.
void CloseHelpWindow();

} // namespace korvo
