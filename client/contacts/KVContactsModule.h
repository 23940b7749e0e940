#pragma once

#include <QString>

// The address books' modules: code with libraries of its own that the client loads only when a
// user's settings ask for it ("orvanti-eds": Evolution Data Server, "orvanti-ldap": the company
// directory). Modules lie beside this library (the build tree's lib folder, the package's private
// library folder) and stay loaded once loaded.
namespace KVContactsModule {

// The address of the symbol in the module, or null with the loader's words in *problem.
// Thread-safe.
void *resolve(const char *module, const char *symbol, QString *problem);

} // namespace KVContactsModule
