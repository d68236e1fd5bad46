// Map-object exchange: the windows that keep lists of map objects (the
// selection, object sets, themes, query results) take part through an
// exchanger each, and any exchanger can give its objects to any other: the
// target replaces its content with the source's objects or combines them by
// union, intersection or subtraction. The program owns one exchange to which
// every exchanger is added; the dialog and the drag and drop that pick a
// target live with the windows (desktop/MapObjectExchangeForms.h).
//
// An exchanger belongs to at most one exchange: its Exchange is a plain back
// pointer that the exchange's list keeps, together with a reference. Adding
// an exchanger to another exchange moves it there.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/RefObjects.h"

namespace korvo {

class TMapObjectExchange;

// Modes of Accept and CombineIDLists.
constexpr uint8_t kExchangeReplace = 0;   // the target takes the source's objects
constexpr uint8_t kExchangeUnion = 1;     // the source's objects are added
constexpr uint8_t kExchangeIntersect = 2; // only the objects the source also has stay
constexpr uint8_t kExchangeSubtract = 3;  // the objects the source has go

// One participant of the exchange. The base offers nothing and accepts nothing.
class TMapObjectExchanger : public TRefObject {
public:
    TMapObjectExchanger() = default;

    // The exchange this exchanger belongs to; nil when none.
    TMapObjectExchange* Exchange() const noexcept { return exchange_; }
    // Leaves the exchange.
    void ReleaseLinks() override;

    // The name shown in the dialog; "Без имени" in the base.
    virtual std::string GetCaption();
    // Adds the identifiers of the layers whose objects it can give.
    virtual void GetLayerIDs(TStringList& strings);
    // Adds the identifiers of its objects of layerID.
    virtual void GetObjectIDs(const std::string& layerID, TStringList& strings);
    // Whether it can take the objects of source.
    virtual bool CanAccept(TMapObjectExchanger* source);
    // Takes the objects of source in mode (kExchange*).
    virtual void Accept(TMapObjectExchanger* source, uint8_t mode);

protected:
    ~TMapObjectExchanger() override = default;

private:
    friend class TMapObjectExchangerList;
    TMapObjectExchange* exchange_ = nullptr;
};

// The exchangers of one exchange, held by reference. An added exchanger
// first leaves the exchange it belonged to and gets this list's owner as its
// Exchange; a removed one is released and has no exchange any more.
class TMapObjectExchangerList : public TRefObjectList {
public:
    explicit TMapObjectExchangerList(TMapObjectExchange* exchange)
        : TRefObjectList(false), exchange_(exchange) {}
    ~TMapObjectExchangerList() override;

    TMapObjectExchange* Exchange() const noexcept { return exchange_; }
    TMapObjectExchanger* GetItem(int index) const { return static_cast<TMapObjectExchanger*>(Get(index)); }

protected:
    void ItemAdded(TObject* item) override;
    void ItemRemoved(TObject* item) override;

private:
    TMapObjectExchange* const exchange_;
};

class TMapObjectExchange : public TRefObject {
public:
    TMapObjectExchange() : exchangers_(this) {}

    TMapObjectExchangerList& Exchangers() noexcept { return exchangers_; }
    const TMapObjectExchangerList& Exchangers() const noexcept { return exchangers_; }
    // Moves exchanger into this exchange (at the end of the list).
    void AddExchanger(TMapObjectExchanger* exchanger);
    // Empties the list.
    void ReleaseLinks() override;

protected:
    ~TMapObjectExchange() override = default;

private:
    TMapObjectExchangerList exchangers_;
};

// The caption of a mode's long operation ("Копирование списка", ...); empty
// for an unknown mode.
std::string CombineModeCaption(uint8_t mode);

// Combines identifier lists for exchangers that keep them in string lists,
// as a long operation of the UI services that the user may terminate, with
// targetIDs inside BeginUpdate/EndUpdate:
//   mode 0: targetIDs takes the content of sourceIDs;
//   mode 1: targetIDs is made sorted and gets the source identifiers it does
//           not hold; a termination adds none of them;
//   mode 2: sourceIDs is made sorted and the target identifiers it does not
//           hold are deleted, from the last to the first; a termination
//           keeps what was deleted so far;
//   mode 3: as mode 2, deleting the target identifiers that sourceIDs holds.
// Every 500th item the text becomes the caption and a count (the source
// items not yet looked at in mode 1, the target position in modes 2 and 3)
// and the termination is asked for. False when the user terminated it.
bool CombineIDLists(TStringList& sourceIDs, TStringList& targetIDs, uint8_t mode);

} // namespace korvo
