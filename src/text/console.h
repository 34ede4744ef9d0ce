// Text console interface: what the dialogue and the screen reports write to
// and read from. The console of the process and a scripted console for
// tests and batch runs implement it (platform/console.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/print_channel.h"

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

// The console as a print channel.
class ConsoleChannel : public PrintChannel {
 public:
  explicit ConsoleChannel(Console& console) : console_(console) {}
  void write(std::string_view text) override { console_.write(text); }
  void endLine() override { console_.endLine(); }
  bool isOpen() const override { return true; }

 private:
  Console& console_;
};

}  // namespace quirvale
