#include "shell/renderer/elements/topbar_bar.h"

#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

#include "shell/renderer/containerElements/window_element.h"
#include "shell/renderer/elements/native_topbar_element.h"
#include "shell/renderer/elements/topbar_overflow.h"

namespace shell {
namespace {

constexpr int kMargin = 6;
constexpr int kSpacing = 8;
constexpr int kVerticalPadding = 4;
constexpr int kMinimumContentHeight = 24;

// The size an entry takes in the bar: its fixed size in each direction that has one (a
// separator, a busy indicator), else its size hint. A fixed-size widget's hint may be far
// from what it shows (a separator's is 3 x -1, a progress bar's that of a wide bar).
QSize entrySize(const QWidget* view) {
  const QSize hint = view->sizeHint();
  const QSize min = view->minimumSize();
  const QSize max = view->maximumSize();
  return {min.width() == max.width() ? min.width() : hint.width(),
          min.height() == max.height() ? min.height() : hint.height()};
}

}  // namespace

TopbarBar::TopbarBar(QWidget* parent)
    : QWidget(parent), m_overflowButton(new QToolButton(this)), m_overflowMenu(new QMenu(this)) {
  m_overflowButton->setText(QStringLiteral("»"));
  m_overflowButton->setAutoRaise(true);
  m_overflowButton->setPopupMode(QToolButton::InstantPopup);
  m_overflowButton->setMenu(m_overflowMenu);
  m_overflowButton->hide();
}

TopbarBar::~TopbarBar() = default;

void TopbarBar::setItems(std::vector<TopbarBarItem> items) {
  for (TopbarBarItem& old : m_items) {
    if (old.view != nullptr) {
      old.view->hide();
      old.view->deleteLater();
    }
  }
  m_items = std::move(items);
  for (TopbarBarItem& item : m_items) {
    if (item.view != nullptr) item.view->setParent(this);
  }
  ++m_rebuildCount;
  updateGeometry();
  relayout();
}

int TopbarBar::priorityOf(const TopbarBarItem& item) const {
  if (item.view == nullptr || !item.item) return kTopbarPriorityHigh;
  return item.item->visibilityPriority();
}

void TopbarBar::relayout() {
  const int available = std::max(0, width() - 2 * kMargin);
  std::vector<OverflowCandidate> candidates;
  candidates.reserve(m_items.size());
  for (const TopbarBarItem& item : m_items) {
    const int w = item.view == nullptr ? 0 : entrySize(item.view).width() + kSpacing;
    candidates.push_back({w, priorityOf(item)});
  }
  const int overflowWidth = m_overflowButton->sizeHint().width() + kSpacing;
  m_hidden = itemsToHide(candidates, available, overflowWidth);
  const bool anyHidden = std::find(m_hidden.begin(), m_hidden.end(), true) != m_hidden.end();

  int used = anyHidden ? overflowWidth : 0;
  int flexibleCount = 0;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].view == nullptr) {
      ++flexibleCount;
    } else if (!m_hidden[i]) {
      used += candidates[i].width;
    }
  }
  const int leftover = std::max(0, available - used);
  const int contentHeight = height() - 2 * kVerticalPadding;
  int x = kMargin;
  int flexibleSeen = 0;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    QWidget* view = m_items[i].view;
    if (view == nullptr) {
      // Flexible spaces share what is left; the last one takes the rounding remainder.
      ++flexibleSeen;
      const int share = leftover / flexibleCount;
      x += flexibleSeen == flexibleCount ? leftover - share * (flexibleCount - 1) : share;
      continue;
    }
    if (m_hidden[i]) {
      view->hide();
      continue;
    }
    const QSize size = entrySize(view);
    const int h = std::clamp(size.height(), 0, std::max(0, contentHeight));
    view->setGeometry(x, kVerticalPadding + (contentHeight - h) / 2, size.width(), h);
    view->show();
    x += size.width() + kSpacing;
  }

  m_overflowMenu->clear();
  if (anyHidden) {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      if (m_hidden[i] && m_items[i].addMenuForm) m_items[i].addMenuForm(m_overflowMenu);
    }
    const QSize hint = m_overflowButton->sizeHint();
    m_overflowButton->setGeometry(width() - kMargin - hint.width(),
                                  kVerticalPadding + (contentHeight - hint.height()) / 2,
                                  hint.width(), hint.height());
    m_overflowButton->show();
    m_overflowButton->raise();
  } else {
    m_overflowButton->hide();
  }
}

QSize TopbarBar::sizeHint() const {
  int content = kMinimumContentHeight;
  for (const TopbarBarItem& item : m_items) {
    if (item.view != nullptr) content = std::max(content, entrySize(item.view).height());
  }
  return {2 * kMargin, content + 2 * kVerticalPadding};
}

std::vector<QString> TopbarBar::identifiers() const {
  std::vector<QString> ids;
  for (const TopbarBarItem& item : m_items) ids.push_back(item.identifier);
  return ids;
}

std::vector<QString> TopbarBar::visibleIdentifiers() const {
  std::vector<QString> ids;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (i >= m_hidden.size() || !m_hidden[i]) ids.push_back(m_items[i].identifier);
  }
  return ids;
}

void TopbarBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

}  // namespace shell
