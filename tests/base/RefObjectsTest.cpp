// Counted objects: the reference routines, freeing with cut links, and the
// counted lists' references and notifications.
#include "base/RefObjects.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

// Counts destructions and ReleaseLinks calls; may hold one link to another object.
struct Tally {
    // Probes write here from their destructors, so a test declares its tally before any list or
    // pointer that may still destroy probes when the scope ends.
    int destroyed = 0;
    // Counts calls rather than objects: one probe whose links are cut twice adds 2.
    int linksCut = 0;
};

// A counted object with a protected destructor, so tests cannot delete it directly and have to go
// through the counting routines or Discard. Its optional link owns one reference to the linked
// object, which makes chains and cycles possible.
class TProbe : public TRefObject {
public:
    explicit TProbe(Tally& tally) : tally_(tally) {}

    void SetLink(TRefObject* link) { AssignRef(link_, link); }
    bool failLinks = false;

    // Counts before it may throw, so a failed attempt is recorded too. The throw comes before the
    // link is released, which leaves the probe intact and lets the caller try again once failLinks
    // is off.
    void ReleaseLinks() override {
        ++tally_.linksCut;
        if (failLinks) throw EInvalidOperation("links");
        // ReleaseRef also sets link_ to nil, so the same call in the destructor later finds
        // nothing to release and the linked object loses one reference, not two.
        ReleaseRef(link_);
        TRefObject::ReleaseLinks();
    }

protected:
    // A plain release destroys the probe without calling ReleaseLinks, so the link has to be given
    // up here as well or the linked object would leak.
    ~TProbe() override {
        ++tally_.destroyed;
        ReleaseRef(link_);
    }

private:
    Tally& tally_;
    TRefObject* link_ = nullptr;
};

// Derives from TObject directly and so has no reference count. The reference routines accept it
// too, but for such an object only the freeing ones end its life.
class TPlain : public TObject {
public:
    explicit TPlain(Tally& tally) : tally_(tally) {}
    ~TPlain() override { ++tally_.destroyed; }

private:
    Tally& tally_;
};

