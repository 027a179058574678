/*
 * Finds a shared library in a list of directories, loads it through QLibrary and accepts it only
 * when its interface number matches. resolve() goes through load(), which returns at once after a
 * success. preload() merely brings the file into memory on a worker thread, so the interface check
 * is still left to load(). Whichever of the two comes first uses up the preparation hook.
 */
#include "common/libraryloader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMetaObject>

#include <utility>

LibraryLoader::LibraryLoader(QString fileName, QStringList directories, LibraryInterface interface)
    : m_fileName(std::move(fileName)), m_directories(std::move(directories)),
      m_interface(interface) {}

// The worker is joined here: it ends as soon as the libraries are in memory.
LibraryLoader::~LibraryLoader() = default;

QString LibraryLoader::path() const {
    for (const QString& dir : m_directories) {
        const QFileInfo candidate(QDir(dir).filePath(m_fileName));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

// A library that loaded but was refused is still in memory; m_checked keeps it from counting as
// loaded, so the next load() checks it again.
bool LibraryLoader::isLoaded() const {
    return m_library && m_library->isLoaded() && m_checked;
}

Result<void> LibraryLoader::load() {
    if (isLoaded())
        return {};
    const QString file = path();
    if (file.isEmpty())
        return Failure{QStringLiteral("Не найден модуль программы %1 (искали в: %2)")
                           .arg(m_fileName, m_directories.join(QStringLiteral(", ")))};
    prepareOnce();
    // The search is repeated until a load succeeds, so a file that has since turned up in an
    // earlier directory gets a new handle and a new check.
    if (!m_library || m_library->fileName() != file) {
        m_library = std::make_unique<QLibrary>(file);
        m_checked = false;
    }
    if (!m_library->load())
        return Failure{QStringLiteral("Не удается загрузить модуль программы \"%1\": %2")
                           .arg(QDir::toNativeSeparators(file), m_library->errorString())};
    using InterfaceFunction = int (*)();
    const auto interface =
        reinterpret_cast<InterfaceFunction>(m_library->resolve(m_interface.symbol));
    // A library without the symbol counts as interface 0, and that number appears in the message.
    const int found = interface ? interface() : 0;
    if (found != m_interface.number)
        return Failure{QStringLiteral("Модуль программы \"%1\" от другой версии программы "
                                      "(интерфейс %2, нужен %3)")
                           .arg(QDir::toNativeSeparators(file))
                           .arg(found)
                           .arg(m_interface.number)};
    m_checked = true;
    return {};
}

Result<void*> LibraryLoader::resolve(const char* symbol) {
    if (Result<void> loaded = load(); !loaded)
        return Failure{loaded.error()};
    const QFunctionPointer function = m_library->resolve(symbol);
    if (!function)
        return Failure{
            QStringLiteral("В модуле программы \"%1\" нет точки входа %2")
                .arg(QDir::toNativeSeparators(m_library->fileName()), QLatin1String(symbol))};
    return reinterpret_cast<void*>(function);
}

void LibraryLoader::prepareOnce() {
    // The exchange empties the member before the hook runs, so a second call finds nothing to run.
    if (const std::function<void()> prepare = std::exchange(m_beforeFirstLoad, {}))
        prepare();
}

void LibraryLoader::preload(QObject* receiver, std::function<void()> done) {
    if (m_preloader.joinable())
        m_preloader.join();
    // The path and the hook are dealt with on the caller's thread; the worker gets copies and
    // touches no member.
    const QString file = path();
    if (!file.isEmpty())
        prepareOnce();
    m_preloader = std::jthread([file, receiver, done = std::move(done)] {
        if (!file.isEmpty()) {
            // Loading maps and relocates the libraries; the handle is shared
            // with every other QLibrary of the same file, and never unloaded.
            QLibrary library(file);
            library.load();
        }
        // Queued even when no file was found or loading failed: done means the attempt is over,
        // not that it succeeded.
        QMetaObject::invokeMethod(receiver, done, Qt::QueuedConnection);
    });
}
