// Qt's translations (see the header).
#include "baseui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace korvo {

namespace {

// Qt's own modules whose texts the programs show.
constexpr const char* kQtTranslationNames[] = {"qtbase", "qtwebengine"};

// The file dialogs' type column: the kinds Qt's translation leaves in English.
struct TFileKindText {
    const char* Source;
    const char* Russian;
};
constexpr TFileKindText kFileKindTexts[] = {
    {"Folder", "Папка"}, {"Drive", "Диск"}, {"File", "Файл"}, {"Alias", "Ярлык"}, {"Unknown", "Неизвестно"},
};

class TFileKindTranslator final : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return QString();
        for (const TFileKindText& text : kFileKindTexts)
            if (qstrcmp(sourceText, text.Source) == 0) return QString::fromUtf8(text.Russian);
        return QString();
    }
    bool isEmpty() const override { return false; }
};

// The standard buttons' captions that Qt's translation leaves in Latin
// letters, as the program's own dialogs write them.
class TStandardButtonCaptions final : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "QPlatformTheme") == 0 && qstrcmp(sourceText, "OK") == 0) return QStringLiteral("ОК");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

} // namespace

TQtTranslations::TQtTranslations() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // Dates and the kinds of files in Qt's dialogs are written as a Russian user reads them.
    QLocale::setDefault(russian);
    auto kinds = std::make_unique<TFileKindTranslator>();
    if (QCoreApplication::installTranslator(kinds.get())) translators_.push_back(std::move(kinds));
    for (const char* name : kQtTranslationNames) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(russian, QString::fromLatin1(name), QStringLiteral("_"), folder)) continue;
        if (QCoreApplication::installTranslator(translator.get())) translators_.push_back(std::move(translator));
    }
    // Installed last, so asked first.
    auto captions = std::make_unique<TStandardButtonCaptions>();
    if (QCoreApplication::installTranslator(captions.get())) translators_.push_back(std::move(captions));
}

TQtTranslations::~TQtTranslations() {
    for (const auto& translator : translators_)
        QCoreApplication::removeTranslator(translator.get());
    QLocale::setDefault(previousLocale_);
}

} // namespace korvo
