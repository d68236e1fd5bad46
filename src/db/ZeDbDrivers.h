// The driver list: the database drivers a program knows, each with the XML
// definition of its connection parameters (a user interface renders it as an
// input form) and its driver-level request handlers. It is the one place
// where a connection is made from a driver XML ("driver" element with the
// driver's "name", IZeDb::Open) and where driver requests are answered
// ("query-drivers", or a request naming its driver in "driver-name").
//
// The definitions document ("drivers") is built once from the definition
// texts compiled into the program, with a "vendor" element (the file holding
// this code and its version) last; each driver's definition is a copy of its
// "driver" element with a copy of the vendor element as last child.
//
// The global list holds the compiled-in drivers, in this order: "BDE.Paradox",
// "ADO.MSSQL", "ADO.ORACLE", "SQLite". It is filled when first asked for;
// afterwards QueryDrivers, ProcessDriverRequest and CreateDbConnection may be
// called from any thread and are serialised by the list's lock. Driver names
// compare without case in lookups, and with case when a definition is found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/AXmlDom.h"
#include "db/ZeDbUtils.h"
#include "db/ZeDbs.h"
#include "platform/ComBase.h"

namespace korvo {

// The request every driver answers with its definition.
inline constexpr std::string_view QueryDriversRequest = "query-drivers";

// A new document declared version 1.0 with an empty element of that tag.
ComPtr<TXmlDDocument> NewDriverDocument(std::string_view tag);
// A deep copy without a parent.
ComPtr<TXmlDElement> CloneElement(const TXmlDElement& element);

// One definition text compiled into the program, by its resource name.
struct TDriverListResource {
    std::string_view Name;
    std::string_view Text;
};

// The compiled-in definition texts, in the order of their resource names.
std::span<const TDriverListResource> DriverListResources();

// The "vendor" element: "param" children "file" (the program or library file
// holding this code) and "version" (its file version). Built once.
const TXmlDElement& VendorElement();

// A "drivers" document (declared version 1.0) holding every "driver" child of
// each resource's document element, resource by resource, and then a copy of
// the vendor element. A resource that does not parse to an element raises
// "Ошибка загрузки ресурса \"<name>\"\r\nНе корректный XML файл\r\n<text>".
ComPtr<TXmlDDocument> BuildDriverDefinitions(std::span<const TDriverListResource> resources);

// A new, closed connection of a driver; empty for a driver whose code is not
// part of this build.
using TZeDbClass = std::function<ComPtr<IZeDb>()>;

// The connection class of a driver whose connections are T.
template <class T> TZeDbClass ZeDbClassOf() {
    static_assert(std::is_base_of_v<TZeDb, T>, "a connection class derives from TZeDb");
    return [] { return ComPtr<IZeDb>(new T); };
}

// A driver request handler: answers the request document with a response
// document (never nil).
using TRequestHandlerProc = ComPtr<TXmlDDocument> (*)(TXmlDDocument& request, void* data);

struct TRequestHandler {
    std::string Name;
    TRequestHandlerProc Handler = nullptr;
    void* Data = nullptr;
};

class TZeDbDriver {
public:
    // Finds the first "driver" element of the definitions whose "name" equals
    // name (with case); none fails the assertion "Definition not found for
    // driver <name>".
    TZeDbDriver(std::string name, TZeDbClass connectionClass, const TXmlDDocument& definitions);
    TZeDbDriver(const TZeDbDriver&) = delete;
    TZeDbDriver& operator=(const TZeDbDriver&) = delete;

    const std::string& Name() const noexcept { return name_; }
    // The driver's "driver" element (the vendor element its last child).
    TXmlDElement* GetDefinition() const;
    // A driver without a connection class raises EZeDbException
    // "IZeDb: driver \"<name>\" is not part of this build".
    ComPtr<IZeDb> CreateConnection() const;
    // Assertions: "Handler not defined" for a nil handler, "Request handler
    // already registred" for a name already there (without case).
    void RegisterRequestHandler(const std::string& requestName, TRequestHandlerProc handler, void* data);
    // The response text of the handler named by the request's document
    // element (without case); none raises EZeDbException
    // "Unknown request \"<name>\"". Assertions: "Object not initialized" (nil
    // request), "Empty XML document", "Request handler not return response
    // document".
    std::string HandleRequest(TXmlDDocument* request) const;

private:
    std::string name_;
    TZeDbClass connectionClass_;
    ComPtr<TXmlDDocument> definition_;
    std::vector<TRequestHandler> handlers_;
};

class TZeDbDriverList {
public:
    explicit TZeDbDriverList(ComPtr<TXmlDDocument> definitions);
    TZeDbDriverList(const TZeDbDriverList&) = delete;
    TZeDbDriverList& operator=(const TZeDbDriverList&) = delete;

    const TXmlDDocument& Definitions() const noexcept { return *definitions_; }

    // Appends the driver; a name already present (without case) fails the
    // assertion "Driver already exist" and the list stays as it was.
    TZeDbDriver& RegisterDriver(std::unique_ptr<TZeDbDriver> driver);
    // Without case; -1 when absent.
    int32_t IndexOf(std::string_view name) const;
    TZeDbDriver& Items(int32_t index) const;
    int32_t Count() const noexcept { return static_cast<int32_t>(drivers_.size()); }

    // A "drivers" document (declared version 1.0) holding a copy of every
    // driver's definition in registration order, as XML text.
    std::string QueryDrivers();
    // "query-drivers" (with case) answers QueryDrivers; any other request goes
    // to the driver named by the document element's "driver-name". No
    // document element fails the assertion "Invalid XML document"; an unknown
    // driver raises EZeDbException "IZeDb: driver with name \"<name>\" not
    // found".
    std::string ProcessDriverRequest(const std::string& request);
    // A connection of the driver named by the document element's "name",
    // opened with the same text when asked. Failures as ProcessDriverRequest.
    ComPtr<IZeDb> CreateDbConnection(const std::string& connectionXml, bool open);

private:
    TZeDbDriver& DriverNamed(const std::string& name) const;

    ComPtr<TXmlDDocument> definitions_;
    std::vector<std::unique_ptr<TZeDbDriver>> drivers_;
    std::recursive_mutex lock_;
};

// The program's driver list with the compiled-in drivers.
TZeDbDriverList& DriverList();

// The same operations on DriverList().
std::string QueryDrivers();
std::string ProcessDriverRequest(const std::string& request);
ComPtr<IZeDb> CreateDbConnection(const std::string& connectionXml, bool open);

} // namespace korvo
