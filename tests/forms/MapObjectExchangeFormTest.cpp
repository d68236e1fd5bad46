// The exchange dialog offscreen (its rows, the OK button, the chosen target
// and mode) and the drag and drop of exchangers.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "queries/MapObjectExchangeForms.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// One call of Accept: the source's caption and the mode.
using TAcceptCall = std::pair<std::string, int>;

// A named exchanger that accepts the sources its test allows and records what it accepts.
class TNamedExchanger : public TMapObjectExchanger {
public:
    TNamedExchanger(std::string caption, bool accepts, bool* destroyed = nullptr)
        : caption_(std::move(caption)), accepts_(accepts), destroyed_(destroyed) {}

    std::string GetCaption() override { return caption_; }
    // Refuses itself whatever the flag says, which is what makes a drop of the source onto itself
    // come to nothing.
    bool CanAccept(TMapObjectExchanger* source) override { return accepts_ && source != this; }
    // A null source is recorded with an empty caption. The mode is stored as int, so failures
    // print it as a number.
    void Accept(TMapObjectExchanger* source, uint8_t mode) override {
        calls.emplace_back(source ? source->GetCaption() : std::string(), mode);
    }

    std::vector<TAcceptCall> calls;

protected:
    // Protected, so an exchanger cannot be deleted directly or put on the stack and goes away when
    // its last reference is released. The flag is written at that moment and has to outlive the
    // object.
    ~TNamedExchanger() override {
        if (destroyed_) *destroyed_ = true;
    }

private:
    std::string caption_;
    bool accepts_;
    bool* destroyed_;
};

class MapObjectExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture holds its own reference to the exchange until TearDown. The vector of
        // exchangers is destroyed after that, so they are still alive while the exchange goes
        // away.
        TakeRef(exchange_, new TMapObjectExchange);
        for (auto [caption, accepts] : std::vector<std::pair<const char*, bool>>{
                 {"Выделенные", true}, {"Набор 1", true}, {"Тема", false}, {"Набор 2", true}}) {
            ComPtr<TNamedExchanger> exchanger(new TNamedExchanger(caption, accepts));
            exchange_->AddExchanger(exchanger.Get());
            exchangers_.push_back(exchanger);
        }
    }
    void TearDown() override { FreeRef(exchange_); }

    // These accessors rely on the order of the list in SetUp. A new exchanger belongs at its end,
    // or the indexes have to change too.
    TNamedExchanger& Source() { return *exchangers_[0]; }
    TNamedExchanger& Set1() { return *exchangers_[1]; }
    TNamedExchanger& Theme() { return *exchangers_[2]; }
    TNamedExchanger& Set2() { return *exchangers_[3]; }

    TMapObjectExchange* exchange_ = nullptr;
    std::vector<ComPtr<TNamedExchanger>> exchangers_;
};

// Returns the first column in display order, so comparisons check the order of the rows as well as
// their content.
std::vector<std::string> Rows(const TXListView& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        rows.push_back(list.topLevelItem(i)->text(0).toStdString());
    return rows;
}

TEST_F(MapObjectExchangeTest, TheDialogListsNeitherTheSourceNorRefusingExchangers) {
    TMapObjectExchangeForm form(exchange_, &Source());
    const std::vector<std::pair<QString, std::string>> texts = {
        {form.windowTitle(), "Обмен объектами"},
        {form.SourceLabel->text(), "Исходный список объектов: Выделенные"},
        {form.TargetsLabel->text(),
         "Укажите список назначения (куда следует копировать исходный список объектов):"},
        {form.ModeLabel->text(), "Укажите, каким способом следует заполнять список назначения:"},
        {form.AcceptReplace->text(), "Полностью заменить исходным списком (копирование)"},
        {form.AcceptUnion->text(), "Объединить с исходным списком (объединение)"},
        {form.AcceptIntersect->text(), "Удалить объекты, не присутствующие в исходном списке (пересечение)"},
        {form.AcceptSubtract->text(), "Удалить объекты, присутствующие в исходном списке (вычитание)"},
        {form.ButtonsOk->text(), "ОК"},
        {form.ButtonsCancel->text(), "Отмена"},
    };
    for (const auto& [shown, expected] : texts)
        EXPECT_EQ(shown.toStdString(), expected);
    // Of the four exchangers the source and the refusing one are left out, and the rest keep the
    // order in which they were added. Row 1 is therefore Set2, although it is the fourth in the
    // fixture.
    EXPECT_EQ(Rows(*form.Targets), (std::vector<std::string>{"Набор 1", "Набор 2"}));
    EXPECT_EQ(form.SourceIcon->Icon(), di1);
    EXPECT_EQ(form.TargetsIcon->Icon(), di2);
    EXPECT_EQ(form.ModeIcon->Icon(), di3);
    EXPECT_TRUE(form.AcceptReplace->isChecked());
    EXPECT_EQ(form.Mode(), kExchangeReplace);

    // Replace is checked from the start but no target is chosen, so OK stays disabled until a row
    // is selected, and clearing the selection disables it again.
    EXPECT_FALSE(form.ButtonsOk->isEnabled());
    EXPECT_EQ(form.SelectedTarget(), nullptr);
    form.Targets->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(form.ButtonsOk->isEnabled());
    EXPECT_EQ(form.SelectedTarget(), &Set2());
    form.Targets->clearSelection();
    EXPECT_FALSE(form.ButtonsOk->isEnabled());
}