// With the count at 1, FreeRef first cuts the links and then drops the last reference, which
// destroys the object and leaves the variable nil.
TEST(RefRoutines, FreeRefWithoutOtherHolderDestroys) {
    Tally tally;
    TProbe* owner = nullptr;
    // A new object starts with count 0; TakeRef stores it and brings the count to 1.
    TakeRef(owner, new TProbe(tally));
    EXPECT_EQ(owner->RefCount(), 1);
    FreeRef(owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(tally.linksCut, 1);
    EXPECT_EQ(tally.destroyed, 1);
    FreeRef(owner); // nil stays nil
}

// FreeRef on a shared object cuts its links at once but gives up only the caller's reference. The
// count goes from 2 to 1, and the object lives on without links until the other holder lets go.
TEST(RefRoutines, FreeRefWithOtherHolderCutsLinksOnce) {
    Tally tally, linked;
    TProbe* owner = nullptr;
    TRefObject* holder = nullptr;
    TakeRef(owner, new TProbe(tally));
    // The link is the only holder of this second probe, so its destruction shows the moment at
    // which the links are cut.
    owner->SetLink(new TProbe(linked));
    TakeRef(holder, owner);

    FreeRef(owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(holder->RefCount(), 1);
    EXPECT_EQ(tally.linksCut, 1);
    EXPECT_EQ(tally.destroyed, 0);
    EXPECT_EQ(linked.destroyed, 1); // the link went with ReleaseLinks

    ReleaseRef(holder);
    EXPECT_EQ(tally.destroyed, 1);
    // The last ReleaseRef destroys a TRefObject without another ReleaseLinks call, so the number
    // stays at 1. Automation objects behave differently, see the test of their last release below.
    EXPECT_EQ(tally.linksCut, 1);
}

// The owner starts at count 2 (the variable and second's link) and second at 1. Cutting the
// owner's link destroys second, whose destructor releases the owner down to 1; FreeRef then drops
// that last reference. With plain releases alone the two would keep each other alive.
TEST(RefRoutines, FreeRefBreaksACycle) {
    Tally a, b;
    TProbe* owner = nullptr;
    TakeRef(owner, new TProbe(a));
    TProbe* second = new TProbe(b);
    owner->SetLink(second);
    second->SetLink(owner);
    FreeRef(owner);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
}

// FreeRef calls ReleaseLinks before it touches the reference or the variable. An exception from
// there therefore leaves the owner stored with count 1, and the same call can be repeated.
TEST(RefRoutines, FreeRefKeepsEverythingWhenReleaseLinksRaises) {
    Tally tally;
    TProbe* owner = nullptr;
    TakeRef(owner, new TProbe(tally));
    owner->failLinks = true;
    EXPECT_THROW(FreeRef(owner), EInvalidOperation);
    // An ASSERT, since the following lines dereference the owner.
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->RefCount(), 1);
    owner->failLinks = false;
    FreeRef(owner);
    EXPECT_EQ(tally.destroyed, 1);
}

// Two variables point at one uncounted object. ReleaseRef and AssignRef only change the variable;
// FreeRef is what destroys the object, so exactly one of the variables may be freed and the others
// must not be used afterwards.
TEST(RefRoutines, PlainObjectsAreStoredWithoutCounting) {
    Tally tally;
    TPlain* plain = new TPlain(tally);
    TObject* ref = nullptr;
    TObject* other = nullptr;
    TakeRef(ref, plain);
    AssignRef(other, plain);
    ReleaseRef(other);
    EXPECT_EQ(other, nullptr);
    // Nil over nil is accepted and changes nothing.
    AssignRef(other, nullptr);
    EXPECT_EQ(tally.destroyed, 0);
    FreeRef(ref);
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(tally.destroyed, 1);
}

TEST(RefRoutines, AssignRefAndTakeRef) {
    Tally a, b;
    TProbe* ref = nullptr;
    AssignRef(ref, new TProbe(a));
    EXPECT_EQ(ref->RefCount(), 1);
    AssignRef(ref, ref); // the object already held: no release, no take
    EXPECT_EQ(ref->RefCount(), 1);

    // The new object is kept alive only by the old one: taken before the old goes.
    TProbe* next = new TProbe(b);
    ref->SetLink(next);
    // Next stands at 1, held by the old probe's link. Taking it first gives 2; the old probe then
    // goes and its destructor releases the link, which leaves 1. Releasing first would destroy
    // next before it could be stored.
    AssignRef(ref, next);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 0);
    EXPECT_EQ(ref->RefCount(), 1);

    // TakeRef overwrites without releasing.
    TProbe* kept = ref;
    TakeRef(ref, new TProbe(a));
    EXPECT_EQ(kept->RefCount(), 1);
    // The variable kept never took a reference of its own. It inherits the one that ref held
    // before TakeRef overwrote it, and without this release the probe would leak.
    ReleaseRef(kept);
    FreeRef(ref);
    // Both probes built on this tally are gone: the first one replaced by AssignRef and the one
    // just freed.
    EXPECT_EQ(a.destroyed, 2);
    EXPECT_EQ(b.destroyed, 1);
}

// The four releasing routines check that the count is above zero before they change anything.
// After the failure the variable, the count and the object are as they were, which is why one
// probe can serve all four calls.
TEST(RefRoutines, ReleasingAtCountZeroRaisesAndReleasesNothing) {
    Tally tally;
    TProbe* fresh = new TProbe(tally);
    TProbe* ref = fresh; // stored without a reference: a fault
    // The text stops before the line number, so the assertion may move within its source file;
    // renaming that file or the probe class breaks the comparison.
    const std::string expected = "Объект не инициализирован, имя класса \"TProbe\" (RefObjects.cpp, line ";
    for (const auto& release : std::initializer_list<std::function<void()>>{
             [&] { ReleaseObject(ref); }, [&] { ReleaseRef(ref); }, [&] { FreeRef(ref); },
             [&] { AssignRef(ref, nullptr); }}) {
        try {
            release();
            ADD_FAILURE() << "no assertion";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Message().substr(0, expected.size()), expected);
        }
        EXPECT_EQ(ref, fresh);
        EXPECT_EQ(fresh->RefCount(), 0);
    }
    EXPECT_EQ(tally.destroyed, 0);
    // With count 0 Discard both cuts the links and destroys the object, the regular way out for an
    // object that was never handed to a holder.
    fresh->Discard(); // no holder: destroyed
    EXPECT_EQ(tally.linksCut, 1);
    EXPECT_EQ(tally.destroyed, 1);
}

