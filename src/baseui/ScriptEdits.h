// The script source editor: a plain-text editor with a line-number gutter,
// the VBScript and JScript highlighters (or none), auto-indent on Enter and
// tabs typed into the text. Typing is undone in groups (Qt merges adjacent
// edits). Colours follow the palette until a colour scheme is set; the right
// edge line is drawn at RightEdge columns when set.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <memory>
#include <string>

namespace korvo {

enum class TScriptSyntax { None, VBScript, JScript };

// The colours of an editor scheme.
struct TScriptEditColors {
    QColor Background;  // editor and gutter
    QColor Edge;        // right-edge line and gutter digits
    QColor Symbols;
    QColor Keywords;
    QColor Identifiers;
    QColor Literals;    // numbers, strings and white space
    QColor Comments;
};

// The highlighter of one script language; None for any other name. "JScript"
// and "JavaScript" in any letter case are JScript.
TScriptSyntax ScriptSyntaxOfLanguage(const std::string& language);

class TScriptEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TScriptEdit(QWidget* parent = nullptr);
    ~TScriptEdit() override;

    TScriptSyntax Syntax() const noexcept { return syntax_; }
    // Installs the syntax's highlighter; None shows plain text with word wrap.
    void SetSyntax(TScriptSyntax syntax);

    std::string Text() const;
    void SetText(const std::string& text);

    // The caret on a 1-based line and 0-based column (clamped to the text),
    // scrolled into view.
    void SetCaretPos(int line, int column);
    int CaretLine() const;   // 1-based
    int CaretColumn() const; // 0-based

    // The gutter's width for the current line count.
    int GutterWidth() const;

    // The scheme's colours for the text, the gutter and both highlighters.
    void SetColors(const TScriptEditColors& colors);
    const TScriptEditColors* Colors() const { return colors_.get(); }
    // The right edge line after column columns (0: none).
    void SetRightEdge(int columns);
    int RightEdge() const noexcept { return rightEdge_; }
    // The tab width in characters.
    void SetTabWidth(int characters);
    int TabWidth() const noexcept { return tabWidth_; }

    // The 1-based first visible line; setting it scrolls the view.
    int TopLine() const;
    void SetTopLine(int line);

    // Selects the next occurrence of text (any letter case) after the caret,
    // or the previous one before it; false and nothing moved when none.
    bool FindText(const QString& text, bool forward);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TScriptEditGutter;
    void PaintGutter(QPaintEvent* event);
    void UpdateGutterWidth();
    void UpdateGutter(const QRect& rect, int dy);

    QWidget* gutter_;
    std::unique_ptr<QSyntaxHighlighter> highlighter_;
    TScriptSyntax syntax_ = TScriptSyntax::None;
    std::unique_ptr<TScriptEditColors> colors_;
    int rightEdge_ = 0;
    int tabWidth_ = 4;
};

} // namespace korvo
