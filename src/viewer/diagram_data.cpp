#include "viewer/diagram_data.h"

#include <algorithm>
#include <sstream>

#include "common/file_input.h"
#include "common/field_reader.h"
#include "quirvale/error.h"
#include "text/picture.h"

namespace quirvale {
namespace {

// Text field with the blanks at its end removed (the field reader keeps them).
std::string trimmedField(FieldReader& reader) {
  std::string field = reader.next().value_or(std::string());
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
  return field;
}

[[noreturn]] void notADataFile(const std::string& fileName, const std::string& why) {
  throw Error(" File=   " + fileName + "   is not a graphics data file (" + why + ")");
}

}  // namespace

DiagramData readDiagramData(std::istream& in, const std::string& fileName) {
  FieldReader reader(in);
  DiagramData d;

  // Line 1: the run's header, up to its first comma.
  d.plotTitle = reader.next().value_or(std::string());
  std::replace(d.plotTitle.begin(), d.plotTitle.end(), '\\', '/');
  // Line 2 (one field) and line 3 ("here" and the rest of the line).
  (void)reader.next();
  (void)reader.next();
  (void)reader.next();
  // Line 4: the "Nws =" label, then the count.
  if (trimmedField(reader) != "Nws =") notADataFile(fileName, "no \"Nws =\" line");
  d.Nws = static_cast<float>(reader.nextNumber());
  if (d.Nws != 2.0f && d.Nws != 4.0f && d.Nws != 5.0f) {
    throw Error(" File=   " + fileName + "   declares Nws =" + plainNumber(d.Nws) +
                "; a graphics data file holds 2, 4 or 5 working spaces");
  }
  const int nws = static_cast<int>(d.Nws);
  // Line 5: the hyphen line. Line 6: the column names.
  (void)reader.next();
  if (trimmedField(reader) != "deg") notADataFile(fileName, "no \"deg\" column");
  for (int k = 1; k < 4 * nws + 1; ++k) (void)reader.next();

  d.Nrow = 360.0f;
  for (int r = 0; r < kDiagramRows; ++r) {
    const auto row = static_cast<std::size_t>(r);
    d.plotDeg[row] = reader.nextNumber();
    for (int i = 1; i <= nws; ++i) d.plotP(i, row) = reader.nextNumber();
    for (int i = 2; i <= nws; ++i) d.plotDP(i, row) = d.plotP(1, row) - d.plotP(i, row);
    for (int i = 1; i <= nws; ++i) d.plotT(i, row) = reader.nextNumber();
    for (int i = 1; i <= nws; ++i) d.plotV(i, row) = reader.nextNumber();
    for (int i = 1; i < nws; ++i) d.plotW(i, row) = reader.nextNumber();
    // The file ends before the row's last field: the row is cut short or missing.
    if (reader.atEnd()) ++d.missingRows;
    d.plotW(nws, row) = reader.nextNumber();
  }
  return d;
}

DiagramData readDiagramFile(const std::filesystem::path& path) {
  std::string text, reason;
  if (readRegularFile(path, kGraphicsFileCap, text, &reason) != FileProblem::None) {
    throw Error(" File=   " + path.string() + "   " + reason);
  }
  std::istringstream in(std::move(text));
  return readDiagramData(in, path.filename().string());
}

}  // namespace quirvale
