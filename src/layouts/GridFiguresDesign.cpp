// The table figure in the designer (see GridFiguresDesign.h).
#include "layouts/GridFiguresDesign.h"

#include <QPointer>
#include <QWidget>

#include "baseui/MenuUtils.h"
#include "editing/ZeEditors.h"
#include "figures/GridFormatProps.h"
#include "layouts/Dragers.h"
#include "layouts/GridFigureAutomation.h"
#include "layouts/GridFiguresForms.h"
#include "layouts/TextFormatForms.h"

namespace korvo {

namespace {

// The table's hold on its window. Freeing it closes the window without
// applying; a window already gone with its owner is left alone.
class TGridFiguresFormLink : public TGridFigureEditorLink {
public:
    explicit TGridFiguresFormLink(TGridFiguresForm* form) : form_(form) {}
    // Detaching comes first so that the form no longer refers to the table. The form is deleted
    // later and not at once, because its closeEvent calls SetEditor(nullptr) and this destructor
    // may then run while the form is still handling the event.
    ~TGridFiguresFormLink() override {
        if (!form_) return;
        form_->Detach();
        form_->hide();
        form_->deleteLater();
    }
    void SizeChanged(int32_t colCount, int32_t rowCount) override {
        if (form_) form_->SetWorkingSize(colCount, rowCount);
    }
    TGridFiguresForm* Form() const { return form_; }

private:
    // Qt clears this pointer when the window is destroyed together with its owner, which is what
    // the tests for nil rely on.
    QPointer<TGridFiguresForm> form_;
};

} // namespace

ComPtr<IDispatch> TGridFigureSource::CreateAutomationObject(IUnknown* owner, TFigure& figure) const {
    // The cast is unchecked: the figure passed in has to be a table.
    return CreateGridFigureAutomationObject(ComPtr<IUnknown>(owner), static_cast<TGridFigure&>(figure));
}

void TGridFigureEditor::FillContextMenu(TContextMenu& menu) {
    IDesignerLink* link = DesignerLink();
    if (!link) return;
    std::vector<TFigure*> selection;
    link->GetSelection(selection);
    // The table items appear only for a single selected figure that is a table; otherwise the menu
    // stays as it was.
    if (selection.size() != 1) return;
    auto* table = dynamic_cast<TGridFigure*>(selection.front());
    if (!table) return;
    QWidget* owner = link->GetEditWindow() ? link->GetEditWindow()->window() : nullptr;
    // The edit window may be destroyed between filling the menu and the click. The guard then
    // yields nil and the editor opens without an owner.
    QPointer<QWidget> guardedOwner(owner);
    menu.AddSeparator();
    menu.AddItem("Вставить данные из буфера обмена", QKeySequence(), [table](int32_t) { table->PasteFromClipboard(); });
    menu.AddItem("Скопировать данные в буфер обмена", QKeySequence(), [table](int32_t) { table->CopyToClipboard(); });
    menu.AddSeparator();
    menu.AddItem("Редактор таблицы", QKeySequence(),
                 [table, guardedOwner](int32_t) { OpenGridFigureEditor(*table, guardedOwner.data()); });
}

void TTextFormatPropEditor::Edit(TProp& prop) {
    int32_t format = 0;
    prop.ReadValue(&format);
    // The dialog works on a local value, so cancelling it leaves the property untouched.
    if (EditTextFormat(format)) prop.SetValue(&format);
}

TGridFiguresForm* GridFigureEditorForm(const TGridFigure& table) {
    // The cast gives nil both for a table without an editor and for a link of another class.
    const auto* link = dynamic_cast<const TGridFiguresFormLink*>(table.Editor());
    return link ? link->Form() : nullptr;
}

TGridFiguresForm& OpenGridFigureEditor(TGridFigure& table, QWidget* owner) {
    TGridFiguresForm* form = GridFigureEditorForm(table);
    // A window already open is only brought to the front. Open is not called again, as that would
    // reload the table and lose the edits not yet applied.
    if (!form) {
        form = new TGridFiguresForm(owner);
        form->Open(table);
        table.SetEditor(std::make_unique<TGridFiguresFormLink>(form));
    }
    form->showNormal();
    form->raise();
    return *form;
}

} // namespace korvo
