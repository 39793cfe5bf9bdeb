// Takes the README's pictures from the program itself: a small library of made-up teaching
// material, the main window with the find window over it, the presentation player
// showing a picture of the courseware built from it, and the exercise viewer with an exercise
// sheet (a .doc) being filled in. Run by scripts/screenshots.sh.

#include "app/AppStart.h"
#include "app/MainWindow.h"
#include "app/Session.h"
#include "core/FileCopy.h"
#include "core/PasswordHash.h"
#include "core/Seams.h"
#include "courseware/PlayerWindow.h"
#include "library/FindWindow.h"
#include "library/ImportFile.h"
#include "library/SearchRow.h"
#include "storage/NewLibrary.h"
#include "storage/SharedState.h"
#include "support/OfficeSamples.h"
#include "users/LocateDatabase.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// The folders of a made-up school computer.
class ScreenshotPlatform final : public Platform
{
public:
    QString program, desktop;
    QString programFolder() const override { return program; }
    QString desktopFolder() const override { return desktop; }
    QString userConfigFolder() const override { return program; }
    QString userDataFolder() const override { return program; }
    bool shellOpen(const QString&) override { return true; }
};

// Nobody answers: the run asks nothing, and a question would be a fault of the script.
class NoDialogs final : public Dialogs
{
public:
    int message(const QString& title, const QString& prompt, int) override
    {
        QTextStream(stderr) << "unexpected message: " << title << ": " << prompt << Qt::endl;
        return Msg::Cancel;
    }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QString passwordBox(const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

bool writeText(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0;
}

// A lens diagram: the kind of picture a physics teacher imports.
QImage lensPicture()
{
    QImage img(800, 500, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 245));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.drawLine(40, 250, 760, 250); // principal axis
    p.setBrush(QColor(170, 210, 240, 160));
    p.drawEllipse(QRectF(385, 90, 30, 320)); // the lens
    p.setPen(QPen(QColor(200, 40, 40), 3));
    p.drawLine(170, 250, 170, 150); // object
    p.drawLine(170, 150, 400, 150);
    p.drawLine(400, 150, 700, 370);
    p.drawLine(170, 150, 700, 370);
    p.setPen(QPen(QColor(40, 90, 200), 3));
    p.drawLine(700, 250, 700, 370); // image
    QFont f = p.font();
    f.setPixelSize(28);
    p.setFont(f);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QRect(0, 440, 800, 50), Qt::AlignCenter,
               QStringLiteral("凸透镜成像:物距大于二倍焦距"));
    return img;
}

// The exercise sheet a teacher hands out, as flat OpenDocument text that LibreOffice turns
// into a .doc.
const QByteArray kExerciseSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
  office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:p>第十章 浮力 课堂练习</text:p>
<text:p>1. 浸在液体中的物体受到向上的浮力，浮力的大小等于什么？</text:p>
<text:p>答：</text:p>
<text:p>2. 一块木头漂浮在水面上，它受到的浮力与它的重力有什么关系？</text:p>
<text:p>答：</text:p>
</office:text></office:body></office:document>)";

bool save(const QPixmap& picture, const QString& path)
{
    if (!picture.save(path)) {
        QTextStream(stderr) << "could not write " << path << Qt::endl;
        return false;
    }
    QTextStream(stdout) << "wrote " << path << Qt::endl;
    return true;
}

QPixmap screen()
{
    return QApplication::primaryScreen()->grabWindow(0);
}

} // namespace