// Discard leaves the count alone: with a holder present it cuts the links and stops, and the
// holder's ReleaseObject at 1 destroys the object.
TEST(RefRoutines, DiscardWithAHolderOnlyCutsLinks) {
    Tally tally;
    TProbe* probe = new TProbe(tally);
    AddRefObject(probe);
    probe->Discard();
    EXPECT_EQ(tally.linksCut, 1);
    EXPECT_EQ(probe->RefCount(), 1);
    ReleaseObject(probe);
    EXPECT_EQ(tally.destroyed, 1);
    // Nil is accepted. The cast gives the bare nullptr the pointer type of a probe.
    ReleaseObject(static_cast<TProbe*>(nullptr));
}

// SafeClassName answers nil with a fixed text instead of reading a class from it. GetDebugInfo
// appends to the given list by its first argument: 0 adds the names, 1 the values, and 2 adds
// nothing, so values still holds the single count.
TEST(RefRoutines, SafeClassNameAndDebugInfo) {
    EXPECT_EQ(SafeClassName(nullptr), "Не известно");
    Tally tally;
    TProbe* probe = nullptr;
    TakeRef(probe, new TProbe(tally));
    EXPECT_EQ(SafeClassName(probe), "TProbe");
    TStringList names, values;
    probe->GetDebugInfo(0, names);
    probe->GetDebugInfo(1, values);
    probe->GetDebugInfo(2, values);
    EXPECT_EQ(names.Text(), "RefCount\r\n");
    EXPECT_EQ(values.Text(), "1\r\n");
    FreeRef(probe);
}

// A counted list that counts its hooks and change events.
class TCountingList : public TRefObjectList {
public:
    using TRefObjectList::TRefObjectList;
    // Empties the list while this class's overrides are still in effect. Once the base destructor
    // runs, virtual calls no longer reach them and the remaining items would go uncounted.
    ~TCountingList() override { Clear(); }
    int added = 0, removed = 0, changes = 0;

protected:
    // Passes the item on to the base hook after counting, so the list under test keeps its normal
    // behaviour. Nil items do not get here, as the "add nil" case shows.
    void ItemAdded(TObject* item) override {
        ++added;
        TRefObjectList::ItemAdded(item);
    }
    void ItemRemoved(TObject* item) override {
        ++removed;
        TRefObjectList::ItemRemoved(item);
    }
};

