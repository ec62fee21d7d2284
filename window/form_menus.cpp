/*
 * Builds menus and their items, and ties each item to a push button or a stored setting. The
 * button or the settings hold the lasting state; an item mirrors it, either when its menu opens or
 * when the item is made. A replacement style for the menu bar switches off one style hint and
 * passes every other request on.
 */
#include "window/form_menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>

namespace fifo::window {

namespace {

// The window's style for the menu bar, without its keyboard mode.
class MenuBarStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        // With 0 for this hint, QMenuBar does not take the focus when Alt is pressed alone.
        if (hint == SH_MenuBar_AltKeyNavigation) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}  // namespace

void takeMenuBarOutOfKeyboardMode(QMenuBar& bar, const QStyle& windowStyle) {
    // A fresh instance of the window's style, which the proxy owns (the desktop's style
    // if the factory does not know the window's).
    auto* barStyle = new MenuBarStyle(QStyleFactory::create(windowStyle.name()));
    // QWidget::setStyle takes no ownership, so the bar is made the parent and deletes the style
    // with itself.
    barStyle->setParent(&bar);
    bar.setStyle(barStyle);
}

QMenu* addMenu(QMenuBar* bar, const char* name, const QString& title) {
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

QAction* buttonItem(QMenu* menu, const char* name, const QString& text, QPushButton* button) {
    QAction* item = menu->addAction(text);
    item->setObjectName(QLatin1String(name));
    QObject::connect(item, &QAction::triggered, button, [button] {
        // The item's own enabled state is refreshed only when the menu opens, so the button is
        // asked again at the moment of the press.
        if (button->isEnabled()) {
            button->click();
        }
    });
    QObject::connect(menu, &QMenu::aboutToShow, item,
                     [item, button] { item->setEnabled(button->isEnabled()); });
    return item;
}

QAction* choice(QMenu* menu, const char* name, const QString& text) {
    QAction* item = menu->addAction(text);
    item->setObjectName(QLatin1String(name));
    item->setCheckable(true);
    return item;
}

QAction* keptChoice(QMenu* menu, const char* name, const QString& text, const QString& key) {
    QAction* item = choice(menu, name, text);
    item->setChecked(QSettings().value(key, false).toBool());
    // triggered, unlike toggled, is not emitted by setChecked, so restoring the stored value above
    // writes nothing. The key is captured by value because the connection outlives this call.
    QObject::connect(item, &QAction::triggered, item,
                     [key](bool checked) { QSettings().setValue(key, checked); });
    return item;
}

}  // namespace fifo::window
