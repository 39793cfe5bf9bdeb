#include "users/UserWindow.h"

#include "controls/RequiredFields.h"
#include "controls/TextInput.h"
#include "controls/Twips.h"
#include "controls/WindowHelpers.h"
#include "core/Messages.h"
#include "core/PasswordHash.h"
#include "core/Seams.h"
#include "storage/DatabaseConnection.h"
#include "storage/RecordsetModel.h"
#include "storage/Schema.h"
#include "storage/SharedState.h"
#include "users/SuperAdminRule.h"
#include "users/UserTexts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableView>
#include <QTimer>

namespace {

// Stored values are hashes, so the grid shows the same mask for every password.
const QString kPasswordMask = QStringLiteral("******");

QFont buttonFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(8.25);
    return font;
}

// Leaving a box for another control of the program runs its check; a switch to another
// window, a popup or the menus does not, since the user has not moved on from the box.
bool movesToAnotherControl(const QFocusEvent* event)
{
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

// The rows of tblUser of one user name, compared ignoring letter case.
Recordset usersNamed(const QString& name)
{
    DatabaseConnection& db = CurrentDb();
    const SqlDialect& d = db.dialect();
    return db.OpenRecordset(QStringLiteral("SELECT * FROM %1 WHERE %2")
                                .arg(d.quote(Schema::tblUser), d.textEquals(Schema::colUserName)),
                            {name});
}

bool nameExists(const QString& name)
{
    Recordset rs = usersNamed(name);
    const bool exists = rs.RecordCount() > 0;
    rs.Close();
    return exists;
}

} // namespace

UserWindow::UserWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("用户管理"));
    setFixedSize(Twips::size(9150, 6405));
    setFont(Twips::chineseFont(QStringLiteral("宋体"), 9));

    m_fullMode = Shared().CurrentUserLevel.toInt() == Schema::LevelSuperAdmin;
    createControls();

    if (m_fullMode) {
        m_isButton2->hide();
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{m_isBAddUser, m_isBDel, m_usrUserName,
                                                          m_lblName, m_lblLevel, m_comUserLevel}) {
            w->hide();
        }
    }

    m_userRows = m_fullMode ? CurrentDb().OpenRecordset(Schema::tblUser)
                            : usersNamed(Shared().CurrentUserName);
    if (m_fullMode) {
        // Checked where the change is written, against the users as they are then; a
        // refusal is told once the grid or the button has finished its work.
        m_userRows.setWriteRule([this, rule = KeepOneSuperAdmin(CurrentDb())](
                                    const QStringList& columns, const QVector<QVariant>& before,
                                    const QVector<QVariant>& after) {
            Result<> allowed = rule(columns, before, after);
            if (!allowed) {
                refuseLater(allowed.error());
            }
            return allowed;
        });
    }
    bindGrid();
}

UserWindow::~UserWindow() = default;

