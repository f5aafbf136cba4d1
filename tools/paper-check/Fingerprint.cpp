/*
 * Reduces the listed papers of a folder to one short text made with SHA-256. The catalogue
 * functions collect and probe the files, those without a major are skipped, and each remaining
 * file is digested on its own. Sorted by name, the entries then go into a second hash, whose first
 * eight bytes become the text. A listed file that cannot be read ends the run with ok still false,
 * so a partial set gets no fingerprint.
 */
#include "Fingerprint.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "login/PaperCatalogue.h"

namespace {

struct Listed {
  std::string name;   // below the folder, as on disk
  std::string major;  // the title in the login's list
  uint8_t digest[SHA256_DIGEST_SIZE];
};

// Each field with its length first: no two different sets hash the same bytes.
void AddField(sha256_ctx& ctx, const void* data, size_t size) {
  uint8_t length[8];
  // The length goes in as eight bytes, highest first: 258 ends in 01 02. Thus "ab", "c" and "a",
  // "bc" feed different bytes.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (56 - 8 * i));
  sha256_update(&ctx, sizeof length, length);
  sha256_update(&ctx, size, static_cast<const uint8_t*>(data));
}

bool DigestFile(const std::string& path, uint8_t* digest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  sha256_ctx ctx;
  sha256_init(&ctx);
  std::vector<char> buffer(1 << 16);
  // The last block comes up short and makes read fail, so gcount decides: 70000 bytes arrive as
  // 65536, then 4464, then 0 ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
    sha256_update(&ctx, static_cast<size_t>(in.gcount()), reinterpret_cast<uint8_t*>(buffer.data()));
  // Reaching the end sets the fail bit too; only bad() tells a real read error.
  if (in.bad()) return false;
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  return true;
}

}  // namespace

PaperSetFingerprint FingerprintPapers(const std::string& folder) {
  PaperSetFingerprint result;
  VisitedFolders visited;
  std::vector<std::string> files;
  CollectPaperFiles(folder, visited, files);
  const std::vector<PaperProbe> probes = ProbePaperFiles(files);
  std::vector<Listed> listed;
  for (size_t i = 0; i < files.size(); ++i) {
    // probes[i] has to belong to files[i].
    const std::string major = PaperMajor(probes[i]);
    if (major.empty()) continue;
    Listed paper;
    // The extra 1 skips the separator: with folder "/p", "/p/a/x.xml" becomes "a/x.xml".
    paper.name = files[i].substr(folder.size() + 1);
    paper.major = major;
    if (!DigestFile(files[i], paper.digest)) {
      result.failure = "cannot read " + files[i];
      return result;
    }
    listed.push_back(std::move(paper));
  }
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });

  sha256_ctx ctx;
  sha256_init(&ctx);
  // Hashed first, without its closing NUL; changing this text changes every fingerprint.
  static const char kKind[] = "tarnwell paper set 1";
  AddField(ctx, kKind, sizeof kKind - 1);
  for (const Listed& paper : listed) {
    AddField(ctx, paper.name.data(), paper.name.size());
    AddField(ctx, paper.major.data(), paper.major.size());
    AddField(ctx, paper.digest, sizeof paper.digest);
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  // 64 bits in four groups: short enough to read out across a room, long enough that two
  // different sets do not meet by chance.
  char text[24];
  std::snprintf(text, sizeof text, "%02x%02x-%02x%02x-%02x%02x-%02x%02x", digest[0], digest[1],
                digest[2], digest[3], digest[4], digest[5], digest[6], digest[7]);
  result.ok = true;
  result.text = text;
  result.papers = static_cast<int>(listed.size());
  return result;
}
