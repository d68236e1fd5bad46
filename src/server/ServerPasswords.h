// Passwords kept from what the data server shows a connection without
// administration rights: connection texts and connection strings with their
// password values emptied, and the password values of XML answers blanked.
// The names stay, so a reader still sees which values exist.
#pragma once

#include <string>
#include <string_view>

#include "base/AXmlDom.h"
#include "db/DbConnParams.h"

namespace korvo {

// A name that stands for a password: it holds "PASSWORD" or "PWD" in any case
// ("Password", "login-password", "AuthPassword", "PWD", ...).
bool IsPasswordName(std::string_view name);

// The password items (IsPasswordName) of an OLE DB connection string with empty values.
std::string ConnectionStringWithoutPasswords(std::string_view text);

// The text form "<DB ...>" of params with the passwords blanked: the pair
// "PASSWORD" goes, and the password items of "CONNECTIONSTRING" keep their
// names with empty values.
std::string ConnParamsTextWithoutPasswords(IConnParams& params);

// Blanks password values below node: attributes and "param" elements whose
// names are password names, and the password items of CONNECTIONSTRING
// attributes.
void BlankServerXmlPasswords(TXmlDNode& node);
// A "driver" element's XML text with its password values blanked.
std::string DriverXmlWithoutPasswords(const std::string& xml);

} // namespace korvo
