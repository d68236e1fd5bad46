// The automation objects of master contours and parts, and this file's
// share of the type library: IKorvoContour, IKorvoContourPart and the
// enumerations of relations, combine operations and touch results.
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "render/MasterContours.h"

namespace korvo {

using Geomet::TDPoint;

namespace {

// {15C711D0-7C13-4D54-889A-43773443DD7E}
constexpr TGUID GUID_TKorvoContourRelation{
    0x15C711D0, 0x7C13, 0x4D54, {0x88, 0x9A, 0x43, 0x77, 0x34, 0x43, 0xDD, 0x7E}};
// {F10296C4-46F4-405D-9522-1AC9543A854A}
constexpr TGUID GUID_TKorvoContourCombineOperation{
    0xF10296C4, 0x46F4, 0x405D, {0x95, 0x22, 0x1A, 0xC9, 0x54, 0x3A, 0x85, 0x4A}};
// {B4F813D5-407A-438B-B978-9571F3724422}
constexpr TGUID GUID_TKorvoTouchInfo{
    0xB4F813D5, 0x407A, 0x438B, {0xB9, 0x78, 0x95, 0x71, 0xF3, 0x72, 0x44, 0x22}};

// Taking ComPtr<IDispatch> makes the compiler convert the typed pointers of GetPartIntf and
// GetContourIntf first, so the Variant is built from an IDispatch whichever object is returned.
Variant DispatchVariant(const ComPtr<IDispatch>& disp) {
    return Variant(disp);
}

// MasterContourOf turns the script's object into its master contour and raises for nil or a
// foreign object, so the handlers need no check of their own. The result is a plain reference
// without a count: use it only within the call, while the argument still holds the object.
TMasterContour& ContourArg(TDispatchCall& call, size_t index) {
    return MasterContourOf(call.Arg(index).AsDispatch().Get());
}

// Reads x at first and y at first + 1. Both DistanceFromPoint entries pass 0, so aX and aY must
// stay the first two parameters there.
TDPoint PointArgs(TDispatchCall& call, size_t first) {
    return {call.Arg(first).AsDouble(), call.Arg(first + 1).AsDouble()};
}

// The four outputs of the bounds forms: doubles when found; the VARIANT
// form empties them first.
void PutBounds(TKorvoContour& self, TDispatchCall& call, bool variantForm) {
    if (variantForm)
        for (size_t i = 0; i < 4; ++i)
            call.Arg(i).Clear();
    Geomet::TDRect rect;
    // GetBounds leaves rect untouched when the contour has no vertex, so the outputs are written
    // only after a true result. On false the double form writes none of the four arguments, and
    // the VARIANT form leaves them empty.
    const bool found = self.MasterContour().GetBounds(rect);
    if (found) {
        call.Arg(0) = rect.X1;
        call.Arg(1) = rect.Y1;
        call.Arg(2) = rect.X2;
        call.Arg(3) = rect.Y2;
    }
    call.Result = found;
}

// Serves GetVertex and sGetVertex. Argument 0 is the index and is an input, so clearing starts at
// 1; it must be done before the results are stored, or it would wipe them.
void PutVertex(TKorvoContourPart& self, TDispatchCall& call, bool variantForm) {
    if (variantForm)
        for (size_t i = 1; i < 4; ++i)
            call.Arg(i).Clear();
    const Geometry::TDVertex& v = self.MasterPart().Part().GetVertex(call.Arg(0).AsInteger());
    call.Arg(1) = v.X;
    call.Arg(2) = v.Y;
    call.Arg(3) = v.Convexity;
}

// Reads the layout that VertexParams declares: index at 0, then X, Y and convexity at 1 to 3. The
// index is left to the caller, because SetVertex and InsertVertex pass it on separately.
Geometry::TDVertex VertexArgs(TDispatchCall& call) {
    return {call.Arg(1).AsDouble(), call.Arg(2).AsDouble(), call.Arg(3).AsDouble()};
}

// The order is tied to PutBounds, which stores X1, Y1, X2 and Y2 by position 0 to 3. Only the type
// differs between GetBounds (varDouble) and sGetBounds (varVariant).
std::vector<TParamDesc> BoundsOutParams(TVarType type) {
    return {OutParam("aX1", type), OutParam("aY1", type), OutParam("aX2", type), OutParam("aY2", type)};
}

// The index is an integer input in all forms; out and type affect just the three values after it.
// PutVertex and VertexArgs address these by position, so a reordering here must be repeated in
// both.
std::vector<TParamDesc> VertexParams(TVarType type, bool out, const char* convexity) {
    auto param = [&](const char* name) { return out ? OutParam(name, type) : InParam(name, type); };
    return {InParam("anIndex", varInteger), param("aX"), param("aY"), param(convexity)};
}

// Binds each member's name and dispatch id to a handler that receives the automation object and
// the call. Handlers keep no state: they fetch the master contour through self and leave
// notification to its methods, which run their own change. Scripts may have bound to the ids, so
// keep the existing numbers when adding members.
std::shared_ptr<const TInterfaceDesc> ContourTable() {
    using Self = TKorvoContour;
    TInterfaceTable<Self, IKorvoContour> table("IKorvoContour", IID_IKorvoContour);
    table
        .Get("Count", 1, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterContour().PartCount(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) {
                 // Item has dispatch id 0, which Automation treats as the default member, so a
                 // script can write contour(2) for contour.Item(2). The part's automation object
                 // is made at this point if it does not exist yet.
                 call.Result =
                     DispatchVariant(self.MasterContour().Part(call.Arg(0).AsInteger())->GetPartIntf());
             },
             {InParam("anIndex", varInteger)})
        .Get(
            "_NewEnum", DISPID_NEWENUM, varUnknown,
            [](Self& self, TDispatchCall& call) {
                // The callbacks capture this plain pointer, which counts no reference. That is why
                // the enumerator also receives owner, a counted reference to the automation
                // object. Count and items are read from the contour when a callback runs, not from
                // a snapshot taken here.
                TMasterContour* const master = &self.MasterContour();
                const ComPtr<IUnknown> owner(static_cast<IKorvoContour*>(&self));
                const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
                    owner, [master] { return master->PartCount(); },
                    [master](int32_t index) { return DispatchVariant(master->Part(index)->GetPartIntf()); }));
                // Automation expects _NewEnum to return an IUnknown, which the caller then asks
                // for IEnumVARIANT; hence the conversion before the Variant is made.
                call.Result = Variant(ComPtr<IUnknown>(enumerator));
            })
        .Method("Insert", 4, {OptionalParam("anIndex", varInteger, Variant(int32_t(-1)))}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // Without an argument the index is the declared default -1, so Insert()
                    // appends and Insert(0) puts the new empty part first.
                    TMasterContourPart* const part = self.MasterContour().InsertPart(call.Arg(0).AsInteger());
                    call.Result = DispatchVariant(part->GetPartIntf());
                })
        .Method("Clear", 5, {}, varEmpty, [](Self& self, TDispatchCall&) { self.MasterContour().Clear(); })
        .Method("TestRelation", 3, {InParam("aContour", varDispatch)}, varInteger,
                [](Self& self, TDispatchCall& call) {
                    // The result is a sum of bits, not one of several values: 9, for example, is
                    // zecrIntersected (1) plus zecrTouched (8). Scripts have to test single bits.
                    call.Result = self.MasterContour().TestRelation(ContourArg(call, 0));
                })
        .Method("Combine", 6, {InParam("anOperation", varInteger), InParam("aContour", varDispatch)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // The operation is passed on unchecked, so a value outside 0 to 3, such as 4,
                    // leaves the contour without parts. ContourArg runs before Combine is entered,
                    // so a wrong contour argument raises while the geometry is still unchanged.
                    self.MasterContour().Combine(call.Arg(0).AsInteger(), ContourArg(call, 1));
                })
        .Method(
            "AddPartsFrom", 2, {InParam("aSource", varDispatch)}, varEmpty,
            [](Self& self, TDispatchCall& call) { self.MasterContour().AddPartsFrom(ContourArg(call, 0)); })
        .Method("GetBounds", 7, BoundsOutParams(varDouble), varBoolean,
                [](Self& self, TDispatchCall& call) { PutBounds(self, call, false); })
        .Get("Square", 8, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterContour().GetArea(); })
        .Get("Perimeter", 9, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterContour().GetLength(); })
        .Method("DistanceFromPoint", 10, {InParam("aX", varDouble), InParam("aY", varDouble)}, varDouble,
                [](Self& self, TDispatchCall& call) {
                    // A contour without parts also answers 0, the same as a point lying on the
                    // contour; Count tells the two cases apart.
                    call.Result = self.MasterContour().DistanceFromPoint(PointArgs(call, 0));
                })
        .Method("sGetBounds", 11, BoundsOutParams(varVariant), varBoolean,
                [](Self& self, TDispatchCall& call) { PutBounds(self, call, true); })
        .Method("BuildBufferZone", 12, {InParam("aRadius", varDouble)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    // zone holds the new contour, which has no master of its own, until its
                    // automation object has been made and stored in the result. A radius within
                    // the tolerance, such as 1e-9 against 1e-8, still returns an object, with
                    // Count 0.
                    const ComPtr<TMasterContour> zone =
                        self.MasterContour().BuildBufferZone(call.Arg(0).AsDouble());
                    call.Result = DispatchVariant(zone->GetContourIntf());
                });
    return table.Desc();
}

