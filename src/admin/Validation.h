// Validation messages of a grid cell: each a text and a severity (1 error,
// 2 warning, 3 information), gathered by the grid's OnValidateCell handler,
// and the small images that show the worst severity in the cell.
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace korvo {

constexpr int vmsNone = 0, vmsError = 1, vmsWarning = 2, vmsInformation = 3;

struct TValidationMessage {
    std::string Text;
    int Severity = vmsError;
};

class TValidationMessageList {
public:
    void Add(std::string text, int severity);
    void Clear() { items_.clear(); }
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    const TValidationMessage& Item(int index) const;

    // 1 when any error, else 2 when any warning, else 3 when any
    // information, else 0.
    int WorstSeverity() const noexcept;
    // The distinct non-empty texts, sorted, joined by CR LF.
    std::string Text() const;

private:
    std::vector<TValidationMessage> items_;
};

// An image of the grid's resources ("SIMPLE_GRID_ROW_STATE", ...); raises
// EInvalidOperation for a name that is not there.
QImage LoadSimpleGridImage(const char* name);

// The image of a severity ("ERRORIMAGE", "WARNINGIMAGE", "INFORMATIONIMAGE"),
// loaded once on first use; a null image for severity 0 and unknown values.
const QImage& ValidationSeverityImage(int severity);

} // namespace korvo
