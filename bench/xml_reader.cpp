// Reading 10 MB of XML: node by node with TXmlReader, and whole into the
// document model.
#include <benchmark/benchmark.h>

#include <string>

#include "base/AXml.h"
#include "base/AXmlDom.h"
#include "platform/Streams.h"

namespace {

using namespace korvo;

// An object set of about 10 MB: elements with attributes, short texts with
// entities, comments and blank lines between the objects.
const std::string& TenMegabytes() {
    // Built on the first call and then shared, so both benchmarks read identical bytes.
    static const std::string xml = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<objectset>\r\n";
        // The size is tested before each object is added, so the text ends with a whole object and
        // runs slightly past 10,000,000 bytes.
        for (int i = 0; s.size() < 10'000'000; ++i) {
            const std::string n = std::to_string(i);
            // The name holds single bytes above 0x7F, in keeping with the windows-1251
            // declaration, so the reader has non-ASCII text to convert. Attributes use both quote
            // styles.
            s += "  <object id=\"00010000" + n + "\" layer='12' name=\"\xCE\xE1\xFA\xE5\xEA\xF2 " + n + "\">\r\n";
            s += "    <shape style=\"3\" points=\"10.5 20.25 30 40.125 50 60\"/>\r\n";
            s += "    <note>A &amp; B &lt; C, " + n + "</note>\r\n";
            // Objects 0, 16, 32 and so on carry a comment.
            if (i % 16 == 0) s += "    <!-- group " + n + " -->\r\n";
            s += "  </object>\r\n";
        }
        return s + "</objectset>\r\n";
    }();
    return xml;
}

void LoadStream(TMemoryStream& stream) {
    stream.WriteBuffer(TenMegabytes());
    stream.SetPosition(0);
}

void BM_XmlReaderNodeByNode(benchmark::State& state) {
    TMemoryStream stream;
    LoadStream(stream);
    for (auto _ : state) {
        // The last pass left the stream at its end; without the rewind the next would find nothing
        // to read.
        stream.SetPosition(0);
        TXmlReader reader;
        reader.Open(stream);
        int64_t nodes = 0;
        // xrNone ends the loop and isn't counted.
        while (reader.Read() != TXmlReaderNodeKind::xrNone)
            ++nodes;
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(TenMegabytes().size()));
}
BENCHMARK(BM_XmlReaderNodeByNode)->Unit(benchmark::kMillisecond);

void BM_XmlDocumentLoad(benchmark::State& state) {
    TMemoryStream stream;
    LoadStream(stream);
    for (auto _ : state) {
        stream.SetPosition(0);
        // The document lives for one iteration, so releasing it is timed along with the load.
        ComPtr<TXmlDDocument> doc(new TXmlDDocument);
        doc->LoadFromStream(stream);
        benchmark::DoNotOptimize(doc->GetDocumentElement());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(TenMegabytes().size()));
}
BENCHMARK(BM_XmlDocumentLoad)->Unit(benchmark::kMillisecond);

} // namespace
