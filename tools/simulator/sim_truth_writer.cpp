/*
 * Gathers the truth in three streams, the .part file and two spools, and joins them in Finish. Put
 * and Append share the flag failed_: the first error sets it, later writes do nothing, and Finish
 * then deletes the .part instead of renaming it. Open comes first, then the records in file order,
 * then Finish once; the destructor removes a .part that was never finished.
 */
#include "tools/simulator/sim_truth_writer.h"

#include <stdlib.h>  // mkstemp
#include <unistd.h>  // unlink, close

#include <filesystem>
#include <system_error>

namespace sim {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;  // bytes per read of a spool

// An unnamed temporary file, read and written; null on failure.
std::FILE* Spool() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return nullptr;
  std::string name = (dir / "talvo_sim_truth_XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  // The name goes at once, but the open descriptor keeps the data until it is closed.
  unlink(name.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) close(fd);
  return file;
}

std::string PartPath(const std::string& path) { return path + ".part"; }

}  // namespace

TruthWriter::~TruthWriter() {
  const bool unfinished = file_ != nullptr;
  Close();
  if (unfinished) std::remove(PartPath(path_).c_str());
}

void TruthWriter::Close() {
  for (std::FILE** f : {&file_, &delays_, &motion_}) {
    // Closing flushes the last buffer, so a full disk may show up only here; Finish therefore
    // closes before it renames.
    if (*f != nullptr && std::fclose(*f) != 0) failed_ = true;
    *f = nullptr;
  }
}

bool TruthWriter::Put(std::FILE* file, const std::string& text) {
  if (failed_ || file == nullptr) return false;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) failed_ = true;
  return !failed_;
}

bool TruthWriter::Open(const std::string& path, const SimTruth& truth) {
  path_ = path;
  file_ = std::fopen(PartPath(path).c_str(), "wb");
  delays_ = Spool();
  motion_ = Spool();
  failed_ = file_ == nullptr || delays_ == nullptr || motion_ == nullptr;
  return Put(file_, TruthHeadText(truth));
}

bool TruthWriter::Clock(std::int64_t epoch, const std::vector<double>& clocks) {
  return Put(file_, TruthClockLine(epoch, clocks));
}

bool TruthWriter::Delay(const TruthDelay& delay) { return Put(delays_, TruthDelayLine(delay)); }

bool TruthWriter::Motion(const TruthMotion& motion) {
  return Put(motion_, TruthMotionLine(motion));
}

bool TruthWriter::Append(std::FILE* spool) {
  if (failed_) return false;
  // The flush and the seek are required between writing and reading the same stream.
  if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0) failed_ = true;
  std::vector<char> chunk(kCopyChunk);
  while (!failed_) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), spool);
    if (got > 0 && std::fwrite(chunk.data(), 1, got, file_) != got) failed_ = true;
    // A short read means the end of the spool or an error; ferror tells them apart.
    if (got < chunk.size()) {
      if (std::ferror(spool) != 0) failed_ = true;
      break;
    }
  }
  return !failed_;
}

bool TruthWriter::Finish(const SimTruth& truth) {
  Put(file_, TruthArcsText(truth));
  Append(delays_);
  Append(motion_);
  Put(file_, TruthTailText(truth));
  if (file_ == nullptr) return false;
  Close();
  std::error_code ec;
  if (!failed_) std::filesystem::rename(PartPath(path_), path_, ec);
  if (failed_ || ec) {
    std::remove(PartPath(path_).c_str());
    failed_ = true;
  }
  return !failed_;
}

}  // namespace sim
