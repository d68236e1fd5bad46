// The windows' side of the map-object exchange: the dialog "Обмен объектами"
// in which the user picks the target of a source exchanger and the way its
// list is filled, and drag and drop of an exchanger onto another window's
// control. A dragged exchanger travels inside the process as the mime data
// of a Qt drag (TExchangeDragObject), which holds a reference on it.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <memory>
#include <vector>

#include "baseui/DialogIcons.h"
#include "baseui/FormUtils.h"
#include "baseui/XListView.h"
#include "model/MapObjectExchanges.h"
#include "platform/ComBase.h"

namespace korvo {

// The payload of a drag that carries an exchanger.
class TExchangeDragObject : public QMimeData {
    Q_OBJECT
public:
    // The format that marks the payload; it carries no bytes.
    static constexpr const char* kMimeType = "application/x-korvo-map-object-exchanger";

    explicit TExchangeDragObject(TMapObjectExchanger* exchanger);

    TMapObjectExchanger* Exchanger() const noexcept { return exchanger_.Get(); }

private:
    ComPtr<TMapObjectExchanger> exchanger_;
};

// The payload for a drag of the window's exchanger (handed to QDrag::setMimeData).
std::unique_ptr<TExchangeDragObject> ExchangeStartDrag(TMapObjectExchanger* exchanger);
// Whether target takes what is dragged: an exchanger that target can accept.
bool ExchangeDragOver(TMapObjectExchanger* target, const QMimeData* dragObject);
// Target accepts the dragged exchanger in mode 0 (replace) when
// ExchangeDragOver agrees; anything else does nothing.
void ExchangeDragDrop(TMapObjectExchanger* target, const QMimeData* dragObject);

// The dialog. Targets lists every exchanger of the exchange, in list order,
// except the source and those that cannot accept it; OK is enabled only
// while a row is selected. The form holds a reference on every listed
// exchanger.
class TMapObjectExchangeForm : public TExForm {
    Q_OBJECT
public:
    TMapObjectExchangeForm(TMapObjectExchange* exchange, TMapObjectExchanger* source,
                           QWidget* parent = nullptr);

    TDialogIcon* SourceIcon;
    QLabel* SourceLabel;
    TDialogIcon* TargetsIcon;
    QLabel* TargetsLabel;
    TXListView* Targets;
    TDialogIcon* ModeIcon;
    QLabel* ModeLabel;
    QRadioButton* AcceptReplace;
    QRadioButton* AcceptUnion;
    QRadioButton* AcceptIntersect;
    QRadioButton* AcceptSubtract;
    QPushButton* ButtonsOk;
    QPushButton* ButtonsCancel;

    // The exchanger of the selected row; nil when none is selected.
    TMapObjectExchanger* SelectedTarget() const;
    // 1 union, 2 intersection, 3 subtraction as checked; else 0.
    uint8_t Mode() const;

private:
    void TargetsChange();

    std::vector<ComPtr<TMapObjectExchanger>> targets_; // one per row, in row order
};

// Shows the dialog modally; on OK, with the dialog gone and a reference held
// on the chosen target, calls its Accept with source and the chosen mode. On
// cancel nothing happens.
void ShowMapObjectExchangeDialog(TMapObjectExchange* exchange, TMapObjectExchanger* source);

} // namespace korvo
