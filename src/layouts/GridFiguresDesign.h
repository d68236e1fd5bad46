// The table figure in the designer: its figure kind (7, "Таблица") with the
// rectangle creation tool, its context menu items, and the opening of its
// editing window (one per table, closed with the table's CloseEditors).
// Main thread only.
#pragma once

#include "layouts/GridFigures.h"

class QWidget;

namespace korvo {

class TGridFiguresForm;

class TGridFigureSource : public TStdFigureSource {
public:
    TGridFigureSource();
    // TZePictureGridFigure.
    ComPtr<IDispatch> CreateAutomationObject(IUnknown* owner, TFigure& figure) const override;

protected:
    ~TGridFigureSource() override = default;
};

// For a single selected table: paste and copy of its texts and its editor.
class TGridFigureEditor : public TFigureEditor {
public:
    void FillContextMenu(TContextMenu& menu) override;

protected:
    ~TGridFigureEditor() override = default;
};

// Adds a TGridFigureSource and a TGridFigureEditor to source.
void RegisterGridFigureSource(TPictureSource& source);

// The table's editing window, made (owned by owner's window) when it has
// none, shown in normal state.
TGridFiguresForm& OpenGridFigureEditor(TGridFigure& table, QWidget* owner);
// The open window, nil when none.
TGridFiguresForm* GridFigureEditorForm(const TGridFigure& table);

} // namespace korvo
