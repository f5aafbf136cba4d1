#include "platform/gtk/PageScheme.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Guard.h"
#include "platform/gtk/GLibPtr.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/WebKitPtr.h"

namespace platform::gtk {
namespace {

constexpr const char* kTempPicture = "papertemp.jpg";

// Pages may load nothing from outside the page library, and run only the library's own
// script files: no inline script, no handler attribute, no eval, so that paper markup the
// sanitiser missed still runs nothing. Style attributes stay (the pages set them); pictures
// come from the library or are data: pictures of a paper; no frames, objects, forms,
// workers or requests of any kind.
constexpr const char* kContentPolicy =
    "default-src 'none'; script-src res:; style-src res: 'unsafe-inline'; img-src res: data:; "
    "font-src res:; connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; "
    "child-src 'none'; worker-src 'none'; manifest-src 'none'; form-action 'none'; "
    "base-uri 'none'";

// A successful RTLD_NOLOAD open still adds a reference, which the destructor gives back; a copy
// would give it back twice. Use the pointer from Lookup only while this object lives, since its
// reference keeps the module mapped.
struct ModuleRef {
  void* handle = nullptr;
  explicit ModuleRef(const std::string& path) {
    // RTLD_NOLOAD: a URL may name only what is already loaded, never load something new.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  }
  ~ModuleRef() {
    if (handle) dlclose(handle);
  }
  ModuleRef(const ModuleRef&) = delete;
  ModuleRef& operator=(const ModuleRef&) = delete;
  PageLookupFn Lookup() const {
    return handle ? reinterpret_cast<PageLookupFn>(dlsym(handle, "TarnwellPageLookup")) : nullptr;
  }
};

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Lower-cases by ASCII rules whatever the locale, so Main.HTML gives html. A dot in a folder part
// does not count: v1.2/main gives an empty string.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  return ext;
}

// WebKit waits for every request to be answered exactly once: the request remembers it.
constexpr const char* kAnswered = "tarnwell-answered";
void MarkAnswered(WebKitURISchemeRequest* request) {
  g_object_set_data(G_OBJECT(request), kAnswered, GINT_TO_POINTER(1));
}
bool IsAnswered(WebKitURISchemeRequest* request) {
  return g_object_get_data(G_OBJECT(request), kAnswered) != nullptr;
}

void Fail(WebKitURISchemeRequest* request, const std::string& what) {
  MarkAnswered(request);
  GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void Serve(WebKitURISchemeRequest* request, std::string data, const std::string& mime) {
  gsize size = data.size();
  GBytesPtr bytes(g_bytes_new(data.data(), size));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  soup_message_headers_append(headers.get(), "Content-Security-Policy", kContentPolicy);
  // The temporary picture changes between views; nothing here is worth caching.
  soup_message_headers_append(headers.get(), "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // takes them
  MarkAnswered(request);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void AnswerRequest(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUriPtr parsed(g_uri_parse(uri ? uri : "", G_URI_FLAGS_ENCODED_PATH, nullptr));
  if (!parsed) {
    Fail(request, "bad address");
    return;
  }
  // Only "res:///path": no host part.
  const char* hostPart = g_uri_get_host(parsed.get());
  bool hasHost = hostPart && *hostPart;
  std::string encodedPath = g_uri_get_path(parsed.get());
  parsed.reset();
  if (hasHost) {
    Fail(request, "bad address");
    return;
  }
  GCharPtr decoded(g_uri_unescape_string(encodedPath.c_str(), nullptr));
  if (!decoded) {
    Fail(request, "bad address");
    return;
  }
  std::string path = decoded.get();

  std::optional<ResTarget> target = ResolveResPath(path, IsLoadedPageModule, IsPageModuleFolder);
  if (!target) {
    Fail(request, "no such page");
    return;
  }
  if (target->kind == ResTarget::Kind::TempPicture) {
    // Read afresh every time: the viewer rewrites the file for each picture.
    std::ifstream in(target->modulePath, std::ios::binary);
    if (!in) {
      Fail(request, "no picture");
      return;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Serve(request, std::move(data), "image/jpeg");
    return;
  }
  ModuleRef module(target->modulePath);
  PageLookupFn lookup = module.Lookup();
  std::string mime = MimeTypeOf(target->pageName);
  if (!lookup || mime.empty()) {
    Fail(request, "no such page");
    return;
  }
  unsigned long size = 0;
  const unsigned char* bytes = lookup(target->pageName.c_str(), &size);
  if (!bytes) {
    Fail(request, "no such page");
    return;
  }
  Serve(request, std::string(reinterpret_cast<const char*>(bytes), size), mime);
}

// Called by WebKit: nothing thrown below may unwind into it, and a request left
// unanswered by a failure is refused. WebKit may let go of an answered request at once: it is
// held here until it has been looked at again.
void HandleRequest(WebKitURISchemeRequest* request, gpointer) {
  GObjectPtr<WebKitURISchemeRequest> held = GObjectPtr<WebKitURISchemeRequest>::Ref(request);
  platform::RunCaught("res scheme", [request] { AnswerRequest(request); });
  if (!IsAnswered(request)) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no such page"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

int MatchModuleInFolder(struct dl_phdr_info* info, std::pair<const std::string*, bool>* folder) {
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  // A module loaded by a relative path is listed under that path.
  char resolved[PATH_MAX];
  if (!realpath(info->dlpi_name, resolved)) return 0;
  std::string name = resolved;
  if (Folder(name) != *folder->first) return 0;
  if (ModuleRef(name).Lookup()) {
    folder->second = true;
    return 1;
  }
  return 0;
}

// Called by the loader for each module: a failure counts as no match.
int FindModuleInFolder(struct dl_phdr_info* info, size_t, void* data) {
  auto* folder = static_cast<std::pair<const std::string*, bool>*>(data);
  return platform::RunCaughtOr<int>("res scheme", 0,
                                    [&] { return MatchModuleInFolder(info, folder); });
}

}  // namespace

// Tries each slash from the right: for /opt/pages.so/img/a.png the prefix /opt/pages.so/img comes
// first, then /opt/pages.so, and if that is loaded the page is img/a.png. The picture is
// considered only when no prefix is a module.
std::optional<ResTarget> ResolveResPath(const std::string& path,
                                        const std::function<bool(const std::string&)>& isLoadedModule,
                                        const std::function<bool(const std::string&)>& isModuleFolder) {
  if (path.size() < 2 || path[0] != '/') return std::nullopt;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // The longest prefix that is a loaded module wins: a page name never holds the module.
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    std::string prefix = path.substr(0, slash);
    std::string rest = path.substr(slash + 1);
    if (rest.empty()) continue;
    if (isLoadedModule(prefix)) {
      // A page name is a name inside the library, not a path out of it.
      if (rest.find("..") != std::string::npos) return std::nullopt;
      return ResTarget{ResTarget::Kind::Page, prefix, rest};
    }
  }
  std::string folder = Folder(path);
  // The path starts with a slash, so the folder's length is the index of the last one:
  // /opt/papertemp.jpg gives /opt and the name from index 5. The name matches in any letter case,
  // but the constant's spelling is what gets opened.
  std::string file = path.substr(folder.size() + 1);
  if (strcasecmp(file.c_str(), kTempPicture) == 0 && !folder.empty() && isModuleFolder(folder))
    return ResTarget{ResTarget::Kind::TempPicture, folder + "/" + kTempPicture, {}};
  return std::nullopt;
}

bool IsLoadedPageModule(const std::string& path) {
  // A name without a slash would make dlopen search the library directories, so only absolute
  // paths pass.
  if (path.empty() || path[0] != '/') return false;
  return ModuleRef(path).Lookup() != nullptr;
}

// Links are resolved first because FindModuleInFolder compares with resolved module paths; a
// folder that does not exist gives false.
bool IsPageModuleFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (folder.empty() || folder[0] != '/' || !realpath(folder.c_str(), resolved)) return false;
  std::string real = resolved;
  std::pair<const std::string*, bool> data{&real, false};
  dl_iterate_phdr(FindModuleInFolder, &data);
  return data.second;
}

// This list also decides what may be served, since HandleRequest refuses a page whose type is
// empty. Its keys must be lower case to match what Extension returns.
std::string MimeTypeOf(const std::string& name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"}, {"htm", "text/html"},        {"css", "text/css"},
      {"js", "text/javascript"}, {"png", "image/png"},     {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"},        {"svg", "image/svg+xml"},
      {"woff2", "font/woff2"}, {"woff", "font/woff"},      {"ico", "image/x-icon"},
  };
  std::string ext = Extension(name);
  for (const auto& [e, mime] : kTypes)
    if (ext == e) return mime;
  return {};
}

void RegisterResScheme(WebKitWebContext* context) {
  // The handler needs no user data: it looks at the modules loaded at the time of each request, so
  // a library loaded after registration is found too.
  webkit_web_context_register_uri_scheme(context, "res", HandleRequest, nullptr, nullptr);
}

}  // namespace platform::gtk
