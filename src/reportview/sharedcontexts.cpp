#include "reportview/sharedcontexts.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <memory>

// Qt's own setter of the global share context, as the browser engine uses it.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

// Qt warns on stderr that the attribute belongs before the application
// object. It is set late on purpose (see the header): the warning is muted
// for this one call, so a first report prints nothing.
void SetShareAttributeQuietly() {
    QLoggingCategory* const messages = QLoggingCategory::defaultCategory();
    const bool warnings = messages && messages->isWarningEnabled();
    if (messages)
        messages->setEnabled(QtWarningMsg, false);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (messages)
        messages->setEnabled(QtWarningMsg, warnings);
}

} // namespace

void PrepareSharedContexts() {
    if (QOpenGLContext::globalShareContext())
        return;
    // Lives as long as the process: the engine's contexts share with it until the end.
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Set even when it cannot be created (a display without OpenGL): the
    // engine then draws in software, but it needs the context object to
    // exist, and fails hard when there is none.
    context->create();
    qt_gl_set_global_share_context(context.release());
    SetShareAttributeQuietly();
}
