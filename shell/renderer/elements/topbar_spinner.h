// TopbarSpinner: the busy indicator that a loading toolbar button shows in place of its title,
// 20 x 20: twelve spokes round a centre, the brightest one going round while the spinner is
// shown. Its timer runs only while the spinner is visible (a hidden spinner, or one in a hidden
// or minimised window, costs nothing). Main thread only.
#pragma once

#include <QTimer>
#include <QWidget>

namespace shell {

class TopbarSpinner final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSpokes = 12;
  static constexpr int kStepMs = 80;  // a turn a second, about
  static constexpr int kSize = 20;

  explicit TopbarSpinner(QWidget* parent = nullptr);

  // The spoke that is brightest now, 0 to kSpokes - 1.
  int step() const { return m_step; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Moves the brightest spoke on by one and repaints; the timer's step.
  void advance();

  QTimer* m_timer;
  int m_step = 0;
};

}  // namespace shell
