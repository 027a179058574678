#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

class QLibrary;
class QObject;

// The program module: a shared library beside the executable that holds what
// the window does not need before the first search (the report view with Qt
// WebEngine, printing, the keyring), so the window starts without loading it.
//
// Its file name carries the program's version ("zelmora-report-1.0.0.14.so"):
// the update puts in place only additional files it does not have yet, so a
// release's module reaches every install under a name of its own, and a
// program whose own replacement failed keeps the module it was built with.
QString ProgramModuleFileName();
QString ProgramModuleFileName(const QString& version);
// The version in a module's file name; empty when name is no module's.
QString ProgramModuleVersion(const QString& fileName);
// Raised whenever an entry point or a type shared with the module changes; a
// module of another interface (say, left from another version) is refused.
inline constexpr int kProgramModuleInterface = 2;
inline constexpr char kProgramModuleInterfaceSymbol[] = "zelmora_module_interface";

// Where the program looks for the module: beside the executable, then in lib/ beside it.
QStringList ProgramModuleDirectories();

// One handle on the module. It is loaded on first use and stays loaded for
// the rest of the process (objects it made may live until the end).
class ProgramModule final {
public:
    explicit ProgramModule(QStringList directories);
    ~ProgramModule();
    ProgramModule(const ProgramModule&) = delete;
    ProgramModule& operator=(const ProgramModule&) = delete;

    // The module file found in the directories, in order; empty when none has it.
    QString path() const;
    // The entry point named symbol; loads the module first. Throws Error naming
    // the module file and the reason when it cannot be loaded, is of another
    // interface, or lacks the entry point.
    void* resolve(const char* symbol);
    template <typename Function> Function resolveAs(const char* symbol) {
        return reinterpret_cast<Function>(resolve(symbol));
    }
    bool isLoaded() const;
    // Runs on the caller's thread right before the module is first loaded or
    // preloaded (the module's libraries may need things made first).
    void setBeforeFirstLoad(std::function<void()> prepare) {
        m_beforeFirstLoad = std::move(prepare);
    }

    // Loads the module's libraries on a worker thread, so a later resolve()
    // finds them in memory; then calls done on receiver's thread. receiver
    // must outlive this object, whose destruction waits for the worker. A
    // failure is left for resolve() to report.
    void preload(QObject* receiver, std::function<void()> done);

private:
    void load();
    void prepareOnce();

    QStringList m_directories;
    std::unique_ptr<QLibrary> m_library;
    bool m_checked = false; // the interface was checked after the last load
    std::function<void()> m_beforeFirstLoad;
    std::jthread m_preloader;
};
