// Small two-dimensional array for the crank-angle arrays, indexed as the
// model numbers them: (working space or slot, crank step), from 0.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

namespace quirvale {

// Row-major rows 0..rows-1 by columns 0..cols-1, filled with 0.
// Bounds are checked in debug builds.
class Grid {
 public:
  Grid() = default;
  Grid(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), data_(rows * cols, 0.0) {}

  double& operator()(std::size_t r, std::size_t c) {
    assert(r < rows_ && c < cols_);
    return data_[r * cols_ + c];
  }
  double operator()(std::size_t r, std::size_t c) const {
    assert(r < rows_ && c < cols_);
    return data_[r * cols_ + c];
  }
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  // Row r as contiguous storage of cols() values.
  double* row(std::size_t r) {
    assert(r < rows_);
    return data_.data() + r * cols_;
  }
  const double* row(std::size_t r) const {
    assert(r < rows_);
    return data_.data() + r * cols_;
  }

 private:
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<double> data_;
};

}  // namespace quirvale
