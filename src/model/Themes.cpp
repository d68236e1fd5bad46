// Display themes, their layer themes and object filters (see the header).
#include "model/Themes.h"

#include "base/AXmlDom.h"
#include "base/SimpleXml.h"
#include "base/XmlUtils.h"
#include "model/IDSpaces.h"
#include "model/ObjectForms.h"
#include "platform/CodePages.h"
#include "platform/SystemServices.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// The first child element of that name; nil when there is none.
const TXmlDElement* FirstChildElement(const TXmlDNode& parent, std::string_view name) {
    // Looks at direct children only. The node type is tested before the cast, since text and
    // comment nodes are in the same chain.
    for (TXmlDNode* child = parent.GetFirstChild(); child; child = child->NextSibling())
        if (child->NodeType() == TXmlDNodeType::dnElement && child->NodeName() == name) return static_cast<TXmlDElement*>(child);
    return nullptr;
}

// Runs begin now and end when it goes, also on errors.
template <class End> class TThemeUpdateScope {
public:
    template <class Begin> TThemeUpdateScope(Begin&& begin, End end) : end_(std::move(end)) { begin(); }
    ~TThemeUpdateScope() { end_(); }
    // A copy would run end_ a second time and unbalance the update count.
    TThemeUpdateScope(const TThemeUpdateScope&) = delete;
    TThemeUpdateScope& operator=(const TThemeUpdateScope&) = delete;

private:
    End end_;
};

} // namespace

// ---- TObjectFilter

TObjectFilter::TObjectFilter(TLayerTheme* layerTheme) : layerTheme_(layerTheme) {
    // Accepts looks identifiers up with Find, which relies on this sorted order. The change
    // handler is set last, after the list is configured.
    ids_.SetSorted(true);
    ids_.SetCaseSensitive(false);
    ids_.SetDuplicates(TDuplicates::dupIgnore);
    ids_.SetOnChange([this](TObject*) { Changed(kFilterIDsChanged); });
}

void TObjectFilter::Changed(int32_t kind) {
    // Silent while the filter has no layer theme or its layer theme is in no list, as during
    // loading.
    if (layerTheme_ && layerTheme_->Theme()) layerTheme_->Theme()->Changed(kind, layerTheme_);
}

void TObjectFilter::SetExclude(bool value) {
    if (exclude_ == value) return;
    exclude_ = value;
    Changed(kFilterModeChanged);
}

void TObjectFilter::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    Changed(kFilterEnabledChanged);
}

bool TObjectFilter::Accepts(std::string_view objectID) const {
    if (!enabled_) return true;
    int index = 0;
    // With "show" (exclude_ false) a listed object gives true != false and passes; with "hide" it
    // gives true != true and is rejected. An enabled "show" filter with an empty list therefore
    // rejects everything.
    return ids_.Find(objectID, index) != exclude_;
}

void TObjectFilter::ReadXml(const TXmlDElement* element, const TIDConverter& converter) {
    // The scope closes after both flags are set, on the early return too, so a handler called at
    // its end sees the new mode. The flags are written directly, not through the setters, so kinds
    // 3 and 5 are not reported here.
    const TThemeUpdateScope scope([this] { ids_.BeginUpdate(); }, [this] { ids_.EndUpdate(); });
    ids_.Clear();
    exclude_ = false;
    enabled_ = true;
    if (!element) return;
    // A missing "enabled" means enabled, unlike a newly constructed filter, which starts disabled.
    // Any "type" other than "hide" is read as "show".
    enabled_ = element->GetAttributeDef("enabled", "true") == "true";
    exclude_ = element->GetAttributeDef("type", "") == "hide";
    for (TXmlDNode* child = element->GetFirstChild(); child; child = child->NextSibling())
        if (child->NodeName() == "id") ids_.Add(converter.ConvertID(Trim(child->GetText())));
}

void TObjectFilter::WriteXml(TXmlWriter& writer) const {
    writer.BeginElementAttrs("filter", {"type", exclude_ ? "hide" : "show", "enabled", enabled_ ? "true" : "false"});
    for (int i = 0; i < ids_.Count(); ++i) {
        writer.BeginElement("id");
        // Written unconverted, in the database's own numbering; the spaces that SaveToFile writes
        // beside the theme let a loader convert them.
        writer.AddText(ids_.Strings(i));
        writer.EndElement();
    }
    writer.EndElement();
}

// ---- TLayerTheme

