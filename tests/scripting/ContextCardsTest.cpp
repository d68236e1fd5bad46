#include <gtest/gtest.h>

#include <QMenu>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "scripting/UIRig.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::CallId;
using test::CardVariant;
using test::GetId;
using test::ItemNames;

class ContextCardsTest : public test::ScriptingUITest {};

TEST_F(ContextCardsTest, NumbersStartAtOneAndTheLowestFreeIsReused) {
    test::TUIRig rig;
    ComPtr<IZeContextCard> first = CreateContextCard(rig.cards.Get());
    ComPtr<IZeContextCard> second = CreateContextCard(rig.cards.Get());
    ComPtr<IZeContextCard> third = CreateContextCard(rig.cards.Get());
    EXPECT_EQ(CardNumberOf(first.Get()), 1);
    EXPECT_EQ(CardNumberOf(second.Get()), 2);
    EXPECT_EQ(CardNumberOf(third.Get()), 3);

    // A second holder keeps the number in use.
    ComPtr<IZeContextCard> alias = second;
    second.Reset();
    EXPECT_TRUE(rig.released.empty());
    alias.Reset();
    EXPECT_EQ(rig.released, std::vector<int32_t>{2});
    EXPECT_EQ(rig.cards->CardNumbers(), (std::vector<int32_t>{1, 3}));

    const ComPtr<IZeContextCard> again = CreateContextCard(rig.cards.Get());
    EXPECT_EQ(CardNumberOf(again.Get()), 2);
    const ComPtr<IZeContextCard> fourth = CreateContextCard(rig.cards.Get());
    EXPECT_EQ(CardNumberOf(fourth.Get()), 4);
    EXPECT_EQ(rig.released, std::vector<int32_t>{2});

    // Freeing a number that is not in use tells nobody.
    rig.cards->FreeNumber(9);
    EXPECT_EQ(rig.released, std::vector<int32_t>{2});
    first.Reset();
    third.Reset();
    EXPECT_EQ(rig.released, (std::vector<int32_t>{2, 1, 3}));
}

TEST_F(ContextCardsTest, OnlyTheProgramsCardsHaveNumbers) {
    test::TUIRig rig;
    const ComPtr<IZeContextCard> card = CreateContextCard(rig.cards.Get());
    // A card answers late-bound calls (it has no members).
    uint32_t count = 0;
    EXPECT_EQ(card->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(test::MessageOf<EIntfCastError>([&] { CardNumberOf(rig.Actions()); }),
              "Interface not supported");
    EXPECT_EQ(test::MessageOf<EIntfCastError>([&] { CardNumberOf(nullptr); }), "Interface not supported");
    // Adding with something else than a card adds nothing.
    EXPECT_EQ(
        test::FailureOf(rig.Actions(), 4, DISPATCH_METHOD,
                        {Variant("карта"), Variant(""), Variant("X"), Variant("X"), Variant(), Variant("")}),
        "Interface not supported");
    EXPECT_EQ(rig.actions->Actions().size(), 2);
}

TEST_F(ContextCardsTest, ReleasingACardRemovesItsItemsChildrenFirst) {
    test::TUIRig rig;
    ComPtr<IZeContextCard> one = CreateContextCard(rig.cards.Get());
    const ComPtr<IZeContextCard> two = CreateContextCard(rig.cards.Get());
    const ComPtr<IDispatch> root = rig.RootItems();
    auto insert = [](IDispatch* items, const ComPtr<IZeContextCard>& card, const char* name) {
        return CallId(items, 4, {CardVariant(card), Variant(name), Variant(name), Variant()}).AsDispatch();
    };
    auto subItems = [](const ComPtr<IDispatch>& item) { return GetId(item.Get(), 6).AsDispatch(); };

    // Card 1 under the root with a child of each card; under the built-in
    // File item card 1 with a child of its own, and card 2.
    const ComPtr<IDispatch> s1 = insert(root.Get(), one, "S1");
    insert(subItems(s1).Get(), one, "S1a");
    insert(subItems(s1).Get(), two, "S1b");
    const ComPtr<IDispatch> file = GetId(root.Get(), 0, {Variant("File")}).AsDispatch();
    const ComPtr<IDispatch> f1 = insert(subItems(file).Get(), one, "F1");
    const ComPtr<IDispatch> f1Items = subItems(f1);
    insert(f1Items.Get(), one, "F1x");
    insert(subItems(file).Get(), two, "S2");
    for (const auto& [card, name] : {std::pair{one, "A1"}, std::pair{two, "A2"}})
        CallId(
            rig.Actions(), 4,
            {CardVariant(card), Variant("Сценарии"), Variant(name), Variant(name), Variant(), Variant("")});
    EXPECT_EQ(rig.ActionNames(), (std::vector<std::string>{"FileOpen", "FileSave", "A1", "A2"}));

    std::vector<std::string> destroyed;
    const QObject watcher; // ends the watch before destroyed goes
    const std::function<void(QWidget*)> watch = [&](QWidget* holder) {
        for (QAction* item : MenuHolderItems(holder)) {
            QObject::connect(item, &QObject::destroyed, &watcher,
                             [&destroyed, name = EffectiveName(item)] { destroyed.push_back(name); });
            if (QMenu* submenu = item->menu<QMenu*>()) watch(submenu);
        }
    };
    watch(rig.menuBar);

    one.Reset();
    EXPECT_EQ(rig.released, std::vector<int32_t>{1});
    const auto before = [&](const std::string& a, const std::string& b) {
        const auto ia = std::find(destroyed.begin(), destroyed.end(), a);
        const auto ib = std::find(destroyed.begin(), destroyed.end(), b);
        return ia != destroyed.end() && ib != destroyed.end() && ia < ib;
    };
    EXPECT_TRUE(before("S1a", "S1"));
    EXPECT_TRUE(before("F1x", "F1"));
    // Card 2's item under a freed card 1 item went with it; nothing built-in went.
    EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), "S1b"), 1);
    EXPECT_EQ(destroyed.size(), 5u);
    EXPECT_EQ(ItemNames(rig.menuBar), std::vector<std::string>{"File"});
    EXPECT_EQ(ItemNames(rig.fileItem->menu<QMenu*>()), (std::vector<std::string>{"FileOpen", "Exit", "S2"}));
    EXPECT_EQ(rig.ActionNames(), (std::vector<std::string>{"FileOpen", "FileSave", "A2"}));
    // Objects over the freed items survive them.
    EXPECT_EQ(test::FailureOf(s1.Get(), 1, DISPATCH_PROPERTYGET), "Элемент меню был уничтожен");
    EXPECT_EQ(test::FailureOf(f1Items.Get(), 1, DISPATCH_PROPERTYGET), "Элемент меню был уничтожен");
}

} // namespace
} // namespace korvo
