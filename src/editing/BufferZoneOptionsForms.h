// The buffer-zone dialog of the shape set operations: the radius and the
// style of the new object, from the styles of the project view's active layer.
#pragma once

#include <QComboBox>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"

namespace korvo {

class TLayer;
class TProjectView;

inline constexpr char kNoActiveLayerText[] = "Не установлен активный слой";
inline constexpr char kNoStylesInActiveLayerText[] = "Нет стилей в активном слое";

class TBufferZoneOptionsForm : public TExForm {
    Q_OBJECT
public:
    explicit TBufferZoneOptionsForm(QWidget* parent = nullptr);

    TFloatEdit* RadiusEdit;
    QComboBox* StyleBox;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // The styles of the view's active layer, the first geometry style
    // preselected (else the first); raises without an active layer or styles.
    void Fill(TProjectView& projectView, double radius);
    // The identifier of the chosen style.
    std::string SelectedStyleID() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TLayer* layer_ = nullptr;
};

// True when the user pressed OK; then styleID and radius hold the choice.
bool ShowBufferZoneOptions(TProjectView& projectView, std::string& styleID, double& radius);

} // namespace korvo
