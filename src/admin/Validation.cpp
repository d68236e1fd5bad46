// The validation message list and the severity images.
#include "admin/Validation.h"

#include <algorithm>
#include <array>

#include <mutex>

#include "platform/Exceptions.h"

// The images are compiled into this static library; its initialiser must be
// called by name, or the linker leaves it out.
static void InitSimpleGridImageResources() {
    Q_INIT_RESOURCE(SimpleGridResources);
}

namespace korvo {

QImage LoadSimpleGridImage(const char* name) {
    static std::once_flag resourcesReady;
    std::call_once(resourcesReady, InitSimpleGridImageResources);
    QImage image(QStringLiteral(":/images/") + QLatin1String(name));
    if (image.isNull()) throw EInvalidOperation(std::string("Resource ") + name + " not found");
    return image;
}

void TValidationMessageList::Add(std::string text, int severity) {
    items_.push_back({std::move(text), severity});
}

const TValidationMessage& TValidationMessageList::Item(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[static_cast<size_t>(index)];
}

int TValidationMessageList::WorstSeverity() const noexcept {
    int worst = vmsNone;
    for (const TValidationMessage& message : items_) {
        if (message.Severity < vmsError || message.Severity > vmsInformation) continue;
        if (worst == vmsNone || message.Severity < worst) worst = message.Severity;
    }
    return worst;
}

std::string TValidationMessageList::Text() const {
    std::vector<std::string> texts;
    for (const TValidationMessage& message : items_)
        if (!message.Text.empty()) texts.push_back(message.Text);
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::string result;
    for (const std::string& text : texts) {
        if (!result.empty()) result += "\r\n";
        result += text;
    }
    return result;
}

const QImage& ValidationSeverityImage(int severity) {
    // Loaded on first use; images are plain memory, so freeing them at
    // program end needs no running application.
    static const std::array<QImage, 4> images{QImage(), LoadSimpleGridImage("ERRORIMAGE"),
                                              LoadSimpleGridImage("WARNINGIMAGE"),
                                              LoadSimpleGridImage("INFORMATIONIMAGE")};
    return images[severity >= vmsError && severity <= vmsInformation ? static_cast<size_t>(severity) : 0];
}

} // namespace korvo
