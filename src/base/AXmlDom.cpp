// The XML document model: node lists with their links, the kind rules,
// cloning, serialisation and the loader.
//
// Invariant of a linking list: every node in it has the list's owner as
// ParentNode and its neighbours in the list as siblings; a node that leaves
// the list (Delete, Clear, the owner's end) has no links.
#include "base/AXmlDom.h"

#include <algorithm>
#include <array>
#include <typeinfo>

#include "base/AXml.h"
#include "platform/Lists.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

using enum TXmlDNodeType;

constexpr const char* kTwoLists = "XML: Нельзя добавлять узел в два списка";
constexpr const char* kChildNotFound = "XML: Не найден подузел для удаления";
constexpr const char* kCloneTypeMismatch = "Ошибка клонирования элемента: элементы имеют разный тип.";
// The two %s are filled in this order by GetRequiredAttribute: the attribute name, then the
// element name.
constexpr const char* kAttributeMissing = "Не задан атрибут \"%s\" у элемента \"%s\".";
constexpr const char* kBadConstruct = "XML: неправильная конструкция в XML-документе";
constexpr const char* kNoRootElement = "XML: Не найден корневой элемент";
constexpr const char* kTagsDiffer = "XML: Имена открывающего и закрывающего тэгов не совпадают";
constexpr const char* kUnexpectedEnd = "Ошибка в XML-документе: неожидаемое завершение текста";
constexpr const char* kIntoOwnSubtree = "XML: Нельзя добавлять узел в его собственное поддерево";
constexpr const char* kTooDeep = "Ошибка в XML-документе: слишком глубокая вложенность элементов";

// The loader refuses deeper nesting: cloning, serialising and freeing a tree
// recurse once per level.
constexpr size_t kMaxLoadDepth = 1000;

// Indexed by the numeric code of TXmlDNodeType, so the order has to follow the enum: code 3 gives
// "cdatasection", code 7 gives "comment".
constexpr std::array<std::string_view, 12> kTypeNames{
    "element", "attribute", "text",     "cdatasection", "entityreference",  "entity",
    "processinginstruction", "comment", "document", "documenttype", "documentfragment", "notation"};

// Turns a kind into its mask bit, e.g. dnComment (7) into 0x80. The code has to stay below 32, the
// width of the mask.
constexpr uint32_t Bit(TXmlDNodeType type) {
    return 1u << static_cast<unsigned>(type);
}

// The kinds of children each kind of node accepts, by the parent's code; 0
// for none at all, kAnyChild for every code.
constexpr uint32_t kAnyChild = 0xFFFFFFFF;
// Clears bits 1, 5, 8, 9 and 11, which leaves 0xFFFFF4DD. The result differs from kAnyChild, so
// InsertChild still tests the child's bit against it.
constexpr uint32_t kElementChildren =
    kAnyChild & ~(Bit(dnAttribute) | Bit(dnEntity) | Bit(dnDocument) | Bit(dnDocumentType) | Bit(dnNotation));
// Indexed by the parent's code, in the same order as the enum; a new kind needs an entry here and
// in kTypeNames.
constexpr std::array<uint32_t, 12> kAcceptedChildren{
    kElementChildren, // element
    0,                // attribute
    0,                // text
    0,                // cdatasection
    kAnyChild,        // entityreference
    kAnyChild,        // entity
    0,                // processinginstruction
    0,                // comment
    Bit(dnElement) | Bit(dnProcessingInstruction) | Bit(dnComment) | Bit(dnDocumentType) |
        Bit(dnDocumentFragment), // document
    kAnyChild,                   // documenttype
    kElementChildren,            // documentfragment
    0,                           // notation
};

std::string QuotedValue(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Works byte by byte, which suits UTF-8: the five characters are ASCII, and the bytes of a
// multi-byte character are 0x80 or above. The text a<"b" becomes a&lt;&quot;b&quot;.
void AppendEncoded(std::string& out, std::string_view text) {
    for (const char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += ch;
        }
    }
}

