// Map objects that a client test makes through its database: unit squares in
// a row, one style each, created in one transaction.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Shapes.h"
#include "model/Styles.h"

namespace korvo::test {

// count new objects of the layer, the i-th the square (1 + i, 1)-(2 + i, 2)
// of the style, made by db in one transaction; their IDs in order.
inline std::vector<std::string> MakeTestSquareObjects(TGisDatabase& db, const std::string& layerID,
                                                      const std::string& styleID, int count) {
    TStoredObject* const layer = static_cast<TLayerProvider&>(db.GetProvider(sokLayers)).FindLayer(layerID);
    auto* const style = static_cast<TStyle*>(db.GetProvider(sokStyles).GetObject(styleID));
    const ComPtr<IDataTransaction> t = db.StartTransaction(nullptr, "Создание", false);
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        TShapeList shapes(&db.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&db.GetProvider(sokStyles));
        shape->Contour().AddRect({1.0 + i, 1, 2.0 + i, 2}, true);
        shape->SetStyle(style);
        shapes.Add(std::move(shape));
        std::string id;
        t->CreateObject(layer, "", &shapes, nullptr, nullptr, id);
        ids.push_back(id);
    }
    t->Commit();
    return ids;
}

} // namespace korvo::test
