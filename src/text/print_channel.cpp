#include "text/print_channel.h"

#include <cerrno>
#include <cstring>

#include "quirvale/error.h"

namespace quirvale {

namespace {

// Size of the blocks handed to the file [bytes].
constexpr std::size_t kBlockSize = 1 << 16;

}  // namespace

FileChannel::FileChannel(const std::filesystem::path& path, std::string shownName)
    : path_(path), shownName_(shownName.empty() ? path.string() : std::move(shownName)) {
  errno = 0;
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) fail(errno);
  // The channel collects whole blocks itself: the C library passes them on.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  collected_.reserve(kBlockSize + 256);
}

FileChannel::~FileChannel() {
  // Quiet close: writes what is collected; a failure here cannot be reported.
  if (file_ != nullptr) {
    int error = 0;
    (void)writeCollected(error);
    std::fclose(file_);
  }
}

bool FileChannel::writeCollected(int& error) {
  if (collected_.empty()) return true;
  errno = 0;
  const bool written =
      std::fwrite(collected_.data(), 1, collected_.size(), file_) == collected_.size();
  error = errno;
  collected_.clear();
  return written;
}

void FileChannel::write(std::string_view text) {
  if (file_ == nullptr || text.empty()) return;
  collected_ += text;
  if (collected_.size() >= kBlockSize) {
    if (int error = 0; !writeCollected(error)) fail(error);
  }
}

void FileChannel::endLine() { write("\r\n"); }

void FileChannel::close() {
  if (file_ == nullptr) return;
  int flushError = 0;
  bool flushed = writeCollected(flushError);
  if (flushed) {
    errno = 0;
    flushed = std::fflush(file_) == 0;
    flushError = errno;
  }
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) fail(flushError);
  if (!closed) fail(errno);
}

void FileChannel::fail(int error) {
  const std::string reason = error != 0 ? std::strerror(error) : "write error";
  throw WriteError("Cannot write " + shownName_ + ": " + reason);
}

}  // namespace quirvale
