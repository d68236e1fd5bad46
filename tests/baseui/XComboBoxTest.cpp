// The combo box: the word filter, the lookup order and the row and selection
// rules, then the lookup modes driven by keys and clicks as the user does.
#include "baseui/XComboBoxes.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace korvo::xcombobox_test {

// ---- the Qt-free rules

TEST(LookupFilterTest, DefaultFilterWantsEveryWordAtAWordStartInAnyCase) {
    const ComPtr<IStringFilter> filter = GetDefaultLookupFilter("  ул лен ");
    EXPECT_TRUE(filter->Matches("улица Ленина"));
    EXPECT_TRUE(filter->Matches("ПЕР. ЛЕНСКИЙ, УЛ."));
    EXPECT_TRUE(filter->Matches("ул.Ленина"));
    EXPECT_FALSE(filter->Matches("пулковская ленина")); // "ул" inside a word
    EXPECT_FALSE(filter->Matches("улица Мира"));
    // One program-wide object: the next call gives it other words.
    const ComPtr<IStringFilter> again = GetDefaultLookupFilter("мир");
    EXPECT_EQ(again.Get(), filter.Get());
    EXPECT_TRUE(filter->Matches("улица Мира"));
    EXPECT_TRUE(GetDefaultLookupFilter("")->Matches("что угодно"));
}

TEST(LookupListTest, SortsFixedEntriesFirstThenWithoutCase) {
    TXComboBoxLookup lookup;
    lookup.Add("яблоня");
    lookup.Add("Любая", true);
    lookup.Add("Арбуз");
    lookup.Add("Без улицы", true);
    lookup.Add("apple");
    lookup.Add("арбуз");
    lookup.Sort();
    std::vector<std::string> texts;
    for (int32_t i = 0; i < lookup.Count(); ++i) texts.push_back(lookup.Items(i).Text);
    // Latin before Cyrillic; equal texts keep their order.
    EXPECT_EQ(texts, (std::vector<std::string>{"Без улицы", "Любая", "apple", "Арбуз", "арбуз", "яблоня"}));
    const ComPtr<IStringFilter> filter = GetDefaultLookupFilter("АР");
    std::vector<std::string> listed;
    for (const TXComboBoxLookupEntry* entry : FilterLookup(lookup, filter.Get())) listed.push_back(entry->Text);
    EXPECT_EQ(listed, (std::vector<std::string>{"Без улицы", "Любая", "Арбуз", "арбуз"}));
}

TEST(LookupRulesTest, RowsOfTheDropDownList) {
    struct Case {
        int32_t items, shown, rows;
    };
    for (const Case& c : {Case{30, 0, 10}, Case{3, 0, 4}, Case{0, 0, 1}, Case{9, 0, 10}, Case{3, 7, 7}, Case{30, 12, 12}})
        EXPECT_EQ(LookupDropDownRows(c.items, c.shown), c.rows) << c.items << " " << c.shown;
}

TEST(LookupRulesTest, PendingIndexAfterTyping) {
    const TXComboBoxLookupEntry all{"Все", true}, none{"Нет", true}, lenina{"Ленина", false}, mira{"Мира", false};
    using Items = std::vector<const TXComboBoxLookupEntry*>;
    struct Case {
        Items items;
        std::string text;
        int32_t oldIndex, expected;
    };
    const Case cases[] = {
        {{}, "Ле", 0, -1},                         // no items
        {{&all, &lenina}, "", 1, -1},              // no text
        {{&all, &none, &lenina}, "Нет", -1, 1},    // a fixed entry equal to the text
        {{&all, &none, &lenina}, "нет", -1, 2},    // equal means equal: the first filtered entry
        {{&all, &none, &lenina, &mira}, "М", 3, 2}, // the first filtered entry
        {{&lenina}, "Ле", -1, 0},                  // no fixed entries
        {{&all, &none}, "Ле", 1, -1},              // only fixed entries, none equal
        {{&all, &none}, "Ле", 5, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupPendingIndex(c.items, c.text, c.oldIndex), c.expected) << c.text << " " << c.items.size();
}

// ---- the combo box driven by keys and clicks

// Sends text as typed keys to whatever takes keys now: the open list or the
// focused widget.
void TypeKeys(const QString& text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, static_cast<QWidget*>(nullptr), Qt::Key(ch.toUpper().unicode()),
                            QString(ch), Qt::NoModifier);
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}