// The counting of RefObjects.h for objects known to be counted, without its
// run-time class checks: loading takes and releases a reference per node.
void Hold(TRefObject* obj) {
    obj->AddRef();
}

void Drop(TRefObject* obj) {
    // The count is checked before Release, because the release may free obj.
    CheckRefCount(obj->RefCount(), obj);
    obj->Release();
}

// Hands a new node to its parent; the node dies with the failing insert.
void AppendNew(TXmlDNode& parent, TXmlDNode* node) {
    // A new node has count 0. The hold makes it 1 and the child list 2, and leaving this function
    // brings it back to 1. If AppendChild throws, the hold was the sole reference and frees the
    // node.
    const ComPtr<TXmlDNode> hold(node);
    parent.AppendChild(node);
}

// A text of blanks only that holds a line end.
bool IsIgnorableWhiteSpace(std::string_view text) {
    // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as negative
    // and take them for blanks.
    const auto blank = [](char ch) { return static_cast<uint8_t>(ch) <= ' '; };
    // An empty text passes all_of but has no line end, so it does not count as ignorable. Two
    // spaces are kept as well, while a line feed followed by two spaces is ignorable.
    return std::all_of(text.begin(), text.end(), blank) && text.find_first_of("\r\n") != std::string_view::npos;
}

// A node inside its own subtree would hold itself.
bool IsSelfOrAncestor(const TXmlDNode* node, const TXmlDNode* of) {
    // The walk starts at the node given as "of" itself, so a node counts as inside its own
    // subtree. A null start gives false. The cost grows with the depth of the tree.
    for (const TXmlDNode* ancestor = of; ancestor; ancestor = ancestor->ParentNode())
        if (ancestor == node) return true;
    return false;
}

// A null list stands for one that was not made yet and gives no clones. The vector holds the
// clones, so those already made are freed if a later one throws.
std::vector<ComPtr<TXmlDNode>> CloneItems(const TXmlDNodeList* list, bool deep) {
    std::vector<ComPtr<TXmlDNode>> clones;
    if (list)
        for (const TXmlDNode* node : *list)
            clones.push_back(node->CloneNode(deep));
    return clones;
}

// Goes straight to the list's Insert and so past the kind rules of InsertChild; the nodes are
// clones from a list of the same role. Afterwards the list has its own reference on each.
void AppendItems(TXmlDNodeList& list, const std::vector<ComPtr<TXmlDNode>>& nodes) {
    for (const ComPtr<TXmlDNode>& node : nodes)
        list.Insert(node.Get(), -1);
}

} // namespace

std::string_view XmlDNodeTypeName(TXmlDNodeType type) {
    const auto code = static_cast<size_t>(type);
    // A code past the table gives an empty name instead of reading beyond the array.
    return code < kTypeNames.size() ? kTypeNames[code] : std::string_view();
}

std::string EncodeXmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEncoded(out, text);
    return out;
}

// One pass is the same as replacing &apos; &quot; &gt; &lt; and last &amp; in
// turn: no replacement can form another entity.
std::string DecodeXmlEntities(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{
        {{"&apos;", '\''}, {"&quot;", '"'}, {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}}};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // Example: for "a&amp;lt;" the match at 1 writes "a&" and moves i to 6, behind the entity. The
    // rest "lt;" is then copied plainly, giving "a&lt;", which is not decoded a second time.
    for (size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', i)) {
        out.append(text, i, amp - i);
        i = amp + 1;
        // The '&' is written first and replaced below when an entity matches. With no match, as in
        // "&nbsp;", it stays, and the scan goes on right after it.
        out += '&';
        for (const auto& [entity, ch] : kEntities) {
            // substr stops at the end of the text, so a cut-off tail such as "&am" simply compares
            // unequal.
            if (text.substr(amp, entity.size()) == entity) {
                out.back() = ch;
                i = amp + entity.size();
                break;
            }
        }
    }
    out.append(text, i);
    return out;
}

