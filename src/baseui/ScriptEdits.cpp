// The script editor and its two highlighters.
#include "baseui/ScriptEdits.h"

#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

#include <vector>

#include "platform/CodePages.h"

namespace korvo {

namespace {

// A plain text editor for scripts, with a line number gutter, an optional right edge line and
// highlighting for two languages. The highlighter copies its colours when it is built, so both
// SetSyntax and SetColors replace it with a new one. The gutter is a child widget that asks the
// editor for its width and its painting, which lets the numbers follow the editor's own block
// geometry; signals connected in the constructor keep its width and scrolling in step with the
// text. Lines count from 1 for callers and from 0 in Qt's blocks.
const char* const VBScriptKeywordPattern =
    "\\b(and|as|byref|byval|call|case|class|const|dim|do|each|else|elseif|empty|end|eqv|erase|error|exit|"
    "explicit|false|for|function|get|goto|if|imp|in|is|let|loop|me|mod|new|next|not|nothing|null|on|option|"
    "or|"
    "preserve|private|property|public|redim|rem|resume|select|set|step|sub|then|to|true|until|wend|while|"
    "with|xor)\\b";
const char* const JScriptKeywordPattern =
    "\\b(break|case|catch|continue|default|delete|do|else|false|finally|for|function|if|in|instanceof|new|"
    "null|return|switch|this|throw|true|try|typeof|var|void|while|with)\\b";

// Keywords, numbers, strings and comments of one language.
class TScriptHighlighter final : public QSyntaxHighlighter {
public:
    // The colours are read only here and the pointer is not kept. Null selects the built-in
    // colours with bold keywords and italic comments.
    TScriptHighlighter(QTextDocument* document, TScriptSyntax syntax, const TScriptEditColors* colors)
        : QSyntaxHighlighter(document) {
        const bool vbs = syntax == TScriptSyntax::VBScript;
        keywordFormat_.setForeground(QColor(0x00, 0x00, 0xA0));
        keywordFormat_.setFontWeight(QFont::Bold);
        numberFormat_.setForeground(QColor(0x80, 0x00, 0x80));
        stringFormat_.setForeground(QColor(0xA0, 0x00, 0x00));
        commentFormat_.setForeground(QColor(0x00, 0x80, 0x00));
        commentFormat_.setFontItalic(true);
        // VBScript words match in any case, JScript words only as written: "Function" is a keyword
        // in the first and not in the second.
        const auto options =
            vbs ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption;
        keywords_ = QRegularExpression(vbs ? VBScriptKeywordPattern : JScriptKeywordPattern, options);
        numbers_ = QRegularExpression("\\b[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?\\b");
        // A doubled quote in VBScript, as in "a""b", matches as two adjoining strings, so the
        // whole literal is coloured. The JScript pattern consumes a backslash together with the
        // character after it, so an escaped quote does not end the string.
        strings_ = QRegularExpression(vbs ? "\"[^\"]*\"" : "\"(\\\\.|[^\"\\\\])*\"|'(\\\\.|[^'\\\\])*'");
        lineComment_ = QRegularExpression(vbs ? "('|\\brem\\b).*$" : "//.*$", options);
        jscript_ = !vbs;
        symbols_ = QRegularExpression("[^\\w\\s]");
        identifiers_ = QRegularExpression("\\b[A-Za-z_][A-Za-z0-9_]*\\b");
        if (colors) {
            // A scheme: every role in its colour, normal style.
            for (QTextCharFormat* f : {&keywordFormat_, &numberFormat_, &stringFormat_, &commentFormat_}) {
                // Clears the bold and italic set above, since a scheme tells the roles apart by
                // colour alone.
                f->setFontWeight(QFont::Normal);
                f->setFontItalic(false);
            }
            keywordFormat_.setForeground(colors->Keywords);
            numberFormat_.setForeground(colors->Literals);
            stringFormat_.setForeground(colors->Literals);
            commentFormat_.setForeground(colors->Comments);
            symbolFormat_.setForeground(colors->Symbols);
            identifierFormat_.setForeground(colors->Identifiers);
            schemed_ = true;
        }
    }

protected:
    // Each pass overwrites the formats of earlier ones, so the order is the precedence: keywords
    // replace the identifier colour, and strings replace keywords and numbers inside them. Strings
    // must also precede the line comments, whose step reads the string format already set.
    void highlightBlock(const QString& text) override {
        if (schemed_) {
            apply(text, symbols_, symbolFormat_);
            apply(text, identifiers_, identifierFormat_);
        }
        apply(text, keywords_, keywordFormat_);
        apply(text, numbers_, numberFormat_);
        apply(text, strings_, stringFormat_);
        // A comment starts outside strings.
        for (auto it = lineComment_.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (format(int(m.capturedStart())) == stringFormat_) continue;
            setFormat(int(m.capturedStart()), int(text.size() - m.capturedStart()), commentFormat_);
            break;
        }
        if (jscript_) highlightBlockComments(text);
    }

private:
    void apply(const QString& text, const QRegularExpression& expression, const QTextCharFormat& format) {
        for (auto it = expression.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), format);
        }
    }
    // "/* ... */" across lines: block state 1 inside a comment.
    void highlightBlockComments(const QString& text) {
        // Set on every line, because the state is what the next line reads as
        // previousBlockState(). A change of it makes Qt highlight the next line too, so opening a
        // comment recolours the lines below.
        setCurrentBlockState(0);
        // A line that begins inside a comment is treated as a comment from column 0, with no
        // opening mark to find.
        qsizetype start = previousBlockState() == 1 ? 0 : text.indexOf("/*");
        while (start >= 0) {
            const qsizetype end =
                text.indexOf("*/", start + (previousBlockState() == 1 && start == 0 ? 0 : 2));
            qsizetype length;
            if (end < 0) {
                setCurrentBlockState(1);
                length = text.size() - start;
            } else {
                length = end - start + 2;
            }
            setFormat(int(start), int(length), commentFormat_);
            // Looks for further comments after the closed one. An unclosed comment reaches the end
            // of the line, so nothing is found and the loop ends.
            start = text.indexOf("/*", start + length);
        }
    }

