// The selection highlight settings: the record the layer editor paints by,
// its "%d %d" text form kept in the user's preferences, and the small
// pop-up window in which the user picks how much the map behind the
// selection is dimmed. The window hands every change to its handler at
// once and closes itself on Esc or when it loses activation; it returns
// nothing.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QFrame;
class QLabel;
class QSlider;

namespace korvo {

struct TSelectionHighlight {
    bool Enabled = false;
    // Dimming of the map behind the selection in tens of per cent, 0 .. 9.
    int32_t DimStep = 0;
    friend bool operator==(const TSelectionHighlight&, const TSelectionHighlight&) = default;
};

// "1 5": the flag as 1 or 0, then the step.
std::string SelectionHighlightToStr(const TSelectionHighlight& settings);
// Parts split at blanks: a non-zero integer first part enables, the second
// part is the step; a missing or non-numeric part reads as 0.
TSelectionHighlight StrToSelectionHighlight(std::string_view text);
// A copy with Enabled inverted.
TSelectionHighlight ToggleSelectionHighlight(const TSelectionHighlight& settings);

// DimLabel's texts by track bar position.
inline constexpr std::array<const char*, 10> kSelectionDimTexts{
    "Не затемнять карту", "Затемнение 10%", "Затемнение 20%", "Затемнение 30%", "Затемнение 40%",
    "Затемнение 50%",     "Затемнение 60%", "Затемнение 70%", "Затемнение 80%", "Затемнение 90%"};

using TSelectionHighlightChange = std::function<void(const TSelectionHighlight& settings)>;

class TSelectionPropertiesForm : public QWidget {
    Q_OBJECT
public:
    // Top-level, without owner; deleted when closed.
    TSelectionPropertiesForm();

    QLabel* HintLabel;
    QLabel* DimLabel;
    QSlider* DimMapPercentTrackBar;
    QFrame* Shape;

    // Keeps a copy of settings and the handler and puts the track bar at DimStep.
    void Setup(const TSelectionHighlight& settings, TSelectionHighlightChange onChange);
    const TSelectionHighlight& Settings() const noexcept { return settings_; }

    // The label follows the position; a position other than the kept step
    // becomes the step, switches the highlight on and goes to the handler.
    void DimMapPercentTrackBarChange();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TSelectionHighlight settings_;
    TSelectionHighlightChange onChange_;
};

// Creates the window with its top-left corner at screenPoint and shows it
// without waiting; the window deletes itself when it closes.
TSelectionPropertiesForm* ShowSelectionPropertiesForm(const TSelectionHighlight& settings, const QPoint& screenPoint,
                                                      TSelectionHighlightChange onChange);

} // namespace korvo