void UserWindow::createControls()
{
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_frame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    m_frame->setGeometry(rect());

    // The boxes are made in the order the required-field check reports them: the repeated
    // password, the password, then the name. The tab order is set apart below.
    m_txtPws1[1] = new QLineEdit(m_frame);
    m_txtPws1[1]->setObjectName(QStringLiteral("txtPws1(1)"));
    m_txtPws1[1]->setGeometry(Twips::rect(1440, 1240, 1695, 300));
    m_txtPws1[0] = new QLineEdit(m_frame);
    m_txtPws1[0]->setObjectName(QStringLiteral("txtPws1(0)"));
    m_txtPws1[0]->setGeometry(Twips::rect(1440, 800, 1695, 300));
    for (QLineEdit* box : m_txtPws1) {
        box->setProperty("Tag", QStringLiteral("1"));
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        box->installEventFilter(this);
    }
    m_txtPws1[0]->setAccessibleName(QStringLiteral("用户密码"));
    m_txtPws1[1]->setAccessibleName(QStringLiteral("重复密码"));

    m_usrUserName = new TextInput(m_frame);
    m_usrUserName->setObjectName(QStringLiteral("UsrUserName"));
    m_usrUserName->setProperty("Tag", QStringLiteral("1"));
    m_usrUserName->setFontProperty(Twips::chineseFont(QStringLiteral("宋体"), 9));
    m_usrUserName->setText(QString());
    m_usrUserName->setGeometry(Twips::rect(1440, 360, 1695, 300));
    m_usrUserName->setAccessibleName(QStringLiteral("用户名"));
    m_nameEdit = m_usrUserName->findChild<QLineEdit*>();
    m_nameEdit->installEventFilter(this);

    m_comUserLevel = new QComboBox(m_frame);
    m_comUserLevel->setObjectName(QStringLiteral("ComUserLevel"));
    m_comUserLevel->setEditable(true);
    // A typed text is checked, never added to the list.
    m_comUserLevel->setInsertPolicy(QComboBox::NoInsert);
    m_comUserLevel->addItems({Schema::levelText(Schema::LevelStudent),
                              Schema::levelText(Schema::LevelTeacher),
                              Schema::levelText(Schema::LevelSuperAdmin)});
    m_comUserLevel->setCurrentText(Schema::levelText(Schema::LevelStudent));
    m_comUserLevel->setGeometry(Twips::rect(1440, 1680, 1695, 300));
    m_comUserLevel->setAccessibleName(QStringLiteral("用户级别"));
    m_comUserLevel->installEventFilter(this);

    auto label = [this](const QString& name, const QString& text, QWidget* box, int x, int y) {
        auto* lbl = new QLabel(text, m_frame);
        lbl->setObjectName(name);
        lbl->adjustSize();
        if (box) {
            // Centred on the box beside it, whatever height the font gives the label.
            lbl->move(Twips::toPixels(x), box->y() + (box->height() - lbl->height()) / 2);
            lbl->setBuddy(box);
        } else {
            lbl->move(Twips::toPixels(x), Twips::toPixels(y));
        }
        return lbl;
    };
    m_lblName = label(QStringLiteral("lbl(0)"), QStringLiteral("用户名:"), m_usrUserName, 240, 420);
    label(QStringLiteral("lbl(1)"), QStringLiteral("用户密码:"), m_txtPws1[0], 240, 860);
    label(QStringLiteral("lbl(2)"), QStringLiteral("重复密码:"), m_txtPws1[1], 240, 1305);
    m_lblLevel =
        label(QStringLiteral("lbl(3)"), QStringLiteral("用户级别:"), m_comUserLevel, 240, 1740);

    auto button = [this](const QString& name, const QString& text, const QRect& place) {
        auto* b = new QPushButton(text, m_frame);
        b->setObjectName(name);
        b->setFont(buttonFont());
        b->setGeometry(place);
        // A click must not take the focus from the box being typed in: leaving the box would
        // run its check before the click, and Cancel could never get past a refused name.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(false);
        return b;
    };
    m_isBAddUser = button(QStringLiteral("IsBAddUser"), QStringLiteral("添加"),
                          Twips::rect(240, 2160, 735, 300));
    m_isBDel =
        button(QStringLiteral("IsBDel"), QStringLiteral("删除"), Twips::rect(1215, 2160, 735, 300));
    m_isButton2 = button(QStringLiteral("isButton2"), QStringLiteral("修改密码"),
                         Twips::rect(2160, 2160, 975, 300));
    m_isBCancel = button(QStringLiteral("IsBCancel"), QStringLiteral("取消"),
                         Twips::rect(3480, 2160, 735, 300));
    SetAccessKey(m_isBAddUser, 'A');
    SetAccessKey(m_isBDel, 'D');
    SetAccessKey(m_isButton2, 'P');
    SetAccessKey(m_isBCancel, 'C');
    connect(m_isBAddUser, &QPushButton::clicked, this, &UserWindow::addUser);
    connect(m_isBDel, &QPushButton::clicked, this, &UserWindow::deleteUser);
    connect(m_isButton2, &QPushButton::clicked, this, &UserWindow::changePassword);
    connect(m_isBCancel, &QPushButton::clicked, this, &UserWindow::cancel);

    label(QStringLiteral("lbl(4)"),
          QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"), nullptr, 240, 2520);

    // The grid with its caption bar on top, together in the grid's place.
    const QRect gridPlace = Twips::rect(240, 2880, 8535, 3375);
    const QString caption = QStringLiteral("系统用户信息设置");
    auto* captionBar = new QLabel(caption, m_frame);
    captionBar->setObjectName(QStringLiteral("dgUserCaption"));
    captionBar->setAlignment(Qt::AlignCenter);
    captionBar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    captionBar->setAutoFillBackground(true);
    captionBar->setBackgroundRole(QPalette::Button);
    captionBar->setGeometry(gridPlace.x(), gridPlace.y(), gridPlace.width(), Twips::toPixels(300));

    m_model = new RecordsetModel(this);
    m_model->setVisibleColumns({Schema::colUserName, Schema::colPassword, Schema::colUserLevel});
    m_model->setHeaderCaption(Schema::colUserName, QStringLiteral("用户名"));
    m_model->setHeaderCaption(Schema::colPassword, QStringLiteral("密码"));
    m_model->setHeaderCaption(Schema::colUserLevel, QStringLiteral("用户级别"));
    m_model->setDisplayOverride(Schema::colPassword, kPasswordMask);
    m_model->setColumnEditable(Schema::colUserLevel, m_fullMode);
    // Levels show by their names; an edit may give the code or the name.
    m_model->setDisplayFunction(Schema::colUserLevel, [](const QVariant& v) {
        const QString name = Schema::levelText(v.toInt());
        return name.isEmpty() ? v.toString() : name;
    });
    m_model->setEditHook([this](int row, const QString& column, QVariant& value) {
        return checkGridEdit(row, column, value);
    });

    m_dgUser = new QTableView(m_frame);
    m_dgUser->setObjectName(QStringLiteral("dgUser"));
    m_dgUser->setAccessibleName(caption);
    m_dgUser->setGeometry(gridPlace.adjusted(0, captionBar->height(), 0, 0));
    m_dgUser->setModel(m_model);
    m_dgUser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dgUser->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    m_dgUser->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_dgUser->verticalHeader()->setDefaultSectionSize(Twips::toPixels(300));
    // A freshly bound grid stands on its first row, as the rows it shows do; so does one
    // whose rows were read afresh. Edits and deletions keep the grid where it was.
    connect(m_model, &QAbstractItemModel::modelReset, m_dgUser, [this] {
        if (m_model->rowCount() > 0) {
            m_dgUser->setCurrentIndex(m_model->index(0, 0));
        }
    });

    setTabOrder(m_usrUserName, m_txtPws1[0]);
    setTabOrder(m_txtPws1[0], m_txtPws1[1]);
    setTabOrder(m_txtPws1[1], m_comUserLevel);
    setTabOrder(m_comUserLevel, m_isBAddUser);
    setTabOrder(m_isBAddUser, m_isBDel);
    setTabOrder(m_isBDel, m_isButton2);
    setTabOrder(m_isButton2, m_isBCancel);
    setTabOrder(m_isBCancel, m_dgUser);
}

void UserWindow::bindGrid()
{
    m_model->setRecordset(m_userRows);
}

void UserWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->move(0, 0);
    }
    QWidget* first = m_fullMode ? static_cast<QWidget*>(m_usrUserName) : m_txtPws1[0];
    if (!focusWidget() || !focusWidget()->isVisible()) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