TLayerTheme::TLayerTheme(std::string layerID) : layerID_(std::move(layerID)), filter_(new TObjectFilter(this)) {}

TLayerTheme::~TLayerTheme() {
    // The filter is reference-counted and may outlive this object; without the reset its Changed
    // would follow a dangling pointer.
    filter_->layerTheme_ = nullptr;
}

void TLayerTheme::ReadXml(const TXmlDElement& element, const TIDConverter& converter) {
    layerID_ = converter.ConvertID(element.GetRequiredAttribute("id"));
    filter_->ReadXml(FirstChildElement(element, "filter"), converter);
}

void TLayerTheme::WriteXml(TXmlWriter& writer) const {
    writer.BeginElementAttrs("layer", {"id", layerID_});
    filter_->WriteXml(writer);
    writer.EndElement();
}

// ---- TLayerThemeList

TLayerThemeList::~TLayerThemeList() {
    // Done here because in the base destructor the call would no longer reach this class's
    // ItemRemoved.
    Clear();
}

void TLayerThemeList::ItemAdded(TObject* item) {
    TRefObjectList::ItemAdded(item);
    auto* const layerTheme = static_cast<TLayerTheme*>(item);
    // Set before the report, so that subscribers can already get from the layer theme to its
    // theme.
    layerTheme->theme_ = theme_;
    theme_->Changed(kLayerThemeAdded, layerTheme);
}

void TLayerThemeList::ItemRemoved(TObject* item) {
    // The list may hold the last reference; the pin keeps the layer theme alive until the
    // subscribers have been told.
    const ComPtr<TLayerTheme> pinned(static_cast<TLayerTheme*>(item));
    pinned->theme_ = nullptr;
    TRefObjectList::ItemRemoved(item);
    theme_->Changed(kLayerThemeRemoved, pinned.Get());
}

// ---- TThemeExchanger

std::string TThemeExchanger::GetCaption() {
    return "Фильтр объектов";
}

void TThemeExchanger::GetLayerIDs(TStringList& strings) {
    if (!theme_) return;
    const TLayerThemeList& layerThemes = theme_->LayerThemes();
    for (int i = 0; i < layerThemes.Count(); ++i)
        strings.Add(layerThemes.GetItem(i)->LayerID());
}

void TThemeExchanger::GetObjectIDs(const std::string& layerID, TStringList& strings) {
    // Leaves strings untouched when the exchanger is detached or the layer has no layer theme.
    if (const TLayerTheme* layerTheme = theme_ ? theme_->FindLayerTheme(layerID) : nullptr)
        strings.Assign(layerTheme->Filter().IDs());
}

bool TThemeExchanger::CanAccept(TMapObjectExchanger*) {
    return true;
}

void TThemeExchanger::Accept(TMapObjectExchanger* source, uint8_t mode) {
    if (!theme_ || !source) return;
    TStringList layerIDs;
    source->GetLayerIDs(layerIDs);
    for (int i = 0; i < layerIDs.Count(); ++i) {
        // A layer theme made here starts with a disabled filter, and combining identifiers does
        // not enable it.
        TLayerTheme* layerTheme = theme_->GetLayerTheme(layerIDs.Strings(i));
        TStringList sourceIDs;
        source->GetObjectIDs(layerIDs.Strings(i), sourceIDs);
        // Layers combined before the stop keep their new identifiers; nothing is rolled back.
        if (!CombineIDLists(sourceIDs, layerTheme->Filter().IDs(), mode)) return; // the user stopped it
    }
}

// ---- TTheme

TTheme::TTheme() : layerThemes_(this), exchanger_(new TThemeExchanger(this)) {}

TTheme::~TTheme() {
    // The layer themes go without telling anyone: the subscribers may be gone.
    ++updateCount_;
    layerThemes_.Clear();
}

void TTheme::ReleaseLinks() {
    TRefObject::ReleaseLinks();
    ObjectForms().CloseFormsOf(this);
    // Moving the pointer out first leaves exchanger_ nil, so a repeated call skips this block.
    // Detach cuts the exchanger's uncounted pointer to the theme, as others may still hold the
    // exchanger.
    if (const ComPtr<TThemeExchanger> exchanger = std::move(exchanger_)) {
        exchanger->Detach();
        exchanger->ReleaseLinks(); // leaves its exchange
    }
}