// ---- TXmlDNodeList -------------------------------------------------------------

TXmlDNodeList::~TXmlDNodeList() {
    Clear();
}

TXmlDNode* TXmlDNodeList::GetItem(int index) const {
    // The check comes before the cast to size_t, which would turn a negative index into a huge
    // one.
    if (index < 0 || index >= GetLength()) RaiseListIndexError(index);
    return items_[static_cast<size_t>(index)];
}

// Compares pointers, not names or content.
int TXmlDNodeList::IndexOf(const TXmlDNode* node) const {
    const auto found = std::find(items_.begin(), items_.end(), node);
    return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

TXmlDNode* TXmlDNodeList::FindByName(std::string_view name, int& index) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->NodeName() == name) {
            index = static_cast<int>(i);
            return items_[i];
        }
    }
    index = -1;
    return nullptr;
}

TXmlDNode* TXmlDNodeList::GetNamedItem(std::string_view name) const {
    int index = 0;
    return FindByName(name, index);
}

int TXmlDNodeList::Insert(TXmlDNode* node, int index) {
    KORVO_ASSERT(node != nullptr);
    // A list that does not link skips both this test and the next, so it can refer to nodes that
    // sit in a tree.
    if (linking_ && node->parentNode_) throw Exception(kTwoLists);
    if (linking_ && IsSelfOrAncestor(node, owner_)) throw Exception(kIntoOwnSubtree);
    if (index == -1) index = GetLength();
    // An index equal to the length is valid and means the end. The checks are done before the
    // reference is taken, so a refused node keeps its count and links.
    if (index < 0 || index > GetLength()) RaiseListIndexError(index);
    const auto at = static_cast<size_t>(index);
    Hold(node);
    items_.insert(items_.begin() + index, node);
    if (linking_) {
        // The neighbours are read after the insertion: putting N at 1 into [A, B] gives [A, N, B],
        // so before is item 0 and after is item 2.
        TXmlDNode* const before = at > 0 ? items_[at - 1] : nullptr;
        TXmlDNode* const after = at + 1 < items_.size() ? items_[at + 1] : nullptr;
        node->parentNode_ = owner_;
        node->previousSibling_ = before;
        node->nextSibling_ = after;
        if (before) before->nextSibling_ = node;
        if (after) after->previousSibling_ = node;
    }
    return index;
}

void TXmlDNodeList::Delete(int index) {
    TXmlDNode* const node = GetItem(index);
    // The list may hold the last reference. The pin keeps the node alive past Drop, because its
    // sibling links are still needed to join the neighbours.
    const ComPtr<TXmlDNode> pin(node);
    items_.erase(items_.begin() + index);
    Drop(node);
    if (linking_) {
        if (node->previousSibling_) node->previousSibling_->nextSibling_ = node->nextSibling_;
        if (node->nextSibling_) node->nextSibling_->previousSibling_ = node->previousSibling_;
        node->parentNode_ = node->previousSibling_ = node->nextSibling_ = nullptr;
    }
}

void TXmlDNodeList::Clear() {
    std::vector<TXmlDNode*> items;
    // The items are moved out first, so this list is already empty while its nodes are being
    // released.
    items.swap(items_);
    for (TXmlDNode* node : items) {
        // The links are reset before Drop, since the node may be gone after it.
        if (linking_) node->parentNode_ = node->previousSibling_ = node->nextSibling_ = nullptr;
        Drop(node);
    }
}

void TXmlDNodeList::OwnerGone() {
    // Clear comes before the owner is forgotten. A list that outlives its node through another
    // reference then has neither nodes nor a pointer to the dead owner.
    Clear();
    owner_ = nullptr;
}

// ---- TXmlDNode ------------------------------------------------------------------