// Reading members go straight to the TContourPart, while changing members go through the master
// part, whose methods run inside a change. A new member that alters the part must take the second
// way, or the masters would not hear of it.
std::shared_ptr<const TInterfaceDesc> ContourPartTable() {
    using Self = TKorvoContourPart;
    TInterfaceTable<Self, IKorvoContourPart> table("IKorvoContourPart", IID_IKorvoContourPart);
    table
        .Get("VertexCount", 1, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterPart().Part().GetVertexCount(); })
        .Method("GetVertex", 2, VertexParams(varDouble, true, "aConvexity"), varEmpty,
                [](Self& self, TDispatchCall& call) { PutVertex(self, call, false); })
        .Method("SetVertex", 3, VertexParams(varDouble, false, "aConvexity"), varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.MasterPart().SetVertex(call.Arg(0).AsInteger(), VertexArgs(call));
                })
        .Method("InsertVertex", 4, VertexParams(varDouble, false, "aConvexity"), varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // Unlike Insert of the contour, the index has no default here: a script must
                    // pass -1 itself to append a vertex.
                    self.MasterPart().InsertVertex(call.Arg(0).AsInteger(), VertexArgs(call));
                })
        .Get("Closed", 5, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterPart().Part().Closed(); })
        .Put("Closed", 5, varBoolean,
             [](Self& self, TDispatchCall& call) { self.MasterPart().SetClosed(call.Arg(0).AsBoolean()); })
        .Method(
            "DeleteVertex", 6, {InParam("anIndex", varInteger)}, varEmpty,
            [](Self& self, TDispatchCall& call) { self.MasterPart().DeleteVertex(call.Arg(0).AsInteger()); })
        .Method("Clear", 7, {}, varEmpty, [](Self& self, TDispatchCall&) { self.MasterPart().Clear(); })
        .Method("Delete", 8, {}, varEmpty, [](Self& self, TDispatchCall&) { self.MasterPart().Delete(); })
        .Get("IsHole", 9, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterPart().IsHole(); })
        .Get("Square", 10, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterPart().Part().GetArea(); })
        .Get("Perimeter", 11, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.MasterPart().Part().GetLength(); })
        .Method("sGetVertex", 12, VertexParams(varVariant, true, "AC"), varEmpty,
                [](Self& self, TDispatchCall& call) { PutVertex(self, call, true); })
        .Method("DistanceFromPoint", 13, {InParam("aX", varDouble), InParam("aY", varDouble)}, varDouble,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.MasterPart().DistanceFromPoint(PointArgs(call, 0));
                });
    return table.Desc();
}

