#include "text/picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/message_number.h"
#include "text/exact_decimal.h"

namespace quirvale {

namespace {

// Adds one unit to a string of decimal digits ("199" -> "200", "99" -> "100").
void incrementDigits(std::string& s) {
  for (std::size_t i = s.size(); i-- > 0;) {
    if (s[i] != '9') {
      ++s[i];
      return;
    }
    s[i] = '0';
  }
  s.insert(s.begin(), '1');
}

// True when the remainder 0.<rem> (in units of the last kept place) rounds up:
// it must reach one half plus 10^(nDec-15); a remainder of exactly one half or
// one above it by less than that tolerance is dropped.
bool roundsUp(std::string_view rem, int nDec) {
  if (rem.empty()) return false;
  const int m = 15 - nDec;   // tolerance is 10^-m of the last place
  if (m <= 0) return false;  // tolerance of a whole place or more: never
  // The threshold's m digits: "6" for m = 1, otherwise "50...01". Only the
  // first m digits of the remainder decide: beyond them the threshold is 0.
  for (int i = 0; i < m; ++i) {
    const char r =
        static_cast<std::size_t>(i) < rem.size() ? rem[static_cast<std::size_t>(i)] : '0';
    const char t = m == 1 ? '6' : i == 0 ? '5' : i == m - 1 ? '1' : '0';
    if (r != t) return r > t;
  }
  return true;
}

// The value rounded to a multiple of 10^-nDec, as the count of those units in
// decimal without leading zeros ("0" for zero).
std::string roundToUnits(const Decimal& d, int nDec) {
  if (d.isZero()) return "0";
  const long kept = d.pointPos + nDec;  // digits before the rounding place
  if (kept < 0) return "0";             // below a tenth of the last place
  const auto k = static_cast<std::size_t>(kept);
  std::string units = d.digits.substr(0, std::min(k, d.digits.size()));
  if (k > d.digits.size()) units.append(k - d.digits.size(), '0');
  const std::string_view rem =
      k < d.digits.size() ? std::string_view(d.digits).substr(k) : std::string_view();
  if (roundsUp(rem, nDec)) incrementDigits(units);
  const std::size_t first = units.find_first_not_of('0');
  return first == std::string::npos ? "0" : units.substr(first);
}

// General format with `digits` significant digits (%G), with the leading blank
// for a value that does not start with "-".
std::string generalFormat(double value, int digits) {
  if (!std::isfinite(value)) return " *";
  std::string text = generalNumber(value, digits);
  if (text.empty() || text[0] != '-') text.insert(text.begin(), ' ');
  return text;
}

}  // namespace

std::size_t NumericField::width() const {
  return static_cast<std::size_t>((signPosition ? 1 : 0) + nInt + (point ? 1 : 0) + nDec + nExp +
                                  (trailingComma ? 1 : 0));
}

std::optional<TemplateField> findField(std::string_view t, std::size_t from) {
  for (std::size_t i = from; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '#' || (c == '+' && i + 1 < t.size() && t[i + 1] == '#')) {
      const NumericField f = parseNumericField(t.substr(i));
      return TemplateField{i, i + f.width(), false, f};
    }
    if (c == '\\') {
      std::size_t j = i + 1;
      while (j < t.size() && t[j] == ' ') ++j;
      if (j < t.size() && t[j] == '\\') return TemplateField{i, j + 1, true};
    }
  }
  return std::nullopt;
}

NumericField parseNumericField(std::string_view s) {
  NumericField f;
  std::size_t i = 0;
  if (i < s.size() && s[i] == '+' && i + 1 < s.size() && s[i + 1] == '#') {
    f.signPosition = true;
    ++i;
  }
  while (i < s.size() && s[i] == '#') {
    ++f.nInt;
    ++i;
  }
  if (f.nInt == 0) return NumericField{};
  if (i < s.size() && s[i] == ',') {
    f.trailingComma = true;
    return f;
  }
  if (i < s.size() && s[i] == '.') {
    f.point = true;
    ++i;
    while (i < s.size() && s[i] == '#') {
      ++f.nDec;
      ++i;
    }
  }
  while (i < s.size() && s[i] == '^') {
    ++f.nExp;
    ++i;
  }
  return f;
}

