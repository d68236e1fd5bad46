// Small pieces the administration windows share: a long operation and a
// bound request record that end on every way out, overwriting a typed secret
// before it is freed, and a folder row (label, field, browse button) that a
// radio button switches on and off.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "remote/KorvoServerTlb.h"
#include "remote/KorvoServerXMLRequests.h"

namespace korvo {

// A long operation with a text, ended when the scope is left.
class TAdminLongOperation {
public:
    explicit TAdminLongOperation(const std::string& text);
    ~TAdminLongOperation();
    TAdminLongOperation(const TAdminLongOperation&) = delete;
    TAdminLongOperation& operator=(const TAdminLongOperation&) = delete;
};

// The request record bound to server for the scope.
class TAdminRequest {
public:
    explicit TAdminRequest(IKorvoServer* server) { Requests.Init(server); }
    ~TAdminRequest() { Requests.Done(); }
    TAdminRequest(const TAdminRequest&) = delete;
    TAdminRequest& operator=(const TAdminRequest&) = delete;

    TServerXMLRequest Requests;
};

// A word-wrapped label of a UTF-8 text.
QLabel* NewAdminTextLabel(QWidget* parent, const char* text);
// A masked field with an object name.
QLineEdit* NewAdminPasswordEdit(QWidget* parent, const char* name);

// Overwrites the bytes of text, then empties it.
void WipeText(std::string& text);

// A folder row the radio button of its mode switches: label, field and
// button enabled, the field in the window colour when on and in the button
// face colour when off.
struct TAdminFolderRow {
    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* Browse = nullptr;

    void SetActive(bool active) const;
};

} // namespace korvo
