// Reading input files: only regular files (a symbolic link is followed to
// its target), never more than a cap, never blocking on a FIFO or a device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quirvale {

// Why a file could not be read.
enum class FileProblem {
  None,
  Missing,     // no such file (or a link to nothing)
  Directory,   // a folder
  Special,     // a FIFO, a device or a socket: not read, it could block or never end
  TooLarge,    // more bytes than the cap of its kind of file
  Unreadable,  // cannot be opened or fails while it is read (see `error`)
};

// Caps of the files read [bytes]: far above any real one, low enough that
// a wrong file is refused before it fills the memory.
inline constexpr std::uintmax_t kDataFileCap = 4u << 20;       // a machine file (*.in)
inline constexpr std::uintmax_t kGraphicsFileCap = 16u << 20;  // a graphics data file (*.csv)
inline constexpr std::uintmax_t kTableFileCap = std::uintmax_t{4} << 30;  // a sweep table

// A regular file opened for reading. The constructor never blocks and never
// throws: a path that is not a readable regular file of at most `cap` bytes
// leaves problem() set and reads nothing.
class InputFile {
 public:
  InputFile(const std::filesystem::path& path, std::uintmax_t cap);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  FileProblem problem() const { return problem_; }
  // The system's error number of an Unreadable file (0 when none applies).
  int error() const { return error_; }
  // Why the file cannot be read, after its name: "does not exist", "is a
  // directory", "is not a regular file (a FIFO, a device or a socket)",
  // "is larger than 4 MB", "cannot be read: Input/output error".
  std::string reason() const;

  // Appends the rest of the file to `text`; false when a problem arose
  // (a read error, or more than the cap: the file grew or its size lied).
  bool readAll(std::string& text);
  // Reads the next line into `line` without its "\n"; false at the end of
  // the file or on a problem. `ended` tells whether the line had its "\n"
  // (a last line without one was cut short).
  bool readLine(std::string& line, bool& ended);

 private:
  bool fill();

  int fd_ = -1;
  FileProblem problem_ = FileProblem::None;
  int error_ = 0;
  std::uintmax_t cap_;
  std::uintmax_t read_ = 0;  // bytes read so far
  std::string buffer_;       // read, not yet handed out by readLine
  std::size_t start_ = 0;    // first byte of buffer_ not handed out
  bool end_ = false;
};

// The whole text of the regular file at `path`, or the problem (`text` is
// then empty).
FileProblem readRegularFile(const std::filesystem::path& path, std::uintmax_t cap,
                            std::string& text, std::string* reason = nullptr);

// Reads the whole data file at `path` into `text` (a regular file of at most
// kDataFileCap bytes); on a problem `text` is left empty.
FileProblem readTextFile(const std::filesystem::path& path, std::string& text);

// The end of the message about a file with `problem`: "   does not exist !!",
// "   is a directory, not a data file !!", "   cannot be opened !!",
// "   is not a regular file (a FIFO or a device) !!", "   is larger than
// 4 MB, not a data file !!".
const char* fileProblemText(FileProblem problem);

}  // namespace quirvale
