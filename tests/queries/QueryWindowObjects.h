// Map objects for the query window suites: one rectangle shape per style
// given, made in a committed transaction. Styles get the default painter, so
// that stored objects have bounds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"

namespace korvo::test {

inline void GiveDefaultPainter(TStyle* style) {
    style->Painters().Add(CreateDefaultStdPainter().Get());
    style->Save();
}

inline std::string MakeRectObject(TGisDatabase& db, TLayer* layer, const std::vector<TStyle*>& styles,
                                  const Geomet::TDRect& rect = {1, 1, 2, 2}) {
    const ComPtr<IDataTransaction> t = db.StartTransaction(nullptr, "Создание", false);
    TShapeList shapes(&db.GetProvider(sokStyles));
    for (TStyle* style : styles) {
        auto shape = std::make_unique<TShape>(&db.GetProvider(sokStyles));
        shape->Contour().AddRect(rect, true);
        shape->SetStyle(style);
        shapes.Add(std::move(shape));
    }
    std::string id;
    t->CreateObject(layer, "", &shapes, nullptr, nullptr, id);
    t->Commit();
    return id;
}

} // namespace korvo::test