// Runs the queued calls of the combo box.
void Settle() {
    QCoreApplication::processEvents();
}

std::vector<std::string> ListedTexts(const QComboBox& combo) {
    std::vector<std::string> texts;
    for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
    return texts;
}

std::string EditText(const QComboBox& combo) {
    return combo.currentText().toStdString();
}

// A dialog holding one combo box, shown, active and focused on the combo box.
class LookupComboFixture : public testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&dialog);
        combo = new TXComboBox(&dialog);
        layout->addWidget(combo);
        dialog.resize(300, 80);
        combo->SetLookupMode(lmLookup);
        combo->SetOnInitDataLookup([this](TXCustomComboBox* sender, TXComboBoxLookup& list) {
            EXPECT_EQ(sender, combo);
            ++initCalls;
            for (const auto& [text, fixed] : entries) list.Add(text, fixed);
        });
        combo->SetOnChange([this](QObject* sender) {
            EXPECT_EQ(sender, combo);
            changes.push_back(EditText(*combo));
        });
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        combo->setFocus();
    }
    void TearDown() override {
        combo->hidePopup();
    }

    bool ListOpen() const {
        return combo->view()->isVisible();
    }
    // Types text, lets the combo box settle and chooses the first filtered
    // entry with Enter.
    void ChooseByTyping(const QString& text) {
        TypeKeys(text);
        Settle();
        PressKey(Qt::Key_Return);
        Settle();
    }

    std::vector<std::pair<std::string, bool>> entries = {
        {"улица Мира", false},   {"Любая", true},         {"Ленинградское ш.", false}, {"ул.Ленина", false},
        {"улица Ленина", false}, {"Без улицы", true},     {"ПЕР. ЛЕНСКИЙ, УЛ.", false},
        {"пулковская ленина", false}, {"Ленина улица", false},
    };
    QDialog dialog;
    TXComboBox* combo = nullptr;
    int initCalls = 0;
    std::vector<std::string> changes;
};

TEST_F(LookupComboFixture, TypedWordsListFixedEntriesThenEntriesWithThoseWordStarts) {
    TypeKeys("ул лен");
    Settle();
    EXPECT_TRUE(ListOpen());
    EXPECT_EQ(ListedTexts(*combo), (std::vector<std::string>{"Без улицы", "Любая", "Ленина улица", "ПЕР. ЛЕНСКИЙ, УЛ.",
                                                             "ул.Ленина", "улица Ленина"}));
    EXPECT_EQ(combo->ItemEntry(2), &combo->Lookup().Items(2));
    // The typed text survives the list, the cursor at its end; the first
    // filtered entry is the one to take.
    EXPECT_EQ(EditText(*combo), "ул лен");
    EXPECT_EQ(combo->lineEdit()->cursorPosition(), 6);
    EXPECT_EQ(combo->LookupText(), "ул лен");
    EXPECT_EQ(combo->PendingIndex(), 2);
    EXPECT_EQ(combo->view()->currentIndex().row(), 2);
    EXPECT_TRUE(combo->Typing());
    EXPECT_TRUE(changes.empty());

    PressKey(Qt::Key_Down);
    Settle();
    EXPECT_EQ(combo->PendingIndex(), 3);
    PressKey(Qt::Key_Return);
    Settle();
    EXPECT_FALSE(ListOpen());
    EXPECT_FALSE(combo->Typing());
    EXPECT_EQ(EditText(*combo), "ПЕР. ЛЕНСКИЙ, УЛ.");
    EXPECT_EQ(combo->lineEdit()->selectedText(), combo->lineEdit()->text());
    EXPECT_EQ(changes, (std::vector<std::string>{"ПЕР. ЛЕНСКИЙ, УЛ."}));

    // The lookup list is filled once per control.
    combo->showPopup();
    Settle();
    combo->hidePopup();
    TypeKeys("м");
    Settle();
    EXPECT_EQ(initCalls, 1);
}