TXmlDNode::TXmlDNode(TXmlDNodeType type, std::string_view name) : nodeType_(type) {
    SetNodeName(name);
}

TXmlDNode::~TXmlDNode() {
    ReleaseOwnedList(childNodes_);
    ReleaseOwnedList(attributes_);
}

void TXmlDNode::ReleaseOwnedList(TXmlDNodeList* list) {
    // A list that was never used was never made, so null is an ordinary case here.
    if (!list) return;
    list->OwnerGone();
    Drop(list);
}

void TXmlDNode::SetNodeName(std::string_view name) {
    nodeName_ = name;
    // For "xsl:if" the colon is at 3 and prefixLength_ becomes 4: Prefix takes the first 3
    // characters, "xsl", and LocalName starts at 4, "if". Without a colon it is 0, and LocalName
    // is the whole name.
    const size_t colon = nodeName_.find(':');
    prefixLength_ = colon == std::string::npos ? 0 : static_cast<uint32_t>(colon + 1);
}

std::string_view TXmlDNode::Prefix() const noexcept {
    // The view points into nodeName_, so it is valid only until the name changes or the node dies.
    return prefixLength_ ? std::string_view(nodeName_).substr(0, prefixLength_ - 1) : std::string_view();
}

std::string_view TXmlDNode::LocalName() const noexcept {
    return std::string_view(nodeName_).substr(prefixLength_);
}

TXmlDNodeList* TXmlDNode::ChildNodes() const {
    // The first call allocates the list even on a const node. Code that merely looks for children
    // tests HasChildNodes or childNodes_ instead, which spares leaf nodes an empty list.
    if (!childNodes_) {
        childNodes_ = new TXmlDNodeList(const_cast<TXmlDNode*>(this), true);
        Hold(childNodes_);
    }
    return childNodes_;
}

TXmlDNamedNodeMap* TXmlDNode::Attributes() const {
    if (!attributes_) {
        attributes_ = new TXmlDNamedNodeMap(const_cast<TXmlDNode*>(this), true);
        Hold(attributes_);
    }
    return attributes_;
}

TXmlDNode* TXmlDNode::GetFirstChild() const noexcept {
    return HasChildNodes() ? childNodes_->items_.front() : nullptr;
}

TXmlDNode* TXmlDNode::GetLastChild() const noexcept {
    return HasChildNodes() ? childNodes_->items_.back() : nullptr;
}

bool TXmlDNode::HasChildNodes() const noexcept {
    return childNodes_ && !childNodes_->items_.empty();
}

std::string TXmlDNode::GetXml() const {
    std::string out;
    AppendXml(out);
    return out;
}

int TXmlDNode::InsertChild(TXmlDNode* node, int index) {
    KORVO_ASSERT(node != nullptr);
    // Zero and a failed bit test are told apart only to give two different messages. A text put
    // into a document, for example, has bit 4, which is not in the document's mask 0x6C1, so the
    // second message is raised.
    const uint32_t accepted = kAcceptedChildren[static_cast<size_t>(nodeType_)];
    if (accepted == 0)
        throw Exception("XML: узел " + QuotedValue(GetNodeTypeName()) + " не может содержать подузлы");
    const auto childCode = static_cast<unsigned>(node->NodeType());
    // The range test on childCode stands before the shift, which would be undefined for a code of
    // 32 or more.
    if (accepted != kAnyChild && (childCode >= kTypeNames.size() || !(accepted & (1u << childCode))))
        throw Exception("XML: узел " + QuotedValue(GetNodeTypeName()) + " не может содержать подузел " +
                        QuotedValue(node->GetNodeTypeName()));
    if (IsSelfOrAncestor(node, this)) throw Exception(kIntoOwnSubtree);
    // The index is checked before the node leaves its parent, so a failing
    // insert changes nothing. A child moved within this node counts once:
    // appending it moves it to the end.
    const bool moving = node->parentNode_ == this && childNodes_ && childNodes_->IndexOf(node) >= 0;
    // Example: appending A in [A, B, C] gives count 2 and index 2; removal leaves [B, C], and the
    // insert makes [B, C, A]. An explicit index likewise refers to the list without the moved
    // node.
    const int count = (childNodes_ ? childNodes_->GetLength() : 0) - (moving ? 1 : 0);
    if (index == -1) index = count;
    if (index < 0 || index > count) RaiseListIndexError(index);
    // The old parent may hold the last reference, so without the pin RemoveChild could free the
    // node before it is inserted.
    const ComPtr<TXmlDNode> pin(node);
    // Also clears the node's parent link, without which the list's Insert would refuse it.
    // RemoveChild looks among children only, so a node from an attribute map raises here.
    if (node->parentNode_) node->parentNode_->RemoveChild(node);
    return ChildNodes()->Insert(node, index);
}

