#include "shell/renderer/unicode_text.h"

namespace shell {

bool canonicallyEqual(const QString& a, const QString& b) {
  if (a == b) return true;
  return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

}  // namespace shell
