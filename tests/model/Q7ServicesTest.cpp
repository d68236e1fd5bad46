// Service registry: registration and its errors, finding by identifier, the
// property notice, AddProps with every kind of name and value, and the order
// in which a registry frees its services.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "model/Q7Services.h"
#include "platform/Lists.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

// Writes its name into a shared journal when it goes.
class TJournalService : public TQ7Service {
public:
    TJournalService(int16_t id, std::string name, std::vector<std::string>* journal)
        : TQ7Service(id, std::move(name)), journal_(journal) {}
    ~TJournalService() override {
        // The base part is destroyed after this body, so Name() can still be read here. A null
        // journal means nothing is recorded.
        if (journal_) journal_->push_back(Name());
    }

private:
    std::vector<std::string>* journal_;
};

std::vector<std::string> Q7ServiceLines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}

TEST(Q7ServiceListTest, RegisteringOneServiceTwiceNamesTheRegistry) {
    TQ7ServiceList registry(0, "Типы методов отображения");
    auto* first = new TQ7Service(1, "Стандартный");
    auto* second = new TQ7Service(2, "Текст");
    EXPECT_EQ(MessageOf<EQ7Service>([&] {
                  // The third entry repeats the first. The error comes when the list reaches it,
                  // so the two services before it are already in the registry and stay there,
                  // owned by it.
                  registry.Register({first, second, first});
              }),
              "Типы методов отображения: Повторная регистрация службы \"Стандартный\"");
    ASSERT_EQ(registry.Count(), 2);
    EXPECT_EQ(registry.Services(0), first);
    EXPECT_EQ(registry.Services(1), second);
    EXPECT_EQ(first->Owner(), &registry);
    EXPECT_EQ(second->Owner(), &registry);
}

TEST(Q7ServiceListTest, AServiceBelongsToOneRegistry) {
    TQ7ServiceList first(0, "A");
    TQ7ServiceList second(1, "B");
    auto* service = new TQ7Service(1, "S");
    first.Register({service});
    // The owner is checked before the service is added. It stays with the first registry, which
    // alone frees it; two owners would free it twice.
    EXPECT_THROW(second.Register({service}), EAssertionFailed);
    EXPECT_EQ(second.Count(), 0);
    EXPECT_EQ(service->Owner(), &first);
}

TEST(Q7ServiceListTest, FindGivesTheFirstOfOneIdAndGetRaisesForNone) {
    TQ7ServiceList registry(4, "Службы");
    auto* first = new TQ7Service(3, "A");
    auto* second = new TQ7Service(3, "B");
    // Two services may share an identifier. Find then gives the one registered earlier, and Get
    // differs from it just in raising an error where Find returns null.
    registry.Register({first, second});
    EXPECT_EQ(registry.Find(3), first);
    EXPECT_EQ(registry.Get(3), first);
    EXPECT_EQ(registry.Find(7), nullptr);
    EXPECT_EQ(MessageOf<EQ7Service>([&] { registry.Get(-7); }),
              "Службы: Попытка использования незарегистрированой службы [-7]");
}

TEST(Q7ServiceListTest, FreesItsServicesInRegistrationOrder) {
    // The journal is declared outside the registry's block, since the destructors of the services
    // write to it when that block ends.
    std::vector<std::string> journal;
    {
        TQ7ServiceList registry(0, "R");
        registry.Register({new TJournalService(2, "b", &journal), new TJournalService(1, "a", &journal)});
        registry.Register({new TJournalService(3, "c", &journal)});
    }
    // The identifiers were 2, 1, 3, so this order is that of registration across both Register
    // calls, not that of the numbers.
    EXPECT_EQ(journal, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(Q7ServiceListTest, PropertyNoticeReachesEveryServiceInOrder) {
    TQ7ServiceList registry(0, "R");
    registry.Register({new TQ7Service(12, "Первая"), new TQ7Service(-1, "Вторая")});
    TStringList lines;
    registry.Notify(Q7ServiceNotifyProps, &lines);
    EXPECT_EQ(Q7ServiceLines(lines),
              (std::vector<std::string>{"Name=Первая", "ServiceID=12", "Name=Вторая", "ServiceID=-1"}));
    // Another notice number adds no lines, so the list keeps the four from the first notice.
    registry.Notify(4, &lines);
    EXPECT_EQ(lines.Count(), 4);
}

TEST(Q7ServiceTest, AddPropsWritesEveryAcceptedKind) {
    const TQ7Service service(1, "S");
    TStringList lines;
    const TObject object;
    int target = 0;
    // The arguments are read in pairs, a name and then its value. Names come here as literals, a
    // char, a std::string, a wide string, a wide char and a wide pointer. Booleans are written
    // True or False, while a pointer, an object and a class give a text in brackets instead of a
    // value.
    service.AddProps(lines, {"int", int32_t(-5), 'c', true, std::string("f"), 1.5, TVarRec(vtWideString, "w"),
                             TVarRec(vtString, "строка"), u'я', 'x', TVarRec(vtPWideChar, "p"),
                             static_cast<const void*>(&target), "o", &object, "k",
                             TClassRef{&typeid(TObject)}, "no", false});
    EXPECT_EQ(Q7ServiceLines(lines),
              (std::vector<std::string>{"int=-5", "c=True", "f=1.5", "w=строка", "я=x", "p=(pointer)",
                                        "o=(TObject)", "k=(Class)", "no=False"}));
}

TEST(Q7ServiceTest, AddPropsRejectsOtherKindsWithTheirNumbers) {
    const TQ7Service service(1, "S");
    // The cases share this list, so the check at the end also shows that the refused pairs added
    // no line.
    TStringList lines;
    const Variant value(1);
    // The number in brackets is the kind of the TVarRec: 0 integer, 3 floating point, 12 currency,
    // 13 variant, 16 Int64. Integers and floating-point numbers are refused as names although both
    // are accepted as values.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] {
             service.AddProps(lines, {int32_t(1), int32_t(2)});
         },
         "S: AddProps - invalid prop name type (0)"},
        {[&] {
             service.AddProps(lines, {1.5, int32_t(2)});
         },
         "S: AddProps - invalid prop name type (3)"},
        {[&] {
             service.AddProps(lines, {"v", &value});
         },
         "S: AddProps - invalid prop value type (13)"},
        {[&] {
             service.AddProps(lines, {"c", Currency::FromRaw(1)});
         },
         "S: AddProps - invalid prop value type (12)"},
        {[&] {
             service.AddProps(lines, {"i", int64_t(1)});
         },
         "S: AddProps - invalid prop value type (16)"},
        {[&] {
             service.AddProps(lines, {"a", int32_t(1), "b"});
         },
         "S: AddProps - missing prop value. Prop name: b"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_EQ(MessageOf<EQ7Service>(call), message);
    // The pair before the missing value stays added.
    EXPECT_EQ(Q7ServiceLines(lines), (std::vector<std::string>{"a=1"}));
}

} // namespace
} // namespace korvo
