// Graphics screen service: the drawing operations the diagram plot needs.
#pragma once

#include <string_view>

namespace quirvale {

// A 640 x 350 pixel screen with 16 indexed colours and an 80 x 25 text grid
// of 8 x 14-pixel cells. x runs to the right and y downwards from the
// top-left corner. Coordinates are single-precision numbers rounded to the
// nearest pixel, halves away from zero; lines are clipped at the screen
// border only.
class GraphicsScreen {
 public:
  static constexpr int kWidth = 640;       // pixels
  static constexpr int kHeight = 350;      // pixels
  static constexpr int kTextRows = 25;     // text grid rows, numbered from 1
  static constexpr int kTextColumns = 80;  // text grid columns, numbered from 1
  static constexpr int kCellWidth = 8;     // pixels per text cell, horizontally
  static constexpr int kCellHeight = 14;   // pixels per text cell, vertically

  virtual ~GraphicsScreen() = default;

  // Sets the graphics mode: every pixel colour 0, current colour 15, text
  // cursor at row 1, column 1, line start at (0, 0).
  virtual void setMode() = 0;
  // Current colour for pixels, lines and text (0..15; other values are
  // taken modulo 16).
  virtual void setColour(int colour) = 0;
  // Sets one pixel; the point becomes the start of the next lineTo.
  virtual void setPixel(float x, float y) = 0;
  // Draws a line; its end becomes the start of the next lineTo.
  virtual void line(float x1, float y1, float x2, float y2) = 0;
  // Draws a line from the end of the previous line (or the last pixel set).
  virtual void lineTo(float x, float y) = 0;
  // Places the text cursor at a row (1..25) and column (1..80).
  virtual void locate(int row, int column) = 0;
  // Writes text at the cursor in the current colour, cell by cell, each
  // cell drawn opaquely on colour 0. Text past column 80 continues on the
  // next row; text below row 25 is dropped.
  virtual void writeText(std::string_view text) = 0;
  // Moves the text cursor to column 1 of the next row.
  virtual void endLine() = 0;
};

}  // namespace quirvale
