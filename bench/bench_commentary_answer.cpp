// The commentary server's answer to one request body, in process (no HTTP, no network): the
// hardened parse of the request, its fields, and a list from the server's own cache or a
// refusal. The server under load over HTTP is commentary_server.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Protocol.h"
#include "SqliteCommentStore.h"

namespace {

// One store with one question of 20 comments, for the whole run.
struct Fixture {
  std::string folder;
  std::unique_ptr<commentary::SqliteCommentStore> store;
  std::unique_ptr<commentary::CommentService> service;

  Fixture() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwell-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    commentary::InitXml();
    store = std::make_unique<commentary::SqliteCommentStore>(folder + "/comments.db");
    for (int i = 0; i < 20; ++i)
      store->Add("q1", {"user" + std::to_string(i), "comment " + std::to_string(i), 1767225600 + i, 0});
    service = std::make_unique<commentary::CommentService>(*store);
  }
  ~Fixture() {
    service.reset();
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void Answer(benchmark::State& state, const std::string& body, int status) {
  commentary::CommentService& service = *Shared().service;
  if (service.Handle(body).httpStatus != status) {
    state.SkipWithError("unexpected status");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(service.Handle(body));
  state.SetItemsProcessed(state.iterations());
}

void BM_DownOfACachedList(benchmark::State& state) {
  Answer(state, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Result method=\"down\" qid=\"q1\" un=\"u\"/>",
         200);
}
void BM_RefusedDoctype(benchmark::State& state) {
  Answer(state, "<?xml version=\"1.0\"?><!DOCTYPE Result [<!ENTITY e \"x\">]><Result method=\"down\" qid=\"&e;\" un=\"u\"/>",
         400);
}
void BM_RefusedNotXml(benchmark::State& state) {
  Answer(state, "<Result method=\"down\" qid=\"q1\" un=\"u\"", 400);
}

}  // namespace

BENCHMARK(BM_DownOfACachedList)->MinTime(1.0);
BENCHMARK(BM_RefusedDoctype)->MinTime(1.0);
BENCHMARK(BM_RefusedNotXml)->MinTime(1.0);

BENCHMARK_MAIN();
