// "Запрос по стилям...": the objects of the active layer whose shapes use
// the checked styles (at least one shape, every shape, or no shape) become a
// new object set of the layer, whose window shows also when nothing was found.
#pragma once

#include <QPushButton>
#include <QRadioButton>

#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "baseui/FormUtils.h"
#include "baseui/XListView.h"
#include "model/MapObjectExchanges.h"
#include "platform/Lists.h"

namespace korvo {

class TMapObject;
class TObjectSet;
class TObjectSetManager;
class TProjectView;

inline constexpr const char* QueryByStylesNoStyleText =
    "Перед выполнением запроса необходимо выделить хотя бы один стиль.";

// The objects of one layer handed on to the exchange.
class TLayerObjectsExchanger : public TMapObjectExchanger {
public:
    explicit TLayerObjectsExchanger(std::string layerID) : layerID_(std::move(layerID)) {}

    TStringList& ObjectIDs() noexcept { return objectIDs_; }
    std::string GetCaption() override { return "Выборка объектов"; }
    void GetLayerIDs(TStringList& strings) override { strings.Add(layerID_); }
    // Its objects, whatever layer is asked for.
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override;

protected:
    ~TLayerObjectsExchanger() override = default;

private:
    std::string layerID_;
    TStringList objectIDs_;
};

// The test of one object against the checked styles.
class TTestMapObject {
public:
    // criterion: 0 some shape uses a checked style, 1 every shape, 2 none.
    TTestMapObject(const std::vector<std::string>& styleIDs, int criterion, TStringList& found);

    // Appends the object's ID when it is found.
    void Test(const TMapObject& object);
    int32_t Count() const noexcept { return count_; }

private:
    TStringList styleIDs_; // sorted
    int criterion_;
    TStringList& found_;
    int32_t count_ = 0;
};

class TQueryByStylesForm : public TExForm {
    Q_OBJECT
public:
    explicit TQueryByStylesForm(QWidget* parent = nullptr);

    TXListView* StyleNames;
    std::vector<QRadioButton*> SelectIf;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QPushButton* SelectAllBtn;
    QPushButton* ClearAllBtn;

    // The styles of the view's active layer; none without one.
    void Init(TProjectView* view);
    // The checked styles' IDs in list order.
    std::vector<std::string> CheckedStyleIDs() const;
    int Criterion() const;
    // The name of the one checked style; empty otherwise.
    std::string SingleCheckedName() const;

    void done(int result) override;

private:
    std::vector<std::string> styleIDs_;
};

// The dialog, the query and the set's window. Returns the set made (nil when cancelled).
TObjectSet* RunQueryByStyles(TProjectView* view, TObjectSetManager* manager);

} // namespace korvo