// The hooks fire for items that are not nil, and a change is reported for an addition, a removal
// or an extraction. Extract skips the removal hook but still reports a change. Overwriting counts
// as a removal plus an addition, so Add and Put give 1 + 2 = 3 changes; clear gives two additions
// and two removals, 4, with nothing for the nil item.
TEST(RefObjectList, NotificationsPerOperation) {
    Tally tally;
    const struct {
        const char* name;
        std::function<void(TCountingList&, TObject* a, TObject* b)> act;
        // Totals for the whole action, including the Add calls that prepare it.
        int added, removed, changes;
    } cases[] = {
        {"add", [](TCountingList& l, TObject* a, TObject*) { l.Add(a); }, 1, 0, 1},
        {"add nil", [](TCountingList& l, TObject*, TObject*) { l.Add(nullptr); }, 0, 0, 0},
        {"delete", [](TCountingList& l, TObject* a, TObject*) { l.Add(a), l.Delete(0); }, 1, 1, 2},
        {"extract",
         [](TCountingList& l, TObject* a, TObject*) {
             l.Add(a);
             ReleaseObject(l.Extract(a)); // the list's reference came with the item
         },
         1, 0, 2},
        {"overwrite", [](TCountingList& l, TObject* a, TObject* b) { l.Add(a), l.Put(0, b); }, 2, 1, 3},
        {"overwrite same", [](TCountingList& l, TObject* a, TObject*) { l.Add(a), l.Put(0, a); }, 1, 0, 1},
        {"clear",
         [](TCountingList& l, TObject* a, TObject* b) { l.Add(a), l.Add(nullptr), l.Add(b), l.Clear(); }, 2,
         2, 4},
    };
    for (const auto& c : cases) {
        TProbe* a = nullptr;
        TProbe* b = nullptr;
        // The references held by a and b are the 1 in the count checks below; they keep the probes
        // alive after the list has dropped them.
        TakeRef(a, new TProbe(tally));
        TakeRef(b, new TProbe(tally));
        {
            // Counted before the list exists: its destructor still reports.
            int changes = 0;
            // A list that does not own its items merely releases them, hence no cut links at the
            // end of the test.
            TCountingList list(false);
            list.SetOnChange([&](TObject* sender) {
                EXPECT_EQ(sender, &list);
                ++changes;
            });
            c.act(list, a, b);
            // Read before the scope closes, because the list's destructor clears it and would
            // raise the totals.
            EXPECT_EQ(list.added, c.added) << c.name;
            EXPECT_EQ(list.removed, c.removed) << c.name;
            EXPECT_EQ(changes, c.changes) << c.name;
            // Every item still in the list holds one reference.
            EXPECT_EQ(a->RefCount(), 1 + (list.IndexOf(a) >= 0 ? 1 : 0)) << c.name;
            EXPECT_EQ(b->RefCount(), 1 + (list.IndexOf(b) >= 0 ? 1 : 0)) << c.name;
        }
        EXPECT_EQ(a->RefCount(), 1) << c.name;
        EXPECT_EQ(b->RefCount(), 1) << c.name;
        ReleaseRef(a);
        ReleaseRef(b);
    }
    // The tally is shared by the seven cases with two probes apiece, so 14 destructions are
    // expected.
    EXPECT_EQ(tally.destroyed, 2 * static_cast<int>(std::size(cases)));
    EXPECT_EQ(tally.linksCut, 0);
}

// Delete on an owning list frees the item: links cut, reference dropped. Extract does neither and
// passes the list's reference to the caller, who must then free or release it.
TEST(RefObjectList, OwningListFreesAndExtractHandsOver) {
    Tally tally;
    TRefObjectList list(true);
    TObject* extracted = new TProbe(tally);
    list.Add(new TProbe(tally));
    list.Add(extracted);
    list.Delete(0);
    EXPECT_EQ(tally.destroyed, 1);
    EXPECT_EQ(tally.linksCut, 1);

    EXPECT_EQ(list.Extract(extracted), extracted);
    // The count is not available through TObject, so the pointer is cast back. The 1 is the list's
    // former reference.
    EXPECT_EQ(static_cast<TProbe*>(extracted)->RefCount(), 1);
    EXPECT_EQ(tally.destroyed, 1);
    FreeRef(extracted);
    EXPECT_EQ(tally.destroyed, 2);
}

// The owning list's destructor frees counted and plain items alike. Two objects are destroyed but
// only one link cut is counted, since a plain object has no ReleaseLinks.
TEST(RefObjectList, ListsDestroyedWithItems) {
    Tally tally;
    {
        TRefObjectList owning(true);
        owning.Add(new TProbe(tally));
        owning.Add(new TPlain(tally));
    }
    EXPECT_EQ(tally.destroyed, 2);
    EXPECT_EQ(tally.linksCut, 1);
}

// FreeRefListItems empties the list and frees its items whether or not the list owns them. Three
// of the four entries count as removed, nil being skipped. The unnamed probe and the plain object
// are destroyed, while held survives on the test's own reference.
TEST(RefRoutines, FreeRefListItems) {
    for (const bool owns : {false, true}) {
        Tally tally;
        TProbe* held = nullptr;
        TakeRef(held, new TProbe(tally));
        TCountingList list(owns);
        list.Add(held);
        list.Add(new TProbe(tally));
        list.Add(nullptr);
        list.Add(new TPlain(tally));
        FreeRefListItems(list);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.removed, 3);
        EXPECT_EQ(held->RefCount(), 1);
        // Links cut by the list's free (when it owns) and by the temporary reference's.
        EXPECT_EQ(tally.linksCut, owns ? 4 : 2);
        EXPECT_EQ(tally.destroyed, 2);
        ReleaseRef(held);
        EXPECT_EQ(tally.destroyed, 3);
    }
}

