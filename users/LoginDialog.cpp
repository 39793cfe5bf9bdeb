#include "users/LoginDialog.h"

#include "controls/Banner.h"
#include "controls/TextInput.h"
#include "controls/Twips.h"
#include "controls/VectorPicture.h"
#include "controls/WindowHelpers.h"
#include "core/DateText.h"
#include "core/Messages.h"
#include "core/Seams.h"
#include "storage/Settings.h"
#include "storage/SharedState.h"
#include "users/LocateDatabase.h"
#include "users/LoginCheck.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// The key picture beside the boxes, drawn at the screen's pixel density.
QPixmap keyPicture(const QLabel* label)
{
    static const VectorPicture picture(QStringLiteral(":/key.svg"));
    return picture.pixmap(label->size(), label->devicePixelRatioF());
}

} // namespace

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Varnelo用户登陆"));
    setFixedSize(Twips::size(4125, 1155));

    auto* key = new QLabel(this);
    key->setObjectName(QStringLiteral("imgKey"));
    key->setGeometry(Twips::rect(120, 120, 600, 705));
    // keyPicture draws at the label's current size, so the geometry has to be set first.
    key->setPixmap(keyPicture(key));

    auto* lblName = new QLabel(QStringLiteral("用户名:"), this);
    lblName->setObjectName(QStringLiteral("lblUser(0)"));
    auto* lblPws = new QLabel(QStringLiteral("密码:"), this);
    lblPws->setObjectName(QStringLiteral("lblUser(1)"));

    const QFont songti = Twips::chineseFont(QStringLiteral("宋体"), 9);
    m_txtUser = new TextInput(this);
    m_txtUser->setObjectName(QStringLiteral("txtUser"));
    m_txtUser->setFontProperty(songti);
    m_txtUser->setGeometry(Twips::rect(1680, 120, 2295, 300));
    m_txtUser->setAccessibleName(QStringLiteral("用户名"));
    lblName->setBuddy(m_txtUser);

    m_txtPws = new QLineEdit(this);
    m_txtPws->setObjectName(QStringLiteral("txtPws"));
    m_txtPws->setEchoMode(QLineEdit::Password);
    // "*" for every character, as in the user window, not the style's own dot.
    m_txtPws->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    m_txtPws->setGeometry(Twips::rect(1680, 480, 2295, 300));
    m_txtPws->setAccessibleName(QStringLiteral("密码"));
    m_txtPws->installEventFilter(this);
    lblPws->setBuddy(m_txtPws);

    // Labels stand left of their boxes, vertically centred on them.
    for (auto [label, box] :
         {std::pair<QLabel*, QWidget*>{lblName, m_txtUser}, {lblPws, m_txtPws}}) {
        // The centring below uses the label's height, so the label takes its final size first. A
        // box at y 32 and 20 high with a label 12 high puts the label at 32 + (20 - 12) / 2 = 36.
        label->adjustSize();
        label->move(Twips::toPixels(960), box->y() + (box->height() - label->height()) / 2);
    }

    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("IsBOK"));
    SetAccessKey(m_ok, 'O');
    m_ok->setGeometry(Twips::rect(2280, 840, 735, 300));
    // Enter in the password box already reaches onOK through returnPressed. As an auto-default
    // button this one could be clicked by QDialog for the same key press, and one wrong password
    // would count twice.
    m_ok->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("IsBCancel"));
    SetAccessKey(m_cancel, 'C');
    m_cancel->setGeometry(Twips::rect(3240, 840, 735, 300));
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &LoginDialog::onOK);
    connect(m_cancel, &QPushButton::clicked, this, &LoginDialog::onCancel);
    connect(m_txtPws, &QLineEdit::returnPressed, this, &LoginDialog::onOK);

    // Each call puts the second widget right after the first, so the chain is built from front to
    // back.
    setTabOrder(m_txtUser, m_txtPws);
    setTabOrder(m_txtPws, m_ok);
    setTabOrder(m_ok, m_cancel);

    // The name that closeEvent saved after the last accepted login, or "admin" when none is
    // stored.
    m_txtUser->setText(ReadSetting(SettingKey::UserName, QStringLiteral("admin")));
    // WriteUsageRecord parses this text back as the start of the run, so it must stay in a form
    // that ParseGeneralDateText can read.
    Shared().LoginTime = GeneralDateText(Platform::instance().now());
}

void LoginDialog::loadWindow()
{
    SetWindowTopmost(this);
    AppendBanner();
    PlaceAtUpperQuarter(this);
    LocateDatabase();
}

void LoginDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    focusStart();
}

// With a name already filled in only the password is missing, so the focus goes there; an empty
// name box gets it instead.
void LoginDialog::focusStart()
{
    if (!m_txtUser->Text().isEmpty()) {
        m_txtPws->setFocus(Qt::OtherFocusReason);
        m_txtPws->selectAll();
    } else {
        m_txtUser->setFocus(Qt::OtherFocusReason);
    }
}

bool LoginDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtPws && event->type() == QEvent::FocusIn) {
        // Select the whole password once the focus has settled (a click would deselect it).
        QTimer::singleShot(0, m_txtPws, [box = m_txtPws] { box->selectAll(); });
    }
    // The event is only observed: the base class result lets the box handle its focus change as
    // usual.
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc is Cancel, as in every dialog: it ends the program the orderly way, never by
    // closing the window behind its back.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        onCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LoginDialog::onOK()
{
    const LoginResult result = CheckLogin(CurrentDb(), m_txtUser->Text(), m_txtPws->text());
    if (result.accepted) {
        Shared().LoginSucceeded = true;
        Shared().CurrentUserName = m_txtUser->Text();
        Shared().CurrentUserLevel = QString::number(result.level);
        close();
        return;
    }
    if (result.notALibrary) {
        return; // told already; no attempt was wrong
    }
    ++m_failedAttempts;
    const int remaining = 10 - m_failedAttempts;
    if (remaining <= 0) {
        ShowMessage(QStringLiteral("连续10没输入正确的用户名或密码,请重新开启程序运行,"
                                   "若在次无法成功登入,请与管理员联系!"),
                    Msg::Information);
        EndProgram(QStringLiteral("ten failed logins"));
        return;
    }
    ShowMessage(WrongLoginMessage(remaining), Msg::Information);
    m_txtPws->setFocus(Qt::OtherFocusReason);
    m_txtPws->selectAll();
}

void LoginDialog::onCancel()
{
    // Set before EndProgram, so that a close event arriving while the program ends does not call
    // it a second time.
    m_closing = true;
    EndProgram(QStringLiteral("login cancelled"));
}

void LoginDialog::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (!Shared().LoginSucceeded) {
        // No window is left: the program ends.
        if (!m_closing) {
            m_closing = true;
            EndProgram(QStringLiteral("login window closed"));
        }
        return;
    }
    // Reached only after an accepted login, so a mistyped name does not replace the remembered
    // one. It is saved before the signal, and so before directly connected slots run.
    WriteSetting(SettingKey::UserName, m_txtUser->Text());
    Q_EMIT loggedIn();
}
