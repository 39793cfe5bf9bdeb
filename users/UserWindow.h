#pragma once

// Object name "frmUser".

#include "storage/Recordset.h"

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class RecordsetModel;
class TextInput;

// The user window. A super administrator adds and deletes users here; everyone else sees
// only his or her own row and changes the own password. In both modes the grid edits the
// rows directly. Everything of loading happens in the constructor; the mode is fixed then.
class UserWindow : public QWidget
{
    Q_OBJECT

public:
    explicit UserWindow(QWidget* parent = nullptr);
    ~UserWindow() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void bindGrid();
    void refocus(QWidget* box);

    // The checks of the level box and the name box; false (after telling the user and
    // giving the box the focus back) when the text is refused.
    bool checkLevel();
    bool checkName();

    void addUser();
    void deleteUser();
    void changePassword();
    void cancel();

    // What the grid may store: a cell edit is checked, and may be changed, before it is
    // written; false refuses it.
    bool checkGridEdit(int row, const QString& column, QVariant& value);
    QVariant gridCell(int row, const QString& column);
    void refuseLater(const QString& prompt);

    bool m_fullMode = false;
    Recordset m_userRows;     // the rows the grid shows and edits
    qint16 m_chosenLevel = 0; // level code of the level box after its last check; 0: none
    bool m_nameAccepted = false;
    bool m_isClosing = false;
    // Set while the window itself moves the focus (a refused box taking it back, a button's
    // work): the box that loses it then must not run its own check on top.
    bool m_movingFocus = false;

    QFrame* m_frame = nullptr;
    QLabel* m_lblName = nullptr;
    QLabel* m_lblLevel = nullptr;
    TextInput* m_usrUserName = nullptr;
    QLineEdit* m_nameEdit = nullptr; // the box inside m_usrUserName that has the focus
    QLineEdit* m_txtPws1[2] = {nullptr, nullptr};
    QComboBox* m_comUserLevel = nullptr;
    QPushButton* m_isBAddUser = nullptr;
    QPushButton* m_isBDel = nullptr;
    QPushButton* m_isButton2 = nullptr;
    QPushButton* m_isBCancel = nullptr;
    QTableView* m_dgUser = nullptr;
    RecordsetModel* m_model = nullptr;
};