TEST_F(MapObjectExchangeTest, WithNoTargetLeftOkStaysDisabled) {
    TNamedExchanger& theme = Theme();
    TMapObjectExchangeForm form(exchange_, &theme);
    // The theme refuses every source, but the others accept it.
    EXPECT_EQ(Rows(*form.Targets), (std::vector<std::string>{"Выделенные", "Набор 1", "Набор 2"}));

    TMapObjectExchange* lonely = nullptr;
    TakeRef(lonely, new TMapObjectExchange);
    lonely->AddExchanger(&Source()); // moves the source out of the main exchange
    {
        TMapObjectExchangeForm empty(lonely, &Source());
        EXPECT_EQ(empty.Targets->topLevelItemCount(), 0);
        EXPECT_FALSE(empty.ButtonsOk->isEnabled());
    }
    FreeRef(lonely);
}

struct TDialogCase {
    const char* name;
    // Counts rows of the dialog, not exchangers of the fixture: 0 is Set1 and 1 is Set2.
    int row;   // the row selected, -1 none
    // The same number is expected back as the mode in Accept, so the radio buttons must stay in
    // this order.
    int radio; // 0 replace .. 3 subtract
    bool ok;   // OK or Cancel
    std::vector<TAcceptCall> set1Calls, set2Calls;
};

