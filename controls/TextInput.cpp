#include "controls/TextInput.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>
#include <optional>

namespace {

constexpr qreal TwipsPerPixel = 15.0;

const QString kBackColor = QStringLiteral("BackColor");
const QString kForeColor = QStringLiteral("ForeColor");
const QString kEnabled = QStringLiteral("Enabled");
const QString kFont = QStringLiteral("Font");
const QString kAppearance = QStringLiteral("Appearance");
const QString kAlignment = QStringLiteral("Alignment");
const QString kText = QStringLiteral("Text");
const QString kIsStyle = QStringLiteral("isStyle");
const QString kIsColorGetFocus = QStringLiteral("isColorGetFocus");
const QString kIsChangeColorGetFocus = QStringLiteral("isChangeColorGetFocus");

const QString kDefaultText = QStringLiteral("Text1");
constexpr short kDefaultAppearance = 1;
constexpr short kDefaultAlignment = 0;

// The Tab that Enter queues; handled by the control that queued it.
QEvent::Type sendTabEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Windows virtual-key codes, which is what KeyDown/KeyUp handlers compare against.
short windowsKeyCode(int key)
{
    // Qt's codes for letters and digits are their upper-case ASCII codes, as on Windows.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<short>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<short>(112 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

short shiftMask(Qt::KeyboardModifiers modifiers)
{
    short mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= 1;
    if (modifiers & Qt::ControlModifier)
        mask |= 2;
    if (modifiers & Qt::AltModifier)
        mask |= 4;
    return mask;
}

short buttonMask(Qt::MouseButtons buttons)
{
    short mask = 0;
    if (buttons & Qt::LeftButton)
        mask |= 1;
    if (buttons & Qt::RightButton)
        mask |= 2;
    if (buttons & Qt::MiddleButton)
        mask |= 4;
    return mask;
}

// The character a key press types, as KeyPress handlers see it. Tab moves the focus and
// Delete edits, so neither counts as typing; Enter, Backspace and Escape do, whatever text
// the platform attached to them.
std::optional<char16_t> typedCharacter(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return u'\r';
    case Qt::Key_Backspace:
        return u'\b';
    case Qt::Key_Escape:
        return char16_t(27);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return std::nullopt;
    default:
        break;
    }
    const QString text = event->text();
    // Text of more than one unit (a character outside the 16-bit range) has no 16-bit code.
    if (text.size() != 1 || text.at(0) == QChar(0x7f))
        return std::nullopt;
    return text.at(0).unicode();
}

int qtKeyForCharacter(char16_t ch)
{
    switch (ch) {
    case u'\r':
        return Qt::Key_Return;
    case u'\b':
        return Qt::Key_Backspace;
    case 27:
        return Qt::Key_Escape;
    case u'\t':
        return Qt::Key_Tab;
    default:
        break;
    }
    if (ch >= 0x20 && ch < 0x7f)
        return QChar(ch).toUpper().unicode();
    return Qt::Key_unknown;
}

QColor systemColour(quint32 index)
{
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 4: // menu background
        return palette.color(QPalette::Window);
    case 5: // window background
        return palette.color(QPalette::Base);
    case 7: // menu text
        return palette.color(QPalette::WindowText);
    case 8: // window text
        return palette.color(QPalette::Text);
    case 13: // highlight
        return palette.color(QPalette::Highlight);
    case 14: // highlighted text
        return palette.color(QPalette::HighlightedText);
    case 15: // button face
        return palette.color(QPalette::Button);
    case 16: // button shadow
        return palette.color(QPalette::Dark);
    case 17: // grey text
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: // button text
        return palette.color(QPalette::ButtonText);
    case 20: // button highlight
        return palette.color(QPalette::Light);
    case 21: // 3-D dark shadow
        return palette.color(QPalette::Shadow);
    case 22: // 3-D light
        return palette.color(QPalette::Midlight);
    case 23: // tooltip text
        return palette.color(QPalette::ToolTipText);
    case 24: // tooltip background
        return palette.color(QPalette::ToolTipBase);
    default:
        return QColor();
    }
}

// Stored colours may come back as a signed 32-bit value (system colours are negative then).
quint32 toOleColour(const QVariant& value)
{
    return static_cast<quint32>(value.toLongLong());
}

} // namespace

TextInput::TextInput(QWidget* parent) : QWidget(parent), m_edit(new QLineEdit(this))
{
    m_edit->setObjectName(QStringLiteral("txtText1"));
    m_edit->setText(kDefaultText);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    setSizePolicy(m_edit->sizePolicy());
    setMinimumHeight(MinimumHeightPx);
    m_edit->setGeometry(rect());
    applyColours();
}