int TXmlDNode::RemoveChild(TXmlDNode* node) {
    const int index = childNodes_ ? childNodes_->IndexOf(node) : -1;
    if (index < 0) throw Exception(kChildNotFound);
    childNodes_->Delete(index);
    return index;
}

TXmlDNode* TXmlDNode::FindChild(std::string_view name) const {
    return childNodes_ ? childNodes_->GetNamedItem(name) : nullptr;
}

ComPtr<TXmlDNodeList> TXmlDNode::GetChildrenByName(std::string_view name) const {
    // The result is a snapshot: it holds its own references and leaves the nodes' links alone, so
    // later changes to the tree do not alter it. With no match it is empty, not null.
    ComPtr<TXmlDNodeList> list(new TXmlDNodeList(const_cast<TXmlDNode*>(this), false));
    if (childNodes_)
        for (TXmlDNode* child : *childNodes_)
            if (child->NodeName() == name) list->Insert(child, -1);
    return list;
}

void TXmlDNode::ClearChildren() {
    if (childNodes_) childNodes_->Clear();
}

void TXmlDNode::ClearAttributes() {
    if (attributes_) attributes_->Clear();
}

ComPtr<TXmlDNode> TXmlDNode::CloneNode(bool deep) const {
    // NewInstance supplies the right class with an empty name, and AssignFrom fills it in. The
    // clone has no parent.
    ComPtr<TXmlDNode> clone(NewInstance());
    clone->AssignFrom(*this, deep);
    return clone;
}

// Everything is copied from the source before this node lets its own
// attributes and children go, which may free the source.
void TXmlDNode::AssignFrom(const TXmlDNode& source, bool deep) {
    // An exact match is needed because the AssignFields overrides cast the source without a check.
    // A CDATA section is refused as source for a text although its class derives from TXmlDText.
    if (typeid(source) != typeid(*this)) throw Exception(kCloneTypeMismatch);
    if (&source == this) return;
    // The clones are made before this node is changed, so an exception while cloning leaves it as
    // it was. A shallow copy still brings the attributes.
    const std::vector<ComPtr<TXmlDNode>> attributes = CloneItems(source.attributes_, deep);
    const std::vector<ComPtr<TXmlDNode>> children =
        deep ? CloneItems(source.childNodes_, true) : std::vector<ComPtr<TXmlDNode>>();
    nodeType_ = source.nodeType_;
    nodeName_ = source.nodeName_;
    prefixLength_ = source.prefixLength_;
    // This is the last use of source, and it has to stay ahead of the two clears: source may be a
    // descendant of this node. The node's own parent and sibling links are not touched, so it
    // keeps its place in its tree.
    AssignFields(source, deep);
    ClearAttributes();
    ClearChildren();
    // Empty vectors are skipped so that no list is allocated for nothing.
    if (!attributes.empty()) AppendItems(*Attributes(), attributes);
    if (!children.empty()) AppendItems(*ChildNodes(), children);
}

