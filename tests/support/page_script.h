// Web-test support: a script run in the window's map page and awaited, and a condition polled.
#pragma once

#include "shell/main_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QVariant>
#include <QtTest>

// Runs a script in the page's main world and waits for its result (invalid after the timeout).
inline QVariant run_page_script(MainWindow &w, const QString &script, int timeout_ms = 5000)
{
    QVariant result;
    bool done = false;
    w.map_page().runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}

// Polls a page expression until it is true; an expression that throws counts as false.
inline bool wait_for_page(MainWindow &w, const QString &expr, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms) {
        const QString probe = QStringLiteral("(function(){try{return !!(%1);}catch(e){return false;}})()").arg(expr);
        if (run_page_script(w, probe).toBool())
            return true;
        QTest::qWait(50);
    }
    return false;
}
