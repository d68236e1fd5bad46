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

// The "Password" and "Pwd" items of an OLE DB connection string with empty values.
std::string ConnectionStringWithoutPasswords(std::string_view text);

// The text form "<DB ...>" of params with the passwords blanked: the pair
// "PASSWORD" goes, and the "Password" and "Pwd" items of "CONNECTIONSTRING"
// keep their names with empty values.
std::string ConnParamsTextWithoutPasswords(IConnParams& params);

// Blanks password values below node: attributes and "param" elements named
// PASSWORD, login-password or PWD, and the password items of CONNECTIONSTRING
// attributes.
void BlankServerXmlPasswords(TXmlDNode& node);

} // namespace korvo