void TXmlDNode::AppendChildTexts(std::string& out) const {
    if (!childNodes_) return;
    // Collects in document order and descends into elements: <a>x<b>y</b><!--z-->w</a> gives
    // "xyw". Comments and processing instructions add nothing.
    for (const TXmlDNode* child : *childNodes_) {
        switch (child->NodeType()) {
        case dnElement: child->AppendChildTexts(out); break;
        case dnText:
        case dnCDataSection: out += static_cast<const TXmlDCharacterData*>(child)->Data(); break;
        default: break;
        }
    }
}

std::string TXmlDNode::ChildTexts() const {
    std::string out;
    AppendChildTexts(out);
    return out;
}

void TXmlDNode::AppendChildrenXml(std::string& out) const {
    if (childNodes_)
        for (const TXmlDNode* child : *childNodes_)
            child->AppendXml(out);
}

void TXmlDNode::RaiseCannotSetValue() const {
    throw Exception("XML: Нельзя изменять значение узла " + QuotedValue(GetNodeTypeName()));
}

void TXmlDNode::RaiseCannotSetText() const {
    throw Exception("XML: Нельзя изменять текст узла " + QuotedValue(GetNodeTypeName()));
}

// ---- TXmlDDocument -----------------------------------------------------------------

TXmlDDocument::TXmlDDocument() : TXmlDNode(dnDocument, "#document") {}

TXmlDElement* TXmlDDocument::GetDocumentElement() const {
    if (!HasChildNodes()) return nullptr;
    // The first element wins; comments, processing instructions or a document type before it are
    // passed over.
    for (TXmlDNode* child : *ChildNodes())
        if (child->NodeType() == dnElement) return static_cast<TXmlDElement*>(child);
    return nullptr;
}

void TXmlDDocument::AssignFields(const TXmlDNode& source, bool) {
    preserveWhiteSpace_ = static_cast<const TXmlDDocument&>(source).preserveWhiteSpace_;
}

// The elements being read are kept on a stack rather than by recursion.
void TXmlDDocument::LoadFromStream(TStream& stream, uint32_t codePage) {
    using enum TXmlReaderNodeKind;
    // The old content goes before the stream is opened, so it is lost even when the load fails at
    // once.
    ClearChildren();
    ClearAttributes();
    TXmlReader reader;
    reader.Open(stream, codePage);
    // The innermost open element is at the back. The raw pointers stay valid because an element is
    // pushed only after its parent has taken a reference.
    std::vector<TXmlDElement*> open; // held by the tree
    for (;;) {
        const TXmlReaderNodeKind kind = reader.Read();
        if (kind == xrNone) {
            // A truncated document never loads as a partial tree.
            if (!open.empty()) throw Exception(kUnexpectedEnd);
            break;
        }
        TXmlDNode& parent = open.empty() ? static_cast<TXmlDNode&>(*this) : *open.back();
        switch (kind) {
        case xrProcessingInstruction:
            // The continue statements in this switch go on to the next Read and skip the part for
            // content inside elements.
            AppendNew(parent, new TXmlDProcessingInstruction(reader.Name(), reader.Value()));
            continue;
        // Inside an element this raises, as the child rules of elements exclude a document type.
        case xrDocType: AppendNew(parent, new TXmlDDocumentType(reader.Name())); continue;
        case xrComment: AppendNew(parent, new TXmlDComment(reader.Value())); continue;
        case xrElementStart: {
            // Elements nested 1000 deep are accepted; the 1001st level raises before its node is
            // made.
            if (open.size() >= kMaxLoadDepth) throw Exception(kTooDeep);
            auto* const element = new TXmlDElement(reader.Name());
            AppendNew(parent, element);
            open.push_back(element);
            continue;
        }
        default: break;
        }
        // The remaining kinds belong inside an element.
        if (open.empty()) throw Exception(kBadConstruct);
        switch (kind) {
        // CDATA is stored as read, without decoding entities, unlike the attribute values and
        // texts below.
        case xrCData: AppendNew(parent, new TXmlDCDATASection(reader.Value())); break;
        // A repeated attribute name overwrites the earlier value, because SetAttribute updates an
        // existing node.
        case xrAttribute: open.back()->SetAttribute(reader.Name(), DecodeXmlEntities(reader.Value())); break;
        case xrText:
            if (preserveWhiteSpace_ || !IsIgnorableWhiteSpace(reader.Value()))
                AppendNew(parent, new TXmlDText(DecodeXmlEntities(reader.Value())));
            break;
        case xrElementEnd:
            // The whole name is compared, prefix and letter case included.
            if (reader.Name() != open.back()->TagName()) throw Exception(kTagsDiffer);
            open.pop_back();
            break;
        default: throw Exception(kBadConstruct);
        }
    }
    // Reached when every element is closed, so this catches a document without elements, such as
    // one holding only comments.
    if (!GetDocumentElement()) throw Exception(kNoRootElement);
}

