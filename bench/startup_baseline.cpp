// The baseline of bench_startup: a bare QApplication that shows one QWidget
// and ends right after its first show. It links nothing but Qt Widgets.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(400, 300);
    w.show();
    QTimer::singleShot(0, [] { std::exit(0); });
    return app.exec();
}
