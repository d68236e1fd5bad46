// The XML requests the application object answers inside the program
// (IKorvoApplication.XmlRequest): a small XML document whose root element's
// name, compared exactly, picks a handler.
//
//   "query-db-structure"  the areas of the open database, their maps, the
//                         layers of the vector maps, each layer's styles and
//                         then its attribute tables:
//     <db-structure>
//       <area id=".." name="..">
//         <map id=".." name=".." type="vector|raster">
//           <layer id=".." name="..">
//             <style id=".." name=".." define-geometry="1|0"/>
//             <sem-table id=".." name=".."/>
//   "cache-control"       the attribute "set-process-memory-limit" (when
//                         present and not empty) becomes the process memory
//                         limit of the caches; the answer is empty text.
//
// Answers are written by TXmlWriter (two blanks per level, CR LF). A request
// of no handler is answered <error caption="Некорректный запрос"> with the
// request document as XML text in CDATA (split at "]]>"). The request is read
// by the program's own XML model: no DTD, no entity, no text above its size
// bound. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Variant.h"

namespace korvo {

class TGisDatabase;
class TXmlDElement;
class TXmlWriter;

inline constexpr const char* kXmlRequestBadFormat = "Ошибка обработки запроса XML: Некорректный формат запроса.";
inline constexpr const char* kXmlRequestBadRequestCaption = "Некорректный запрос";

// The base of the handlers. database: the application's, nil once it went.
class TKorvoXmlRequestHandler {
public:
    explicit TKorvoXmlRequestHandler(TGisDatabase* database) : database_(database) {}
    virtual ~TKorvoXmlRequestHandler() = default;
    TKorvoXmlRequestHandler(const TKorvoXmlRequestHandler&) = delete;
    TKorvoXmlRequestHandler& operator=(const TKorvoXmlRequestHandler&) = delete;

    virtual void ReadRequest(const TXmlDElement& root) = 0;
    virtual void WriteAnswer(TXmlWriter& writer, int32_t flags) = 0;
    virtual bool IsDone() const = 0;

protected:
    TGisDatabase* Database() const noexcept { return database_; }

private:
    TGisDatabase* database_;
};

class TQueryDbStructureHandler final : public TKorvoXmlRequestHandler {
public:
    using TKorvoXmlRequestHandler::TKorvoXmlRequestHandler;
    // The request's content is not read.
    void ReadRequest(const TXmlDElement& root) override;
    // The empty root while the database is inactive.
    void WriteAnswer(TXmlWriter& writer, int32_t flags) override;
    bool IsDone() const override { return done_; }

private:
    bool done_ = false;
};

class TCacheControlHandler final : public TKorvoXmlRequestHandler {
public:
    using TKorvoXmlRequestHandler::TKorvoXmlRequestHandler;
    // A malformed limit raises the conversion error and leaves the limit.
    void ReadRequest(const TXmlDElement& root) override;
    void WriteAnswer(TXmlWriter&, int32_t) override {}
    bool IsDone() const override { return true; }
};

class TKorvoXmlRequestManager {
public:
    explicit TKorvoXmlRequestManager(TGisDatabase* database) : database_(database) {}
    TKorvoXmlRequestManager(const TKorvoXmlRequestManager&) = delete;
    TKorvoXmlRequestManager& operator=(const TKorvoXmlRequestManager&) = delete;

    // The request as text; options are not used. A text that does not load
    // or has no root element raises kXmlRequestBadFormat.
    Variant HandleRequest(const Variant& request, int32_t options);

    // The database goes away: requests answer as without one.
    void DetachDatabase() noexcept { database_ = nullptr; }

private:
    TGisDatabase* database_;
};

} // namespace korvo
