// The XML document model: a tree of counted nodes (document, document type,
// elements with their attributes, texts, CDATA sections, comments and
// processing instructions) with child lists that keep parent and sibling
// links, name lookup, text and value access, cloning, serialisation to XML
// text, and a loader built on TXmlReader.
//
// Ownership: a node holds references on its two lists, a list on each of its
// nodes, so a tree lives as long as somebody holds its root. Nodes are born
// with count 0; hold them in a ComPtr (or hand them to a list) at once:
//   ComPtr<TXmlDDocument> doc(new TXmlDDocument);
//   doc->LoadFromFile(path);
//   for (TXmlDNode* child : *doc->GetDocumentElement()->ChildNodes()) ...
// ParentNode, PreviousSibling and NextSibling are weak links kept by the
// linking lists (a node's ChildNodes and Attributes; an attribute's parent is
// its element); a node taken out of a list has none.
//
// Names compare exactly. Texts are UTF-8. Serialisation adds no line ends,
// indentation or declaration; errors raise Exception with the "XML: ..."
// texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "platform/CodePages.h"
#include "platform/ComBase.h"

namespace korvo {

class TStream;
class TXmlDNode;
class TXmlDElement;
class TXmlDAttribute;

enum class TXmlDNodeType : uint8_t {
    dnElement = 0,
    dnAttribute = 1,
    dnText = 2,
    dnCDataSection = 3,
    dnEntityReference = 4, // kinds 4, 5, 10 and 11 only name kinds in rules and messages
    dnEntity = 5,
    dnProcessingInstruction = 6,
    dnComment = 7,
    dnDocument = 8,
    dnDocumentType = 9,
    dnDocumentFragment = 10,
    dnNotation = 11,
};

// The lower-case kind name used in messages ("element", "cdatasection").
std::string_view XmlDNodeTypeName(TXmlDNodeType type);

// "&" "<" ">" '"' "'" as entities, and back. No other entity and no character
// reference is decoded.
std::string EncodeXmlEntities(std::string_view text);
std::string DecodeXmlEntities(std::string_view text);

// A list of nodes holding a reference on each. A linking list (the child
// list or attribute map of its owner) also keeps the nodes' parent and
// sibling links and refuses a node that has a parent.
class TXmlDNodeList : public TRefObject {
public:
    TXmlDNodeList(TXmlDNode* owner, bool linking) : owner_(owner), linking_(linking) {}

    bool Linking() const noexcept { return linking_; }
    int GetLength() const noexcept { return static_cast<int>(items_.size()); }
    // Raises EListError for an index out of range.
    TXmlDNode* GetItem(int index) const;
    int IndexOf(const TXmlDNode* node) const;
    // The first node of that name and its index; nil and -1 when none.
    TXmlDNode* FindByName(std::string_view name, int& index) const;
    TXmlDNode* GetNamedItem(std::string_view name) const;
    // Index -1 is the end; returns the index used.
    int Insert(TXmlDNode* node, int index);
    // The node dies unless somebody else holds it.
    void Delete(int index);
    // Releases every node; the released nodes lose their links.
    void Clear();

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }

protected:
    ~TXmlDNodeList() override;

private:
    friend class TXmlDNode;
    // The owner goes: the nodes lose their parent.
    void OwnerGone();

    TXmlDNode* owner_; // weak
    bool linking_;
    std::vector<TXmlDNode*> items_; // one reference each
};

// The attribute maps.
class TXmlDNamedNodeMap : public TXmlDNodeList {
public:
    using TXmlDNodeList::TXmlDNodeList;

protected:
    ~TXmlDNamedNodeMap() override = default;
};

class TXmlDNode : public TRefObject {
public:
    TXmlDNodeType NodeType() const noexcept { return nodeType_; }
    const std::string& NodeName() const noexcept { return nodeName_; }
    // The part of NodeName before the first ':' (empty without one) and after it.
    std::string_view Prefix() const noexcept;
    std::string_view LocalName() const noexcept;
    std::string_view GetNodeTypeName() const { return XmlDNodeTypeName(nodeType_); }

    TXmlDNodeList* ChildNodes() const;
    TXmlDNamedNodeMap* Attributes() const;
    TXmlDNode* ParentNode() const noexcept { return parentNode_; }
    TXmlDNode* PreviousSibling() const noexcept { return previousSibling_; }
    TXmlDNode* NextSibling() const noexcept { return nextSibling_; }
    TXmlDNode* GetFirstChild() const noexcept;
    TXmlDNode* GetLastChild() const noexcept;
    bool HasChildNodes() const noexcept;

    // Setting the value of a document, document type or element, and the text
    // of a document or document type, raises.
    virtual std::string GetNodeValue() const = 0;
    virtual void SetNodeValue(std::string_view value) = 0;
    virtual std::string GetText() const = 0;
    virtual void SetText(std::string_view text) = 0;
    std::string GetXml() const;

