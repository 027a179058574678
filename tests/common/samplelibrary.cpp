// A library for the loader's tests: an interface number and one entry point.

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int sample_interface() {
    return 7;
}

extern "C" Q_DECL_EXPORT int sample_answer() {
    return 42;
}
