/*
 * Finds the shared library named after the build's version, loads it and hands out its entry
 * points. resolve() goes through load(), which locates the file, runs the prepare callback, loads
 * the library and compares interface numbers before another symbol is looked up. preload() warms
 * the same file on a worker thread through a handle of its own and leaves m_library and m_checked
 * alone, so the check still happens in load().
 */
#include "common/programmodule.h"

#include "common/apppaths.h"
#include "common/buildversion.h"
#include "common/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMetaObject>

#include <utility>

namespace {
const QLatin1String kModulePrefix("zelmora-report-");
#ifdef Q_OS_WIN
const QLatin1String kModuleSuffix(".dll");
#else
const QLatin1String kModuleSuffix(".so");
#endif
} // namespace

QString ProgramModuleFileName(const QString& version) {
    return kModulePrefix + version + kModuleSuffix;
}

QString ProgramModuleFileName() {
    return ProgramModuleFileName(QString::fromStdString(BuildVersionText()));
}

QString ProgramModuleVersion(const QString& fileName) {
    if (!fileName.startsWith(kModulePrefix) || !fileName.endsWith(kModuleSuffix))
        return {};
    return fileName.mid(kModulePrefix.size(),
                        fileName.size() - kModulePrefix.size() - kModuleSuffix.size());
}

QStringList ProgramModuleDirectories() {
    QString dir = ApplicationDirectory();
    // The last character is taken to be the trailing separator; dropping it keeps "/lib" from
    // doubling it.
    dir.chop(1);
    return {dir, dir + QStringLiteral("/lib")};
}

ProgramModule::ProgramModule(QStringList directories) : m_directories(std::move(directories)) {}

// The worker is joined here: it ends as soon as the libraries are in memory.
ProgramModule::~ProgramModule() = default;

QString ProgramModule::path() const {
    for (const QString& dir : m_directories) {
        const QFileInfo candidate(QDir(dir).filePath(ProgramModuleFileName()));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

bool ProgramModule::isLoaded() const {
    // A library refused for its interface stays in memory, so m_checked is what keeps it from
    // counting as loaded.
    return m_library && m_library->isLoaded() && m_checked;
}

void ProgramModule::load() {
    if (isLoaded())
        return;
    const QString file = path();
    if (file.isEmpty())
        throw Error(QStringLiteral("Не найден модуль программы %1 (искали в: %2)")
                        .arg(ProgramModuleFileName(), m_directories.join(QStringLiteral(", "))));
    // Comes after the file check, so a missing module does not use up the one-time callback.
    prepareOnce();
    if (!m_library || m_library->fileName() != file) {
        m_library = std::make_unique<QLibrary>(file);
        m_checked = false;
    }
    if (!m_library->load())
        throw Error(QStringLiteral("Не удается загрузить модуль программы \"%1\": %2")
                        .arg(QDir::toNativeSeparators(file), m_library->errorString()));
    using InterfaceFunction = int (*)();
    const auto interface =
        reinterpret_cast<InterfaceFunction>(m_library->resolve(kProgramModuleInterfaceSymbol));
    // A library without the interface symbol counts as interface 0, which differs from the
    // required 2 and is refused below.
    const int found = interface ? interface() : 0;
    if (found != kProgramModuleInterface)
        throw Error(QStringLiteral("Модуль программы \"%1\" от другой версии программы "
                                   "(интерфейс %2, нужен %3)")
                        .arg(QDir::toNativeSeparators(file))
                        .arg(found)
                        .arg(kProgramModuleInterface));
    m_checked = true;
}

void* ProgramModule::resolve(const char* symbol) {
    load();
    const QFunctionPointer function = m_library->resolve(symbol);
    if (!function)
        throw Error(
            QStringLiteral("В модуле программы \"%1\" нет точки входа %2")
                .arg(QDir::toNativeSeparators(m_library->fileName()), QLatin1String(symbol)));
    return reinterpret_cast<void*>(function);
}

void ProgramModule::prepareOnce() {
    // The member is emptied before the call, so the callback cannot run a second time, even if it
    // throws or leads back here.
    if (const std::function<void()> prepare = std::exchange(m_beforeFirstLoad, {}))
        prepare();
}

void ProgramModule::preload(QObject* receiver, std::function<void()> done) {
    // Assigning a jthread joins the old one only after the new one has started; joining first
    // keeps two workers from running at once.
    if (m_preloader.joinable())
        m_preloader.join();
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
        // Posted even when no file was found or loading failed, so done means the attempt is over,
        // not that it succeeded.
        QMetaObject::invokeMethod(receiver, done, Qt::QueuedConnection);
    });
}