    // Index -1 is the end; a child of this node moves to the new end. A node
    // with a parent is taken out of it first. A kind this node may not hold, a
    // node from above this one and an index out of range raise before
    // anything changes.
    int InsertChild(TXmlDNode* node, int index);
    int AppendChild(TXmlDNode* node) { return InsertChild(node, -1); }
    // Returns the child's former index.
    int RemoveChild(TXmlDNode* node);
    TXmlDNode* FindChild(std::string_view name) const;
    // A new list, not linking, of the children of that name.
    ComPtr<TXmlDNodeList> GetChildrenByName(std::string_view name) const;
    void ClearChildren();
    void ClearAttributes();

    // A new node of the same class with a copy of this node's fields and
    // attributes, and with deep also of its subtree.
    ComPtr<TXmlDNode> CloneNode(bool deep) const;
    // Source must be of exactly this class.
    void AssignFrom(const TXmlDNode& source, bool deep);

protected:
    TXmlDNode(TXmlDNodeType type, std::string_view name);
    ~TXmlDNode() override;

    void SetNodeName(std::string_view name);
    // An empty node of the same class.
    virtual TXmlDNode* NewInstance() const = 0;
    // Copies the fields of a source of the same class.
    virtual void AssignFields(const TXmlDNode& source, bool deep) = 0;
    virtual void AppendXml(std::string& out) const = 0;
    // Appends the texts of the element, text and CDATA children.
    void AppendChildTexts(std::string& out) const;
    std::string ChildTexts() const;
    void AppendChildrenXml(std::string& out) const;
    static void AppendNodeXml(const TXmlDNode& node, std::string& out) { node.AppendXml(out); }
    bool HasAttributes() const noexcept { return attributes_ && attributes_->GetLength() > 0; }
    // The owner of a linking list lets it go: the list is cleared first, so
    // that no node keeps a link to the owner.
    static void ReleaseOwnedList(TXmlDNodeList* list);
    [[noreturn]] void RaiseCannotSetValue() const;
    [[noreturn]] void RaiseCannotSetText() const;

private:
    friend class TXmlDNodeList;

    TXmlDNodeType nodeType_;
    uint32_t prefixLength_ = 0; // 0: no ':'; else the index of the first ':' + 1
    std::string nodeName_;
    mutable TXmlDNodeList* childNodes_ = nullptr;     // made on first use
    mutable TXmlDNamedNodeMap* attributes_ = nullptr; // made on first use
    TXmlDNode* parentNode_ = nullptr;
    TXmlDNode* previousSibling_ = nullptr;
    TXmlDNode* nextSibling_ = nullptr;
};

class TXmlDDocument : public TXmlDNode {
public:
    TXmlDDocument();

    // Keep texts of blanks only that hold a line end on load.
    bool PreserveWhiteSpace() const noexcept { return preserveWhiteSpace_; }
    void SetPreserveWhiteSpace(bool value) noexcept { preserveWhiteSpace_ = value; }

    // The first element child, nil when none.
    TXmlDElement* GetDocumentElement() const;

    // Replaces the content by the document read from the stream's position
    // (windows-1251 text, or UTF-8 with CP_UTF8; the declaration is not
    // consulted). Entities of attribute values and texts are decoded; a text
    // of blanks with a line end is dropped unless PreserveWhiteSpace. A
    // failing load leaves what was built before the error.
    void LoadFromStream(TStream& stream, uint32_t codePage = CP_1251);
    void LoadFromFile(const std::string& fileName);

    std::string GetNodeValue() const override { return {}; }
    void SetNodeValue(std::string_view) override { RaiseCannotSetValue(); }
    std::string GetText() const override { return ChildTexts(); }
    void SetText(std::string_view) override { RaiseCannotSetText(); }

protected:
    ~TXmlDDocument() override = default;
    TXmlDNode* NewInstance() const override { return new TXmlDDocument; }
    void AssignFields(const TXmlDNode& source, bool deep) override;
    void AppendXml(std::string& out) const override { AppendChildrenXml(out); }

private:
    bool preserveWhiteSpace_ = false;
};

// Entities and Notations are kept but never written.
class TXmlDDocumentType : public TXmlDNode {
public:
    explicit TXmlDDocumentType(std::string_view name);

    const std::string& Name() const noexcept { return NodeName(); }
    void SetName(std::string_view name) { SetNodeName(name); }
    TXmlDNamedNodeMap* Entities() const noexcept { return entities_; }
    TXmlDNamedNodeMap* Notations() const noexcept { return notations_; }

    std::string GetNodeValue() const override { return {}; }
    void SetNodeValue(std::string_view) override { RaiseCannotSetValue(); }
    std::string GetText() const override { return {}; }
    void SetText(std::string_view) override { RaiseCannotSetText(); }

protected:
    ~TXmlDDocumentType() override;
    TXmlDNode* NewInstance() const override { return new TXmlDDocumentType({}); }
    void AssignFields(const TXmlDNode& source, bool deep) override;
    void AppendXml(std::string& out) const override;

private:
    TXmlDNamedNodeMap* entities_ = nullptr;  // one reference each
    TXmlDNamedNodeMap* notations_ = nullptr;
};

