// The floor of the start-up benchmark: a Qt Widgets window of the main
// window's size holding one combo box, linked against Widgets only.

#include <QApplication>
#include <QComboBox>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Plain window"));
    window.resize(787, 431);
    auto* box = new QComboBox(&window);
    box->setEditable(true);
    box->setGeometry(27, 21, 122, 21);
    window.show();
    return QApplication::exec();
}