// A line holds one reference to its object, so an object on two lines counts twice. The count goes
// 1, 2, 3 while lines are added, and drops by one when a line's object is replaced by nil or the
// line is deleted.
TEST(RefStringList, ReferencesFollowTheLines) {
    Tally tally;
    TProbe* held = nullptr;
    TakeRef(held, new TProbe(tally));
    {
        TRefStringList list(false);
        list.AddObject("a", held);
        // Inserted in front, so the lines now read b, a and index 1 below means line "a".
        list.InsertObject(0, "b", held);
        EXPECT_EQ(held->RefCount(), 3);
        list.PutObject(1, held); // the object the line holds: nothing changes
        EXPECT_EQ(held->RefCount(), 3);
        list.PutObject(1, nullptr);
        EXPECT_EQ(held->RefCount(), 2);
        list.Delete(0);
        EXPECT_EQ(held->RefCount(), 1);
        list.AddObject("c", held);
        list.Clear(); // not owning: released, no links cut
        EXPECT_EQ(held->RefCount(), 1);
        // Left in place so that the list's destructor has a reference to release.
        list.AddObject("d", held);
    }
    EXPECT_EQ(held->RefCount(), 1);
    EXPECT_EQ(tally.linksCut, 0);
    ReleaseRef(held);
    EXPECT_EQ(tally.destroyed, 1);
}

// An owning string list frees an object when its line is cleared or given a different object.
// Putting back the object already there must not count as a replacement, or held would have its
// links cut.
TEST(RefStringList, OwningListFreesOnClearAndReplace) {
    Tally tally;
    TProbe* held = nullptr;
    TakeRef(held, new TProbe(tally));
    TRefStringList list(true);
    list.AddObject("a", held);
    list.AddObject("b", new TProbe(tally));
    list.AddObject("c", new TPlain(tally));
    list.PutObject(0, held); // no-op, not freed
    EXPECT_EQ(tally.linksCut, 0);
    list.PutObject(2, new TPlain(tally)); // the replaced plain object is destroyed
    EXPECT_EQ(tally.destroyed, 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // One from the replacement plus two from Clear: the probe of line "b" and the new plain
    // object. Both probes had their links cut, but held keeps the test's reference.
    EXPECT_EQ(tally.destroyed, 3);
    EXPECT_EQ(tally.linksCut, 2);
    EXPECT_EQ(held->RefCount(), 1);
    ReleaseRef(held);
}

// ---------------------------------------------------------------------------
// Error information and automation objects

constexpr IID IID_IProbe{0x5B1E0C2A, 0x8D4F, 0x4A61, {0x9E, 0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68}};

// The put method receives the call flags as well, so a test can see what reached the
// implementation after Invoke.
struct IProbe : IDispatch {
    virtual void SetValue(int32_t value, uint16_t flags) = 0;
    virtual int32_t Value() = 0;

protected:
    // Protected and not virtual: nobody can delete through this interface, and the object's
    // lifetime stays with its reference count.
    ~IProbe() = default;
};

// Describes one property whose get and put share id 1 and differ by member kind. The thunks turn a
// generic call into a typed one: get writes the result, put reads the first argument as an
// integer.
ComPtr<ITypeLib> ProbeLib() {
    auto desc = std::make_shared<TInterfaceDesc>();
    desc->Name = "IProbe";
    // Automation objects look the interface up in the library by this identifier, so it must be
    // the one they pass to their base class.
    desc->Iid = IID_IProbe;
    desc->Members = {
        {"Value",
         1,
         TMemberKind::PropertyGet,
         {},
         varInteger,
         MakeThunk<IProbe>([](IProbe& p, TDispatchCall& call) { call.Result = p.Value(); })},
        {"Value",
         1,
         TMemberKind::PropertyPut,
         {{"NewValue", varInteger}},
         varEmpty,
         MakeThunk<IProbe>(
             [](IProbe& p, TDispatchCall& call) { p.SetValue(call.Arg(0).AsInteger(), call.Flags()); })},
    };
    // Created on the first call and shared from then on; descriptions built by later calls are
    // dropped unused.
    static const ComPtr<ITypeLib> lib = CreateTypeLib(TTypeLibDesc{GUID_NULL, "Probe", 1, 0, {desc}});
    return lib;
}

// Joins the automation base with IProbe, which has IDispatch as its own base too. The object
// therefore contains two IDispatch parts, and calls arriving through IProbe are forwarded to the
// one implementation in TAutoIntfRefObject.
class TAutoProbe : public TAutoIntfRefObject, public IProbe {
public:
    TAutoProbe(Tally& tally, const TAutoIntfRefObjectInfo& info) : TAutoIntfRefObject(info), tally_(tally) {}
    // Lets the base find the type information in the library by itself; the other constructor
    // takes information filled in advance.
    explicit TAutoProbe(Tally& tally) : TAutoIntfRefObject(ProbeLib().Get(), IID_IProbe), tally_(tally) {}

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    void SetValue(int32_t value, uint16_t flags) override {
        value_ = value;
        flags_ = flags;
    }
    int32_t Value() override { return value_; }
    uint16_t flags_ = 0;

    void ReleaseLinks() override { ++tally_.linksCut; }

protected:
    ~TAutoProbe() override { ++tally_.destroyed; }
    // Adds IProbe to the interfaces known to the base. The cast matters because the void pointer
    // loses the type: the IProbe part has its own address within the object.
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IProbe) {
            *object = static_cast<IProbe*>(this);
            return true;
        }
        return TAutoIntfRefObject::GetInterface(iid, object);
    }

