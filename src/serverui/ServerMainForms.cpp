// The data server's hidden main form (see the header).
#include "serverui/ServerMainForms.h"

namespace korvo {

TServerMainForm::TServerMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromUtf8(ServerMainFormCaption));
    setWindowTitle(QString::fromUtf8(ServerMainFormCaption));
}

} // namespace korvo
