#include "shell/renderer/element.h"

#include <QWidget>

#include "shell/renderer/widget_tree.h"

namespace shell {

QWidget* Element::createView(ElementCtx&) const { return nullptr; }

void Element::applyAttribute(QWidget*, std::string_view, const std::string&, ElementCtx&) const {}
void Element::applyBoolAttribute(QWidget*, std::string_view, bool, ElementCtx&) const {}
void Element::applyColorAttribute(QWidget*, std::string_view, core::Color, ElementCtx&) const {}
void Element::applySurfaceColorAttribute(QWidget*, std::string_view, core::SurfaceColor,
                                         ElementCtx&) const {}
void Element::applyBorderRadiusAttribute(QWidget*, std::string_view, core::BorderRadius,
                                         ElementCtx&) const {}
void Element::applyTopbarItemKind(QWidget*, const core::TopbarItemKind&, ElementCtx&) const {}
void Element::applyTopbarItemPlacement(QWidget*, core::TopbarItemPlacement, ElementCtx&) const {}
void Element::applyTopbarItemOverflow(QWidget*, const core::TopbarItemOverflow&,
                                      ElementCtx&) const {}
void Element::applyTopbarItemRole(QWidget*, core::TopbarItemRole, ElementCtx&) const {}
void Element::applyTextAreaValue(QWidget*, const core::TextAreaValue&, ElementCtx&) const {}
void Element::wireEventListener(QWidget*, core::ElementId, core::EventKind, ElementCtx&) const {}
void Element::unwireEventListener(QWidget*, core::ElementId, core::EventKind, ElementCtx&) const {}

void Element::appendChild(QWidget* parent, QWidget* child, core::ElementId, ElementCtx&) const {
  attachLast(parent, child);
}

void Element::applyFrame(QWidget* view, float x, float y, float width, float height,
                         ElementCtx&) const {
  view->setGeometry(frameRect(x, y, width, height));
}

void Element::willRemove(QWidget*, core::ElementId, ElementCtx&) const {}
void Element::finalize(QWidget*, bool, ElementCtx&) const {}

}  // namespace shell