TEST_F(LookupComboFixture, ThirtyMatchesShowTenRows) {
    entries.clear();
    for (int i = 1; i <= 30; ++i) entries.emplace_back("Улица " + std::to_string(i), false);
    combo->setMaxVisibleItems(5);
    TypeKeys("ул");
    Settle();
    ASSERT_TRUE(ListOpen());
    EXPECT_EQ(combo->count(), 30);
    EXPECT_EQ(combo->maxVisibleItems(), kLookupMaxRows);
    const int rowHeight = combo->view()->sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    EXPECT_EQ(combo->view()->viewport()->height() / rowHeight, 10);
}

TEST_F(LookupComboFixture, StrictModeGivesBackTheEarlierTextWhenNothingMatches) {
    combo->SetLookupMode(lmStrictLookup);
    ChooseByTyping("мир");
    EXPECT_EQ(EditText(*combo), "улица Мира");
    TypeKeys("жж"); // replaces the selected text
    Settle();
    EXPECT_EQ(ListedTexts(*combo), (std::vector<std::string>{"Без улицы", "Любая"}));
    EXPECT_EQ(combo->PendingIndex(), -1);
    EXPECT_EQ(EditText(*combo), "жж");
    PressKey(Qt::Key_F4); // closes the list
    Settle();
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(EditText(*combo), "улица Мира");
    EXPECT_EQ(combo->LookupText(), "улица Мира");
    EXPECT_EQ(changes.back(), "улица Мира");
}

TEST_F(LookupComboFixture, AListWithNothingToShowOpensEmpty) {
    combo->SetLookupMode(lmStrictLookup);
    entries = {{"улица Мира", false}, {"ул.Ленина", false}};
    ChooseByTyping("мир");
    ASSERT_EQ(EditText(*combo), "улица Мира");
    TypeKeys("жж");
    Settle();
    EXPECT_TRUE(ListOpen());
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(combo->view()->model()->rowCount(), 0);
    EXPECT_EQ(EditText(*combo), "жж");
    EXPECT_EQ(combo->PendingIndex(), -1);
    // Typing on into a match fills the open list again.
    PressKey(Qt::Key_Backspace);
    PressKey(Qt::Key_Backspace);
    TypeKeys("лен");
    Settle();
    EXPECT_TRUE(ListOpen());
    EXPECT_EQ(ListedTexts(*combo), std::vector<std::string>{"ул.Ленина"});
    TypeKeys("жж");
    Settle();
    EXPECT_TRUE(ListOpen());
    EXPECT_EQ(combo->count(), 0);
    // Closing the empty list gives the earlier text back.
    PressKey(Qt::Key_F4);
    Settle();
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(EditText(*combo), "улица Мира");
    EXPECT_EQ(changes.back(), "улица Мира");

    // A drop-down without any lookup entry opens empty as well.
    entries.clear();
    TXComboBox empty(&dialog);
    empty.SetLookupMode(lmLookup);
    empty.show();
    empty.showPopup();
    Settle();
    EXPECT_TRUE(empty.view()->isVisible());
    EXPECT_EQ(empty.count(), 0);
    empty.hidePopup();
}

TEST_F(LookupComboFixture, LookupModeKeepsTheTypedText) {
    ChooseByTyping("мир");
    TypeKeys("жж");
    Settle();
    PressKey(Qt::Key_F4);
    Settle();
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(EditText(*combo), "жж");
    EXPECT_EQ(combo->lineEdit()->selectedText(), "жж");
    EXPECT_EQ(changes, (std::vector<std::string>{"улица Мира", "жж"}));
}

