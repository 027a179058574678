// A program module of another interface, as an older or newer program would
// leave behind: it must be refused before anything in it is called.

#include "module/moduleinterface.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int zelmora_module_interface() {
    return kProgramModuleInterface + 1;
}

extern "C" Q_DECL_EXPORT void* zelmora_create_report_engine(void*) {
    qFatal("a module of another interface was called");
    return nullptr;
}
