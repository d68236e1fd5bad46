// The attribute data of a map object as add-ons exchange them (TQ7ObjectData):
// one table record per attribute table of the object's layer, with the field
// names and the rows' values, in task memory.
//
// Reading gives every value either converted by the category of its field's
// type or as its display text; it is all or nothing. Writing checks what the
// add-on hands in and the tables before anything is written, then writes each
// table in a transaction of its own (without undo), so tables written before
// a later failure stay written.
#pragma once

#include <string>

#include "desktop/Q7AddonD.h"

namespace korvo {

class TGisDatabase;

inline constexpr const char* AddonNoSemRowText = "Не найдена информация в семантической таблице по объекту ";
inline constexpr const char* AddonNoFieldFormat = "Не найдено поле %s";
inline constexpr const char* AddonSetDataTableOnlyText =
    "Метод SetObjectData работает только с данными таблицы";
inline constexpr const char* AddonNoObjectLayerText = "Не найден слой объекта ";
inline constexpr const char* AddonNoSemTableText = "Не найдена семантическая таблица";
inline constexpr const char* AddonNoSimIDFieldText = "Не задано поле SIMID";
inline constexpr const char* AddonFillFieldFormat =
    "Ошибка заполнения семантических данных: не найдено поле %s\".";
inline constexpr const char* AddonBadObjectDataText = "Неверный формат данных объекта";
inline constexpr const char* AddonSemDataCaption = "Изменение семантических данных объекта";

// The object's attribute data: converted values with tableData, else display
// texts. The caller frees it with FreeAddonObjectData.
TQ7ObjectData ReadAddonObjectData(TGisDatabase& database, const std::string& objectID, bool tableData);
// Frees every text, the field and value arrays and the table array; data
// becomes empty.
void FreeAddonObjectData(TQ7ObjectData& data) noexcept;
// Writes the rows of data into the object's attribute tables.
void WriteAddonObjectData(TGisDatabase& database, const std::string& objectID, bool tableData,
                          const TQ7ObjectData& data);

} // namespace korvo
