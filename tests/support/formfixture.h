#pragma once

#include "recordingdialogs.h"
#include "shell/tform1.h"

#include <QTemporaryDir>

#include <memory>

// A main window in a temporary application directory, with recorded dialogs,
// a temporary desktop folder and no update step unless a test sets one.
struct FormFixture {
    FormFixture();

    QString appDir() const { return appDirectory.path() + QLatin1Char('/'); }
    QString desktopDir() const { return desktopDirectory.path(); }

    // Services pointing at the temporary folders; adjust before create().
    FormServices services;
    TForm1& create();

    QTemporaryDir appDirectory;
    QTemporaryDir desktopDirectory;
    RecordingDialogs dialogs;
    std::unique_ptr<TForm1> form;
};
