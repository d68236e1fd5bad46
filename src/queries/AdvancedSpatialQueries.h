// "Сложный пространственный запрос": four relations, each not tested,
// required or excluded, give the (mask, value) pair of a spatial query.
#pragma once

#include <QComboBox>
#include <QPushButton>

#include <cstdint>
#include <vector>

#include "baseui/FormUtils.h"

namespace korvo {

// The relation bits of a spatial query.
constexpr int32_t SpatialIntersected = 1;
constexpr int32_t SpatialContains = 2;   // a selected object lies inside the found one
constexpr int32_t SpatialContained = 4;  // the found object lies inside a selected one
constexpr int32_t SpatialTouched = 8;

class TAdvancedSpatialQueryForm : public TExForm {
    Q_OBJECT
public:
    explicit TAdvancedSpatialQueryForm(QWidget* parent = nullptr);

    QComboBox* TestIntersected;
    QComboBox* TestContains;
    QComboBox* TestContained;
    QComboBox* TestTouched;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Entry 0 no test, 1 required (bit in value), 2 excluded.
    void SetQuery(int32_t mask, int32_t value);
    void GetQuery(int32_t& mask, int32_t& value) const;

private:
    void UpdateOk();
    // The lists with their bits, in row order.
    std::vector<std::pair<QComboBox*, int32_t>> tests_;
};

// The dialog on the pair; true and the new pair when confirmed.
bool ShowAdvancedSpatialQuery(int32_t& mask, int32_t& value);

} // namespace korvo
