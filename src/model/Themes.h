// Display themes: which map objects of which layers are shown. A theme holds
// at most one layer theme per layer, each with an object filter — a sorted
// list of object identifiers with a mode, "show" (only the listed objects
// pass) or "hide" (the listed ones are rejected), which can be switched off.
// Layers without a layer theme are not filtered. The map-object enumerators
// ask the theme for the layer they walk and skip what its filter rejects.
//
// Change kinds told to the subscribers (theme, kind, layer theme or nil):
//   0 the whole theme changed (once, at the end of an update that changed it)
//   1 a layer theme was added            2 a layer theme was removed
//   3 a filter's mode changed            4 a filter's identifiers changed
//   5 a filter was switched on or off
// Kinds 1-5 made inside an update are held back; one kind 0 goes instead.
//
// Theme files (.kdt): the line <?xml version="1.0" encoding="windows-1251"?>
// and CR LF, then the root "themes" in windows-1251: one "id-space" per
// identifier space of the database ("local-id", "global-id"), then one
// "theme" with one "layer" ("id") per layer theme, each with one "filter"
// ("type" show/hide, "enabled" true/false) holding one "id" per identifier in
// sorted order. Identifiers are converted from the saving database's space
// numbers to the loading one's.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/RefObjects.h"
#include "model/MapObjectExchanges.h"
#include "platform/Lists.h"
#include "remote/DbClients.h"

namespace korvo {

class TIDConverter;
class TLayerTheme;
class TTheme;
class TXmlDElement;
class TXmlWriter;

constexpr int32_t kThemeChanged = 0, kLayerThemeAdded = 1, kLayerThemeRemoved = 2, kFilterModeChanged = 3,
                  kFilterIDsChanged = 4, kFilterEnabledChanged = 5;

// Theme, change kind, layer theme (nil for kind 0).
using TThemeNotifyList = TArgsNotifyList<TTheme*, int32_t, TLayerTheme*>;
using TThemeNotifyClient = TThemeNotifyList::Client;

class TObjectFilter : public TRefObject {
public:
    // No identifiers, "show", disabled.
    explicit TObjectFilter(TLayerTheme* layerTheme);

    // Sorted, compared without case, duplicates ignored; a change is kind 4.
    TStringList& IDs() noexcept { return ids_; }
    const TStringList& IDs() const noexcept { return ids_; }
    TLayerTheme* LayerTheme() const noexcept { return layerTheme_; }
    bool Exclude() const noexcept { return exclude_; }
    void SetExclude(bool value);
    bool Enabled() const noexcept { return enabled_; }
    void SetEnabled(bool value);

    // True when disabled; else for "show" whether objectID is listed, for
    // "hide" whether it is not.
    bool Accepts(std::string_view objectID) const;

    // element may be nil: no identifiers, "show", enabled.
    void ReadXml(const TXmlDElement* element, const TIDConverter& converter);
    void WriteXml(TXmlWriter& writer) const;

protected:
    ~TObjectFilter() override = default;

private:
    friend class TLayerTheme;
    void Changed(int32_t kind);

    TStringList ids_;
    TLayerTheme* layerTheme_; // not counted
    bool exclude_ = false;
    bool enabled_ = false;
};

class TLayerTheme : public TRefObject {
public:
    explicit TLayerTheme(std::string layerID);

    // The theme whose list holds this layer theme; nil outside one.
    TTheme* Theme() const noexcept { return theme_; }
    const std::string& LayerID() const noexcept { return layerID_; }
    TObjectFilter& Filter() const noexcept { return *filter_; }

    // Raises "Не задан атрибут \"id\" у элемента \"layer\"." without "id".
    void ReadXml(const TXmlDElement& element, const TIDConverter& converter);
    void WriteXml(TXmlWriter& writer) const;

protected:
    ~TLayerTheme() override;

private:
    friend class TLayerThemeList;
    friend class TObjectFilter;

    TTheme* theme_ = nullptr; // not counted
    std::string layerID_;
    ComPtr<TObjectFilter> filter_;
};

// The layer themes of a theme, in order of addition, held by reference;
// adding reports kind 1, removing kind 2.
class TLayerThemeList : public TRefObjectList {
public:
    explicit TLayerThemeList(TTheme* theme) : TRefObjectList(false), theme_(theme) {}
    ~TLayerThemeList() override;

    TLayerTheme* GetItem(int index) const { return static_cast<TLayerTheme*>(Get(index)); }

protected:
    void ItemAdded(TObject* item) override;
    void ItemRemoved(TObject* item) override;

private:
    TTheme* const theme_;
};

// The theme as a list of the map-object exchange ("Фильтр объектов").
class TThemeExchanger : public TMapObjectExchanger {
public:
    explicit TThemeExchanger(TTheme* theme) : theme_(theme) {}

    TTheme* Theme() const noexcept { return theme_; }
    void Detach() noexcept { theme_ = nullptr; }

    std::string GetCaption() override;
    void GetLayerIDs(TStringList& strings) override;
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override;
    bool CanAccept(TMapObjectExchanger* source) override;
    // The source's identifiers of every layer it names combined into that
    // layer theme's filter (made when missing) by mode.
    void Accept(TMapObjectExchanger* source, uint8_t mode) override;

protected:
    ~TThemeExchanger() override = default;

private:
    TTheme* theme_;
};

class TTheme : public TRefObject {
public:
    TTheme();

    TLayerThemeList& LayerThemes() noexcept { return layerThemes_; }
    const TLayerThemeList& LayerThemes() const noexcept { return layerThemes_; }
    const std::string& FileName() const noexcept { return fileName_; }
    bool Modified() const noexcept { return modified_; }
    TThemeNotifyList& NotifyList() noexcept { return notifyList_; }
    TThemeExchanger* Exchanger() const noexcept { return exchanger_.Get(); }

    // Modified; told at once outside an update, held back inside one.
    void Changed(int32_t kind, TLayerTheme* layerTheme);
    void BeginUpdate();
    // The end of the outermost update tells kind 0 when anything changed.
    void EndUpdate();

    // Case-sensitive; nil when none.
    TLayerTheme* FindLayerTheme(std::string_view layerID) const;
    // The existing one, else a new one appended (its filter disabled, "show", empty).
    TLayerTheme* GetLayerTheme(std::string_view layerID);
    // Empties the layer themes and the file name in one update; not modified after.
    void Clear();

    // element may be nil: an empty theme.
    void LoadFromXml(const TXmlDElement* element, const TIDConverter& converter);
    void WriteXml(TXmlWriter& writer) const;
    // The converter's file side is read from the file and matched. Read
    // errors leave the theme as far as it was read, its update finished.
    void LoadFromFile(const std::string& fileName, TIDConverter& converter);
    // Writes the database's spaces of converter and the theme, to a new file
    // renamed over fileName.
    void SaveToFile(const std::string& fileName, const TIDConverter& converter);

    // Closes the theme's windows (the object-form registry) and lets the
    // exchanger go.
    void ReleaseLinks() override;

protected:
    ~TTheme() override;

private:
    // Runs change inside an update.
    template <class Change> void Update(Change&& change);

    TLayerThemeList layerThemes_;
    std::string fileName_;
    bool modified_ = false;
    int32_t updateCount_ = 0;
    bool changedWhileUpdating_ = false;
    TThemeNotifyList notifyList_;
    ComPtr<TThemeExchanger> exchanger_;
};

} // namespace korvo
