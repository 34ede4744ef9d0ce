// Print channels: where printed text goes (console, report file, graphics data file, or nowhere).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>


namespace quirvale {

// A destination for printed text. Text is written as it comes; a line end is
// the destination's own (CR LF in a file, the next line on the console).
class PrintChannel {
 public:
  virtual ~PrintChannel() = default;
  // Writes text, staying on the current line.
  virtual void write(std::string_view text) = 0;
  // Ends the current line.
  virtual void endLine() = 0;
  // False for a channel with nothing open behind it (whatever it gets is discarded).
  virtual bool isOpen() const = 0;
};

// A channel with nothing open behind it: discards everything, never fails.
class NullChannel : public PrintChannel {
 public:
  void write(std::string_view) override {}
  void endLine() override {}
  bool isOpen() const override { return false; }
};

// Collects the text in memory, with a file's line end (CR LF). For callers
// that build text, and for tests of the report writers.
class StringChannel : public PrintChannel {
 public:
  void write(std::string_view text) override { text_ += text; }
  void endLine() override { text_ += "\r\n"; }
  bool isOpen() const override { return true; }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// A text file created (or overwritten) at construction; every line end is
// CR LF. Output is buffered. Any failure to create, write, flush or close the
// file throws WriteError("Cannot write <name>: <reason>"), where <name> is
// `shownName` when given (the name the user knows for a file written under a
// temporary name), else the path: a report must never be lost silently. The destructor closes the
// file quietly (no throw), so what was written before a stop stays in the file. After close() the
// channel is no longer open and discards further text.
class FileChannel : public PrintChannel {
 public:
  explicit FileChannel(const std::filesystem::path& path, std::string shownName = {});
  ~FileChannel() override;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  void write(std::string_view text) override;
  void endLine() override;
  bool isOpen() const override { return file_ != nullptr; }
  // Flushes and closes the file; throws WriteError when that fails.
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  [[noreturn]] void fail(int error);
  // Hands the collected text to the file; false, with the C library's error
  // number in `error`, when not all of it was taken.
  bool writeCollected(int& error);

  std::filesystem::path path_;
  std::string shownName_;
  std::FILE* file_ = nullptr;
  // Text collected in memory and written in large blocks: most pieces are a
  // few characters, too small to go one by one through the C library.
  std::string collected_;
};

}  // namespace quirvale
