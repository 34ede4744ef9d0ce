#include "common/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quirvale {
namespace {

// Bytes asked of the system per read.
constexpr std::size_t kBlock = 1 << 16;

std::string megabytes(std::uintmax_t bytes) {
  if (bytes >= (std::uintmax_t{1} << 30)) return std::to_string(bytes >> 30) + " GB";
  return std::to_string(bytes >> 20) + " MB";
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path, std::uintmax_t cap) : cap_(cap) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one; the
  // flag does not change how a regular file is read.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    problem_ = error_ == ENOENT || error_ == ENOTDIR ? FileProblem::Missing
               : error_ == ENXIO                     ? FileProblem::Special
                                                     : FileProblem::Unreadable;
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    problem_ = FileProblem::Unreadable;
  } else if (S_ISDIR(st.st_mode)) {
    problem_ = FileProblem::Directory;
  } else if (!S_ISREG(st.st_mode)) {
    problem_ = FileProblem::Special;
  } else if (static_cast<std::uintmax_t>(st.st_size) > cap_) {
    problem_ = FileProblem::TooLarge;
  }
  if (problem_ != FileProblem::None) {
    ::close(fd_);
    fd_ = -1;
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InputFile::reason() const {
  switch (problem_) {
    case FileProblem::Missing:
      return "does not exist";
    case FileProblem::Directory:
      return "is a directory";
    case FileProblem::Special:
      return "is not a regular file (a FIFO, a device or a socket)";
    case FileProblem::TooLarge:
      return "is larger than " + megabytes(cap_);
    case FileProblem::Unreadable:
      return std::string("cannot be read: ") + std::strerror(error_);
    case FileProblem::None:
      break;
  }
  return "";
}

bool InputFile::fill() {
  if (fd_ < 0 || end_) return false;
  const std::size_t old = buffer_.size();
  buffer_.resize(old + kBlock);
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + old, kBlock);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    buffer_.resize(old);
    error_ = errno;
    problem_ = FileProblem::Unreadable;
    return false;
  }
  buffer_.resize(old + static_cast<std::size_t>(n));
  read_ += static_cast<std::uintmax_t>(n);
  if (read_ > cap_) {
    problem_ = FileProblem::TooLarge;
    return false;
  }
  if (n == 0) end_ = true;
  return n > 0;
}

bool InputFile::readAll(std::string& text) {
  while (fill()) {
  }
  text.append(buffer_, start_, std::string::npos);
  buffer_.clear();
  start_ = 0;
  return problem_ == FileProblem::None;
}

bool InputFile::readLine(std::string& line, bool& ended) {
  std::size_t searched = start_;
  for (;;) {
    const std::size_t newline = buffer_.find('\n', searched);
    if (newline != std::string::npos) {
      line.assign(buffer_, start_, newline - start_);
      start_ = newline + 1;
      ended = true;
      return true;
    }
    // Keep only what is not handed out before reading more.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    searched = buffer_.size();
    if (!fill()) break;
  }
  if (problem_ != FileProblem::None || buffer_.empty()) return false;
  line = buffer_;
  buffer_.clear();
  ended = false;
  return true;
}

FileProblem readRegularFile(const std::filesystem::path& path, std::uintmax_t cap,
                            std::string& text, std::string* reason) {
  text.clear();
  InputFile file(path, cap);
  if (!file.readAll(text)) text.clear();
  if (reason != nullptr) *reason = file.reason();
  return file.problem();
}

FileProblem readTextFile(const std::filesystem::path& path, std::string& text) {
  return readRegularFile(path, kDataFileCap, text);
}

const char* fileProblemText(FileProblem problem) {
  switch (problem) {
    case FileProblem::Missing:
      return "   does not exist !!";
    case FileProblem::Directory:
      return "   is a directory, not a data file !!";
    case FileProblem::Unreadable:
      return "   cannot be opened !!";
    case FileProblem::Special:
      return "   is not a regular file (a FIFO or a device) !!";
    case FileProblem::TooLarge:
      return "   is larger than 4 MB, not a data file !!";
    case FileProblem::None:
      break;
  }
  return "";
}

}  // namespace quirvale
