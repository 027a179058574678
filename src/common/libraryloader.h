#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

class QLibrary;
class QObject;

// What a loader expects of the library it loads: an exported int() function
// named symbol that returns number. A library of another interface (say,
// left from another version of the program) is refused before anything in
// it is called.
struct LibraryInterface {
    const char* symbol;
    int number;
};

// One handle on a shared library the program loads when it first needs it,
// looked for by file name in a list of directories. It stays loaded for the
// rest of the process (objects it made may live until the end).
class LibraryLoader {
public:
    LibraryLoader(QString fileName, QStringList directories, LibraryInterface interface);
    ~LibraryLoader();
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

    QString fileName() const { return m_fileName; }
    // The library file found in the directories, in order; empty when none has it.
    QString path() const;
    // Loads the library and checks its interface; the failure names the file
    // and the reason: not found, not loadable, of another interface.
    Result<void> load();
    // The entry point named symbol; loads the library first. Fails as load()
    // does, or when the library lacks the entry point.
    Result<void*> resolve(const char* symbol);
    template <typename Function> Result<Function> resolveAs(const char* symbol) {
        Result<void*> found = resolve(symbol);
        if (!found)
            return Failure{found.error()};
        return reinterpret_cast<Function>(found.value());
    }
    bool isLoaded() const;
    // Runs on the caller's thread right before the library is first loaded or
    // preloaded (the libraries it depends on may need things made first).
    void setBeforeFirstLoad(std::function<void()> prepare) {
        m_beforeFirstLoad = std::move(prepare);
    }

    // Loads the library and its dependencies on a worker thread, so a later
    // resolve() finds them in memory; then calls done on receiver's thread.
    // receiver must outlive this object, whose destruction waits for the
    // worker. A failure is left for resolve() to report.
    void preload(QObject* receiver, std::function<void()> done);

private:
    void prepareOnce();

    QString m_fileName;
    QStringList m_directories;
    LibraryInterface m_interface;
    std::unique_ptr<QLibrary> m_library;
    bool m_checked = false; // the interface was checked after the last load
    std::function<void()> m_beforeFirstLoad;
    std::jthread m_preloader;
};
