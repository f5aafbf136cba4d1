// The login's credential check: the accounts of the installation are kept in
// res/accounts.xml as <Accounts><Account name="..." hash="..."/></Accounts>, each password
// only as a salted yescrypt hash in the crypt(3) form. The file is written by the
// operators' tool tarnwell-accounts.
#pragma once
#include <string>

// appPath + "/res/accounts.xml".
std::string AccountsFilePath(const std::string& appPath);

// True exactly when the file names an account `name` whose hash the password matches.
// Name and password are code-page texts as the login dialog has them; the name must
// match byte for byte, the password is hashed as UTF-8 (the form the tool stored). The
// same hashing work is spent for an unknown name, and hashes are compared in constant
// time. Only yescrypt hashes (the tool's) are accepted: an account holding any other kind
// (DES, MD5, SHA-512 crypt ...) is refused and logged by name, never by hash. A missing,
// unreadable or empty accounts file refuses everyone and is logged.
// Nothing about the password is ever logged.
bool VerifyCredentials(const std::string& accountsFile, const std::string& name,
                       const std::string& password);
