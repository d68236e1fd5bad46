// The script source editor: a plain-text editor with a line-number gutter,
// the VBScript and JScript highlighters (or none), auto-indent on Enter and
// tabs typed into the text. Typing is undone in groups (Qt merges adjacent
// edits). Colours follow the palette; callers may set their own.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <memory>
#include <string>

namespace korvo {

enum class TScriptSyntax { None, VBScript, JScript };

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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TScriptEditGutter;
    void PaintGutter(QPaintEvent* event);
    void UpdateGutterWidth();
    void UpdateGutter(const QRect& rect, int dy);

    QWidget* gutter_;
    std::unique_ptr<QSyntaxHighlighter> highlighter_;
    TScriptSyntax syntax_ = TScriptSyntax::None;
};

} // namespace korvo