// Interfaces come first and enumerations second. The enumeration values are the constants the code
// itself uses, so what scripts see cannot drift from what TestRelation, Combine and TouchTest work
// with.
TApplicationTypes ContourTypes() {
    return {
        {ContourTable(), ContourPartTable()},
        {MakeEnumDesc("TKorvoContourRelation", GUID_TKorvoContourRelation,
                      {{"zecrIntersected", zecrIntersected},
                       {"zecrContained", zecrContained},
                       {"zecrContains", zecrContains},
                       {"zecrTouched", zecrTouched}}),
         MakeEnumDesc("TKorvoContourCombineOperation", GUID_TKorvoContourCombineOperation,
                      {{"zeccOr", zeccOr}, {"zeccSub", zeccSub}, {"zeccAnd", zeccAnd}, {"zeccXor", zeccXor}}),
         MakeEnumDesc("TKorvoTouchInfo", GUID_TKorvoTouchInfo,
                      {{"zetiNone", zetiNone},
                       {"zetiVertex", zetiVertex},
                       {"zetiEdge", zetiEdge},
                       {"zetiInside", zetiInside}})}};
}

// Filled from the program's library once this unit's types are in it: they
// are added here too, for objects made before (or without) the start-up.
template <const IID& iid> const TAutoIntfRefObjectInfo& ContourDispatchInfo() {
    RegisterContourTypes();
    return ApplicationDispatchInfo<iid>();
}

} // namespace

