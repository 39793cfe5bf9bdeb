/*
 * Plays one file at a time through a QMediaPlayer made for it, and keeps the controls in step with
 * that player. play() clears the state of the file before and starts a player; the player's
 * signals then move the slider, switch between picture and name, and lead to loaded() or failed().
 * A timer watches the opening and tries once more with a new player before it reports a failure.
 * Without a file, or after a timeout, m_player is null, so code that uses it checks first.
 */
#include "courseware/viewers/MediaPane.h"

#include "controls/IconTheme.h"
#include "courseware/viewers/VideoPicture.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoSink>
#include <limits>
#include <utility>

namespace {

// Whole seconds, rounded down; hours appear only when there are any. 3725000 ms is 3725 s, so h =
// 1, m = 62 % 60 = 2, s = 5, giving "1:02:05"; 65000 ms gives "1:05".
QString clockText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString reasonFor(QMediaPlayer::Error error)
{
    switch (error) {
    case QMediaPlayer::AccessDeniedError:
        return QStringLiteral("没有读取它的权限");
    case QMediaPlayer::NetworkError:
        return QStringLiteral("网络错误");
    default:
        // The media framework says "resource" for damaged files and missing decoders alike.
        return QStringLiteral("格式不受支持或文件已损坏");
    }
}

// The ear hears loudness logarithmically: the slider's middle sounds half as loud.
float volumeFor(int sliderValue)
{
    // The audio output expects a linear volume. The ends stay 0 and 1, while the slider at 50
    // gives about 0.15.
    return float(QAudio::convertVolume(sliderValue / 100.0, QAudio::LogarithmicVolumeScale,
                                       QAudio::LinearVolumeScale));
}

// How long a player may take to open a file before it is taken to have stalled. Opening reads
// only the headers and the first frames, well within this even from a slow network share.
constexpr int kLoadingLimit = 6000;

} // namespace

// Members are initialised in the order the header declares them, so a widget used as a parent here
// (m_screen, m_soundCard) must stay declared before its children.
MediaPane::MediaPane(QWidget* parent)
    : QWidget(parent), m_screen(new QStackedWidget(this)), m_picture(new VideoPicture(m_screen)),
      m_soundCard(new QWidget(m_screen)), m_soundName(new QLabel(m_soundCard)),
      m_playButton(new QPushButton(this)), m_position(new QSlider(Qt::Horizontal, this)),
      m_time(new QLabel(this)), m_volume(new QSlider(Qt::Horizontal, this)),
      m_stallTimer(new QTimer(this))
{
    m_picture->setObjectName(QStringLiteral("videoPicture"));
    m_soundName->setObjectName(QStringLiteral("soundName"));
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_position->setObjectName(QStringLiteral("positionSlider"));
    m_time->setObjectName(QStringLiteral("positionText"));
    m_volume->setObjectName(QStringLiteral("volumeSlider"));

    auto* soundIcon = new QLabel(m_soundCard);
    FindIconTheme();
    QIcon note = QIcon::fromTheme(QStringLiteral("audio-x-generic"));
    if (note.isNull()) {
        note = style()->standardIcon(QStyle::SP_MediaVolume);
    }
    soundIcon->setPixmap(note.pixmap(64, 64));
    soundIcon->setAlignment(Qt::AlignCenter);
    m_soundName->setAlignment(Qt::AlignCenter);
    m_soundName->setWordWrap(true);
    auto* card = new QVBoxLayout(m_soundCard);
    card->addStretch();
    card->addWidget(soundIcon);
    card->addWidget(m_soundName);
    card->addStretch();
    m_screen->addWidget(m_picture);
    m_screen->addWidget(m_soundCard);

    // The slider counts milliseconds: an arrow key moves one second, a page step ten. Until a
    // duration is known its range is empty and there is nowhere to seek.
    m_position->setRange(0, 0);
    m_position->setSingleStep(1000);
    m_position->setPageStep(10000);
    m_position->setAccessibleName(QStringLiteral("播放位置"));
    m_volume->setRange(0, 100);
    m_volume->setValue(100);
    m_volume->setFixedWidth(100);
    m_volume->setAccessibleName(QStringLiteral("音量"));
    auto* volumeIcon = new QLabel(this);
    volumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
    volumeIcon->setToolTip(QStringLiteral("音量"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_playButton);
    controls->addWidget(m_position, 1);
    controls->addWidget(m_time);
    controls->addWidget(volumeIcon);
    controls->addWidget(m_volume);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen, 1);
    layout->addLayout(controls);

    connect(m_playButton, &QPushButton::clicked, this, &MediaPane::togglePlayback);
    // Every way of moving the slider (dragging, clicking beside the handle, keys) seeks.
    connect(m_position, &QSlider::actionTriggered, this, [this] {
        // When actionTriggered arrives, sliderPosition() already holds the new place but value()
        // still the old one. The player's own progress goes through setValue(), which does not
        // send this signal, so it never seeks.
        if (m_player) {
            m_player->setPosition(m_position->sliderPosition());
        }
    });
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        // Without a player the slider just keeps its value, and startPlayer() applies it to the
        // next audio output.
        if (m_audio) {
            m_audio->setVolume(volumeFor(value));
        }
    });
    connect(m_picture, &VideoPicture::framePainted, this, &MediaPane::framePainted);
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(kLoadingLimit);
    connect(m_stallTimer, &QTimer::timeout, this, &MediaPane::loadingStalled);
    showPosition(0);
    showPlaybackState();
}

