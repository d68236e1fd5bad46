// Images of the icon theme (see the header).
#include "baseui/ThemeIcons.h"

#include <QStandardPaths>
#include <QStringList>

namespace korvo {

namespace {

// The system's icon folders on the theme search path and the program's
// theme chosen, once.
void UseKorvoIconTheme() {
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = data + QStringLiteral("/icons");
            if (!paths.contains(icons)) paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(QString::fromLatin1(KorvoIconTheme));
        return true;
    }();
    (void)done;
}

} // namespace

QIcon ThemeIcon(const char* name) {
    UseKorvoIconTheme();
    const QString iconName = QString::fromLatin1(name);
    return QIcon::hasThemeIcon(iconName) ? QIcon::fromTheme(iconName) : QIcon();
}

} // namespace korvo
