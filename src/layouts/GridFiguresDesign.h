// The table figure in the designer: the figure kind's automation object, its
// context menu items (TGridFigureSource and TGridFigureEditor are declared
// with the figure), and the opening of its editing window (one per table,
// closed with the table's CloseEditors).
// Main thread only.
#pragma once

#include "figures/GridFigures.h"

class QWidget;

namespace korvo {

class TGridFiguresForm;

// The table's editing window, made (owned by owner's window) when it has
// none, shown in normal state.
TGridFiguresForm& OpenGridFigureEditor(TGridFigure& table, QWidget* owner);
// The open window, nil when none.
TGridFiguresForm* GridFigureEditorForm(const TGridFigure& table);

} // namespace korvo
