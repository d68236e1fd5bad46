// The program's help window (see the header).
#include "baseui/HelpWindows.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "baseui/HtmlHelps.h"
#include "baseui/ThemeIcons.h"

namespace korvo {
namespace {

QString HelpText(const char* text) { return QString::fromUtf8(text); }

// A QPointer turns null by itself when the window is deleted, so the callers cannot be left with a
// stale address in it.
QPointer<THelpWindow>& OpenWindow() {
    static QPointer<THelpWindow> window;
    return window;
}

// The folder's path as the pages' paths are resolved inside it.
std::string CanonicalHelpFolder(const std::string& folder) {
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist. On an error the folder
    // is used as given. ShowHelpWindow compares folders in this form, so "/a/help/../help" and
    // "/a/help" share one window.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    return ec ? folder : canonical.string();
}

QAction* NewHelpAction(QToolBar* bar, const char* name, const char* icon, const char* caption, QKeySequence key) {
    QAction* action = bar->addAction(ThemeIcon(icon), HelpText(caption));
    action->setObjectName(name);
    action->setShortcut(key);
    action->setToolTip(HelpText(caption));
    return action;
}

} // namespace

THelpWindow::THelpWindow(std::string folder, std::string contents)
    : folder_(CanonicalHelpFolder(folder)), contents_(std::move(contents)) {
    setObjectName("HelpWindow");
    // Closed, it waits hidden for the next page; the program ends when its
    // own windows close, and the help with it.
    setAttribute(Qt::WA_QuitOnClose, false);

    Browser = new QTextBrowser(this);
    Browser->setObjectName("Browser");
    // Clicks then only emit anchorClicked, and FollowLink decides what to load. Otherwise the
    // browser would open the link itself, without the folder check.
    Browser->setOpenLinks(false);
    setCentralWidget(Browser);

    QToolBar* bar = addToolBar(HelpText("Навигация"));
    bar->setObjectName("HelpToolbar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BackAction = NewHelpAction(bar, "BackAction", "go-previous", "Назад", QKeySequence::Back);
    ForwardAction = NewHelpAction(bar, "ForwardAction", "go-next", "Вперёд", QKeySequence::Forward);
    ContentsAction = NewHelpAction(bar, "ContentsAction", "go-home", "Содержание", QKeySequence(Qt::ALT | Qt::Key_Home));
    CloseAction = NewHelpAction(bar, "CloseAction", "window-close", "Закрыть", QKeySequence(Qt::Key_Escape));
    // The history starts empty; from then on the browser's availability signals switch both
    // actions.
    BackAction->setEnabled(false);
    ForwardAction->setEnabled(false);

    StatusText = new QLabel(this);
    StatusText->setObjectName("StatusText");
    statusBar()->addWidget(StatusText, 1);

    connect(BackAction, &QAction::triggered, Browser, &QTextBrowser::backward);
    connect(ForwardAction, &QAction::triggered, Browser, &QTextBrowser::forward);
    connect(ContentsAction, &QAction::triggered, this, [this] { ShowPage(contents_); });
    connect(CloseAction, &QAction::triggered, this, &QWidget::close);
    connect(Browser, &QTextBrowser::backwardAvailable, BackAction, &QAction::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, ForwardAction, &QAction::setEnabled);
    connect(Browser, &QTextBrowser::anchorClicked, this, &THelpWindow::FollowLink);
    // Clearing the status also removes the message about a refused link once another page opens.
    connect(Browser, &QTextBrowser::sourceChanged, this, [this] {
        StatusText->clear();
        UpdateCaption();
    });
    connect(Browser, &QTextBrowser::highlighted, this,
            [this](const QUrl& link) { StatusText->setText(link.toDisplayString()); });

    // Most of the screen's height, a page's width, in the middle.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The width is capped at 900: an area of 1920 by 1040 gives 900 by 832, and one of 1280 by
        // 1000 gives 768 by 800.
        QRect place(0, 0, std::min(area.width() * 3 / 5, 900), area.height() * 4 / 5);
        place.moveCenter(area.center());
        setGeometry(place);
    }
}

// Takes page as a complete file path and does not resolve it against folder_.
void THelpWindow::ShowPage(const std::string& page) {
    Browser->setSource(QUrl::fromLocalFile(QString::fromStdString(page)));
}

std::string THelpWindow::PageFile() const { return Browser->source().toLocalFile().toStdString(); }

void THelpWindow::FollowLink(const QUrl& link) {
    // Relative links count from the current page: on /h/a/b.html, "../c.html#x" becomes
    // /h/c.html#x. With folder_ at /h, ResolveHelpPath is then given "c.html".
    const QUrl target = Browser->source().resolved(link);
    if (target.isLocalFile()) {
        const QString root = QString::fromStdString(folder_);
        const QString path = target.toLocalFile();
        // The added slash keeps a sibling such as /h/help2 from matching the folder /h/help.
        const QString relative = path.startsWith(root + "/") ? path.mid(root.size() + 1) : path;
        if (const auto file = ResolveHelpPath(folder_, relative.toStdString())) {
            QUrl inside = QUrl::fromLocalFile(QString::fromStdString(*file));
            // toLocalFile drops the fragment, so it is put back; without it the page would open at
            // the top instead of at the anchor.
            inside.setFragment(target.fragment());
            Browser->setSource(inside);
            return;
        }
    }
    // Reached by links that are not local files as well as by paths ResolveHelpPath refuses; the
    // current page stays open.
    StatusText->setText(HelpText("Ссылка ведёт за пределы справки: ") + link.toDisplayString());
}

void THelpWindow::UpdateCaption() {
    const QString title = Browser->documentTitle();
    setWindowTitle(title.isEmpty() ? HelpText("Справка") : HelpText("Справка - ") + title);
}

THelpWindow* ShowHelpWindow(const std::string& folder, const std::string& contents, const std::string& page) {
    QPointer<THelpWindow>& window = OpenWindow();
    // A window keeps the folder and contents it was built with, so another folder needs a new
    // window. With the same folder, the contents argument has no effect.
    if (window && window->Folder() != CanonicalHelpFolder(folder)) CloseHelpWindow();
    if (!window) window = new THelpWindow(folder, contents);
    window->ShowPage(page);
    window->show();
    // show alone leaves a minimized window minimized.
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

THelpWindow* CurrentHelpWindow() { return OpenWindow(); }

void CloseHelpWindow() {
    if (THelpWindow* window = OpenWindow()) {
        // Cleared before the delete, so CurrentHelpWindow already returns null while the window is
        // being destroyed. The delete is immediate: pointers returned by ShowHelpWindow become
        // invalid, and the window's own handlers must not call this.
        OpenWindow() = nullptr;
        delete window;
    }
}

} // namespace korvo
