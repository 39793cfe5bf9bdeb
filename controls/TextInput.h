#pragma once

// Known in the program's forms as the control UsrText.

// The program's own single-line text input. It wraps one ordinary line edit, "txtText1", that
// always fills it, and adds what the login and user management windows rely on: a distinct
// back colour while it has the focus, selecting the whole text on focus, and Enter moving the
// focus on to the next control (with an event of its own for Enter).
//
// Property and event names keep the form-design names, so saved designs and the windows that
// handle the events read the same as the rest of the program.

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QFocusEvent;
class QKeyEvent;
class QLineEdit;
class QMouseEvent;

class TextInput : public QWidget
{
    Q_OBJECT
    // The first seven live in the inner box; the last three belong to the control.
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(quint32 ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledProperty)
    Q_PROPERTY(QFont Font READ Font WRITE setFontProperty)
    Q_PROPERTY(short Appearance READ Appearance WRITE setAppearance)
    Q_PROPERTY(short Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(qint32 isStyle READ isStyle WRITE setIsStyle)
    Q_PROPERTY(quint32 isColorGetFocus READ isColorGetFocus WRITE setIsColorGetFocus)
    Q_PROPERTY(bool isChangeColorGetFocus READ isChangeColorGetFocus WRITE setIsChangeColorGetFocus)

public:
    // Colours are 32-bit OLE colours: 0x00BBGGRR, or 0x80000000 | index for a system colour.
    static constexpr quint32 SystemWindowBackground = 0x80000005;
    static constexpr quint32 SystemWindowText = 0x80000008;
    static constexpr quint32 DefaultColorGetFocus = 14608364; // 0x00DEE7EC: 236, 231, 222
    static constexpr qint32 DefaultStyle = 2;
    static constexpr int MinimumHeightPx = 20; // 300 twips

    explicit TextInput(QWidget* parent = nullptr);
    ~TextInput() override;

    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 oleColor);
    quint32 ForeColor() const { return m_foreColor; }
    void setForeColor(quint32 oleColor);
    // Named apart from QWidget::setEnabled / setFont so that those keep acting on the whole
    // control; these act on the inner box, as the properties do.
    bool Enabled() const;
    void setEnabledProperty(bool enabled);
    QFont Font() const;
    void setFontProperty(const QFont& font);
    // Values the inner box has no setting for are refused: nothing changes, nothing is raised.
    short Appearance() const; // 0 flat, 1 3-D
    void setAppearance(short appearance);
    short Alignment() const; // 0 left, 1 right, 2 centre
    void setAlignment(short alignment);
    QString Text() const;
    void setText(const QString& text);

    // 0: Enter moves on; 1: select all on focus; 2: both; any other value: neither.
    qint32 isStyle() const { return m_style; }
    void setIsStyle(qint32 style);
    quint32 isColorGetFocus() const { return m_colorGetFocus; }
    void setIsColorGetFocus(quint32 oleColor);
    bool isChangeColorGetFocus() const { return m_changeColorGetFocus; }
    void setIsChangeColorGetFocus(bool change);

    // Saving and loading with the form's design. Loading does not raise PropertyChanged: a
    // design just read is not a changed design.
    void WriteProperties(QVariantMap& bag) const;
    void ReadProperties(const QVariantMap& bag);
    static QStringList persistedPropertyNames();

    // One-line description of a property for design tools; empty for an unknown name.
    static QString propertyDescription(const QString& name);

    // An OLE colour as a Qt colour; system colours come from the application palette. An
    // unknown system colour index gives an invalid colour.
    static QColor toQColor(quint32 oleColor);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void PropertyChanged(const QString& name);

    // Arguments are references so that a directly connected handler can change them; the
    // change goes back to the inner box where that means something (KeyPress's code, a KeyDown
    // code set to 0). Mouse arguments are reported only.
    void Click();
    void DblClick();
    void KeyDown(short& KeyCode, short& Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short& Shift);
    void MouseDown(short& Button, short& Shift, float& X, float& Y);
    void MouseMove(short& Button, short& Shift, float& X, float& Y);
    void MouseUp(short& Button, short& Shift, float& X, float& Y);
    void EnterClick();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool selectsOnFocus() const { return m_style == 1 || m_style == 2; }
    bool enterMovesFocus() const { return m_style == 0 || m_style == 2; }

    void applyColours();
    bool applyAppearance(short appearance);
    bool applyAlignment(short alignment);

    bool filterFocusIn(QFocusEvent* event);
    void handleFocusOut(const QFocusEvent* event);
    bool filterKeyPress(QKeyEvent* event);
    void handleKeyRelease(const QKeyEvent* event);
    void handleMouse(QMouseEvent* event);
    void sendQueuedTab();

    QLineEdit* m_edit;
    // Kept as written, because a system colour cannot be read back from a palette.
    quint32 m_backColor = SystemWindowBackground;
    quint32 m_foreColor = SystemWindowText;
    qint32 m_style = DefaultStyle;
    quint32 m_colorGetFocus = DefaultColorGetFocus;
    bool m_changeColorGetFocus = true;
    // Whether the box has the focus as far as its users are concerned: a context menu or a
    // switch to another window takes Qt's focus away for a while without taking this away.
    bool m_inFocus = false;
    // The release that ends a double click is not a click of its own.
    bool m_afterDblClick = false;
};
