// The console of this process and a scripted console for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/console.h"

namespace quirvale {

// The console of this process: standard output and standard input.
// Escape sequences are written only when standard output is a terminal and
// NO_COLOR is not set; otherwise the text is plain.
class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  void write(std::string_view text) override;
  void endLine() override;
  void setColour(Colour colour) override;
  void clearScreen() override;
  void moveCursor(int row, int column) override;
  void bell() override;
  std::optional<std::string> readLine() override;
  bool usesEscapes() const { return escapes_; }

 private:
  bool escapes_ = false;
};

// ANSI SGR sequence of a palette colour ("\x1b[1;96m" for light cyan, ...).
std::string ansiColourSequence(Colour colour);

// A console for tests and batch runs: records what is written (plain text,
// with "\n" at line ends) and answers reads from a script of lines.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::string input = {}) : input_(std::move(input)) {}
  void write(std::string_view text) override { output_ += text; }
  void endLine() override { output_ += '\n'; }
  void setColour(Colour) override {}
  void clearScreen() override {}
  void moveCursor(int, int) override {}
  void bell() override {}
  std::optional<std::string> readLine() override;
  const std::string& output() const { return output_; }
  void clearOutput() { output_.clear(); }

 private:
  std::string input_;
  std::size_t pos_ = 0;
  std::string output_;
};

}  // namespace quirvale
