#pragma once

// The files of every kind that both viewers of the players show through the page renderer,
// made once for a suite, and what a suite looks at when one is shown: the renderer's pane on
// the screen, whether it was painted before the viewer said that it shows the file, and
// whether its picture holds anything at all.

#include "WebViewerStage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace RenderedKinds {

inline const QColor kPageColour(250, 20, 160);
inline const QColor kPdfColour(20, 120, 250);
inline const QColor kSlideColour(224, 0, 0);

inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return program + u' ' + arguments.join(u' ') + u'\n' + QString::fromLocal8Bit(p.readAll());
    }
    return {};
}

inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A presentation of one slide in flat OpenDocument, a rectangle of the slide colour widthCm
// wide and 21 cm high from its top left corner, for LibreOffice to turn into a .ppt or .pptx.
inline QByteArray filledSlide(int widthCm)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles><style:style style:name="fill" style:family="graphic">
<style:graphic-properties draw:fill="solid" draw:fill-color="#e00000" draw:stroke="none"/>
</style:style></office:automatic-styles>
<office:body><office:presentation><draw:page draw:name="p1">
<draw:rect draw:style-name="fill" svg:x="0cm" svg:y="0cm" svg:width="%1cm" svg:height="21cm"/>
</draw:page></office:presentation></office:body></office:document>)")
        .arg(widthCm)
        .toUtf8();
}

// A PDF of pages, each filled with the PDF colour and numbered.
inline void writePdf(const QString& path, int pages, bool landscape = false)
{
    QPdfWriter pdf(path);
    pdf.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter(&pdf);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            pdf.newPage();
        }
        painter.fillRect(QRect(0, 0, pdf.width(), pdf.height() / 2), kPdfColour);
        QFont font = painter.font();
        font.setPointSize(40);
        painter.setFont(font);
        painter.drawText(QRect(0, pdf.height() / 2, pdf.width(), pdf.height() / 2), Qt::AlignCenter,
                         QStringLiteral("第 %1 页").arg(page + 1));
    }
}