void UserWindow::closeEvent(QCloseEvent* event)
{
    // However the window closes, the boxes losing the focus must not be checked any more.
    m_isClosing = true;
    m_model->setRecordset(Recordset());
    m_userRows.Close();
    QWidget::closeEvent(event);
}

bool UserWindow::eventFilter(QObject* watched, QEvent* event)
{
    const bool passwordBox = watched == m_txtPws1[0] || watched == m_txtPws1[1];
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((passwordBox || watched == m_comUserLevel) &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Enter moves on as Tab would.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
            QCoreApplication::sendEvent(watched, &tab);
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        if (passwordBox) {
            // After the focus has settled, or the click that brought it would undo the selection.
            auto* box = static_cast<QLineEdit*>(watched);
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
        }
        break;
    case QEvent::FocusOut:
        if ((watched == m_nameEdit || watched == m_comUserLevel) && !m_movingFocus &&
            !m_isClosing && movesToAnotherControl(static_cast<QFocusEvent*>(event))) {
            // Checked once the focus has arrived where the user sent it, so that the message
            // box and the focus going back do not run inside Qt's own focus change.
            const bool name = watched == m_nameEdit;
            QTimer::singleShot(0, this, [this, name] {
                if (m_isClosing) {
                    return;
                }
                if (name) {
                    checkName();
                } else {
                    checkLevel();
                }
            });
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void UserWindow::refocus(QWidget* box)
{
    QScopedValueRollback guard(m_movingFocus, true);
    box->setFocus(Qt::OtherFocusReason);
}

bool UserWindow::checkLevel()
{
    if (m_isClosing) {
        return false;
    }
    m_chosenLevel = qint16(Schema::levelFromText(m_comUserLevel->currentText()));
    if (m_chosenLevel == 0) {
        ShowMessage(kBadLevel, Msg::Information);
        refocus(m_comUserLevel);
        return false;
    }
    return true;
}

bool UserWindow::checkName()
{
    if (m_isClosing) {
        return false;
    }
    m_nameAccepted = true;
    m_userRows.setFilter(Schema::colUserName, m_usrUserName->Text());
    if (m_userRows.RecordCount() > 0) {
        ShowMessage(kNameTaken, Msg::Information);
        refocus(m_usrUserName);
        m_nameAccepted = false;
    }
    // Back to all the window's rows, from the first.
    m_userRows = m_userRows.Clone();
    bindGrid();
    return m_nameAccepted;
}

void UserWindow::addUser()
{
    QScopedValueRollback guard(m_movingFocus, true);
    if (m_txtPws1[0]->text() != m_txtPws1[1]->text()) {
        ShowMessage(kPasswordsDiffer, Msg::Information);
        m_txtPws1[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!CheckRequiredFields(this) || !checkLevel() || !checkName()) {
        return;
    }
    // Teachers and students may keep an empty password; the super administrator may not.
    if (m_chosenLevel == Schema::LevelSuperAdmin && IsBlankPassword(m_txtPws1[0]->text())) {
        ShowMessage(BlankSuperAdminPasswordRefusal(), Msg::Information);
        m_txtPws1[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString hash = HashPassword(m_txtPws1[0]->text());
    if (hash.isEmpty()) {
        return; // never store a user whose password could not be hashed
    }
    m_userRows.AddNew();
    m_userRows.setField(Schema::colUserName, m_usrUserName->Text());
    m_userRows.setField(Schema::colPassword, hash);
    m_userRows.setField(Schema::colUserID, int(m_chosenLevel));
    m_userRows.setField(Schema::colUserLevel, int(m_chosenLevel));
    if (!m_userRows.Update()) {
        return; // the failure has been reported; the boxes keep what was typed
    }
    m_usrUserName->setText(QString());
    m_txtPws1[0]->clear();
    m_txtPws1[1]->clear();
    bindGrid();
}

void UserWindow::deleteUser()
{
    QScopedValueRollback guard(m_movingFocus, true);
    const QModelIndex current = m_dgUser->currentIndex();
    if (!current.isValid()) {
        return;
    }
    const int row = current.row();
    const QString name = m_model->index(row, 0).data().toString();
    if (IsOnlySuperAdmin(CurrentDb(), name)) {
        ShowMessage(kOnlySuperAdminRefusal, Msg::Information);
        return;
    }
    if (ShowMessage(QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?"),
                    33) != Msg::OK) {
        return;
    }
    m_userRows.Move(row);
    const bool deleted = m_userRows.Delete();
    // Also after a refusal: the rows may have been read afresh.
    m_model->reload();
    if (!deleted) {
        return;
    }
    if (m_model->rowCount() > 0) {
        m_dgUser->setCurrentIndex(m_model->index(qMin(row, m_model->rowCount() - 1), 0));
    }
}

void UserWindow::changePassword()
{
    QScopedValueRollback guard(m_movingFocus, true);
    if (m_txtPws1[0]->text() != m_txtPws1[1]->text()) {
        ShowMessage(kPasswordsDiffer, Msg::Information);
        m_txtPws1[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QModelIndex current = m_dgUser->currentIndex();
    m_userRows.Move(current.isValid() ? current.row() : 0);
    if (m_userRows.Fields(Schema::colUserLevel).toInt() == Schema::LevelSuperAdmin &&
        IsBlankPassword(m_txtPws1[0]->text())) {
        ShowMessage(BlankSuperAdminPasswordRefusal(), Msg::Information);
        m_txtPws1[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Both boxes empty set an empty password: its hash, never an empty stored value.
    const QString hash = HashPassword(m_txtPws1[0]->text());
    if (hash.isEmpty()) {
        return;
    }
    if (!m_userRows.setField(Schema::colPassword, hash) || !m_userRows.Update()) {
        m_model->reload(); // the row may have been read afresh
        return;
    }
    m_txtPws1[0]->clear();
    m_txtPws1[1]->clear();
    bindGrid();
    ShowMessage(kPasswordChanged, Msg::Information);
}

void UserWindow::cancel()
{
    m_isClosing = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->close();
    } else {
        close();
    }
}

QVariant UserWindow::gridCell(int row, const QString& column)
{
    const Recordset& rs = m_model->recordset();
    const QStringList columns = rs.columns();
    for (int c = 0; c < columns.size(); ++c) {
        if (columns.at(c).compare(column, Qt::CaseInsensitive) == 0) {
            return rs.value(row, c);
        }
    }
    return {};
}

void UserWindow::refuseLater(const QString& prompt)
{
    // The grid is in the middle of closing its editor: a message box now would take the
    // focus from the editor, which makes the grid store the same edit a second time.
    QTimer::singleShot(0, this, [prompt] { ShowMessage(prompt, Msg::Information); });
}

bool UserWindow::checkGridEdit(int row, const QString& column, QVariant& value)
{
    if (column.compare(Schema::colPassword, Qt::CaseInsensitive) == 0) {
        const QString typed = value.toString();
        // The cell opens empty (stored values are never shown), so an empty edit is a cell
        // left without typing, not a wish for an empty password.
        if (typed.isEmpty()) {
            return false;
        }
        // Blanks typed into the cell are no password either; a super administrator needs one.
        if (gridCell(row, Schema::colUserLevel).toInt() == Schema::LevelSuperAdmin &&
            IsBlankPassword(typed)) {
            refuseLater(BlankSuperAdminPasswordRefusal());
            return false;
        }
        const QString hash = HashPassword(typed);
        if (hash.isEmpty()) {
            return false;
        }
        value = hash;
        return true;
    }

    const QString oldName = gridCell(row, Schema::colUserName).toString();
    if (column.compare(Schema::colUserLevel, Qt::CaseInsensitive) == 0) {
        bool ok = false;
        int level = value.toString().trimmed().toInt(&ok);
        if (!ok) {
            level = Schema::levelFromText(value.toString());
            ok = level > 0;
        }
        if (!ok || Schema::levelText(level).isEmpty()) {
            refuseLater(kBadLevel);
            return false;
        }
        // Whether a super administrator would remain is checked as the change is written.
        value = level;
        return true;
    }

    if (column.compare(Schema::colUserName, Qt::CaseInsensitive) == 0) {
        const QString name = value.toString();
        if (name.isEmpty()) {
            refuseLater(kRequired);
            return false;
        }
        // A change of letter case only is the same user; any other name must be free.
        if (name.compare(oldName, Qt::CaseInsensitive) != 0 && nameExists(name)) {
            refuseLater(kNameTaken);
            return false;
        }
        return true;
    }
    return true;
}
