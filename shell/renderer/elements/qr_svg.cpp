#include "shell/renderer/elements/qr_svg.h"

#include <charconv>
#include <cmath>

namespace shell {
namespace {

// The text after `marker` in `text` up to the next `close`; nullopt when either is missing.
std::optional<QStringView> between(QStringView text, QStringView marker, QChar close) {
  const qsizetype at = text.indexOf(marker);
  if (at < 0) return std::nullopt;
  const qsizetype start = at + marker.size();
  const qsizetype end = text.indexOf(close, start);
  if (end < 0) return std::nullopt;
  return text.sliced(start, end - start);
}

// The text of the first element `tag` up to its ">".
std::optional<QStringView> openingOf(QStringView svg, QStringView tag) {
  return between(svg, tag, QLatin1Char('>'));
}

// A run of digits, "-" and "." as a decimal number; a run with any other character (a numeric
// character outside ASCII) or that is no number as a whole does not convert.
std::optional<double> toNumber(QStringView run) {
  constexpr qsizetype kLongest = 64;  // longer runs take the slow path
  if (run.isEmpty()) return std::nullopt;
  if (run.size() > kLongest) {
    bool ok = false;
    const double value = run.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
  }
  char ascii[kLongest];
  for (qsizetype i = 0; i < run.size(); ++i) {
    const char16_t u = run[i].unicode();
    if (u > 0x7f) return std::nullopt;
    ascii[i] = static_cast<char>(u);
  }
  double value = 0;
  const char* end = ascii + run.size();
  const auto [ptr, ec] = std::from_chars(ascii, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool isHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Reads numbers of a path's "d" text the way the module runs are written.
class PathReader {
 public:
  explicit PathReader(QStringView text) : m_text(text) {}

  bool atEnd() const { return m_at >= m_text.size(); }
  QChar next() { return m_text.at(m_at++); }

  // Skips blanks and commas, then takes the longest run of numeric characters, "-" and ".".
  std::optional<double> number() {
    while (!atEnd() && (m_text.at(m_at) == QLatin1Char(' ') || m_text.at(m_at) == QLatin1Char(',')))
      ++m_at;
    const qsizetype start = m_at;
    while (!atEnd()) {
      const qsizetype width = numericWidthAt(m_at);
      if (width == 0) break;
      m_at += width;
    }
    return toNumber(m_text.sliced(start, m_at - start));
  }

 private:
  // How many UTF-16 units the character at `at` takes when it belongs in a number, else 0.
  qsizetype numericWidthAt(qsizetype at) const {
    const QChar c = m_text.at(at);
    if (c == QLatin1Char('-') || c == QLatin1Char('.')) return 1;
    if (c.isHighSurrogate() && at + 1 < m_text.size() && m_text.at(at + 1).isLowSurrogate()) {
      return QChar::isNumber(QChar::surrogateToUcs4(c, m_text.at(at + 1))) ? 2 : 0;
    }
    return c.isNumber() ? 1 : 0;
  }

  QStringView m_text;
  qsizetype m_at = 0;
};

}  // namespace

std::optional<QColor> readSvgColor(QStringView text) {
  if (text.startsWith(QLatin1Char('#'))) text = text.sliced(1);
  QString digits;
  if (text.size() == 3) {
    for (const QChar c : text) digits.append(c).append(c);
  } else {
    digits = text.toString();
  }
  if (digits.size() != 6) return std::nullopt;
  for (const QChar c : digits) {
    if (!isHexDigit(c)) return std::nullopt;
  }
  const uint rgb = digits.toUInt(nullptr, 16);
  return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

std::optional<QColor> fillColorOf(const QString& svg, QStringView tag) {
  const std::optional<QStringView> opening = openingOf(svg, tag);
  if (!opening) return std::nullopt;
  const std::optional<QStringView> fill = between(*opening, u"fill=\"", QLatin1Char('"'));
  if (!fill) return std::nullopt;
  return readSvgColor(*fill);
}

std::vector<QRectF> readQrPathModules(const QString& svg) {
  std::vector<QRectF> modules;
  const std::optional<QStringView> opening = openingOf(svg, u"<path");
  if (!opening) return modules;
  const std::optional<QStringView> data = between(*opening, u"d=\"", QLatin1Char('"'));
  if (!data || data->isEmpty()) return modules;

  PathReader reader(*data);
  std::optional<QPointF> start;
  std::optional<double> width;
  while (!reader.atEnd()) {
    const QChar command = reader.next();
    if (command == QLatin1Char('M')) {
      const std::optional<double> x = reader.number();
      const std::optional<double> y = reader.number();
      if (x && y) {
        start = QPointF(*x, *y);
        width.reset();
      }
    } else if (command == QLatin1Char('h')) {
      if (const std::optional<double> w = reader.number()) width = w;
    } else if (command == QLatin1Char('v')) {
      const std::optional<double> height = reader.number();
      if (height && start && width) {
        const QRectF module(start->x(), start->y(), *width, *height);
        if (std::isfinite(module.x()) && std::isfinite(module.y()) &&
            std::isfinite(module.width()) && std::isfinite(module.height())) {
          modules.push_back(module);
        }
        start.reset();
        width.reset();
      }
    }
  }
  return modules;
}

std::optional<ParsedQrSvg> parseQrSvg(const QString& svg) {
  const std::optional<QStringView> box = between(svg, u"viewBox=\"", QLatin1Char('"'));
  if (!box) return std::nullopt;
  std::vector<double> numbers;
  for (const QStringView piece : box->tokenize(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    for (const QStringView part : piece.tokenize(QLatin1Char(','), Qt::SkipEmptyParts)) {
      bool ok = false;
      const double value = part.toDouble(&ok);
      if (ok) numbers.push_back(value);
    }
  }
  if (numbers.size() != 4) return std::nullopt;
  const QRectF viewBox(numbers[0], numbers[1], numbers[2], numbers[3]);
  // A box that cannot be scaled into the view draws nothing.
  if (!std::isfinite(viewBox.x()) || !std::isfinite(viewBox.y()) ||
      !std::isfinite(viewBox.width()) || !std::isfinite(viewBox.height()) ||
      viewBox.width() <= 0 || viewBox.height() <= 0) {
    return std::nullopt;
  }

  ParsedQrSvg parsed;
  parsed.viewBox = viewBox;
  parsed.backgroundColor = fillColorOf(svg, u"<rect").value_or(QColor(Qt::white));
  parsed.foregroundColor = fillColorOf(svg, u"<path").value_or(QColor(Qt::black));
  parsed.modules = readQrPathModules(svg);
  if (parsed.modules.empty()) return std::nullopt;
  return parsed;
}

}  // namespace shell
