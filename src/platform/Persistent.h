// TPersistent, the root of objects that copy themselves into one another
// (Assign / AssignTo) and describe extra stored properties to a filer
// (DefineProperties). A filer is whatever reads or writes such properties;
// binary properties are written and read through streams, text properties
// as texts.
#pragma once

#include <functional>
#include <string>

#include "platform/Objects.h"

namespace korvo {

class TStream;

class TFiler {
public:
    using TStreamProc = std::function<void(TStream& stream)>;
    using TTextReadProc = std::function<void(const std::string& value)>;
    using TTextWriteProc = std::function<std::string()>;

    virtual ~TFiler() = default;
    // A binary property: writeData writes it when hasData, readData reads it back.
    virtual void DefineBinaryProperty(const std::string& name, TStreamProc readData, TStreamProc writeData,
                                      bool hasData) = 0;
    // A text property: writeData gives the text when hasData, readData takes
    // it back. A filer that keeps no text properties ignores it.
    virtual void DefineProperty(const std::string& name, TTextReadProc readData, TTextWriteProc writeData,
                                bool hasData);
};

class TPersistent : public TObject {
public:
    // Copies source into this object by asking source to AssignTo it; a nil
    // source, and any pair that does not know the other, raises EConvertError
    // "Cannot assign a <source class> to a <destination class>" ("nil" for no source).
    virtual void Assign(const TPersistent* source);
    // Describes the properties the object stores beyond its plain ones; the
    // base describes none.
    virtual void DefineProperties(TFiler& filer);

protected:
    // Descendants copy themselves into the destinations they know and call the
    // inherited one for the others.
    virtual void AssignTo(TPersistent& dest) const;
    [[noreturn]] void AssignError(const TPersistent* source) const;
};

} // namespace korvo
