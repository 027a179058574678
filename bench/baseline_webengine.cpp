// The ceiling of the start-up benchmark: a window of the main window's size
// whose content is a QWebEngineView created before the window is shown.

#include <QApplication>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("WebEngine window"));
    window.resize(787, 431);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QWebEngineView(&window));
    window.show();
    return QApplication::exec();
}