TextInput::~TextInput() = default;

void TextInput::setBackColor(quint32 oleColor)
{
    m_backColor = oleColor;
    applyColours();
    emit PropertyChanged(kBackColor);
}

void TextInput::setForeColor(quint32 oleColor)
{
    m_foreColor = oleColor;
    applyColours();
    emit PropertyChanged(kForeColor);
}

bool TextInput::Enabled() const
{
    return m_edit->isEnabledTo(this);
}

void TextInput::setEnabledProperty(bool enabled)
{
    m_edit->setEnabled(enabled);
    emit PropertyChanged(kEnabled);
}

QFont TextInput::Font() const
{
    return m_edit->font();
}

void TextInput::setFontProperty(const QFont& font)
{
    m_edit->setFont(font);
    emit PropertyChanged(kFont);
}

short TextInput::Appearance() const
{
    return m_edit->hasFrame() ? 1 : 0;
}

void TextInput::setAppearance(short appearance)
{
    if (applyAppearance(appearance))
        emit PropertyChanged(kAppearance);
}

short TextInput::Alignment() const
{
    const Qt::Alignment horizontal = m_edit->alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight)
        return 1;
    if (horizontal & Qt::AlignHCenter)
        return 2;
    return 0;
}

void TextInput::setAlignment(short alignment)
{
    if (applyAlignment(alignment))
        emit PropertyChanged(kAlignment);
}

QString TextInput::Text() const
{
    return m_edit->text();
}

void TextInput::setText(const QString& text)
{
    m_edit->setText(text);
    emit PropertyChanged(kText);
}

void TextInput::setIsStyle(qint32 style)
{
    m_style = style;
    emit PropertyChanged(kIsStyle);
}

void TextInput::setIsColorGetFocus(quint32 oleColor)
{
    // Takes effect the next time the box receives the focus.
    m_colorGetFocus = oleColor;
    emit PropertyChanged(kIsColorGetFocus);
}

void TextInput::setIsChangeColorGetFocus(bool change)
{
    m_changeColorGetFocus = change;
    emit PropertyChanged(kIsChangeColorGetFocus);
}

void TextInput::WriteProperties(QVariantMap& bag) const
{
    if (m_backColor != SystemWindowBackground)
        bag.insert(kBackColor, m_backColor);
    if (m_foreColor != SystemWindowText)
        bag.insert(kForeColor, m_foreColor);
    if (!Enabled())
        bag.insert(kEnabled, false);
    // The default font is the one the box inherits from the form.
    if (Font() != font())
        bag.insert(kFont, Font().toString());
    if (Appearance() != kDefaultAppearance)
        bag.insert(kAppearance, Appearance());
    if (Alignment() != kDefaultAlignment)
        bag.insert(kAlignment, Alignment());
    if (Text() != kDefaultText)
        bag.insert(kText, Text());
    if (m_style != DefaultStyle)
        bag.insert(kIsStyle, m_style);
    if (m_colorGetFocus != DefaultColorGetFocus)
        bag.insert(kIsColorGetFocus, m_colorGetFocus);
    if (!m_changeColorGetFocus)
        bag.insert(kIsChangeColorGetFocus, false);
}

void TextInput::ReadProperties(const QVariantMap& bag)
{
    m_backColor = toOleColour(bag.value(kBackColor, SystemWindowBackground));
    m_foreColor = toOleColour(bag.value(kForeColor, SystemWindowText));
    applyColours();
    m_edit->setEnabled(bag.value(kEnabled, true).toBool());
    QFont stored;
    if (!bag.contains(kFont) || !stored.fromString(bag.value(kFont).toString()))
        stored = QFont(); // nothing set: inherit the form's font
    m_edit->setFont(stored);
    if (!applyAppearance(static_cast<short>(bag.value(kAppearance, kDefaultAppearance).toInt())))
        applyAppearance(kDefaultAppearance);
    if (!applyAlignment(static_cast<short>(bag.value(kAlignment, kDefaultAlignment).toInt())))
        applyAlignment(kDefaultAlignment);
    m_edit->setText(bag.value(kText, kDefaultText).toString());

    m_style = bag.value(kIsStyle, DefaultStyle).toInt();
    m_colorGetFocus = toOleColour(bag.value(kIsColorGetFocus, DefaultColorGetFocus));
    m_changeColorGetFocus = bag.value(kIsChangeColorGetFocus, true).toBool();
}

