#include "app/diagram_viewer.h"

#include "app/dialogue.h"
#include "app/program_end.h"
#include "input/field_reader.h"
#include "platform/file_listing.h"
#include "platform/png_output.h"
#include "platform/raster_screen.h"
#include "quirvale/error.h"
#include "viewer/diagram_data.h"
#include "viewer/diagram_plot.h"

namespace quirvale {
namespace {

bool dataFileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Draws the diagrams of `path`, writes the image beside it, prints its path,
// asks the closing question and shows the screen.
void drawAndShow(Console& console, const std::filesystem::path& csvPath, DiagramDisplay& display) {
  const DiagramData data = readDiagramFile(csvPath);
  RasterScreen screen;
  plotDiagrams(data, screen);
  const std::filesystem::path png = diagramImagePath(csvPath);
  writePng(screen, png);
  console.setColour(Colour::Grey);
  std::error_code ec;
  std::filesystem::path shown = std::filesystem::absolute(png, ec);
  if (ec) shown = png;
  console.write(" Diagrams =  " + shown.lexically_normal().string());
  console.endLine();
  console.write(" CLS? ");
  display.show(screen, console);
}

}  // namespace

std::filesystem::path diagramImagePath(const std::filesystem::path& csvPath) {
  std::filesystem::path png = csvPath;
  if (png.extension() == ".csv") {
    png.replace_extension(".png");
  } else {
    png += ".png";
  }
  return png;
}

void viewDiagrams(Console& console, const ViewerRequest& request, DiagramDisplay& display) {
  console.clearScreen();
  console.setColour(Colour::LightMagenta);
  console.write(" WELCOME TO Quirvale !!  ");
  console.endLine();
  console.endLine();

  // `name` is the base name on the console; `fileBase` the file it stands for.
  std::string name = request.inBase;
  std::string fileBase;
  bool chooseFromListing = true;
  if (!request.inBase.empty()) {
    console.setColour(Colour::LightCyan);
    console.write(" Default file name =    ");
    console.setColour(Colour::LightMagenta);
    console.write(request.inBase);
    console.setColour(Colour::LightCyan);
    console.write(".csv");
    console.endLine();
    console.endLine();
    console.setColour(Colour::Yellow);
    const std::string answer =
        ask(console, " Would you use default file (default= yes)   y / n   ");
    console.endLine();
    console.setColour(Colour::White);
    if (answer == "y" || answer == "Y" || answer.empty()) {
      chooseFromListing = false;
      // The accepted default of a simulation run stands for the file the
      // run has just written.
      fileBase = request.simulationRun ? request.outBase : request.inBase;
    } else {
      console.write(request.outHeader);
      console.endLine();
    }
  }

  bool missing = false;
  for (;;) {
    if (!chooseFromListing && !missing) {
      // The accepted default is checked first, without a listing.
    } else {
      printCandidateListing(console, listFiles(request.workDir, "csv"));
      console.setColour(Colour::Yellow);
      if (missing) {
        printFileMessage(console, name, ".csv", "   does not exist !!");
      }
      console.setColour(Colour::Yellow);
      console.bell();
      name = ask(console, " SELECT  ***.csv  file (q > quit)     *** = ");
      console.endLine();
      if (name == "q") throw ProgramEnd("", ProgramEnd::kQuit);
      // A file chosen here is the file read and drawn.
      fileBase = name;
    }
    if (dataFileExists(request.workDir / (fileBase + ".csv"))) break;
    name = fileBase;
    missing = true;
  }

  console.setColour(Colour::Grey);
  console.write(" * Input_Data FILE *");
  console.endLine();
  console.write("       File=  " + fileBase + ".csv");
  console.endLine();

  drawAndShow(console, request.workDir / (fileBase + ".csv"), display);
}

void viewDiagrams(Console& console, const ViewerRequest& request) {
  WindowDisplay display;
  viewDiagrams(console, request, display);
}

void renderCsvToPng(const std::filesystem::path& csvPath, const std::filesystem::path& pngPath) {
  const DiagramData data = readDiagramFile(csvPath);
  RasterScreen screen;
  plotDiagrams(data, screen);
  writePng(screen, pngPath);
}

void showCsvDiagrams(Console& console, const std::filesystem::path& csvPath,
                     DiagramDisplay& display) {
  if (!dataFileExists(csvPath)) {
    throw Error(" File=   " + csvPath.string() + "   does not exist !!");
  }
  drawAndShow(console, csvPath, display);
}

}  // namespace quirvale
