// The items of the export wizard's trees: maps with their layers, reference
// books and accounts, each with the check whether the current user may
// export it. Free of widgets; the wizard (ExportGisData.h) shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/RefObjects.h"

namespace korvo {

class TGisDatabase;

// Rights the export checks.
constexpr uint32_t ExpRightExport = 16;
constexpr uint32_t ExpRightAdminister = 2;

// A tree item; reference books use it as it is.
class TExpInfo : public TRefObject {
public:
    TExpInfo(std::string id, std::string caption) : ID(std::move(id)), Caption(std::move(caption)) {}

    std::string ID;
    std::string Caption;
    bool Selected = false;

    virtual bool CanExport(TGisDatabase&) { return true; }
    // CanExport, raising Exception(Message()) when it answers false.
    void CheckCanExport(TGisDatabase& database);
    virtual std::string Message() const { return {}; }
};
using TExpRefbookInfo = TExpInfo;

class TExpLayerInfo : public TExpInfo {
public:
    using TExpInfo::TExpInfo;

    // The reference books the layer's attribute fields use, without duplicates.
    std::vector<std::string> RefbookIDs;
    bool RefbooksBuilt = false;

    bool CanExport(TGisDatabase& database) override;
    std::string Message() const override { return "У Вас нет прав на экспорт данного слоя"; }
    // Builds RefbookIDs once; an error leaves the list as far as it got.
    void BuildRefbooks(TGisDatabase& database);
};

class TExpMapInfo : public TExpInfo {
public:
    TExpMapInfo(std::string id, std::string caption, int16_t mapType)
        : TExpInfo(std::move(id), std::move(caption)), MapType(mapType) {}

    int16_t MapType;
    std::vector<ComPtr<TExpLayerInfo>> Layers;

    bool CanExport(TGisDatabase& database) override;
    std::string Message() const override { return "У Вас нет прав на экспорт данной карты"; }
};

class TExpAccountInfo : public TExpInfo {
public:
    TExpAccountInfo(std::string id, std::string caption, uint8_t kind)
        : TExpInfo(std::move(id), std::move(caption)), Kind(kind) {}

    uint8_t Kind; // 0 user, 1 group

    bool CanExport(TGisDatabase& database) override;
    std::string Message() const override {
        return "Не обладая правами на администрирование базы данных, \r\nВы не можете экспортировать данные о "
               "пользователях";
    }
};

class TExpIDMapperInfo : public TRefObject {
public:
    TExpIDMapperInfo(int16_t space, std::string name) : Space(space), Name(std::move(name)) {}
    int16_t Space;
    std::string Name;
};

} // namespace korvo