MediaPane::~MediaPane()
{
    // The player delivers its frames to the picture, which as an older child would go first.
    delete m_player;
}

void MediaPane::play(const QString& path, bool sound)
{
    stop();
    m_path = path;
    m_sound = sound;
    m_soundName->setText(QFileInfo(path).fileName());
    // A first guess from the file's type; showPictureOrName() corrects it once the player knows
    // more.
    m_screen->setCurrentWidget(sound ? m_soundCard : m_picture);
    startPlayer();
}

void MediaPane::stop()
{
    // The player goes first: the calls at the end then find none, and show "0:00 / 0:00" and the
    // play button.
    disposePlayer();
    m_path.clear();
    m_attempts = 0;
    m_pausedByHide = false;
    m_loadedReported = false;
    m_failureReported = false;
    m_picture->clear();
    m_position->setRange(0, 0);
    showPosition(0);
    showPlaybackState();
}

// Runs for a new file and again for the second attempt at the same file, so it leaves m_path and
// the reported flags alone; stop() resets those.
void MediaPane::startPlayer()
{
    ++m_attempts;
    m_player = new QMediaPlayer(this);
    m_player->setObjectName(QStringLiteral("player"));
    // A child of the player and deleted with it, which is why disposePlayer() clears m_audio
    // together with m_player.
    m_audio = new QAudioOutput(m_player);
    m_audio->setObjectName(QStringLiteral("audioOutput"));
    m_audio->setVolume(volumeFor(m_volume->value()));
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_picture->videoSink());
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // The slider holds an int, so a duration beyond 2147483647 ms, nearly 25 days, is cut to
        // that.
        m_position->setRange(0, int(qMin<qint64>(duration, std::numeric_limits<int>::max())));
        showPosition(m_player->position());
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, &MediaPane::showPosition);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaPane::showPlaybackState);
    connect(m_player, &QMediaPlayer::hasVideoChanged, this, &MediaPane::showPictureOrName);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                // Either status means the file has opened, and both may come for one file; the
                // flag below keeps loaded() to one signal.
                if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia) {
                    return;
                }
                m_stallTimer->stop();
                showPictureOrName();
                if (!m_loadedReported && !m_failureReported) {
                    m_loadedReported = true;
                    // Sent last, because a listener may call play() or stop() from it and so
                    // replace the player.
                    Q_EMIT loaded();
                }
            });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString& detail) {
                // The framework tends to report one fault several times.
                if (error == QMediaPlayer::NoError || m_failureReported) {
                    return;
                }
                // Otherwise the time limit would still run for a file whose fault is already
                // known.
                m_stallTimer->stop();
                m_failureReported = true;
                Q_EMIT failed(reasonFor(error), detail);
            });
    // The source is set after the connections are made, so that nothing the player reports about
    // it is missed.
    m_player->setSource(QUrl::fromLocalFile(m_path));
    m_player->play();
    m_stallTimer->start();
}