    QRegularExpression keywords_, numbers_, strings_, lineComment_, symbols_, identifiers_;
    QTextCharFormat keywordFormat_, numberFormat_, stringFormat_, commentFormat_, symbolFormat_, identifierFormat_;
    bool jscript_ = false;
    // Enables the symbol and identifier passes, whose formats are filled only from a scheme.
    bool schemed_ = false;
};

} // namespace

class TScriptEditGutter final : public QWidget {
public:
    // The editor is also the Qt parent and deletes the gutter, so the plain pointer back to it
    // needs no ownership. The editor is still under construction at this point, so the pointer is
    // only stored.
    explicit TScriptEditGutter(TScriptEdit* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->PaintGutter(event); }

private:
    TScriptEdit* editor_;
};

TScriptSyntax ScriptSyntaxOfLanguage(const std::string& language) {
    // The name is compared without regard to case. "JavaScript" shares the JScript rules, and a
    // name not listed here gets no highlighting.
    const std::string upper = AnsiUpperCase(language);
    if (upper == "VBSCRIPT") return TScriptSyntax::VBScript;
    if (upper == "JSCRIPT" || upper == "JAVASCRIPT") return TScriptSyntax::JScript;
    return TScriptSyntax::None;
}

TScriptEdit::TScriptEdit(QWidget* parent) : QPlainTextEdit(parent), gutter_(new TScriptEditGutter(this)) {
    setObjectName("ScriptEdit");
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setTabChangesFocus(false);
    // Four blanks wide, measured in the font set above, so setFont has to come first.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this,
            [this](const QRect& r, int dy) { UpdateGutter(r, dy); });
    // blockCountChanged reports only later changes, so the first margin is set by hand.
    UpdateGutterWidth();
}

TScriptEdit::~TScriptEdit() = default;

