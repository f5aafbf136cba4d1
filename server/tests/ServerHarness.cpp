/*
 * Gives the tests what they need to drive the real server binary from outside: temporary folders,
 * child processes, HTTP requests, and building and parsing of the XML messages. SpawnProcess
 * starts a program with its output appended to a log file and WaitFor polls for its end; the
 * server helpers are built on these two. ServerProcess lets the server choose its port and learns
 * it from the log, so its constructor returns only after the banner appeared or a failure was
 * recorded. A test then passes Url to Post, with a body from DownRequest or UpRequest, and can
 * hand the answer to ParseReply.
 */
#include "ServerHarness.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/CurlPtr.h"
#include "xml/XmlPtr.h"

extern char** environ;

namespace testing_server {

namespace {

// libcurl's global set-up is not meant to be repeated for each request, so it is done once around
// the whole test run.
class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override { curl_global_cleanup(); }
};
// The initializer is what matters: it registers the environment before the tests run. GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* g_curlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// libcurl may call this several times for one body, hence the append. Returning anything but the
// full byte count would make it abort the transfer.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string NodeAttr(xmlAttr* attr) {
  return TakeXmlString(xmlNodeListGetString(attr->doc, attr->children, 1));
}

// Keys are names without a namespace prefix; should two attributes share one, the later value
// stays.
std::map<std::string, std::string> Attributes(xmlNode* node) {
  std::map<std::string, std::string> out;
  for (xmlAttr* a = node->properties; a; a = a->next) {
    out[reinterpret_cast<const char*>(a->name)] = NodeAttr(a);
  }
  return out;
}

}  // namespace

// A file that cannot be opened reads as empty, which ServerProcess relies on when it measures a
// log that does not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// raw[0] must be a path, since posix_spawn does not search PATH. argv is taken by value because
// the call wants writable char pointers; they point into its strings, so it must stay unchanged
// until the spawn. Returns -1 when the program cannot be started.
pid_t SpawnProcess(std::vector<std::string> argv, const std::string& logFile, bool noInput) {
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in the order added, so stdout already is the log when stderr is made a copy of
  // it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (noInput) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Polls every 10 ms and looks at the process before the clock, so a wait of 0 still makes one
// check. No value means still running; an exit with 3 gives 3; a death by signal or a failed
// waitpid gives -1. A value also means the pid is used up and must not be signalled again.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Binding with port 0 lets the kernel pick a free one, which getsockname then reads back. The
// socket is closed before the return, so the port is not reserved and a caller has to cope with
// losing it.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

// The server binary with `args`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logFile) {
  std::vector<std::string> argv = {COMMENTARY_SERVER_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnProcess(std::move(argv), logFile);
}

}  // namespace


TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/commentary-test-XXXXXX";
  // mkdtemp writes the final name over the six X characters in place, so pattern holds the real
  // path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits the contents before their folder, as remove needs a folder to be empty.
  // FTW_PHYS keeps symbolic links from being followed, so only the link goes and not its target.
  nftw(
      m_path.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// For starts that are expected to end by themselves. After 20 seconds the process is killed and
// exitCode is -1. output is the whole log file, including text from an earlier run into the same
// file.
RunResult RunServerToEnd(const std::vector<std::string>& args, const std::string& logFile) {
  RunResult result;
  const pid_t pid = Spawn(args, logFile);
  if (pid < 0) return result;
  const auto code = WaitFor(pid, std::chrono::seconds(20));
  if (!code) {
    kill(pid, SIGKILL);
    WaitFor(pid, std::chrono::seconds(5));
  }
  result.exitCode = code.value_or(-1);
  result.output = ReadFile(logFile);
  return result;
}

ServerProcess::ServerProcess(const std::string& database, const std::string& logFile,
                             const std::vector<std::string>& extraArgs)
    : m_logFile(logFile) {
  // Port 0 leaves the choice to the server, so tests running side by side do not compete for a
  // fixed one.
  std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--database", database};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // Without this offset a restart would find the banner of the previous run and take its old port.
  const std::size_t logStart = ReadFile(logFile).size();  // a restart appends to the same log
  m_pid = Spawn(args, logFile);
  if (m_pid < 0) {
    ADD_FAILURE() << "cannot start " << COMMENTARY_SERVER_BINARY;
    return;
  }
  static const std::regex kBanner(R"(listening on http://127\.0\.0\.1:(\d+)/)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string log = ReadFile(logFile).substr(logStart);
    std::smatch match;
    if (std::regex_search(log, match, kBanner)) {
      m_port = std::stoi(match[1]);
      return;
    }
    // Any value means the server has ended and been reaped. m_pid is cleared so that the
    // destructor does not signal a pid the system may have given to another process.
    if (WaitFor(m_pid, std::chrono::milliseconds(0))) {
      m_pid = -1;
      ADD_FAILURE() << "server ended at start-up:\n" << log;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "server did not report its port:\n" << ReadFile(logFile);
}

ServerProcess::~ServerProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    WaitFor(m_pid, std::chrono::seconds(10));
  }
}

std::string ServerProcess::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Returns the server's exit code, 0 after an orderly stop. -1 stands for no process, death by a
// signal, or a server still running after the wait; only in the last case does m_pid stay set.
int ServerProcess::Terminate(std::chrono::seconds wait, int signal) {
  if (m_pid <= 0) return -1;
  kill(m_pid, signal);
  const auto code = WaitFor(m_pid, wait);
  if (!code) return -1;  // the destructor kills it
  m_pid = -1;
  return *code;
}

void ServerProcess::Kill9() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  WaitFor(m_pid, std::chrono::seconds(10));
  m_pid = -1;
}

