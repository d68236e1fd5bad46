// The shape dialog of the shape set operations: the user picks one shape of
// an object that has several. Selecting a row selects that object with that
// shape on the map; OK is enabled only while a row is selected.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "baseui/FormUtils.h"

namespace korvo {

class TMapObject;
class TSelectedObjectList;

class TGeoAlgForm : public TExForm {
    Q_OBJECT
public:
    explicit TGeoAlgForm(QWidget* parent = nullptr);

    QLabel* Image;
    QTreeWidget* ShapeListView;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // One row per shape of object, the first selection record's shape preselected.
    void Fill(TSelectedObjectList& selection, const TMapObject& object);
    // Forgets the selection and the object.
    void Forget();

private:
    void RowSelected();

    TSelectedObjectList* selection_ = nullptr;
    std::string objectID_;
};

// Shows the shape dialog for object (one form made on first use and kept);
// true when the user pressed OK.
bool ChooseShapeOfObject(TSelectedObjectList& selection, const TMapObject& object);

} // namespace korvo