QStringList TextInput::persistedPropertyNames()
{
    return {kBackColor,
            kForeColor,
            kEnabled,
            kFont,
            kAppearance,
            kAlignment,
            kText,
            kIsStyle,
            kIsColorGetFocus,
            kIsChangeColorGetFocus};
}

QString TextInput::propertyDescription(const QString& name)
{
    static const QHash<QString, QString> descriptions = {
        {kBackColor, QStringLiteral("返回/设置文本框的背景颜色")},
        {kForeColor, QStringLiteral("返回/设置文本框中文字的颜色")},
        {kEnabled, QStringLiteral("返回/设置文本框能否响应用户操作")},
        {kFont, QStringLiteral("返回/设置文本框的字体")},
        {kAppearance, QStringLiteral("返回/设置文本框的外观:0 平面,1 立体")},
        {kAlignment, QStringLiteral("返回/设置文本的对齐方式:0 左对齐,1 右对齐,2 居中")},
        {kText, QStringLiteral("返回/设置文本框中的文本")},
        {kIsStyle, QStringLiteral("文本框的类型,是否是响应会车,获得焦点全选")},
        {kIsColorGetFocus, QStringLiteral("文本获得焦点时变色")},
        {kIsChangeColorGetFocus, QStringLiteral("是否变色")},
    };
    return descriptions.value(name);
}

QColor TextInput::toQColor(quint32 oleColor)
{
    if (oleColor & 0x80000000u)
        return systemColour(oleColor & 0x00FFFFFFu);
    return QColor(int(oleColor & 0xFF), int((oleColor >> 8) & 0xFF), int((oleColor >> 16) & 0xFF));
}

QSize TextInput::sizeHint() const
{
    return m_edit->sizeHint().expandedTo(QSize(0, MinimumHeightPx));
}

QSize TextInput::minimumSizeHint() const
{
    return m_edit->minimumSizeHint().expandedTo(QSize(0, MinimumHeightPx));
}

bool TextInput::event(QEvent* event)
{
    if (event->type() == sendTabEventType()) {
        sendQueuedTab();
        return true;
    }
    const bool handled = QWidget::event(event);
    // System colours were resolved against the old palette.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyColours();
    return handled;
}

void TextInput::changeEvent(QEvent* event)
{
    // The focus can move to another widget while the window is inactive, without the box
    // being told; it finds out when the window comes back.
    if (event->type() == QEvent::ActivationChange && m_inFocus && isActiveWindow() &&
        window()->focusWidget() != m_edit) {
        QFocusEvent lost(QEvent::FocusOut, Qt::OtherFocusReason);
        handleFocusOut(&lost);
    }
    QWidget::changeEvent(event);
}

