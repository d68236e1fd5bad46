// Topological links through the data server; see TopoLinks.h.
#include "model/TopoLinks.h"

#include <vector>

#include "remote/DbClients.h"

namespace korvo {

namespace {

// Reads and writes the linked identifiers of map objects through the server's map-object client,
// turning string lists into variants or string vectors and back. The class holds no copy of the
// links, so each read goes to the server. RemoveLink is therefore a read, a local delete and a
// full rewrite of the object's list.
std::vector<std::string> TopoLinkLines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
    return lines;
}

} // namespace

void TTopoLinks::GetLinks(const std::string& id, TStringList& strings) {
    const Variant links = client_.MapObjects.GetTopoLinks(id);
    // A result that is not an array adds nothing, and strings keeps what it already held.
    if (!links.IsArray()) return;
    for (int64_t i = 0; i < links.ElementCount(); ++i) strings.Add(links.GetElementAt(i).AsString());
}

void TTopoLinks::SetLinks(const std::string& id, const TStringList* strings) {
    if (!strings) {
        client_.MapObjects.SetTopoLinks(id, Variant());
        return;
    }
    std::vector<Variant> items;
    for (int i = 0; i < strings->Count(); ++i) items.emplace_back(strings->Get(i));
    client_.MapObjects.SetTopoLinks(id, Variant::CreateVariantArray(items));
}

void TTopoLinks::AddLink(const std::string& id, const std::string& linkedID) {
    TStringList lines;
    lines.Add(id + ";" + linkedID);
    AddLinks(lines);
}

void TTopoLinks::RemoveLink(const std::string& id, const std::string& linkedID) {
    TStringList links;
    links.SetSorted(true);
    GetLinks(id, links);
    const int index = links.IndexOf(linkedID);
    // With links A and B, removing B writes back A alone; removing an identifier that is not
    // linked ends here without a write.
    if (index < 0) return;
    links.Delete(index);
    SetLinks(id, &links);
}

void TTopoLinks::AddLinks(const TStringList& lines) { client_.MapObjects.AddTopoLinks(TopoLinkLines(lines)); }

void TTopoLinks::RemoveLinksFor(const TStringList& ids) { client_.MapObjects.RemoveTopoLinksFor(TopoLinkLines(ids)); }

} // namespace korvo
