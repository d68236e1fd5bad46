// The picture value editor and its window "Рисунок": a picture attribute
// value (PictureValues.h) shown in a scroll box, read from and saved to
// files, pasted from and copied to the clipboard, cleared. The stretch
// button ("fit the picture") is kept in the preferences
// ("PictureValueEditor.Stretch", scope 1). A read-only window refuses every
// change with "У Вас нет прав на внесение изменений". The toolbar buttons'
// handlers report their errors in an error box; called directly they raise.
#pragma once

#include <QAction>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QScrollArea>
#include <QToolBar>
#include <QWidget>

#include <memory>
#include <string>

#include "explorer/PictureValues.h"
#include "explorer/SemValueEditors.h"

namespace korvo {

// The picture in the scroll box, drawn as the layout says (a metafile as an
// empty picture of its size).
class TPictureImage : public QWidget {
    Q_OBJECT
public:
    explicit TPictureImage(QWidget* parent);

    void SetPicture(const TPictureGraphic* graphic);
    void SetLayout(const TPictureLayout& layout);
    const TPictureLayout& Layout() const { return layout_; }
    QSize PictureSize() const { return pictureSize_; }
    // Where the picture is drawn in the image's rectangle.
    QRect DestRect() const { return PictureDestRect(pictureSize_, size(), layout_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QSize pictureSize_;
    TPictureLayout layout_;
};

class TPictureForm : public TValueEditorForm {
    Q_OBJECT
public:
    explicit TPictureForm(TSemValueEditor& editor);

    QToolBar* ToolBar;
    QAction* OpenBtn;
    QAction* PasteBtn;
    QAction* StretchBtn;
    QAction* NewBtn;
    QAction* SaveBtn;
    QAction* CopyBtn;
    QScrollArea* ScrollBox;
    TPictureImage* Image;

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    const TPictureGraphic* Graphic() const { return graphic_.get(); }
    // Takes the graphic (nil: none) and lays the image out.
    void SetGraphic(std::unique_ptr<TPictureGraphic> graphic);
    // The folders the open and save dialogs start in.
    const std::string& OpenDialogFolder() const { return openFolder_; }
    const std::string& SaveDialogFolder() const { return saveFolder_; }

    // The commands; the changing ones raise the read-only refusal first.
    void NewBtnClick();
    void OpenBtnClick();
    void SaveBtnClick();
    void CopyBtnClick();
    void PasteBtnClick();
    // The image laid out for the picture, the box and the stretch button.
    void LayoutImage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CheckCanChange() const;

    TSemValueEditor& editor_;
    std::unique_ptr<TPictureGraphic> graphic_;
    bool readOnly_ = false;
    std::string openFolder_;
    std::string saveFolder_;
};

class TPictureValueEditor : public TSemValueEditor {
public:
    void SetReadOnly(bool value) override;
    // Null without a picture, else the picture value.
    void ReadValue(Variant& value) override;
    // Clears the picture, then reads the value; a corrupt value raises.
    void WriteValue(const Variant& value) override;
    void LoadPrefs(TPrefs& prefs) override;
    void SavePrefs(TPrefs& prefs) override;
    std::string EditorClassName() const override { return "TPictureValueEditor"; }
    TPictureForm* Form() { return static_cast<TPictureForm*>(GetForm()); }

protected:
    TExForm* CreateForm() override;
};

} // namespace korvo