std::string formatNumber(const NumericField& f, double value, bool singlePrecision) {
  if (!std::isfinite(value)) {
    std::string marks(f.width() - (f.trailingComma ? 1 : 0), '*');
    if (f.trailingComma) marks += ',';
    return marks;
  }

  // A single-precision value is nudged away from zero before rounding:
  // by 10^(e-6) when e < 0, by 10^-(e+8) when e >= 0, e = floor(log10 |value|).
  if (singlePrecision && value != 0.0) {
    const long e = exactDecimal(std::fabs(value), 1).pointPos - 1;
    const double nudge = e < 0 ? std::pow(10.0, static_cast<double>(e - 6))
                               : std::pow(10.0, static_cast<double>(-(e + 8)));
    value = std::copysign(std::fabs(value) + nudge, value);
  }

  const bool neg = value < 0.0;
  // The digits that decide the text: those kept at the rounding place, which
  // is at most nInt + nDec digits after the first, and the 15 - nDec digits
  // after it that the rounding looks at.
  // (Kept between calls, so that its digit buffer is allocated once.)
  thread_local Decimal v;
  exactDecimal(std::fabs(value), f.nInt + std::max(15, f.nDec), v);
  // A minus sign without a sign position takes one integer position.
  const int avail = neg && !f.signPosition ? std::max(0, f.nInt - 1) : f.nInt;
  // E: count of integer digits of v (0 or negative below 1).
  long E = v.isZero() ? 0 : v.pointPos;
  bool scaled = false;

  // Small values (v < 0.1).
  if (E < 0) {
    if (-E <= f.nDec - 1) {
      E = 0;  // v >= 10^-nDec: shown as it is
    } else if (f.nExp > 0) {
      E -= avail;  // normalise to `avail` integer digits
      v.pointPos -= E;
      scaled = true;
    } else {
      v.digits.clear();  // below the last place: shown as zero (sign kept)
      v.pointPos = 0;
      E = 0;
    }
  }
  // Large values: keep the leading `avail` digits, E counts the rest.
  if (E > avail && E >= 1) {
    E -= avail;
    v.pointPos -= E;
  } else if (!scaled) {
    E = 0;
  }

  // Rounding to nDec decimals; split into integer digits and decimals (the
  // units have no leading zero, so only a value below 1 has integer digit 0).
  const std::string units = roundToUnits(v, f.nDec);
  const std::string_view all = units;
  const auto nDec = static_cast<std::size_t>(f.nDec);
  std::string_view intDigits = all.size() > nDec ? all.substr(0, all.size() - nDec) : "0";
  // No integer digit when no position is left for it (-.50), unless a
  // rounding carry produced one.
  if (avail == 0 && intDigits == "0") intDigits = {};

  const char* sign = f.signPosition ? (neg ? "-" : "+") : neg ? "-" : "";
  const std::size_t headSize = std::strlen(sign) + intDigits.size();
  // Sign and digits right-justified in the positions before the point.
  const std::size_t headWidth = static_cast<std::size_t>(f.nInt + (f.signPosition ? 1 : 0));
  std::string out;
  if (headSize < headWidth) out.assign(headWidth - headSize, ' ');
  out += sign;
  out += intDigits;
  if (f.point) {
    out += '.';
    if (all.size() < nDec) out.append(nDec - all.size(), '0');
    out += all.substr(all.size() > nDec ? all.size() - nDec : 0);
  }
  if (f.nExp > 0) {
    char exponent[24];
    const char* end = std::to_chars(exponent, exponent + sizeof exponent, E < 0 ? -E : E).ptr;
    const auto digits = static_cast<std::size_t>(end - exponent);
    const auto minDigits = static_cast<std::size_t>(std::max(f.nExp - 2, 1));
    out += 'e';
    out += E < 0 ? '-' : '+';
    if (digits < minDigits) out.append(minDigits - digits, '0');
    out.append(exponent, digits);
  } else if (E != 0) {
    // Overflow mark: the digits shown are the leading ones, E counts the rest.
    out += "%e+" + std::to_string(E);
  }
  if (f.trailingComma) out += ',';
  return out;
}

std::string formatNumericField(std::string_view field, double value, bool singlePrecision) {
  return formatNumber(parseNumericField(field), value, singlePrecision);
}

std::string formatTextField(std::size_t width, std::string_view text) {
  std::string out(text.substr(0, std::min(width, text.size())));
  out.resize(width, ' ');
  return out;
}

std::string plainNumber(double value) { return generalFormat(value, 16); }
std::string plainNumber(float value) { return generalFormat(static_cast<double>(value), 7); }
std::string numberToText(double value) { return plainNumber(value); }
std::string numberToText(float value) { return plainNumber(value); }

void printText(PrintChannel& channel, std::string_view text, bool endLine) {
  channel.write(text);
  if (endLine) channel.endLine();
}

void printNumber(PrintChannel& channel, double value, bool endLine) {
  printText(channel, plainNumber(value), endLine);
}

void printNumber(PrintChannel& channel, float value, bool endLine) {
  printText(channel, plainNumber(value), endLine);
}

void printEmptyLine(PrintChannel& channel) { channel.endLine(); }

Picture::Picture(PrintChannel& channel, std::string_view pictureTemplate)
    : channel_(channel), template_(pictureTemplate) {}

Picture& Picture::put(double value, bool endLine) {
  putValue(Kind::Double, value, {}, endLine);
  return *this;
}

Picture& Picture::put(float value, bool endLine) {
  putValue(Kind::Single, static_cast<double>(value), {}, endLine);
  return *this;
}

Picture& Picture::put(std::string_view text, bool endLine) {
  putValue(Kind::Text, 0.0, text, endLine);
  return *this;
}

void Picture::putValue(Kind kind, double number, std::string_view text, bool endLine) {
  const std::string_view t = template_;
  std::optional<TemplateField> field = findField(t, pos_);
  if (!field && pos_ > 0) {
    pos_ = 0;  // no field left: the walk starts again
    field = findField(t, 0);
  }
  const auto plain = [&] {
    return kind == Kind::Double   ? plainNumber(number)
           : kind == Kind::Single ? plainNumber(static_cast<float>(number))
                                  : std::string(text);
  };
  if (!field) {
    // A template without fields: its text, then the value in plain form.
    channel_.write(t);
    channel_.write(plain());
  } else {
    channel_.write(t.substr(pos_, field->begin - pos_));
    const std::size_t width = field->end - field->begin;
    if (field->isText) {
      channel_.write(formatTextField(width, plain()));
    } else if (kind == Kind::Text) {
      channel_.write(formatTextField(width, text));
    } else {
      channel_.write(formatNumber(field->numeric, number, kind == Kind::Single));
    }
    const std::optional<TemplateField> following = findField(t, field->end);
    const std::size_t literalEnd = following ? following->begin : t.size();
    channel_.write(t.substr(field->end, literalEnd - field->end));
    pos_ = literalEnd;
  }
  if (endLine) channel_.endLine();
}

}  // namespace quirvale