void TTheme::Changed(int32_t kind, TLayerTheme* layerTheme) {
    // Set inside updates too, which is why Clear and LoadFromFile reset it after their update has
    // ended.
    modified_ = true;
    if (updateCount_ <= 0)
        notifyList_.Notify(this, kind, layerTheme);
    else
        changedWhileUpdating_ = true;
}

void TTheme::BeginUpdate() {
    // Only the outermost call resets the flag; a nested one must not lose changes already noted.
    if (updateCount_++ == 0) changedWhileUpdating_ = false;
}

void TTheme::EndUpdate() {
    // Nested updates count 1, 2, 1, 0, and the single kind 0 goes out at the final 0. Each
    // BeginUpdate needs its EndUpdate, or notifications stay held back.
    if (--updateCount_ == 0 && changedWhileUpdating_) notifyList_.Notify(this, kThemeChanged, nullptr);
}

template <class Change> void TTheme::Update(Change&& change) {
    // The scope ends the update even when change throws, so a failed load cannot leave the theme
    // silent.
    const TThemeUpdateScope scope([this] { BeginUpdate(); }, [this] { EndUpdate(); });
    change();
}

TLayerTheme* TTheme::FindLayerTheme(std::string_view layerID) const {
    for (int i = 0; i < layerThemes_.Count(); ++i)
        if (layerThemes_.GetItem(i)->LayerID() == layerID) return layerThemes_.GetItem(i);
    return nullptr;
}

TLayerTheme* TTheme::GetLayerTheme(std::string_view layerID) {
    if (TLayerTheme* found = FindLayerTheme(layerID)) return found;
    const ComPtr<TLayerTheme> added(new TLayerTheme(std::string(layerID)));
    layerThemes_.Add(added.Get());
    // The list's reference keeps the object alive after the local one goes; callers get a pointer
    // they do not own.
    return added.Get();
}

void TTheme::Clear() {
    Update([this] {
        layerThemes_.Clear();
        fileName_.clear();
    });
    // Must follow the update: removing layer themes inside it sets modified_ again through
    // Changed.
    modified_ = false;
}

void TTheme::LoadFromXml(const TXmlDElement* element, const TIDConverter& converter) {
    Update([&] {
        layerThemes_.Clear();
        if (!element) return;
        for (TXmlDNode* child = element->GetFirstChild(); child; child = child->NextSibling()) {
            if (child->NodeType() != TXmlDNodeType::dnElement || child->NodeName() != "layer") continue;
            const ComPtr<TLayerTheme> layerTheme(new TLayerTheme(""));
            // Read before it is added, so an element that fails to parse never enters the list and
            // the filter's own changes are not reported.
            layerTheme->ReadXml(static_cast<const TXmlDElement&>(*child), converter);
            layerThemes_.Add(layerTheme.Get());
        }
    });
}

void TTheme::WriteXml(TXmlWriter& writer) const {
    writer.BeginElement("theme");
    for (int i = 0; i < layerThemes_.Count(); ++i)
        layerThemes_.GetItem(i)->WriteXml(writer);
    writer.EndElement();
}

void TTheme::LoadFromFile(const std::string& fileName, TIDConverter& converter) {
    std::string encoding;
    // Parsed before the update begins, so a file that cannot be loaded leaves the current theme
    // untouched.
    const ComPtr<TXmlDDocument> document = LoadXmlDocumentFile(fileName, encoding);
    Update([&] {
        const TXmlDElement* root = document->GetDocumentElement();
        if (root) converter.FileSpaces.ReadXml(*root);
        // The file's spaces must be read and matched before LoadFromXml, which converts each
        // identifier through them.
        converter.MatchSpaces();
        LoadFromXml(root ? FirstChildElement(*root, "theme") : nullptr, converter);
        // Set last: an error while reading the theme keeps the former file name, and modified_ is
        // then not cleared either.
        fileName_ = fileName;
    });
    modified_ = false;
}

void TTheme::SaveToFile(const std::string& fileName, const TIDConverter& converter) {
    TXmlWriter writer("themes");
    converter.DatabaseSpaces.WriteXml(writer);
    WriteXml(writer);
    ReplaceFileContents(fileName,
                        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n" + Utf8ToCp1251(writer.GetXml()),
                        TNewFileMode::Plain);
    // Name and flag change only after the write has returned; if it throws, the theme still counts
    // as modified under its old name.
    fileName_ = fileName;
    modified_ = false;
}

} // namespace korvo