void TXmlDDocument::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    // Uses the default code page, CP_1251; UTF-8 input needs LoadFromStream with CP_UTF8.
    LoadFromStream(file);
}

// ---- TXmlDDocumentType ---------------------------------------------------------------

TXmlDDocumentType::TXmlDDocumentType(std::string_view name) : TXmlDNode(dnDocumentType, name) {
    // Both maps are made at once, unlike the child list and attributes, so Entities and Notations
    // do not return null.
    entities_ = new TXmlDNamedNodeMap(this, true);
    Hold(entities_);
    notations_ = new TXmlDNamedNodeMap(this, true);
    Hold(notations_);
}

TXmlDDocumentType::~TXmlDDocumentType() {
    ReleaseOwnedList(entities_);
    ReleaseOwnedList(notations_);
}

void TXmlDDocumentType::AssignFields(const TXmlDNode& source, bool deep) {
    const auto& from = static_cast<const TXmlDDocumentType&>(source);
    // Cloned before the maps are cleared, for the same reason as in AssignFrom. A shallow copy
    // leaves both maps empty.
    const std::vector<ComPtr<TXmlDNode>> entities = deep ? CloneItems(from.entities_, true) : decltype(entities)();
    const std::vector<ComPtr<TXmlDNode>> notations = deep ? CloneItems(from.notations_, true) : decltype(notations)();
    entities_->Clear();
    notations_->Clear();
    AppendItems(*entities_, entities);
    AppendItems(*notations_, notations);
}

void TXmlDDocumentType::AppendXml(std::string& out) const {
    out += "<!DOCTYPE ";
    out += Name();
    // The brackets are written even without children: <!DOCTYPE note []>.
    out += " [";
    AppendChildrenXml(out);
    out += "]>";
}

// ---- TXmlDElement ----------------------------------------------------------------------

TXmlDElement::TXmlDElement(std::string_view tagName) : TXmlDNode(dnElement, tagName) {}

void TXmlDElement::SetAttribute(std::string_view name, std::string_view value) {
    // An existing attribute keeps its position in the map. The value is stored as plain text;
    // encoding happens in AppendXml.
    if (TXmlDAttribute* const found = GetAttributeNode(name)) {
        found->SetValue(value);
        return;
    }
    const ComPtr<TXmlDAttribute> attribute(new TXmlDAttribute(name));
    attribute->SetValue(value);
    // Inserts into the map directly, since InsertChild manages children and elements refuse
    // attributes there.
    Attributes()->Insert(attribute.Get(), -1);
}

TXmlDAttribute* TXmlDElement::GetAttributeNode(std::string_view name) const {
    // Keeps a mere lookup from creating the attribute map.
    if (!HasAttributes()) return nullptr;
    // The map's Insert does not check kinds, so a node of another class under this name gives
    // null.
    return dynamic_cast<TXmlDAttribute*>(Attributes()->GetNamedItem(name));
}

