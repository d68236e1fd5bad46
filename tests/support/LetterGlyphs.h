// The old placeholder images, coloured squares with a letter ("Т", "П",
// "Р", "В", ...), drawn again as they were, and a check that an image is
// none of them (compared by the digest of its 16 x 16 pixels).
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <iterator>

namespace korvo::test {

// The digest of the icon's 16 x 16 picture.
inline QByteArray IconDigest(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
        QCryptographicHash::Md5);
}

// The digests of the old letter squares.
inline const QSet<QByteArray>& LetterGlyphDigests() {
    static const QSet<QByteArray> digests = [] {
        struct TLetterGlyph {
            QRgb Color;
            const char* Letter;
        };
        constexpr TLetterGlyph glyphs[] = {
            {0x2E7D32, "Т"}, {0x6A1B9A, "П"}, {0x8D6E63, "Р"}, {0x1565C0, "В"}, {0x00838F, "С"}, {0x5D4037, "Т"},
            {0xC62828, "S"}, {0x455A64, "M"}, {0xEF6C00, "*"}, {0x283593, "A"}, {0x9E9D24, "К"}, {0x616161, "~"},
        };
        QSet<QByteArray> set;
        for (const TLetterGlyph& glyph : glyphs) {
            QImage cell(16, 16, QImage::Format_ARGB32);
            cell.fill(Qt::white);
            QPainter painter(&cell);
            QFont font = painter.font();
            font.setPixelSize(11);
            font.setBold(true);
            painter.setFont(font);
            painter.setBrush(QColor(glyph.Color));
            painter.setPen(Qt::black);
            painter.drawRoundedRect(QRect(1, 1, 14, 14), 3, 3);
            painter.setPen(Qt::white);
            painter.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString::fromUtf8(glyph.Letter));
            painter.end();
            set.insert(IconDigest(QIcon(QPixmap::fromImage(cell))));
        }
        return set;
    }();
    return digests;
}

// A real picture: not null and none of the letter squares.
inline bool IsPicture(const QIcon& icon) {
    return !icon.isNull() && !LetterGlyphDigests().contains(IconDigest(icon));
}

} // namespace korvo::test
