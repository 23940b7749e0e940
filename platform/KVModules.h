#pragma once

#include <QString>

// Modules: code with libraries of its own that the client loads only when it is first needed
// ("orvanti-eds": Evolution Data Server, "orvanti-ldap": the company directory, "orvanti-media":
// the list window's recordings, fax documents and charts), so that their libraries are not
// loaded at the client's start, nor needed to run it. Modules lie beside this library (the build
// tree's lib folder, the package's private library folder) and stay loaded once loaded.
namespace KVModules {

// The address of the symbol in the module, or null with the loader's words in *problem.
// Thread-safe.
void *resolve(const char *module, const char *symbol, QString *problem);

} // namespace KVModules
