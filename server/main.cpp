// tarnwell-commentary-server: the commentary server of the exam client.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "AdminApi.h"
#include "HttpServer.h"
#include "Options.h"
#include "Protocol.h"
#include "CommentStore.h"

namespace {

// The time passed to HttpServer::Shutdown once a stop signal has arrived.
constexpr auto kShutdownGrace = std::chrono::seconds(20);

void Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool IsLoopback(const std::string& bound) {
  return bound.rfind("127.", 0) == 0 || bound.rfind("[::1]", 0) == 0;
}

// Returns the exit code: 2 for options that do not parse, 1 when a step of the start-up fails, 0
// after --help or an orderly stop.
int Run(int argc, char** argv) {
  using namespace commentary;
  Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const auto error = ParseOptions(args, options)) {
    Say("tarnwell-commentary-server: " + *error);
    Say("Try --help.");
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }

  // The signals end the run in the main thread's sigwait; the HTTP threads started below
  // inherit the mask and never see them. A client that hangs up must not kill us either.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The token is read once, before anything else starts: a bad file ends the start here.
  AdminToken adminToken;
  if (!options.adminTokenFile.empty()) {
    if (const auto error = AdminToken::Load(options.adminTokenFile, adminToken)) {
      Say("tarnwell-commentary-server: " + *error);
      return 1;
    }
  }

  InitXml();
  std::unique_ptr<CommentStore> store;
  // Declared outside the try so that the handler can still print what OpenStore noted before it
  // threw.
  std::vector<std::string> notices;
  try {
    StoreSettings storeSettings;
    // One connection per worker thread; the writer has its own.
    storeSettings.connections = options.threads;
    storeSettings.connectTimeout = std::chrono::seconds(options.dbConnectTimeoutSeconds);
    storeSettings.statementTimeout = std::chrono::seconds(options.dbStatementTimeoutSeconds);
    store = OpenStore(options.database, storeSettings, &notices);
    for (const std::string& line : notices) Say(line);
  } catch (const StoreError& e) {
    for (const std::string& line : notices) Say(line);
    Say(std::string("tarnwell-commentary-server: ") + e.what());
    return 1;
  }

  std::string bound;
  std::string error;
  // The port asked for may be 0, as in the tests, so the messages below print bound and not
  // options.port.
  const int listenFd = OpenListener(options.host, options.port, bound, error);
  if (listenFd < 0) {
    Say("tarnwell-commentary-server: " + error);
    return 1;
  }
  if (!IsLoopback(bound) && !options.allowGiven) {
    Say("warning: listening on " + bound +
        " without --allow: only loopback clients will be served, others get 403");
  }

  // The services work on *store and the server on the services, so the store has to outlive the
  // server's last request.
  CommentService service(*store);
  std::unique_ptr<AdminService> admin;
  // Without a token file admin stays null and settings.admin with it. The token is moved out here,
  // so adminToken must not be used afterwards.
  if (!options.adminTokenFile.empty()) {
    admin = std::make_unique<AdminService>(*store, service, std::move(adminToken));
  }
  HttpSettings settings;
  settings.admin = admin.get();
  settings.listenFd = listenFd;
  settings.path = options.path;
  settings.allow = options.allow;
  settings.trustProxy = options.trustProxy;
  settings.perAddressLimit = options.perAddressLimit;
  settings.requestDeadlineSeconds = options.requestDeadlineSeconds;
  settings.threads = options.threads;
  HttpServer server(service, settings);
  try {
    server.Start();
  } catch (const std::exception& e) {
    ::close(listenFd);
    Say(std::string("tarnwell-commentary-server: ") + e.what());
    return 1;
  }
  // The test harness waits for this line and reads the port out of it, up to the slash that
  // follows, so a change of wording here has to be made there too.
  Say("listening on http://" + bound + options.path + " database " + store->Describe());
  if (admin) {
    Say("moderation page at http://" + bound + "/admin (token from " + options.adminTokenFile + ")");
  }

  int signalNumber = 0;
  // Works because both signals were blocked above: one that arrives during the start-up stays
  // pending and is taken here at once.
  sigwait(&stopSignals, &signalNumber);
  Say(std::string("stopping on ") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM") +
      ": no new connections, finishing requests under way");
  server.Shutdown(kShutdownGrace);
  store.reset();  // closes the database after the last request
  Say("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Catches what Run does not handle itself, so that such an exception ends in a message and exit
  // code 1 instead of std::terminate.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwell-commentary-server: %s\n", e.what());
    return 1;
  }
}
