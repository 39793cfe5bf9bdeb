// The yardstick of the start-up benchmark: an empty Qt Widgets program that shows a window,
// says when it has been painted and how much memory it holds, and ends.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

class Window : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QTimer::singleShot(0, [] {
            QFile status(QStringLiteral("/proc/self/status"));
            status.open(QIODevice::ReadOnly);
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    std::printf("rss %s\n", line.mid(6).trimmed().split(' ').value(0).constData());
                }
            }
            std::printf("shown\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
};

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Window w;
    w.resize(494, 313);
    w.show();
    return app.exec();
}
