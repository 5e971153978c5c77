/*
 * Adds to a menu either one direct action for a single tag name or a submenu for several, each
 * action calling open_fn with its own name.
 */
#include "features/diagnosis/ui/cross_reference_menu.h"

#include <QMenu>

namespace hmi {

void add_cross_reference_actions(QMenu* menu, const QStringList& tag_names,
                                 const std::function<void(const QString&)>& open_fn)
{
    // Names "A", "", "A" leave one entry and give the direct action; "A", "B", "A" give a submenu
    // with A and B.
    QStringList names;
    for (const QString& n : tag_names)
        if (!n.isEmpty() && !names.contains(n))
            names.append(n);
    if (!menu || names.isEmpty() || !open_fn)
        return;
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    if (names.size() == 1) {
        const QString name = names.front();
        QAction* a = menu->addAction(QStringLiteral("Cross Reference '") + name + QStringLiteral("'\u2026"));
        // Copies are captured because the action fires after this function has returned.
        QObject::connect(a, &QAction::triggered, menu, [open_fn, name] { open_fn(name); });
        return;
    }
    QMenu* sub = menu->addMenu(QStringLiteral("Cross Reference"));
    for (const QString& name : names) {
        QAction* a = sub->addAction(name + QStringLiteral("\u2026"));
        QObject::connect(a, &QAction::triggered, menu, [open_fn, name] { open_fn(name); });
    }
}

}  // namespace hmi
