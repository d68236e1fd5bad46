// IQ7MapObjects: the map objects of the open database as add-ons see them —
// created, reshaped and deleted in data transactions, found at a point or in
// a rectangle, their attribute data read and written, their topological
// links kept, recent changes undone, and three arc computations.
//
// Each change of shapes or existence runs in an undoable transaction of its
// own; between BeginUpdate and EndUpdate those transactions hand their
// requests to one batch transaction, written and made one undo step at the
// last EndUpdate. A batch still open when the add-ons are released, or when
// the service goes, is dropped without being written, and logged. Failures are reported under
// "Korvo - Объекты карты".
#pragma once

#include <cstdint>
#include <string>

#include "desktop/Q7AddonProject.h"
#include "desktop/Q7AddonServices.h"

namespace korvo {

class TGisDatabase;
class TLayer;
class TShapeList;
struct IDataTransaction;

inline constexpr const char* MapObjectsSourceText = "Korvo - Объекты карты";
inline constexpr const char* AddonBatchCaption = "Изменения от расширения";
inline constexpr const char* AddonCreateObjectCaption = "Создание объекта";
inline constexpr const char* AddonDeleteObjectCaption = "Удаление объекта";
inline constexpr const char* AddonChangeObjectCaption = "Изменение объекта";
inline constexpr const char* AddonNotImplementedText = "Функция не реализована!!!";
inline constexpr const char* AddonGetCenterFailedText = "TQ7MapObjects.GetCenter: GetCenter failed";
inline constexpr const char* AddonGetCenter2FailedText = "TQ7MapObjects.GetCenter2: GetCenter2 failed";
inline constexpr const char* AddonGetConvexityFailedText = "TQ7MapObjects.GetConvexity: GetConvexity failed";

class TQ7MapObjects final : public TQ7AddonService {
public:
    TQ7MapObjects(IUnknown* outer, TAddonHost& host, TQ7MapProject& project);
    // Drops an open batch without writing it.
    ~TQ7MapObjects() override;

    int32_t BatchDepth() const noexcept { return batchDepth_; }
    // Drops an open batch without writing it, and logs that it did.
    void DropBatch() noexcept;

    std::string CreateObject(const std::string& layerID, IQ7ShapeList* shapes);
    std::string GetObjectLayerID(const std::string& objectID);
    ComPtr<IQ7ShapeList> GetObjectShapes(const std::string& objectID);
    // Out of the map window's selection first.
    void DeleteObject(const std::string& objectID);
    void SetObjectShapes(const std::string& objectID, IQ7ShapeList* shapes);
    // The visible object touched at the point: its ID and shape index, or
    // empty and -1.
    std::string FindObjectAt(const std::string& layerID, const TQ7Point& point, int32_t& shapeIndex);
    ComPtr<IQ7IDsList> FindObjectsInRect(const std::string& layerID, bool visibleOnly, const TQ7Rect& rect,
                                         bool insideOnly);
    void UpdateObjectBounds(const std::string& objectID);
    void GetCenter(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3, double& sweep,
                   TQ7Point& center);
    void GetCenter2(const TQ7Point& p1, const TQ7Point& p2, double convexity, double& sweep,
                    TQ7Point& center);
    double GetConvexity(const TQ7Point& p1, const TQ7Point& p2, const TQ7Point& p3);
    void BeginUpdate();
    // Nothing outside a batch; the last one writes the batch (dropped also
    // when writing fails).
    void EndUpdate();
    ComPtr<IQ7IDsEnum> EnumLayerObjects(const std::string& layerID);
    TQ7Rect GetObjectBounds(const std::string& objectID);
    // The undo steps of the database, newest first; fewer when there are fewer.
    void UndoChanges(int32_t count);
    void AddTopoLinks(const std::string& objectID, IQ7IDsList* ids);
    // Without a list every link of the object goes.
    void RemoveTopoLinks(const std::string& objectID, IQ7IDsList* ids);
    ComPtr<IQ7IDsList> GetTopoLinks(const std::string& objectID);

    TGisDatabase& Database() const;

private:
    // Runs change in an undoable transaction under the batch, committed after it.
    template <class Change> void InTransaction(const std::string& caption, Change&& change);

    TAddonHost& host_;
    TQ7MapProject& project_;
    ComPtr<IDataTransaction> batch_;
    int32_t batchDepth_ = 0;
};

} // namespace korvo
