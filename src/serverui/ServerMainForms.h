// The data server's main form: an empty window captioned "ServerMainForm",
// made as the application's main form when the server runs with a display
// and never shown. Main thread only.
#pragma once

#include <QWidget>

namespace korvo {

inline constexpr const char* ServerMainFormCaption = "ServerMainForm";

class TServerMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TServerMainForm(QWidget* parent = nullptr);
};

} // namespace korvo