int main(int argc, char* argv[])
{
    PrepareProcess();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);

    QTemporaryDir dir;
    ScreenshotPlatform platform;
    platform.program = dir.filePath(QStringLiteral("program"));
    platform.desktop = dir.filePath(QStringLiteral("桌面"));
    for (const QString& f :
         {platform.program, platform.desktop, dir.filePath(QStringLiteral("src"))}) {
        QDir().mkpath(f);
    }
    Platform::install(&platform);
    NoDialogs dialogs;
    Dialogs::install(&dialogs);
    PrepareLook();

    const QString db = platform.program + QStringLiteral("/Data.mdb");
    if (const Result<> made =
            CreateLibrary(db, QStringLiteral("admin"), HashPassword(QStringLiteral("admin")));
        !made) {
        QTextStream(stderr) << made.error() << Qt::endl;
        return 1;
    }
    LocateDatabase();
    SharedState& s = Shared();
    s.CurrentUserName = QStringLiteral("王老师");
    s.CurrentUserLevel = QStringLiteral("1");
    s.LoginSucceeded = true;

    // The material: texts and pictures of three knowledge areas.
    const QString src = dir.filePath(QStringLiteral("src"));
    struct Item
    {
        const char* name;
        int kind;
        const char* title;
    };
    const Item items[] = {
        {"凸透镜成像.png", 3, "光学知识"},   {"平面镜成像.png", 3, "光学知识"},
        {"牛顿第一定律.txt", 2, "力学知识"}, {"串联与并联电路.txt", 2, "电学知识"},
        {"欧姆定律练习.txt", 2, "习题"},     {"浮力与密度.txt", 2, "力学知识"},
    };
    for (const Item& item : items) {
        const QString path = src + u'/' + QString::fromUtf8(item.name);
        const bool ok = path.endsWith(QStringLiteral(".png"))
                            ? lensPicture().save(path)
                            : writeText(path, QStringLiteral("%1\n\n课堂讲解用的文字材料。\n")
                                                  .arg(QString::fromUtf8(item.name)));
        if (!ok || !ImportFile(path, item.kind, QString::fromUtf8(item.title))) {
            QTextStream(stderr) << "could not import " << path << Qt::endl;
            return 1;
        }
    }

    // The main window with the find window's hits over it.
    auto* main = new MainWindow;
    main->setGeometry(QApplication::primaryScreen()->availableGeometry());
    main->show();
    FindWindow* find = FindWindow::instance();
    find->showAndRaise();
    find->Find();
    wait(800);
    if (!save(screen(), out + QStringLiteral("/main-window.png"))) {
        return 1;
    }
    find->close();

    // A courseware folder and the player showing its picture.
    const QString folder = platform.desktop + QStringLiteral("/王老师生成的积件文件夹");
    QDir().mkpath(folder);
    for (const Item& item : items) {
        const QString name = QString::fromUtf8(item.name);
        if (!CopyWholeFile(src + u'/' + name, folder + u'/' + name)) {
            return 1;
        }
    }
    Handoffs().LastBuildFolder = folder;
    PlayerWindow* player = PlayerWindow::showPresentation(Handoffs().LastBuildFolder, main);
    player->resize(1000, 680);
    player->move(140, 60);
    player->showNext(); // 串联与并联电路.txt
    player->showNext(); // 凸透镜成像.png
    wait(3000);
    if (!save(screen(), out + QStringLiteral("/player.png"))) {
        return 1;
    }
    // An exercise sheet being filled in, in the exercise viewer: typed into in place.
    player->close();
    const QString exercises = platform.desktop + QStringLiteral("/王老师生成的能力测验");
    QDir().mkpath(exercises);
    const QString sheet = exercises + QStringLiteral("/浮力练习.fodt");
    const QString made = OfficeSamples::WriteFlat(sheet, kExerciseSheet);
    if (const QString problem =
            made.isEmpty() ? OfficeSamples::Convert(sheet, QStringLiteral("doc:MS Word 97"),
                                                    exercises, dir.filePath(QStringLiteral("lo")))
                           : made;
        !problem.isEmpty()) {
        QTextStream(stderr) << problem << Qt::endl;
        return 1;
    }
    QFile::remove(sheet);
    QString exerciseFolder = exercises;
    auto* viewer = new PlayerWindow(PlayerWindow::Mode::Exercises, exerciseFolder, main);
    viewer->resize(1000, 720);
    viewer->move(140, 60);
    viewer->show();
    viewer->showNext();
    QAbstractScrollArea* document = nullptr;
    QElapsedTimer opening;
    opening.start();
    while (!document && opening.elapsed() < 60000) {
        wait(200);
        // Each viewer has a document view; the web view's is the one shown.
        for (auto* found :
             viewer->findChildren<QAbstractScrollArea*>(QStringLiteral("OfficeDocument"))) {
            if (found->isVisible()) {
                document = found;
            }
        }
    }
    if (!document) {
        QTextStream(stderr) << "the exercise sheet was not shown in place" << Qt::endl;
        return 1;
    }
    wait(1500);
    // The student's answer after the first "答：", typed through the input method.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(document, &press);
    }
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("等于它排开的液体所受的重力"));
    QApplication::sendEvent(document, &typed);
    wait(2500);
    // The window with a little of the screen around it.
    const QRect around = viewer->frameGeometry().adjusted(-12, -12, 12, 12);
    if (!save(QApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(),
                                                        around.height()),
              out + QStringLiteral("/exercise-editing.png"))) {
        return 1;
    }
    // Leave at once: the viewers' processes end with this one.
    std::fflush(stdout);
    Platform::instance().endProgram(0, QStringLiteral("done"));
    return 0;
}