TEST_F(MapObjectExchangeTest, OkCallsAcceptOfTheChosenTargetWithTheCheckedMode) {
    const std::vector<TDialogCase> cases = {
        {"replace", 0, 0, true, {{"Выделенные", 0}}, {}},
        {"union", 1, 1, true, {}, {{"Выделенные", 1}}},
        {"intersection", 0, 2, true, {{"Выделенные", 2}}, {}},
        {"subtraction", 1, 3, true, {}, {{"Выделенные", 3}}},
        {"cancel", 1, 1, false, {}, {}},
    };
    for (const TDialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the calls of the previous case are dropped first. The
        // lists of the source and the theme are not cleared, as they must stay empty throughout.
        Set1().calls.clear();
        Set2().calls.clear();
        // Set up before the dialog is shown, because showing it blocks until it closes. The
        // handler acts as the user inside that call, and its click on OK or Cancel is what ends
        // it.
        test::WhenFormModal<TMapObjectExchangeForm>([&c](TMapObjectExchangeForm& form) {
            form.Targets->topLevelItem(c.row)->setSelected(true);
            QRadioButton* const radios[] = {form.AcceptReplace, form.AcceptUnion, form.AcceptIntersect,
                                            form.AcceptSubtract};
            radios[c.radio]->setChecked(true);
            (c.ok ? form.ButtonsOk : form.ButtonsCancel)->click();
        });
        // Returns after the dialog is closed and, for OK, after Accept has run, so the calls can
        // be compared at once. Cancel leaves both lists empty even though a row and a mode were
        // chosen.
        ShowMapObjectExchangeDialog(exchange_, &Source());
        EXPECT_EQ(Set1().calls, c.set1Calls);
        EXPECT_EQ(Set2().calls, c.set2Calls);
        EXPECT_TRUE(Theme().calls.empty());
        EXPECT_TRUE(Source().calls.empty());
        // The dialog must be gone before the next case, or the next handler could meet the old
        // form.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// Also writes what it accepts to a log that outlives it.
class TLoggingExchanger : public TNamedExchanger {
public:
    TLoggingExchanger(std::string caption, bool* destroyed, std::vector<TAcceptCall>* log)
        : TNamedExchanger(std::move(caption), true, destroyed), log_(log) {}
    // Replaces the inherited recording, so calls stays empty here. The source must not be null, as
    // its caption is read without a check.
    void Accept(TMapObjectExchanger* source, uint8_t mode) override {
        log_->emplace_back(source->GetCaption(), mode);
    }

private:
    std::vector<TAcceptCall>* log_;
};

TEST_F(MapObjectExchangeTest, TheChosenTargetIsHeldWhileTheDialogRuns) {
    // The target's window closes while the dialog is open: the dialog's
    // reference keeps it alive for the Accept that follows.
    bool destroyed = false;
    // The log and the flag are locals of the test. They are still there when the exchanger, which
    // is destroyed before the checks, writes to them.
    std::vector<TAcceptCall> log;
    TMapObjectExchanger* window = nullptr;
    TakeRef(window, new TLoggingExchanger("Окно", &destroyed, &log));
    // A plain address without a reference, kept for comparing after the window's reference is
    // given up. It does not extend the exchanger's life.
    TMapObjectExchanger* const target = window;
    exchange_->AddExchanger(window);
    test::WhenFormModal<TMapObjectExchangeForm>([&](TMapObjectExchangeForm& form) {
        // The window was added last, so it follows the two sets as row 2.
        form.Targets->topLevelItem(2)->setSelected(true);
        EXPECT_EQ(form.SelectedTarget(), target);
        // Gives up the window's reference in the middle of the dialog. The exchanger leaves the
        // exchange's list at once, yet it is not destroyed, because the form still holds it as the
        // selected target.
        FreeRef(window);
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(exchange_->Exchangers().IndexOf(target), -1);
        form.AcceptUnion->setChecked(true);
        form.ButtonsOk->click();
    });
    ShowMapObjectExchangeDialog(exchange_, &Source());
    // Union is mode 1. The entry shows that Accept ran on the exchanger after the window had let
    // go of it.
    EXPECT_EQ(log, (std::vector<TAcceptCall>{{"Выделенные", 1}}));
    EXPECT_TRUE(destroyed); // released after its Accept
}

TEST_F(MapObjectExchangeTest, TheDragObjectHoldsAReferenceOnTheExchanger) {
    bool destroyed = false;
    std::unique_ptr<TExchangeDragObject> drag;
    {
        // The inner scope drops the test's own reference at its end, so from there on the drag
        // object is what keeps the exchanger alive.
        const ComPtr<TNamedExchanger> dragged(new TNamedExchanger("Набор 3", true, &destroyed));
        drag = ExchangeStartDrag(dragged.Get());
        EXPECT_EQ(drag->Exchanger(), dragged.Get());
        EXPECT_TRUE(drag->hasFormat(TExchangeDragObject::kMimeType));
    }
    EXPECT_FALSE(destroyed);
    // Asks about the dragged exchanger after its creator is gone, so it depends on the reference
    // inside the drag object.
    EXPECT_TRUE(ExchangeDragOver(&Set1(), drag.get()));
    drag.reset();
    EXPECT_TRUE(destroyed);
}

TEST_F(MapObjectExchangeTest, ADropReplacesOnlyWhereTheTargetAccepts) {
    const std::unique_ptr<TExchangeDragObject> drag = ExchangeStartDrag(&Source());
    QMimeData text;
    text.setText("00010000000A");
    // Carries the exchange format in an ordinary QMimeData. The refusals below show that the
    // object's type is needed as well as the format name.
    text.setData(TExchangeDragObject::kMimeType, QByteArray());

    EXPECT_TRUE(ExchangeDragOver(&Set1(), drag.get()));
    EXPECT_FALSE(ExchangeDragOver(&Theme(), drag.get()));
    EXPECT_FALSE(ExchangeDragOver(&Set1(), &text)); // the format alone carries no exchanger
    // Either side may be null, and the answer is then a plain refusal.
    EXPECT_FALSE(ExchangeDragOver(&Set1(), nullptr));
    EXPECT_FALSE(ExchangeDragOver(nullptr, drag.get()));

    // A drop checks acceptance again and does not count on an earlier ExchangeDragOver. The three
    // refused drops come first, so the lists are known to be empty before the one that succeeds.
    ExchangeDragDrop(&Theme(), drag.get());
    ExchangeDragDrop(&Set1(), &text);
    ExchangeDragDrop(&Source(), drag.get()); // onto itself: it refuses
    EXPECT_TRUE(Theme().calls.empty());
    EXPECT_TRUE(Set1().calls.empty());
    EXPECT_TRUE(Source().calls.empty());

    ExchangeDragDrop(&Set1(), drag.get());
    // A drop has no dialog to ask for a mode and uses 0, which replaces the target's content.
    EXPECT_EQ(Set1().calls, (std::vector<TAcceptCall>{{"Выделенные", 0}}));
}

} // namespace
} // namespace korvo
