// A window for the tests of one command: fake seams, a temporary working folder of its own
// (dialogs and exports write there, the user icons are its "user_icons"), and a roadbook open.
#pragma once

#include "shell/main_window.h"
#include "support/documents.h"
#include "support/fake_seams.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

struct WindowInFolder {
    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<QTemporaryDir> tmp;

    FakePrompter &ask() { return *fakes.prompter; }
    QString path(const QString &rel) const { return tmp->filePath(rel); }

    void open_window(TrackStore store, const QString &title)
    {
        tmp = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(tmp->path());
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams(QString(), path(QStringLiteral("user_icons"))));
        documents::open(*w, std::move(store), title, QString());
    }
    void close_window()
    {
        w.reset();
        QDir::setCurrent(QDir::tempPath());
    }
};