TEST_F(LookupComboFixture, ClickingAnEntryTakesIt) {
    TypeKeys("лен");
    Settle();
    ASSERT_TRUE(ListOpen());
    QAbstractItemView* list = combo->view();
    const QModelIndex row = list->model()->index(6, 0);
    ASSERT_EQ(row.data().toString().toStdString(), "ул.Ленина");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    Settle();
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(EditText(*combo), "ул.Ленина");
    EXPECT_EQ(combo->currentIndex(), 6);
    EXPECT_EQ(changes, (std::vector<std::string>{"ул.Ленина"}));
}

TEST_F(LookupComboFixture, EscapeInTheOpenListGivesBackTheTextAndTheFormSeesNoKey) {
    ChooseByTyping("мир");
    int escapesSeen = 0;
    struct EscapeSpy : QObject {
        int& seen;
        explicit EscapeSpy(int& counter) : seen(counter) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++seen;
            return false;
        }
    } spy(escapesSeen);
    dialog.installEventFilter(&spy);

    TypeKeys("ул л");
    Settle();
    ASSERT_TRUE(ListOpen());
    PressKey(Qt::Key_Escape);
    Settle();
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(EditText(*combo), "улица Мира");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(escapesSeen, 0);

    // With the list closed Escape is the form's again.
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(escapesSeen, 1);
}

TEST_F(LookupComboFixture, OwnFilterDecidesWhatIsListed) {
    struct EndsWith final : TInterfacedObject, IStringFilter {
        std::string Tail;
        KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
        bool Matches(std::string_view text) override { return text.ends_with(Tail); }
    };
    std::vector<std::string> asked;
    combo->SetOnGetLookupFilter([&](TXCustomComboBox*, const std::string& text) {
        asked.push_back(text);
        auto* filter = new EndsWith;
        filter->Tail = text;
        return ComPtr<IStringFilter>(filter);
    });
    TypeKeys("на");
    Settle();
    EXPECT_EQ(asked, (std::vector<std::string>{"н", "на"}));
    EXPECT_EQ(ListedTexts(*combo), (std::vector<std::string>{"Без улицы", "Любая", "пулковская ленина", "ул.Ленина",
                                                             "улица Ленина"}));
}

TEST_F(LookupComboFixture, StandardModeHasNoCompletionAndNoLookup) {
    combo->SetLookupMode(lmStandard);
    combo->addItems({"Ленина", "Лесная"});
    combo->setCurrentIndex(-1);
    EXPECT_EQ(combo->completer(), nullptr);
    TypeKeys("Ле");
    Settle();
    EXPECT_EQ(EditText(*combo), "Ле");
    EXPECT_FALSE(ListOpen());
    EXPECT_EQ(ListedTexts(*combo), (std::vector<std::string>{"Ленина", "Лесная"}));
    EXPECT_EQ(initCalls, 0);
    EXPECT_EQ(changes, (std::vector<std::string>{"Л", "Ле"}));
    // Enter adds nothing to the list.
    PressKey(Qt::Key_Return);
    EXPECT_EQ(combo->count(), 2);
}

TEST(XComboBoxItemDelegateTest, ListItemsArePaintedWithoutTheFocusRectangle) {
    struct Recorder final : QAbstractItemDelegate {
        std::vector<bool> focused;
        void paint(QPainter*, const QStyleOptionViewItem& option, const QModelIndex&) const override {
            const_cast<Recorder*>(this)->focused.push_back(option.state.testFlag(QStyle::State_HasFocus));
        }
        QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {40, 13}; }
    } inner;
    TXComboBoxItemDelegate delegate(&inner, nullptr);
    QStyleOptionViewItem option;
    option.state = QStyle::State_HasFocus | QStyle::State_Selected;
    delegate.paint(nullptr, option, QModelIndex());
    EXPECT_EQ(inner.focused, std::vector<bool>{false});
    EXPECT_EQ(delegate.sizeHint(option, QModelIndex()), QSize(40, 13));
    TXComboBox combo;
    EXPECT_NE(qobject_cast<TXComboBoxItemDelegate*>(combo.view()->itemDelegate()), nullptr);
}

} // namespace korvo::xcombobox_test