void MediaPane::disposePlayer()
{
    m_stallTimer->stop();
    if (!m_player) {
        return;
    }
    // Called from the player's own signals too (a window that shows the next file once this
    // one has loaded): it goes once they are done.
    QMediaPlayer* player = std::exchange(m_player, nullptr);
    m_audio = nullptr;
    player->disconnect(this);
    // The old player stays a child until the event loop deletes it; without its name, a search for
    // "player" finds only the new one.
    player->setObjectName({});
    player->stop();
    player->setVideoOutput(nullptr);
    player->deleteLater();
}

// Acts only on a player that is still loading. The first timeout (m_attempts is 1) starts a second
// player, the next one (2) gives up, so a stalled file is reported after about 12 seconds, twice
// the limit.
void MediaPane::loadingStalled()
{
    if (!m_player || m_loadedReported || m_failureReported ||
        m_player->mediaStatus() != QMediaPlayer::LoadingMedia) {
        return;
    }
    disposePlayer();
    if (m_attempts < 2) {
        startPlayer();
        return;
    }
    m_failureReported = true;
    // The player was disconnected before it stopped, so the button has to be refreshed by hand.
    showPlaybackState();
    Q_EMIT failed(QStringLiteral("打开文件超时"), {});
}

void MediaPane::togglePlayback()
{
    if (!m_player) {
        return;
    }
    // The user's own choice replaces the pending resume: showEvent() will not start a file by
    // itself after this.
    m_pausedByHide = false;
    if (playing()) {
        m_player->pause();
    } else {
        m_player->play();
    }
}

void MediaPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Spontaneous events come from the window system, as when the window is minimised. A file the
    // user had already paused leaves the flag unset, and so stays paused when shown again.
    if (!event->spontaneous() && playing()) {
        m_player->pause();
        m_pausedByHide = true;
    }
}

void MediaPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_pausedByHide && m_player) {
        m_pausedByHide = false;
        m_player->play();
    }
}

bool MediaPane::showsPicture() const
{
    return m_screen->currentWidget() == m_picture;
}

bool MediaPane::playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

void MediaPane::showPosition(qint64 position)
{
    // While the user drags the handle it shows where the user is going, not where the
    // player is.
    if (!m_position->isSliderDown()) {
        m_position->setValue(int(qMin<qint64>(position, std::numeric_limits<int>::max())));
    }
    // Without a player the total reads 0:00.
    const qint64 duration = m_player ? m_player->duration() : 0;
    m_time->setText(clockText(position) + QStringLiteral(" / ") + clockText(duration));
}

void MediaPane::showPlaybackState()
{
    const bool on = playing();
    // The button names what a click will do, not what the player is doing now.
    m_playButton->setText(on ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_playButton->setIcon(style()->standardIcon(on ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

// A missing picture counts for a video file only once it has loaded, since before that the player
// may not have found it yet. Until then the choice made in play() stays.
void MediaPane::showPictureOrName()
{
    if (!m_player) {
        return;
    }
    // A sound file may carry a picture (a cover), and a video file may have none.
    if (m_player->hasVideo()) {
        m_screen->setCurrentWidget(m_picture);
    } else if (m_sound || m_player->mediaStatus() == QMediaPlayer::LoadedMedia ||
               m_player->mediaStatus() == QMediaPlayer::BufferedMedia) {
        m_screen->setCurrentWidget(m_soundCard);
    }
}
