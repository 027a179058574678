// The module's entry points, the only names the program resolves in it.

#include "module/keyringpasswordstore.h"
#include "module/moduleinterface.h"
#include "module/webreportengine.h"

// ProgramModule::load() calls this first and refuses the module unless the number equals the
// program's own.
extern "C" Q_DECL_EXPORT int zelmora_module_interface() {
    return kProgramModuleInterface;
}

extern "C" Q_DECL_EXPORT ReportEngine* zelmora_create_report_engine(QWidget* parent) {
    return CreateWebReportEngine(parent);
}

extern "C" Q_DECL_EXPORT PasswordStore* zelmora_create_keyring_store(qint64 timeLimitMs,
                                                                     const Clock* clock) {
    // The caller takes over the new store. It keeps a reference to the clock, which therefore must
    // not be null.
    return new KeyringPasswordStore(std::chrono::milliseconds(timeLimitMs), *clock);
}
