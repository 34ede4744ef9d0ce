#include "app/sweep_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/program_end.h"
#include "common/file_input.h"
#include "quirvale/error.h"

namespace quirvale {
namespace {

// The first `n` comma-separated fields of a CSV row whose first fields hold
// no quotes (the design number and the varied values).
std::string leadingFields(const std::string& line, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto comma = line.find(',', pos);
    if (comma == std::string::npos) return line;
    if (i + 1 == n) return line.substr(0, comma);
    pos = comma + 1;
  }
  return "";
}

// The field after the first `n` of a CSV row, up to the next comma.
std::string fieldAfter(const std::string& line, std::size_t n) {
  const std::string lead = leadingFields(line, n);
  if (lead.size() >= line.size()) return "";
  const auto end = line.find(',', lead.size() + 1);
  return line.substr(lead.size() + 1, end == std::string::npos ? end : end - lead.size() - 1);
}

}  // namespace

SweepTable::SweepTable(const std::filesystem::path& path, TableFormat format,
                       const DesignList& designs, std::size_t first, bool resume)
    : path_(path), format_(format), designs_(designs), first_(first) {
  const OutputTarget target = outputTarget(path);
  special_ = target.special;
  if (special_) {
    if (resume) throw UsageError("--resume needs a table in a regular file: " + path.string());
    out_ = std::make_unique<LineAppender>(path, false);
  } else {
    partial_ = target.path;
    partial_ += ".partial";
    std::error_code ec;
    if (resume && !std::filesystem::exists(partial_, ec) &&
        std::filesystem::exists(target.path, ec)) {
      std::filesystem::copy_file(target.path, partial_,
                                 std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) throw WriteError("Cannot write " + partial_.string() + ": " + ec.message());
    }
    if (resume && std::filesystem::exists(partial_, ec)) {
      resumeFrom(partial_);
      out_ = std::make_unique<LineAppender>(partial_, false);
      if (rows_ > 0 || format_ == TableFormat::Jsonl) return;
      // A table with no row yet: its header is written again below.
      out_ = std::make_unique<LineAppender>(partial_, true);
    } else {
      if (resume) {
        std::fprintf(stderr,
                     "quirvale: nothing to resume in %s: the sweep starts from its first design\n",
                     path.string().c_str());
      }
      out_ = std::make_unique<LineAppender>(partial_, true);
    }
  }
  if (format_ == TableFormat::Csv) out_->append(csvHeader(designs_) + "\n");
}

void SweepTable::resumeFrom(const std::filesystem::path& file) {
  InputFile in(file, kTableFileCap);
  auto unreadable = [&] {
    return Error("Cannot read " + file.string() + " to resume the sweep: it " + in.reason());
  };
  if (in.problem() != FileProblem::None) throw unreadable();
  const std::size_t nValues = designs_.headings().size();
  std::uintmax_t kept = 0;  // bytes of the header and the rows that are kept
  std::string line;
  bool header = format_ == TableFormat::Csv;
  auto otherSweep = [&](const std::string& why) {
    return Error(file.string() + " belongs to another sweep (" + why +
                 "): remove it, or run the sweep it was written by");
  };
  bool ended = true;
  while (in.readLine(line, ended)) {
    if (!ended) {
      // The last line has no line end: a row cut short by the interruption.
      std::fprintf(stderr, "quirvale: the last row of %s was cut short; it is computed again\n",
                   file.string().c_str());
      break;
    }
    if (header) {
      if (line != csvHeader(designs_)) throw otherSweep("its header differs");
      header = false;
      kept += line.size() + 1;
      continue;
    }
    const std::size_t index = first_ + rows_;
    if (index >= designs_.size()) throw otherSweep("it holds more rows than the sweep has designs");
    DesignRow expected;
    expected.index = index;
    expected.values = designs_.values(index);
    if (format_ == TableFormat::Csv) {
      if (leadingFields(line, 1 + nValues) != leadingFields(csvRow(expected), 1 + nValues)) {
        throw otherSweep("design " + std::to_string(index + 1) + " differs");
      }
    } else {
      const auto row = nlohmann::json::parse(line, nullptr, false);
      const auto want = nlohmann::json::parse(jsonRow(designs_, expected));
      bool same = row.is_object() && row.value("design", nlohmann::json()) == want["design"];
      for (const std::string& h : designs_.headings()) {
        same = same && row.contains(h) && row[h] == want[h];
      }
      if (!same) throw otherSweep("design " + std::to_string(index + 1) + " differs");
    }
    count(line);
    ++rows_;
    kept += line.size() + 1;
  }
  if (in.problem() != FileProblem::None) throw unreadable();
  std::error_code ec;
  std::filesystem::resize_file(file, kept, ec);
  if (ec) throw WriteError("Cannot write " + file.string() + ": " + ec.message());
}

void SweepTable::count(const std::string& line) {
  const std::size_t nValues = designs_.headings().size();
  if (format_ == TableFormat::Csv) {
    if (fieldAfter(line, 1 + nValues) != "ok") {
      ++failed_;
    } else if (fieldAfter(line, 1 + nValues + 3) == "no") {
      ++notConverged_;
    }
    return;
  }
  const auto row = nlohmann::json::parse(line, nullptr, false);
  if (!row.is_object() || row.value("status", std::string()) != "ok") {
    ++failed_;
  } else if (row.value("converged", true) == false) {
    ++notConverged_;
  }
}

void SweepTable::append(const DesignRow& row) {
  const std::string line = format_ == TableFormat::Csv ? csvRow(row) : jsonRow(designs_, row);
  out_->append(line + "\n");
  ++rows_;
  if (!row.results) {
    ++failed_;
  } else if (!row.results->converged) {
    ++notConverged_;
  }
}

void SweepTable::finish() {
  if (special_) return;
  out_.reset();
  if (std::rename(partial_.c_str(), outputTarget(path_).path.c_str()) != 0) {
    throw WriteError("Cannot write " + path_.string() + ": " + std::strerror(errno));
  }
}

std::string SweepTable::resumeHint() const {
  if (special_) return "";
  return "; the finished rows are in " + partial_.string() +
         ": the same command with --resume completes the table";
}

}  // namespace quirvale