void TScriptEdit::SetSyntax(TScriptSyntax syntax) {
    // Nothing to do when the syntax is unchanged and its highlighter exists, or when none is
    // wanted; this saves highlighting the whole document again.
    if (syntax == syntax_ && (highlighter_ || syntax == TScriptSyntax::None)) return;
    syntax_ = syntax;
    // The old highlighter goes before the new one is built, so two are never attached to the
    // document at once.
    highlighter_.reset();
    if (syntax != TScriptSyntax::None) {
        highlighter_ = std::make_unique<TScriptHighlighter>(document(), syntax, colors_.get());
        highlighter_->rehighlight();
    }
    // Plain text wraps at the width of the editor, while script lines keep their length and scroll
    // sideways.
    setLineWrapMode(syntax == TScriptSyntax::None ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

std::string TScriptEdit::Text() const {
    return toPlainText().toStdString();
}

void TScriptEdit::SetText(const std::string& text) {
    // Carriage returns of CR LF files are not kept in the editor.
    QString value = QString::fromStdString(text);
    // The pairs go first; replacing single carriage returns before them would turn each CR LF into
    // two line breaks. "a\r\nb\rc" becomes three lines.
    value.replace("\r\n", "\n").replace('\r', '\n');
    setPlainText(value);
}

void TScriptEdit::SetCaretPos(int line, int column) {
    // Lines outside the text are brought to the nearest one: 0 goes to the first line, and 99 in a
    // text of 10 lines to the last.
    const QTextBlock block = document()->findBlockByNumber(std::clamp(line, 1, blockCount()) - 1);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                        std::clamp(column, 0, int(block.length()) - 1));
    setTextCursor(cursor);
    ensureCursorVisible();
}

int TScriptEdit::CaretLine() const {
    return textCursor().blockNumber() + 1;
}
int TScriptEdit::CaretColumn() const {
    // Counts from 0, unlike the line, as the column of SetCaretPos does.
    return textCursor().positionInBlock();
}

int TScriptEdit::GutterWidth() const {
    int digits = 1;
    // One digit is added per division by ten: 100 lines pass through 100 and 10 and give 3.
    for (int n = std::max(1, blockCount()); n >= 10; n /= 10)
        ++digits;
    // At least two digits are reserved, so the margin does not jump when the tenth line appears.
    // Of the 8 extra pixels PaintGutter leaves 4 to the right of the number.
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void TScriptEdit::SetColors(const TScriptEditColors& colors) {
    colors_ = std::make_unique<TScriptEditColors>(colors);
    QPalette p = palette();
    p.setColor(QPalette::Base, colors.Background);
    p.setColor(QPalette::Window, colors.Background);
    p.setColor(QPalette::Text, colors.Identifiers);
    // The palette also carries the gutter's colours: PaintGutter fills with Window and writes the
    // numbers in PlaceholderText.
    p.setColor(QPalette::PlaceholderText, colors.Edge);
    setPalette(p);
    if (syntax_ != TScriptSyntax::None) {
        // The existing highlighter holds copies of the former colours, so it is replaced rather
        // than refreshed.
        highlighter_.reset();
        highlighter_ = std::make_unique<TScriptHighlighter>(document(), syntax_, colors_.get());
        highlighter_->rehighlight();
    }
    viewport()->update();
    gutter_->update();
}

void TScriptEdit::SetRightEdge(int columns) {
    // Zero or a negative number turns the line off, as paintEvent draws only for a positive edge.
    rightEdge_ = std::max(0, columns);
    viewport()->update();
}

void TScriptEdit::SetTabWidth(int characters) {
    tabWidth_ = std::max(1, characters);
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * tabWidth_);
}

int TScriptEdit::TopLine() const {
    return firstVisibleBlock().blockNumber() + 1;
}

void TScriptEdit::SetTopLine(int line) {
    // The plain text edit scrolls by blocks: the bar's value is the top block.
    verticalScrollBar()->setValue(std::clamp(line, 1, blockCount()) - 1);
}

bool TScriptEdit::FindText(const QString& text, bool forward) {
    if (text.isEmpty()) return false;
    // The search starts beyond the current selection in its direction, so repeated calls step from
    // match to match. It ignores case and does not wrap: at the end of the text the caret stays
    // and the result is false.
    const QTextCursor found = document()->find(text, textCursor(), forward ? QTextDocument::FindFlags()
                                                                          : QTextDocument::FindBackward);
    if (found.isNull()) return false;
    setTextCursor(found);
    ensureCursorVisible();
    return true;
}

void TScriptEdit::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the edge line lies over its background and text.
    QPlainTextEdit::paintEvent(event);
    if (rightEdge_ <= 0) return;
    QPainter painter(viewport());
    painter.setPen(colors_ ? colors_->Edge : palette().color(QPalette::Mid));
    // contentOffset() moves the line with horizontal scrolling. With no offset, a margin of 4 and
    // digits 9 pixels wide, an edge of 80 falls at 4 + 720 = 724.
    const int x = qRound(contentOffset().x() + document()->documentMargin() +
                         fontMetrics().horizontalAdvance(QLatin1Char('9')) * rightEdge_);
    painter.drawLine(x, event->rect().top(), x, event->rect().bottom());
}

void TScriptEdit::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, which is masked out so that it acts like Return.
    // With Shift, Ctrl or another modifier the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        // The new line takes the blanks that open the current one.
        const QString line = textCursor().block().text();
        qsizetype n = 0;
        while (n < line.size() && (line[n] == ' ' || line[n] == '\t'))
            ++n;
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        // No more blanks are copied than stand before the caret: with four leading blanks and the
        // caret after the second, the new line gets two.
        cursor.insertText("\n" + line.left(std::min(n, qsizetype(textCursor().positionInBlock()))));
        cursor.endEditBlock();
        setTextCursor(cursor);
        // The base class must not see the key, or it would insert a second line break.
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TScriptEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    // The gutter covers the left strip that UpdateGutterWidth reserves with the viewport margin;
    // both take their width from GutterWidth().
    gutter_->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
}

void TScriptEdit::UpdateGutterWidth() {
    setViewportMargins(GutterWidth(), 0, 0, 0);
}

void TScriptEdit::UpdateGutter(const QRect& rect, int dy) {
    // A scroll moves the pixels already painted by the same distance; otherwise only the changed
    // strip is repainted.
    if (dy)
        gutter_->scroll(0, dy);
    else
        gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    // An update that covers the whole viewport also recomputes the margin.
    if (rect.contains(viewport()->rect())) UpdateGutterWidth();
}

void TScriptEdit::PaintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    // The offset turns document coordinates into viewport ones, which the gutter shares vertically
    // because the viewport has no top margin.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Blocks above the repainted area are passed over but still add their height to top. The
        // number is drawn one text line high at the top of its block, so a wrapped line shows it
        // beside its first row only.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, gutter_->width() - 4, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

} // namespace korvo
