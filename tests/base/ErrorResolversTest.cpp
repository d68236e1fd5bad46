// The error manager without windows: the count word, a second copy of an
// error dropped, the notifications, what the view is told, the lifetime of
// the errors and their link back to the manager.
#include "base/ErrorResolvers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support/MessageOf.h"

namespace korvo {
namespace {

// Counts the living errors of this class.
int gLivingErrorResolvers = 0;

class CountedErrorResolver : public TErrorResolver {
public:
    explicit CountedErrorResolver(const std::string& text) : TErrorResolver("Загрузка", text, "нет файла") {
        ++gLivingErrorResolvers;
    }

protected:
    ~CountedErrorResolver() override { --gLivingErrorResolvers; }
};

class OtherErrorResolver : public TErrorResolver {
public:
    using TErrorResolver::TErrorResolver;
};

// Records what the manager asks of its view.
class RecordingErrorView : public TErrorManagerView {
public:
    explicit RecordingErrorView(std::vector<std::string>& calls) : calls_(calls) {}
    void ShowErrorCount(int32_t count) override { calls_.push_back("count " + std::to_string(count)); }
    void NoErrorsLeft() override { calls_.push_back("none left"); }
    void ShowList() override { calls_.push_back("list"); }
    void ShowMessage(const std::string& text) override { calls_.push_back("message " + text); }

private:
    std::vector<std::string>& calls_;
};

using ErrorCalls = std::vector<std::string>;

TEST(ErrorResolversTest, CountWordFollowsRussianGrammar) {
    const std::vector<std::tuple<int64_t, std::string>> table = {
        {1, "ошибка"},   {2, "ошибки"},   {5, "ошибок"},   {11, "ошибок"}, {12, "ошибок"},  {14, "ошибок"},
        {21, "ошибка"},  {22, "ошибки"},  {25, "ошибок"},  {101, "ошибка"}, {111, "ошибок"}, {112, "ошибок"},
        {0, "ошибок"},   {4, "ошибки"},   {1001, "ошибка"},
    };
    for (const auto& [count, word] : table)
        EXPECT_EQ(ErrorCountWord(count), word) << count;
}

TEST(ErrorResolversTest, TheSameErrorTwiceIsListedOnce) {
    TErrorManager manager;
    std::vector<std::string> notified;
    TErrorManagerNotifyClient client([&](TErrorManager* m, uint8_t action, TErrorResolver* resolver) {
        EXPECT_EQ(m, &manager);
        notified.push_back(std::to_string(action) + " " + (resolver ? resolver->Text() : "nil"));
    });
    manager.NotifyList().AddClient(&client);

    manager.AddResolver(new TErrorResolver("Загрузка", "Нет файла", "a.bmp"));
    manager.AddResolver(new TErrorResolver("Загрузка", "Нет файла", "a.bmp"));
    EXPECT_EQ(manager.GetCount(), 1);
    // Another class, path, text or description is another error.
    manager.AddResolver(new OtherErrorResolver("Загрузка", "Нет файла", "a.bmp"));
    manager.AddResolver(new TErrorResolver("загрузка", "Нет файла", "a.bmp"));
    manager.AddResolver(new TErrorResolver("Загрузка", "Нет файла ", "a.bmp"));
    manager.AddResolver(new TErrorResolver("Загрузка", "Нет файла", "b.bmp"));
    EXPECT_EQ(manager.GetCount(), 5);
    EXPECT_EQ(notified, (ErrorCalls{"0 Нет файла", "0 Нет файла", "0 Нет файла", "0 Нет файла ", "0 Нет файла"}));
    EXPECT_NE(dynamic_cast<OtherErrorResolver*>(manager.GetResolver(1)), nullptr);

    notified.clear();
    manager.RemoveResolver(manager.GetResolver(0));
    manager.Clear();
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(notified, (ErrorCalls{"1 Нет файла", "2 nil"}));
}

TEST(ErrorResolversTest, ADroppedCopyDiesAndTheManagerHoldsOneReference) {
    ASSERT_EQ(gLivingErrorResolvers, 0);
    {
        TErrorManager manager;
        manager.AddResolver(new CountedErrorResolver("Нет файла"));
        manager.AddResolver(new CountedErrorResolver("Нет файла"));
        EXPECT_EQ(gLivingErrorResolvers, 1);
        EXPECT_EQ(manager.GetResolver(0)->RefCount(), 1);
        // The same object again is the same error.
        manager.AddResolver(manager.GetResolver(0));
        EXPECT_EQ(manager.GetCount(), 1);
        EXPECT_EQ(manager.GetResolver(0)->RefCount(), 1);
        manager.AddResolver(new CountedErrorResolver("Нет таблицы"));
        EXPECT_EQ(gLivingErrorResolvers, 2);
    }
    EXPECT_EQ(gLivingErrorResolvers, 0);
}

TEST(ErrorResolversTest, ResolversKnowTheirManagerWhileItHoldsThem) {
    TErrorManager first, second;
    auto* resolver = new TErrorResolver("", "Ошибка", "");
    ComPtr<TErrorResolver> held(resolver);
    EXPECT_GT(resolver->Time(), 0);
    EXPECT_EQ(resolver->Manager(), nullptr);
    first.AddResolver(resolver);
    EXPECT_EQ(resolver->Manager(), &first);

    // Added to another manager, it leaves the first one.
    second.AddResolver(resolver);
    EXPECT_EQ(first.GetCount(), 0);
    EXPECT_EQ(second.GetCount(), 1);
    EXPECT_EQ(resolver->Manager(), &second);

    resolver->DetachFromManager();
    EXPECT_EQ(second.GetCount(), 0);
    EXPECT_EQ(resolver->Manager(), nullptr);
    resolver->DetachFromManager(); // once only
    EXPECT_EQ(resolver->RefCount(), 1);

    // Removed or cleared, it forgets the manager, so a later detach touches nothing.
    first.AddResolver(resolver);
    first.RemoveResolver(resolver);
    EXPECT_EQ(resolver->Manager(), nullptr);
    {
        TErrorManager shortLived;
        shortLived.AddResolver(resolver);
        shortLived.Clear();
        EXPECT_EQ(resolver->Manager(), nullptr);
        shortLived.AddResolver(resolver);
    }
    EXPECT_EQ(resolver->Manager(), nullptr);
    resolver->DetachFromManager();
    EXPECT_EQ(resolver->RefCount(), 1);
}

TEST(ErrorResolversTest, RemovingAnErrorNotHeldChangesNothing) {
    TErrorManager manager;
    int notifications = 0;
    TErrorManagerNotifyClient client([&](TErrorManager*, uint8_t, TErrorResolver*) { ++notifications; });
    manager.NotifyList().AddClient(&client);
    const ComPtr<TErrorResolver> stranger(new TErrorResolver("", "Чужая", ""));
    manager.RemoveResolver(stranger.Get());
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(stranger->RefCount(), 1);
}

TEST(ErrorResolversTest, AMessageKeepsTheExceptionTextAsItsDescription) {
    TErrorManager manager;
    manager.AddMessage("Скрипты", "Модуль не загружен", std::runtime_error("Синтаксическая ошибка"));
    ASSERT_EQ(manager.GetCount(), 1);
    const TErrorResolver* resolver = manager.GetResolver(0);
    EXPECT_EQ(resolver->Path(), "Скрипты");
    EXPECT_EQ(resolver->Text(), "Модуль не загружен");
    EXPECT_EQ(resolver->Details(), "Синтаксическая ошибка");
    EXPECT_TRUE(resolver->Actions().empty());
    EXPECT_FALSE(manager.GetResolver(0)->Resolve(0));
}

TEST(ErrorResolversTest, ActionsAreCopied) {
    std::vector<TResolveAction> actions{MakeResolveAction("Найти файл", "a.bmp"), MakeResolveAction("Удалить", "")};
    const ComPtr<TErrorResolver> resolver(new TErrorResolver("", "Нет файла", "", actions));
    actions.clear();
    ASSERT_EQ(resolver->Actions().size(), 2u);
    EXPECT_EQ(resolver->Actions()[0].Caption, "Найти файл");
    EXPECT_EQ(resolver->Actions()[0].Param, "a.bmp");
    EXPECT_EQ(resolver->Actions()[1].Caption, "Удалить");
}

TEST(ErrorResolversTest, ANilResolverFailsTheAssertion) {
    TErrorManager manager;
    EXPECT_EQ(test::AssertionOf([&] { manager.AddResolver(nullptr); }), "Assertion failure");
    EXPECT_EQ(manager.GetCount(), 0);
}

TEST(ErrorResolversTest, TheViewShowsTheCountAndClosesWhenNoErrorIsLeft) {
    TErrorManager manager;
    std::vector<std::string> calls;
    manager.ShowErrorList(); // without a view nothing is shown
    manager.SetView(std::make_unique<RecordingErrorView>(calls));

    manager.ShowErrorList();
    manager.AddMessage("", "Первая", std::runtime_error(""));
    manager.AddMessage("", "Вторая", std::runtime_error(""));
    manager.ShowErrorList();
    manager.RemoveResolver(manager.GetResolver(0));
    manager.RemoveResolver(manager.GetResolver(0));
    manager.AddMessage("", "Третья", std::runtime_error(""));
    manager.Clear();
    manager.Clear();
    EXPECT_EQ(calls, (ErrorCalls{"message Список сообщений пуст.", "count 1", "count 2", "list", "count 1", "none left", "count 1",
                            "none left", "none left"}));
}

TEST(ErrorResolversTest, TheProgramHasOneManager) {
    EXPECT_EQ(&ErrorManager(), &ErrorManager());
    EXPECT_EQ(ErrorManager().GetCount(), 0);
}

} // namespace
} // namespace korvo
