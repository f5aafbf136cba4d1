// The "res" URI scheme: pages of the page library (a loaded shared object exporting
// TarnwellPageLookup), addressed as "res://" + the module's file path + "/" + page name, and
// the picture viewer's temporary file beside the module.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace platform::gtk {

// The page library's export.
using PageLookupFn = const unsigned char* (*)(const char* name, unsigned long* size);

struct ResTarget {
  enum class Kind { Page, TempPicture };
  Kind kind = Kind::Page;
  std::string modulePath;  // Page: the module; TempPicture: the file to read
  std::string pageName;    // Page only
};

// Splits the (percent-decoded) path of a res URI. `isLoadedModule` answers whether a path
// names a page library that is already loaded; `isModuleFolder` whether a folder holds one.
// Query and fragment must already be gone. Nothing else resolves.
std::optional<ResTarget> ResolveResPath(const std::string& path,
                                        const std::function<bool(const std::string&)>& isLoadedModule,
                                        const std::function<bool(const std::string&)>& isModuleFolder);

// The real answers: dlopen(RTLD_NOLOAD) of the path, and a loaded page library in the folder.
bool IsLoadedPageModule(const std::string& path);
bool IsPageModuleFolder(const std::string& folder);

// The MIME type served for a page name, by extension; empty for an unknown one.
std::string MimeTypeOf(const std::string& name);

// Registers the scheme on a context.
void RegisterResScheme(WebKitWebContext* context);

}  // namespace platform::gtk
