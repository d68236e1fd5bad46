// The texts a window shows cut: its visible labels, check boxes, radio
// buttons and push buttons whose widgets, as far as their parents show them,
// are narrower or lower than their texts need, measured with the widgets'
// own fonts; line edits narrower than their placeholder (or the hint they
// paint, named by their property "hint"); buttons and edits that the window
// shows only in part (past a parent's edge, not in a scrolling view); and
// the columns of tree and table views narrower than their header captions
// or the texts of their visible rows. The window must be shown (laid out).
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <string>
#include <vector>

namespace korvo::test {

namespace cut_texts {

// The part of widget its ancestors show, up to window or a scrolling view's
// viewport (whose contents scroll into sight), in widget's coordinates.
inline QRect ShownPart(const QWidget& widget, const QWidget& window) {
    QRect shown = widget.rect();
    const QWidget* child = &widget;
    QPoint offset(0, 0); // child's origin in widget's coordinates, negated
    for (const QWidget* parent = widget.parentWidget(); parent && child != &window; parent = parent->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) &&
            static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent)
            break;
        offset += child->pos();
        shown = shown.intersected(parent->rect().translated(-offset));
        child = parent;
    }
    return shown;
}

inline std::string Describe(const QWidget& widget, const QString& text, QSize needed, QSize has) {
    return std::string(widget.metaObject()->className()) + " «" + text.toStdString() + "»: needs " +
           std::to_string(needed.width()) + "×" + std::to_string(needed.height()) + ", has " +
           std::to_string(has.width()) + "×" + std::to_string(has.height());
}

// The width a header needs for a section's caption (and its arrow when shown there).
inline int HeaderNeeds(const QHeaderView& header, int section) {
    QStyleOptionHeader option;
    option.initFrom(&header);
    option.section = section;
    option.orientation = header.orientation();
    option.text = header.model()->headerData(section, header.orientation()).toString();
    if (header.isSortIndicatorShown() && header.sortIndicatorSection() == section)
        option.sortIndicator = QStyleOptionHeader::SortDown;
    return header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header).width();
}

// The cut captions and cells of a tree or table view's columns.
// indentation: a tree's step per level of its first column (0: a table);
// rootLevel: the levels its top rows are indented by already.
inline void CheckColumns(const QAbstractItemView& view, const QHeaderView& header, int indentation, int rootLevel,
                         std::vector<std::string>& cut) {
    const QAbstractItemModel* const model = view.model();
    if (!model) return;
    const QString viewName = view.objectName().isEmpty() ? view.metaObject()->className() : view.objectName();
    for (int column = 0; column < model->columnCount(); ++column) {
        if (header.isSectionHidden(column)) continue;
        const int has = header.sectionSize(column);
        const QString caption = model->headerData(column, Qt::Horizontal).toString();
        if (header.isVisible() && HeaderNeeds(header, column) > has)
            cut.push_back(viewName.toStdString() + " column «" + caption.toStdString() + "»: needs " +
                          std::to_string(HeaderNeeds(header, column)) + ", has " + std::to_string(has));
        // The rows the view shows (children of expanded rows too), at most 500.
        int seen = 0;
        const auto walk = [&](const auto& self, const QModelIndex& parent, int depth) -> void {
            for (int row = 0; row < model->rowCount(parent) && seen < 500; ++row, ++seen) {
                const QModelIndex index = model->index(row, column, parent);
                const QString text = index.data(Qt::DisplayRole).toString();
                const int needs = view.sizeHintForIndex(index).width() + (column == 0 ? indentation * (depth + rootLevel) : 0);
                if (!text.isEmpty() && needs > has) {
                    cut.push_back(viewName.toStdString() + " column «" + caption.toStdString() + "» «" +
                                  text.toStdString() + "»: needs " + std::to_string(needs) + ", has " +
                                  std::to_string(has));
                    return;
                }
                const QModelIndex first = model->index(row, 0, parent);
                if (const auto* tree = qobject_cast<const QTreeView*>(&view); tree && tree->isExpanded(first))
                    self(self, first, depth + 1);
            }
        };
        walk(walk, view.rootIndex(), 0);
    }
}

} // namespace cut_texts

// "<class> «text»: needs W×H, has W×H" per widget that cuts its text.
inline std::vector<std::string> CutTexts(const QWidget& window) {
    using namespace cut_texts;
    std::vector<std::string> cut;
    const auto check = [&](const QWidget& widget, const QString& text, QSize needed) {
        const QSize has = ShownPart(widget, window).size();
        if (needed.width() <= has.width() && needed.height() <= has.height()) return;
        cut.push_back(Describe(widget, text, needed, has));
    };
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
        const int frame = label->width() - label->contentsRect().width() + 2 * label->margin();
        if (label->wordWrap()) {
            check(*label, label->text(), {0, label->heightForWidth(label->width())});
        } else {
            const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
            check(*label, label->text(), text + QSize(frame, label->height() - label->contentsRect().height()));
        }
    }
    // Check boxes and radio buttons need their size hints exactly; a push
    // button its text and the style's margins (its hint has a least width);
    // any other button its whole self.
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window)) continue;
        if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
            if (!button->text().isEmpty()) check(*button, button->text(), button->sizeHint());
        } else if (qobject_cast<const QPushButton*>(button)) {
            if (button->text().isEmpty()) continue;
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                               button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
            check(*button, button->text(), {text.width() + 2 * margin, text.height()});
        } else if (button->objectName() != "qt_toolbar_ext_button") {
            check(*button, button->text().isEmpty() ? button->toolTip() : button->text(), button->size());
        }
    }
    // An edit shows whole, and wide enough for its placeholder or hint.
    for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (!edit->isVisibleTo(&window)) continue;
        check(*edit, edit->text(), edit->size());
        const QString hint = edit->property("hint").toString();
        if (!hint.isEmpty()) check(*edit, hint, {edit->fontMetrics().horizontalAdvance(hint) + 2, 0});
        if (!edit->placeholderText().isEmpty()) {
            const QMargins margins = edit->textMargins();
            const int frame = edit->width() - edit->contentsRect().width() + margins.left() + margins.right() + 4;
            check(*edit, edit->placeholderText(),
                  {edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + frame, 0});
        }
    }
    for (const QTreeView* tree : window.findChildren<QTreeView*>())
        if (tree->isVisibleTo(&window))
            CheckColumns(*tree, *tree->header(), tree->indentation(), tree->rootIsDecorated() ? 1 : 0, cut);
    for (const QTableView* table : window.findChildren<QTableView*>())
        if (table->isVisibleTo(&window)) CheckColumns(*table, *table->horizontalHeader(), 0, 0, cut);
    return cut;
}

} // namespace korvo::test