void TextInput::resizeEvent(QResizeEvent* event)
{
    // The minimum height keeps the control at least 300 twips high.
    m_edit->setGeometry(0, 0, event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

bool TextInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        return filterFocusIn(static_cast<QFocusEvent*>(event));
    case QEvent::FocusOut:
        handleFocusOut(static_cast<QFocusEvent*>(event));
        break;
    case QEvent::KeyPress:
        return filterKeyPress(static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        handleKeyRelease(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        handleMouse(static_cast<QMouseEvent*>(event));
        break;
    default:
        break;
    }
    return false;
}

bool TextInput::filterFocusIn(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    // Coming back from a context menu or from another window is not receiving the focus.
    if (reason == Qt::PopupFocusReason || (reason == Qt::ActiveWindowFocusReason && m_inFocus))
        return false;

    // The box handles its focus first: on Tab focus it selects everything by itself, which
    // the styles without select-on-focus have to undo afterwards. This filter is the last one
    // the box sees, so calling its handler directly skips nothing.
    static_cast<QObject*>(m_edit)->event(event);

    m_inFocus = true;
    if (m_changeColorGetFocus) {
        m_backColor = m_colorGetFocus;
        applyColours();
    }
    if (selectsOnFocus()) {
        m_edit->selectAll();
        // A click gives the focus before the box handles the press, which then places the
        // cursor and clears the selection; select again once the press is done.
        if (reason == Qt::MouseFocusReason) {
            QTimer::singleShot(0, this, [this] {
                if (m_edit->hasFocus() && selectsOnFocus())
                    m_edit->selectAll();
            });
        }
    } else if (m_edit->hasSelectedText()) {
        m_edit->deselect();
    }
    return true;
}

void TextInput::handleFocusOut(const QFocusEvent* event)
{
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    m_inFocus = false;
    // Back to the system colour, not to the colour BackColor had before the focus came.
    if (m_changeColorGetFocus) {
        m_backColor = SystemWindowBackground;
        applyColours();
    }
}

bool TextInput::filterKeyPress(QKeyEvent* event)
{
    const short keyCode = windowsKeyCode(event->key());
    short handlerKeyCode = keyCode;
    short shift = shiftMask(event->modifiers());
    emit KeyDown(handlerKeyCode, shift);

    const std::optional<char16_t> typed = typedCharacter(event);
    if (!typed) {
        // A KeyDown handler setting the code to 0 cancels an editing key. For a character
        // the character still comes, as it does on Windows; KeyPress decides about it.
        if (keyCode != 0 && handlerKeyCode == 0) {
            event->accept();
            return true;
        }
        return false;
    }

    const short code = static_cast<short>(*typed);
    short keyAscii = code;
    if (code == 13) {
        // Queued behind the current event, so the Enter itself is handled where it was typed
        // before the focus moves on.
        if (enterMovesFocus())
            QCoreApplication::postEvent(this, new QEvent(sendTabEventType()));
        emit EnterClick();
    }
    emit KeyPress(keyAscii);
    if (keyAscii == code)
        return false;

    event->accept();
    if (keyAscii == 0)
        return true;
    const auto ch = static_cast<char16_t>(static_cast<quint16>(keyAscii));
    // Only Shift carries over: with Ctrl or Alt still held the box would take the character
    // for a shortcut and not type it.
    QKeyEvent substitute(QEvent::KeyPress, qtKeyForCharacter(ch),
                         event->modifiers() & (Qt::ShiftModifier | Qt::KeypadModifier),
                         QString(QChar(ch)), event->isAutoRepeat());
    static_cast<QObject*>(m_edit)->event(&substitute);
    event->setAccepted(substitute.isAccepted());
    return true;
}

void TextInput::handleKeyRelease(const QKeyEvent* event)
{
    // Key repeat sends releases with every repeated press; the key only goes up once.
    if (event->isAutoRepeat())
        return;
    short keyCode = windowsKeyCode(event->key());
    short shift = shiftMask(event->modifiers());
    emit KeyUp(keyCode, shift);
}

void TextInput::handleMouse(QMouseEvent* event)
{
    short shift = shiftMask(event->modifiers());
    float x = float(event->position().x() * TwipsPerPixel);
    float y = float(event->position().y() * TwipsPerPixel);
    short button = 0;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_afterDblClick = false;
        button = buttonMask(event->button());
        emit MouseDown(button, shift, x, y);
        break;
    case QEvent::MouseButtonDblClick:
        // The second press of a double click raises DblClick in place of MouseDown.
        if (event->button() == Qt::LeftButton) {
            m_afterDblClick = true;
            emit DblClick();
        } else {
            button = buttonMask(event->button());
            emit MouseDown(button, shift, x, y);
        }
        break;
    case QEvent::MouseMove:
        button = buttonMask(event->buttons());
        emit MouseMove(button, shift, x, y);
        break;
    case QEvent::MouseButtonRelease: {
        button = buttonMask(event->button());
        const bool click = event->button() == Qt::LeftButton && !m_afterDblClick &&
                           m_edit->rect().contains(event->position().toPoint());
        if (event->button() == Qt::LeftButton)
            m_afterDblClick = false;
        emit MouseUp(button, shift, x, y);
        if (click)
            emit Click();
        break;
    }
    default:
        break;
    }
}

void TextInput::sendQueuedTab()
{
    // Like a Tab typed on the keyboard: it goes to whatever has the focus by now.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(target, &release);
}

void TextInput::applyColours()
{
    QColor back = toQColor(m_backColor);
    QColor fore = toQColor(m_foreColor);
    QPalette palette = this->palette();
    if (!back.isValid())
        back = palette.color(QPalette::Base);
    if (!fore.isValid())
        fore = palette.color(QPalette::Text);
    // The disabled group keeps the style's colours, so a disabled box still looks disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, back);
        palette.setColor(group, QPalette::Text, fore);
    }
    m_edit->setPalette(palette);
}

bool TextInput::applyAppearance(short appearance)
{
    if (appearance != 0 && appearance != 1)
        return false;
    m_edit->setFrame(appearance == 1);
    return true;
}

bool TextInput::applyAlignment(short alignment)
{
    Qt::Alignment horizontal;
    switch (alignment) {
    case 0:
        horizontal = Qt::AlignLeft;
        break;
    case 1:
        horizontal = Qt::AlignRight;
        break;
    case 2:
        horizontal = Qt::AlignHCenter;
        break;
    default:
        return false;
    }
    m_edit->setAlignment(horizontal | Qt::AlignVCenter);
    return true;
}