void RegisterContourTypes() {
    // The builder is handed over as a function and not called here. This line runs again whenever
    // an automation object is constructed, since both constructors go through ContourDispatchInfo.
    AddApplicationTypes(ContourTypes);
}

// ---- Automation objects made by the masters

ComPtr<IKorvoContour> TMasterContour::GetContourIntf() {
    // The downcast holds because the object made for a TMasterContour is a TKorvoContour. Nothing
    // is stored here: a later call finds the object through Intf() while it lives, and makes a new
    // one after that.
    if (Intf()) return ComPtr<IKorvoContour>(static_cast<TKorvoContour*>(Intf()));
    return ComPtr<IKorvoContour>(new TKorvoContour(this));
}

// Works like GetContourIntf, with TKorvoContourPart as the class behind Intf(). Membership in a
// contour plays no role, so a part that has left its contour still answers.
ComPtr<IKorvoContourPart> TMasterContourPart::GetPartIntf() {
    if (Intf()) return ComPtr<IKorvoContourPart>(static_cast<TKorvoContourPart*>(Intf()));
    return ComPtr<IKorvoContourPart>(new TKorvoContourPart(this));
}

// ---- TKorvoContour

TKorvoContour::TKorvoContour(TMasterContour* master)
    : TMasterIntf(master, ContourDispatchInfo<IID_IKorvoContour>()) {}

// A plain object pointer means something only in its own address space, so a caller from another
// process gets nil.
TObject* TKorvoContour::GetImplObject(uint32_t processId) {
    return processId == CurrentProcessId() ? Master() : nullptr;
}

// Each cast picks the base subobject that belongs to the requested id. The bases lie at different
// addresses, and void** drops the type, so storing plain this would give the caller the wrong
// method table.
bool TKorvoContour::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IKorvoContour) {
        *object = static_cast<IKorvoContour*>(this);
        return true;
    }
    if (iid == IID_IImplObjectAccess) {
        *object = static_cast<IImplObjectAccess*>(this);
        return true;
    }
    return TMasterIntf::GetInterface(iid, object);
}

// ---- TKorvoContourPart

TKorvoContourPart::TKorvoContourPart(TMasterContourPart* master)
    : TMasterIntf(master, ContourDispatchInfo<IID_IKorvoContourPart>()) {}

// Adds only the part interface. Unlike TKorvoContour, it offers no IImplObjectAccess of its own.
bool TKorvoContourPart::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IKorvoContourPart) {
        *object = static_cast<IKorvoContourPart*>(this);
        return true;
    }
    return TMasterIntf::GetInterface(iid, object);
}

} // namespace korvo
