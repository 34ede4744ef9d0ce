#include "text/print_channel.h"

#include <cerrno>
#include <cstring>

#include "quirvale/error.h"

namespace quirvale {

FileChannel::FileChannel(const std::filesystem::path& path) : path_(path) {
  errno = 0;
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) fail(errno);
  // Fully buffered: the report is written in large blocks, not line by line.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

FileChannel::~FileChannel() {
  // Quiet close: flushes what is buffered; a failure here cannot be reported.
  if (file_ != nullptr) std::fclose(file_);
}

void FileChannel::write(std::string_view text) {
  if (file_ == nullptr || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(errno);
}

void FileChannel::endLine() { write("\r\n"); }

void FileChannel::close() {
  if (file_ == nullptr) return;
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  const int flushError = errno;
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) fail(flushError);
  if (!closed) fail(errno);
}

void FileChannel::fail(int error) {
  const std::string reason = error != 0 ? std::strerror(error) : "write error";
  throw WriteError("Cannot write " + path_.string() + ": " + reason);
}

}  // namespace quirvale