class TXmlDElement : public TXmlDNode {
public:
    explicit TXmlDElement(std::string_view tagName);

    const std::string& TagName() const noexcept { return NodeName(); }
    void SetTagName(std::string_view name) { SetNodeName(name); }

    // Adds the attribute when there is none of that name.
    void SetAttribute(std::string_view name, std::string_view value);
    TXmlDAttribute* GetAttributeNode(std::string_view name) const;
    std::string GetAttributeDef(std::string_view name, std::string_view defaultValue) const;
    // Raises "Не задан атрибут ..." when absent.
    std::string GetRequiredAttribute(std::string_view name) const;

    std::string GetNodeValue() const override { return {}; }
    void SetNodeValue(std::string_view) override { RaiseCannotSetValue(); }
    std::string GetText() const override { return ChildTexts(); }
    // All children are replaced by one text node, also for an empty text.
    void SetText(std::string_view text) override;

protected:
    ~TXmlDElement() override = default;
    TXmlDNode* NewInstance() const override { return new TXmlDElement({}); }
    void AssignFields(const TXmlDNode&, bool) override {}
    void AppendXml(std::string& out) const override;
};

// Appends an empty element named name to parent and returns it (parent holds it).
TXmlDElement* AppendNewElement(TXmlDNode& parent, std::string_view name);

// The nodes whose value and text are one string of their own: attributes,
// character data and processing instructions.
class TXmlDValueNode : public TXmlDNode {
public:
    std::string GetNodeValue() const override { return value_; }
    void SetNodeValue(std::string_view value) override { value_ = value; }
    std::string GetText() const override { return value_; }
    void SetText(std::string_view text) override { value_ = text; }

protected:
    TXmlDValueNode(TXmlDNodeType type, std::string_view name, std::string_view value)
        : TXmlDNode(type, name), value_(value) {}
    ~TXmlDValueNode() override = default;
    const std::string& StoredValue() const noexcept { return value_; }
    void AssignFields(const TXmlDNode& source, bool deep) override;

private:
    std::string value_;
};

class TXmlDAttribute : public TXmlDValueNode {
public:
    explicit TXmlDAttribute(std::string_view name) : TXmlDValueNode(TXmlDNodeType::dnAttribute, name, {}) {}

    const std::string& Name() const noexcept { return NodeName(); }
    void SetName(std::string_view name) { SetNodeName(name); }
    const std::string& Value() const noexcept { return StoredValue(); }
    void SetValue(std::string_view value) { SetNodeValue(value); }

protected:
    ~TXmlDAttribute() override = default;
    TXmlDNode* NewInstance() const override { return new TXmlDAttribute({}); }
    void AppendXml(std::string& out) const override;
};

// Comments, texts and CDATA sections.
class TXmlDCharacterData : public TXmlDValueNode {
public:
    const std::string& Data() const noexcept { return StoredValue(); }
    void SetData(std::string_view data) { SetNodeValue(data); }

protected:
    TXmlDCharacterData(TXmlDNodeType type, std::string_view data);
    ~TXmlDCharacterData() override = default;
};

class TXmlDComment : public TXmlDCharacterData {
public:
    explicit TXmlDComment(std::string_view data) : TXmlDCharacterData(TXmlDNodeType::dnComment, data) {}

protected:
    ~TXmlDComment() override = default;
    TXmlDNode* NewInstance() const override { return new TXmlDComment({}); }
    void AppendXml(std::string& out) const override;
};

class TXmlDText : public TXmlDCharacterData {
public:
    explicit TXmlDText(std::string_view data) : TXmlDCharacterData(TXmlDNodeType::dnText, data) {}

protected:
    TXmlDText(TXmlDNodeType type, std::string_view data) : TXmlDCharacterData(type, data) {}
    ~TXmlDText() override = default;
    TXmlDNode* NewInstance() const override { return new TXmlDText({}); }
    void AppendXml(std::string& out) const override;
};

// Data holding "]]>" is written as consecutive sections.
class TXmlDCDATASection : public TXmlDText {
public:
    explicit TXmlDCDATASection(std::string_view data) : TXmlDText(TXmlDNodeType::dnCDataSection, data) {}

protected:
    ~TXmlDCDATASection() override = default;
    TXmlDNode* NewInstance() const override { return new TXmlDCDATASection({}); }
    void AppendXml(std::string& out) const override;
};

class TXmlDProcessingInstruction : public TXmlDValueNode {
public:
    TXmlDProcessingInstruction(std::string_view target, std::string_view data)
        : TXmlDValueNode(TXmlDNodeType::dnProcessingInstruction, target, data) {}

    const std::string& Target() const noexcept { return NodeName(); }
    void SetTarget(std::string_view target) { SetNodeName(target); }
    const std::string& Data() const noexcept { return StoredValue(); }
    void SetData(std::string_view data) { SetNodeValue(data); }

protected:
    ~TXmlDProcessingInstruction() override = default;
    TXmlDNode* NewInstance() const override { return new TXmlDProcessingInstruction({}, {}); }
    void AppendXml(std::string& out) const override;
};

} // namespace korvo