// Writes every kind into folder: empty when done, else what failed. LibreOffice makes the
// office documents, ffmpeg the movies and sounds.
inline QString make(const QString& folder)
{
    const QDir dir(folder);
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (soffice.isEmpty() || ffmpeg.isEmpty()) {
        return QStringLiteral("LibreOffice and ffmpeg make the files: run scripts/install-deps.sh");
    }
    writePdf(dir.filePath(QStringLiteral("讲义.pdf")), 3);
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(kPageColour);
    QPainter(&picture).fillRect(0, 0, 120, 160, Qt::darkGreen);
    picture.save(dir.filePath(QStringLiteral("凸透镜.png")));
    bool ok = write(dir.filePath(QStringLiteral("光路.svg")),
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\">"
                    "<rect width=\"200\" height=\"120\" fill=\"#fa14a0\"/>"
                    "<circle cx=\"100\" cy=\"60\" r=\"40\" fill=\"#0000ff\"/></svg>");
    ok = ok && write(dir.filePath(QStringLiteral("页面.htm")),
                     "<html><body style=\"background:#fa14a0\"><p>光的反射</p></body></html>");
    ok = ok && write(dir.filePath(QStringLiteral("力学.txt")),
                     QStringLiteral("牛顿第一定律\n物体在不受外力时保持静止或匀速直线运动。\n")
                         .repeated(20)
                         .toUtf8());
    ok = ok &&
         write(dir.filePath(QStringLiteral("讲义.html")),
               "<html><head><meta charset=\"utf-8\"></head><body>"
               "<p style=\"font-size:40pt;background:#00c800\">光的折射 讲义</p></body></html>");
    ok = ok && write(dir.filePath(QStringLiteral("数据.csv")), "时间,路程\n1,2\n2,4\n3,6\n");
    ok = ok && write(dir.filePath(QStringLiteral("幻灯片.fodp")), filledSlide(14));
    if (!ok) {
        return QStringLiteral("could not write the files");
    }
    const QString profile = QStringLiteral("-env:UserInstallation=") +
                            QUrl::fromLocalFile(dir.filePath(QStringLiteral("lo"))).toString();
    const QList<std::pair<QString, QString>> conversions = {
        {QStringLiteral("docx:MS Word 2007 XML"), QStringLiteral("讲义.html")},
        {QStringLiteral("xlsx"), QStringLiteral("数据.csv")},
        {QStringLiteral("pptx"), QStringLiteral("幻灯片.fodp")},
    };
    for (const auto& [to, from] : conversions) {
        if (QString failed =
                run(soffice, {QStringLiteral("--headless"), profile, QStringLiteral("--convert-to"),
                              to, QStringLiteral("--outdir"), folder, dir.filePath(from)});
            !failed.isEmpty()) {
            return failed;
        }
    }
    const QString lavfi = QStringLiteral("lavfi");
    const QList<QStringList> media = {
        {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
         QStringLiteral("testsrc=duration=1:size=160x120:rate=5"), dir.filePath("动画.gif")},
        {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
         QStringLiteral("testsrc=duration=1:size=160x120:rate=5"), QStringLiteral("-c:v"),
         QStringLiteral("libwebp_anim"), QStringLiteral("-loop"), QStringLiteral("0"),
         dir.filePath("动画.webp")},
        {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
         QStringLiteral("testsrc=duration=3:size=320x240:rate=10"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         dir.filePath("实验.mp4")},
        {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:duration=3"), dir.filePath("音叉.wav")},
        {QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
         QStringLiteral("testsrc=duration=2:size=320x240:rate=10"), QStringLiteral("-c:v"),
         QStringLiteral("flv"), QStringLiteral("-f"), QStringLiteral("swf"),
         dir.filePath("测试图.swf")},
    };
    for (const QStringList& arguments : media) {
        if (QString failed = run(ffmpeg, QStringList{QStringLiteral("-y"), QStringLiteral("-v"),
                                                     QStringLiteral("error")} +
                                             arguments);
            !failed.isEmpty()) {
            return failed;
        }
    }
    return {};
}

// Columns: the file's name, and a colour that covers at least share of the pane (a page
// shown as a page, not as its source), none where any picture will do.
inline void addRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<double>("share");
    QTest::newRow("pdf") << "讲义.pdf" << kPdfColour << 0.1;
    QTest::newRow("docx") << "讲义.docx" << QColor(0, 200, 0) << 0.005;
    QTest::newRow("xlsx") << "数据.xlsx" << QColor() << 0.0;
    QTest::newRow("pptx, a whole slide") << "幻灯片.pptx" << kSlideColour << 0.1;
    QTest::newRow("html as a page") << "页面.htm" << kPageColour << 0.5;
    QTest::newRow("png") << "凸透镜.png" << kPageColour << 0.02;
    QTest::newRow("animated gif") << "动画.gif" << QColor() << 0.0;
    QTest::newRow("animated webp") << "动画.webp" << QColor() << 0.0;
    QTest::newRow("svg") << "光路.svg" << kPageColour << 0.02;
    QTest::newRow("text") << "力学.txt" << QColor() << 0.0;
    QTest::newRow("mp4") << "实验.mp4" << QColor() << 0.0;
    QTest::newRow("wav") << "音叉.wav" << QColor() << 0.0;
    QTest::newRow("swf") << "测试图.swf" << QColor(255, 255, 0) << 0.005;
}

// The pane of the viewer's page renderer that is on the screen.
inline QWidget* currentPane(QWidget* viewer)
{
    auto* renderer = viewer->findChild<QWidget*>(QStringLiteral("pageRenderer"));
    auto* stack = renderer ? qobject_cast<QStackedLayout*>(renderer->layout()) : nullptr;
    return stack ? stack->currentWidget() : nullptr;
}

// Whether a picture holds more than one colour.
inline bool manyColours(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        return false;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// The widgets inside root painted since the log was started or last reset.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget* root) : m_root(root) { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    void reset() { m_painted.clear(); }
    // Whether pane, or a widget inside it, was painted.
    bool painted(const QWidget* pane) const
    {
        for (const QPointer<QWidget>& w : m_painted) {
            if (w && (w == pane || pane->isAncestorOf(w))) {
                return true;
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (m_root && m_root->isAncestorOf(widget) && !m_painted.contains(widget)) {
                m_painted.append(widget);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_root;
    QList<QPointer<QWidget>> m_painted;
};

} // namespace RenderedKinds
