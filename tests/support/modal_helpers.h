#pragma once
// Acting on a modal window once it is open: polls the event loop until a window of the type is the
// active modal widget, then runs the action once. Safe when the code under test pumps events first.
// A wait still running when its test ends is dropped then (see the test main), so it can neither
// act on a later test's window nor outlive the application.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

template <typename Window>
void whenModal(std::function<void(Window*)> action, int timeoutMs = 10000)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setObjectName(QStringLiteral("whenModal"));
    auto waited = std::make_shared<int>(0);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, action, timeoutMs] {
        if (auto* window = qobject_cast<Window*>(QApplication::activeModalWidget()); window && window->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(window);
            return;
        }
        *waited += 5;
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (auto* any = QApplication::activeModalWidget())
                any->close();
        }
    });
    timer->start();
}
