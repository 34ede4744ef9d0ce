// Text console service: what the dialogue and the screen reports need.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirvale {

// Foreground colours of the 16-colour console palette used by the program.
enum class Colour : int {
  Grey = 7,           // listings
  LightCyan = 11,     // names, "CAL:" and "EXE:" prompts
  LightRed = 12,      // warnings, dP/P
  LightMagenta = 13,  // banner, messages
  Yellow = 14,        // questions
  White = 15,         // results
};

class Console {
 public:
  virtual ~Console() = default;
  // Writes text at the cursor, staying on the line.
  virtual void write(std::string_view text) = 0;
  // Ends the current line.
  virtual void endLine() = 0;
  virtual void setColour(Colour colour) = 0;
  virtual void clearScreen() = 0;
  // Places the cursor at a 1-based row and column of the 80 x 25 screen.
  virtual void moveCursor(int row, int column) = 0;
  virtual void bell() = 0;
  // Reads one typed line without its line end; nullopt at end of input.
  virtual std::optional<std::string> readLine() = 0;
};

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
