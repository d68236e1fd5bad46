// The overflow popup (») of a toolbar too narrow for its buttons closes
// once one of its commands is chosen, as a menu does; Qt keeps it open
// until the mouse leaves it. TApplication applies this to every toolbar of
// the program as it is shown.
#pragma once

#include <QObject>

class QToolBar;

namespace korvo {

// Closes toolbar's overflow popup after each command chosen from it (a
// button's action or an item of a button's menu). Once per toolbar.
void CloseOverflowOnCommand(QToolBar& toolbar);

// Applies CloseOverflowOnCommand to every toolbar when it is first shown.
class TToolBarOverflowCloser final : public QObject {
public:
    TToolBarOverflowCloser();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace korvo