private:
    Tally& tally_;
    int32_t value_ = 0;
};

// Converting the probe straight to IDispatch would be ambiguous, so the cast picks the part that
// belongs to the automation base. The returned pointer holds a reference of its own.
ComPtr<IDispatch> DispatchOf(TAutoProbe* probe) {
    return ComPtr<IDispatch>(static_cast<TAutoIntfRefObject*>(probe));
}

// Here dispatch is the only holder, and the raw probe pointer is valid just as long as it lives.
// Only type information index 0 exists; names are looked up without regard to case, so "value"
// finds Value.
TEST(AutoIntfRefObject, AnswersIDispatchFromTheTypeInfo) {
    Tally tally;
    auto* probe = new TAutoProbe(tally);
    const ComPtr<IDispatch> dispatch = DispatchOf(probe);

    uint32_t count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, info.Put()), S_OK);
    EXPECT_NE(info, nullptr);

    const std::string name = "value";
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);

    // Either put kind alone reaches the type information as both (12).
    for (const uint16_t flags : {DISPATCH_PROPERTYPUTREF, DISPATCH_PROPERTYPUT}) {
        // A different number in either pass (80, then 40), so a value left over from the first
        // cannot satisfy the second.
        Variant value(int32_t(flags) * 10);
        // By the automation convention a property's new value is passed as a named argument with
        // this id.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        EXPECT_EQ(dispatch->Invoke(1, GUID_NULL, 0, flags, &params, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(probe->flags_, 12);
        Variant result;
        DISPPARAMS none;
        EXPECT_EQ(dispatch->Invoke(1, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(result, Variant(int32_t(flags) * 10));
    }
    EXPECT_EQ(tally.destroyed, 0);
}

// A failed Init keeps the identifier but leaves the type information empty. Ensure goes by the
// type information, so it still fills the record afterwards, and does nothing once that is set.
TEST(AutoIntfRefObject, TypeLibraryWithoutTheInterfaceRaises) {
    Tally tally;
    const ComPtr<ITypeLib> empty = CreateTypeLib(TTypeLibDesc{});
    TAutoIntfRefObjectInfo info;
    try {
        info.Init(empty.Get(), IID_IProbe);
        ADD_FAILURE();
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode(), TYPE_E_ELEMENTNOTFOUND);
    }
    EXPECT_EQ(info.TypeInfo, nullptr);
    EXPECT_EQ(info.Iid, IID_IProbe);

    info.Ensure(ProbeLib().Get(), IID_IProbe);
    const ComPtr<ITypeInfo> first = info.TypeInfo;
    // The empty library would raise if it were searched.
    info.Ensure(empty.Get(), IID_IProbe); // filled already: nothing happens
    EXPECT_EQ(info.TypeInfo, first);
    TAutoProbe* probe = nullptr;
    TakeRef(probe, new TAutoProbe(tally, info));
    ComPtr<ITypeInfo> given;
    EXPECT_EQ(probe->GetTypeInfo(0, 0, given.Put()), S_OK);
    EXPECT_EQ(given, first);
    EXPECT_EQ(probe->Iid(), IID_IProbe);
    FreeRef(probe);
    EXPECT_EQ(tally.destroyed, 1);
}