std::string TXmlDElement::GetAttributeDef(std::string_view name, std::string_view defaultValue) const {
    const TXmlDAttribute* const found = GetAttributeNode(name);
    // The default serves only for a missing attribute; one that is present but empty returns the
    // empty string.
    return std::string(found ? std::string_view(found->Value()) : defaultValue);
}

std::string TXmlDElement::GetRequiredAttribute(std::string_view name) const {
    const TXmlDAttribute* const found = GetAttributeNode(name);
    if (!found) throw Exception(Format(kAttributeMissing, {std::string(name), NodeName()}));
    return found->Value();
}

void TXmlDElement::SetText(std::string_view text) {
    ClearChildren();
    AppendNew(*this, new TXmlDText(text));
}

TXmlDElement* AppendNewElement(TXmlDNode& parent, std::string_view name) {
    auto* const element = new TXmlDElement(name);
    // After this the parent's reference keeps the element alive, so the returned pointer needs no
    // hold while it stays in the tree. A parent that refuses elements raises, and the element is
    // freed.
    AppendNew(parent, element);
    return element;
}

void TXmlDElement::AppendXml(std::string& out) const {
    out += '<';
    out += TagName();
    if (HasAttributes()) {
        for (const TXmlDNode* attribute : *Attributes()) {
            out += ' ';
            // AppendXml is protected and cannot be called here through a TXmlDNode pointer; the
            // static helper of the base class makes the call.
            AppendNodeXml(*attribute, out);
        }
    }
    // The test is for child nodes, not for text: after SetText with an empty text there is one
    // child, and the output is <a></a> rather than <a/>.
    if (!HasChildNodes()) {
        out += "/>";
        return;
    }
    out += '>';
    AppendChildrenXml(out);
    out += "</";
    out += TagName();
    out += '>';
}

// ---- Value nodes: attributes, character data, processing instructions ------------------

void TXmlDValueNode::AssignFields(const TXmlDNode& source, bool) {
    value_ = static_cast<const TXmlDValueNode&>(source).value_;
}

void TXmlDAttribute::AppendXml(std::string& out) const {
    out += Name();
    out += "=\"";
    // Encoding the quotes keeps a value containing '"' from ending the attribute early.
    AppendEncoded(out, Value());
    out += '"';
}

TXmlDCharacterData::TXmlDCharacterData(TXmlDNodeType type, std::string_view data)
    : TXmlDValueNode(type, type == dnComment ? "#comment" : type == dnText ? "#text" : "#cdata-section", data) {}

void TXmlDComment::AppendXml(std::string& out) const {
    out += "<!--";
    out += Data();
    out += "-->";
}

void TXmlDText::AppendXml(std::string& out) const {
    // Mirrors the decoding in LoadFromStream, so a text such as a<b is read back unchanged.
    AppendEncoded(out, Data());
}

// "]]>" inside the data ends one section after "]]" and opens the next
// before ">".
void TXmlDCDATASection::AppendXml(std::string& out) const {
    const std::string_view data = Data();
    out += "<![CDATA[";
    size_t i = 0;
    for (size_t found = data.find("]]>"); found != std::string_view::npos; found = data.find("]]>", i)) {
        // Example: in "a]]>b" the match is at 1, so "a]]" goes into the first section and ">b"
        // into the next, giving <![CDATA[a]]]]><![CDATA[>b]]>.
        out.append(data, i, found + 2 - i);
        out += "]]><![CDATA[";
        // Continues at the '>', which cannot begin another "]]>", so the same match is not found
        // twice.
        i = found + 2;
    }
    out.append(data, i);
    out += "]]>";
}

void TXmlDProcessingInstruction::AppendXml(std::string& out) const {
    out += "<?";
    out += Target();
    // The space is written even when the data is empty.
    out += ' ';
    out += Data();
    out += "?>";
}

} // namespace korvo
