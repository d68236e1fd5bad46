// Master objects: lock chains, moves between masters, change events; the
// master and child automation objects.
#include "base/MasterObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvo {
namespace {

// Shared by all nodes of a test and kept outside them, because destructors write to it too. The
// Chain constructor empties it, so a second chain in one test also drops the entries of the first.
std::vector<std::string> journal;

class TNode : public TMasterObject {
public:
    TNode(std::string name, TMasterObject* master) : TMasterObject(master), name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    void Changing(TMasterObject* source, TObject* sender) override {
        // The entry is written before the base class passes the event on, so the journal shows a
        // child ahead of its master.
        journal.push_back(name_ + ".Changing(" + NameOf(source) + "," + NameOf(sender) + ")");
        TMasterObject::Changing(source, sender);
    }
    void Changed(TMasterObject* source, TObject* sender) override {
        journal.push_back(name_ + ".Changed(" + NameOf(source) + "," + NameOf(sender) + ")");
        TMasterObject::Changed(source, sender);
    }

protected:
    // Protected, so that a node cannot be deleted directly or live on the stack; it goes when its
    // last reference is released.
    ~TNode() override { journal.push_back(name_ + " destroyed"); }

private:
    static std::string NameOf(TObject* obj) {
        // The cast of a null pointer or of an object of another class gives null, and both appear
        // as "?".
        const auto* node = dynamic_cast<TNode*>(obj);
        return node ? node->Name() : "?";
    }
    std::string name_;
};

// Adds nothing to its base, but is a class of its own, which the search by exact class needs.
class TRoot : public TNode {
public:
    using TNode::TNode;
};

// A chain root <- middle <- leaf, each held once by the "data model".
struct Chain {
    TNode* root = nullptr;
    TNode* middle = nullptr;
    TNode* leaf = nullptr;
    explicit Chain(const std::string& prefix = "") {
        journal.clear();
        // Masters are made before their children, since each node gets its master in the
        // constructor. A node takes no reference to its master by that: without locks each count
        // is 1.
        TakeRef(root, new TRoot(prefix + "root", nullptr));
        TakeRef(middle, new TNode(prefix + "middle", root));
        TakeRef(leaf, new TNode(prefix + "leaf", middle));
    }
    ~Chain() {
        // A test may have released some of these pointers already, so this relies on ReleaseRef
        // leaving a pointer that can be released again without effect.
        ReleaseRef(leaf);
        ReleaseRef(middle);
        ReleaseRef(root);
    }
    std::vector<int32_t> Counts() const { return {root->RefCount(), middle->RefCount(), leaf->RefCount()}; }
    std::vector<int32_t> Locks() const { return {root->LockCount(), middle->LockCount(), leaf->LockCount()}; }
};

TEST(MasterObject, LocksTravelUpTheChain) {
    Chain chain;
    // Two locks on the leaf become two on each node above it, and each lock also holds a
    // reference, so every count goes from 1 to 3. Locking the middle afterwards reaches the root
    // but not the leaf.
    TMasterObject::AddLocks(chain.leaf, 2);
    EXPECT_EQ(chain.Locks(), (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ(chain.Counts(), (std::vector<int32_t>{3, 3, 3}));
    TMasterObject::AddLocks(chain.middle, 1);
    EXPECT_EQ(chain.Locks(), (std::vector<int32_t>{3, 3, 2}));
    TMasterObject::AddLocks(chain.middle, -1);
    TMasterObject::AddLocks(chain.leaf, -2);
    EXPECT_EQ(chain.Counts(), (std::vector<int32_t>{1, 1, 1}));
}

TEST(MasterObject, MovingWithTwoLocksMovesTwoReferencesPerLevel) {
    Chain a("a."), b("b.");
    TMasterObject::AddLocks(a.leaf, 2);
    // The leaf keeps its two locks. The old masters lose two locks and two references each, and
    // the new ones gain as many: a.root and a.middle fall from 3 to 1, b.root and b.middle rise
    // from 1 to 3. b.leaf lies below the new master and stays at 1.
    a.leaf->SetMaster(b.middle);
    EXPECT_EQ(a.leaf->Master(), b.middle);
    EXPECT_EQ(a.leaf->LockCount(), 2);
    EXPECT_EQ(a.Counts(), (std::vector<int32_t>{1, 1, 3}));
    EXPECT_EQ(std::vector<int32_t>({a.root->LockCount(), a.middle->LockCount()}),
              (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(b.Counts(), (std::vector<int32_t>{3, 3, 1}));
    EXPECT_EQ(std::vector<int32_t>({b.root->LockCount(), b.middle->LockCount()}),
              (std::vector<int32_t>{2, 2}));
    a.leaf->SetMaster(b.middle); // same master: nothing
    EXPECT_EQ(b.Counts(), (std::vector<int32_t>{3, 3, 1}));
    // Without a master the locks remain on the leaf alone and have to be taken off it separately.
    a.leaf->SetMaster(nullptr);
    EXPECT_EQ(b.Counts(), (std::vector<int32_t>{1, 1, 1}));
    TMasterObject::AddLocks(a.leaf, -2);
}

TEST(MasterObject, MovingUpTheChainKeepsAMasterHeldOnlyByLocks) {
    Chain chain;
    TMasterObject::AddLocks(chain.leaf, 1);
    TNode* root = chain.root;
    ReleaseRef(chain.root); // the root lives on its lock alone
    // The old path through the middle gives up the root's only reference while the new path needs
    // it. The new locks must be taken before the old ones are dropped, or the root would be
    // destroyed during the move.
    chain.leaf->SetMaster(root);
    EXPECT_EQ(root->RefCount(), 1);
    EXPECT_EQ(root->LockCount(), 1);
    EXPECT_EQ(chain.middle->LockCount(), 0);
    // The chain needs its own reference back before the last lock goes; otherwise the root would
    // die here while the middle still names it as master.
    TakeRef(chain.root, root);
    TMasterObject::AddLocks(chain.leaf, -1);
}

TEST(MasterObject, ChangesTravelUpWithTheForwardingChild) {
    Chain chain;
    chain.leaf->BeginChange();
    chain.leaf->EndChange(chain.root);
    // The first argument changes on the way up, as each master is told which direct child
    // forwarded the event: the root sees the middle, not the leaf. The sender stays the same, the
    // leaf by default or the object given to EndChange.
    EXPECT_EQ(journal, (std::vector<std::string>{"leaf.Changing(leaf,leaf)", "middle.Changing(leaf,leaf)",
                                                 "root.Changing(middle,leaf)", "leaf.Changed(leaf,root)",
                                                 "middle.Changed(leaf,root)", "root.Changed(middle,root)"}));
}

TEST(MasterObject, FindMasterOfExactClass) {
    Chain chain;
    EXPECT_EQ(FindMasterOfClass<TRoot>(chain.leaf), chain.root);
    // The search starts with the node itself, so the leaf is its own nearest TNode.
    EXPECT_EQ(FindMasterOfClass<TNode>(chain.leaf), chain.leaf);
    EXPECT_EQ(FindMasterOfClass<TNode>(chain.root), nullptr); // a TRoot is not exactly a TNode
    EXPECT_EQ(FindMasterOfClass<TMasterObject>(chain.leaf), nullptr);
}

// ---- automation objects

constexpr IID IID_IThing{0x61C0DA42, 0x3E51, 0x4B7A, {0x91, 0x0C, 0x5D, 0x6E, 0x7F, 0x80, 0x91, 0xA2}};

// The library is built once, with a single interface, and held by the static pointer. Callers get
// a borrowed pointer.
ITypeLib* ThingLib() {
    static const ComPtr<ITypeLib> lib = [] {
        auto desc = std::make_shared<TInterfaceDesc>();
        desc->Name = "IThing";
        desc->Iid = IID_IThing;
        return CreateTypeLib(TTypeLibDesc{GUID_NULL, "Things", 1, 0, {desc}});
    }();
    return lib.Get();
}

const TAutoIntfRefObjectInfo& ThingInfo() {
    static const TAutoIntfRefObjectInfo info = [] {
        TAutoIntfRefObjectInfo result;
        result.Init(ThingLib(), IID_IThing);
        return result;
    }();
    return info;
}

TEST(MasterIntf, KeepsTheChainAliveWhileAScriptHoldsIt) {
    Chain chain;
    auto* intf = new TMasterIntf(chain.leaf, ThingInfo());
    ComPtr<IDispatch> script(intf);
    EXPECT_EQ(chain.leaf->Intf(), intf);
    // The automation object puts one lock on the leaf, which travels up the chain. Every node then
    // has two references, one from the chain and one from the lock.
    EXPECT_EQ(chain.Locks(), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(chain.Counts(), (std::vector<int32_t>{2, 2, 2}));

    // The data model drops the chain; the script's object keeps it.
    ReleaseRef(chain.leaf);
    ReleaseRef(chain.middle);
    ReleaseRef(chain.root);
    // No entry means that no node has been destroyed, although the chain has released all three.
    // They go when the script lets go, the root first.
    EXPECT_TRUE(journal.empty());
    script.Reset();
    EXPECT_EQ(journal, (std::vector<std::string>{"root destroyed", "middle destroyed", "leaf destroyed"}));
}

TEST(MasterIntf, UnregistersWhenItGoes) {
    Chain chain;
    ComPtr<IDispatch> first(new TMasterIntf(chain.leaf, ThingInfo()));
    // A later object for the same node takes over the registration. When the earlier one goes it
    // must not clear an entry that no longer points to it, but its lock is still returned.
    auto* second = new TMasterIntf(chain.leaf, ThingInfo());
    ComPtr<IDispatch> held(second);
    EXPECT_EQ(chain.leaf->Intf(), second);
    first.Reset(); // not the registered one: the registration stays
    EXPECT_EQ(chain.leaf->Intf(), second);
    held.Reset();
    EXPECT_EQ(chain.leaf->Intf(), nullptr);
    EXPECT_EQ(chain.Locks(), (std::vector<int32_t>{0, 0, 0}));
}

// An owner that records which children reported their end. It answers for IChildOwner itself and
// leaves other interfaces to its base class.
class TOwner : public TRefObject, public IChildOwner {
public:
    KORVO_FORWARD_IUNKNOWN(TRefObject)
    std::vector<TChildIntf*> gone;
    void ChildGoingAway(TChildIntf* child) override { gone.push_back(child); }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IChildOwner) {
            *object = static_cast<IChildOwner*>(this);
            return true;
        }
        return TRefObject::GetInterface(iid, object);
    }
};

TEST(ChildIntf, TellsItsOwnerAndBecomesInvalid) {
    TOwner* owner = nullptr;
    TakeRef(owner, new TOwner);
    auto* child = new TChildIntf(ThingInfo(), ComPtr<IUnknown>(static_cast<TInterfacedObject*>(owner)));
    ComPtr<IDispatch> held(child);
    EXPECT_EQ(owner->RefCount(), 2);
    EXPECT_NO_THROW(child->CheckValid());
    // Detach tells the owner and gives up the child's reference to it, so the count falls from 2
    // to 1. From then on CheckValid raises, and a second Detach reports nothing.
    child->Detach();
    EXPECT_EQ(owner->gone, std::vector<TChildIntf*>{child});
    EXPECT_EQ(owner->RefCount(), 1);
    try {
        child->CheckValid();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Объект не действителен");
    }
    child->Detach(); // nothing more
    EXPECT_EQ(owner->gone.size(), 1u);

    auto* other =
        new TChildIntf(ThingLib(), IID_IThing, ComPtr<IUnknown>(static_cast<TInterfacedObject*>(owner)));
    ComPtr<IDispatch> second(other);
    second.Reset(); // the last release tells the owner
    // The child was destroyed by the release above, so its pointer may be compared but no longer
    // used.
    EXPECT_EQ(owner->gone.back(), other);
    EXPECT_EQ(owner->RefCount(), 1);
    FreeRef(owner);
}

} // namespace
} // namespace korvo