// The owner and script make the count 2. FreeRef cuts the links and leaves 1; the last release
// cuts them again before destroying the object. ReleaseLinks of an automation class must therefore
// tolerate a second call.
TEST(AutoIntfRefObject, LinksAreCutByFreeRefAndAgainAtTheLastRelease) {
    Tally tally;
    TAutoProbe* owner = nullptr;
    TakeRef(owner, new TAutoProbe(tally));
    ComPtr<IDispatch> script = DispatchOf(owner);
    FreeRef(owner);
    EXPECT_EQ(tally.linksCut, 1);
    EXPECT_EQ(tally.destroyed, 0);
    script.Reset();
    EXPECT_EQ(tally.linksCut, 2);
    EXPECT_EQ(tally.destroyed, 1);

    // Dropped by its last holder without FreeRef: the links are still cut.
    DispatchOf(new TAutoProbe(tally)).Reset();
    EXPECT_EQ(tally.linksCut, 3);
    EXPECT_EQ(tally.destroyed, 2);

    // Not taken by any holder: the count is checked as for TRefObject.
    TAutoProbe* fresh = new TAutoProbe(tally);
    TAutoProbe* ref = fresh;
    EXPECT_THROW(FreeRef(ref), EAssertionFailed);
    EXPECT_EQ(ref, fresh);
    EXPECT_EQ(tally.linksCut, 3);
    // Takes the first reference and drops it at once, which destroys the probe that FreeRef
    // refused.
    DispatchOf(fresh).Reset();
    EXPECT_EQ(tally.destroyed, 3);
}

// SafeCallException turns an exception into a result code and leaves its text as the current error
// information. An automation object reports its own interface as the source identifier, a plain
// counted object an empty one.
TEST(ErrorInfo, BothBasesAnswerAndReportExceptions) {
    Tally tally, autoTally;
    TProbe* plain = nullptr;
    TAutoProbe* automation = nullptr;
    TakeRef(plain, new TProbe(tally));
    TakeRef(automation, new TAutoProbe(autoTally));

    EXPECT_EQ(plain->InterfaceSupportsErrorInfo(IID_ISupportErrorInfo), S_OK);
    EXPECT_EQ(plain->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(automation->InterfaceSupportsErrorInfo(IID_IProbe), S_OK);
    EXPECT_EQ(automation->InterfaceSupportsErrorInfo(IID_ITypeLib), S_FALSE);

    const struct {
        std::function<HRESULT(const std::exception&)> handle;
        IID iid;
    } cases[] = {
        {[&](const std::exception& e) { return plain->SafeCallException(e); }, GUID_NULL},
        {[&](const std::exception& e) { return automation->SafeCallException(e); }, IID_IProbe},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.handle(EConvertError("Неверное значение")), E_UNEXPECTED);
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
        // Source and guid start with other contents, so the empty results below prove that the
        // getters wrote them.
        std::string description, source = "x";
        TGUID guid{1};
        info->GetDescription(&description);
        info->GetSource(&source);
        info->GetGUID(&guid);
        EXPECT_EQ(description, "Неверное значение");
        EXPECT_EQ(source, "");
        EXPECT_EQ(guid, c.iid);
        // EOleError brings its own code, which is returned unchanged; the conversion error above
        // has none and becomes E_UNEXPECTED.
        EXPECT_EQ(c.handle(EOleError("ole", E_INVALIDARG)), E_INVALIDARG);
        // Fetching also removes the current error information, so the next pass does not start
        // with this one.
        GetErrorInfo(0, info.Put());
    }
    FreeRef(plain);
    FreeRef(automation);
    EXPECT_EQ(tally.destroyed + autoTally.destroyed, 2);
}

} // namespace
} // namespace korvo