std::string ServerProcess::Log() const { return ReadFile(m_logFile); }

HttpResult Post(const std::string& url, const std::string& body, const PostOptions& options) {
  HttpResult result;
  const platform::CurlEasyPtr curl(curl_easy_init());
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Content-Type: " + options.contentType).c_str());
  // An empty Expect header keeps libcurl from announcing a large body with "100-continue" and
  // waiting for the server's go-ahead.
  headers = curl_slist_append(headers, "Expect:");
  if (options.chunked) headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
  const platform::CurlSlistPtr headerOwner(headers);
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (options.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must live until curl_easy_perform returns. The size
    // is given separately so that a body with NUL bytes is sent whole.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else {
    // With another method only the request line changes; body is not sent.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  }
  // Replaces the size set above. With -1 libcurl measures the body with strlen, so a chunked body
  // ends at its first NUL byte.
  if (options.chunked) curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  // Closes the connection after the request, so none is left open for the server to wait on.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  if (!options.sourceAddress.empty()) {
    // The "host!" prefix makes libcurl read the value as an address or host name and not as the
    // name of a network interface.
    curl_easy_setopt(c, CURLOPT_INTERFACE, ("host!" + options.sourceAddress).c_str());
  }
  const CURLcode rc = curl_easy_perform(c);
  result.ok = rc == CURLE_OK;
  // The buffer stays empty when libcurl has no detail to give, and the general text for the code
  // is used. That text is filled in on success too, so tell failure by ok and not by error.
  result.error = error[0] ? error : curl_easy_strerror(rc);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

// Fills the reply as far as it gets: for text that does not parse, only utf8Declaration can be
// set. That flag compares the raw text, because the parsed tree no longer shows how the
// declaration was written.
ParsedReply ParseReply(const std::string& xml) {
  ParsedReply reply;
  reply.utf8Declaration = xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0) == 0;
  const XmlDocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return reply;
  reply.wellFormed = true;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return reply;
  reply.rootName = reinterpret_cast<const char*>(root->name);
  reply.attributes = Attributes(root);
  for (xmlNode* child = root->children; child; child = child->next) {
    // Counts text and comment nodes as well, so line breaks between elements make childNodes
    // larger than children.
    ++reply.childNodes;
    if (child->type == XML_ELEMENT_NODE) reply.children.push_back(Attributes(child));
  }
  return reply;
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // A parser turns a literal line break or tab in an attribute value into a space; written as
      // character references they survive. The single quote needs no case because the requests
      // below put their values in double quotes.
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DownRequest(const std::string& qid, const std::string& user) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Result qid=\"" + XmlEscape(qid) +
         "\" method=\"down\" un=\"" + XmlEscape(user) + "\"/>\n";
}

// The note travels as an attribute and not as element text, so its line breaks depend on
// XmlEscape.
std::string UpRequest(const std::string& qid, const std::string& user, const std::string& note) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Result qid=\"" + XmlEscape(qid) +
         "\" method=\"up\" un=\"" + XmlEscape(user) + "\" note=\"" + XmlEscape(note) + "\"/>\n";
}

}  // namespace testing_server
