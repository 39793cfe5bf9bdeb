#include "app/AppStart.h"

#include "app/DatabaseErrorMessages.h"
#include "app/GuiPlatform.h"
#include "app/IndexOnOpen.h"
#include "app/MainWindow.h"
#include "app/QtDialogs.h"
#include "app/SplashWindow.h"
#include "app/StartupReport.h"
#include "controls/ChineseFonts.h"
#include "controls/IconTheme.h"
#include "courseware/Viewers.h"
#include "courseware/content/BackgroundContentReader.h"
#include "library/FileIcons.h"
#include "library/ItemPreview.h"
#include "storage/DatabaseConnection.h"
#include "storage/LibraryContext.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "users/LoginDialog.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

void PrepareProcess()
{
    StartupReport::instance(); // its clock starts here
    QCoreApplication::setApplicationName(QStringLiteral("Kelvastra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVASTRA_VERSION));
    // Lets the desktop match the windows to the desktop entry (and its icon) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kelvastra.Kelvastra"));
#ifdef Q_OS_UNIX
    // The web view's sandbox cannot run as root; ordinary users keep it.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
}

namespace {

GuiPlatform g_platform;
QtDialogs g_dialogs;

void setUpLanguage()
{
    // The program speaks Chinese; where the system names no language, its dates and Qt's own
    // dialog buttons follow suit.
    if (QLocale::system().language() == QLocale::C) {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    auto* qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTexts);
    }
}

void setUpLook()
{
    // Every text of the program is Chinese: one face that has all its characters.
    UseChineseFonts();

    FindIconTheme();
    QApplication::setWindowIcon(ProgramIcon());
    // The preview pane's pictures of office documents are pages of the viewers' previews, and
    // those of Flash movies frames that the viewers' Flash player draws.
    ItemPreviews::setOfficePdfSource(OfficePreviewSource());
    ItemPreviews::setFlashFrameSource(FlashPreviewSource());
}

void showLogin()
{
    auto* login = new LoginDialog;
    login->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(login, &LoginDialog::loggedIn, login, [] { ShowMainWindow(); });
    login->loadWindow();
    if (StartupReport* report = StartupReport::instance()) {
        report->watchLogin(login);
    }
    login->show();
}

} // namespace

MainWindow* ShowMainWindow()
{
    const QString indexNote = UpkeepIndexesOnOpen(CurrentLibrary());
    auto* main = new MainWindow;
    if (!indexNote.isEmpty()) {
        main->showNotice(indexNote);
    }
    // The texts of items imported since the last run, or before the library had texts at all.
    const LibraryContext library = CurrentLibrary();
    if (library.db && library.db->isOpen()) {
        main->followContentReading(
            new BackgroundContentReader(library.database(), library.attachmentFolder));
    }
    // Fills the screen also where no window manager maximizes it.
    if (QScreen* screen = QApplication::primaryScreen()) {
        main->setGeometry(screen->availableGeometry());
    }
    main->showMaximized();
    return main;
}

void PrepareLook()
{
    setUpLanguage();
    setUpLook();
}

void StartProgram()
{
    StartupReport* report = StartupReport::instance();
    if (report) {
        report->mark("application-made");
    }
    Platform::install(&g_platform);
    Dialogs::install(&g_dialogs);
    DatabaseErrorMessages::installForProgram();
    setUpLanguage();
    QApplication::setQuitOnLastWindowClosed(false);

    auto* logo = new SplashWindow;
    // The fonts and icons wait until the splash is on the screen: loading the font database
    // is the costliest step of the start, and the splash's first frame needs none of it.
    QObject::connect(logo, &SplashWindow::firstPainted, [report] {
        setUpLook();
        if (report) {
            report->mark("look-prepared");
        }
    });
    QObject::connect(logo, &SplashWindow::finished, [report] {
        if (report) {
            report->splashDone();
        }
        showLogin();
    });
    if (report) {
        report->mark("splash-made");
        report->watchSplash(logo);
    }
    logo->show();
}
