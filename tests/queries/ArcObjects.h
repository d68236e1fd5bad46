// Map objects of one shape for the queries' server tests: each a move to
// (k, 0), an arc of convexity 0.5 to (k + 10, 0) and a line to (k + 10, 10),
// made in one transaction.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Styles.h"

namespace korvo::test {

// count such objects in layer, drawn with style; their IDs in order.
inline std::vector<std::string> MakeArcObjects(TGisDatabase& db, TLayer* layer, TStyle* style, int count) {
    const ComPtr<IDataTransaction> t = db.StartTransaction(nullptr, "Создание", false);
    std::vector<std::string> ids;
    for (int k = 0; k < count; ++k) {
        TShapeList shapes(&db.GetProvider(sokStyles));
        auto shape = std::make_unique<TShape>(&db.GetProvider(sokStyles));
        shape->Contour().MoveTo({double(k), 0});
        shape->Contour().ArcTo({double(k) + 10, 0}, 0.5);
        shape->Contour().LineTo({double(k) + 10, 10});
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
